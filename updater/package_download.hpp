#pragma once
// The package download of an update offer (download_package, declared with
// the offer in update_offer.hpp) and the rules it applies to the request and
// the answer's head.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/http/http_client.hpp"
#include "updater/update_offer.hpp"

namespace nuvol {

// The request headers of the download: the offer's own headers, plus
// "Accept: application/octet-stream" unless they hold an Accept in any case.
HttpHeaders package_request_headers(const HttpHeaders& offer_headers);

// The total size that a "Content-Length" value announces: an optional "+" and
// one or more decimal digits that fit in 64 bits; anything else gives none.
std::optional<std::uint64_t> content_length_total(std::string_view value);

}  // namespace nuvol
