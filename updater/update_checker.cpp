/*
 * Assembles the UpdateChecker for one update run. make_update_checker gathers the program's
 * arguments, package identity, file path, build marker and exit hook into CheckerInputs.
 * build_update_checker then merges those inputs with the service's settings and options. The
 * target names are fixed at compile time from the architecture macros, and the bundle type is read
 * back from the build marker.
 */
#include "updater/update_checker.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/build_settings.hpp"
#include "updater/release_manifest.hpp"
#include "updater/updater_service.hpp"

namespace nuvol {

const std::string_view updater_target_os = "linux";
#if defined(__x86_64__)
const std::string_view updater_target_arch = "x86_64";
#elif defined(__aarch64__)
const std::string_view updater_target_arch = "aarch64";
#elif defined(__i386__)
const std::string_view updater_target_arch = "x86";
#elif defined(__arm__)
const std::string_view updater_target_arch = "arm";
#else
#error "unsupported architecture"
#endif

// The string is built once, on the first call, and lives for the whole program, so the returned
// view never dangles.
std::string_view build_marker() {
    // Kept in the program's data: the prefix and this build's installer code.
    static const std::string marker =
        std::string(build_marker_prefix) + std::string(build_settings::installer_code);
    return marker;
}

std::string_view bundle_type_from_marker(std::string_view marker) {
    static constexpr std::pair<std::string_view, std::string_view> codes[] = {
        {"DEB", "deb"}, {"RPM", "rpm"}, {"APP", "appimage"}, {"MSI", "msi"}, {"NSS", "nsis"},
    };
    // Only a marker of exactly the 24 prefix bytes plus a 3-byte code matches; substr(24) is that
    // code, so the prefix followed by "RPM" yields "rpm".
    if (marker.size() != 27 || !marker.starts_with(build_marker_prefix))
        return "unknown";
    for (const auto& [code, name] : codes)
        if (marker.substr(24) == code)
            return name;
    return "unknown";
}

bool differs_from_running(const SemVer& running, const ReleaseManifest& release) {
    return !(release.version == running);
}

Expected<UpdateChecker, UpdateError> build_update_checker(const UpdaterService& service,
                                                          const CheckerInputs& inputs) {
    const UpdaterSettings& settings = service.settings();
    const UpdaterOptions& options = service.options();
    UpdateChecker checker;
    checker.current_version = inputs.version;
    checker.product_name = inputs.product_name;
    checker.pubkey = settings.pubkey;
    checker.require_signed_version = settings.require_signed_version;
    checker.allow_downgrades = settings.allow_downgrades;
    if (settings.windows) {
        checker.install_mode = settings.windows->install_mode;
        checker.installer_args = settings.windows->installer_args;
    }
    checker.relaunch = true;
    checker.http_options.headers = options.headers;
    // A target given in the options replaces the compiled operating-system name.
    checker.target_os = options.target ? *options.target : std::string(updater_target_os);
    checker.program_arguments = inputs.arguments;
    checker.offer_test = options.offer_test;
    // An explicit test from the options always wins. Otherwise, allowing downgrades installs
    // differs_from_running, so any release whose version is unequal to the running one is offered,
    // older ones included.
    if (!checker.offer_test && settings.allow_downgrades)
        checker.offer_test = differs_from_running;
    checker.before_exit = inputs.before_exit;
    checker.bundle_type = std::string(bundle_type_from_marker(inputs.marker));

    checker.endpoints = settings.endpoints;
    // This is checked after the other fields are filled; on failure the partly built checker is
    // discarded.
    if (checker.endpoints.empty())
        return unexpected(UpdateError::no_endpoints());
    checker.target_arch = std::string(updater_target_arch);
    if (!inputs.program_path)
        return unexpected(UpdateError::io_failure(inputs.program_path.error()));
    std::filesystem::path program(*inputs.program_path);
    // A bare file name such as "app" has no parent, while "/opt/app/bin/app" gives "/opt/app/bin"
    // as the extract folder.
    if (!program.has_parent_path())
        return unexpected(UpdateError::no_extract_folder());
    checker.extract_folder = program.parent_path().string();
    return checker;
}

namespace {

// The running program file's path, once per process.
const Expected<std::string, std::string>& program_path() {
    // The value is initialized once, on first use; a function-local static's initialization is
    // thread-safe. A failure is cached as well and never retried.
    static const Expected<std::string, std::string> path =
        []() -> Expected<std::string, std::string> {
        std::error_code ec;
        auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
        // The failure text is the system message followed by the numeric error code in
        // parentheses.
        if (ec)
            return unexpected(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
        return p.string();
    }();
    return path;
}

}  // namespace

Expected<UpdateChecker, UpdateError> make_update_checker(const ApplicationHandle& app) {
    const UpdaterService& service = app.service_state<UpdaterService>();
    CheckerInputs inputs;
    inputs.arguments = app.environment().args;
    inputs.version = app.context().package_identity.version;
    inputs.product_name = app.context().package_identity.name;
    inputs.program_path = program_path();
    inputs.marker = build_marker();
    // The lambda keeps its own copy of the application handle, so the hook stays callable after
    // this function returns.
    inputs.before_exit = [handle = app] { handle.prepare_app_exit(); };
    return build_update_checker(service, inputs);
}

}  // namespace nuvol
