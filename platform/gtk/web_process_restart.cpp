// When WebKit's web process ends under a page (it crashed, or ran out of
// memory), the web view is left empty with nothing to click. The window loads
// its start page again, unless that already happened a few times within a
// short span: a page that ends its web process at every load would otherwise
// keep the machine busy for ever.
#include <algorithm>
#include <string>

#include "platform/gtk/web_window.hpp"
#include "platform/stderr.hpp"

namespace nuvol::gtk {
namespace {

constexpr std::size_t max_restarts = 3;
constexpr gint64 restart_span_us = 60 * G_USEC_PER_SEC;

const char* reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "out of memory";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            break;
    }
    return "ended by the program";
}

}  // namespace

void GtkWebWindow::on_web_process_terminated(WebKitWebView* view,
                                             WebKitWebProcessTerminationReason reason,
                                             gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    const std::string url = window->spec_.start_url.href();
    const std::string ended =
        std::string("The page's web process ended (") + reason_text(reason) + ")";

    gint64 now = g_get_monotonic_time();
    auto& restarts = window->web_process_restarts_;
    restarts.erase(std::remove_if(restarts.begin(), restarts.end(),
                                  [now](gint64 at) { return now - at >= restart_span_us; }),
                   restarts.end());
    if (restarts.size() >= max_restarts) {
        write_stderr_line(ended + "; not loading " + url + " again, it ended " +
                          std::to_string(max_restarts + 1) + " times within a minute\n");
        return;
    }
    restarts.push_back(now);
    write_stderr_line(ended + "; loading " + url + " again\n");
    webkit_web_view_load_uri(view, url.c_str());
}

}  // namespace nuvol::gtk
