// Toasts through the freedesktop notification service on the session bus.
// The service runs its own thread with its own GLib main context: replies to
// the notifications arrive there, and so the action listeners run there.
#include <gio/gio.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/notification/notification.hpp"

namespace nuvol {
namespace {

constexpr char bus_name[] = "org.freedesktop.Notifications";
constexpr char object_path[] = "/org/freedesktop/Notifications";
constexpr char interface_name[] = "org.freedesktop.Notifications";
// The action a click on the notification itself invokes.
constexpr char default_action[] = "default";

class DbusNotificationService final : public NotificationService {
  public:
    DbusNotificationService() {
        std::promise<void> started;
        std::future<void> ready = started.get_future();
        thread_ = std::thread([this, &started] { serve(started); });
        ready.wait();
    }

    ~DbusNotificationService() override {
        if (loop_ != nullptr) {
            g_main_loop_quit(loop_);
        }
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    Status on_added(const ApplicationHandle& app) override {
        std::lock_guard lock(mutex_);
        const std::string& name = app.context().config.product_name;
        if (!name.empty()) {
            app_name_ = name;
        }
        return {};
    }

    Status show(NotificationData data) override {
        if (connection_ == nullptr) {
            return fail(connect_error_);
        }
        std::string app_name;
        {
            std::lock_guard lock(mutex_);
            app_name = app_name_;
        }
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&actions, "s", default_action);
        g_variant_builder_add(&actions, "s", "Open");
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));

        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, bus_name, object_path, interface_name, "Notify",
            g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", data.title.c_str(),
                          data.body.c_str(), &actions, &hints, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply == nullptr) {
            std::string text = error->message;
            g_error_free(error);
            return fail(text);
        }
        guint32 server_id = 0;
        g_variant_get(reply, "(u)", &server_id);
        g_variant_unref(reply);
        std::lock_guard lock(mutex_);
        shown_[server_id] = std::move(data);
        return {};
    }

    Status add_action_listener(NotificationActionListener listener) override {
        std::lock_guard lock(mutex_);
        listeners_.push_back(std::move(listener));
        return {};
    }

  private:
    void serve(std::promise<void>& started) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address != nullptr) {
            connection_ = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        if (connection_ == nullptr) {
            connect_error_ = error != nullptr ? error->message : "no session bus";
            if (error != nullptr) {
                g_error_free(error);
            }
        } else {
            // Subscribed from this thread, so the signals are delivered here.
            g_dbus_connection_signal_subscribe(connection_, bus_name, interface_name,
                                               "ActionInvoked", object_path, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, on_action, this, nullptr);
            g_dbus_connection_signal_subscribe(connection_, bus_name, interface_name,
                                               "NotificationClosed", object_path, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, on_closed, this, nullptr);
        }
        loop_ = g_main_loop_new(context, FALSE);
        started.set_value();
        if (connection_ != nullptr) {
            g_main_loop_run(loop_);
        }
        g_main_context_pop_thread_default(context);
    }

    static void on_action(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, gpointer self) {
        auto* service = static_cast<DbusNotificationService*>(self);
        guint32 server_id = 0;
        const char* key = nullptr;
        g_variant_get(parameters, "(u&s)", &server_id, &key);
        NotificationAction action;
        action.id = std::string(key) == default_action ? "tap" : key;
        std::vector<NotificationActionListener> listeners;
        {
            std::lock_guard lock(service->mutex_);
            auto found = service->shown_.find(server_id);
            if (found == service->shown_.end()) {
                return;  // not one of ours
            }
            action.notification = found->second;
            listeners = service->listeners_;
        }
        for (auto& listener : listeners) {
            listener(action);
        }
    }

    static void on_closed(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, gpointer self) {
        auto* service = static_cast<DbusNotificationService*>(self);
        guint32 server_id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &server_id, &reason);
        std::lock_guard lock(service->mutex_);
        service->shown_.erase(server_id);
    }

    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::string connect_error_;
    std::mutex mutex_;
    std::string app_name_ = "Nuvol";
    std::map<guint32, NotificationData> shown_;
    std::vector<NotificationActionListener> listeners_;
};

}  // namespace

std::shared_ptr<NotificationService> make_notification_service() {
    return std::make_shared<DbusNotificationService>();
}

}  // namespace nuvol
