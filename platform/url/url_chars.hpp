#pragma once
// Character classes and percent-encoding shared by the URL parser's pieces.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuvol::url_detail {

// A set of bytes, as a lookup table. Bytes 0x80..0xFF stand for the UTF-8 bytes
// of non-ASCII code points, which every percent-encode set contains.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet make_set(std::string_view extra, bool c0_and_non_ascii) {
    ByteSet set{};
    if (c0_and_non_ascii) {
        for (int b = 0; b < 0x20; ++b)
            set[b] = true;
        for (int b = 0x7F; b < 0x100; ++b)
            set[b] = true;
    }
    for (char c : extra)
        set[static_cast<unsigned char>(c)] = true;
    return set;
}

inline constexpr ByteSet c0_control_set = make_set("", true);
inline constexpr ByteSet fragment_set = make_set(" \"<>`", true);
inline constexpr ByteSet query_set = make_set(" \"#<>", true);
inline constexpr ByteSet special_query_set = make_set(" \"#<>'", true);
inline constexpr ByteSet path_set = make_set(" \"#<>?`{}", true);
inline constexpr ByteSet userinfo_set = make_set(" \"#<>?`{}/:;=@[\\]^|", true);

// Code points a host may never hold.
inline constexpr ByteSet forbidden_host_set =
    make_set(std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17), false);

constexpr ByteSet make_forbidden_domain_set() {
    ByteSet set = forbidden_host_set;
    for (int b = 0; b < 0x20; ++b)
        set[b] = true;
    set['%'] = true;
    set[0x7F] = true;
    return set;
}
inline constexpr ByteSet forbidden_domain_set = make_forbidden_domain_set();

inline bool in_set(const ByteSet& set, char c) {
    return set[static_cast<unsigned char>(c)];
}

inline constexpr char hex_upper[] = "0123456789ABCDEF";

// Appends `text` to `out`, writing each byte of `set` as "%XX".
inline void append_encoded(std::string& out, std::string_view text, const ByteSet& set) {
    std::size_t run = 0;  // start of the pending run of bytes that stay as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (!set[b])
            continue;
        out.append(text.data() + run, i - run);
        char esc[3] = {'%', hex_upper[b >> 4], hex_upper[b & 0xF]};
        out.append(esc, 3);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

inline void append_encoded(std::string& out, char c, const ByteSet& set) {
    unsigned char b = static_cast<unsigned char>(c);
    if (set[b]) {
        char esc[3] = {'%', hex_upper[b >> 4], hex_upper[b & 0xF]};
        out.append(esc, 3);
    } else {
        out.push_back(c);
    }
}

inline bool is_ascii_alpha(char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
inline bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_ascii_hex(char c) {
    return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}
inline int hex_value(char c) {
    if (is_ascii_digit(c))
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Percent-decodes `text` (a "%" not followed by two hex digits stays as it is).
inline std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) &&
            is_ascii_hex(text[i + 2])) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace nuvol::url_detail
