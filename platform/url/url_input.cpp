/*
 * Prepares raw URL text for the parser by trimming C0 controls and spaces at both ends, dropping
 * tabs and line breaks, and passing non-ASCII text through utf8_lossy. Plain ASCII without tabs or
 * line breaks comes back as a view of the caller's input, with no copy.
 */
#include "platform/url/url_input.hpp"

#include "platform/utf8.hpp"

namespace nuvol::url_detail {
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
        // stripped must outlive utf8_lossy's read of it. The returned view points into storage, so
        // the caller keeps storage alive.
        input = stripped;
    }
    if (non_ascii) {
        storage = utf8_lossy(input);
    } else {
        storage = std::move(stripped);
    }
    return storage;
}

}  // namespace nuvol::url_detail
