#pragma once
// The rows of the permission catalogue as data: per manifest key, its commands
// and its default set. The builder turns each command into its allow- and
// deny- permission.
#include <span>
#include <string_view>

namespace nuvol::permission_rows {

struct ManifestRows {
    std::string_view key;
    // Snake-case command names, in ascending byte order of their identifiers.
    std::span<const std::string_view> commands;
    // Members of the default set, in stored order.
    std::span<const std::string_view> default_set;
};

// Every manifest key, in the order the table is built.
std::span<const ManifestRows> manifests();

// The "url" patterns of the opener's "allow-default-urls" scope, in order.
std::span<const std::string_view> opener_default_urls();

}  // namespace nuvol::permission_rows
