/*
 * Provides a fake Backend for tests: run calls the ready callback and an optional after_ready hook
 * on the calling thread, then drains posted work until exit sets a code. A single mutex guards the
 * queue, exit code, window list and counters, and a condition variable wakes the loop when work or
 * an exit arrives. Windows built through it are kept so tests can find them by label. Options set
 * with set_default_options are copied into every backend that make_default_backend creates
 * afterwards, which is how program_main ends up with a configured fake.
 */
#include "fake/fake_backend.hpp"

namespace nuvol {

namespace {

std::mutex default_options_mutex;
FakeBackendOptions& default_options() {
    static FakeBackendOptions options;
    return options;
}

}  // namespace

FakeBackend::FakeBackend(FakeBackendOptions options) : options_(std::move(options)) {}

Expected<int, Error> FakeBackend::run(const ApplicationHandle& app, std::function<void()> ready) {
    // A run error ends run before ready runs, so no window is ever built.
    if (options_.run_error) {
        return unexpected(*options_.run_error);
    }
    {
        std::lock_guard lock(mutex_);
        running_ = true;
        main_thread_ = std::this_thread::get_id();
    }
    // ready and after_ready run outside the lock, so they may call post, exit or build_window
    // without blocking.
    ready();
    if (options_.after_ready) {
        options_.after_ready(*this, app);
    }
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            // The exit code is checked before the queue, so an exit set during after_ready makes
            // run return at once, even with work still queued.
            wake_.wait(lock, [this] { return exit_code_ || !queue_.empty(); });
            if (exit_code_) {
                running_ = false;
                int code = *exit_code_;
                // Cleared so the same backend can run again.
                exit_code_.reset();
                return code;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        // Work runs outside the lock so it can post more work or call exit.
        work();
    }
}

void FakeBackend::exit(int code) {
    {
        std::lock_guard lock(mutex_);
        exit_code_ = code;
    }
    wake_.notify_all();
}

void FakeBackend::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_all();
}

void FakeBackend::close_all_windows() {
    std::lock_guard lock(mutex_);
    ++close_all_calls_;
    for (auto& window : windows_) {
        window->close();
    }
}

Expected<std::shared_ptr<Window>, Error> FakeBackend::build_window(const ApplicationHandle&,
                                                                   WebWindowSpec spec) {
    if (options_.build_window_error) {
        return unexpected(*options_.build_window_error);
    }
    auto window = FakeWindow::make(std::move(spec));
    std::lock_guard lock(mutex_);
    windows_.push_back(window);
    return std::shared_ptr<Window>(window);
}

std::size_t FakeBackend::run_pending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Swapping takes only the work queued so far; work that these items post waits for the
        // next call. The returned count is the size of this batch.
        batch.swap(queue_);
    }
    for (auto& work : batch) {
        work();
    }
    return batch.size();
}

std::vector<std::shared_ptr<FakeWindow>> FakeBackend::windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

// The first window with the label wins; nullptr when none matches.
std::shared_ptr<FakeWindow> FakeBackend::window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    for (const auto& window : windows_) {
        if (window->label() == label) {
            return window;
        }
    }
    return nullptr;
}

int FakeBackend::close_all_windows_calls() const {
    std::lock_guard lock(mutex_);
    return close_all_calls_;
}

bool FakeBackend::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::optional<std::thread::id> FakeBackend::main_thread() const {
    std::lock_guard lock(mutex_);
    return main_thread_;
}

void FakeBackend::set_default_options(FakeBackendOptions options) {
    std::lock_guard lock(default_options_mutex);
    default_options() = std::move(options);
}

std::unique_ptr<Backend> make_default_backend() {
    std::lock_guard lock(default_options_mutex);
    // Copies the defaults, so later set_default_options calls do not change a backend already
    // made.
    return std::make_unique<FakeBackend>(default_options());
}

}  // namespace nuvol
