/*
 * Tests `extract_zip` on archives that `make_zip` builds byte by byte. Each test extracts into a
 * `Sandbox`, whose `outside` lists anything that landed outside the target folder. Ordinary files
 * and nested folders must arrive with their bytes. Escaping names, drive letters and names meaning
 * the folder itself must fail as invalid, and symbolic-link entries as unsupported, with nothing
 * left outside and no link created. Further tests cover a symlinked target folder, dot parts in
 * names, an inflated declared size, bytes that are not an archive, and a target that is a file.
 */
#include "updater/zip_extract.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fixtures/temp_dir.hpp"
#include "updater/zip_builder.hpp"

namespace nuvol {
namespace {

namespace fs = std::filesystem;
using test::make_zip;
using test::TempDir;
using test::tree;
using test::ZipEntry;

// Reads the whole file in binary mode so extracted bytes compare exactly.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The archive is extracted into <base>/a/b/out, so that an entry climbing one,
// two or three levels out would show up in b, a or base.
struct Sandbox {
    TempDir base;
    // Initialized after `base` because it is declared after it, so `base.path()` already exists
    // when this runs.
    fs::path out = base.path() / "a" / "b" / "out";
    Sandbox() { fs::create_directories(out); }
    // Lists every path under `base` except `a`, `a/b`, `out` and anything inside `out`.
    std::set<std::string> outside() const {
        auto all = tree(base.path());
        std::set<std::string> rest;
        for (const auto& p : all) {
            // `rfind(prefix, 0) == 0` is a starts-with test; it excludes the contents of `out`.
            if (p != "a" && p != "a/b" && p != "a/b/out" && p.rfind("a/b/out/", 0) != 0) {
                rest.insert(p);
            }
        }
        return rest;
    }
};

TEST(ExtractZip, ExtractsFilesAndSubFoldersWithTheirBytes) {
    Sandbox box;
    // Mode 040755 marks `docs/` as a Unix directory entry; the other entries carry no mode and are
    // plain MS-DOS entries.
    auto zip = make_zip({{"setup.exe", "MZ installer", {}, {}},
                         {"docs/", "", 040755, {}},
                         {"docs/readme.txt", "hello", {}, {}},
                         {"deep/er/file.msi", "msi", {}, {}}});
    ASSERT_TRUE(extract_zip(zip, box.out.string()));
    // `deep` and `deep/er` have no entries of their own, so they must be created as parents of the
    // file.
    EXPECT_EQ(tree(box.out), (std::set<std::string>{"setup.exe", "docs", "docs/readme.txt", "deep",
                                                    "deep/er", "deep/er/file.msi"}));
    EXPECT_EQ(read_file(box.out / "setup.exe"), "MZ installer");
    EXPECT_EQ(read_file(box.out / "docs/readme.txt"), "hello");
    EXPECT_TRUE(box.outside().empty());
}

TEST(ExtractZip, HostileEntriesAreRefusedAndNothingLandsOutside) {
    // The process id makes the absolute target unique, so a leftover from another run cannot fake
    // a failure.
    std::string absolute = "/tmp/nuvol-escape-" + std::to_string(::getpid());
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        const char* prefix;
    };
    // Name escapes and names that mean the folder itself must be reported as invalid, while
    // entries with mode 0120777, which are symbolic links, are reported as unsupported even when
    // they are harmless.
    std::vector<Case> cases = {
        {"parent", {{"../x", "evil", {}, {}}}, "invalid Zip archive: "},
        {"deeper parent",
         {{"ok.txt", "fine", {}, {}}, {"sub/../../../x", "evil", {}, {}}},
         "invalid Zip archive: "},
        {"backslash parent", {{"..\\x", "evil", {}, {}}}, "invalid Zip archive: "},
        {"absolute", {{absolute, "evil", {}, {}}}, "invalid Zip archive: "},
        {"drive letter", {{"C:/x", "evil", {}, {}}}, "invalid Zip archive: "},
        {"symlink out, then a file through it",
         {{"link", "/tmp", 0120777, {}}, {"link/nuvol-escape", "evil", {}, {}}},
         "unsupported Zip archive: "},
        {"symlink to a parent", {{"up", "..", 0120777, {}}}, "unsupported Zip archive: "},
        {"a file named for the folder itself", {{".", "evil", {}, {}}}, "invalid Zip archive: "},
        {"a file named for the folder itself, spelled long",
         {{".//.", "evil", {}, {}}},
         "invalid Zip archive: "},
        {"a link named for the folder itself",
         {{".", "/tmp", 0120777, {}}},
         "invalid Zip archive: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh sandbox per case keeps each check of `outside` independent of the earlier cases.
        Sandbox box;
        auto result = extract_zip(make_zip(c.entries), box.out.string());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text.rfind(c.prefix, 0), 0u) << result.error().text;
        EXPECT_TRUE(box.outside().empty());
        // `symlink_status` confirms that `out` itself was not replaced by a link.
        ASSERT_TRUE(fs::is_directory(fs::symlink_status(box.out)));
        for (const auto& p : tree(box.out)) {
            EXPECT_FALSE(fs::is_symlink(box.out / p)) << p;
        }
        // Also checks the link case's target, `/tmp/nuvol-escape`, outside the sandbox.
        EXPECT_FALSE(fs::exists(absolute));
        EXPECT_FALSE(fs::exists("/tmp/nuvol-escape"));
    }
}

TEST(ExtractZip, AFolderReachedThroughASymbolicLinkIsFine) {
    Sandbox box;
    // The target path passed below goes through this link, and extraction must still succeed and
    // write into the real `out`.
    fs::create_directory_symlink(box.out, box.base.path() / "link");
    auto zip = make_zip({{"sub/setup.exe", "MZ", {}, {}}});
    auto result = extract_zip(zip, (box.base.path() / "link").string());
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(read_file(box.out / "sub/setup.exe"), "MZ");
}

TEST(ExtractZip, NamesWithDotPartsStayInTheFolder) {
    Sandbox box;
    // The `./` directory entry adds nothing, and `.` parts inside names collapse, as the expected
    // tree shows.
    auto zip = make_zip(
        {{"./", "", 040755, {}}, {"./setup.exe", "MZ", {}, {}}, {"sub/./x.txt", "x", {}, {}}});
    ASSERT_TRUE(extract_zip(zip, box.out.string()));
    EXPECT_EQ(tree(box.out), (std::set<std::string>{"setup.exe", "sub", "sub/x.txt"}));
    EXPECT_TRUE(box.outside().empty());
}

TEST(ExtractZip, ADeclaredSizeBeyondTheDataFailsWithoutAHugeFile) {
    Sandbox box;
    // The headers declare a size near 4 GiB while only a few bytes follow.
    auto zip = make_zip({{"big.exe", "only a few bytes", {}, 0xFFFFFFF0u}});
    auto result = extract_zip(zip, box.out.string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text.rfind("invalid Zip archive: ", 0), 0u) << result.error().text;
    EXPECT_TRUE(box.outside().empty());
    for (const auto& p : tree(box.out)) {
        struct stat st {};
        ASSERT_EQ(::lstat((box.out / p).c_str(), &st), 0);
        // Both the size and the allocated blocks are bounded, so neither a truncated nor a sparse
        // huge file is left behind.
        EXPECT_LT(st.st_size, 4096) << p;
        EXPECT_LT(st.st_blocks, 64) << p;
    }
}

TEST(ExtractZip, BytesThatAreNoArchiveFail) {
    Sandbox box;
    // Starts with the local-header signature but ends after three more bytes.
    std::vector<std::uint8_t> junk = {'P', 'K', 3, 4, 0, 0, 0};
    auto result = extract_zip(junk, box.out.string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text.rfind("invalid Zip archive: ", 0), 0u) << result.error().text;
    EXPECT_TRUE(tree(box.out).empty());
}

TEST(ExtractZip, AFolderThatCannotBeWrittenIsAnIoError) {
    Sandbox box;
    auto zip = make_zip({{"setup.exe", "MZ", {}, {}}});
    // The target is a regular file, so the failure is an i/o error rather than an archive error.
    std::ofstream(box.out / "plain") << "a file, not a folder";
    auto result = extract_zip(zip, (box.out / "plain").string());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text.rfind("i/o error: ", 0), 0u) << result.error().text;
}

}  // namespace
}  // namespace nuvol
