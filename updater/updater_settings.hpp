#pragma once
// The updater's settings: the "updater" entry of the application's plugin
// settings, read once when the updater service is added.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/expected.hpp"
#include "platform/url/url.hpp"
#include "updater/installer_args.hpp"

namespace nuvol {

struct WindowsUpdaterSettings {
    InstallMode install_mode = InstallMode::passive;  // "installMode" / "install-mode"
    std::vector<std::string> installer_args;          // "installerArgs" / "installer-args"
};

struct UpdaterSettings {
    std::vector<Url> endpoints;                     // "endpoints"
    std::string pubkey;                             // "pubkey", required
    std::optional<WindowsUpdaterSettings> windows;  // "windows", an object or null
    // The three "dangerous" flags are read and checked but relax nothing.
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
    bool require_signed_version = false;
    bool allow_downgrades = false;
};

// Reads the entry (null when the application has none). Keys are matched
// exactly; flags and the "windows" keys also under their kebab-case alias; a
// key given in both spellings is a duplicate; other keys are skipped. Every
// endpoint must then use https. The error is the reason, e.g. "missing field
// `pubkey`".
Expected<UpdaterSettings, std::string> read_updater_settings(const nlohmann::json& entry);

}  // namespace nuvol
