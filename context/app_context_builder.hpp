#pragma once
// Builds the compiled-in application context at start-up.
#include <stdexcept>

#include "context/embedded_assets.hpp"
#include "platform/app/app_context.hpp"

namespace nuvol {

// Context creation failed (it runs on a thread of its own, whose report
// carries this text).
class ContextCreationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Configuration, asset provider over `assets`, default window icon, package
// identity, and the access authority over the permission catalogue with no
// grants. Throws ContextCreationError when the version text does not parse.
AppContext build_app_context(EmbeddedAssetSet assets);

}  // namespace nuvol
