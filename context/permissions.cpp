// Builds the permission catalogue from its rows: every command yields an
// allow- and a deny- permission; the opener adds its default URL scope.
#include <string>
#include <string_view>
#include <utility>

#include "context/permissions.hpp"
#include "context/permissions_rows.hpp"

namespace nuvol {

namespace {

constexpr std::string_view kDefaultURLsIdentifier = "allow-default-urls";

// "allow-" + "set_title" gives "allow-set-title".
std::string identifier_for(std::string_view prefix, std::string_view command) {
    std::string identifier;
    identifier.reserve(prefix.size() + command.size());
    identifier.append(prefix);
    for (const char c : command) {
        identifier.push_back(c == '_' ? '-' : c);
    }
    return identifier;
}

PermissionSet default_set_of(const permission_rows::ManifestRows& rows) {
    PermissionSet set;
    set.identifier = "default";
    set.permissions.reserve(rows.default_set.size());
    for (const std::string_view member : rows.default_set) {
        set.permissions.emplace_back(member);
    }
    return set;
}

// Inserts under the permission's own identifier (a copy of its own); a record
// already under that identifier is replaced.
void insert(std::map<std::string, Permission>& permissions, Permission permission) {
    std::string key = permission.identifier;
    permissions.insert_or_assign(permissions.end(), std::move(key), std::move(permission));
}

void insert_command_permission(std::map<std::string, Permission>& permissions,
                               std::string_view prefix, std::string_view command, bool allow) {
    Permission permission;
    permission.identifier = identifier_for(prefix, command);
    (allow ? permission.commands.allow : permission.commands.deny).emplace_back(command);
    insert(permissions, std::move(permission));
}

Permission default_urls_permission() {
    Permission permission;
    permission.identifier = kDefaultURLsIdentifier;
    std::vector<nlohmann::json> scopes;
    scopes.reserve(permission_rows::opener_default_urls().size());
    for (const std::string_view pattern : permission_rows::opener_default_urls()) {
        nlohmann::json scope = nlohmann::json::object();
        scope["url"] = pattern;
        scopes.push_back(std::move(scope));
    }
    permission.scope.allow = std::move(scopes);
    return permission;
}

PermissionManifest build_manifest(const permission_rows::ManifestRows& rows) {
    PermissionManifest manifest;
    manifest.default_set = default_set_of(rows);
    // Ascending byte order of identifier: the opener's scope permission sorts
    // ahead of its pairs, and every allow- ahead of every deny-.
    if (rows.key == "opener") {
        insert(manifest.permissions, default_urls_permission());
    }
    for (const std::string_view command : rows.commands) {
        insert_command_permission(manifest.permissions, "allow-", command, true);
    }
    for (const std::string_view command : rows.commands) {
        insert_command_permission(manifest.permissions, "deny-", command, false);
    }
    return manifest;
}

}  // namespace

ManifestTable build_manifest_table() {
    ManifestTable table;
    for (const permission_rows::ManifestRows& rows : permission_rows::manifests()) {
        PermissionManifest manifest = build_manifest(rows);
        table.insert_or_assign(table.end(), std::string(rows.key), std::move(manifest));
    }
    return table;
}

std::vector<std::string> opener_default_url_patterns() {
    const auto patterns = permission_rows::opener_default_urls();
    return {patterns.begin(), patterns.end()};
}

}  // namespace nuvol
