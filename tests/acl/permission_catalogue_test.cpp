// The catalogue of platform permissions: keys, counts, order, default sets and
// the shape of every row.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "context/permissions.hpp"

namespace nuvol {
namespace {

using Strings = std::vector<std::string>;

// One expected row per key. The permissions sit in a sorted map, so the first and last identifiers
// can be predicted, and every "allow-" identifier sorts before every "deny-" one. That makes first
// an allow row and last a deny row.
struct KeyCase {
    std::string key;
    // Each command gives an allow/deny pair, so the counts are even. The exception is opener's 7,
    // which is three pairs plus the unpaired "allow-default-urls".
    std::size_t permissions;
    std::string first;  // in map order; empty when the map is empty
    std::string last;
};

// Listed in the table's own key order. "core" is a prefix of the "core:" keys and so sorts first.
// The test walks this vector and the table in step, so reordering a row here breaks it even if the
// catalogue is unchanged.
const std::vector<KeyCase> kKeys = {
    {"core", 0, "", ""},
    {"core:app", 32, "allow-app-hide", "deny-version"},
    {"core:event", 8, "allow-emit", "deny-unlisten"},
    {"core:image", 10, "allow-from-bytes", "deny-size"},
    {"core:menu", 44, "allow-append", "deny-text"},
    {"core:path", 16, "allow-basename", "deny-resolve-directory"},
    {"core:resources", 2, "allow-close", "deny-close"},
    {"core:tray", 24, "allow-get-by-id", "deny-set-visible"},
    {"core:webview", 36, "allow-clear-all-browsing-data", "deny-webview-size"},
    {"core:window", 158, "allow-activity-name", "deny-unminimize"},
    {"notification", 34, "allow-batch", "deny-show"},
    {"opener", 7, "allow-default-urls", "deny-reveal-item-in-dir"},
    {"updater", 8, "allow-check", "deny-install"},
};

// Advances the table iterator once per expected row, so key order is checked as well as contents.
TEST(PermissionCatalogue, KeysCountsAndMapOrder) {
    const ManifestTable table = build_manifest_table();
    // Sizes must match before the walk, or the iterator could be advanced past end().
    ASSERT_EQ(table.size(), kKeys.size());
    std::size_t total = 0;
    auto manifest = table.begin();
    for (const KeyCase& expected : kKeys) {
        SCOPED_TRACE(expected.key);
        // ASSERT rather than EXPECT: once one key is out of place, every later comparison would be
        // against the wrong manifest.
        ASSERT_EQ(manifest->first, expected.key);
        const auto& permissions = manifest->second.permissions;
        EXPECT_EQ(permissions.size(), expected.permissions);
        // "core" has no rows of its own, and begin()/rbegin() of an empty map must not be
        // dereferenced.
        if (!permissions.empty()) {
            EXPECT_EQ(permissions.begin()->first, expected.first);
            EXPECT_EQ(permissions.rbegin()->first, expected.last);
        }
        total += permissions.size();
        ++manifest;
    }
    // Sum of the counts in kKeys: 32+8+10+44+16+2+24+36+158+34+7+8 = 379. It cross-checks the
    // per-key counts against the table as a whole.
    EXPECT_EQ(total, 379u);
}

// Default sets are vectors compared with ==, so their built order is part of what is checked. That
// order differs from the map's sorted order; for example, core:app's set starts with
// "allow-version".
TEST(PermissionCatalogue, DefaultSetsKeepTheirStoredOrder) {
    const std::vector<std::pair<std::string, Strings>> expected = {
        {"core",
         {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
          "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
          "core:tray:default"}},
        {"core:app",
         {"allow-version", "allow-name", "allow-platform-version", "allow-identifier",
          "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
          "allow-supports-multiple-windows"}},
        {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
        {"core:image",
         {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
        {"core:menu",
         {"allow-new",
          "allow-append",
          "allow-prepend",
          "allow-insert",
          "allow-remove",
          "allow-remove-at",
          "allow-items",
          "allow-get",
          "allow-popup",
          "allow-create-default",
          "allow-set-as-app-menu",
          "allow-set-as-window-menu",
          "allow-text",
          "allow-set-text",
          "allow-is-enabled",
          "allow-set-enabled",
          "allow-set-accelerator",
          "allow-set-as-windows-menu-for-nsapp",
          "allow-set-as-help-menu-for-nsapp",
          "allow-is-checked",
          "allow-set-checked",
          "allow-set-icon"}},
        {"core:path",
         {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
          "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
        {"core:resources", {"allow-close"}},
        {"core:tray",
         {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
          "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
          "allow-set-icon-as-template", "allow-set-icon-with-as-template",
          "allow-set-show-menu-on-left-click"}},
        {"core:webview",
         {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
          "allow-internal-toggle-devtools"}},
        {"core:window", {"allow-get-all-windows",    "allow-scale-factor",
                         "allow-inner-position",     "allow-outer-position",
                         "allow-inner-size",         "allow-outer-size",
                         "allow-is-fullscreen",      "allow-is-minimized",
                         "allow-is-maximized",       "allow-is-focused",
                         "allow-is-decorated",       "allow-is-resizable",
                         "allow-is-maximizable",     "allow-is-minimizable",
                         "allow-is-closable",        "allow-is-visible",
                         "allow-is-enabled",         "allow-title",
                         "allow-current-monitor",    "allow-primary-monitor",
                         "allow-monitor-from-point", "allow-available-monitors",
                         "allow-cursor-position",    "allow-theme",
                         "allow-is-always-on-top",   "allow-activity-name",
                         "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
        {"notification",
         {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
          "allow-register-action-types", "allow-register-listener", "allow-remove-listener",
          "allow-cancel", "allow-get-pending", "allow-remove-active", "allow-get-active",
          "allow-check-permissions", "allow-show", "allow-batch", "allow-list-channels",
          "allow-delete-channel", "allow-create-channel", "allow-permission-state"}},
        {"opener", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
        {"updater",
         {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
    };
    const ManifestTable table = build_manifest_table();
    // Same key count as the first test, so every key, "core" included, must have a default set
    // listed here.
    ASSERT_EQ(table.size(), expected.size());
    for (const auto& [key, members] : expected) {
        SCOPED_TRACE(key);
        // at() throws for a missing key, which gtest reports as a failure of this test.
        const PermissionManifest& manifest = table.at(key);
        // ASSERT because the following lines dereference the optional.
        ASSERT_TRUE(manifest.default_set.has_value());
        EXPECT_EQ(manifest.default_set->identifier, "default");
        EXPECT_EQ(manifest.default_set->description, "");
        // Order-sensitive: the same names in another order fail.
        EXPECT_EQ(manifest.default_set->permissions, members);
        for (const std::string& member : members) {
            // Only "core"'s set is made of references to other keys' default sets; every other
            // key's set names rows of its own map.
            if (key == "core") {
                // Names another key's default set: "<key>:default".
                const std::string other = member.substr(0, member.size() - 8);
                EXPECT_EQ(member.substr(other.size()), ":default");
                // The stripped name must be a key of the table; the outer loop checks that key's
                // own default set.
                EXPECT_TRUE(table.contains(other)) << member;
            } else {
                // A default member must be an identifier in the same key's map, so a default set
                // that still lists a missing row fails here.
                EXPECT_TRUE(manifest.permissions.contains(member)) << member;
            }
        }
    }
}

// Every row is an allow-/deny- pair naming one command, the identifier being
// the prefix and the command with "_" turned into "-"; only the opener's
// default URL scope stands outside the pattern.
TEST(PermissionCatalogue, EveryRowFollowsThePairRule) {
    const ManifestTable table = build_manifest_table();
    for (const auto& [key, manifest] : table) {
        SCOPED_TRACE(key);
        // No key carries named permission sets or a global scope schema. The per-row checks that
        // follow, up to the skip, also apply to the opener's scope row.
        EXPECT_TRUE(manifest.permission_sets.empty());
        EXPECT_FALSE(manifest.global_scope_schema.has_value());
        for (const auto& [identifier, permission] : manifest.permissions) {
            SCOPED_TRACE(identifier);
            // The map key and the identifier stored in the row must agree, so a lookup by
            // identifier returns the row that calls itself that.
            EXPECT_EQ(permission.identifier, identifier);
            EXPECT_FALSE(permission.description.has_value());
            EXPECT_FALSE(permission.platforms.has_value());
            EXPECT_FALSE(permission.version.has_value());
            EXPECT_FALSE(permission.scope.deny.has_value());
            // The one row with a URL scope and no commands; OpenerDefaultUrlScope covers it.
            if (key == "opener" && identifier == "allow-default-urls") {
                continue;
            }
            EXPECT_FALSE(permission.scope.allow.has_value());
            // The prefix decides which command list must hold the single command and which must
            // stay empty.
            const bool allow = identifier.starts_with("allow-");
            // ASSERT because the lines below assume one of the two prefixes.
            ASSERT_TRUE(allow || identifier.starts_with("deny-"));
            const Strings& named = allow ? permission.commands.allow : permission.commands.deny;
            const Strings& other = allow ? permission.commands.deny : permission.commands.allow;
            ASSERT_EQ(named.size(), 1u);
            EXPECT_TRUE(other.empty());
            // Example: command "emit_to" gives stem "emit-to", and the identifier must then be
            // "allow-emit-to".
            std::string stem = named.front();
            for (char& c : stem) {
                c = c == '_' ? '-' : c;
            }
            EXPECT_EQ(identifier, (allow ? "allow-" : "deny-") + stem);
            // Combined with the underscore replacement, this limits commands to lowercase letters
            // and "_"; a digit or capital in a command fails here.
            EXPECT_EQ(stem.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos);
            // Each row needs its opposite twin. This is what keeps the per-key counts even, apart
            // from the opener's scope row.
            const std::string twin = (allow ? "deny-" : "allow-") + stem;
            EXPECT_TRUE(manifest.permissions.contains(twin)) << twin;
        }
    }
}

// Pins identifiers that contain or nearly repeat one another, such as "allow-version" and
// "allow-platform-version", to their exact commands, so a swap between them is caught.
TEST(PermissionCatalogue, RowsThatAreEasilyConfused) {
    struct Row {
        std::string key;
        std::string identifier;
        std::string command;
    };
    const std::vector<Row> rows = {
        {"core:app", "allow-platform-version", "platform_version"},
        {"core:app", "allow-version", "version"},
        {"core:app", "allow-fetch-data-store-identifiers", "fetch_data_store_identifiers"},
        {"core:event", "allow-emit-to", "emit_to"},
        {"core:menu", "allow-set-as-windows-menu-for-nsapp", "set_as_windows_menu_for_nsapp"},
        {"core:menu", "allow-remove-at", "remove_at"},
        {"core:webview", "allow-set-webview-position", "set_webview_position"},
        {"core:webview", "allow-webview-position", "webview_position"},
        {"core:window", "allow-internal-toggle-maximize", "internal_toggle_maximize"},
        {"core:window", "allow-toggle-maximize", "toggle_maximize"},
        {"core:window", "allow-set-visible-on-all-workspaces", "set_visible_on_all_workspaces"},
        {"core:window", "allow-set-overlay-icon", "set_overlay_icon"},
        {"notification", "allow-is-permission-granted", "is_permission_granted"},
        {"opener", "allow-open-path", "open_path"},
        {"opener", "allow-reveal-item-in-dir", "reveal_item_in_dir"},
        {"updater", "allow-download-and-install", "download_and_install"},
    };
    const ManifestTable table = build_manifest_table();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key + " " + row.identifier);
        const auto& permissions = table.at(row.key).permissions;
        // ASSERT so that at() on the next line cannot throw for a missing row.
        ASSERT_TRUE(permissions.contains(row.identifier));
        // The whole allow list must equal the single command; the deny side is left to
        // EveryRowFollowsThePairRule.
        EXPECT_EQ(permissions.at(row.identifier).commands.allow, Strings{row.command});
    }
    // The window's longest identifier: every "-" of the stem is a "_".
    std::size_t longest = 0;
    // Scans allow and deny rows alike; a deny row is one byte shorter than its allow twin ("deny-"
    // is 5 bytes, "allow-" 6).
    for (const auto& [identifier, permission] : table.at("core:window").permissions) {
        longest = std::max(longest, identifier.size());
    }
    // Only lengths are compared, 35 bytes here, so any longer window row fails this check.
    EXPECT_EQ(longest, std::string("allow-set-visible-on-all-workspaces").size());
}

// The row outside the pair rule: a scope with no commands and no deny twin.
TEST(PermissionCatalogue, OpenerDefaultUrlScope) {
    const ManifestTable table = build_manifest_table();
    const auto& permissions = table.at("opener").permissions;
    ASSERT_TRUE(permissions.contains("allow-default-urls"));
    EXPECT_FALSE(permissions.contains("deny-default-urls"));
    const Permission& urls = permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.commands.allow.empty());
    EXPECT_TRUE(urls.commands.deny.empty());
    ASSERT_TRUE(urls.scope.allow.has_value());
    const Strings patterns = {"mailto:*", "tel:*", "http://*", "https://*"};
    // Size first, so the indexing below stays in range.
    ASSERT_EQ(urls.scope.allow->size(), patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        // Each scope entry must be a JSON object holding only a "url" key, compared whole; dump()
        // prints the actual entry on failure.
        const nlohmann::json& scope = (*urls.scope.allow)[i];
        EXPECT_EQ(scope, (nlohmann::json{{"url", patterns[i]}})) << scope.dump();
    }
    // The exported pattern list must match the stored scope entry for entry, in the same order.
    EXPECT_EQ(opener_default_url_patterns(), patterns);
}

}  // namespace
}  // namespace nuvol
