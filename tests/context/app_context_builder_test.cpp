/*
 * Checks that build_app_context, given an empty asset set, produces a context with configuration,
 * package identity, a 32 by 32 default window icon, an asset provider and an access authority. The
 * authority carries the listed permission manifests but no grants, so resolving a command is
 * refused by the ACL.
 */
#include <gtest/gtest.h>

#include "context/app_context_builder.hpp"

namespace nuvol {
namespace {

TEST(AppContextBuilder, HoldsEverythingLaunchNeeds) {
    AppContext context = build_app_context(empty_embedded_asset_set());
    EXPECT_EQ(context.config.product_name, "Nuvol");
    EXPECT_EQ(context.package_identity.name, "Nuvol");
    // The parsed version of the identity must print back as the configured version string.
    EXPECT_EQ(context.package_identity.version.to_string(), context.config.app_version);

    ASSERT_TRUE(context.default_window_icon.has_value());
    EXPECT_EQ(context.default_window_icon->width, 32u);
    EXPECT_EQ(context.default_window_icon->height, 32u);

    ASSERT_NE(context.asset_provider, nullptr);
    // The empty asset set serves no file, not even index.html.
    EXPECT_EQ(context.asset_provider->get("index.html"), std::nullopt);

    ASSERT_NE(context.access_authority, nullptr);
    const ManifestTable& table = context.access_authority->manifests();
    std::vector<std::string> keys;
    std::size_t permissions = 0;
    // Keys are collected in the table's iteration order, which the assertion expects to be
    // lexicographic; permissions are summed over every manifest.
    for (const auto& [key, manifest] : table) {
        keys.push_back(key);
        permissions += manifest.permissions.size();
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:menu",
                                        "core:path", "core:resources", "core:tray", "core:webview",
                                        "core:window", "notification", "opener", "updater"}));
    EXPECT_EQ(permissions, 379u);
    EXPECT_TRUE(context.access_authority->grants().allowed_commands.empty());
    EXPECT_FALSE(context.access_authority->grants().app_commands_gated);

    CommandRequest request;
    request.command = "plugin:opener|open_url";
    request.window_label = "main";
    request.page_origin = "https://app.example.test";
    // With no allowed commands, a plugin command from the main window is refused even though its
    // manifest exists.
    auto refused = context.access_authority->resolve(request);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "Command plugin:opener|open_url not allowed by ACL");
}

}  // namespace
}  // namespace nuvol
