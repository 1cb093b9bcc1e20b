/*
 * Validates and repairs UTF-8 by walking the bytes one sequence at a time with sequence_at, which
 * both public functions share. is_valid_utf8 stops at the first invalid sequence, while utf8_lossy
 * copies valid sequences and writes one U+FFFD for each maximal invalid part, skipping as many
 * bytes as sequence_at reported.
 */
#include "platform/utf8.hpp"

#include <cstddef>

namespace nuvol {
namespace {

// The length of the valid UTF-8 sequence at `i`, or 0 with `bad` set to how
// many bytes form the maximal invalid part there (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) {
        return 1;
    }
    std::size_t need = 0;
    // The narrowed range for the first continuation byte rejects overlong forms (E0, F0),
    // surrogates (ED) and values above U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0)
            lo = 0xA0;
        if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        std::size_t at = i + k;
        unsigned char min = k == 1 ? lo : 0x80;
        unsigned char max = k == 1 ? hi : 0xBF;
        if (at >= s.size() || byte(at) < min || byte(at) > max) {
            // bad = k counts the lead and the continuation bytes already accepted, not the failing
            // byte, which is read again as a new start: E0 A0 41 gives one U+FFFD, then 0x41 is
            // copied.
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        std::size_t n = sequence_at(bytes, i, bad);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        std::size_t n = sequence_at(bytes, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace nuvol
