#pragma once
// The last step of an update: the verified package is put into a new folder
// under the temporary folder and started as an NSIS installer or through
// msiexec, and the process ends so that the installer can replace the program.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "platform/os/os.hpp"
#include "updater/installer_args.hpp"
#include "updater/update_error.hpp"

namespace nuvol {

struct UpdateOffer;

template <class T>
using HandOverResult = Expected<T, UpdateError>;

// What the hand-over is given besides the package.
struct HandOverSettings {
    std::string product_name;  // "Nuvol": part of the folder and file names
    std::string version;       // the offered version text
    InstallMode install_mode = InstallMode::passive;
    std::vector<std::string> installer_args;   // verbatim, in order
    std::vector<std::string> start_arguments;  // the program's arguments without its own path
    bool relaunch = true;
    std::function<void()> before_exit;  // the application's clean-up before it ends
};

// A random index below `bound`.
using RandomIndex = std::function<std::size_t(std::size_t bound)>;
RandomIndex default_random_index();

// The six random characters of an update folder's name come from these.
inline constexpr std::string_view update_folder_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// How many names are tried before the hand-over gives up.
inline constexpr std::size_t update_folder_attempts = 65536;

enum class PackageKind { zip, nsis, msi, unknown };

// The kind of package, from its first bytes alone.
PackageKind detect_package_kind(std::span<const std::uint8_t> package);

// The text of a failed installer start, by the value the start gave.
std::string launch_failure_text(const os::LaunchResult& result);

// Creates a new folder "<product>-<version>-updater-XXXXXX" directly in the
// temporary folder, trying a fresh name while the name is taken.
HandOverResult<std::string> make_update_folder(os::Os& os, const RandomIndex& random,
                                               std::string_view product_name,
                                               std::string_view version);

// A file the hand-over wrote itself: deleted when the guard is released,
// unless it was kept for the installer. A failed deletion is ignored.
class WrittenFile {
  public:
    WrittenFile() = default;
    WrittenFile(os::Os& os, std::string path) : os_(&os), path_(std::move(path)) {}
    WrittenFile(WrittenFile&& other) noexcept;
    WrittenFile& operator=(WrittenFile&& other) noexcept;
    WrittenFile(const WrittenFile&) = delete;
    WrittenFile& operator=(const WrittenFile&) = delete;
    ~WrittenFile();

    const std::string& path() const { return path_; }
    // Leaves the file on disk.
    void keep() { os_ = nullptr; }

  private:
    os::Os* os_ = nullptr;
    std::string path_;
};

// Makes an update folder and writes the whole package into
// "<product>-<version>-installer<extension>" in it, closing the file before
// returning.
HandOverResult<WrittenFile> write_installer_file(os::Os& os, const RandomIndex& random,
                                                 std::span<const std::uint8_t> package,
                                                 std::string_view product_name,
                                                 std::string_view version,
                                                 std::string_view extension);

// The extension of an entry name: the text after its last "."; none (empty)
// when the only "." is the first character, or there is none.
std::string_view entry_extension(std::string_view name);

// Hands the verified package to its installer, with the offer's installer
// settings, on the running system. Returns only on a failure: once the
// installer has started, the process ends with exit code 0.
HandOverResult<void> hand_over_to_installer(std::span<const std::uint8_t> package,
                                            const UpdateOffer& offer);

// The same with the system and the random source given (tests put their own in
// place); returns after the process end only where that was replaced.
HandOverResult<void> hand_over_installer_package(std::span<const std::uint8_t> package,
                                                 const HandOverSettings& settings, os::Os& os,
                                                 const RandomIndex& random);

}  // namespace nuvol
