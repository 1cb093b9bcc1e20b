/*
 * Tests the installer hand-over. The package kind is found from its first bytes, and the package
 * is written, or a zip unpacked, into a fresh randomly named folder under the temporary folder.
 * The installer is then started with the built parameters and the process ends. RecordingOs sends
 * file work to the real system, but each test controls the temporary folder, environment, launch
 * result, write failures and folder collisions, and it records the order of before_exit, launch
 * and exit. Smaller tests cover launch error texts, path quoting, entry extensions and folder
 * naming.
 */
#include "updater/installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include "fixtures/temp_dir.hpp"
#include "updater/zip_builder.hpp"

namespace nuvol {
namespace {

namespace fs = std::filesystem;
using test::make_zip;
using test::TempDir;
using test::tree;

// Copies each char of the text into a byte unchanged; used for package contents and prefixes.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Reads the whole file in binary; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The real system, with the temporary folder, the environment, the start of
// a file and the process end in the test's hands.
class RecordingOs : public os::Os {
  public:
    // temp_ is what temporary_folder returns; it is public so a test can point it elsewhere after
    // construction.
    explicit RecordingOs(std::string temp) : temp_(std::move(temp)) {}

    std::string temp_;
    std::map<std::string, std::string> env;
    // With a value, launch only records the call and returns that value as the shell result; the
    // default is one the hand-over accepts as a successful start.
    std::optional<std::intptr_t> launch_answer = 42;  // nullopt: really start the file
    // When set, write_all writes half the bytes and then fails with this text.
    std::optional<std::string> write_failure;
    // When true, every create_folder call fails as an already-taken name, so the folder naming
    // keeps retrying until its attempts run out.
    bool create_folder_always_taken = false;
    std::size_t create_folder_calls = 0;

    std::vector<std::string> events;
    std::string launched_file;
    std::string launched_parameters;
    std::optional<int> exit_code;

    os::OsResult<std::string> temporary_folder() override { return temp_; }
    std::string join_path(std::string_view folder, std::string_view name) const override {
        return real().join_path(folder, name);
    }
    os::OsStatus create_folder(const std::string& path) override {
        ++create_folder_calls;
        if (create_folder_always_taken) {
            // The second field marks the error as a taken name, which the folder naming answers
            // with a new random name.
            return unexpected(os::OsError{"File exists (os error 17)", true});
        }
        return real().create_folder(path);
    }
    os::OsResult<os::File> create_file(const std::string& path) override {
        return real().create_file(path);
    }
    os::OsStatus write_all(os::File file, std::span<const std::uint8_t> data) override {
        if (write_failure) {
            // Part of the bytes reach the file before the failure.
            (void)real().write_all(file, data.first(data.size() / 2));
            return unexpected(os::OsError{*write_failure, false});
        }
        return real().write_all(file, data);
    }
    os::OsStatus close_file(os::File file) override { return real().close_file(file); }
    os::OsStatus delete_file(const std::string& path) override { return real().delete_file(path); }
    os::OsResult<std::vector<std::string>> list_folder(const std::string& path) override {
        return real().list_folder(path);
    }
    // Only entries in env are visible, never the real environment, so SYSTEMROOT is absent unless
    // a test sets it.
    std::optional<std::string> environment_variable(const std::string& name) override {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // Every call is recorded, including real starts, so events show its order against before_exit
    // and exit.
    os::LaunchResult launch(const std::string& file, const std::string& parameters) override {
        events.push_back("launch");
        launched_file = file;
        launched_parameters = parameters;
        if (!launch_answer) {
            return real().launch(file, parameters);
        }
        return os::LaunchResult{*launch_answer, {}};
    }
    // Records the code instead of ending the process, so the test keeps running after a successful
    // hand-over.
    void exit_process(int code) override {
        events.push_back("exit");
        exit_code = code;
    }

  private:
    // The real system implementation that every forwarded call reaches.
    static os::Os& real() { return os::system_os(); }
};

// Draws the given indices in turn, then starts over.
RandomIndex scripted(std::vector<std::size_t> indices) {
    // The position is shared, so every copy of the returned function advances one common sequence.
    auto at = std::make_shared<std::size_t>(0);
    return [indices = std::move(indices), at](std::size_t bound) {
        // Each draw is reduced modulo bound; after the last index the sequence wraps to the first.
        return indices[(*at)++ % indices.size()] % bound;
    };
}

// Each test gets a fresh temporary directory, which the recording system hands out as the
// temporary folder.
struct HandOverTest : ::testing::Test {
    TempDir temp;
    RecordingOs os{temp.str()};
    HandOverSettings settings;

    HandOverTest() {
        settings.product_name = "Nuvol";
        settings.version = "0.1.5";
        settings.start_arguments = {"--open", "My File.txt"};
        // Logs into the same list as launch and exit, so tests can check that before_exit runs
        // before the launch.
        settings.before_exit = [this] { os.events.push_back("before_exit"); };
    }

    HandOverResult<void> run(std::span<const std::uint8_t> package) {
        // Uses the default random source, so folder names differ between runs and the tests match
        // them by pattern.
        return hand_over_installer_package(package, settings, os, default_random_index());
    }

    // The one update folder, or an empty path.
    fs::path update_folder() const {
        fs::path found;
        // An expectation fails if the directory holds more than one entry; the last entry seen is
        // returned.
        for (const auto& entry : fs::directory_iterator(temp.path())) {
            EXPECT_TRUE(found.empty()) << "more than one folder";
            found = entry.path();
        }
        return found;
    }
};

// Only the leading bytes decide. MZ means nsis, case matters, and one or two bytes are never
// enough. A zip marker counts at the start and also four bytes in, but an incomplete marker or a
// PK pair with other bytes gives unknown. The eight-byte msi marker counts only when complete.
TEST(PackageKind, DecidedByTheFirstBytesAlone) {
    using P = PackageKind;
    const std::vector<std::pair<std::string, P>> rows = {
        {"", P::unknown},
        {"M", P::unknown},
        {"P", P::unknown},
        {"MZ", P::nsis},
        {"MZ and anything at all", P::nsis},
        {"PK\x03\x04", P::zip},
        {"PK\x05\x06", P::zip},
        {"PK\x07\x08", P::zip},
        {"PK\x03", P::unknown},
        {"PK\x01\x02", P::unknown},
        {"PK00PK\x03\x04", P::zip},
        {"PK00PK\x03", P::unknown},
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), P::msi},
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A", 7), P::unknown},
        {"<!DOCTYPE html>", P::unknown},
        {"\x1F\x8B\x08\x00", P::unknown},
        {"mz", P::unknown},
    };
    for (const auto& [prefix, kind] : rows) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(detect_package_kind(bytes(prefix)), kind);
    }
}

// Listed shell results map to fixed texts. Any value without its own text, including a negative
// one, gives a generic text carrying the number.
TEST(LaunchFailureText, EveryValueOfTheShell) {
    const std::vector<std::pair<std::intptr_t, std::string>> rows = {
        {0, "the system is out of memory or resources"},
        {26, "a sharing violation occurred"},
        {27, "no application is associated with the installer"},
        {31, "no application is associated with the installer"},
        {28, "the DDE transaction failed"},
        {29, "the DDE transaction failed"},
        {30, "the DDE transaction failed"},
        {32, "the specified DLL was not found"},
        {1, "ShellExecuteW failed with code 1"},
        {4, "ShellExecuteW failed with code 4"},
        {25, "ShellExecuteW failed with code 25"},
        {-7, "ShellExecuteW failed with code -7"},
    };
    for (const auto& [value, text] : rows) {
        // The system text is empty here, so each value is read through the table alone.
        EXPECT_EQ(launch_failure_text({value, {}}), text) << value;
    }
    // The five system errors read as the system's text, given or looked up.
    EXPECT_EQ(launch_failure_text({11, "Exec format error (os error 8)"}),
              "Exec format error (os error 8)");
    // These values use the system text: the one given with the result if present, otherwise
    // os::system_error_text of the value.
    for (int value : {2, 3, 5, 8, 11}) {
        EXPECT_EQ(launch_failure_text({value, {}}), os::system_error_text(value));
    }
    EXPECT_EQ(os::system_error_text(2), "No such file or directory (os error 2)");
}

TEST(QuotePath, EscapesBackslashesAndQuotes) {
    // Each backslash and quote gets a backslash and the whole text is wrapped in quotes; the error
    // messages below show paths in this form.
    EXPECT_EQ(quoted_text(R"(C:\Users\a "b"\Temp\)"), R"("C:\\Users\\a \"b\"\\Temp\\")");
    EXPECT_EQ(quoted_text("/tmp/x"), "\"/tmp/x\"");
}

// The rows show no extension when there is no dot or the only dot is first or last, so ".exe"
// gives "", while "..exe" gives "exe"; case is kept.
TEST(EntryExtension, TextAfterTheLastDot) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"setup.exe", "exe"}, {"a.b.msi", "msi"}, {".exe", ""},         {"..exe", "exe"},
        {"setup", ""},        {"setup.", ""},     {"SETUP.EXE", "EXE"}, {"x.tar.gz", "gz"},
    };
    for (const auto& [name, extension] : rows) {
        EXPECT_EQ(entry_extension(name), extension) << name;
    }
}

TEST_F(HandOverTest, AnNsisPackageIsWrittenAndStartedThenTheProcessEnds) {
    // Starts with MZ, so it is handled as an NSIS installer and saved with the exe extension.
    auto package = bytes("MZ\x90\x00 pretend installer");
    auto result = run(package);
    ASSERT_TRUE(result) << result.error().text();

    fs::path folder = update_folder();
    // The folder is named after the product and version, then "-updater-" and six random letters
    // or digits.
    EXPECT_TRUE(std::regex_match(folder.filename().string(),
                                 std::regex("Nuvol-0\\.1\\.5-updater-[A-Za-z0-9]{6}")))
        << folder;
    fs::path installer = folder / "Nuvol-0.1.5-installer.exe";
    EXPECT_EQ(read_file(installer), std::string(package.begin(), package.end()));
    EXPECT_EQ(tree(folder), std::set<std::string>{"Nuvol-0.1.5-installer.exe"});

    EXPECT_EQ(os.launched_file, installer.string());
    EXPECT_EQ(os.launched_parameters, R"(/P /UPDATE /R /ARGS --open "My File.txt")");
    // before_exit comes before the launch, and exit with code 0 follows only a successful launch.
    EXPECT_EQ(os.events, (std::vector<std::string>{"before_exit", "launch", "exit"}));
    EXPECT_EQ(os.exit_code, 0);
}

TEST_F(HandOverTest, AnMsiPackageGoesToMsiexecFromSystemRootOrByName) {
    auto package = bytes(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 msi", 12));
    settings.start_arguments = {};
    // With SYSTEMROOT set, msiexec is taken from its System32 folder; without it, the bare name is
    // started.
    os.env["SYSTEMROOT"] = R"(C:\Windows)";
    ASSERT_TRUE(run(package));
    fs::path installer = update_folder() / "Nuvol-0.1.5-installer.msi";
    EXPECT_EQ(read_file(installer), std::string(package.begin(), package.end()));
    EXPECT_EQ(os.launched_file, R"(C:\Windows\System32\msiexec.exe)");
    // The saved package path goes quoted after /i, and an empty start list gives an empty
    // LAUNCHAPPARGS.
    EXPECT_EQ(os.launched_parameters,
              "/i \"" + installer.string() +
                  R"(" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");

    // This run makes a second update folder, so update_folder is not used after it.
    os.env.clear();
    ASSERT_TRUE(run(package));
    EXPECT_EQ(os.launched_file, "msiexec.exe");
}

TEST_F(HandOverTest, AFailedStartDeletesTheWrittenFileAndKeepsTheEmptyFolder) {
    // A value the failure table maps to a text, so the start counts as failed.
    os.launch_answer = 31;
    auto result = run(bytes("MZ"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, UpdateErrorKind::io_failure);
    EXPECT_EQ(result.error().text(), "no application is associated with the installer");
    fs::path folder = update_folder();
    EXPECT_FALSE(folder.empty());
    // The written installer was deleted, but its folder remains.
    EXPECT_TRUE(fs::is_empty(folder));
    // before_exit has already run even though the start failed, and exit never follows.
    EXPECT_EQ(os.events, (std::vector<std::string>{"before_exit", "launch"}));
    EXPECT_FALSE(os.exit_code);
}

TEST_F(HandOverTest, AnUnknownPackageLeavesNothingOnDisk) {
    // Each package is too short or lacks any known marker; since nothing is left in the temporary
    // folder, the kind is decided before any folder is made.
    for (std::string package : {std::string(), std::string("M"), std::string("<html>")}) {
        auto result = run(bytes(package));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, UpdateErrorKind::unknown_package_format);
        EXPECT_EQ(result.error().text(), "invalid updater binary format");
    }
    EXPECT_TRUE(fs::is_empty(temp.path()));
    EXPECT_TRUE(os.events.empty());
}

TEST_F(HandOverTest, AFailedWriteDeletesThePartFileAndNamesItsPath) {
    os.write_failure = "No space left on device (os error 28)";
    auto result = run(bytes("MZ and more bytes"));
    ASSERT_FALSE(result);
    fs::path folder = update_folder();
    // The text is the system text followed by " at path " and the quoted path of the file being
    // written.
    EXPECT_EQ(result.error().text(), "No space left on device (os error 28) at path \"" +
                                         (folder / "Nuvol-0.1.5-installer.exe").string() + "\"");
    // The half-written file has been deleted.
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(os.events.empty());
}

TEST_F(HandOverTest, AZipPackageStartsTheInstallerAtItsTopLevel) {
    // Only "exe" and "msi" exactly count, and only at the top level.
    auto zip = make_zip({{"SETUP.EXE", "MZ upper", {}, {}},
                         {"sub/inner.msi", "msi", {}, {}},
                         {"readme.txt", "hi", {}, {}},
                         {"Nuvol.msi", "msi", {}, {}}});
    settings.start_arguments = {"a b"};
    ASSERT_TRUE(run(zip));
    fs::path folder = update_folder();
    EXPECT_EQ(tree(folder), (std::set<std::string>{"SETUP.EXE", "sub", "sub/inner.msi",
                                                   "readme.txt", "Nuvol.msi"}));
    // SETUP.EXE does not count because its extension is upper case, and sub/inner.msi is not at
    // the top level, so Nuvol.msi is started even though every entry was extracted.
    EXPECT_EQ(os.launched_file, "msiexec.exe");
    EXPECT_EQ(os.launched_parameters,
              "/i \"" + (folder / "Nuvol.msi").string() +
                  R"(" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="""a b""")");
    EXPECT_EQ(os.exit_code, 0);
}

TEST_F(HandOverTest, AZipWithBothKindsUsesTheEntryListedFirst) {
    auto zip = make_zip({{"a.exe", "MZ", {}, {}}, {"b.msi", "msi", {}, {}}});
    ASSERT_TRUE(run(zip));
    fs::path folder = update_folder();
    // The choice follows the order in which list_folder returns the unpacked files, not the
    // archive order, so the test reads that same listing to learn which installer to expect.
    auto listed = os::system_os().list_folder(folder.string());
    ASSERT_TRUE(listed);
    std::string first;
    for (const auto& name : *listed) {
        if (name == "a.exe" || name == "b.msi") {
            first = name;
            break;
        }
    }
    if (first == "a.exe") {
        EXPECT_EQ(os.launched_file, (folder / "a.exe").string());
    } else {
        EXPECT_EQ(os.launched_file, "msiexec.exe");
    }
}

TEST_F(HandOverTest, AZipWithoutATopLevelInstallerFailsAndKeepsWhatWasExtracted) {
    // No entry qualifies: two have upper-case letters in their extensions, and the third is not at
    // the top level.
    auto zip = make_zip({{"SETUP.EXE", "MZ", {}, {}},
                         {"Setup.Msi", "msi", {}, {}},
                         {"sub/setup.exe", "MZ", {}, {}}});
    auto result = run(zip);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, UpdateErrorKind::installer_not_in_archive);
    EXPECT_EQ(result.error().text(), "binary for the current target not found in the archive");
    // The extracted files stay in place when no installer is found.
    EXPECT_EQ(tree(update_folder()),
              (std::set<std::string>{"SETUP.EXE", "Setup.Msi", "sub", "sub/setup.exe"}));
    EXPECT_TRUE(os.events.empty());
}

TEST_F(HandOverTest, AHostileZipFailsWithTheReaderText) {
    // An entry path climbing out with ".." makes the archive reader fail, and its error text is
    // passed on after the reader's prefix.
    auto result = run(make_zip({{"../escape.exe", "MZ", {}, {}}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, UpdateErrorKind::archive_failure);
    EXPECT_EQ(result.error().text().rfind("invalid Zip archive: ", 0), 0u);
    // The folder was made before the archive was read, and no entry was written into it.
    EXPECT_EQ(tree(temp.path()).size(), 1u);  // the empty update folder alone
    EXPECT_TRUE(os.events.empty());
}

TEST_F(HandOverTest, ATakenFolderNameIsReplacedByAFreshOne) {
    // The first two draws give the same name; the third another one.
    auto random = scripted({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6});
    auto first = make_update_folder(os, random, "Nuvol", "0.1.5");
    ASSERT_TRUE(first);
    EXPECT_EQ(fs::path(*first).filename(), "Nuvol-0.1.5-updater-AAAAAA");
    auto second = make_update_folder(os, random, "Nuvol", "0.1.5");
    ASSERT_TRUE(second);
    EXPECT_EQ(fs::path(*second).filename(), "Nuvol-0.1.5-updater-BCDEFG");
    EXPECT_EQ(os.create_folder_calls, 3u);
}

TEST_F(HandOverTest, WhenEveryNameIsTakenTheTemporaryFolderIsNamed) {
    // Every attempt fails as taken, so after update_folder_attempts tries the error names the
    // temporary folder, quoted with quoted_text.
    os.create_folder_always_taken = true;
    os.temp_ = R"(C:\Users\me\AppData\Local\Temp\)";
    auto result = run(bytes("MZ"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, UpdateErrorKind::io_failure);
    EXPECT_EQ(result.error().text(),
              R"(too many temporary files exist at path "C:\\Users\\me\\AppData\\Local\\Temp\\")");
    EXPECT_EQ(os.create_folder_calls, update_folder_attempts);
}

TEST_F(HandOverTest, AFolderThatCannotBeCreatedGivesTheSystemTextAndItsPath) {
    // The parent does not exist, so create_folder fails with an error that is not a taken name;
    // that error is returned with the attempted folder's path.
    os.temp_ = (temp.path() / "missing").string();
    auto result = run(bytes("MZ"));
    ASSERT_FALSE(result);
    std::regex expected("No such file or directory \\(os error 2\\) at path \"" + os.temp_ +
                        "/Nuvol-0\\.1\\.5-updater-[A-Za-z0-9]{6}\"");
    EXPECT_TRUE(std::regex_match(result.error().text(), expected)) << result.error().text();
}

// A real start through the system: the archive's installer is a script that
// writes the arguments it was given next to itself.
TEST_F(HandOverTest, TheSystemReallyStartsTheInstallerWithItsArguments) {
    // No fixed answer, so launch really starts the file through the system.
    os.launch_answer = std::nullopt;
    settings.start_arguments = {"--open", "My File.txt", R"(say "hi")", ""};
    settings.installer_args = {"/NCRC"};
    // The script writes args.tmp and then renames it, so args.txt only appears once it is
    // complete; mode 0100755 marks the extracted entry as an executable regular file.
    auto zip = make_zip({{"setup.exe",
                          "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done "
                          "> \"$(dirname \"$0\")/args.tmp\"\nmv \"$(dirname \"$0\")/args.tmp\" "
                          "\"$(dirname \"$0\")/args.txt\"\n",
                          0100755,
                          {}}});
    ASSERT_TRUE(run(zip));
    EXPECT_EQ(os.exit_code, 0);
    fs::path args = update_folder() / "args.txt";
    // The installer runs on its own after launch returns, so the test polls up to 500 times at 20
    // ms each.
    for (int i = 0; i < 500 && !fs::exists(args); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The started program receives each argument intact, including the quoted and empty ones, with
    // installer_args placed after the start arguments.
    EXPECT_EQ(read_file(args),
              "[/P]\n[/UPDATE]\n[/R]\n[/ARGS]\n[--open]\n[My File.txt]\n[say \"hi\"]\n[]\n"
              "[/NCRC]\n");
}

TEST_F(HandOverTest, AnInstallerThatCannotRunHereEndsWithTheSystemText) {
    os.launch_answer = std::nullopt;
    // A Windows program cannot be executed here, so the real start fails with the system's text.
    auto result = run(bytes("MZ\x90\x00 a Windows program"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "Exec format error (os error 8)");
    // The written file was deleted after the failed start, and exit was never called.
    EXPECT_TRUE(fs::is_empty(update_folder()));
    EXPECT_FALSE(os.exit_code);
}

}  // namespace
}  // namespace nuvol
