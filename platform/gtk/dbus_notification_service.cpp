// Toasts through the freedesktop notification service on the session bus.
// The service runs its own thread with its own GLib main context: replies to
// the notifications arrive there, and so the action listeners run there.
#include <gio/gio.h>

#include <future>
#include <map>
#include <memory>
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
// How long a Notify call may wait for the server: a stalled server costs a
// toast, never the caller's time.
constexpr int notify_timeout_ms = 10000;
// At most this many signals about unknown ids are kept while calls are out.
constexpr std::size_t max_early_signals = 64;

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
        g_clear_object(&cancellable_);
    }

    Status on_added(const ApplicationHandle& app) override {
        std::lock_guard lock(mutex_);
        const std::string& name = app.context().config.product_name;
        if (!name.empty()) {
            app_name_ = name;
        }
        return {};
    }

    void show(NotificationData data, NotificationShown shown) override {
        if (connection_ == nullptr) {
            if (shown) {
                shown(fail(connect_error_));
            }
            return;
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
        GVariant* parameters = g_variant_ref_sink(
            g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", data.title.c_str(),
                          data.body.c_str(), &actions, &hints, -1));
        // The call is made from the service's thread, so that its reply and
        // the server's signals arrive there, in the order the server sent them.
        auto* toast = new PendingToast{this, std::move(data), std::move(shown), parameters};
        g_main_context_invoke(context_, send_notify, toast);
    }

    Status add_action_listener(NotificationActionListener listener) override {
        std::lock_guard lock(mutex_);
        listeners_.push_back(std::move(listener));
        return {};
    }

  private:
    // A toast handed to the server whose id is not known yet.
    struct PendingToast {
        DbusNotificationService* service;
        NotificationData data;
        NotificationShown shown;
        GVariant* parameters;
    };

    // Service thread: sends the Notify call.
    static gboolean send_notify(gpointer data) {
        auto* toast = static_cast<PendingToast*>(data);
        DbusNotificationService* service = toast->service;
        ++service->unanswered_;
        g_dbus_connection_call(service->connection_, bus_name, object_path, interface_name,
                               "Notify", toast->parameters, G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NONE, notify_timeout_ms, service->cancellable_,
                               on_notify_reply, toast);
        g_variant_unref(toast->parameters);  // the call keeps its own reference
        toast->parameters = nullptr;
        return G_SOURCE_REMOVE;
    }

    // Service thread: the server's answer to Notify, or the call's failure.
    static void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingToast> toast(static_cast<PendingToast*>(data));
        DbusNotificationService* service = toast->service;
        --service->unanswered_;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
            bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            std::string text = error->message;
            g_error_free(error);
            if (!cancelled && toast->shown) {
                toast->shown(fail(text));
            }
        } else {
            guint32 server_id = 0;
            g_variant_get(reply, "(u)", &server_id);
            g_variant_unref(reply);
            service->record(server_id, std::move(toast->data));
            if (toast->shown) {
                toast->shown({});
            }
        }
        if (service->unanswered_ == 0) {
            service->early_.clear();  // whatever is left was not for a toast of ours
        }
    }

    // Service thread: keeps a shown toast, then settles what the server said
    // of it before its id was known.
    void record(guint32 server_id, NotificationData data) {
        {
            std::lock_guard lock(mutex_);
            shown_[server_id] = std::move(data);
        }
        std::vector<EarlySignal> early;
        for (auto it = early_.begin(); it != early_.end();) {
            if (it->server_id == server_id) {
                early.push_back(std::move(*it));
                it = early_.erase(it);
            } else {
                ++it;
            }
        }
        for (const EarlySignal& signal : early) {
            if (signal.closed) {
                forget(server_id);
            } else {
                act(server_id, signal.action);
            }
        }
    }

    // Service thread: a signal about an id that is not (yet) ours. While some
    // Notify call is unanswered, it may be for that toast: keep it a while.
    void keep_early(guint32 server_id, std::string action, bool closed) {
        if (unanswered_ > 0 && early_.size() < max_early_signals) {
            early_.push_back({server_id, std::move(action), closed});
        }
    }

    void serve(std::promise<void>& started) {
        GMainContext* context = g_main_context_new();
        context_ = context;
        cancellable_ = g_cancellable_new();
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
            // Settle the calls still out or still to be sent, so that none
            // outlives the service.
            g_cancellable_cancel(cancellable_);
            while (unanswered_ > 0 || g_main_context_pending(context)) {
                g_main_context_iteration(context, TRUE);
            }
        }
        g_main_context_pop_thread_default(context);
    }

    static void on_action(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, gpointer self) {
        auto* service = static_cast<DbusNotificationService*>(self);
        guint32 server_id = 0;
        const char* key = nullptr;
        g_variant_get(parameters, "(u&s)", &server_id, &key);
        if (!service->act(server_id, key)) {
            service->keep_early(server_id, key, false);
        }
    }

    // Hands an action on toast `server_id` to the listeners; false when the
    // toast is not one of ours.
    bool act(guint32 server_id, const std::string& key) {
        NotificationAction action;
        action.id = key == default_action ? "tap" : key;
        std::vector<NotificationActionListener> listeners;
        {
            std::lock_guard lock(mutex_);
            auto found = shown_.find(server_id);
            if (found == shown_.end()) {
                return false;
            }
            action.notification = found->second;
            listeners = listeners_;
        }
        for (auto& listener : listeners) {
            listener(action);
        }
        return true;
    }

    static void on_closed(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, gpointer self) {
        auto* service = static_cast<DbusNotificationService*>(self);
        guint32 server_id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &server_id, &reason);
        if (!service->forget(server_id)) {
            service->keep_early(server_id, {}, true);
        }
    }

    // Drops toast `server_id`; false when it was not one of ours.
    bool forget(guint32 server_id) {
        std::lock_guard lock(mutex_);
        return shown_.erase(server_id) > 0;
    }

    // An action or a close the server reported before the reply that gave its id.
    struct EarlySignal {
        guint32 server_id;
        std::string action;
        bool closed;
    };

    std::thread thread_;
    GMainContext* context_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::string connect_error_;
    std::mutex mutex_;
    std::string app_name_ = "Nuvol";
    std::map<guint32, NotificationData> shown_;
    std::vector<NotificationActionListener> listeners_;
    // Service thread only: Notify calls not yet answered, and the signals
    // about unknown ids that came meanwhile.
    int unanswered_ = 0;
    std::vector<EarlySignal> early_;
};

}  // namespace

std::shared_ptr<NotificationService> make_notification_service() {
    return std::make_shared<DbusNotificationService>();
}

}  // namespace nuvol
