// A stand-in installer for the Windows smoke run: writes the arguments that
// the system split from its command line, one per line in brackets, to
// args.txt beside itself.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

int main() {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    path = path.substr(0, path.find_last_of(L'\\') + 1);
    std::wstring text;
    for (int i = 1; i < count; ++i) {
        text += L"[" + std::wstring(args[i]) + L"]\n";
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
    // Written under another name first, so that the reader never sees half.
    std::wstring part = path + L"args.part";
    HANDLE h = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(h);
    MoveFileW(part.c_str(), (path + L"args.txt").c_str());
    return 0;
}
