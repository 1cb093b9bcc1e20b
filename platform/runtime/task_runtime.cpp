#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "platform/runtime/runtime.hpp"
#include "platform/stderr.hpp"

namespace nuvol {

namespace {

// A few worker threads that run detached tasks first come, first served. Made
// on first use and never torn down: the process ends with them running.
class TaskPool {
  public:
    TaskPool() {
        unsigned cores = std::thread::hardware_concurrency();
        unsigned workers = std::clamp(cores, 2u, 4u);
        for (unsigned i = 0; i < workers; ++i) {
            std::thread([this] { work(); }).detach();
        }
    }

    void push(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                task();
            } catch (const std::exception& e) {
                write_stderr_line(std::string("a background task failed: ") + e.what() + "\n");
            } catch (...) {
                write_stderr_line("a background task failed\n");
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

TaskPool& pool() {
    // Deliberately leaked: workers may still use it while the process ends.
    static TaskPool* instance = new TaskPool();
    return *instance;
}

}  // namespace

void spawn_task(std::function<void()> task) {
    pool().push(std::move(task));
}

}  // namespace nuvol
