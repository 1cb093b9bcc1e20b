/*
 * Implements the Os interface for tests. Each call is logged as an event string in one JSON
 * record, guarded by a mutex, while folder and file calls act on the real file system through
 * std::filesystem and stdio. launch records the file and parameters instead of starting anything,
 * after first logging the text of any observer set through set_launch_observer. exit_process
 * writes the record to the file named by NUVOL_FAKE_OS_RECORD, flushes stdio and ends with _exit.
 * system_os hands every caller the same instance, so they share one record.
 */
#include "updater/road/fake_system_os.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/os/os.hpp"

namespace nuvol::test {
namespace {

// Guards launch_observer, which is set by the probe's main and read inside launch.
std::mutex observer_mutex;
std::function<std::string()> launch_observer;

}  // namespace

void set_launch_observer(std::function<std::string()> observer) {
    std::lock_guard lock(observer_mutex);
    launch_observer = std::move(observer);
}

}  // namespace nuvol::test

namespace nuvol::os {

// Gives the strerror text followed by the number, e.g. code 2 ends in " (os error 2)".
std::string system_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

namespace {

// The second field is true only for EEXIST, which lets callers tell "already exists" from other
// failures.
OsError errno_error() {
    int code = errno;
    return OsError{system_error_text(code), code == EEXIST};
}

// An unset variable yields an empty string, so temporary_folder returns "" when NUVOL_FAKE_OS_TEMP
// is missing.
std::string environment_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

class FakeSystemOs final : public Os {
  public:
    OsResult<std::string> temporary_folder() override {
        event("temporary_folder");
        return environment_text("NUVOL_FAKE_OS_TEMP");
    }
    std::string join_path(std::string_view folder, std::string_view name) const override {
        return std::string(folder) + "/" + std::string(name);
    }
    OsStatus create_folder(const std::string& path) override {
        event("create_folder " + path);
        std::error_code ec;
        if (std::filesystem::create_directory(path, ec))
            return {};
        // create_directory returns false with no error when the folder already exists, so that
        // case is reported as EEXIST.
        if (!ec)
            return unexpected(OsError{system_error_text(EEXIST), true});
        return unexpected(OsError{system_error_text(ec.value()), ec.value() == EEXIST});
    }
    OsResult<File> create_file(const std::string& path) override {
        event("create_file " + path);
        // The "x" mode makes fopen fail on an existing path; errno_error then flags it as EEXIST.
        std::FILE* file = std::fopen(path.c_str(), "wbx");  // never an existing file
        if (file == nullptr)
            return unexpected(errno_error());
        // The FILE pointer travels as the handle integer; write_all and close_file cast it back,
        // so a File must come from create_file here.
        return File{reinterpret_cast<std::intptr_t>(file)};
    }
    OsStatus write_all(File file, std::span<const std::uint8_t> bytes) override {
        event("write " + std::to_string(bytes.size()) + " bytes");
        auto* f = reinterpret_cast<std::FILE*>(file.handle);
        if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            return unexpected(errno_error());
        return {};
    }
    OsStatus close_file(File file) override {
        event("close_file");
        if (std::fclose(reinterpret_cast<std::FILE*>(file.handle)) != 0)
            return unexpected(errno_error());
        return {};
    }
    OsStatus delete_file(const std::string& path) override {
        event("delete_file " + path);
        std::error_code ec;
        if (!std::filesystem::remove(path, ec))
            return unexpected(OsError{system_error_text(ec ? ec.value() : ENOENT), false});
        return {};
    }
    OsResult<std::vector<std::string>> list_folder(const std::string& path) override {
        event("list_folder " + path);
        std::error_code ec;
        std::vector<std::string> names;
        // When opening fails, the iterator is the end iterator and ec is set, so the loop is
        // skipped and the error is returned below.
        for (const auto& entry : std::filesystem::directory_iterator(path, ec))
            names.push_back(entry.path().filename().string());
        if (ec)
            return unexpected(OsError{system_error_text(ec.value()), false});
        return names;
    }
    std::optional<std::string> environment_variable(const std::string& name) override {
        event("environment_variable " + name);
        // Always answers "unset", so no variable from the real environment reaches the code under
        // test.
        return std::nullopt;
    }
    LaunchResult launch(const std::string& file, const std::string& parameters) override {
        std::function<std::string()> observer;
        {
            // The observer is copied under the lock and called after it is released, so a slow
            // observer never blocks set_launch_observer.
            std::lock_guard lock(test::observer_mutex);
            observer = test::launch_observer;
        }
        // The observer's text is logged before "launch", which lets a test check what had happened
        // before the start.
        if (observer)
            event(observer());
        event("launch");
        std::lock_guard lock(mutex_);
        // Each launch overwrites "launched", so only the most recent one is kept.
        record_["launched"] = {{"file", file}, {"parameters", parameters}};
        return LaunchResult{42, {}};
    }
    void exit_process(int code) override {
        event("exit " + std::to_string(code));
        {
            // Held while writing so that no event can change the record during the dump.
            std::lock_guard lock(mutex_);
            std::ofstream(environment_text("NUVOL_FAKE_OS_RECORD")) << record_.dump();
        }
        // _exit skips stdio's own flushing, so pending stderr text would otherwise be lost.
        std::fflush(nullptr);
        ::_exit(code);
    }

  private:
    void event(std::string text) {
        std::lock_guard lock(mutex_);
        record_["events"].push_back(std::move(text));
    }

    std::mutex mutex_;
    // Starts with an empty "events" array, so the dumped record has that key even when nothing
    // happened.
    nlohmann::json record_ = {{"events", nlohmann::json::array()}};
};

}  // namespace

Os& system_os() {
    static FakeSystemOs os;
    return os;
}

}  // namespace nuvol::os
