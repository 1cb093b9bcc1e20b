#pragma once
// WHATWG URL Standard parsing and serialization.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace nuvol {

// The ways parsing can fail; url_error_text gives each one's text
// ("empty host", "invalid port number", "relative URL without a base", ...).
enum class UrlError {
    empty_host,
    id_na_error,  // "invalid international domain name"
    invalid_port,
    invalid_ipv4_address,
    invalid_ipv6_address,
    invalid_domain_character,
    relative_url_without_base,
    relative_url_with_cannot_be_a_base_base,
    set_host_on_cannot_be_a_base_url,
    overflow,
};

std::string_view url_error_text(UrlError error);

struct Host {
    enum class Kind { domain, ipv4, ipv6, opaque, empty };
    Kind kind = Kind::empty;
    std::string text;                     // domain (ASCII) or opaque host
    std::uint32_t ipv4 = 0;               // kind ipv4
    std::array<std::uint16_t, 8> ipv6{};  // kind ipv6
    std::string serialize() const;        // IPv6 in brackets
    friend bool operator==(const Host&, const Host&) = default;
};

class Url {
  public:
    // The record.
    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    std::optional<Host> host;
    std::optional<std::uint16_t> port;  // absent when it is the scheme's default
    bool has_opaque_path = false;
    std::vector<std::string> path;  // segments; when has_opaque_path, path has one element
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // The standard's getters.
    std::string href() const;       // the serialization
    std::string origin() const;     // serialized origin ("null" when opaque)
    std::string protocol() const;   // scheme + ":"
    std::string host_text() const;  // "host" getter: hostname plus ":" port when present
    std::string hostname() const;
    std::string port_text() const;
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;

    bool is_special() const;
    bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

// Parses `input` as an absolute URL, or relative to `base` when one is given.
Expected<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

// A URL's origin: a (scheme, host, port) tuple, or opaque with an identity
// that is fresh each time an origin is computed.
struct Origin {
    bool opaque = true;
    std::uint64_t opaque_id = 0;
    std::string scheme;
    Host host;
    std::optional<std::uint16_t> port;  // absent means the scheme's default
    std::string serialize() const;
};

Origin url_origin(const Url& url);

// Same origin: both tuples with equal scheme (byte for byte), host (same kind;
// domain text byte for byte, addresses by value) and port (an absent port
// counts as the scheme's default). An opaque origin equals no origin at all.
bool operator==(const Origin& a, const Origin& b);

}  // namespace nuvol
