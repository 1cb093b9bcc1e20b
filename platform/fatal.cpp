/*
 * Writes the fatal line in one call and ends the process with std::_Exit, skipping static
 * destructors and exit handlers.
 */
#include "platform/fatal.hpp"

#include <cstdlib>
#include <string>

#include "platform/stderr.hpp"

namespace nuvol {

void fatal(std::string_view message, std::string_view cause) {
    std::string line;
    // The extra 3 bytes are for ": " and the newline.
    line.reserve(message.size() + cause.size() + 3);
    line.append(message).append(": ").append(cause).push_back('\n');
    write_stderr_line(line);
    std::_Exit(fatal_exit_code);
}

}  // namespace nuvol
