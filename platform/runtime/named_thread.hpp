#pragma once
// A POSIX thread with a name and an explicit stack size, whose body's result
// comes back through join().
#include <pthread.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/expected.hpp"
#include "platform/runtime/runtime.hpp"

namespace nuvol {

namespace named_thread_detail {

// The longest name Linux keeps for a thread (16 bytes with the terminator).
inline constexpr std::size_t max_name_bytes = 15;

std::string os_error_text(int code);
// Writes the thread's own one-line report of a body that failed.
void report_failure(const std::string& name, const char* what);
// Names the calling thread; failures are ignored (the name is cosmetic here).
void name_current_thread(const std::string& name);
// Creates a joinable thread running start(arg) with exactly stack_size bytes
// of stack. Gives the OS error's text on failure.
Expected<pthread_t, Error> create_thread(std::size_t stack_size, void* (*start)(void*), void* arg);

template <class T>
struct Shared {
    std::string name;
    std::function<T()> body;
    std::optional<T> result;
};

template <class T>
void* start(void* arg) {
    auto* shared = static_cast<Shared<T>*>(arg);
    name_current_thread(shared->name);
    try {
        shared->result.emplace(shared->body());
    } catch (const std::exception& e) {
        report_failure(shared->name, e.what());
    } catch (...) {
        report_failure(shared->name, "unknown exception");
    }
    shared->body = nullptr;
    return nullptr;
}

}  // namespace named_thread_detail

template <class T>
class NamedThread {
  public:
    NamedThread(NamedThread&& other) noexcept
        : thread_(other.thread_), shared_(std::move(other.shared_)), joinable_(other.joinable_) {
        other.joinable_ = false;
    }
    NamedThread& operator=(NamedThread&&) = delete;
    NamedThread(const NamedThread&) = delete;
    ~NamedThread() {
        if (joinable_) {
            pthread_join(thread_, nullptr);
        }
    }

    const std::string& name() const { return shared_->name; }

    // Waits for the thread; gives the body's result, or an error when the body
    // failed (the thread has reported it under its name already).
    Expected<T, Error> join() {
        if (!joinable_) {
            return fail("thread '" + shared_->name + "' was joined already");
        }
        joinable_ = false;
        if (int rc = pthread_join(thread_, nullptr); rc != 0) {
            return fail(named_thread_detail::os_error_text(rc));
        }
        if (!shared_->result) {
            return fail("thread '" + shared_->name + "' failed");
        }
        return std::move(*shared_->result);
    }

  private:
    template <class U, class F>
    friend Expected<NamedThread<U>, Error> spawn_named_thread(std::string name,
                                                              std::size_t stack_size, F&& body);
    NamedThread(pthread_t thread, std::unique_ptr<named_thread_detail::Shared<T>> shared)
        : thread_(thread), shared_(std::move(shared)), joinable_(true) {}

    pthread_t thread_{};
    std::unique_ptr<named_thread_detail::Shared<T>> shared_;
    bool joinable_ = false;
};

// Starts `body` on a new thread called `name` (at most 15 bytes) whose stack is
// exactly `stack_size` bytes. An error carries the operating system's text.
template <class T, class F>
Expected<NamedThread<T>, Error> spawn_named_thread(std::string name, std::size_t stack_size,
                                                   F&& body) {
    if (name.size() > named_thread_detail::max_name_bytes) {
        return fail("thread name '" + name + "' is longer than 15 bytes");
    }
    auto shared = std::make_unique<named_thread_detail::Shared<T>>();
    shared->name = std::move(name);
    shared->body = std::forward<F>(body);
    auto thread = named_thread_detail::create_thread(stack_size, &named_thread_detail::start<T>,
                                                     shared.get());
    if (!thread) {
        return unexpected(std::move(thread).error());
    }
    return NamedThread<T>(*thread, std::move(shared));
}

}  // namespace nuvol
