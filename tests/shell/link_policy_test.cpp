#include "src/lib/link_policy.hpp"

#include <gtest/gtest.h>

#include "shell_app.hpp"
#include "stderr_capture.hpp"

namespace nuvol {
namespace {

using std::filesystem::path;
using testing::parse;
using testing::ShellApp;
using testing::StderrCapture;

TEST(RevealId, ReadsOptionalPlusAndDigitsThatFitIn64Bits) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"17", 17},
        {"+17", 17},
        {"0017", 17},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"000018446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"-1", std::nullopt},
        {"++17", std::nullopt},
        {"/17", std::nullopt},
        {"1 7", std::nullopt},
        {"%31", std::nullopt},
        {"17a", std::nullopt},
        {"\xD9\xA1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
    };
    for (const auto& [text, id] : cases) {
        EXPECT_EQ(read_reveal_id(text), id) << text;
    }
}

struct LinkPolicy : ::testing::Test {
    ShellApp shell;
    std::shared_ptr<DownloadRegistry> downloads = std::make_shared<DownloadRegistry>();

    NavigationHandler navigation(std::string_view web_origin) {
        return {shell.app, shell.app, url_origin(parse(web_origin)), downloads};
    }

    // Saves download 17 at `file` (ids 1 to 16 fail).
    void save_download_17(const path& file) {
        for (DownloadToken token = 1; token <= 16; ++token) {
            downloads->finish(token, std::nullopt, false);
        }
        ASSERT_EQ(downloads->finish(17, file, true).id, 17u);
    }
};

TEST_F(LinkPolicy, RevealLinksShowTheSavedFileAndNeverNavigate) {
    save_download_17("/home/u/Downloads/report.pdf");
    NavigationHandler handler = navigation("https://app.nuvol.test/");
    const std::pair<const char*, bool> cases[] = {
        {"nuvol-reveal:17", true},
        {"nuvol-reveal:+17", true},
        {"nuvol-reveal:0017", true},
        {"NUVOL-Reveal:17", true},
        {"nuvol-reveal:17#top", true},
        {"nuvol-reveal:17?x=1", true},
        {"nuvol-reveal:0", false},
        {"nuvol-reveal:16", false},  // failed: never saved
        {"nuvol-reveal:18", false},  // not handed out yet
        {"nuvol-reveal:-1", false},
        {"nuvol-reveal:/17", false},
        {"nuvol-reveal:", false},
        {"nuvol-reveal://17", false},
        {"nuvol-reveal:18446744073709551615", false},
        {"nuvol-reveal:18446744073709551616", false},
    };
    StderrCapture errors;
    for (const auto& [link, reveals] : cases) {
        SCOPED_TRACE(link);
        std::size_t before = shell.opener->revealed().size();
        EXPECT_FALSE(handle_navigation(handler, parse(link)));
        auto revealed = shell.opener->revealed();
        ASSERT_EQ(revealed.size(), before + (reveals ? 1 : 0));
        if (reveals) {
            EXPECT_EQ(revealed.back().path, path("/home/u/Downloads/report.pdf"));
        }
    }
    EXPECT_TRUE(shell.opener->opened_links().empty());
    EXPECT_EQ(errors.text(), "");
}

TEST_F(LinkPolicy, OnlyTheSameOriginStaysInTheWindow) {
    const std::pair<const char*, bool> cases[] = {
        {"https://app.nuvol.test/", true},
        {"https://app.nuvol.test/files/a?b=c#d", true},
        {"https://app.nuvol.test:443/x", true},
        {"HTTPS://APP.Nuvol.TEST/x", true},
        {"https://user:pw@app.nuvol.test/", true},
        {"http://app.nuvol.test/", false},
        {"https://app.nuvol.test:8443/", false},
        {"https://www.app.nuvol.test/", false},
        {"https://nuvol.test/", false},
        {"mailto:someone@nuvol.test", false},
        {"blob:https://app.nuvol.test/5c1e", true},
        // Leaving to other schemes is refused too: see external_open_test.cpp.
    };
    NavigationHandler handler = navigation("https://app.nuvol.test/start");
    for (const auto& [link, stays] : cases) {
        SCOPED_TRACE(link);
        std::size_t before = shell.opener->opened_links().size();
        EXPECT_EQ(handle_navigation(handler, parse(link)), stays);
        auto opened = shell.opener->opened_links();
        ASSERT_EQ(opened.size(), before + (stays ? 0 : 1));
        if (!stays) {
            EXPECT_EQ(opened.back(), parse(link).href());
        }
    }
}

TEST_F(LinkPolicy, AddressesCompareByValue) {
    NavigationHandler v4 = navigation("http://127.0.0.1:8080/");
    EXPECT_TRUE(handle_navigation(v4, parse("http://0x7f.0.0.1:8080/x")));
    EXPECT_FALSE(handle_navigation(v4, parse("http://127.0.0.1:8081/x")));
    EXPECT_FALSE(handle_navigation(v4, parse("http://localhost:8080/x")));
    NavigationHandler v6 = navigation("http://[::1]/");
    EXPECT_TRUE(handle_navigation(v6, parse("http://[0:0:0:0:0:0:0:1]:80/")));
}

TEST_F(LinkPolicy, AnOpaqueWebOriginKeepsNothingButRevealLinks) {
    save_download_17("/home/u/Downloads/report.pdf");
    StderrCapture errors;
    for (const char* origin : {"file:///srv/app/index.html", "data:text/html,app"}) {
        SCOPED_TRACE(origin);
        NavigationHandler handler = navigation(origin);
        EXPECT_FALSE(handle_navigation(handler, parse(origin)));
        EXPECT_FALSE(handle_navigation(handler, parse("https://app.nuvol.test/")));
        EXPECT_FALSE(handle_navigation(handler, parse("nuvol-reveal:17")));
    }
    // Only the https navigations reach the browser; file: and data: stay shut.
    EXPECT_EQ(shell.opener->opened_links(),
              (std::vector<std::string>{"https://app.nuvol.test/", "https://app.nuvol.test/"}));
    EXPECT_EQ(shell.opener->revealed().size(), 2u);
}

TEST_F(LinkPolicy, NewWindowsGoToTheBrowserAndAreRefused) {
    NewWindowHandler handler{shell.app};
    for (const char* link : {"https://app.nuvol.test/same-origin", "https://elsewhere.test/"}) {
        NewWindowResponse answer = handle_new_window(handler, parse(link), {});
        EXPECT_EQ(answer.kind, NewWindowResponse::Kind::refuse);
        EXPECT_EQ(answer.window, nullptr);
    }
    NewWindowFeatures features;
    features.width = 640.0;
    features.height = 480.0;
    NewWindowResponse last =
        handle_new_window_once(NewWindowHandler{shell.app}, parse("mailto:a@b.test"), features);
    EXPECT_EQ(last.kind, NewWindowResponse::Kind::refuse);
    EXPECT_EQ(shell.opener->opened_links(),
              (std::vector<std::string>{"https://app.nuvol.test/same-origin",
                                        "https://elsewhere.test/", "mailto:a@b.test"}));
}

TEST_F(LinkPolicy, OpenerFailuresWriteOneLineAndChangeNothing) {
    save_download_17("/home/u/Down loads/r\xFF.pdf");
    shell.opener->fail_with("no handler for it");
    NavigationHandler handler = navigation("https://app.nuvol.test/");
    StderrCapture errors;
    EXPECT_FALSE(handle_navigation(handler, parse("https://elsewhere.test/a b")));
    EXPECT_FALSE(handle_navigation(handler, parse("nuvol-reveal:17")));
    EXPECT_EQ(handle_new_window(NewWindowHandler{shell.app}, parse("https://x.test"), {}).kind,
              NewWindowResponse::Kind::refuse);
    EXPECT_EQ(errors.text(),
              "Could not open https://elsewhere.test/a%20b in the browser: no handler for it\n"
              "Could not show /home/u/Down loads/r\xEF\xBF\xBD.pdf: no handler for it\n"
              "Could not open https://x.test/ in the browser: no handler for it\n");
    // The registry still holds the path: a later reveal works.
    shell.opener->fail_with(std::nullopt);
    EXPECT_FALSE(handle_navigation_once(std::move(handler), parse("nuvol-reveal:17")));
    EXPECT_EQ(shell.opener->revealed().size(), 2u);
}

}  // namespace
}  // namespace nuvol
