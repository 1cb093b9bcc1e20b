#include "platform/webview/download_name.hpp"

#include <cstdint>
#include <optional>

namespace nuvol {
namespace {

constexpr std::size_t max_extension_bytes = 21;  // the dot and 20 bytes after it
constexpr std::string_view fallback_name = "download";

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of `text` and its code
// point; nullopt when the first byte starts none (overlong forms, surrogates
// and values above U+10FFFF are not valid).
std::optional<std::pair<std::size_t, char32_t>> next_char(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return std::pair<std::size_t, char32_t>{1, lead};
    std::size_t length;
    char32_t value;
    char32_t least;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(byte(i)))
            return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return std::pair<std::size_t, char32_t>{length, value};
}

// Control characters, the line and paragraph separators (which break a name
// over lines as a line feed does), and the characters that change the order
// in which text is shown (so "evil\u202Efdp.exe" would look like "evilexe.pdf").
bool is_hidden_char(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// One folder-free part of the suggestion, made plain; empty when nothing
// readable is left.
std::string clean_part(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    while (!part.empty()) {
        auto next = next_char(part);
        if (!next) {
            out += '_';
            part.remove_prefix(1);
            continue;
        }
        auto [length, c] = *next;
        if (is_hidden_char(c)) {
            out += '_';
        } else {
            out.append(part.substr(0, length));
        }
        part.remove_prefix(length);
    }
    std::size_t first = out.find_first_not_of(". ");
    if (first == std::string::npos)
        return {};
    std::size_t last = out.find_last_not_of(' ');
    return out.substr(first, last + 1 - first);
}

// The longest start of `text` of at most `bytes` bytes that ends at a
// character boundary (`text` is valid UTF-8).
std::string_view cut_at_char(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes)
        return text;
    while (bytes > 0 && is_continuation(static_cast<unsigned char>(text[bytes])))
        --bytes;
    return text.substr(0, bytes);
}

std::string shorten(const std::string& name) {
    if (name.size() <= max_download_name_bytes)
        return name;
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > max_extension_bytes) {
        std::string_view cut = cut_at_char(name, max_download_name_bytes);
        return std::string(cut.substr(0, cut.find_last_not_of(' ') + 1));
    }
    std::string_view extension = std::string_view(name).substr(dot);
    std::string_view stem = std::string_view(name).substr(0, dot);
    std::string out(cut_at_char(stem, max_download_name_bytes - extension.size()));
    out += extension;
    return out;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    // The last part that holds a name, looking back from the end.
    std::size_t end = suggested.size();
    while (true) {
        std::size_t start = end;
        while (start > 0 && !is_separator(suggested[start - 1]))
            --start;
        std::string name = clean_part(suggested.substr(start, end - start));
        if (!name.empty())
            return shorten(name);
        if (start == 0)
            return std::string(fallback_name);
        end = start - 1;
    }
}

}  // namespace nuvol
