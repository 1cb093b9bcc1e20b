#include <gtest/gtest.h>

#include "src/lib/download_events.hpp"

namespace nuvol {
namespace {

using std::filesystem::path;

Url url(std::string_view text) {
    auto parsed = parse_url(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return *parsed;
}

// A file name with a quotation mark, a backslash, a tab, ESC and a non-ASCII letter.
const std::string tricky_name = "a\"b\\c\td\x1b\xC3\xA9.pdf";
const std::string tricky_json = R"(a\"b\\c\td\u001b)"
                                "\xC3\xA9.pdf";

TEST(DownloadDetailJson, EachKindByteForByte) {
    struct Case {
        const char* name;
        DownloadDetail detail;
        std::string json;
    };
    const Case cases[] = {
        {"going",
         {"report.pdf", std::nullopt, 1, std::nullopt, "going"},
         R"({"file":"report.pdf","id":1,"state":"going"})"},
        {"saved",
         {"report.pdf", "Downloads", 1, "nuvol-reveal:1", "saved"},
         R"({"file":"report.pdf","folder":"Downloads","id":1,"reveal":"nuvol-reveal:1","state":"saved"})"},
        {"failed",
         {"", std::nullopt, 18446744073709551615u, std::nullopt, "failed"},
         R"({"file":"","id":18446744073709551615,"state":"failed"})"},
        {"escapes",
         {tricky_name, "dir\\x", 7, "nuvol-reveal:7", "saved"},
         R"({"file":")" + tricky_json +
             R"(","folder":"dir\\x","id":7,"reveal":"nuvol-reveal:7","state":"saved"})"},
        {"every control character",
         {std::string("\x00\x01\b\t\n\x0b\f\r\x1f", 9), std::nullopt, 2, std::nullopt, "going"},
         R"({"file":"\u0000\u0001\b\t\n\u000b\f\r\u001f","id":2,"state":"going"})"},
        {"left unchanged",
         {"/\x7f\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80'<", std::nullopt, 3, std::nullopt,
          "going"},
         "{\"file\":\"/\x7f\xE2\x80\xA8\xE2\x80\xA9\xF0\x9F\x98\x80'<\",\"id\":3,\"state\":"
         "\"going\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(download_detail_json(c.detail), c.json);
    }
}

TEST(PathDisplayName, LastNameElseWholePath) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/Downloads/report.pdf", "report.pdf"},
        {"/home/u/Downloads/", "Downloads"},
        {"/home/u/Downloads/.", "Downloads"},
        {"/home/u/Downloads//./", "Downloads"},
        {"report.pdf", "report.pdf"},
        {"/", "/"},
        {"", ""},
        {"/home/u/..", "/home/u/.."},
        {"..", ".."},
        {".", "."},
        {"./a", "a"},
        {"/a b/\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& [input, name] : cases) {
        EXPECT_EQ(path_display_name(path(input)), name) << input;
    }
}

TEST(PathDisplayName, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"/d/a\xFF"
         "b",
         "a" + fffd + "b"},
        {"/d/\xC3", fffd},  // cut short at the end
        {"/d/\xE2\x82"
         "x",
         fffd + "x"},                                        // one maximal subpart
        {"/d/\xC0\xAF", fffd + fffd},                        // overlong form
        {"/d/\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate
        {"/d/\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {"/d/\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"/\xFF/..", "/" + fffd + "/.."},
    };
    for (const auto& [input, name] : cases) {
        EXPECT_EQ(path_display_name(path(input)), name) << input;
    }
}

TEST(FinishedDownloadDetail, SavedAndFailed) {
    struct Case {
        const char* name;
        const char* url;
        const char* file_path;  // nullptr: none
        std::uint64_t id;
        bool succeeded;
        std::string json;
    };
    const Case cases[] = {
        {"saved", "https://a.test/report.pdf", "/home/u/Downloads/report.pdf", 1, true,
         R"({"file":"report.pdf","folder":"Downloads","id":1,"reveal":"nuvol-reveal:1","state":"saved"})"},
        {"saved under the root", "https://a.test/a.pdf", "/a.pdf", 12, true,
         R"({"file":"a.pdf","folder":"/","id":12,"reveal":"nuvol-reveal:12","state":"saved"})"},
        {"saved with a relative path", "https://a.test/a.pdf", "a.pdf", 2, true,
         R"({"file":"a.pdf","folder":"","id":2,"reveal":"nuvol-reveal:2","state":"saved"})"},
        {"failed with a path", "https://a.test/x", "/d/part.pdf", 3, false,
         R"({"file":"part.pdf","id":3,"state":"failed"})"},
        {"failed, last URL segment kept escaped", "https://a.test/files/a%20b.pdf?x=1#top", nullptr,
         4, false, R"({"file":"a%20b.pdf","id":4,"state":"failed"})"},
        {"failed, URL path ends in a slash", "https://a.test/files/", nullptr, 5, false,
         R"({"file":"","id":5,"state":"failed"})"},
        {"failed, data URL", "data:text/plain,hello/x", nullptr, 6, false,
         R"({"file":"","id":6,"state":"failed"})"},
        {"failed, blob URL", "blob:https://a.test/0b5e-11", nullptr, 7, false,
         R"({"file":"","id":7,"state":"failed"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FinishedDownload finished;
        if (c.file_path)
            finished.file_path = path(c.file_path);
        finished.id = c.id;
        finished.succeeded = c.succeeded;
        EXPECT_EQ(download_detail_json(finished_download_detail(url(c.url), finished)), c.json);
    }
}

}  // namespace
}  // namespace nuvol
