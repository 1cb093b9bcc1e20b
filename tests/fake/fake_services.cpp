/*
 * Records what the program asks of in-memory notification and opener services, and lets tests make
 * them fail, hold back outcomes or deliver actions. show copies its settings under the mutex, runs
 * the hook and records the data outside the lock, then either tells the callback at once or queues
 * it in held_ until settle_outcomes runs the queue. deliver and settle_outcomes both copy their
 * lists under the lock and run them on a new thread that they join, so callbacks run on a thread
 * other than the caller's. The opener records every link and reveal, including ones it was told to
 * fail.
 */
#include "fake/fake_services.hpp"

#include <memory>
#include <utility>

namespace nuvol {

void FakeNotificationService::show(NotificationData data, NotificationShown shown) {
    // The settings are copied under the lock so the hook runs with the mutex free; a hook that
    // calls back into the service, such as shown(), would otherwise deadlock on the non-recursive
    // std::mutex.
    std::function<void(const NotificationData&)> hook;
    std::optional<std::string> error;
    bool hold = false;
    {
        std::lock_guard guard(mutex_);
        error = show_error_;
        hook = on_show_;
        hold = hold_outcomes_;
    }
    // A failing show runs no hook and records nothing, but its callback is still told the failure.
    if (!error) {
        if (hook)
            hook(data);
        std::lock_guard guard(mutex_);
        shown_.push_back(std::move(data));
    }
    if (!shown)
        return;
    // The error is captured as it was at this call, so a later fail_show does not change an
    // outcome that is already held.
    auto tell = [shown = std::move(shown), error] {
        shown(error ? Status(fail(*error)) : Status());
    };
    if (!hold) {
        tell();
        return;
    }
    std::lock_guard guard(mutex_);
    held_.push_back(std::move(tell));
}

void FakeNotificationService::hold_outcomes() {
    std::lock_guard guard(mutex_);
    hold_outcomes_ = true;
}

// Swapping under the lock means shows made while this runs go into a fresh held_ and wait for the
// next settle_outcomes.
std::size_t FakeNotificationService::settle_outcomes() {
    std::vector<std::function<void()>> held;
    {
        std::lock_guard guard(mutex_);
        held.swap(held_);
    }
    // Capturing by reference is sound only because join() comes before `held` leaves scope.
    std::thread worker([&] {
        for (auto& tell : held)
            tell();
    });
    worker.join();
    return held.size();
}

Status FakeNotificationService::add_action_listener(NotificationActionListener listener) {
    std::lock_guard guard(mutex_);
    if (listener_error_)
        return fail(*listener_error_);
    listeners_.push_back(std::move(listener));
    return {};
}

void FakeNotificationService::fail_show(std::optional<std::string> text) {
    std::lock_guard guard(mutex_);
    show_error_ = std::move(text);
}

void FakeNotificationService::fail_add_action_listener(std::optional<std::string> text) {
    std::lock_guard guard(mutex_);
    listener_error_ = std::move(text);
}

void FakeNotificationService::on_show(std::function<void(const NotificationData&)> hook) {
    std::lock_guard guard(mutex_);
    on_show_ = std::move(hook);
}

std::vector<NotificationData> FakeNotificationService::shown() const {
    std::lock_guard guard(mutex_);
    return shown_;
}

std::size_t FakeNotificationService::listener_count() const {
    std::lock_guard guard(mutex_);
    return listeners_.size();
}

// Listeners are copied so the lock is not held while they run; a listener that adds another
// listener neither deadlocks nor changes this round.
std::thread::id FakeNotificationService::deliver(const NotificationAction& action) {
    std::vector<NotificationActionListener> listeners;
    {
        std::lock_guard guard(mutex_);
        listeners = listeners_;
    }
    std::thread::id id;
    std::thread worker([&] {
        // `id` is written on the worker and read only after join(), which orders the two.
        id = std::this_thread::get_id();
        for (auto& listener : listeners)
            listener(action);
    });
    worker.join();
    return id;
}

Status FakeOpenerService::open_link(std::string_view url) {
    std::lock_guard guard(mutex_);
    // The link is recorded before the error check, so opened_links also lists attempts that were
    // made to fail.
    links_.emplace_back(url);
    if (error_)
        return fail(*error_);
    return {};
}

Status FakeOpenerService::reveal_in_folder(const std::filesystem::path& path) {
    std::lock_guard guard(mutex_);
    // The calling thread's id is kept so tests can check which thread asked for each reveal.
    reveals_.push_back({path, std::this_thread::get_id()});
    if (error_)
        return fail(*error_);
    return {};
}

void FakeOpenerService::fail_with(std::optional<std::string> text) {
    std::lock_guard guard(mutex_);
    error_ = std::move(text);
}

std::vector<std::string> FakeOpenerService::opened_links() const {
    std::lock_guard guard(mutex_);
    return links_;
}

std::vector<FakeOpenerService::Reveal> FakeOpenerService::revealed() const {
    std::lock_guard guard(mutex_);
    return reveals_;
}

std::shared_ptr<NotificationService> make_notification_service() {
    return std::make_shared<FakeNotificationService>();
}

std::shared_ptr<OpenerService> make_opener_service(OpenerOptions options) {
    return std::make_shared<FakeOpenerService>(options);
}

}  // namespace nuvol
