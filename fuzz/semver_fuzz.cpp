// Any text as a version: an accepted one writes back to exactly the input and
// compares equal to itself in both orders.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/semver/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto version = nuvol::parse_semver(text);
    if (!version) {
        return 0;
    }
    if (version->to_string() != text) {
        std::abort();
    }
    if (nuvol::compare_versions(*version, *version) != 0 ||
        nuvol::compare_precedence(*version, *version) != 0) {
        std::abort();
    }
    return 0;
}
