// parse_url never crashes, and a parsed URL's serialization parses back to
// itself, with and without a base URL.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace {

// Serializes the URL, parses that text with no base, and requires the result to serialize
// identically, so a serialization must already be in its settled form.
void check_round_trip(const nuvol::Url& url) {
    const std::string href = url.href();
    auto again = nuvol::parse_url(href);
    if (!again) {
        std::fprintf(stderr, "serialization does not parse: %s (%s)\n", href.c_str(),
                     std::string(nuvol::url_error_text(again.error())).c_str());
        std::abort();
    }
    if (again->href() != href) {
        std::fprintf(stderr, "serialization changes on re-parsing: %s -> %s\n", href.c_str(),
                     again->href().c_str());
        std::abort();
    }
    // The getters and the origin must hold up for every URL the parser makes.
    std::string all = url.origin() + url.protocol() + url.host_text() + url.hostname() +
                      url.port_text() + url.pathname() + url.search() + url.hash();
    (void)all;
}

// Built once on the first call. The five bases cover a special scheme with credentials, port,
// query and fragment; a file URL with a drive letter; a non-special scheme with a host; an opaque
// path; and a scheme containing '+'.
const nuvol::Url* base(int which) {
    static const nuvol::Url bases[] = {
        nuvol::parse_url("https://user:pw@nuvol.example:8443/a/b/c?q#f").value(),
        nuvol::parse_url("file:///C:/dir/file").value(),
        nuvol::parse_url("sc://host/a/b").value(),
        nuvol::parse_url("sc:opaque?q#f").value(),
        nuvol::parse_url("web+x:/a/b").value(),
    };
    return &bases[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (auto url = nuvol::parse_url(input))
        check_round_trip(*url);
    // The bound must match the number of bases in the table.
    for (int which = 0; which < 5; ++which) {
        if (auto url = nuvol::parse_url(input, base(which)))
            check_round_trip(*url);
    }
    return 0;
}
