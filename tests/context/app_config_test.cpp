/*
 * Checks the generated application configuration: product identity and bundle icons, plugin
 * settings that hold only the updater entry, the exact serialized updater settings, and the
 * package identity built from a version string, including its error for a version that does not
 * parse.
 */
#include <gtest/gtest.h>

#include "context/app_config.hpp"

namespace nuvol {
namespace {

TEST(AppConfig, IdentityIconsAndOnlyTheUpdaterSettings) {
    AppConfig config = build_app_config();
    EXPECT_EQ(config.product_name, "Nuvol");
    EXPECT_EQ(config.app_version, "0.1.4");
    EXPECT_EQ(config.app_identifier, "app.nuvol.desktop");
    EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                             "icons/128x128@2x.png",
                                                             "icons/icon.icns", "icons/icon.ico"}));
    // Notification and opener carry no settings entry; the single entry is the updater's, equal to
    // what build_updater_settings produces.
    ASSERT_EQ(config.plugin_settings.size(), 1u);
    EXPECT_FALSE(config.plugin_settings.contains("notification"));
    EXPECT_FALSE(config.plugin_settings.contains("opener"));
    ASSERT_TRUE(config.plugin_settings.contains("updater"));
    EXPECT_EQ(config.plugin_settings.at("updater"), build_updater_settings());
}

TEST(AppConfig, UpdaterSettingsAreCompactJsonInKeyOrder) {
    // The compact dump has no spaces, so the comparison checks both the key order and the exact
    // text.
    EXPECT_EQ(build_updater_settings().dump(),
              R"({"endpoints":["https://updates.example.test/latest.json"],)"
              R"("pubkey":"dW50cnVzdGVkIGNvbW1lbnQ6IHRlc3Qga2V5",)"
              R"("windows":{"installMode":"passive"}})");
}

TEST(PackageIdentity, NameAndParsedVersion) {
    auto identity = build_package_identity(app_version);
    ASSERT_TRUE(identity.has_value()) << identity.error().text;
    EXPECT_EQ(identity->name, build_app_config().product_name);
    // The two empty members mean no pre-release or build parts for a plain 0.1.4.
    EXPECT_EQ(identity->version, (SemVer{0, 1, 4, {}, {}}));
    EXPECT_EQ(identity->version.to_string(), "0.1.4");
    EXPECT_EQ(identity->authors, "");
    EXPECT_EQ(identity->description, "");
    EXPECT_EQ(identity->package_name, "nuvol-native");
}

TEST(PackageIdentity, AVersionThatDoesNotParseFails) {
    // A version with only major and minor fails, and the message names both the version and the
    // reason.
    auto identity = build_package_identity("0.1");
    ASSERT_FALSE(identity.has_value());
    EXPECT_EQ(identity.error().text,
              "the version 0.1 is not a semantic version: missing patch number");
}

}  // namespace
}  // namespace nuvol
