// Runs the installer hand-over for real on Windows (under wine in the tests):
// the package file is read into memory and given to hand_over_to_installer
// with an offer of product "Nuvol" the way the updater service makes it.
//
// Usage: handover_driver [options] <package file> <version> [-- <start arguments>...]
//   --mode basicUi|quiet|passive   the install mode (passive when not given)
//   --installer-arg TEXT           one installer argument (repeatable)
//   --no-relaunch                  relaunch off
//   --systemroot TEXT              SYSTEMROOT set to TEXT for the hand-over
//   --no-systemroot                SYSTEMROOT removed for the hand-over
//
// Standard output gets "before exit" when the before-exit action runs. When
// the installer was started the process ends with exit code 0 inside the
// hand-over; when the hand-over returns, its failure line goes to standard
// error as the update task writes it, "still running" to standard output, and
// the exit code is 1. Wrong usage gives exit code 2.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "updater/installer.hpp"
#include "updater/update_offer.hpp"

namespace {

std::string utf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? static_cast<std::size_t>(n - 1) : 0, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    return out;
}

// The arguments as the system splits the command line, in UTF-8.
std::vector<std::string> arguments() {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(utf8(args[i]));
    }
    LocalFree(args);
    return out;
}

std::optional<nuvol::InstallMode> mode_named(const std::string& name) {
    if (name == "basicUi") {
        return nuvol::InstallMode::basic_ui;
    }
    if (name == "quiet") {
        return nuvol::InstallMode::quiet;
    }
    if (name == "passive") {
        return nuvol::InstallMode::passive;
    }
    return std::nullopt;
}

int usage() {
    std::fprintf(stderr,
                 "usage: handover_driver [--mode M] [--installer-arg T]... [--no-relaunch] "
                 "[--systemroot T | --no-systemroot] <package> <version> [-- <arguments>...]\n");
    return 2;
}

}  // namespace

int main() {
    std::vector<std::string> args = arguments();
    nuvol::UpdateOffer offer;
    offer.product_name = "Nuvol";
    offer.install_mode = nuvol::InstallMode::passive;
    offer.program_arguments.push_back(args.empty() ? std::string() : args[0]);
    std::vector<std::string> positional;
    std::size_t i = 1;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool has_value = i + 1 < args.size();
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--mode" && has_value) {
            auto mode = mode_named(args[++i]);
            if (!mode) {
                return usage();
            }
            offer.install_mode = *mode;
        } else if (arg == "--installer-arg" && has_value) {
            offer.installer_args.push_back(args[++i]);
        } else if (arg == "--no-relaunch") {
            offer.relaunch = false;
        } else if (arg == "--systemroot" && has_value) {
            SetEnvironmentVariableW(L"SYSTEMROOT", wide(args[++i]).c_str());
        } else if (arg == "--no-systemroot") {
            SetEnvironmentVariableW(L"SYSTEMROOT", nullptr);
        } else if (arg.rfind("--", 0) == 0) {
            return usage();
        } else {
            positional.push_back(arg);
        }
    }
    for (; i < args.size(); ++i) {
        offer.program_arguments.push_back(args[i]);
    }
    if (positional.size() != 2) {
        return usage();
    }
    offer.version = positional[1];

    std::ifstream in(wide(positional[0]).c_str(), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", positional[0].c_str());
        return 2;
    }
    std::vector<std::uint8_t> package{std::istreambuf_iterator<char>(in), {}};
    offer.before_exit = [] {
        std::printf("before exit\n");
        std::fflush(stdout);
    };

    auto result = nuvol::hand_over_to_installer(package, offer);
    if (result) {
        std::fprintf(stderr, "the hand-over returned without a failure\n");
        return 3;
    }
    std::fprintf(stderr, "Could not update Nuvol: %s\n", result.error().text().c_str());
    std::printf("still running\n");
    return 1;
}
