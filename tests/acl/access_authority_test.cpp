// The access authority's decisions on the command requests of a page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/permissions.hpp"
#include "platform/acl/acl.hpp"

namespace nuvol {
namespace {

constexpr const char* kWebOrigin = "https://app.nuvol.example";

CommandRequest page_request(std::string command) {
    return CommandRequest{std::move(command), "main", kWebOrigin, false};
}

// A core manifest "core:<service>" holds the commands of the built-in service
// "<service>"; the other keys are service names themselves.
std::string service_of(const std::string& key) {
    // Strips the five bytes of "core:": for example, "core:event" gives "event", while "opener"
    // stays "opener".
    return key.starts_with("core:") ? key.substr(5) : key;
}

TEST(AccessAuthority, RefusesEveryCatalogueCommandWithoutGrants) {
    const AccessAuthority authority = make_access_authority(build_manifest_table(), {});
    // The catalogue table must hold thirteen manifests; a change to the table fails here before
    // the loop runs.
    ASSERT_EQ(authority.manifests().size(), 13u);
    std::size_t refused = 0;
    for (const auto& [key, manifest] : authority.manifests()) {
        for (const auto& [identifier, permission] : manifest.permissions) {
            for (const std::string& command : permission.commands.allow) {
                // Each request takes the form plugin:<service>|<command>, for example
                // "plugin:opener|open_url".
                const std::string requested = "plugin:" + service_of(key) + "|" + command;
                const Status status = authority.resolve(page_request(requested));
                ASSERT_FALSE(status) << requested;
                EXPECT_EQ(status.error().text, "Command " + requested + " not allowed by ACL");
                ++refused;
            }
        }
    }
    // This is the total over all manifests, so a command added or removed anywhere changes the
    // count.
    EXPECT_EQ(refused, 189u);
}

TEST(AccessAuthority, CommandsOfTheProgramsOwn) {
    const AccessAuthority ungated = make_access_authority({}, {});
    // From the web origin's page: held to the (empty) tables.
    const Status from_page = ungated.resolve(page_request("greet"));
    ASSERT_FALSE(from_page);
    EXPECT_EQ(from_page.error().text, "Command greet not allowed by ACL");
    // From the platform's local origin: straight to the program's handler.
    EXPECT_TRUE(ungated.resolve({"greet", "main", "nuvol://localhost", true}));
    // A service command from the local origin is still held to the tables.
    EXPECT_FALSE(ungated.resolve({"plugin:opener|open_url", "main", "nuvol://localhost", true}));

    ResolvedGrants gated_grants;
    gated_grants.app_commands_gated = true;
    const AccessAuthority gated = make_access_authority({}, gated_grants);
    // With app_commands_gated set, even the local origin's own command is held to the tables,
    // which are empty here.
    EXPECT_FALSE(gated.resolve({"greet", "main", "nuvol://localhost", true}));

    // Passing the authority does not mean the command exists: the handler finds no command named
    // "greet".
    const Status handled = handle_app_command("greet");
    ASSERT_FALSE(handled);
    EXPECT_EQ(handled.error().text, "Command greet not found");
}

TEST(AccessAuthority, DeniedGrantsWinOverAllowedOnes) {
    using Grant = ResolvedGrants::Grant;
    const std::string command = "plugin:opener|open_url";
    struct Case {
        const char* name;
        std::vector<Grant> allowed;
        std::vector<Grant> denied;
        CommandRequest request;
        bool runs;
    };
    // Each case grants or denies only the one command, and runs says whether resolve should
    // succeed. "denied too" shows that a matching deny beats a wildcard allow, while "denied
    // elsewhere" shows that a deny for another window leaves the allow in force.
    const std::vector<Case> cases = {
        {"allowed", {{"main", kWebOrigin}}, {}, page_request(command), true},
        {"allowed by patterns",
         {{"ma*", "https://*.nuvol.example"}},
         {},
         page_request(command),
         true},
        {"other window", {{"settings", kWebOrigin}}, {}, page_request(command), false},
        {"other origin", {{"main", "https://other.example"}}, {}, page_request(command), false},
        {"other command", {{"*", "*"}}, {}, page_request("plugin:opener|open_path"), false},
        {"denied too", {{"*", "*"}}, {{"main", kWebOrigin}}, page_request(command), false},
        {"denied elsewhere", {{"*", "*"}}, {{"settings", "*"}}, page_request(command), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResolvedGrants grants;
        // An empty list leaves the key out of the table altogether, so a case without grants tests
        // a missing entry rather than an empty one.
        if (!c.allowed.empty()) {
            grants.allowed_commands[command] = c.allowed;
        }
        if (!c.denied.empty()) {
            grants.denied_commands[command] = c.denied;
        }
        const AccessAuthority authority = make_access_authority({}, grants);
        const Status status = authority.resolve(c.request);
        EXPECT_EQ(status.has_value(), c.runs);
        if (!status) {
            // Every refusal reports the same text, whichever rule caused it.
            EXPECT_EQ(status.error().text, "Command " + c.request.command + " not allowed by ACL");
        }
    }
}

}  // namespace
}  // namespace nuvol
