#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fixtures/temp_dir.hpp"
#include "platform/os/os.hpp"
#include "platform/utf8.hpp"

namespace nuvol::os {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(PosixOs, TemporaryFolderIsTmpdirElseTmp) {
    Os& os = system_os();
    {
        ScopedEnv env("TMPDIR", "/var/tmp/x");
        EXPECT_EQ(*os.temporary_folder(), "/var/tmp/x");
    }
    {
        ScopedEnv env("TMPDIR", "");
        EXPECT_EQ(*os.temporary_folder(), "/tmp");
    }
    {
        ScopedEnv env("TMPDIR", nullptr);
        EXPECT_EQ(*os.temporary_folder(), "/tmp");
    }
    EXPECT_EQ(os.join_path("/tmp", "a"), "/tmp/a");
    EXPECT_EQ(os.join_path("/tmp/", "a"), "/tmp/a");
}

TEST(PosixOs, FoldersAndFilesAreCreatedNewOnly) {
    TempDir dir;
    Os& os = system_os();
    std::string folder = dir.str() + "/f";
    ASSERT_TRUE(os.create_folder(folder));
    auto again = os.create_folder(folder);
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().already_exists);
    EXPECT_EQ(again.error().text, "File exists (os error 17)");

    auto missing = os.create_folder(dir.str() + "/no/such");
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().already_exists);
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");

    std::string path = folder + "/file.exe";
    auto file = os.create_file(path);
    ASSERT_TRUE(file);
    std::string content(100000, 'x');
    content[0] = 'M';
    ASSERT_TRUE(os.write_all(
        *file, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
    ASSERT_TRUE(os.close_file(*file));
    EXPECT_EQ(read_file(path), content);

    // An existing file is never opened, so its bytes stay.
    auto taken = os.create_file(path);
    ASSERT_FALSE(taken);
    EXPECT_TRUE(taken.error().already_exists);
    EXPECT_EQ(read_file(path), content);

    ASSERT_TRUE(os.delete_file(path));
    EXPECT_FALSE(fs::exists(path));
    auto gone = os.delete_file(path);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text, "No such file or directory (os error 2)");
}

TEST(PosixOs, ListingGivesTheFolderOwnEntries) {
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    std::ofstream(dir.path() / "a.exe") << "x";
    std::ofstream(dir.path() / "sub" / "inner.msi") << "x";
    auto names = system_os().list_folder(dir.str());
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"a.exe", "sub"}));

    auto missing = system_os().list_folder(dir.str() + "/none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

TEST(PosixOs, EnvironmentVariableOnlyWhenSetAndValidText) {
    Os& os = system_os();
    {
        ScopedEnv env("NUVOL_TEST_VAR", "C:\\Windows");
        EXPECT_EQ(os.environment_variable("NUVOL_TEST_VAR"), "C:\\Windows");
    }
    {
        ScopedEnv env("NUVOL_TEST_VAR", "bad\xFF");
        EXPECT_EQ(os.environment_variable("NUVOL_TEST_VAR"), std::nullopt);
    }
    {
        ScopedEnv env("NUVOL_TEST_VAR", nullptr);
        EXPECT_EQ(os.environment_variable("NUVOL_TEST_VAR"), std::nullopt);
    }
}

TEST(PosixOs, LaunchStartsTheFileWithTheSplitParameters) {
    TempDir dir;
    fs::path script = dir.path() / "run me.sh";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \""
                          << dir.str() << "/out.tmp\"\nmv \"" << dir.str() << "/out.tmp\" \""
                          << dir.str() << "/out.txt\"\n";
    fs::permissions(script, fs::perms::owner_all);
    auto result = system_os().launch(script.string(), R"(/P "two words" a\"b "" last\\)");
    ASSERT_TRUE(result.started()) << result.system_text;
    fs::path out = dir.path() / "out.txt";
    for (int i = 0; i < 500 && !fs::exists(out); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(read_file(out), "[/P]\n[two words]\n[a\"b]\n[]\n[last\\\\]\n");
}

TEST(PosixOs, TheStartedProgramInheritsNoOpenFileOfOurs) {
    TempDir dir;
    int ours = ::open(dir.str().c_str(), O_RDONLY);  // without close-on-exec
    ASSERT_GE(ours, 3);
    fs::path script = dir.path() / "check.sh";
    std::ofstream(script) << "#!/bin/sh\nif [ -e /proc/$$/fd/" << ours
                          << " ]; then r=inherited; else r=closed; fi\necho $r > \"" << dir.str()
                          << "/r.tmp\"\nmv \"" << dir.str() << "/r.tmp\" \"" << dir.str()
                          << "/r.txt\"\n";
    fs::permissions(script, fs::perms::owner_all);
    auto result = system_os().launch(script.string(), "");
    ::close(ours);
    ASSERT_TRUE(result.started()) << result.system_text;
    fs::path out = dir.path() / "r.txt";
    for (int i = 0; i < 500 && !fs::exists(out); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(read_file(out), "closed\n");
}

TEST(PosixOs, LaunchFailuresCarryTheSystemText) {
    TempDir dir;
    fs::path windows_program = dir.path() / "setup.exe";
    std::ofstream(windows_program) << "MZ\x90";
    fs::permissions(windows_program, fs::perms::owner_all);
    fs::path not_executable = dir.path() / "plain.exe";
    std::ofstream(not_executable) << "MZ\x90";

    struct Row {
        std::string file;
        std::intptr_t value;
        std::string text;
    };
    const Row rows[] = {
        {windows_program.string(), 11, "Exec format error (os error 8)"},
        {not_executable.string(), 5, "Permission denied (os error 13)"},
        {(dir.path() / "none.exe").string(), 2, "No such file or directory (os error 2)"},
        {(dir.path() / "setup.exe" / "x").string(), 3, "Not a directory (os error 20)"},
        {dir.str(), 5, "Permission denied (os error 13)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        auto result = system_os().launch(row.file, "/P /UPDATE");
        EXPECT_FALSE(result.started());
        EXPECT_EQ(result.value, row.value);
        EXPECT_EQ(result.system_text, row.text);
    }
}

// The process end runs in a child, whose buffered output must arrive.
TEST(PosixOs, ExitProcessFlushesOutputAndEndsWithTheCode) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::fflush(stdout);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        std::printf("buffered line");
        system_os().exit_process(7);
        std::_Exit(99);
    }
    ::close(fds[1]);
    std::string got;
    char buf[64];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(got, "buffered line");
}

TEST(CommandLine, SplitsTheWayWindowsDoes) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
        {"", {}},
        {"   \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  a   b  ", {"a", "b"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"("")", {""}},
        {R"(a "" b)", {"a", "", "b"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"(a\b)", {R"(a\b)"}},
        {R"(a\\b)", {R"(a\\b)"}},
        {R"(a\"b)", {R"(a"b)"}},
        {R"(a\\"b c")", {R"(a\b c)"}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"("C:\My Files\\")", {R"(C:\My Files\)"}},
        {R"("a""b")", {R"(a"b)"}},
        {R"(LAUNCHAPPARGS="--open ""My File.txt""")", {R"(LAUNCHAPPARGS=--open "My File.txt")"}},
        {R"("unterminated tail)", {"unterminated tail"}},
        {"trailing\\", {"trailing\\"}},
    };
    for (const auto& [line, args] : rows) {
        EXPECT_EQ(split_command_line(line), args) << line;
    }
}

TEST(Utf8, ValidityAndReplacementOfInvalidParts) {
    EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3", "\xEF\xBF\xBD"},
        {"\xE2\x82", "\xEF\xBF\xBD"},  // a cut-short sequence is one part
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong form
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [in, out] : rows) {
        EXPECT_FALSE(is_valid_utf8(in));
        EXPECT_EQ(utf8_lossy(in), out);
    }
    EXPECT_EQ(utf8_lossy("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
}  // namespace nuvol::os
