/*
 * Turns an InstallerCommand into the parameters for an NSIS installer or msiexec, then joins them
 * with spaces. Each kind gets its own mode flag and update switches. When relaunching, NSIS gets
 * each start argument quoted separately after /ARGS. MSI instead gets them folded into one
 * LAUNCHAPPARGS property. installer_args are always passed through unquoted.
 */
#include "updater/installer_args.hpp"

#include "platform/utf8.hpp"

namespace nuvol {

std::string quote_nsis_argument(std::string_view argument) {
    bool quote = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
    std::string out;
    out.reserve(argument.size() + 2);
    if (quote) {
        out.push_back('"');
    }
    // Counts only the run of backslashes just before the current character; any other character
    // resets it, so only runs touching a quote or the closing quote are doubled.
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            out.append(backslashes, '\\');
            out.push_back('\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        out.push_back(c);
    }
    if (quote) {
        out.append(backslashes, '\\');
        out.push_back('"');
    }
    return out;
}

std::string quote_msi_property_argument(std::string_view argument) {
    std::string text = utf8_lossy(argument);
    if (text.empty()) {
        return "\"\"\"\"";
    }
    if (text.find_first_of(" \"") == std::string::npos) {
        return text;
    }
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '"') {
            escaped += "\"\"\"\"";
        } else {
            escaped.push_back(c);
        }
    }
    std::size_t equals = escaped.find('=');
    // Example: -key=a b gives -key=""a b"", keeping the name outside the quotes, while a b c gives
    // ""a b c"".
    if (!escaped.empty() && escaped.front() == '-' && equals != std::string::npos) {
        return escaped.substr(0, equals) + "=\"\"" + escaped.substr(equals + 1) + "\"\"";
    }
    return "\"\"" + escaped + "\"\"";
}

namespace {

const char* nsis_flag(InstallMode mode) {
    switch (mode) {
        case InstallMode::basic_ui:
            return nullptr;
        case InstallMode::quiet:
            return "/S";
        case InstallMode::passive:
            return "/P";
    }
    return nullptr;
}

const char* msiexec_flag(InstallMode mode) {
    switch (mode) {
        case InstallMode::basic_ui:
            return "/qb+";
        case InstallMode::quiet:
            return "/quiet";
        case InstallMode::passive:
            return "/passive";
    }
    return "/passive";
}

}  // namespace

std::vector<std::string> installer_parameter_list(const InstallerCommand& command) {
    std::vector<std::string> list;
    if (command.kind == InstallerKind::nsis) {
        // basic_ui gets no NSIS flag, and it also skips /R, so only /ARGS and the arguments follow
        // /UPDATE.
        if (const char* flag = nsis_flag(command.mode)) {
            list.emplace_back(flag);
        }
        list.emplace_back("/UPDATE");
        if (command.relaunch) {
            if (command.mode != InstallMode::basic_ui) {
                list.emplace_back("/R");
            }
            list.emplace_back("/ARGS");
            for (const auto& arg : command.start_arguments) {
                list.push_back(quote_nsis_argument(arg));
            }
        }
        list.insert(list.end(), command.installer_args.begin(), command.installer_args.end());
        return list;
    }
    // Example for passive mode with one start argument x: /i "path" /passive /promptrestart, then
    // installer_args, then AUTOLAUNCHAPP=True LAUNCHAPPARGS="x".
    list.emplace_back("/i");
    list.push_back(command.package_path);
    list.emplace_back(msiexec_flag(command.mode));
    list.emplace_back("/promptrestart");
    list.insert(list.end(), command.installer_args.begin(), command.installer_args.end());
    if (command.relaunch) {
        list.emplace_back("AUTOLAUNCHAPP=True");
        // All start arguments share one property, spaced and wrapped in a single pair of double
        // quotes; with none it is LAUNCHAPPARGS="".
        std::string property = "LAUNCHAPPARGS=\"";
        for (std::size_t i = 0; i < command.start_arguments.size(); ++i) {
            if (i > 0) {
                property.push_back(' ');
            }
            property += quote_msi_property_argument(command.start_arguments[i]);
        }
        property.push_back('"');
        list.push_back(std::move(property));
    }
    return list;
}

std::string installer_parameters(const InstallerCommand& command) {
    std::vector<std::string> list = installer_parameter_list(command);
    std::string joined;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            joined.push_back(' ');
        }
        joined += list[i];
    }
    return joined;
}

}  // namespace nuvol
