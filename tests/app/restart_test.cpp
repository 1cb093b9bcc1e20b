/*
 * Spawns the restart probe once per mode. It checks that the old process exits with 0 and that a
 * new one starts with the same arguments, seen as a second identical line in the probe's log.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace nuvol {
namespace {

std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(Restart, TheProgramStartsAgainWithItsArgumentsAndTheOldOneExitsWithZero) {
    for (std::string mode : {"worker", "main-thread"}) {
        auto log = std::filesystem::temp_directory_path() /
                   ("nuvol-restart-" + std::to_string(getpid()) + "-" + mode);
        std::filesystem::remove(log);
        // The probe's path, defined at build time.
        std::string probe = NUVOL_RESTART_PROBE;
        std::string log_arg = log.string();
        std::string extra = "an argument with spaces";
        // The argument with spaces must come back as a single argument.
        char* argv[] = {probe.data(), log_arg.data(), mode.data(), extra.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv, environ), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << mode;
        EXPECT_EQ(WEXITSTATUS(status), 0) << mode;

        // The new process is not our child: wait for its line.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls every 10 ms for up to 20 s.
        while (lines_of(log).size() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string expected = log_arg + " " + mode + " " + extra;
        EXPECT_EQ(lines_of(log), (std::vector<std::string>{expected, expected})) << mode;
        std::filesystem::remove(log);
    }
}

}  // namespace
}  // namespace nuvol
