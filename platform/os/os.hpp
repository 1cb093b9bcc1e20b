#pragma once
// The few operating-system services the installer hand-over needs, behind one
// narrow interface: the temporary folder, new folders and files, listing a
// folder, an environment variable, starting a file with a parameter string and
// ending the process. The interface carries no type of any one system; the
// POSIX side (platform/os/posix) is the one built here, the Win32 side
// (platform/os/win32) is cross-built with mingw-w64 for the tests under wine
// (tests/os/win32).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace nuvol::os {

// A failed operating-system call: the system's description of its code, then
// " (os error " + the code + ")". `already_exists` tells a taken name apart
// from every other failure of a create call.
struct OsError {
    std::string text;
    bool already_exists = false;
};

template <class T>
using OsResult = Expected<T, OsError>;
using OsStatus = Expected<void, OsError>;

// An open file. The value is the system's own handle, kept as a number.
struct File {
    std::intptr_t handle = -1;
};

// What a start of a file gave, read the way the Windows shell answers: a value
// above 32 means that the file was started. Below that, `system_text` holds the
// system's text for the failure ("description (os error N)"), where it has one.
struct LaunchResult {
    std::intptr_t value = 0;
    std::string system_text;

    bool started() const { return value > 32; }
};

class Os {
  public:
    virtual ~Os() = default;

    // The user's temporary folder.
    virtual OsResult<std::string> temporary_folder() = 0;
    // `name` inside `folder`, with the system's folder separator.
    virtual std::string join_path(std::string_view folder, std::string_view name) const = 0;
    // Creates the folder new; a taken name fails with `already_exists`.
    virtual OsStatus create_folder(const std::string& path) = 0;
    // Creates the file new for reading and writing (never opens an existing one);
    // a taken name fails with `already_exists`.
    virtual OsResult<File> create_file(const std::string& path) = 0;
    // Writes every byte, or fails.
    virtual OsStatus write_all(File file, std::span<const std::uint8_t> bytes) = 0;
    virtual OsStatus close_file(File file) = 0;
    virtual OsStatus delete_file(const std::string& path) = 0;
    // The folder's own entries (no "." or ".."), in the order the system lists them.
    virtual OsResult<std::vector<std::string>> list_folder(const std::string& path) = 0;
    // The variable's value when it is set and is valid text.
    virtual std::optional<std::string> environment_variable(const std::string& name) = 0;
    // Starts `file` with `parameters` (one command-line text), without waiting
    // for it. The started program inherits the current folder.
    virtual LaunchResult launch(const std::string& file, const std::string& parameters) = 0;
    // Flushes standard output and ends the process at once with `code`; nothing
    // else runs. Returns only where a test put something else in its place.
    virtual void exit_process(int code) = 0;
};

// The running system's implementation.
Os& system_os();

// The system's text for an error code of its own: "description (os error N)".
std::string system_error_text(int code);

// Splits a command-line parameter text into arguments the way the Windows
// command line does: white space (space, tab) separates arguments outside
// double quotes; 2n backslashes before a double quote give n backslashes and the
// quote opens or closes a quoted part; 2n+1 backslashes before it give n
// backslashes and a literal quote; two double quotes inside a quoted part give
// one literal quote; backslashes elsewhere are literal.
std::vector<std::string> split_command_line(std::string_view parameters);

}  // namespace nuvol::os
