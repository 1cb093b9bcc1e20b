/*
 * Turns a finished download into a desktop notification, and a click on that notification back
 * into showing the file. notify_finished_download decides whether to show anything at all.
 * show_download_notification builds the request and stores the saved path as text under the extra
 * key "saved". handle_notification_action reads that same key back when the toast is tapped and
 * passes the path to reveal_saved_file. The "saved" key is the only state the two halves share, so
 * its name and its string form must stay in step.
 */
#include "src/lib/download_notifications.hpp"

#include <string>
#include <utility>

#include "platform/stderr.hpp"
#include "src/lib/download_events.hpp"
#include "src/lib/link_policy.hpp"

namespace nuvol {

void notify_finished_download(const ApplicationHandle& app, WebView& web_view,
                              const FinishedDownload& finished) {
    // The toast is skipped only when the window exists and its focus query answers true; a missing
    // window or an empty answer falls through to the toast.
    auto window = web_view.containing_window();
    if (window) {
        auto focused = window->has_focus();
        if (focused && *focused)
            return;
    }
    // A failed download passes no path, even when finish() kept a destination for it, so it always
    // gets the failure toast.
    show_download_notification(app, finished.succeeded ? finished.file_path : std::nullopt);
}

void show_download_notification(const ApplicationHandle& app,
                                const std::optional<std::filesystem::path>& saved_path) {
    NotificationRequest request(app.service_state<NotificationService>());
    if (saved_path) {
        request.title("Downloaded " + path_display_name(*saved_path))
            .body("Click to show it in its folder.")
            .extra("saved", nlohmann::json(path_text(*saved_path)));
    } else {
        request.title("Download failed").body("The file was not saved. Try downloading it again.");
    }
    // The outcome may come later, from the notification service's thread.
    std::move(request).show([](Status status) {
        // This may run on the notification service's thread, so it touches nothing but standard
        // error.
        if (!status) {
            write_stderr_line("Could not show the download notification: " + status.error().text +
                              "\n");
        }
    });
}

void handle_notification_action(const ApplicationHandle& app, const NotificationAction& action) {
    // A tap is acted on only when the action carries the notification it came from, since the path
    // lives in that notification's extra data.
    if (action.id != "tap" || !action.notification)
        return;
    const auto& extra = action.notification->extra_data;
    auto saved = extra.find("saved");
    // The toast of a failed download carries no "saved" entry, so clicking it does nothing.
    if (saved == extra.end() || !saved->second.is_string())
        return;
    reveal_saved_file(app, std::filesystem::path(saved->second.get<std::string>()));
}

void handle_notification_action_once(NotificationActionHandler&& handler,
                                     const NotificationAction& action) {
    // Moving the handler into a local ends its life with this call, so its application handle is
    // released on return.
    NotificationActionHandler owned = std::move(handler);
    handle_notification_action(owned.app, action);
}

}  // namespace nuvol
