#pragma once
// Shared wording of the JSON readers of the updater (settings and manifest).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nuvol {

// How deep the arrays and objects of a JSON text from a server may nest (the
// outermost counts as 1). Copying, comparing or writing out a JSON value
// recurses once per level, so deeper texts are refused before they are parsed.
inline constexpr std::size_t max_json_depth = 128;

// The value of one JSON text nesting at most max_json_depth deep; nullopt for
// a deeper text and for anything that is not JSON.
std::optional<nlohmann::json> parse_json_text(std::string_view text);

// What a JSON value is, as a failure text names it: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: " + the value's description + ", expected " + `expected`.
std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

// "invalid length " + length + ", expected " + `expected`.
std::string invalid_length_text(std::size_t length, std::string_view expected);

}  // namespace nuvol
