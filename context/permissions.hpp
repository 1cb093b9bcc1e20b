#pragma once
#include "platform/acl/acl.hpp"

namespace nuvol {

// The catalogue of the permissions that the platform's services define: the
// 13 manifests from "core" to "updater", built fresh from literals.
ManifestTable build_manifest_table();

}  // namespace nuvol
