#pragma once
// Toast notifications: title, body and extra data kept with the notification;
// actions on a notification reach the listeners on the service's own thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/app/application.hpp"
#include "platform/expected.hpp"

namespace nuvol {

struct NotificationData {
    std::int32_t id = 0;
    std::string title;
    std::string body;
    std::map<std::string, nlohmann::json> extra_data;
};

// An action on a notification: "tap" for a click on the notification itself,
// a button's own id otherwise.
struct NotificationAction {
    std::string id;
    std::optional<NotificationData> notification;
};

using NotificationActionListener = std::function<void(const NotificationAction&)>;
// Learns once whether a notification was shown: on the service's own thread, or
// on the caller's when the answer is known at once.
using NotificationShown = std::function<void(Status)>;

class NotificationService : public Service {
public:
    // Hands the notification over without waiting for it to be shown; `shown`
    // is told the outcome. Its data comes back with every action on it.
    virtual void show(NotificationData data, NotificationShown shown) = 0;
    // Listeners are called on the service's own thread.
    virtual Status add_action_listener(NotificationActionListener listener) = 0;
};

// A fresh request: a random 32-bit id, nothing else set.
class NotificationRequest {
public:
    explicit NotificationRequest(NotificationService& service);
    NotificationRequest& title(std::string text);
    NotificationRequest& body(std::string text);
    NotificationRequest& extra(std::string key, nlohmann::json value);
    void show(NotificationShown shown) &&;
    const NotificationData& data() const { return data_; }

private:
    NotificationService* service_;
    NotificationData data_;
};

// The notification service of the platform linked into the executable.
std::shared_ptr<NotificationService> make_notification_service();

}  // namespace nuvol
