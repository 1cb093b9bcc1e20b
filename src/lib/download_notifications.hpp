#pragma once
// Toasts for finished downloads shown while the main window lacks the focus,
// and the listener that shows a saved file when its toast is clicked.
#include <filesystem>
#include <optional>

#include "platform/app/application.hpp"
#include "platform/notification/notification.hpp"
#include "platform/webview/webview.hpp"
#include "src/lib/download_registry.hpp"

namespace nuvol {

// The notification step of a finished download, run after its page event:
// shows the toast unless the window has the focus (a failed focus query counts
// as no focus).
void notify_finished_download(const ApplicationHandle& app, WebView& web_view,
                              const FinishedDownload& finished);

// Shows the toast of a saved file (with its path) or of a failed download
// (without); a failure is written to standard error.
void show_download_notification(const ApplicationHandle& app,
                                const std::optional<std::filesystem::path>& saved_path);

// Shows the saved file of a clicked download toast; every other action is dropped.
void handle_notification_action(const ApplicationHandle& app, const NotificationAction& action);

struct NotificationActionHandler {
    ApplicationHandle app;
};

// The same as handle_notification_action, then releases the handler's handle.
void handle_notification_action_once(NotificationActionHandler&& handler,
                                     const NotificationAction& action);

}  // namespace nuvol
