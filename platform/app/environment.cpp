/*
 * Splits /proc/self/cmdline, where each argument ends in a NUL byte, into Environment::args.
 */
#include <fstream>
#include <iterator>
#include <string>

#include "platform/app/application.hpp"

namespace nuvol {

Environment read_process_environment() {
    Environment environment;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // An unreadable file gives no arguments; restart_process then falls back to the executable
    // path.
    if (!in) {
        return environment;
    }
    std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t start = 0;
    while (start < all.size()) {
        // For "app\0-v\0" this gives "app" and "-v". The final NUL ends the loop without adding an
        // empty argument, while "a\0\0b" keeps "" between.
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        environment.args.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return environment;
}

}  // namespace nuvol
