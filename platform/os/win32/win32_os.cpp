// The operating-system services on Windows. Paths and texts are UTF-8 on the
// interface and UTF-16 towards the system.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/os/os.hpp"

namespace nuvol::os {
namespace {

// Strict conversions: a text that is not valid UTF-8, or UTF-16 that is not
// valid text, gives nothing.
std::optional<std::wstring> to_wide(std::string_view text) {
    // An empty text is answered here because a zero-length conversion returns 0, which the check
    // below would take for failure.
    if (text.empty()) {
        return std::wstring();
    }
    // The first call has no output buffer and only measures the UTF-16 length.
    // MB_ERR_INVALID_CHARS makes any invalid UTF-8 sequence fail with 0 instead of becoming
    // U+FFFD.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) {
        return std::nullopt;
    }
    // The second call fills a buffer of exactly the measured length. No terminator is counted
    // because the input length is passed explicitly.
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), n);
    return out;
}

std::optional<std::string> to_utf8(std::wstring_view text) {
    if (text.empty()) {
        return std::string();
    }
    // Same two-step pattern as to_wide. WC_ERR_INVALID_CHARS rejects unpaired surrogates instead
    // of replacing them.
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                                static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), n, nullptr, nullptr);
    return out;
}

// The flag is set for both codes Windows uses for a name that is already taken:
// ERROR_ALREADY_EXISTS from CreateDirectoryW and ERROR_FILE_EXISTS from CreateFileW with
// CREATE_NEW.
OsError error_of(DWORD code) {
    return OsError{system_error_text(static_cast<int>(code)),
                   code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS};
}

// Must run right after the failing call, before another call can overwrite the thread's last-error
// value.
OsError last_error() {
    return error_of(GetLastError());
}

// A path that is not valid text cannot name a file.
std::optional<std::wstring> wide_path(const std::string& path) {
    return to_wide(path);
}

OsError not_text() {
    return error_of(ERROR_NO_UNICODE_TRANSLATION);
}

HANDLE handle_of(File file) {
    return reinterpret_cast<HANDLE>(file.handle);
}

class Win32Os final : public Os {
  public:
    OsResult<std::string> temporary_folder() override {
        using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
        // GetTempPath2W is looked up at run time, so the code still runs where kernel32 lacks it;
        // it then falls back to GetTempPathW.
        auto get = reinterpret_cast<GetTempPath2>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
        wchar_t buffer[MAX_PATH + 1];
        DWORD n = get != nullptr ? get(MAX_PATH + 1, buffer) : GetTempPathW(MAX_PATH + 1, buffer);
        // 0 means failure. A value above the buffer size is the length the path would need, so an
        // over-long path is also an error.
        if (n == 0 || n > MAX_PATH + 1) {
            return unexpected(last_error());
        }
        auto text = to_utf8(std::wstring_view(buffer, n));
        if (!text) {
            return unexpected(not_text());
        }
        return *text;
    }

    std::string join_path(std::string_view folder, std::string_view name) const override {
        std::string path(folder);
        // Adds a backslash unless the folder already ends with either separator. "C:\tmp" and "a"
        // give "C:\tmp\a", "C:\tmp\" gives the same, and an empty folder gives "\a".
        if (path.empty() || (path.back() != '\\' && path.back() != '/')) {
            path.push_back('\\');
        }
        path.append(name);
        return path;
    }

    OsStatus create_folder(const std::string& path) override {
        auto wide = wide_path(path);
        if (!wide) {
            return unexpected(not_text());
        }
        if (!CreateDirectoryW(wide->c_str(), nullptr)) {
            return unexpected(last_error());
        }
        return {};
    }

    OsResult<File> create_file(const std::string& path) override {
        auto wide = wide_path(path);
        if (!wide) {
            return unexpected(not_text());
        }
        // Share mode 0 keeps other opens out while the handle lives. CREATE_NEW fails on an
        // existing name, so the caller gets an error flagged as already existing and no file is
        // overwritten.
        HANDLE h = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return unexpected(last_error());
        }
        // The handle travels as an integer inside File and handle_of turns it back; close_file
        // releases it.
        return File{reinterpret_cast<std::intptr_t>(h)};
    }

    OsStatus write_all(File file, std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // Each call writes at most 2^30 bytes, so the count fits a DWORD. After a short write,
            // done advances and the loop carries on from there.
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(handle_of(file), bytes.data() + done, chunk, &written, nullptr)) {
                return unexpected(last_error());
            }
            // A call that succeeds but writes nothing would loop forever, so it is reported as a
            // write fault.
            if (written == 0) {
                return unexpected(error_of(ERROR_WRITE_FAULT));
            }
            done += written;
        }
        return {};
    }

    OsStatus close_file(File file) override {
        if (!CloseHandle(handle_of(file))) {
            return unexpected(last_error());
        }
        return {};
    }

    OsStatus delete_file(const std::string& path) override {
        auto wide = wide_path(path);
        if (!wide) {
            return unexpected(not_text());
        }
        if (!DeleteFileW(wide->c_str())) {
            return unexpected(last_error());
        }
        return {};
    }

    OsResult<std::vector<std::string>> list_folder(const std::string& path) override {
        // The "*" pattern matches every entry of the folder.
        auto wide = wide_path(join_path(path, "*"));
        if (!wide) {
            return unexpected(not_text());
        }
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(wide->c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            return unexpected(last_error());
        }
        std::vector<std::string> names;
        for (;;) {
            std::wstring_view name = data.cFileName;
            // "." and ".." are left out. A single name that is not valid UTF-16 fails the whole
            // listing.
            if (name != L"." && name != L"..") {
                auto text = to_utf8(name);
                if (!text) {
                    FindClose(find);
                    return unexpected(not_text());
                }
                names.push_back(std::move(*text));
            }
            // The find handle is closed on every exit path. ERROR_NO_MORE_FILES is the normal end
            // of the listing; any other code is an error.
            if (!FindNextFileW(find, &data)) {
                DWORD code = GetLastError();
                FindClose(find);
                if (code != ERROR_NO_MORE_FILES) {
                    return unexpected(error_of(code));
                }
                break;
            }
        }
        return names;
    }

    std::optional<std::string> environment_variable(const std::string& name) override {
        auto wide_name = to_wide(name);
        if (!wide_name) {
            return std::nullopt;
        }
        std::wstring value(256, L'\0');
        for (;;) {
            // Cleared first so a return of 0 can be told apart. A set error means the lookup
            // failed, while ERROR_SUCCESS means the variable exists with an empty value.
            SetLastError(ERROR_SUCCESS);
            DWORD n = GetEnvironmentVariableW(wide_name->c_str(), value.data(),
                                              static_cast<DWORD>(value.size()));
            if (n == 0) {
                if (GetLastError() != ERROR_SUCCESS) {
                    return std::nullopt;  // not set
                }
                return std::string();
            }
            // On success n excludes the terminator and is below the buffer size. When the buffer
            // is too small, n is the size needed including the terminator: a 300-character value
            // first gives 301, the buffer grows to 301, and the second call gives 300.
            if (n < value.size()) {
                value.resize(n);
                // A value that is not valid UTF-16 gives nullopt, the same as an unset variable.
                return to_utf8(value);
            }
            value.resize(n);
        }
    }

    LaunchResult launch(const std::string& file, const std::string& parameters) override {
        auto wide_file = to_wide(file);
        auto wide_parameters = to_wide(parameters);
        if (!wide_file || !wide_parameters) {
            return LaunchResult{ERROR_FILE_NOT_FOUND,
                                system_error_text(ERROR_NO_UNICODE_TRANSLATION)};
        }
        HINSTANCE h = ShellExecuteW(nullptr, L"open", wide_file->c_str(), wide_parameters->c_str(),
                                    nullptr, SW_SHOW);
        auto value = reinterpret_cast<std::intptr_t>(h);
        // ShellExecuteW signals success with a value above 32. Smaller values are error codes, and
        // their text is looked up.
        if (value > 32) {
            return LaunchResult{value, {}};
        }
        return LaunchResult{value, system_error_text(static_cast<int>(value))};
    }

    void exit_process(int code) override {
        // Both the C++ stream and the C stdout buffer are flushed, so pending output is written
        // before ExitProcess ends the process.
        std::cout.flush();
        std::fflush(stdout);
        ExitProcess(static_cast<UINT>(code));
    }
};

}  // namespace

std::string system_error_text(int code) {
    DWORD lookup = static_cast<DWORD>(code);
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE module = nullptr;
    // Status codes of the NT layer carry bit 28; their texts live in NTDLL.
    if ((lookup & 0x10000000u) != 0) {
        if (HMODULE ntdll = GetModuleHandleW(L"NTDLL.DLL")) {
            module = ntdll;
            flags |= FORMAT_MESSAGE_FROM_HMODULE;
            // The bit is cleared only when NTDLL is found. Otherwise the full code goes to the
            // system's own message table.
            lookup &= ~0x10000000u;
        }
    }
    wchar_t buffer[2048];
    DWORD n = FormatMessageW(flags, module, lookup, 0, buffer, 2048, nullptr);
    std::string description;
    if (n == 0) {
        description = "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
                      std::to_string(GetLastError()) + ")";
    } else {
        std::wstring_view text(buffer, n);
        // System messages end with a line break, trimmed here so the suffix stays on the same
        // line: code 2 gives "The system cannot find the file specified. (os error 2)".
        while (!text.empty() &&
               (text.back() == L' ' || text.back() == L'\t' || text.back() == L'\r' ||
                text.back() == L'\n' || text.back() == L'\f')) {
            text.remove_suffix(1);
        }
        auto utf8 = to_utf8(text);
        description = utf8 ? *utf8
                           : "OS Error " + std::to_string(code) +
                                 " (FormatMessageW() returned invalid UTF-16)";
    }
    return description + " (os error " + std::to_string(code) + ")";
}

Os& system_os() {
    // One instance for the whole process, built on the first call; C++ makes this initialisation
    // thread-safe.
    static Win32Os os;
    return os;
}

}  // namespace nuvol::os
