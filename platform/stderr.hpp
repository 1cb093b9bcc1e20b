#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace nuvol {

// Writes `line` (which carries its own line feed) to the standard error stream
// in one write under a process-wide lock, so lines of different threads never
// interleave. A missing or broken stream is ignored.
void write_stderr_line(std::string_view line);

// An address as a line names it: a page or a frame chooses the address, so a
// line names at most its first `named_chars` characters, then "...".
inline constexpr std::size_t named_chars = 200;
std::string named_address(std::string_view address);

}  // namespace nuvol
