#include "src/lib/setup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/semver/semver.hpp"
#include "shell_app.hpp"
#include "stderr_capture.hpp"
#include "updater/updater_service.hpp"

namespace nuvol {
namespace {

using nlohmann::json;
using std::filesystem::path;
using testing::parse;
using testing::ShellApp;
using testing::StderrCapture;

// Valid updater settings without endpoints: the update task fails at once,
// without a network, with this line.
const json no_endpoints = {{"endpoints", json::array()}, {"pubkey", "k"}};
const std::string update_line =
    "Could not update Nuvol: Updater does not have any endpoints set.\n";

AppContext context_with(json updater_settings) {
    AppContext context;
    context.package_identity.version = parse_semver("0.1.4").value();
    if (!updater_settings.is_null()) {
        context.config.plugin_settings["updater"] = std::move(updater_settings);
    }
    return context;
}

// The update task runs on its own thread; wait for its one line so it cannot
// land in another test's capture.
void expect_update_task_line(const StderrCapture& errors) {
    for (int i = 0; i < 1000 && errors.text() != update_line; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(errors.text(), update_line);
}

TEST(SetupApp, StartsTheUpdateCheckAndBuildsTheMainWindowOnTheWebOrigin) {
    ShellApp shell(context_with(no_endpoints));
    StderrCapture errors;
    ASSERT_TRUE(setup_app(shell.app, parse("https://app.nuvol.test/start?x#y")));
    expect_update_task_line(errors);

    EXPECT_NE(shell.app.try_service_state<UpdaterService>(), nullptr);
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

TEST(SetupApp, TheHandlersShareOneRegistryAndTheListenerReveals) {
    ShellApp shell(context_with(no_endpoints));
    {
        StderrCapture errors;
        ASSERT_TRUE(setup_app(shell.app, parse("https://app.nuvol.test/")));
        expect_update_task_line(errors);
    }
    auto window = shell.backend().window("main");
    ASSERT_TRUE(window);

    EXPECT_TRUE(window->navigate(window->spec().start_url));
    EXPECT_FALSE(window->navigate(parse("https://other.test/")));
    EXPECT_EQ(window->request_new_window(parse("https://app.nuvol.test/popup")).kind,
              NewWindowResponse::Kind::refuse);
    EXPECT_EQ(shell.opener->opened_links(),
              (std::vector<std::string>{"https://other.test/", "https://app.nuvol.test/popup"}));

    window->set_focus(false);
    DownloadHookEvent started =
        DownloadStarted{5, parse("https://app.nuvol.test/r.pdf"), "/d/r.pdf"};
    DownloadHookEvent finished =
        DownloadFinished{5, parse("https://app.nuvol.test/r.pdf"), {}, true};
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

// Each step runs only after the one before it succeeded: the update check,
// then the listener, then the window.
TEST(SetupApp, EachFailureStopsTheStepsAfterIt) {
    struct Case {
        const char* name;
        json updater;
        std::optional<std::string> listener_error, window_error;
        std::string error_start;
        bool updater_added;
        std::size_t listeners;
    };
    const Case cases[] = {
        {"no updater settings", nullptr, std::nullopt, std::nullopt,
         "failed to initialize plugin `updater`: ", false, 0},
        {"plain http endpoint",
         {{"endpoints", {"http://a.test/u"}}, {"pubkey", "k"}},
         std::nullopt,
         std::nullopt,
         "failed to initialize plugin `updater`: ",
         false,
         0},
        {"listener refused", no_endpoints, "no bus", std::nullopt, "no bus", true, 0},
        {"window not built", no_endpoints, std::nullopt, "no display", "no display", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackendOptions options;
        if (c.window_error)
            options.build_window_error = Error{*c.window_error};
        ShellApp shell(context_with(c.updater), std::move(options));
        if (c.listener_error)
            shell.notifications->fail_add_action_listener(*c.listener_error);

        StderrCapture errors;
        Status status = setup_app(shell.app, parse("https://app.nuvol.test/"));
        ASSERT_FALSE(status);
        EXPECT_TRUE(status.error().text.starts_with(c.error_start)) << status.error().text;
        if (c.updater_added) {
            expect_update_task_line(errors);
        } else {
            EXPECT_EQ(errors.text(), "");
        }
        EXPECT_EQ(shell.app.try_service_state<UpdaterService>() != nullptr, c.updater_added);
        EXPECT_EQ(shell.notifications->listener_count(), c.listeners);
        EXPECT_TRUE(shell.backend().windows().empty());
    }
}

}  // namespace
}  // namespace nuvol
