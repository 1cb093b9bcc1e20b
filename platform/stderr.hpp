#pragma once
#include <string_view>

namespace nuvol {

// Writes `line` (which carries its own line feed) to the standard error stream
// in one write under a process-wide lock, so lines of different threads never
// interleave. A missing or broken stream is ignored.
void write_stderr_line(std::string_view line);

}  // namespace nuvol
