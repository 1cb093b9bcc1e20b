// The access authority: decides each command request that a page sends over
// the page-to-native channel against the resolved grants.
#include <string_view>
#include <utility>

#include "platform/acl/acl.hpp"

namespace nuvol {

namespace {

constexpr std::string_view kServicePrefix = "plugin:";

// Whether a grant in the table names the requested command for the window and
// the page that sent it.
bool granted(const std::map<std::string, std::vector<ResolvedGrants::Grant>>& table,
             const CommandRequest& request) {
    const auto found = table.find(request.command);
    if (found == table.end()) {
        return false;
    }
    for (const ResolvedGrants::Grant& grant : found->second) {
        if (glob_match(grant.window, request.window_label) &&
            glob_match(grant.origin, request.page_origin)) {
            return true;
        }
    }
    return false;
}

Status refuse(const std::string& command) {
    return fail("Command " + command + " not allowed by ACL");
}

}  // namespace

// A greedy match with one backtrack point: on a mismatch after a star, the star takes one more
// character and matching resumes after it. For "a*c" against "abc", the star first takes nothing,
// 'c' misses 'b', then the star takes "b" and 'c' matches.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    // Stars left over once the text is used up match nothing, so "ab*" matches "ab" and "*"
    // matches the empty text.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

AccessAuthority::AccessAuthority(ManifestTable table, ResolvedGrants grants)
    : table_(std::move(table)), grants_(std::move(grants)) {}

bool is_service_command(std::string_view command) {
    return command.starts_with(kServicePrefix);
}

Status AccessAuthority::resolve(const CommandRequest& request) const {
    const bool app_command = !is_service_command(request.command);
    // The program's own commands from the local origin skip both grant tables unless gating is on.
    if (app_command && request.from_local_origin && !grants_.app_commands_gated) {
        return {};
    }
    // Denials are checked first, so a command that is both allowed and denied for the same window
    // and origin is refused.
    if (granted(grants_.denied_commands, request)) {
        return refuse(request.command);
    }
    if (granted(grants_.allowed_commands, request)) {
        return {};
    }
    // Anything not named by an allowing grant is refused.
    return refuse(request.command);
}

AccessAuthority make_access_authority(ManifestTable table, ResolvedGrants grants) {
    return AccessAuthority(std::move(table), std::move(grants));
}

Status handle_app_command(std::string_view command) {
    return fail("Command " + std::string(command) + " not found");
}

}  // namespace nuvol
