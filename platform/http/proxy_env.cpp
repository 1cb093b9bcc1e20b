/*
 * Reads the proxy variables into a ProxyEnvironment. Each name is tried upper-case, then
 * lower-case. A value that fails the strict UTF-8 check in is_utf8 is skipped. ALL_PROXY fills in
 * only for a scheme left empty.
 */
#include "platform/http/proxy_env.hpp"

#include <cstdlib>
#include <optional>

namespace nuvol {

namespace {

// Strict UTF-8 check: it rejects stray continuation bytes, lead bytes 0xF8 and up, overlong forms,
// code points above U+10FFFF and surrogates.
bool is_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        unsigned min = 0;
        unsigned code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // The sequence's last byte sits at i + extra, so a lead byte cut off at the end of the
        // text fails instead of reading past it.
        if (i + extra >= s.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        // C0 80 decodes to 0, below its minimum 0x80, so this overlong form is refused; ED A0 80
        // decodes to 0xD800, a surrogate, and is refused too.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::optional<std::string> lookup(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and non-UTF-8 values all come back empty, so lookup_both then tries the
    // lower-case name.
    if (!value || !*value || !is_utf8(value))
        return std::nullopt;
    return std::string(value);
}

// The upper-case name first, then the lower-case one.
std::string lookup_both(const char* upper, const char* lower) {
    if (auto v = lookup(upper))
        return *v;
    if (auto v = lookup(lower))
        return *v;
    return {};
}

}  // namespace

const std::string& ProxyEnvironment::proxy_for(std::string_view scheme) const {
    // A static empty string, so the reference returned for any other scheme stays valid.
    static const std::string none;
    if (scheme == "http")
        return http;
    if (scheme == "https")
        return https;
    return none;
}

ProxyEnvironment read_proxy_environment() {
    ProxyEnvironment env;
    // Only presence is checked, so even an empty REQUEST_METHOD leaves every field empty, NO_PROXY
    // included.
    if (std::getenv("REQUEST_METHOD"))
        return env;
    std::string all = lookup_both("ALL_PROXY", "all_proxy");
    env.http = lookup_both("HTTP_PROXY", "http_proxy");
    env.https = lookup_both("HTTPS_PROXY", "https_proxy");
    // With ALL_PROXY and HTTPS_PROXY both set, https keeps HTTPS_PROXY and only http takes
    // ALL_PROXY.
    if (env.http.empty())
        env.http = all;
    if (env.https.empty())
        env.https = all;
    env.no_proxy = lookup_both("NO_PROXY", "no_proxy");
    return env;
}

}  // namespace nuvol
