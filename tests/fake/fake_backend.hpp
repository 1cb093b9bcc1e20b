#pragma once
// An in-memory backend: run() calls `ready`, then runs posted work on the
// calling thread until exit() is asked for. Windows are FakeWindow objects.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "fake/fake_webview.hpp"
#include "platform/app/backend.hpp"

namespace nuvol {

class FakeBackend;

struct FakeBackendOptions {
    // run() cannot start the loop and gives this error.
    std::optional<Error> run_error;
    // build_window fails with this error.
    std::optional<Error> build_window_error;
    // Called on the main thread right after `ready` (after the setup hook).
    std::function<void(FakeBackend&, const ApplicationHandle&)> after_ready;
};

class FakeBackend : public Backend {
  public:
    explicit FakeBackend(FakeBackendOptions options = {});

    Expected<int, Error> run(const ApplicationHandle& app, std::function<void()> ready) override;
    void exit(int code) override;
    void post(std::function<void()> work) override;
    void close_all_windows() override;
    Expected<std::shared_ptr<Window>, Error> build_window(const ApplicationHandle& app,
                                                          WebWindowSpec spec) override;

    // Runs the work posted so far on the calling thread (for tests that drive
    // the application without a loop); gives how many items ran.
    std::size_t run_pending();

    std::vector<std::shared_ptr<FakeWindow>> windows() const;
    std::shared_ptr<FakeWindow> window(std::string_view label) const;
    int close_all_windows_calls() const;
    bool running() const;
    // The thread that ran run(), once it has.
    std::optional<std::thread::id> main_thread() const;

    // The options that make_default_backend() gives the backends it makes
    // from now on (for code that makes its builder with AppBuilder()).
    static void set_default_options(FakeBackendOptions options);

  private:
    FakeBackendOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::optional<int> exit_code_;
    bool running_ = false;
    std::optional<std::thread::id> main_thread_;
    std::vector<std::shared_ptr<FakeWindow>> windows_;
    int close_all_calls_ = 0;
};

}  // namespace nuvol
