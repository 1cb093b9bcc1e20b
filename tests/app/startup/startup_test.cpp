// Built with NUVOL_WEB_ORIGIN "https://127.0.0.1:9/app/start?from=desktop".
#include <gtest/gtest.h>
#include <pthread.h>

#include "fake/fake_backend.hpp"
#include "platform/build_settings.hpp"
#include "platform/stderr.hpp"
#include "src/lib/startup.hpp"

namespace nuvol {
namespace {

// Steps report on stderr, the stream EXPECT_EXIT matches its pattern against, so each test can
// check which steps ran and in what order.
void note(const std::string& line) {
    write_stderr_line(line + "\n");
}

// Ends the fake event loop once the setup step has run: with `code` when the
// main window shows the whole build-time origin, else with 3.
void end_loop_after_setup(int code) {
    FakeBackendOptions options;
    options.after_ready = [code](FakeBackend& backend, const ApplicationHandle& app) {
        auto window = backend.window("main");
        // Compares against the full build-time origin, path and query included, so a start URL cut
        // down to scheme and host gives 3.
        bool shows_origin = window && window->spec().start_url.href() == build_settings::web_origin;
        bool link_handling = app.service_state<OpenerService>().page_link_handling();
        backend.exit(shows_origin && link_handling ? code : 3);
    };
    FakeBackend::set_default_options(options);
}

class StartupDeathTest : public testing::Test {
  protected:
    // The threadsafe style re-runs the test binary up to the death statement instead of forking
    // the running process, which matters because startup spawns the context thread.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartupDeathTest, RunsTheStepsInOrderAndEndsWithTheLoopsExitCode) {
    FakeBackendOptions options;
    options.after_ready = [](FakeBackend& backend, const ApplicationHandle&) {
        note("setup done: " + backend.window("main")->spec().start_url.href());
        backend.exit(0);
    };
    FakeBackend::set_default_options(options);
    // Each step notes itself and then calls the real step, so the pattern below can pin the order
    // of the steps.
    StartupSteps steps;
    steps.make_opener = [] {
        note("opener");
        return make_opener_service(OpenerOptions{.page_link_handling = true});
    };
    steps.make_notification = [] {
        note("notification");
        return make_notification_service();
    };
    steps.build_context = [](EmbeddedAssetSet assets) {
        pthread_attr_t attr;
        std::size_t stack = 0;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        // Linux limits thread names to 16 bytes including the terminator; 'gen-app-context' is 15
        // characters, so it fits whole.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        note("context on '" + std::string(name) + "' with " + std::to_string(stack) +
             " bytes of stack");
        return build_app_context(std::move(assets));
    };
    steps.launch_app = [](AppBuilder builder, AppContext context) {
        note("launch");
        return launch(std::move(builder), std::move(context));
    };
    // 8388608 is 8 MiB (8 x 1024 x 1024). The optional group admits one 'Could not update Nuvol'
    // line between launch and setup, so the test passes whether or not that line appears; the '?'
    // in the URL is escaped because the pattern is a regex.
    EXPECT_EXIT(run(std::move(steps)), testing::ExitedWithCode(0),
                "^opener\nnotification\n"
                "context on 'gen-app-context' with 8388608 bytes of stack\n"
                "launch\n"
                "(Could not update Nuvol: [^\n]*\n)?"
                "setup done: https://127.0.0.1:9/app/start\\?from=desktop\n");
}

TEST_F(StartupDeathTest, TheRealStartUpShowsTheWholeOriginAndEndsWithTheAppsCode) {
    // Exit code 7 comes back only when the main window shows the whole origin and page link
    // handling is on; otherwise the loop ends with 3. The empty pattern accepts any stderr.
    end_loop_after_setup(7);
    EXPECT_EXIT(program_main(), testing::ExitedWithCode(7), "");
}

TEST_F(StartupDeathTest, ALoopThatCannotStartIsFatal) {
    FakeBackendOptions options;
    // A run error makes the fake backend return before calling ready, so no window is built and no
    // setup step runs.
    options.run_error = Error{"no display"};
    FakeBackend::set_default_options(options);
    EXPECT_EXIT(program_main(), testing::ExitedWithCode(101),
                "^the Desktop app runs: no display\n$");
}

TEST_F(StartupDeathTest, AContextThreadThatCannotStartIsFatal) {
    end_loop_after_setup(0);
    StartupSteps steps;
    // The failing spawner never calls the function it gets, so 'context built' must not appear in
    // the output.
    steps.spawn_context_thread = [](std::function<AppContext()>) {
        return Expected<NamedThread<AppContext>, Error>(fail("Resource temporarily unavailable"));
    };
    steps.build_context = [](EmbeddedAssetSet) -> AppContext {
        note("context built");
        return {};
    };
    EXPECT_EXIT(run(std::move(steps)), testing::ExitedWithCode(101),
                "^unable to create thread with 8MiB stack: Resource temporarily unavailable\n$");
}

TEST_F(StartupDeathTest, AFailureInsideContextCreationIsReportedTwiceAndEndsWith101) {
    end_loop_after_setup(0);
    StartupSteps steps;
    // The failure is reported first with the thread's own message, then by the caller that waited
    // for the context; launch_app is never reached, so 'launched' stays absent.
    steps.build_context = [](EmbeddedAssetSet) -> AppContext {
        throw ContextCreationError("the version 0.1 is not a semantic version");
    };
    steps.launch_app = [](AppBuilder, AppContext) -> Error {
        note("launched");
        return Error{"unreachable"};
    };
    EXPECT_EXIT(run(std::move(steps)), testing::ExitedWithCode(101),
                "^thread 'gen-app-context' failed: the version 0.1 is not a semantic version\n"
                "the generated application context failed during its creation: "
                "thread 'gen-app-context' failed\n$");
}

}  // namespace
}  // namespace nuvol
