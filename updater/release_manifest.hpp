#pragma once
// The release manifest an update endpoint answers with, and how an accepted
// manifest becomes nothing to install or an UpdateOffer.
#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/semver/semver.hpp"
#include "platform/url/url.hpp"
#include "updater/rfc3339.hpp"
#include "updater/update_error.hpp"
#include "updater/update_offer.hpp"

namespace nuvol {

struct PlatformEntry {
    Url url;
    std::string signature;
};

struct ReleaseManifest {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<OffsetDateTime> pub_date;
    // Present: the platform-map form. Absent: the single-entry form, where
    // `url` and `signature` serve every platform key.
    std::optional<std::map<std::string, PlatformEntry>> platforms;
    std::optional<Url> url;
    std::optional<std::string> signature;
};

// Reads a parsed answer; a failure is a json_failure with the reader's text.
Expected<ReleaseManifest, UpdateError> read_release_manifest(const nlohmann::json& value);

// Semantic Versioning precedence with the build metadata taking part: none
// ranks below some; identifiers left to right, digits-only below others, two
// numbers by value (leading zeros ignored) and then the longer text higher,
// others by byte order; a shorter list of equal identifiers ranks lower.
std::strong_ordering compare_release_versions(const SemVer& a, const SemVer& b);

struct UpdateChecker;

// Nothing to install (nullopt), the offer, or platforms_missing. `raw` goes
// into the offer as it is (moved, never copied when the caller moves it).
Expected<std::optional<UpdateOffer>, UpdateError> offer_from_manifest(
    const UpdateChecker& checker, const ReleaseManifest& manifest, nlohmann::json raw);

}  // namespace nuvol
