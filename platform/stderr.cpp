/*
 * Writes lines to standard error under one process-wide lock, so concurrent threads never
 * interleave inside a line, and cuts an address down to a fixed number of characters.
 */
#include "platform/stderr.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace nuvol {

void write_stderr_line(std::string_view line) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    while (!line.empty()) {
        // Retries after a signal interruption; a partial write continues from where it stopped.
        ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        if (n < 0 && errno == EINTR)
            continue;
        // Gives up silently on any other error or a zero-byte write.
        if (n <= 0)
            return;
        line.remove_prefix(static_cast<size_t>(n));
    }
}

std::string named_address(std::string_view address) {
    // Characters, not bytes: a UTF-8 continuation byte (10xxxxxx) belongs to
    // the character before it.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if ((static_cast<unsigned char>(address[i]) & 0xC0) == 0x80) {
            continue;
        }
        // Cuts at the first byte of character number named_chars, so a multi-byte character is
        // never split.
        if (chars++ == named_chars) {
            return std::string(address.substr(0, i)) + "...";
        }
    }
    return std::string(address);
}

}  // namespace nuvol
