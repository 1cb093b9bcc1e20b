/*
 * Exercises the application layer through FakeBackend. Each test builds an AppBuilder over a fake
 * backend, registers services or a setup hook, and runs the event loop, with an after_ready
 * callback that usually ends the loop with an exit code. Services are kept and found by their
 * concrete type and can be added at launch or on a running handle. Other tests cover the fatal
 * paths, which exit with code 101, and the calls worker threads make into the main thread: posting
 * work, preparing exit and restarting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fake/fake_backend.hpp"
#include "platform/app/application.hpp"

namespace nuvol {
namespace {

struct Counter : Service {
    int value = 0;
};

// Its on_added failure comes back as the error of add_service or of run_application.
struct Refusing : Service {
    Status on_added(const ApplicationHandle&) override { return fail("no room"); }
};

// Records the order in which services join.
struct Recording : Service {
    explicit Recording(std::vector<std::string>* log, std::string name)
        : log(log), name(std::move(name)) {}
    // Runs as the service joins; the pushed name lets the test see the join order.
    Status on_added(const ApplicationHandle&) override {
        log->push_back(name);
        return {};
    }
    // Not owned: it points at a vector in the test's frame, declared before the application and so
    // destroyed after it.
    std::vector<std::string>* log;
    std::string name;
};
// First and Second differ only in type, so registering both checks that services sharing a base
// are kept apart.
struct First : Recording {
    using Recording::Recording;
};
struct Second : Recording {
    using Recording::Recording;
};

// A service whose Service base is not at the start of the object.
struct Padding {
    virtual ~Padding() = default;
    long pad[4] = {1, 2, 3, 4};
};
// Service is the second base, so a Service pointer here does not point at the start of the object.
// service_state<Offset> must convert back correctly for marker to read 42.
struct Offset : Padding, Service {
    int marker = 42;
};

using AfterReady = std::function<void(FakeBackend&, const ApplicationHandle&)>;

FakeBackendOptions after_ready(AfterReady body) {
    FakeBackendOptions options;
    options.after_ready = std::move(body);
    return options;
}

struct FakeApp {
    // The command line {"prog", "-x"} is what the setup hook later sees through environment().
    explicit FakeApp(AppBuilder builder, FakeBackend* backend)
        : backend(backend), app(build_application(std::move(builder), {}, {{"prog", "-x"}})) {}
    static FakeApp make(FakeBackendOptions options = {},
                        std::function<void(AppBuilder&)> setup = {}) {
        // The raw pointer is taken before ownership moves into the builder, so tests can still
        // reach the backend through FakeApp::backend.
        auto owned = std::make_unique<FakeBackend>(std::move(options));
        FakeBackend* raw = owned.get();
        AppBuilder builder(std::move(owned));
        if (setup) {
            setup(builder);
        }
        return FakeApp(std::move(builder), raw);
    }
    FakeBackend* backend;
    ApplicationHandle app;
};

TEST(Application, ServicesAreFoundByTheirOwnType) {
    std::vector<std::string> joined;
    auto fake =
        FakeApp::make(after_ready([](FakeBackend& b, auto&) { b.exit(3); }), [&](AppBuilder& b) {
            b.register_service(std::make_shared<First>(&joined, "first"));
            b.register_service(std::make_shared<Second>(&joined, "second"));
            b.register_service(std::make_shared<Offset>());
        });
    // Before the run, an unregistered type gives nullptr instead of a fatal exit.
    EXPECT_EQ(fake.app.try_service_state<Counter>(), nullptr);
    auto code = run_application(fake.app);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 3);
    // Registered services join during the run in registration order; Offset is not a Recording and
    // logs nothing.
    EXPECT_EQ(joined, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(fake.app.service_state<First>().name, "first");
    EXPECT_EQ(fake.app.service_state<Offset>().marker, 42);

    auto counter = std::make_shared<Counter>();
    // After the run, services can still be added, and the lookup returns the very object passed
    // in.
    ASSERT_TRUE(fake.app.add_service(counter).has_value());
    EXPECT_EQ(&fake.app.service_state<Counter>(), counter.get());
    // A second service of a type already present is refused, not swapped in.
    auto again = fake.app.add_service(std::make_shared<Counter>());
    ASSERT_FALSE(again.has_value());
    EXPECT_NE(again.error().text.find("already added"), std::string::npos);

    // A service whose on_added fails is refused with its own message and is not stored.
    auto refused = fake.app.add_service(std::make_shared<Refusing>());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "no room");
    EXPECT_EQ(fake.app.try_service_state<Refusing>(), nullptr);
}

TEST(Application, RegisteredServiceThatRefusesStopsTheLaunch) {
    auto fake =
        FakeApp::make({}, [](AppBuilder& b) { b.register_service(std::make_shared<Refusing>()); });
    auto code = run_application(fake.app);
    ASSERT_FALSE(code.has_value());
    EXPECT_EQ(code.error().text, "no room");
}

TEST(ApplicationDeathTest, MissingServiceIsFatalAndNamesIt) {
    auto fake = FakeApp::make();
    // ".*" covers the printed form of the anonymous namespace around Counter, which varies by
    // compiler.
    EXPECT_EXIT(fake.app.service_state<Counter>(), testing::ExitedWithCode(101),
                "Application state not found: no service of type nuvol::.*Counter");
}

TEST(Application, SetupHookRunsOnceOnTheMainThreadWhenReady) {
    std::atomic<int> calls = 0;
    std::thread::id hook_thread;
    auto fake =
        FakeApp::make(after_ready([](FakeBackend& b, auto&) { b.exit(0); }), [&](AppBuilder& b) {
            b.on_setup([&](ApplicationHandle app) -> Status {
                ++calls;
                hook_thread = std::this_thread::get_id();
                EXPECT_EQ(app.environment().args, (std::vector<std::string>{"prog", "-x"}));
                return {};
            });
        });
    ASSERT_TRUE(run_application(fake.app).has_value());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(hook_thread, std::this_thread::get_id());
    // The backend's main thread is the test's own thread, which is why the hook and posted work
    // are compared against it.
    EXPECT_EQ(fake.backend->main_thread(), std::this_thread::get_id());
}

TEST(ApplicationDeathTest, FailedSetupIsFatal) {
    auto fake = FakeApp::make({}, [](AppBuilder& b) {
        b.on_setup([](ApplicationHandle) -> Status { return fail("window not built"); });
    });
    // Anchored: stderr must hold exactly this one line, with the hook's message wrapped in two
    // layers of context.
    EXPECT_EXIT((void)run_application(fake.app), testing::ExitedWithCode(101),
                "^Failed to setup app: error encountered during setup hook: window not built\n$");
}

TEST(Application, LoopThatCannotStartGivesItsError) {
    FakeBackendOptions options;
    options.run_error = Error{"no display"};
    auto fake = FakeApp::make(options);
    auto code = run_application(fake.app);
    ASSERT_FALSE(code.has_value());
    EXPECT_EQ(code.error().text, "no display");
}

TEST(Application, OtherThreadsReachTheMainThread) {
    std::thread::id ran_on;
    std::thread worker;
    auto fake = FakeApp::make(after_ready([&](FakeBackend&, const ApplicationHandle& app) {
        // The worker holds its own copy of the handle, so it stays usable after after_ready
        // returns; the thread is joined once run_application returns.
        worker = std::thread([app, &ran_on] {
            app.post_to_main([&ran_on] { ran_on = std::this_thread::get_id(); });
            // Returns only once the windows are closed on the main thread.
            app.prepare_app_exit();
            app.backend().exit(9);
        });
    }));
    WebWindowSpec spec;
    spec.label = "main";
    (void)fake.app.backend().build_window(fake.app, std::move(spec)).value();
    auto code = run_application(fake.app);
    worker.join();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 9);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(fake.backend->close_all_windows_calls(), 1);
    EXPECT_TRUE(fake.backend->window("main")->closed());
}

TEST(Application, PrepareExitOnTheMainThreadClosesAtOnce) {
    auto fake = FakeApp::make(after_ready([](FakeBackend& b, const ApplicationHandle& app) {
        app.prepare_app_exit();
        // On the main thread the windows are closed before prepare_app_exit returns, so the count
        // is already 1 and becomes the exit code.
        b.exit(b.close_all_windows_calls());
    }));
    EXPECT_EQ(run_application(fake.app).value(), 1);
}

TEST(Application, RestartFromAWorkerEndsTheLoopAndIsRemembered) {
    auto fake = FakeApp::make(after_ready([](FakeBackend&, const ApplicationHandle& app) {
        // The detached thread keeps its own handle copy. The loop then ends with code 0, and the
        // request stays readable through restart_requested.
        std::thread([app] { app.restart_app(); }).detach();
    }));
    auto code = run_application(fake.app);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(restart_requested(fake.app));
}

TEST(Application, EnvironmentIsThisProcessesCommandLine) {
    Environment env = read_process_environment();
    ASSERT_FALSE(env.args.empty());
    // Reads the real command line, so args[0] is this test binary's path.
    EXPECT_NE(env.args[0].find("app_tests"), std::string::npos);
}

}  // namespace
}  // namespace nuvol
