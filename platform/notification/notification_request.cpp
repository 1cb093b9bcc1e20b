/*
 * Builds NotificationData by chaining setters on a request whose id is drawn at construction.
 * show, callable only on an rvalue, moves the data to the service.
 */
#include <random>

#include "platform/notification/notification.hpp"

namespace nuvol {

namespace {

std::int32_t fresh_notification_id() {
    // One generator per thread, seeded once, so concurrent requests need no lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    // The default range is the whole int32 range, so ids may be negative or zero.
    std::uniform_int_distribution<std::int32_t> any;
    return any(generator);
}

}  // namespace

NotificationRequest::NotificationRequest(NotificationService& service) : service_(&service) {
    data_.id = fresh_notification_id();
}

NotificationRequest& NotificationRequest::title(std::string text) {
    data_.title = std::move(text);
    return *this;
}

NotificationRequest& NotificationRequest::body(std::string text) {
    data_.body = std::move(text);
    return *this;
}

NotificationRequest& NotificationRequest::extra(std::string key, nlohmann::json value) {
    // A repeated key replaces the earlier value.
    data_.extra_data.insert_or_assign(std::move(key), std::move(value));
    return *this;
}

void NotificationRequest::show(NotificationShown shown) && {
    service_->show(std::move(data_), std::move(shown));
}

}  // namespace nuvol
