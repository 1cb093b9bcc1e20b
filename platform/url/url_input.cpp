#include "platform/url/url_input.hpp"

namespace nuvol::url_detail {
namespace {

// Decodes UTF-8, putting U+FFFD in place of every maximal ill-formed subsequence.
std::string repair_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size() + 8);
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    std::size_t i = 0;
    while (i < in.size()) {
        unsigned char b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        int needed = 0;
        unsigned char lower = 0x80, upper = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            needed = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            needed = 2;
            if (b == 0xE0)
                lower = 0xA0;
            if (b == 0xED)
                upper = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            needed = 3;
            if (b == 0xF0)
                lower = 0x90;
            if (b == 0xF4)
                upper = 0x8F;
        } else {
            out.append(replacement, 3);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int seen = 0;
        while (seen < needed && j < in.size()) {
            unsigned char next = static_cast<unsigned char>(in[j]);
            if (next < lower || next > upper)
                break;
            lower = 0x80;
            upper = 0xBF;
            ++j;
            ++seen;
        }
        if (seen == needed) {
            out.append(in.data() + i, j - i);
        } else {
            out.append(replacement, 3);
        }
        i = j;
    }
    return out;
}

}  // namespace

std::string_view clean_input(std::string_view input, std::string& storage) {
    std::size_t begin = 0, end = input.size();
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20)
        --end;
    input = input.substr(begin, end - begin);
    bool strip = false, non_ascii = false;
    for (char c : input) {
        unsigned char b = static_cast<unsigned char>(c);
        strip |= (c == '\t' || c == '\n' || c == '\r');
        non_ascii |= b >= 0x80;
    }
    if (!strip && !non_ascii)
        return input;
    std::string stripped;
    if (strip) {
        stripped.reserve(input.size());
        for (char c : input) {
            if (c != '\t' && c != '\n' && c != '\r')
                stripped.push_back(c);
        }
        input = stripped;
    }
    if (non_ascii) {
        storage = repair_utf8(input);
    } else {
        storage = std::move(stripped);
    }
    return storage;
}

}  // namespace nuvol::url_detail
