// What a page can have opened outside the app: only mailto, tel, http and
// https URLs reach the system's default handler; everything else is refused
// in the window and reported on standard error.
#include <gtest/gtest.h>

#include <string>

#include "platform/stderr.hpp"
#include "shell_app.hpp"
#include "src/lib/link_policy.hpp"
#include "stderr_capture.hpp"

namespace nuvol {
namespace {

using testing::parse;
using testing::ShellApp;
using testing::StderrCapture;

struct Case {
    const char* link;
    const char* opened;  // what reaches the default handler; nullptr: nothing
    const char* scheme;  // named in the refusal line when nothing is opened
};

const Case cases[] = {
    {"https://elsewhere.test/a?b=c#d", "https://elsewhere.test/a?b=c#d", nullptr},
    {"HTTPS://Elsewhere.TEST", "https://elsewhere.test/", nullptr},
    {"http://elsewhere.test/a b", "http://elsewhere.test/a%20b", nullptr},
    {"http://app.nuvol.test/", "http://app.nuvol.test/", nullptr},
    {"mailto:someone@nuvol.test?subject=Hi", "mailto:someone@nuvol.test?subject=Hi", nullptr},
    {"MAILTO:someone@nuvol.test", "mailto:someone@nuvol.test", nullptr},
    {"tel:+1-555-0100", "tel:+1-555-0100", nullptr},
    {"file:///usr/bin/xcalc", nullptr, "file"},
    {"file://server/share/run.desktop", nullptr, "file"},
    {"data:text/html,<script>alert(1)</script>", nullptr, "data"},
    {"javascript:alert('https://x.test/')", nullptr, "javascript"},
    {"calculator:1+1", nullptr, "calculator"},
    {"calculator:https://x.test/", nullptr, "calculator"},
    {"Calculator://https://x.test/", nullptr, "calculator"},
    {"httpx://x.test/", nullptr, "httpx"},
    {"mailtox:someone@nuvol.test", nullptr, "mailtox"},
    {"wss://app.nuvol.test/", nullptr, "wss"},
    {"ftp://files.nuvol.test/a", nullptr, "ftp"},
    {"about:blank", nullptr, "about"},
    {"blob:http://app.nuvol.test/5c1e", nullptr, "blob"},
    {"nuvol-revealx:1", nullptr, "nuvol-revealx"},
};

struct ExternalOpen : ::testing::Test {
    ShellApp shell;
    NavigationHandler navigation{shell.app, shell.app, url_origin(parse("https://app.nuvol.test/")),
                                 std::make_shared<DownloadRegistry>()};
    NewWindowHandler new_window{shell.app};

    // Runs `act` for every case and checks what reached the handler and what
    // standard error shows.
    template <typename Act>
    void check_each(Act act) {
        StderrCapture errors;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.link);
            std::size_t links_before = shell.opener->opened_links().size();
            std::size_t errors_before = errors.text().size();
            act(parse(c.link));
            auto links = shell.opener->opened_links();
            std::string written = errors.text().substr(errors_before);
            if (c.opened != nullptr) {
                ASSERT_EQ(links.size(), links_before + 1);
                EXPECT_EQ(links.back(), c.opened);
                EXPECT_EQ(written, "");
            } else {
                EXPECT_EQ(links.size(), links_before);
                EXPECT_EQ(written, "Could not open " + parse(c.link).href() +
                                       " in the browser: the scheme \"" + c.scheme +
                                       "\" is not opened outside the app\n");
            }
        }
    }
};

TEST_F(ExternalOpen, NavigationsAwayAreRefusedAndOnlyTheDefaultScopeIsOpened) {
    check_each([&](const Url& url) { EXPECT_FALSE(handle_navigation(navigation, url)); });
}

TEST_F(ExternalOpen, NewWindowsAreRefusedAndOnlyTheDefaultScopeIsOpened) {
    check_each([&](const Url& url) {
        EXPECT_EQ(handle_new_window(new_window, url, {}).kind, NewWindowResponse::Kind::refuse);
    });
}

// A page chooses the address a line names: the line names its beginning.
TEST_F(ExternalOpen, LinesNameAtMostTheFirst200CharactersOfAnAddress) {
    std::string long_data = "data:text/plain," + std::string(5000, 'x');
    std::string long_link = "https://x.test/" + std::string(300, 'a');
    StderrCapture errors;
    EXPECT_FALSE(handle_navigation(navigation, parse(long_data)));
    shell.opener->fail_with("no handler for it");
    EXPECT_FALSE(handle_navigation(navigation, parse(long_link)));
    EXPECT_EQ(errors.text(), "Could not open " + long_data.substr(0, 200) +
                                 "... in the browser: the scheme \"data\" is not opened outside "
                                 "the app\nCould not open " +
                                 long_link.substr(0, 200) +
                                 "... in the browser: no handler for it\n");
}

TEST(NamedAddress, CutsAfter200Characters) {
    const std::string e_acute = "\xC3\xA9";  // one character, two bytes
    std::string two_hundred_e;
    for (int i = 0; i < 200; ++i) {
        two_hundred_e += e_acute;
    }
    const struct {
        std::string address;
        std::string named;
    } cases[] = {
        {"", ""},
        {std::string(200, 'a'), std::string(200, 'a')},
        {std::string(201, 'a'), std::string(200, 'a') + "..."},
        {std::string(199, 'a') + e_acute, std::string(199, 'a') + e_acute},
        {two_hundred_e, two_hundred_e},
        {two_hundred_e + "x", two_hundred_e + "..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(named_address(c.address), c.named) << c.address.size() << " bytes";
    }
}

}  // namespace
}  // namespace nuvol
