// Origins of URLs and how two origins compare.
#include <atomic>

#include "platform/url/url.hpp"

namespace nuvol {
namespace {

// Ids count up from 1, so a fresh opaque origin never has the default id 0. fetch_add gives
// concurrent callers distinct ids; only their uniqueness is used.
Origin fresh_opaque_origin() {
    static std::atomic<std::uint64_t> next_id{1};
    Origin origin;
    origin.opaque = true;
    origin.opaque_id = next_id.fetch_add(1, std::memory_order_relaxed);
    return origin;
}

bool has_tuple_origin(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp";
}

// -1 marks schemes without a default port and differs from every real port.
int default_port(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return -1;
}

// An absent port compares as the scheme's default: https without a port counts as 443.
int effective_port(const Origin& origin) {
    return origin.port ? *origin.port : default_port(origin.scheme);
}

}  // namespace

Origin url_origin(const Url& url) {
    if (url.scheme == "blob") {
        auto inner = parse_url(url.pathname());
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) {
            return url_origin(*inner);
        }
        return fresh_opaque_origin();
    }
    // Every other scheme, and a tuple scheme without a host, gets a fresh opaque origin on each
    // call.
    if (!has_tuple_origin(url.scheme) || !url.host)
        return fresh_opaque_origin();
    Origin origin;
    origin.opaque = false;
    origin.scheme = url.scheme;
    origin.host = *url.host;
    origin.port = url.port;
    return origin;
}

std::string Origin::serialize() const {
    if (opaque)
        return "null";
    std::string out = scheme;
    out.append("://");
    out.append(host.serialize());
    if (port) {
        out.push_back(':');
        out.append(std::to_string(*port));
    }
    return out;
}

bool operator==(const Origin& a, const Origin& b) {
    // An opaque origin is the same origin as nothing, itself included.
    if (a.opaque || b.opaque)
        return false;
    return a.scheme == b.scheme && a.host == b.host && effective_port(a) == effective_port(b);
}

}  // namespace nuvol
