#pragma once
// UTF-8 checks for texts that come from the system (environment variables,
// command-line arguments), which need not be valid text.
#include <string>
#include <string_view>

namespace nuvol::os {

bool is_valid_utf8(std::string_view bytes);

// The bytes as text: each maximal part that is not valid UTF-8 becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace nuvol::os
