#pragma once
// UTF-8 checks for bytes that need not be valid text: what the system hands
// over (environment variables, arguments, file names) and outside input.
#include <string>
#include <string_view>

namespace nuvol {

bool is_valid_utf8(std::string_view bytes);

// The bytes as text: each maximal part that is not valid UTF-8 becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace nuvol
