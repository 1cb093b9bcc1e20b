/*
 * Parses JSON text for the updater and refuses text nested deeper than max_json_depth before the
 * parser ever sees it. It also builds the type and length error texts used when reading values,
 * each naming the found value as describe_json_value prints it.
 */
#include "updater/json_read.hpp"

namespace nuvol {

namespace {

// Whether the brackets outside strings nest at most `limit` deep. Only
// meaningful for JSON text; anything else the parser refuses anyway.
bool nests_within(std::string_view text, std::size_t limit) {
    // Quotes and backslash escapes are tracked so brackets inside strings are skipped, and a
    // closing bracket at depth zero is ignored rather than going below zero; with limit 2, [[1]]
    // passes and [[[1]]] fails at its third bracket.
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::optional<nlohmann::json> parse_json_text(std::string_view text) {
    if (!nests_within(text, max_json_depth))
        return std::nullopt;
    // With exceptions turned off, any syntax error yields a discarded value, which becomes nullopt
    // just like text nested too deep.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::string describe_json_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::string:
            // Strings are shown in JSON form with quotes and escapes, and invalid UTF-8 is
            // replaced instead of throwing; e.g. string "a\"b".
            return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string invalid_type_text(const nlohmann::json& value, std::string_view expected) {
    // Example: a string "x" where "a number" is expected gives: invalid type: string "x", expected
    // a number.
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

std::string invalid_length_text(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

}  // namespace nuvol
