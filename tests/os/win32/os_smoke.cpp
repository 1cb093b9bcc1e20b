// Runs the Win32 side of the OS services for real (under wine here): every
// operation once, a failed and a real start through the shell, and the
// process end, whose exit code the caller checks. Usage: os_smoke <print_args.exe>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/os.hpp"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nuvol::os;
    if (argc < 2) {
        std::fprintf(stderr, "usage: os_smoke <print_args.exe>\n");
        return 2;
    }
    Os& os = system_os();

    auto temp = os.temporary_folder();
    check(temp.has_value() && !temp->empty() && temp->back() == '\\', "temporary folder");
    if (!temp) {
        return 1;
    }
    std::string folder =
        os.join_path(*temp, "nuvol-smoke-" + std::to_string(GetCurrentProcessId()));
    check(os.create_folder(folder).has_value(), "create folder");
    auto again = os.create_folder(folder);
    check(!again && again.error().already_exists, "a taken folder name");

    std::string path = os.join_path(folder, "Nuvol-0.1.5-installer.exe");
    auto file = os.create_file(path);
    check(file.has_value(), "create file");
    std::vector<std::uint8_t> bytes(300000, 0x5A);
    bytes[0] = 'M';
    check(os.write_all(*file, bytes).has_value(), "write");
    check(os.close_file(*file).has_value(), "close");
    check(read_all(path) == std::string(bytes.begin(), bytes.end()), "bytes on disk");
    auto taken = os.create_file(path);
    check(!taken && taken.error().already_exists, "a taken file name");
    // wine keeps no FILE_ATTRIBUTE_TEMPORARY, so it is not read back here.

    auto names = os.list_folder(folder);
    check(names && *names == std::vector<std::string>{"Nuvol-0.1.5-installer.exe"}, "listing");
    check(os.delete_file(path).has_value(), "delete");
    auto gone = os.delete_file(path);
    check(!gone && gone.error().text.find(" (os error 2)") != std::string::npos,
          "deleting a missing file: " + (gone ? std::string() : gone.error().text));

    check(os.environment_variable("SYSTEMROOT").has_value(), "SYSTEMROOT");
    check(!os.environment_variable("NUVOL_SMOKE_UNSET").has_value(), "unset variable");

    std::string text = system_error_text(2);
    check(text.size() > 13 && text.rfind("OS Error", 0) != 0 &&
              text.substr(text.size() - 13) == " (os error 2)",
          "system text: " + text);

    auto missing = os.launch(os.join_path(folder, "missing.exe"), "/P /UPDATE");
    check(!missing.started() && missing.value == 2 && missing.system_text == text,
          "starting a missing file: " + std::to_string(missing.value));

    // A real start: the stand-in installer writes what it was given.
    std::string installer = os.join_path(folder, "print_args.exe");
    check(CopyFileA(argv[1], installer.c_str(), TRUE) != 0, "copy the stand-in installer");
    std::string parameters = R"(/P /UPDATE /R /ARGS --open "My File.txt" a\"b "" "C:\dir\\")";
    auto started = os.launch(installer, parameters);
    check(started.started(), "start: " + started.system_text);
    std::string args_file = os.join_path(folder, "args.txt");
    for (int i = 0; i < 600 && GetFileAttributesA(args_file.c_str()) == INVALID_FILE_ATTRIBUTES;
         ++i) {
        Sleep(50);
    }
    std::string expected;
    for (const auto& arg : split_command_line(parameters)) {
        expected += "[" + arg + "]\n";
    }
    std::string got = read_all(args_file);
    check(got == expected, "arguments given:\n" + got + "expected:\n" + expected);
    DeleteFileA(args_file.c_str());
    for (int i = 0; i < 100 && !DeleteFileA(installer.c_str()); ++i) {
        Sleep(50);
    }
    RemoveDirectoryA(folder.c_str());

    if (failures != 0) {
        return 1;
    }
    // Left in the buffer: the process end must flush it.
    std::printf("os smoke passed\n");
    os.exit_process(0);
    return 3;
}
