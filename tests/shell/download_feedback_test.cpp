// A download from start to toast: page events, the focus rule and the toast.
#include <gtest/gtest.h>

#include "fake/fake_webview.hpp"
#include "shell_app.hpp"
#include "src/lib/download_events.hpp"
#include "src/lib/download_notifications.hpp"
#include "stderr_capture.hpp"

namespace nuvol {
namespace {

using std::filesystem::path;
using testing::parse;
using testing::ShellApp;
using testing::StderrCapture;

std::string event_script(const std::string& json) {
    return "window.dispatchEvent(new CustomEvent('nuvol:download', { detail: " + json + " }))";
}

struct DownloadFeedback : ::testing::Test {
    ShellApp shell;
    std::shared_ptr<FakeWindow> window = make_window();
    // The number of page events raised when each toast was shown.
    std::vector<std::size_t> scripts_at_toast;

    DownloadFeedback() {
        window->set_focus(false);
        shell.notifications->on_show([this](const NotificationData&) {
            scripts_at_toast.push_back(window->webview().scripts().size());
        });
    }

    std::shared_ptr<FakeWindow> make_window() {
        WebWindowSpec spec;
        spec.label = "main";
        spec.download_hook = [handler =
                                  DownloadHandler{shell.app, std::make_shared<DownloadRegistry>()}](
                                 WebView& web_view, DownloadHookEvent& event) {
            return handle_download(handler, web_view, event);
        };
        return FakeWindow::make(std::move(spec));
    }

    // Registers the listener as the setup step does.
    void listen() {
        Status added = shell.notifications->add_action_listener(
            [app = shell.app](const NotificationAction& action) {
                handle_notification_action(app, action);
            });
        ASSERT_TRUE(added);
    }

    // Starts a download as the platform does, under a token of its own.
    DownloadToken start(const char* url, path destination) {
        DownloadToken token = ++last_token;
        DownloadHookEvent event = DownloadStarted{token, parse(url), destination};
        EXPECT_TRUE(window->download(event));
        EXPECT_EQ(std::get<DownloadStarted>(event).destination, destination);
        return token;
    }
    // Finishes the download of `token`; without one, a download never started.
    bool finish(const char* url, std::optional<path> saved, bool success,
                std::optional<DownloadToken> token = std::nullopt) {
        DownloadHookEvent event =
            DownloadFinished{token ? *token : ++last_token, parse(url), std::move(saved), success};
        return window->download(event);
    }
    DownloadToken last_token = 0;
};

TEST_F(DownloadFeedback, SavedDownloadTellsThePageThenShowsTheToast) {
    const path file = "/home/u/Downloads/report.pdf";
    DownloadToken token = start("https://app.nuvol.test/files/report.pdf", file);
    EXPECT_TRUE(finish("https://app.nuvol.test/files/report.pdf", file, true, token));

    EXPECT_EQ(window->webview().scripts(),
              (std::vector<std::string>{
                  event_script(R"({"file":"report.pdf","id":1,"state":"going"})"),
                  event_script(R"({"file":"report.pdf","folder":"Downloads","id":1,)"
                               R"("reveal":"nuvol-reveal:1","state":"saved"})")}));
    auto shown = shell.notifications->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Downloaded report.pdf");
    EXPECT_EQ(shown[0].body, "Click to show it in its folder.");
    EXPECT_EQ(shown[0].extra_data,
              (std::map<std::string, nlohmann::json>{{"saved", "/home/u/Downloads/report.pdf"}}));
    EXPECT_EQ(scripts_at_toast, std::vector<std::size_t>{2});
}

TEST_F(DownloadFeedback, FailedDownloadShowsTheFailureToast) {
    EXPECT_TRUE(finish("https://app.nuvol.test/files/a%20b.pdf?x=1#top", std::nullopt, true));
    EXPECT_EQ(
        window->webview().scripts(),
        std::vector<std::string>{event_script(R"({"file":"a%20b.pdf","id":1,"state":"failed"})")});
    auto shown = shell.notifications->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Download failed");
    EXPECT_EQ(shown[0].body, "The file was not saved. Try downloading it again.");
    EXPECT_TRUE(shown[0].extra_data.empty());
}

TEST_F(DownloadFeedback, ToastOnlyWithoutTheFocusAndAFailedQueryCountsAsNone) {
    const std::pair<Expected<bool, Error>, bool> cases[] = {
        {true, false},
        {false, true},
        {unexpected(Error{"the window is gone"}), true},
    };
    StderrCapture errors;
    for (const auto& [focus, toast] : cases) {
        window->set_focus(focus);
        std::size_t before = shell.notifications->shown().size();
        EXPECT_TRUE(finish("https://app.nuvol.test/f.pdf", path("/d/f.pdf"), true));
        EXPECT_EQ(shell.notifications->shown().size(), before + (toast ? 1 : 0));
    }
    EXPECT_EQ(window->webview().scripts().size(), 3u);
    EXPECT_EQ(scripts_at_toast, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(errors.text(), "");
}

TEST_F(DownloadFeedback, FailuresWriteOneLineEachAndTheDownloadGoesOn) {
    window->webview().fail_scripts(Error{"the page is gone"});
    shell.notifications->fail_show("the notification daemon said no");
    StderrCapture errors;
    DownloadToken token = start("https://app.nuvol.test/f.pdf", "/d/f.pdf");
    EXPECT_TRUE(finish("https://app.nuvol.test/f.pdf", std::nullopt, true, token));
    EXPECT_EQ(errors.text(),
              "Could not tell the page about a download: the page is gone\n"
              "Could not tell the page about a download: the page is gone\n"
              "Could not show the download notification: the notification daemon said no\n");

    // The registry kept counting and saved the file despite the failures.
    window->webview().fail_scripts(std::nullopt);
    start("https://app.nuvol.test/g.pdf", "/d/g.pdf");
    EXPECT_EQ(window->webview().scripts(),
              std::vector<std::string>{event_script(R"({"file":"g.pdf","id":2,"state":"going"})")});
}

TEST_F(DownloadFeedback, AToastThatFailsLaterWritesItsLineOnceAndHoldsNothingUp) {
    // The server answers only after the download has been reported.
    shell.notifications->hold_outcomes();
    shell.notifications->fail_show("Timeout was reached");
    StderrCapture errors;
    DownloadToken token = start("https://app.nuvol.test/f.pdf", "/d/f.pdf");
    EXPECT_TRUE(finish("https://app.nuvol.test/f.pdf", std::nullopt, true, token));
    start("https://app.nuvol.test/g.pdf", "/d/g.pdf");
    EXPECT_EQ(window->webview().scripts().size(), 3u);
    EXPECT_EQ(errors.text(), "");

    EXPECT_EQ(shell.notifications->settle_outcomes(), 1u);
    EXPECT_EQ(errors.text(), "Could not show the download notification: Timeout was reached\n");
}

TEST_F(DownloadFeedback, OneShotEntryRunsTheSameBody) {
    auto downloads = std::make_shared<DownloadRegistry>();
    DownloadHookEvent event =
        DownloadFinished{1, parse("https://a.test/x.pdf"), path("/x.pdf"), true};
    EXPECT_TRUE(
        handle_download_once(DownloadHandler{shell.app, downloads}, window->webview(), event));
    EXPECT_EQ(downloads.use_count(), 1);
    EXPECT_EQ(downloads->saved_path(1), path("/x.pdf"));
    EXPECT_EQ(
        window->webview().scripts(),
        std::vector<std::string>{event_script(
            R"({"file":"x.pdf","folder":"/","id":1,"reveal":"nuvol-reveal:1","state":"saved"})")});
}

TEST_F(DownloadFeedback, OnlyATapOnASavedFileToastRevealsIt) {
    listen();
    NotificationData saved{1, "Downloaded r.pdf", "", {{"saved", "/home/u/Downloads/r.pdf"}}};
    NotificationData failed{2, "Download failed", "", {}};
    NotificationData not_text{3, "", "", {{"saved", 17}}};
    NotificationData other_key{4, "", "", {{"path", "/home/u/Downloads/r.pdf"}}};
    const std::pair<NotificationAction, bool> cases[] = {
        {{"tap", saved}, true},   {{"Tap", saved}, false},    {{"tap ", saved}, false},
        {{"", saved}, false},     {{"open", saved}, false},   {{"tap", std::nullopt}, false},
        {{"tap", failed}, false}, {{"tap", not_text}, false}, {{"tap", other_key}, false},
    };
    StderrCapture errors;
    for (const auto& [action, reveals] : cases) {
        SCOPED_TRACE(action.id);
        std::size_t before = shell.opener->revealed().size();
        std::thread::id service_thread = shell.notifications->deliver(action);
        auto revealed = shell.opener->revealed();
        ASSERT_EQ(revealed.size(), before + (reveals ? 1 : 0));
        if (reveals) {
            EXPECT_EQ(revealed.back().path, path("/home/u/Downloads/r.pdf"));
            EXPECT_EQ(revealed.back().thread, service_thread);
            EXPECT_NE(service_thread, std::this_thread::get_id());
        }
    }
    EXPECT_EQ(errors.text(), "");
}

TEST_F(DownloadFeedback, AClickOnTheShownToastRevealsItsWholePath) {
    listen();
    const path file = "/home/u/Down\xFFloads/r.pdf";
    EXPECT_TRUE(finish("https://app.nuvol.test/r.pdf", file, true));
    auto shown = shell.notifications->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].extra_data.at("saved"), "/home/u/Down\xEF\xBF\xBDloads/r.pdf");

    shell.opener->fail_with("no file manager");
    StderrCapture errors;
    shell.notifications->deliver({"tap", shown[0]});
    auto revealed = shell.opener->revealed();
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0].path, path("/home/u/Down\xEF\xBF\xBDloads/r.pdf"));
    EXPECT_EQ(errors.text(),
              "Could not show /home/u/Down\xEF\xBF\xBDloads/r.pdf: no file manager\n");
}

}  // namespace
}  // namespace nuvol
