#pragma once
#include <string>
#include <vector>

#include "platform/acl/acl.hpp"

namespace nuvol {

// The catalogue of the permissions that the platform's services define: the
// 13 manifests from "core" to "updater", built fresh from literals.
ManifestTable build_manifest_table();

// The URL patterns that the opener's default set allows ("allow-default-urls"),
// in their stored order: the same data the catalogue is built from.
std::vector<std::string> opener_default_url_patterns();

}  // namespace nuvol
