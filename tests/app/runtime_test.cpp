/*
 * Tests the named-thread helper and the background task runtime. A named thread must carry exactly
 * the asked name and stack size. A throwing body or a refused spawn must come back as an error
 * value, with body failures also reported on stderr. Tasks must run off the calling thread, and a
 * throwing task must be logged without stopping others.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/runtime/named_thread.hpp"
#include "platform/runtime/runtime.hpp"

namespace nuvol {
namespace {

// 8 × 1024 × 1024 bytes.
constexpr std::size_t eight_mib = 8'388'608;

struct SeenInside {
    std::size_t stack_size = 0;
    std::string name;
};

TEST(NamedThread, RunsWithItsNameAndExactlyTheAskedStack) {
    // The body reads its own pthread attributes from inside the thread and returns them, so join
    // carries them back.
    auto thread = spawn_named_thread<SeenInside>("gen-app-context", eight_mib, [] {
        SeenInside seen;
        pthread_attr_t attr;
        EXPECT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        EXPECT_EQ(pthread_attr_getstacksize(&attr, &seen.stack_size), 0);
        pthread_attr_destroy(&attr);
        // 16 bytes: a Linux thread name is at most 15 characters plus the terminator.
        char name[16] = {};
        EXPECT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
        seen.name = name;
        return seen;
    });
    ASSERT_TRUE(thread.has_value()) << thread.error().text;
    auto seen = thread->join();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->stack_size, eight_mib);
    EXPECT_EQ(seen->name, "gen-app-context");
}

TEST(NamedThread, FailingBodyIsReportedUnderItsNameAndJoinSaysSo) {
    testing::internal::CaptureStderr();
    auto thread = spawn_named_thread<int>("worker", eight_mib,
                                          []() -> int { throw std::runtime_error("bad version"); });
    ASSERT_TRUE(thread.has_value());
    auto result = thread->join();
    // Read after join, so the failure line has been written.
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "thread 'worker' failed");
    EXPECT_EQ(err, "thread 'worker' failed: bad version\n");
}

TEST(NamedThread, RefusalsComeBackAsValues) {
    // A stack below the system's minimum is refused by the OS.
    auto tiny = spawn_named_thread<int>("tiny", 1024, [] { return 1; });
    ASSERT_FALSE(tiny.has_value());
    EXPECT_EQ(tiny.error().text, "Invalid argument");

    // The name is exactly 16 bytes, one past the limit.
    auto long_name = spawn_named_thread<int>("a-name-of-16-byt", eight_mib, [] { return 1; });
    ASSERT_FALSE(long_name.has_value());
    EXPECT_NE(long_name.error().text.find("longer than 15 bytes"), std::string::npos);
}

// Says when the worker is done with it, which is after it wrote its line.
struct Boom : std::runtime_error {
    explicit Boom(std::promise<void>* released) : std::runtime_error("boom"), released(released) {}
    // Moving takes the pointer, so only the last Boom alive fulfils the promise; a second
    // set_value on it would throw.
    Boom(Boom&& other) noexcept : std::runtime_error(other), released(other.released) {
        other.released = nullptr;
    }
    ~Boom() override {
        if (released != nullptr) {
            released->set_value();
        }
    }
    std::promise<void>* released;
};

TEST(TaskRuntime, TasksRunOnWorkersAndAFailureEndsOnlyThatTask) {
    testing::internal::CaptureStderr();
    std::promise<void> released;
    spawn_task([&released] { throw Boom(&released); });
    std::promise<std::thread::id> ran;
    spawn_task([&ran] { ran.set_value(std::this_thread::get_id()); });
    auto ran_on = ran.get_future();
    auto failed = released.get_future();
    // Bounded waits make a lost task fail the test instead of hanging it.
    ASSERT_EQ(ran_on.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_EQ(failed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(ran_on.get(), std::this_thread::get_id());
    // Exactly one line, from the failing task.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "a background task failed: boom\n");
}

}  // namespace
}  // namespace nuvol
