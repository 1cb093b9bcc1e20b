#pragma once
// The checker of one update run: the endpoints and the values that identify
// this build, the HTTP settings, the key and the installer settings.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/application.hpp"
#include "platform/http/http_client.hpp"
#include "platform/semver/semver.hpp"
#include "platform/url/url.hpp"
#include "updater/installer_args.hpp"
#include "updater/update_error.hpp"

namespace nuvol {

struct ReleaseManifest;
class UpdaterService;

// Decides whether a release is offered, given the running version.
using OfferTest = std::function<bool(const SemVer& running, const ReleaseManifest& release)>;

struct UpdateChecker {
    std::vector<Url> endpoints;
    SemVer current_version;
    std::string target_os;
    std::string target_arch;
    std::string bundle_type;
    std::string pubkey;
    bool require_signed_version = false;
    bool allow_downgrades = false;
    InstallMode install_mode = InstallMode::passive;
    std::vector<std::string> installer_args;
    std::vector<std::string> program_arguments;  // the program's own path first
    bool relaunch = true;
    UpdateHttpOptions http_options;
    OfferTest offer_test;  // none: a strictly newer release is offered
    std::function<void()> before_exit;
    std::string product_name;
    std::string extract_folder;  // the folder holding the running program file
};

// The operating system's name and the architecture this file is built for.
extern const std::string_view updater_target_os;    // "linux" here
extern const std::string_view updater_target_arch;  // "x86_64" here

// The 27-byte build marker: a 24-byte prefix and the installer code of this
// build (none here, so the marker is shorter and reads as "unknown").
std::string_view build_marker();
inline constexpr std::string_view build_marker_prefix = "nuvol-bundle-kind-marker";

// "deb", "rpm", "appimage", "msi" or "nsis" for a marker of the prefix and
// "DEB", "RPM", "APP", "MSI" or "NSS"; "unknown" for anything else.
std::string_view bundle_type_from_marker(std::string_view marker);

// The downgrade test: offered when the release's version differs from the
// running one anywhere (build metadata included).
bool differs_from_running(const SemVer& running, const ReleaseManifest& release);

// What make_update_checker reads besides the service, so tests can vary it.
struct CheckerInputs {
    std::vector<std::string> arguments;                               // the environment record's
    SemVer version;                                                   // the package identity's
    std::string product_name;                                         // the package identity's
    Expected<std::string, std::string> program_path = std::string();  // or the system's text
    std::string_view marker;
    std::function<void()> before_exit;
};

Expected<UpdateChecker, UpdateError> build_update_checker(const UpdaterService& service,
                                                          const CheckerInputs& inputs);

// The checker for this run, from the updater service of `app` and the running
// program. Fails with no_endpoints, io_failure or no_extract_folder.
Expected<UpdateChecker, UpdateError> make_update_checker(const ApplicationHandle& app);

}  // namespace nuvol
