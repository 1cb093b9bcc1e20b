#include "src/lib/setup.hpp"

#include <gtest/gtest.h>

#include "shell_app.hpp"
#include "src/update/update_check.hpp"

namespace nuvol {

// Stands in for the update check: records each call and answers as told.
namespace testing {
struct UpdateCheckDouble {
    std::vector<std::shared_ptr<AppState>> calls;
    std::optional<Error> error;
};
UpdateCheckDouble& update_check_double() {
    static UpdateCheckDouble state;
    return state;
}
}  // namespace testing

Status start_update_check(const ApplicationHandle& app) {
    auto& state = testing::update_check_double();
    state.calls.push_back(app.state());
    if (state.error)
        return unexpected(*state.error);
    return {};
}

namespace {

using std::filesystem::path;
using testing::parse;
using testing::ShellApp;

struct SetupApp : ::testing::Test {
    SetupApp() { testing::update_check_double() = {}; }
    ~SetupApp() override { testing::update_check_double() = {}; }
};

TEST_F(SetupApp, BuildsTheMainWindowOnTheWebOrigin) {
    ShellApp shell;
    ASSERT_TRUE(setup_app(shell.app, parse("https://app.nuvol.test/start?x#y")));

    EXPECT_EQ(testing::update_check_double().calls.size(), 1u);
    EXPECT_EQ(shell.notifications->listener_count(), 1u);
    auto windows = shell.backend().windows();
    ASSERT_EQ(windows.size(), 1u);
    const WebWindowSpec& spec = windows[0]->spec();
    EXPECT_EQ(spec.label, "main");
    EXPECT_EQ(spec.title, "Nuvol");
    EXPECT_EQ(spec.start_url.href(), "https://app.nuvol.test/start?x#y");
    ASSERT_TRUE(spec.client_size && spec.min_client_size);
    EXPECT_EQ(spec.client_size->width, 1280.0);
    EXPECT_EQ(spec.client_size->height, 820.0);
    EXPECT_EQ(spec.min_client_size->width, 360.0);
    EXPECT_EQ(spec.min_client_size->height, 560.0);
    EXPECT_TRUE(spec.navigation_hook && spec.new_window_hook && spec.download_hook);
}

TEST_F(SetupApp, TheHandlersShareOneRegistryAndTheListenerReveals) {
    ShellApp shell;
    ASSERT_TRUE(setup_app(shell.app, parse("https://app.nuvol.test/")));
    auto window = shell.backend().window("main");
    ASSERT_TRUE(window);

    EXPECT_TRUE(window->navigate(window->spec().start_url));
    EXPECT_FALSE(window->navigate(parse("https://other.test/")));
    EXPECT_EQ(window->request_new_window(parse("https://app.nuvol.test/popup")).kind,
              NewWindowResponse::Kind::refuse);
    EXPECT_EQ(shell.opener->opened_links(),
              (std::vector<std::string>{"https://other.test/", "https://app.nuvol.test/popup"}));

    window->set_focus(false);
    DownloadHookEvent started = DownloadStarted{parse("https://app.nuvol.test/r.pdf"), "/d/r.pdf"};
    DownloadHookEvent finished = DownloadFinished{parse("https://app.nuvol.test/r.pdf"), {}, true};
    EXPECT_TRUE(window->download(started));
    EXPECT_TRUE(window->download(finished));
    EXPECT_FALSE(window->navigate(parse("nuvol-reveal:1")));

    auto shown = shell.notifications->shown();
    ASSERT_EQ(shown.size(), 1u);
    shell.notifications->deliver({"tap", shown[0]});
    auto revealed = shell.opener->revealed();
    ASSERT_EQ(revealed.size(), 2u);
    EXPECT_EQ(revealed[0].path, path("/d/r.pdf"));
    EXPECT_EQ(revealed[1].path, path("/d/r.pdf"));
}

TEST_F(SetupApp, EachFailureStopsTheStepsAfterIt) {
    struct Case {
        const char* name;
        std::optional<Error> update_error, listener_error, window_error;
        std::string error;
        std::size_t listeners;
    };
    const Case cases[] = {
        {"updater not added", Error{"bad settings"}, std::nullopt, std::nullopt, "bad settings", 0},
        {"listener refused", std::nullopt, Error{"no bus"}, std::nullopt, "no bus", 0},
        {"window not built", std::nullopt, std::nullopt, Error{"no display"}, "no display", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::update_check_double() = {{}, c.update_error};
        FakeBackendOptions options;
        options.build_window_error = c.window_error;
        ShellApp shell({}, std::move(options));
        if (c.listener_error)
            shell.notifications->fail_add_action_listener(c.listener_error->text);

        Status status = setup_app(shell.app, parse("https://app.nuvol.test/"));
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().text, c.error);
        EXPECT_EQ(testing::update_check_double().calls.size(), 1u);
        EXPECT_EQ(shell.notifications->listener_count(), c.listeners);
        EXPECT_TRUE(shell.backend().windows().empty());
    }
}

}  // namespace
}  // namespace nuvol
