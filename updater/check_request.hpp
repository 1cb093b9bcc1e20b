#pragma once
// The exchange with the update endpoints: each asked in turn, one GET with a
// fresh client, until one gives 204, a release manifest, or a failure that
// ends the check.
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/url/url.hpp"
#include "updater/release_manifest.hpp"
#include "updater/update_checker.hpp"
#include "updater/update_error.hpp"

namespace nuvol {

// The version text with every byte below 0x20, 0x7F, "+" and every byte from
// 0x80 on written as "%" and two upper-case hexadecimal digits.
std::string encode_version_for_url(std::string_view version);

// The endpoint with its placeholders filled in (both the path's
// percent-encoded and the query's plain form), parsed again.
Expected<Url, UpdateError> render_endpoint_url(const Url& endpoint, const UpdateChecker& checker);

struct FetchedManifest {
    ReleaseManifest manifest;
    nlohmann::json raw;  // the answer as parsed
};

// nullopt: an endpoint answered 204, nothing to install.
Expected<std::optional<FetchedManifest>, UpdateError> fetch_release_manifest(
    const UpdateChecker& checker);

}  // namespace nuvol
