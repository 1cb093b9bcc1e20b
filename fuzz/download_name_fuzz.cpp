// Whatever a server suggests, the name is a plain, visible file name of at
// most max_download_name_bytes of valid UTF-8, and making it again changes
// nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/webview/download_name.hpp"

namespace {

// The code point at `at` (valid UTF-8), advancing `at`; aborts on bad UTF-8.
char32_t take(std::string_view text, std::size_t& at) {
    auto byte = [&](std::size_t i) {
        if (i >= text.size())
            std::abort();
        return static_cast<unsigned char>(text[i]);
    };
    unsigned char lead = byte(at);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead >= 0x80 && (lead < 0xC2 || lead > 0xF4))
        std::abort();
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            std::abort();
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        std::abort();
    at += length;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view suggested(reinterpret_cast<const char*>(data), size);
    std::string name = nuvol::safe_download_name(suggested);
    if (name.empty() || name.size() > nuvol::max_download_name_bytes || name.front() == '.' ||
        name.front() == ' ' || name.back() == ' ' || name == "." || name == "..")
        std::abort();
    for (std::size_t at = 0; at < name.size();) {
        char32_t c = take(name, at);
        bool hidden = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E ||
                      c == 0x200F || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
                      (c >= 0x2066 && c <= 0x2069);
        if (c == '/' || c == '\\' || hidden)
            std::abort();
    }
    if (nuvol::safe_download_name(name) != name)
        std::abort();
    return 0;
}
