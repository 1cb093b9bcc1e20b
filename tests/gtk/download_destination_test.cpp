/*
 * Tests reserve_unique_file in a new temporary folder for each test: it picks a name not yet in
 * use, creates it as an empty file, makes missing folders, and fails with a text that names a
 * folder it cannot make.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gtk/downloads.hpp"

namespace nuvol::gtk {
namespace {

namespace fs = std::filesystem;

class DownloadDestination : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the Xs in place, so the pattern has to be a writable array; afterwards
        // it names the folder that was created.
        char pattern[] = "/tmp/nuvol-downloads-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path root_;
};

TEST_F(DownloadDestination, NeverReusesAnExistingNameAndLeavesTheFileAlone) {
    struct Case {
        std::vector<std::string> existing;
        std::string suggested;
        std::string expected;
    };
    // The counter goes before the last extension only: "archive.tar.gz" becomes "archive.tar
    // (1).gz", while "README" and ".profile", which have no extension, take it at the end.
    const Case cases[] = {
        {{}, "report.pdf", "report.pdf"},
        {{"report.pdf"}, "report.pdf", "report (1).pdf"},
        {{"report.pdf", "report (1).pdf"}, "report.pdf", "report (2).pdf"},
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"},
        {{"README"}, "README", "README (1)"},
        {{".profile"}, ".profile", ".profile (1)"},
    };
    for (const Case& c : cases) {
        // Each case gets its own subfolder, named by its index from 0 to 5, so files left by one
        // case cannot affect the names chosen in another.
        fs::path folder = root_ / std::to_string(&c - cases);
        fs::create_directories(folder);
        for (const auto& name : c.existing) {
            write(folder / name, "kept: " + name);
        }
        auto reserved = reserve_unique_file(folder, c.suggested);
        ASSERT_TRUE(reserved) << reserved.error().text;
        EXPECT_EQ(*reserved, folder / c.expected) << c.suggested;
        EXPECT_TRUE(fs::is_regular_file(*reserved));
        // The reservation is an empty file, and the existing files checked below keep their
        // contents.
        EXPECT_EQ(fs::file_size(*reserved), 0u);
        for (const auto& name : c.existing) {
            EXPECT_EQ(read(folder / name), "kept: " + name);
        }
    }
}

TEST_F(DownloadDestination, MakesAMissingFolder) {
    fs::path folder = root_ / "not" / "there";
    auto reserved = reserve_unique_file(folder, "a.txt");
    ASSERT_TRUE(reserved) << reserved.error().text;
    EXPECT_EQ(*reserved, folder / "a.txt");
}

TEST_F(DownloadDestination, FailsWithATextWhenTheFolderCannotBeMade) {
    // A regular file stands where a folder is needed, so creating root_/file/sub has to fail.
    write(root_ / "file", "x");
    auto reserved = reserve_unique_file(root_ / "file" / "sub", "a.txt");
    ASSERT_FALSE(reserved);
    EXPECT_NE(reserved.error().text.find((root_ / "file" / "sub").string()), std::string::npos)
        << reserved.error().text;
}

}  // namespace
}  // namespace nuvol::gtk
