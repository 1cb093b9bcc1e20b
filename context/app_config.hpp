#pragma once
// The program's compiled-in configuration and package identity.
#include <string>

#include <nlohmann/json.hpp>

#include "platform/app/app_context.hpp"
#include "platform/expected.hpp"

namespace nuvol {

inline constexpr const char* product_name = "Nuvol";
inline constexpr const char* app_version = "0.1.4";
inline constexpr const char* app_identifier = "app.nuvol.desktop";
inline constexpr const char* package_name = "nuvol-native";

// The updater's settings: "endpoints" (the one update endpoint), "pubkey" and
// "windows" with "installMode": "passive"; written with keys in byte order.
nlohmann::json build_updater_settings();

// Identity, bundle icons and the updater's settings under "updater".
AppConfig build_app_config();

// Name, parsed version and package name; fails when the version text is not a
// semantic version.
Expected<PackageIdentity, Error> build_package_identity(std::string_view version_text);

}  // namespace nuvol
