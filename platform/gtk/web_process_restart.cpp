// When WebKit's web process ends under a page (it crashed, or ran out of
// memory), the web view is left empty with nothing to click. The window loads
// its start page again, unless that already happened a few times within a
// short span: a page that ends its web process at every load would otherwise
// keep the machine busy for ever.
#include <string>

#include "platform/gtk/navigation_gate.hpp"
#include "platform/gtk/web_window.hpp"
#include "platform/stderr.hpp"

namespace nuvol::gtk {
namespace {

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

    if (!window->web_process_restarts_.take(monotonic_now())) {
        write_stderr_line(ended + "; not loading " + url + " again, it ended " +
                          std::to_string(RateLimit::max_per_span + 1) +
                          " times within a minute\n");
        return;
    }
    write_stderr_line(ended + "; loading " + url + " again\n");
    load_in_window(view, url);
}

}  // namespace nuvol::gtk
