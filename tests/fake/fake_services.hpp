#pragma once
// In-memory notification and opener services that record what the program asks
// of them and can be told to fail.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/notification/notification.hpp"
#include "platform/opener/opener.hpp"

namespace nuvol {

class FakeNotificationService : public NotificationService {
  public:
    // Tells `shown` at once, on the calling thread, unless outcomes are held.
    void show(NotificationData data, NotificationShown shown) override;
    Status add_action_listener(NotificationActionListener listener) override;

    // Makes show / add_action_listener fail with `text` (nullopt: succeed).
    void fail_show(std::optional<std::string> text);
    void fail_add_action_listener(std::optional<std::string> text);
    // Called inside every show, before it is recorded (for ordering checks).
    void on_show(std::function<void(const NotificationData&)> hook);
    // Holds back the outcome of every show from now on, as a server that is
    // slow to answer does, until settle_outcomes.
    void hold_outcomes();
    // Tells the held-back outcomes on a thread of the service's own, waits for
    // them, and gives how many there were.
    std::size_t settle_outcomes();

    std::vector<NotificationData> shown() const;
    std::size_t listener_count() const;
    // Hands `action` to every listener on a thread of the service's own and
    // waits for them; gives that thread's id.
    std::thread::id deliver(const NotificationAction& action);

  private:
    mutable std::mutex mutex_;
    std::vector<NotificationData> shown_;
    std::vector<NotificationActionListener> listeners_;
    std::optional<std::string> show_error_;
    std::optional<std::string> listener_error_;
    std::function<void(const NotificationData&)> on_show_;
    bool hold_outcomes_ = false;
    std::vector<std::function<void()>> held_;
};

class FakeOpenerService : public OpenerService {
  public:
    explicit FakeOpenerService(OpenerOptions options = {}) : options_(options) {}

    Status open_link(std::string_view url) override;
    Status reveal_in_folder(const std::filesystem::path& path) override;
    bool page_link_handling() const override { return options_.page_link_handling; }

    // Makes both operations fail with `text` (nullopt: succeed).
    void fail_with(std::optional<std::string> text);

    struct Reveal {
        std::filesystem::path path;
        std::thread::id thread;
    };
    std::vector<std::string> opened_links() const;
    std::vector<Reveal> revealed() const;

  private:
    OpenerOptions options_;
    mutable std::mutex mutex_;
    std::vector<std::string> links_;
    std::vector<Reveal> reveals_;
    std::optional<std::string> error_;
};

}  // namespace nuvol
