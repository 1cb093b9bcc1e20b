#pragma once
// Shared wording of the JSON readers of the updater (settings and manifest).
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nuvol {

// What a JSON value is, as a failure text names it: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: " + the value's description + ", expected " + `expected`.
std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

// "invalid length " + length + ", expected " + `expected`.
std::string invalid_length_text(std::size_t length, std::string_view expected);

}  // namespace nuvol
