#pragma once
#include <string_view>

namespace nuvol {

// The exit code of every fatal error.
inline constexpr int fatal_exit_code = 101;

// Ends the process after a fatal error: writes `message`, ": " and `cause` as
// one line to the standard error stream, then exits with code 101.
[[noreturn]] void fatal(std::string_view message, std::string_view cause);

}  // namespace nuvol
