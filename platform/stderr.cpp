#include "platform/stderr.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace nuvol {

void write_stderr_line(std::string_view line) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    while (!line.empty()) {
        ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        line.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace nuvol
