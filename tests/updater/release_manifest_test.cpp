/*
 * Tests for reading an update release document and choosing what to offer from it.
 * `read_release_manifest` turns JSON into a manifest, then `offer_from_manifest` checks it against
 * an `UpdateChecker` (running version, platform, bundle type, downgrade policy) and yields an
 * error, no offer or an `UpdateOffer`. The `outcome` helper folds both stages into one comparable
 * string, so most behaviour is written as a table of documents and expected strings. Separate
 * tests check that an offer outlives the checker and manifest it came from, that bundle type and
 * downgrade policy change the result, and how release versions are ordered.
 */
#include "updater/release_manifest.hpp"

#include <gtest/gtest.h>

#include "updater/update_checker.hpp"

namespace nuvol {
namespace {

using nlohmann::json;

// Assumes the text parses; every literal passed in these tests is a valid version.
SemVer version(std::string_view text) {
    return parse_semver(text).value();
}

// Running 0.1.4 on windows x86_64; allowing downgrades also swaps the offer test for
// `differs_from_running`, so any version other than the running one is offered.
UpdateChecker checker(std::string bundle_type = "nsis", bool allow_downgrades = false) {
    UpdateChecker c;
    c.current_version = version("0.1.4");
    c.target_os = "windows";
    c.target_arch = "x86_64";
    c.bundle_type = std::move(bundle_type);
    c.allow_downgrades = allow_downgrades;
    if (allow_downgrades)
        c.offer_test = differs_from_running;
    return c;
}

const std::string kUrl = "https://dl.example/nuvol.exe";
// The two entries differ in URL, so the offered URL shows which platform entry was chosen.
const json kEntry = {{"url", kUrl}, {"signature", "c2ln"}};
const json kOther = {{"url", "https://dl.example/other.exe"}, {"signature", "b3RoZXI="}};

// "offer <version> <url>", "nothing" or "fail: <text>".
std::string outcome(const json& document, const UpdateChecker& c = checker()) {
    // Read errors and offer errors share the "fail: " prefix; an offer stage that succeeds with no
    // offer becomes "nothing".
    auto manifest = read_release_manifest(document);
    if (!manifest)
        return "fail: " + manifest.error().text();
    auto offer = offer_from_manifest(c, *manifest, document);
    if (!offer)
        return "fail: " + offer.error().text();
    if (!*offer)
        return "nothing";
    return "offer " + (*offer)->version + " " + (*offer)->download_url.href();
}

// Single-entry form: version with top-level url and signature, no platforms map.
json single(json version) {
    return {{"version", std::move(version)}, {"url", kUrl}, {"signature", "c2ln"}};
}

TEST(ReleaseManifest, DocumentsAgainstTheirOutcome) {
    // Platform keys are tried in order, os-arch-bundle then os-arch, and the error lists every key
    // tried.
    const std::string missing_both =
        "fail: None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` "
        "were found in the response `platforms` object";
    struct Case {
        std::string name;
        json document;
        std::string expected;
    };
    // An expected value of exactly "fail: " accepts any non-empty error text. Notable rows:
    // leading lowercase v's are stripped but a capital V is not; 0.1.4+1 is offered over 0.1.4; a
    // platforms object, even empty, wins over top-level url; the version check runs before the
    // platform lookup; every map entry's URL is parsed even if unused; an array document is read
    // by position and needs six elements.
    const Case cases[] = {
        {"newer with v", single("v0.2.0"), "offer 0.2.0 " + kUrl},
        {"several v", single("vv0.2.0"), "offer 0.2.0 " + kUrl},
        {"capital V", single("V0.2.0"), "fail: "},
        {"two parts", single("0.2"), "fail: "},
        {"leading zero", single("01.2.0"), "fail: "},
        {"number", single(2), "fail: invalid type: integer `2`, expected a string"},
        {"null version", single(nullptr), "fail: invalid type: null, expected a string"},
        {"equal", single("0.1.4"), "nothing"},
        {"older", single("0.1.3"), "nothing"},
        {"pre-release of the same", single("0.1.4-rc.1"), "nothing"},
        {"build metadata ranks higher", single("0.1.4+1"), "offer 0.1.4+1 " + kUrl},
        {"name for version",
         {{"name", "0.2.0"}, {"url", kUrl}, {"signature", "s"}},
         "offer 0.2.0 " + kUrl},
        {"name and version",
         {{"name", "0.2.0"}, {"version", "0.2.0"}, {"url", kUrl}},
         "fail: duplicate field `version`"},
        {"no version", {{"url", kUrl}, {"signature", "s"}}, "fail: missing field `version`"},
        {"members before missing version",
         {{"notes", 5}},
         "fail: invalid type: integer `5`, expected a string"},
        {"not an object", "0.2.0",
         "fail: invalid type: string \"0.2.0\", expected struct RemoteRelease"},
        {"null document", nullptr, "fail: invalid type: null, expected struct RemoteRelease"},
        {"second key",
         {{"version", "0.2.0"}, {"platforms", {{"windows-x86_64", kEntry}}}},
         "offer 0.2.0 " + kUrl},
        {"first key wins",
         {{"version", "0.2.0"},
          {"platforms", {{"windows-x86_64", kOther}, {"windows-x86_64-nsis", kEntry}}}},
         "offer 0.2.0 " + kUrl},
        {"keys match exactly",
         {{"version", "0.2.0"}, {"platforms", {{"Windows-x86_64", kEntry}}}},
         missing_both},
        {"empty platforms beat top-level url",
         {{"version", "0.2.0"}, {"platforms", json::object()}, {"url", kUrl}, {"signature", "s"}},
         missing_both},
        {"not offered, no entry", {{"version", "0.1.4"}, {"platforms", json::object()}}, "nothing"},
        {"null platforms is single-entry",
         {{"version", "0.2.0"}, {"platforms", nullptr}, {"url", kUrl}, {"signature", "s"}},
         "offer 0.2.0 " + kUrl},
        {"single without url",
         {{"version", "0.2.0"}, {"platforms", nullptr}, {"signature", "s"}},
         "fail: the `url` field was not set on the updater response"},
        {"single without signature",
         {{"version", "0.2.0"}, {"url", kUrl}},
         "fail: the `signature` field was not set on the updater response"},
        {"platforms array",
         {{"version", "0.2.0"}, {"platforms", json::array()}},
         "fail: invalid type: sequence, expected a map"},
        {"bad url in an unused entry",
         {{"version", "0.2.0"},
          {"platforms",
           {{"windows-x86_64", kEntry}, {"linux-x86_64", {{"url", "nope"}, {"signature", "s"}}}}}},
         "fail: relative URL without a base"},
        {"bad top-level url in map form",
         {{"version", "0.2.0"}, {"platforms", {{"windows-x86_64", kEntry}}}, {"url", "http://"}},
         "fail: empty host"},
        {"entry without url",
         {{"version", "0.2.0"}, {"platforms", {{"x", json::object()}}}},
         "fail: missing field `url`"},
        {"entry without signature",
         {{"version", "0.2.0"}, {"platforms", {{"x", {{"url", kUrl}}}}}},
         "fail: missing field `signature`"},
        {"entry type checked before missing url",
         {{"version", "0.2.0"}, {"platforms", {{"x", {{"signature", 1}}}}}},
         "fail: invalid type: integer `1`, expected a string"},
        {"entry as array",
         {{"version", "0.2.0"}, {"platforms", {{"windows-x86_64", {kUrl, "c2ln"}}}}},
         "offer 0.2.0 " + kUrl},
        {"entry array too short",
         {{"version", "0.2.0"}, {"platforms", {{"x", {kUrl}}}}},
         "fail: invalid length 1, expected struct PlatformEntry with 2 elements"},
        {"entry as string",
         {{"version", "0.2.0"}, {"platforms", {{"x", kUrl}}}},
         "fail: invalid type: string \"" + kUrl + "\", expected struct PlatformEntry"},
        {"document as array", json::array({"v0.3.0", nullptr, nullptr, nullptr, kUrl, "s"}),
         "offer 0.3.0 " + kUrl},
        {"document array of five", json::array({"0.3.0", nullptr, nullptr, nullptr, kUrl}),
         "fail: invalid length 5, expected struct RemoteRelease with 6 elements"},
        {"bad pub_date month",
         {{"version", "0.2.0"},
          {"pub_date", "2024-13-01T00:00:00Z"},
          {"url", kUrl},
          {"signature", "s"}},
         "fail: invalid value for `pub_date`: the month must be in the range 1 to 12"},
        {"pub_date number",
         {{"version", "0.2.0"}, {"pub_date", 5}},
         "fail: invalid type: integer `5`, expected a string"},
        {"unknown members ignored",
         {{"version", "0.2.0"}, {"url", kUrl}, {"signature", "!!"}, {"extra", {1, 2}}},
         "offer 0.2.0 " + kUrl},
    };
    // Each row runs on a fresh default checker; the case name is printed on failure.
    for (const auto& c : cases) {
        std::string got = outcome(c.document);
        if (c.expected == "fail: ")
            EXPECT_TRUE(got.starts_with("fail: ") && got.size() > 6) << c.name << ": " << got;
        else
            EXPECT_EQ(got, c.expected) << c.name;
    }
}

// The offer keeps the version text after the leading v, with its pre-release and build parts;
// +01:30 gives an offset of 90 minutes and .5 seconds gives 500000000 nanoseconds.
TEST(ReleaseManifest, TheOfferCarriesItsOwnCopies) {
    json document = {{"version", "v0.2.0-beta.1+7"},
                     {"notes", "Fixes"},
                     {"pub_date", "2024-02-29T12:30:45.5+01:30"},
                     {"platforms", {{"windows-x86_64-nsis", kEntry}}},
                     {"custom", "kept"}};
    std::optional<UpdateOffer> offer;
    {
        // Checker fields set here must show up in the offer after this block ends.
        UpdateChecker c = checker();
        c.pubkey = "a2V5";
        c.program_arguments = {"/opt/nuvol/nuvol", "--flag"};
        c.http_options.headers = {{"X-Test", "1"}};
        c.product_name = "Nuvol";
        auto manifest = read_release_manifest(document);
        ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
        auto result = offer_from_manifest(c, *manifest, document);
        ASSERT_TRUE(result.has_value() && result->has_value());
        offer = std::move(**result);
    }  // the checker and the manifest are gone
    EXPECT_EQ(offer->version, "0.2.0-beta.1+7");
    EXPECT_EQ(offer->current_version, "0.1.4");
    EXPECT_EQ(offer->signature, "c2ln");
    EXPECT_EQ(offer->notes, "Fixes");
    ASSERT_TRUE(offer->date);
    EXPECT_EQ(offer->date->offset_minutes, 90);
    EXPECT_EQ(offer->date->nanosecond, 500000000u);
    EXPECT_EQ(offer->raw_json["custom"], "kept");
    EXPECT_EQ(offer->pubkey, "a2V5");
    EXPECT_EQ(offer->program_arguments[1], "--flag");
    EXPECT_EQ(offer->http_options.headers[0].first, "X-Test");
    EXPECT_EQ(offer->product_name, "Nuvol");

    // No date when pub_date is missing or null.
    json no_date = single("0.2.0");
    // A null pub_date reads the same as a missing one: no date.
    no_date["pub_date"] = nullptr;
    auto plain = read_release_manifest(no_date);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->pub_date);
}

TEST(ReleaseManifest, BundleTypeAndDowngrades) {
    json map_form = {{"version", "0.2.0"}, {"platforms", {{"windows-x86_64-nsis", kOther}}}};
    // An unknown bundle type leaves only the os-arch key to try, so the nsis entry is not found.
    EXPECT_EQ(outcome(map_form, checker("unknown")),
              "fail: None of the fallback platforms `[\"windows-x86_64\"]` were found in the "
              "response `platforms` object");
    // With downgrades allowed, an older version and one that differs only in build metadata are
    // offered; only the exact running version gives nothing.
    const std::pair<std::string, std::string> downgrades[] = {
        {"0.1.3", "offer 0.1.3 " + kUrl},
        {"0.1.4+build1", "offer 0.1.4+build1 " + kUrl},
        {"0.1.4", "nothing"},
        {"0.2.0", "offer 0.2.0 " + kUrl},
    };
    for (const auto& [v, expected] : downgrades)
        EXPECT_EQ(outcome(single(v), checker("nsis", true)), expected) << v;
}

TEST(ReleaseVersionOrder, BuildMetadataTakesPart) {
    // Each version ranks strictly below the next.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-beta", "1.0.0",
                               "1.0.0+1",     "1.0.0+01",      "1.0.0+2",    "1.0.0+10",
                               "1.0.0+10.a",  "1.0.0+a",       "1.0.0+b",    "1.0.1"};
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_EQ(compare_release_versions(version(ascending[i]), version(ascending[i + 1])),
                  std::strong_ordering::less)
            << ascending[i] << " < " << ascending[i + 1];
        // The reversed pair must compare greater, so the order is checked in both directions.
        EXPECT_EQ(compare_release_versions(version(ascending[i + 1]), version(ascending[i])),
                  std::strong_ordering::greater);
    }
    // Identical text, leading zeros included, compares equal.
    EXPECT_EQ(compare_release_versions(version("1.0.0+007"), version("1.0.0+007")),
              std::strong_ordering::equal);
}

}  // namespace
}  // namespace nuvol
