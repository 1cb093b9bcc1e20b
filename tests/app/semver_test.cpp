/*
 * Tests parse_semver, to_string and two orderings. compare_precedence ignores build metadata,
 * while compare_versions and == take it into account. Accepted texts must print back unchanged,
 * and refused ones must give an exact message with 0-based byte positions.
 */
#include <gtest/gtest.h>

#include "platform/semver/semver.hpp"

namespace nuvol {
namespace {

// Records a test failure for invalid text and returns a default SemVer, so the caller can go on
// comparing.
SemVer v(std::string_view text) {
    auto parsed = parse_semver(text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << (parsed ? "" : parsed.error());
    return parsed ? *parsed : SemVer{};
}

TEST(SemVer, AcceptsTheGrammarAndWritesItBack) {
    struct Case {
        const char* text;
        std::uint64_t major, minor, patch;
        std::vector<std::string> pre, build;
    };
    const Case cases[] = {
        {"0.1.4", 0, 1, 4, {}, {}},
        {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
        {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
        {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
        {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, {}},
        {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
        {"1.0.0-0a.00a", 1, 0, 0, {"0a", "00a"}, {}},
        {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
        {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
        {"1.0.0+001.-", 1, 0, 0, {}, {"001", "-"}},
        {"18446744073709551615.0.18446744073709551615", UINT64_MAX, 0, UINT64_MAX, {}, {}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_semver(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed->major, c.major) << c.text;
        EXPECT_EQ(parsed->minor, c.minor) << c.text;
        EXPECT_EQ(parsed->patch, c.patch) << c.text;
        EXPECT_EQ(parsed->pre, c.pre) << c.text;
        EXPECT_EQ(parsed->build, c.build) << c.text;
        // The printed form must equal the input, so identifiers such as "00a" and "001" keep their
        // leading zeros.
        EXPECT_EQ(parsed->to_string(), c.text);
    }
}

TEST(SemVer, RefusesWhatTheGrammarDoesNot) {
    // Positions count bytes from 0: in "1.2.3-a..b" the empty identifier starts at 8. "01" is
    // refused as a numeric pre-release identifier, while "0a" is alphanumeric and accepted.
    // Non-ASCII bytes are reported in hex.
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty version text"},
        {"1.2", "missing patch number"},
        {"1.2.", "missing patch number"},
        {"1", "missing minor number"},
        {"v1.2.3", "unexpected 'v' at position 0 where the major number belongs"},
        {"01.2.3", "leading zero in the major number"},
        {"1.02.3", "leading zero in the minor number"},
        {"1.2.03", "leading zero in the patch number"},
        {"1.2.3.4", "unexpected '.' at position 5 after the patch number"},
        {" 1.2.3", "unexpected ' ' at position 0 where the major number belongs"},
        {"1.2.3 ", "unexpected ' ' at position 5 after the patch number"},
        {"1.2.3-", "empty pre-release identifier at position 6"},
        {"1.2.3-a..b", "empty pre-release identifier at position 8"},
        {"1.2.3-01", "leading zero in the numeric pre-release identifier 01"},
        {"1.2.3-a_b", "unexpected '_' at position 7 in the pre-release"},
        {"1.2.3+", "empty build metadata identifier at position 6"},
        {"1.2.3+a+b", "unexpected '+' at position 7 in the build metadata"},
        {"1.2.3+a.", "empty build metadata identifier at position 8"},
        {"18446744073709551616.0.0", "the major number does not fit in 64 bits"},
        {"1.2-3", "unexpected '-' at position 3 after the minor number"},
        {"1.2.3-\xc3\xa9", "unexpected byte 0xc3 at position 6 in the pre-release"},
    };
    for (const auto& [text, reason] : cases) {
        auto parsed = parse_semver(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), reason) << text;
    }
}

TEST(SemVer, PrecedenceFollowsTheStandardsChain) {
    // Each ranks strictly below the next (the standard's own example chain).
    const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                           "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                           "1.1.0",       "2.0.0",         "10.0.0"};
    // Each neighbouring pair is checked both ways and with both comparisons, which agree when
    // there is no build metadata.
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        EXPECT_EQ(compare_precedence(v(chain[i]), v(chain[i + 1])), std::strong_ordering::less)
            << chain[i] << " < " << chain[i + 1];
        EXPECT_EQ(compare_versions(v(chain[i + 1]), v(chain[i])), std::strong_ordering::greater)
            << chain[i + 1] << " > " << chain[i];
    }
    EXPECT_EQ(compare_precedence(v("1.0.0+a"), v("1.0.0+b")), std::strong_ordering::equal);
    // Equal in precedence, yet == still tells them apart by metadata.
    EXPECT_FALSE(v("1.0.0+a") == v("1.0.0+b"));
}

TEST(SemVer, BuildMetadataTakesPartInTheFullOrder) {
    // When precedence ties: no metadata ranks first, numbers compare by value with "1" before the
    // equal "01", numbers come before alphanumerics, and a longer list follows its own prefix.
    const char* chain[] = {"1.0.0",    "1.0.0+1", "1.0.0+01",  "1.0.0+2",
                           "1.0.0+10", "1.0.0+a", "1.0.0+a.1", "1.0.0+b"};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        EXPECT_EQ(compare_versions(v(chain[i]), v(chain[i + 1])), std::strong_ordering::less)
            << chain[i] << " < " << chain[i + 1];
    }
    // Precedence is compared first, so a pre-release stays below the release whatever its
    // metadata.
    EXPECT_EQ(compare_versions(v("1.0.0-rc.1+zz"), v("1.0.0")), std::strong_ordering::less);
    EXPECT_EQ(compare_versions(v("1.0.0+x.7"), v("1.0.0+x.7")), std::strong_ordering::equal);
}

}  // namespace
}  // namespace nuvol
