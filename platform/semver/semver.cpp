/*
 * Parses version texts against the Semantic Versioning grammar with a cursor that each reader
 * advances, and returns a reason that names the offending character and position. The three
 * numbers come first, then optional pre-release identifiers after "-" and build identifiers after
 * "+". Two orderings share one identifier comparison: precedence ignores build metadata, and
 * compare_versions breaks remaining ties with it, so a numeric identifier "01" ranks above "1".
 */
#include "platform/semver/semver.hpp"

#include <algorithm>

namespace nuvol {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), is_digit);
}

// Control and non-ASCII bytes are shown as hex, so a tab reads "byte 0x09"; printable characters
// are quoted.
std::string describe(char c) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
        static const char hex[] = "0123456789abcdef";
        auto b = static_cast<unsigned char>(c);
        return std::string("byte 0x") + hex[b >> 4] + hex[b & 15];
    }
    return std::string("'") + c + "'";
}

// Reads the numeric part `what` at `pos`; leaves pos after its digits.
Expected<std::uint64_t, std::string> read_number(std::string_view text, std::size_t& pos,
                                                 const char* what) {
    std::size_t start = pos;
    while (pos < text.size() && is_digit(text[pos])) {
        ++pos;
    }
    // No digits at all: at the end of the text the number is missing, otherwise the character
    // found there is named.
    if (pos == start) {
        if (start == text.size()) {
            return unexpected(std::string("missing ") + what + " number");
        }
        return unexpected(std::string("unexpected ") + describe(text[start]) + " at position " +
                          std::to_string(start) + " where the " + what + " number belongs");
    }
    // A lone "0" is accepted, while "01" is rejected.
    if (pos - start > 1 && text[start] == '0') {
        return unexpected(std::string("leading zero in the ") + what + " number");
    }
    std::uint64_t value = 0;
    for (std::size_t i = start; i < pos; ++i) {
        auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Checks for overflow before multiplying. For 18446744073709551616, after ...161 the last
        // digit 6 gives a limit of ...160, so the text is refused; the digit 5 would still fit.
        if (value > (UINT64_MAX - digit) / 10) {
            return unexpected(std::string("the ") + what + " number does not fit in 64 bits");
        }
        value = value * 10 + digit;
    }
    return value;
}

// Reads dot-separated identifiers up to `stop` (or the end); leaves pos there.
Expected<std::vector<std::string>, std::string> read_identifiers(std::string_view text,
                                                                 std::size_t& pos, char stop,
                                                                 bool pre_release) {
    const char* what = pre_release ? "pre-release" : "build metadata";
    std::vector<std::string> ids;
    for (;;) {
        std::size_t start = pos;
        while (pos < text.size() && is_identifier_char(text[pos])) {
            ++pos;
        }
        std::string_view id = text.substr(start, pos - start);
        // An identifier that starts with a character outside [0-9A-Za-z-] is reported as that
        // character, not as an empty identifier.
        if (id.empty() && pos < text.size() && text[pos] != '.' && text[pos] != stop) {
            return unexpected(std::string("unexpected ") + describe(text[pos]) + " at position " +
                              std::to_string(pos) + " in the " + what);
        }
        // Catches "1.0.0-" at the end as well as "a..b" in the middle.
        if (id.empty()) {
            return unexpected(std::string("empty ") + what + " identifier at position " +
                              std::to_string(start));
        }
        // Only pre-release forbids leading zeros, and only for all-digit identifiers: "01" fails,
        // while "0a" passes. Build metadata keeps "01".
        if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id)) {
            return unexpected(std::string("leading zero in the numeric pre-release identifier ") +
                              std::string(id));
        }
        ids.emplace_back(id);
        // For build metadata the stop is '\0', so a NUL byte in the text also ends the list;
        // parse_semver then rejects what follows it.
        if (pos == text.size() || text[pos] == stop) {
            return ids;
        }
        if (text[pos] != '.') {
            return unexpected(std::string("unexpected ") + describe(text[pos]) + " at position " +
                              std::to_string(pos) + " in the " + what);
        }
        ++pos;
    }
}

// Compares digit strings of any length without converting them. Leading zeros are stripped but one
// digit is kept, a longer rest is larger, and equal lengths compare by text: "007" against "10"
// becomes "7" against "10", which is less.
std::strong_ordering compare_numeric_text(std::string_view a, std::string_view b) {
    auto strip = [](std::string_view s) {
        std::size_t i = 0;
        while (i + 1 < s.size() && s[i] == '0') {
            ++i;
        }
        return s.substr(i);
    };
    std::string_view x = strip(a);
    std::string_view y = strip(b);
    if (x.size() != y.size()) {
        return x.size() <=> y.size();
    }
    return x.compare(y) <=> 0;
}

// Identifier lists left to right, digits-only below others; shorter list lower.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b, bool longer_wins) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        bool a_num = all_digits(a[i]);
        bool b_num = all_digits(b[i]);
        std::strong_ordering order = std::strong_ordering::equal;
        if (a_num && b_num) {
            order = compare_numeric_text(a[i], b[i]);
            // Only build metadata gets here with leading zeros; equal values then rank by length,
            // so "01" is above "1".
            if (order == 0 && longer_wins) {
                order = a[i].size() <=> b[i].size();
            }
        } else if (a_num != b_num) {
            order = a_num ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            // Byte order puts uppercase letters before lowercase ones.
            order = a[i].compare(b[i]) <=> 0;
        }
        if (order != 0) {
            return order;
        }
    }
    // All shared identifiers are equal, so the shorter list ranks lower: "alpha" is below
    // "alpha.1".
    return a.size() <=> b.size();
}

}  // namespace

std::string SemVer::to_string() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    // Writes the lead before the first identifier and dots between the rest, so an empty list adds
    // nothing: "1.2.3-rc.1+5".
    auto join = [&out](char lead, const std::vector<std::string>& ids) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            out += i == 0 ? lead : '.';
            out += ids[i];
        }
    };
    join('-', pre);
    join('+', build);
    return out;
}

Expected<SemVer, std::string> parse_semver(std::string_view text) {
    if (text.empty()) {
        return unexpected(std::string("empty version text"));
    }
    SemVer v;
    std::size_t pos = 0;
    const char* names[] = {"major", "minor", "patch"};
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    // Reads the three numbers in order and requires a dot before the minor and the patch number.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos == text.size()) {
                return unexpected(std::string("missing ") + names[i] + " number");
            }
            if (text[pos] != '.') {
                return unexpected(std::string("unexpected ") + describe(text[pos]) +
                                  " at position " + std::to_string(pos) + " after the " +
                                  names[i - 1] + " number");
            }
            ++pos;
        }
        auto number = read_number(text, pos, names[i]);
        if (!number) {
            return unexpected(std::move(number).error());
        }
        *fields[i] = *number;
    }
    if (pos < text.size() && text[pos] == '-') {
        ++pos;
        auto ids = read_identifiers(text, pos, '+', true);
        if (!ids) {
            return unexpected(std::move(ids).error());
        }
        v.pre = std::move(*ids);
    }
    if (pos < text.size() && text[pos] == '+') {
        ++pos;
        // A pre-release list stops at '+' or the end, so the build list is read only after it, and
        // only one of each can appear.
        auto ids = read_identifiers(text, pos, '\0', false);
        if (!ids) {
            return unexpected(std::move(ids).error());
        }
        if (pos < text.size()) {
            return unexpected(std::string("unexpected ") + describe(text[pos]) + " at position " +
                              std::to_string(pos) + " in the build metadata");
        }
        v.build = std::move(*ids);
    }
    // Reached with text left over when a character other than "-" or "+" follows the patch number,
    // as in "1.2.3x".
    if (pos < text.size()) {
        return unexpected(std::string("unexpected ") + describe(text[pos]) + " at position " +
                          std::to_string(pos) + " after the patch number");
    }
    return v;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) {
        return c;
    }
    if (auto c = a.minor <=> b.minor; c != 0) {
        return c;
    }
    if (auto c = a.patch <=> b.patch; c != 0) {
        return c;
    }
    // A version without pre-release ranks above one with.
    if (a.pre.empty() && b.pre.empty()) {
        return std::strong_ordering::equal;
    }
    if (a.pre.empty() != b.pre.empty()) {
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    return compare_identifiers(a.pre, b.pre, false);
}

std::strong_ordering compare_versions(const SemVer& a, const SemVer& b) {
    if (auto c = compare_precedence(a, b); c != 0) {
        return c;
    }
    if (a.build.empty() != b.build.empty()) {
        // Precedence is equal here. The version without build metadata ranks lower, and then the
        // identifiers decide with longer numeric text winning.
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return compare_identifiers(a.build, b.build, true);
}

}  // namespace nuvol
