#pragma once
// The command lines the installer hand-over gives an NSIS installer and msiexec.
#include <string>
#include <string_view>
#include <vector>

namespace nuvol {

// How the installer shows itself ("installMode" of the updater settings).
enum class InstallMode { basic_ui, quiet, passive };

enum class InstallerKind { nsis, msi };

// One start argument as the NSIS command line carries it: between double
// quotes when empty or holding a space, tab or "/"; a double quote becomes \"
// with the backslashes before it doubled; inside quotes the backslashes at the
// end are doubled too. Nothing else changes.
std::string quote_nsis_argument(std::string_view argument);

// One start argument as the LAUNCHAPPARGS property carries it (the argument is
// read as text, an invalid part becoming U+FFFD): empty gives four double
// quotes; without space or double quote it stays; otherwise each double quote
// becomes four, and the result is wrapped in two double quotes on each side,
// or, for "-name=value", only the value is.
std::string quote_msi_property_argument(std::string_view argument);

struct InstallerCommand {
    InstallerKind kind = InstallerKind::nsis;
    InstallMode mode = InstallMode::passive;
    // NSIS: the installer's path. MSI: the package path between double quotes.
    std::string package_path;
    std::vector<std::string> installer_args;
    std::vector<std::string> start_arguments;
    bool relaunch = true;
};

// The parameter texts in order, before they are joined.
std::vector<std::string> installer_parameter_list(const InstallerCommand& command);

// The parameter texts joined with one space between neighbours.
std::string installer_parameters(const InstallerCommand& command);

}  // namespace nuvol
