// Extracts each input as a ZIP archive into <base>/a/b/out and stops at once
// when anything appears outside that folder, or a link appears inside it.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "updater/zip_extract.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path& base() {
    static const fs::path path = [] {
        std::string pattern = (fs::temp_directory_path() / "nuvol-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        fs::create_directories(fs::path(pattern) / "a" / "b");
        return fs::path(pattern);
    }();
    return path;
}

void expect_only(const fs::path& folder, const char* name) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != name) {
            std::fprintf(stderr, "written outside the folder: %s\n", entry.path().c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fs::path out = base() / "a" / "b" / "out";
    fs::create_directory(out);
    (void)nuvol::extract_zip({data, size}, out.string());

    expect_only(base(), "a");
    expect_only(base() / "a", "b");
    expect_only(base() / "a" / "b", "out");
    if (!fs::is_directory(fs::symlink_status(out))) {
        std::fprintf(stderr, "the folder itself was replaced\n");
        std::abort();
    }
    for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode) ||
            (S_ISREG(st.st_mode) && st.st_nlink != 1)) {
            std::fprintf(stderr, "link in the folder: %s\n", it->path().c_str());
            std::abort();
        }
        // Keep the walk going even where an entry left a folder unreadable.
        ::chmod(it->path().c_str(), S_ISDIR(st.st_mode) ? 0700 : 0600);
    }
    std::error_code ignored;
    fs::remove_all(out, ignored);
    return 0;
}
