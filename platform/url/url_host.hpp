#pragma once
// Host parsing: domains (through IDNA), IPv4 and IPv6 addresses, opaque hosts.
#include <string_view>

#include "platform/expected.hpp"
#include "platform/url/url.hpp"

namespace nuvol::url_detail {

// Parses the text between "//" (or the credentials) and the port or path.
// `is_opaque` is true for URLs whose scheme is not special.
Expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque);

}  // namespace nuvol::url_detail
