/*
 * Starts a new copy of the running executable through /proc/self/exe, passing the recorded
 * arguments and the current environ. It then ends this process with code 0, without unwinding.
 */
#include <spawn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/app/app_state.hpp"
#include "platform/fatal.hpp"

extern char** environ;

namespace nuvol {

void restart_process(const Environment& environment) {
    static const char executable[] = "/proc/self/exe";
    std::vector<std::string> args = environment.args;
    // With no recorded arguments, argv[0] is the executable path itself.
    if (args.empty()) {
        args.emplace_back(executable);
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // The pointers point into the local copy `args`, which outlives the posix_spawn call.
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // Buffered output is flushed here, since _Exit below would drop it.
    std::fflush(nullptr);
    pid_t child = 0;
    int rc = posix_spawn(&child, executable, nullptr, nullptr, argv.data(), environ);
    // posix_spawn returns an error number rather than setting errno, hence strerror(rc).
    if (rc != 0) {
        fatal("failed to restart the application", std::strerror(rc));
    }
    std::_Exit(0);
}

}  // namespace nuvol
