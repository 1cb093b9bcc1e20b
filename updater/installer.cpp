/*
 * Hands a verified update package to its installer. The package kind comes from the first bytes.
 * An NSIS or MSI package is written into a fresh update folder under a WrittenFile guard. A zip is
 * extracted into such a folder, and its first listed .exe or .msi entry is used. An
 * InstallerCommand is built from the kind and settings, the before_exit hook runs, and the
 * installer or msiexec is launched. After a successful start the written file is kept and the
 * process exits with code 0. On any failure an UpdateError is returned, and the guard deletes the
 * written file.
 */
#include "updater/installer.hpp"

#include <algorithm>
#include <mutex>
#include <random>
#include <utility>

#include "updater/update_offer.hpp"
#include "updater/zip_extract.hpp"

namespace nuvol {
namespace {

Unexpected<UpdateError> io_failure(std::string text) {
    return unexpected(UpdateError::io_failure(std::move(text)));
}

Unexpected<UpdateError> io_failure_at(const os::OsError& error, std::string_view path) {
    return io_failure(error.text + " at path " + quoted_text(path));
}

// A package shorter than the prefix never matches, so an empty or tiny package ends up as unknown.
bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

RandomIndex default_random_index() {
    // The engine and mutex are function statics shared by every returned function, so all draws
    // come from one sequence seeded once, and the lock lets several threads call it; the inclusive
    // range 0..bound-1 keeps results below bound.
    return [](std::size_t bound) {
        static std::mutex mutex;
        static std::mt19937_64 engine{std::random_device{}()};
        std::lock_guard lock(mutex);
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(engine);
    };
}

PackageKind detect_package_kind(std::span<const std::uint8_t> package) {
    // Prefixes are checked in the order zip, nsis, msi, and the first match decides; at most the
    // first eight bytes are looked at.
    if (starts_with(package, {0x50, 0x4B, 0x03, 0x04}) ||
        starts_with(package, {0x50, 0x4B, 0x05, 0x06}) ||
        starts_with(package, {0x50, 0x4B, 0x07, 0x08}) ||
        starts_with(package, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04})) {
        return PackageKind::zip;
    }
    if (starts_with(package, {0x4D, 0x5A})) {
        return PackageKind::nsis;
    }
    if (starts_with(package, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) {
        return PackageKind::msi;
    }
    return PackageKind::unknown;
}

std::string launch_failure_text(const os::LaunchResult& result) {
    // Codes 2, 3, 5, 8 and 11 use the launch's own system text, or the OS's text for that code
    // when it is empty; other listed codes get fixed texts, and any unlisted code is reported by
    // its number.
    switch (result.value) {
        case 0:
            return "the system is out of memory or resources";
        case 2:
        case 3:
        case 5:
        case 8:
        case 11:
            return result.system_text.empty()
                       ? os::system_error_text(static_cast<int>(result.value))
                       : result.system_text;
        case 26:
            return "a sharing violation occurred";
        case 27:
        case 31:
            return "no application is associated with the installer";
        case 28:
        case 29:
        case 30:
            return "the DDE transaction failed";
        case 32:
            return "the specified DLL was not found";
        default:
            return "ShellExecuteW failed with code " + std::to_string(result.value);
    }
}

HandOverResult<std::string> make_update_folder(os::Os& os, const RandomIndex& random,
                                               std::string_view product_name,
                                               std::string_view version) {
    auto temp = os.temporary_folder();
    if (!temp) {
        return io_failure(temp.error().text);
    }
    // Example: product "App" and version "1.2.0" give folder names such as
    // "App-1.2.0-updater-a7Kq0Z".
    std::string prefix = std::string(product_name) + "-" + std::string(version) + "-updater-";
    // A name that already exists is retried with six fresh characters, up to
    // update_folder_attempts times; any other create error stops at once and names that path.
    for (std::size_t attempt = 0; attempt < update_folder_attempts; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) {
            name.push_back(update_folder_alphabet[random(update_folder_alphabet.size())]);
        }
        std::string path = os.join_path(*temp, name);
        auto created = os.create_folder(path);
        if (created) {
            return path;
        }
        if (!created.error().already_exists) {
            return io_failure_at(created.error(), path);
        }
    }
    return io_failure("too many temporary files exist at path " + quoted_text(*temp));
}

// The moved-from guard is left with a null os_, so only the new owner deletes the file.
WrittenFile::WrittenFile(WrittenFile&& other) noexcept
    : os_(std::exchange(other.os_, nullptr)), path_(std::move(other.path_)) {}

WrittenFile& WrittenFile::operator=(WrittenFile&& other) noexcept {
    // A self-move does nothing; otherwise the file this guard already held is deleted before the
    // other's is taken over and the other is disarmed.
    if (this != &other) {
        if (os_ != nullptr) {
            (void)os_->delete_file(path_);
        }
        os_ = std::exchange(other.os_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

WrittenFile::~WrittenFile() {
    if (os_ != nullptr) {
        (void)os_->delete_file(path_);
    }
}

HandOverResult<WrittenFile> write_installer_file(os::Os& os, const RandomIndex& random,
                                                 std::span<const std::uint8_t> package,
                                                 std::string_view product_name,
                                                 std::string_view version,
                                                 std::string_view extension) {
    auto folder = make_update_folder(os, random, product_name, version);
    if (!folder) {
        return unexpected(std::move(folder).error());
    }
    std::string path =
        os.join_path(*folder, std::string(product_name) + "-" + std::string(version) +
                                  "-installer" + std::string(extension));
    auto file = os.create_file(path);
    if (!file) {
        return io_failure_at(file.error(), path);
    }
    // The guard is armed right after creation, so every later failure return deletes the partly
    // written file.
    WrittenFile written(os, path);
    auto wrote = os.write_all(*file, package);
    // The file is closed before either result is checked, so a failed write still releases the
    // handle; a write error is reported ahead of a close error.
    auto closed = os.close_file(*file);
    if (!wrote) {
        return io_failure_at(wrote.error(), path);
    }
    if (!closed) {
        return io_failure_at(closed.error(), path);
    }
    return written;
}

std::string_view entry_extension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // Examples: "setup.exe" gives "exe", "a.b.msi" gives "msi", ".msi" and "setup" give empty; the
    // later comparison is case-sensitive, so "SETUP.EXE" is not taken.
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

HandOverResult<void> hand_over_installer_package(std::span<const std::uint8_t> package,
                                                 const HandOverSettings& settings, os::Os& os,
                                                 const RandomIndex& random) {
    InstallerKind kind = InstallerKind::nsis;
    std::string installer_path;
    // Owns a file only in the NSIS and MSI cases; its destructor deletes that file on every
    // failure return below.
    WrittenFile written;

    switch (detect_package_kind(package)) {
        case PackageKind::unknown:
            return unexpected(UpdateError::unknown_package_format());
        case PackageKind::nsis:
        case PackageKind::msi: {
            kind = detect_package_kind(package) == PackageKind::nsis ? InstallerKind::nsis
                                                                     : InstallerKind::msi;
            auto file =
                write_installer_file(os, random, package, settings.product_name, settings.version,
                                     kind == InstallerKind::nsis ? ".exe" : ".msi");
            if (!file) {
                return unexpected(std::move(file).error());
            }
            written = std::move(*file);
            installer_path = written.path();
            break;
        }
        case PackageKind::zip: {
            auto folder = make_update_folder(os, random, settings.product_name, settings.version);
            if (!folder) {
                return unexpected(std::move(folder).error());
            }
            if (auto extracted = extract_zip(package, *folder); !extracted) {
                return unexpected(UpdateError::archive_failure(extracted.error().text));
            }
            auto names = os.list_folder(*folder);
            if (!names) {
                return io_failure(names.error().text);
            }
            // The first name in list_folder's order ending in exe or msi is taken; with several
            // installers, the listing order decides.
            auto found = std::find_if(names->begin(), names->end(), [](const std::string& name) {
                auto extension = entry_extension(name);
                return extension == "exe" || extension == "msi";
            });
            if (found == names->end()) {
                return unexpected(UpdateError::installer_not_in_archive());
            }
            kind = entry_extension(*found) == "exe" ? InstallerKind::nsis : InstallerKind::msi;
            installer_path = os.join_path(*folder, *found);
            break;
        }
    }

    InstallerCommand command;
    command.kind = kind;
    command.mode = settings.install_mode;
    // Only the MSI path is quoted, since it goes on msiexec's command line after /i; the NSIS path
    // is the launched file itself.
    command.package_path =
        kind == InstallerKind::msi ? "\"" + installer_path + "\"" : installer_path;
    command.installer_args = settings.installer_args;
    command.start_arguments = settings.start_arguments;
    command.relaunch = settings.relaunch;

    // The hook runs before the launch is tried, so it has already run even when the launch then
    // fails.
    if (settings.before_exit) {
        settings.before_exit();
    }

    std::string file = installer_path;
    if (kind == InstallerKind::msi) {
        auto root = os.environment_variable("SYSTEMROOT");
        // msiexec is taken from SYSTEMROOT's System32 when that variable is set, and otherwise by
        // bare name, leaving the lookup to the launch.
        file = root ? *root + "\\System32\\msiexec.exe" : "msiexec.exe";
    }
    os::LaunchResult result = os.launch(file, installer_parameters(command));
    // The return below runs only when exit_process is replaced by one that returns.
    if (result.started()) {
        // Everything stays on disk for the installer.
        written.keep();
        os.exit_process(0);
        return {};
    }
    return io_failure(launch_failure_text(result));
}

HandOverResult<void> hand_over_to_installer(std::span<const std::uint8_t> package,
                                            const UpdateOffer& offer) {
    HandOverSettings settings;
    settings.product_name = offer.product_name;
    settings.version = offer.version;
    settings.install_mode = offer.install_mode;
    settings.installer_args = offer.installer_args;
    // The first program argument is dropped as the program's own path; an empty list gives no
    // start arguments.
    if (!offer.program_arguments.empty()) {
        settings.start_arguments.assign(offer.program_arguments.begin() + 1,
                                        offer.program_arguments.end());
    }
    settings.relaunch = offer.relaunch;
    settings.before_exit = offer.before_exit;
    return hand_over_installer_package(package, settings, os::system_os(), default_random_index());
}

}  // namespace nuvol
