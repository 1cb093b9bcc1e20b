#pragma once
// The permission records of the platform's services and the access authority
// that decides a page's command requests.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/expected.hpp"

namespace nuvol {

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;  // stored order
};

struct Permission {
    struct Commands {
        std::vector<std::string> allow;
        std::vector<std::string> deny;
    };
    struct Scopes {
        std::optional<std::vector<nlohmann::json>> allow;
        std::optional<std::vector<nlohmann::json>> deny;
    };
    std::string identifier;
    std::optional<std::string> description;
    Commands commands;
    Scopes scope;
    std::optional<std::vector<std::uint8_t>> platforms;
    std::optional<std::uint64_t> version;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;  // keys compared byte by byte
    std::map<std::string, PermissionSet> permission_sets;
    std::optional<nlohmann::json> global_scope_schema;
};

using ManifestTable = std::map<std::string, PermissionManifest>;

// What the configured capabilities grant; empty in this program.
struct ResolvedGrants {
    struct Grant {
        std::string window;  // window label pattern
        std::string origin;  // origin pattern of the requesting page
    };
    std::map<std::string, std::vector<Grant>> allowed_commands;
    std::map<std::string, std::vector<Grant>> denied_commands;
    std::map<std::string, std::vector<nlohmann::json>> command_scopes;
    std::map<std::string, std::vector<nlohmann::json>> global_scopes;
    bool app_commands_gated = false;
};

// A command request that a page sends over the page-to-native channel.
struct CommandRequest {
    std::string command;  // "plugin:<service>|<command>" or a command of the program's own
    std::string window_label;
    std::string page_origin;         // serialized origin of the requesting page
    bool from_local_origin = false;  // the platform's own local origin (never the case here)
};

class AccessAuthority {
  public:
    AccessAuthority(ManifestTable table, ResolvedGrants grants);

    // Decides a request: success when a grant allows it and none denies it,
    // else the refusal text "Command <command> not allowed by ACL". Commands of
    // the program's own from the local origin pass through when ungated; the
    // caller then hands them to handle_app_command.
    Status resolve(const CommandRequest& request) const;

    const ManifestTable& manifests() const { return table_; }
    const ResolvedGrants& grants() const { return grants_; }

  private:
    ManifestTable table_;
    ResolvedGrants grants_;
};

AccessAuthority make_access_authority(ManifestTable table, ResolvedGrants grants);

// Whether a requested command names a service ("plugin:<service>|<command>")
// rather than a command of the program's own.
bool is_service_command(std::string_view command);

// Whether `text` matches `pattern` as a whole, where "*" stands for any run of
// characters (none included) and every other character for itself: the rule of
// window, origin and URL patterns in grants and scopes.
bool glob_match(std::string_view pattern, std::string_view text);

// The program's own command handler: it has no commands, so every request
// fails with "Command <command> not found".
Status handle_app_command(std::string_view command);

}  // namespace nuvol
