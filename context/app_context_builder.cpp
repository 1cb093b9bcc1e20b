/*
 * Assembles the start-up AppContext. It holds the configuration, an asset provider owning the
 * given assets, and a 32 x 32 default icon. It also holds the identity parsed from app_version and
 * an authority over a freshly built catalogue with no grants.
 */
#include "context/app_context_builder.hpp"

#include "context/app_config.hpp"
#include "context/permissions.hpp"
#include "context/window_icon.hpp"

namespace nuvol {

AppContext build_app_context(EmbeddedAssetSet assets) {
    AppContext context;
    context.config = build_app_config();
    context.asset_provider = make_embedded_asset_provider(std::move(assets));
    // No system metric for the icon size exists here: ask for 32 x 32.
    context.default_window_icon = load_default_window_icon(32, 32);
    auto identity = build_package_identity(app_version);
    // The function returns AppContext directly, so a failed parse leaves it by throwing.
    if (!identity) {
        throw ContextCreationError(identity.error().text);
    }
    context.package_identity = std::move(*identity);
    context.access_authority = std::make_shared<const AccessAuthority>(
        make_access_authority(build_manifest_table(), ResolvedGrants{}));
    return context;
}

}  // namespace nuvol
