// The operating-system services on a POSIX system.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/os.hpp"
#include "platform/utf8.hpp"

extern char** environ;

namespace nuvol::os {

std::string system_error_text(int code) {
    char buffer[256];
    // The GNU strerror_r, which may return a static text instead of `buffer`.
    const char* description = strerror_r(code, buffer, sizeof buffer);
    return std::string(description) + " (os error " + std::to_string(code) + ")";
}

namespace {

OsError last_error() {
    int code = errno;
    return OsError{system_error_text(code), code == EEXIST};
}

// How a failed start reads in the values of the Windows shell, whose table of
// texts the hand-over uses. The texts for 2, 3, 5, 8 and 11 are the system's
// own, so every error without a closer match goes to 5 and keeps its text.
struct SpawnErrorValue {
    int error;
    std::intptr_t value;
};
constexpr SpawnErrorValue spawn_error_values[] = {
    {ENOENT, 2},   {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3}, {EACCES, 5},
    {EPERM, 5},    {EISDIR, 5},   {ENOMEM, 8},       {E2BIG, 8}, {EAGAIN, 8},
    {ENOEXEC, 11}, {ELIBBAD, 11}, {ETXTBSY, 26},
};

std::intptr_t shell_value_of(int error) {
    for (const auto& entry : spawn_error_values) {
        if (entry.error == error) {
            return entry.value;
        }
    }
    return 5;
}

class PosixOs final : public Os {
  public:
    OsResult<std::string> temporary_folder() override {
        const char* tmpdir = std::getenv("TMPDIR");
        if (tmpdir != nullptr && *tmpdir != '\0') {
            return std::string(tmpdir);
        }
        return std::string("/tmp");
    }

    std::string join_path(std::string_view folder, std::string_view name) const override {
        std::string path(folder);
        if (path.empty() || path.back() != '/') {
            path.push_back('/');
        }
        path.append(name);
        return path;
    }

    OsStatus create_folder(const std::string& path) override {
        if (::mkdir(path.c_str(), 0700) != 0) {
            return unexpected(last_error());
        }
        return {};
    }

    OsResult<File> create_file(const std::string& path) override {
        // Owner-only, and executable, so that a start of it is at least tried.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
        if (fd < 0) {
            return unexpected(last_error());
        }
        return File{fd};
    }

    OsStatus write_all(File file, std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n =
                ::write(static_cast<int>(file.handle), bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return unexpected(last_error());
            }
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

    OsStatus close_file(File file) override {
        if (::close(static_cast<int>(file.handle)) != 0) {
            return unexpected(last_error());
        }
        return {};
    }

    OsStatus delete_file(const std::string& path) override {
        if (::unlink(path.c_str()) != 0) {
            return unexpected(last_error());
        }
        return {};
    }

    OsResult<std::vector<std::string>> list_folder(const std::string& path) override {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
        if (!dir) {
            return unexpected(last_error());
        }
        std::vector<std::string> names;
        for (;;) {
            errno = 0;
            dirent* entry = ::readdir(dir.get());
            if (entry == nullptr) {
                if (errno != 0) {
                    return unexpected(last_error());
                }
                break;
            }
            std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                names.emplace_back(name);
            }
        }
        return names;
    }

    std::optional<std::string> environment_variable(const std::string& name) override {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr || !is_valid_utf8(value)) {
            return std::nullopt;
        }
        return std::string(value);
    }

    LaunchResult launch(const std::string& file, const std::string& parameters) override {
        std::vector<std::string> args = split_command_line(parameters);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(file.c_str()));
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);

        // The started program gets a signal mask and dispositions of its own,
        // not those of the worker thread that starts it.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // Like a program the Windows shell starts, it inherits no open file
        // of ours beyond the three standard streams.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        pid_t pid = 0;
        int error = ::posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (error != 0) {
            return LaunchResult{shell_value_of(error), system_error_text(error)};
        }
        return LaunchResult{42, {}};
    }

    void exit_process(int code) override {
        std::cout.flush();
        std::fflush(stdout);
        ::_exit(code);
    }
};

}  // namespace

Os& system_os() {
    static PosixOs os;
    return os;
}

}  // namespace nuvol::os
