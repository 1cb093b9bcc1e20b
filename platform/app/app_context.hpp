#pragma once
// The compiled-in application context that launch() takes: configuration,
// package identity, window icon, access authority and embedded assets.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/acl/acl.hpp"
#include "platform/semver/semver.hpp"

namespace nuvol {

struct AppConfig {
    std::string product_name;
    std::string app_version;
    std::string app_identifier;
    std::vector<std::string> bundle_icons;
    std::unordered_map<std::string, nlohmann::json> plugin_settings;
};

struct PackageIdentity {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct RgbaImage {
    std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, rows from the top
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The files and content-security hashes the platform could serve to pages.
class AssetProvider {
  public:
    virtual ~AssetProvider() = default;
    virtual void prepare() {}
    virtual std::optional<std::string> get(std::string_view path) const = 0;
    virtual std::vector<std::pair<std::string, std::string>> iter() const = 0;
    virtual std::vector<std::string> csp_hashes(std::string_view page_path) const = 0;
};

struct AppContext {
    AppConfig config;
    PackageIdentity package_identity;
    std::optional<RgbaImage> default_window_icon;
    std::shared_ptr<const AccessAuthority> access_authority;
    std::unique_ptr<AssetProvider> asset_provider;
};

}  // namespace nuvol
