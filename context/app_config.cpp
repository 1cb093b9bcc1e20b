/*
 * Assembles the compiled-in application configuration from the constants in app_config.hpp and
 * from build_settings. It covers identity, bundle icons and an updater settings object holding one
 * endpoint, the public key and a passive Windows install mode. build_package_identity parses a
 * version text as semver and pairs it with the product and package names.
 */
#include "context/app_config.hpp"

#include "platform/build_settings.hpp"
#include "platform/semver/semver.hpp"

namespace nuvol {

nlohmann::json build_updater_settings() {
    nlohmann::json settings = nlohmann::json::object();
    settings["endpoints"] = nlohmann::json::array({std::string(build_settings::update_endpoint)});
    settings["pubkey"] = std::string(build_settings::update_pubkey);
    nlohmann::json windows = nlohmann::json::object();
    windows["installMode"] = "passive";
    settings["windows"] = std::move(windows);
    return settings;
}

AppConfig build_app_config() {
    AppConfig config;
    config.product_name = product_name;
    config.app_version = app_version;
    config.app_identifier = app_identifier;
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};
    // insert_or_assign replaces any updater entry already present instead of keeping it.
    config.plugin_settings.insert_or_assign("updater", build_updater_settings());
    return config;
}

Expected<PackageIdentity, Error> build_package_identity(std::string_view version_text) {
    auto version = parse_semver(std::string(version_text));
    if (!version) {
        // The parser's own message is appended, so the error shows both the rejected text and the
        // reason.
        return fail("the version " + std::string(version_text) +
                    " is not a semantic version: " + version.error());
    }
    PackageIdentity identity;
    identity.name = product_name;
    identity.version = std::move(*version);
    identity.package_name = package_name;
    return identity;
}

}  // namespace nuvol
