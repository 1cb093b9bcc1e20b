// Serialization of URL records and hosts, and the getters built on it.
#include <charconv>
#include <string>

#include "platform/url/url.hpp"

namespace nuvol {
namespace {

void append_number(std::string& out, unsigned value) {
    char digits[10];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void append_ipv6(std::string& out, const std::array<std::uint16_t, 8>& pieces) {
    // The first longest run of two or more zero pieces is written as "::".
    int best_start = -1, best_length = 1;
    // A run replaces the best only when strictly longer, so starting best_length at 1 rules out
    // single zeros and keeps the first of equally long runs; best_start stays -1 when there is no
    // run. Example: 1:0:0:2:0:0:0:3 picks the run at index 4, of length 3.
    for (int i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && pieces[j] == 0)
            ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    out.push_back('[');
    bool ignore_zero = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore_zero && pieces[i] == 0)
            continue;
        ignore_zero = false;
        // The run's first piece writes the separator and the rest of the run is skipped; at index
        // 0 both colons are needed, elsewhere the previous piece already wrote one, so 1:0:0:2:...
        // becomes "1::2:...".
        if (i == best_start) {
            out.append(i == 0 ? "::" : ":");
            ignore_zero = true;
            continue;
        }
        // Base 16 gives lowercase digits without leading zeros; four chars fit any 16-bit piece.
        char digits[4];
        auto end = std::to_chars(digits, digits + sizeof digits, pieces[i], 16).ptr;
        out.append(digits, end);
        if (i != 7)
            out.push_back(':');
    }
    out.push_back(']');
}

void append_host(std::string& out, const Host& host) {
    switch (host.kind) {
        case Host::Kind::ipv4:
            for (int shift = 24; shift >= 0; shift -= 8) {
                append_number(out, (host.ipv4 >> shift) & 0xFF);
                if (shift != 0)
                    out.push_back('.');
            }
            break;
        case Host::Kind::ipv6:
            append_ipv6(out, host.ipv6);
            break;
        case Host::Kind::domain:
        case Host::Kind::opaque:
        case Host::Kind::empty:
            out.append(host.text);
            break;
    }
}

void append_path(std::string& out, const Url& url) {
    // An opaque path is the single string in path[0], written with no leading slash; other paths
    // get "/" before each segment, so an empty list writes nothing and {"a", ""} writes "/a/".
    if (url.has_opaque_path) {
        if (!url.path.empty())
            out.append(url.path[0]);
        return;
    }
    for (const std::string& segment : url.path) {
        out.push_back('/');
        out.append(segment);
    }
}

}  // namespace

std::string_view url_error_text(UrlError error) {
    switch (error) {
        case UrlError::empty_host:
            return "empty host";
        case UrlError::id_na_error:
            return "invalid international domain name";
        case UrlError::invalid_port:
            return "invalid port number";
        case UrlError::invalid_ipv4_address:
            return "invalid IPv4 address";
        case UrlError::invalid_ipv6_address:
            return "invalid IPv6 address";
        case UrlError::invalid_domain_character:
            return "invalid domain character";
        case UrlError::relative_url_without_base:
            return "relative URL without a base";
        case UrlError::relative_url_with_cannot_be_a_base_base:
            return "relative URL with a cannot-be-a-base base";
        case UrlError::set_host_on_cannot_be_a_base_url:
            return "a cannot-be-a-base URL doesn\u2019t have a host to set";
        case UrlError::overflow:
            return "URLs more than 4 GB are not supported";
    }
    // Reached only for a value outside the listed enumerators.
    return "invalid URL";
}

std::string Host::serialize() const {
    std::string out;
    append_host(out, *this);
    return out;
}

std::string Url::href() const {
    // The reserve is only an estimate and the string grows past it if needed; 41 leaves room for
    // the longest bracketed IPv6 address, 39 characters plus the brackets.
    std::size_t size = scheme.size() + 3 + username.size() + password.size() + 2 + 8;
    if (host)
        size += host->text.size() + 41;
    for (const std::string& segment : path)
        size += segment.size() + 1;
    if (query)
        size += query->size() + 1;
    if (fragment)
        size += fragment->size() + 1;
    std::string out;
    out.reserve(size);
    out.append(scheme);
    out.push_back(':');
    if (host) {
        out.append("//");
        if (includes_credentials()) {
            out.append(username);
            if (!password.empty()) {
                out.push_back(':');
                out.append(password);
            }
            out.push_back('@');
        }
        append_host(out, *host);
        if (port) {
            out.push_back(':');
            append_number(out, *port);
        }
    } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
        out.append("/.");
    }
    append_path(out, *this);
    // A present but empty query still writes "?", while search() returns "" for it.
    if (query) {
        out.push_back('?');
        out.append(*query);
    }
    if (fragment) {
        out.push_back('#');
        out.append(*fragment);
    }
    return out;
}

std::string Url::origin() const {
    return url_origin(*this).serialize();
}

std::string Url::protocol() const {
    return scheme + ":";
}

// Like hostname() with ":port" added when a port is set; empty when there is no host, even if a
// port is set.
std::string Url::host_text() const {
    std::string out;
    if (!host)
        return out;
    append_host(out, *host);
    if (port) {
        out.push_back(':');
        append_number(out, *port);
    }
    return out;
}

std::string Url::hostname() const {
    return host ? host->serialize() : std::string();
}

std::string Url::port_text() const {
    return port ? std::to_string(*port) : std::string();
}

std::string Url::pathname() const {
    std::string out;
    append_path(out, *this);
    return out;
}

std::string Url::search() const {
    return query && !query->empty() ? "?" + *query : std::string();
}

std::string Url::hash() const {
    return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

// The comparison is case-sensitive and only these six schemes count.
bool Url::is_special() const {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

}  // namespace nuvol
