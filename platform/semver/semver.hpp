#pragma once
// Semantic Versioning 2.0.0: the exact grammar, unsigned 64-bit numbers, no
// leading zeros, pre-release and build identifiers.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace nuvol {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers
    std::vector<std::string> build;  // build metadata identifiers

    // MAJOR.MINOR.PATCH, then "-" pre-release and "+" build where present.
    std::string to_string() const;

    // Field-wise equality (build metadata included).
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses the exact grammar; the error is a short reason (what is wrong where).
Expected<SemVer, std::string> parse_semver(std::string_view text);

// Semantic Versioning precedence (build metadata ignored).
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

// A total order that refines precedence with build metadata: a version without
// build metadata ranks below one with; identifiers left to right, digits-only
// below any other, two digits-only by value (leading zeros ignored) and then
// the longer text higher, others by byte order; a shorter list ranks lower.
std::strong_ordering compare_versions(const SemVer& a, const SemVer& b);

}  // namespace nuvol
