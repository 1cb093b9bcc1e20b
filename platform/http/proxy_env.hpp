#pragma once
// The system proxy configuration as the environment gives it.
#include <string>
#include <string_view>

namespace nuvol {

struct ProxyEnvironment {
    std::string http;      // HTTP_PROXY, else ALL_PROXY
    std::string https;     // HTTPS_PROXY, else ALL_PROXY
    std::string no_proxy;  // NO_PROXY: hosts reached directly

    // The proxy for a request URL of `scheme` ("" for none).
    const std::string& proxy_for(std::string_view scheme) const;
};

// Reads ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY, each by its upper-case
// name first and then its lower-case one. A value that is empty or not UTF-8
// counts as unset. While REQUEST_METHOD is set (a CGI environment, where
// HTTP_PROXY may come from a request header) no proxy is used at all.
ProxyEnvironment read_proxy_environment();

}  // namespace nuvol
