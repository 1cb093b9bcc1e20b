/*
 * Tests the update check task end to end against a local HTTPS fixture server. `app_with` builds
 * an application around a `FakeBackend` at version 0.1.4, optionally carrying an `updater`
 * settings entry. The first test adds an `UpdaterService`, runs `update_check_task` directly and
 * captures stderr for each case. Each failing case must print exactly one `Could not update
 * Nuvol:` line, and each case with nothing newer must print nothing. The second test covers
 * `start_update_check`, which must refuse a bad setup or install the service and report once from
 * its own thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake/fake_backend.hpp"
#include "fixtures/https_fixture.hpp"
#include "shell/stderr_capture.hpp"
#include "src/update/update_check.hpp"
#include "src/update/update_task.hpp"
#include "updater/updater_service.hpp"

namespace nuvol {
namespace {

using nlohmann::json;
using testing::FixtureServer;
using testing::StderrCapture;
using testing::TrustTestCa;

// The version 0.1.4 set here matches what the `/old` route offers, so that route counts as not
// newer, while the 0.2.0 of `offering` is newer.
ApplicationHandle app_with(json updater_settings) {
    AppContext context;
    context.package_identity.name = "Nuvol";
    context.package_identity.version = parse_semver("0.1.4").value();
    // A null argument leaves the `updater` entry out entirely, which is how the second test gets
    // its "missing" application.
    if (!updater_settings.is_null())
        context.config.plugin_settings["updater"] = std::move(updater_settings);
    return build_application(AppBuilder(std::make_unique<FakeBackend>()), std::move(context),
                             {{"nuvol"}});
}

// Every case shares the one-character pubkey `k`; the signature case's label refers to that key.
json settings(std::vector<std::string> endpoints) {
    return {{"endpoints", std::move(endpoints)}, {"pubkey", "k"}};
}

class UpdateTask : public ::testing::Test {
  protected:
    TrustTestCa trust;
};

TEST_F(UpdateTask, OneLinePerFailureAndNothingWithoutOne) {
    // Builds a release document for 0.2.0 with a single `linux-x86_64` entry that points at
    // `package_url` and carries a signature.
    auto offering = [](const std::string& package_url) {
        json entry = {{"url", package_url}, {"signature", "!!!!"}};
        return json({{"version", "0.2.0"}, {"platforms", {{"linux-x86_64", entry}}}}).dump();
    };
    FixtureServer server;
    // No route is registered for `/gone`, so the server answers the `new-gone` download with 404.
    // `/pkg` serves bytes that are not a real installer, so the signature check has to fail before
    // any hand-over.
    server.set_routes(
        {{"/204", {{"status", 204}}},
         {"/500", {{"status", 500}}},
         {"/old", {{"body", json({{"version", "0.1.4"}, {"platforms", json::object()}}).dump()}}},
         {"/new-gone", {{"body", offering(server.url("/gone"))}}},
         {"/new-pkg", {{"body", offering(server.url("/pkg"))}}},
         {"/pkg", {{"body", "MZ not really an installer"}}}});
    // Nothing listens on this port. The unreachable case lists it before `/500`, and the expected
    // line names this connection error rather than the generic all-endpoints message that `/500`
    // alone produces.
    const std::string down = "https://127.0.0.1:" + std::to_string(testing::unused_port()) + "/x";
    struct Case {
        std::string name;
        json settings;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing newer", settings({server.url("/204")}), ""},
        {"not offered", settings({server.url("/old")}), ""},
        {"no endpoints", settings({}),
         "Could not update Nuvol: Updater does not have any endpoints set.\n"},
        {"unreachable", settings({down, server.url("/500")}),
         "Could not update Nuvol: error sending request for url (" + down + ")\n"},
        {"download refused", settings({server.url("/new-gone")}),
         "Could not update Nuvol: `Download request failed with status: 404 Not Found`\n"},
        {"signature check (of the key \"k\") before the hand-over",
         settings({server.url("/new-pkg")}), "Could not update Nuvol: Invalid input length: 1\n"},
        {"all failing", settings({server.url("/500")}),
         "Could not update Nuvol: Could not fetch a valid release JSON from the remote\n"},
    };
    // Each case gets a fresh application, service and capture, so output from one case cannot leak
    // into the next.
    for (const auto& c : cases) {
        ApplicationHandle app = app_with(c.settings);
        ASSERT_TRUE(app.add_service(std::make_shared<UpdaterService>()).has_value()) << c.name;
        StderrCapture capture;
        // Called directly, the task runs to completion on this thread before the capture is read.
        update_check_task(app);
        EXPECT_EQ(capture.text(), c.expected) << c.name;
    }
    // A reason with a newline is not split: it gets one prefix and one trailing newline, so it
    // still counts as one report.
    EXPECT_EQ(update_failure_line("two\nlines"), "Could not update Nuvol: two\nlines\n");
}

TEST_F(UpdateTask, StartAddsTheServiceOrFailsTheSetup) {
    ApplicationHandle refused = app_with(settings({"http://127.0.0.1/x"}));
    auto status = start_update_check(refused);
    ASSERT_FALSE(status.has_value());
    EXPECT_TRUE(status.error().text.starts_with("failed to initialize plugin `updater`: "));
    EXPECT_TRUE(status.error().text.ends_with(
        "The configured updater endpoint must use a secure protocol like `https`."));
    EXPECT_EQ(refused.try_service_state<UpdaterService>(), nullptr);

    ApplicationHandle missing = app_with(nullptr);
    EXPECT_FALSE(start_update_check(missing).has_value());

    // Started: the task runs on its own and reports once.
    ApplicationHandle app = app_with(settings({}));
    StderrCapture capture;
    ASSERT_TRUE(start_update_check(app).has_value());
    EXPECT_NE(app.try_service_state<UpdaterService>(), nullptr);
    const std::string line = "Could not update Nuvol: Updater does not have any endpoints set.\n";
    // Polls up to 500 times at 10 ms intervals, about 5 seconds, for the background task's line to
    // appear.
    for (int i = 0; i < 500 && capture.text() != line; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(capture.text(), line);
}

}  // namespace
}  // namespace nuvol
