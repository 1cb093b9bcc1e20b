/*
 * Wires the running application together once, in a fixed order. The update check and its service
 * come first, then one shared download registry, then the notification click listener, and last
 * the main window, whose three hooks carry the handlers built here. The registry reaches both the
 * navigation hook and the download hook through shared pointers, so reveal links can find paths
 * saved by downloads. A step that fails returns its error at once, and the later steps are
 * skipped.
 */
#include "src/lib/setup.hpp"

#include <memory>
#include <utility>

#include "platform/notification/notification.hpp"
#include "platform/webview/webview.hpp"
#include "src/lib/download_events.hpp"
#include "src/lib/download_notifications.hpp"
#include "src/lib/download_registry.hpp"
#include "src/lib/link_policy.hpp"
#include "src/update/update_check.hpp"

namespace nuvol {

Status setup_app(ApplicationHandle app, Url web_origin) {
    if (auto started = start_update_check(app); !started)
        return started;

    // The registry stays alive as long as any hook that holds a copy of this pointer.
    auto downloads = std::make_shared<DownloadRegistry>();

    NotificationActionHandler listener{app};
    // The listener captures its own copy of the handle, so it does not depend on this function's
    // locals.
    auto registered = app.service_state<NotificationService>().add_action_listener(
        [listener = std::move(listener)](const NotificationAction& action) {
            handle_notification_action(listener.app, action);
        });
    if (!registered)
        return registered;

    // downloads is copied here and moved into the download handler only on the next lines, so both
    // handlers end up holding it.
    NavigationHandler navigation{app, app, url_origin(web_origin), downloads};
    NewWindowHandler new_window{app};
    DownloadHandler download{app, std::move(downloads)};

    WebWindowBuilder builder(app, "main", web_origin);
    builder.title("Nuvol")
        .client_size(1280.0, 820.0)
        .min_client_size(360.0, 560.0)
        .navigation_hook([navigation = std::move(navigation)](const Url& url) {
            return handle_navigation(navigation, url);
        })
        .new_window_hook(
            [new_window = std::move(new_window)](const Url& url, NewWindowFeatures features) {
                return handle_new_window(new_window, url, std::move(features));
            })
        .download_hook(
            [download = std::move(download)](WebView& web_view, DownloadHookEvent& event) {
                return handle_download(download, web_view, event);
            });
    auto window = std::move(builder).build();
    // A failed build is passed back as this step's error, which ends the program.
    if (!window)
        return unexpected(std::move(window).error());
    return {};
}

}  // namespace nuvol
