#pragma once
// Preparing the parser's input.
#include <string>
#include <string_view>

namespace nuvol::url_detail {

// Strips leading and trailing C0 controls and spaces, removes tabs and
// newlines, and repairs ill-formed UTF-8. Returns a view of `input` itself
// when nothing else changes, else a view of `storage`.
std::string_view clean_input(std::string_view input, std::string& storage);

}  // namespace nuvol::url_detail
