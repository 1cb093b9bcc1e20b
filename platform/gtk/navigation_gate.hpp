#pragma once
// The navigation gate of a window's web view: every navigation of the window's
// page is put to the window's navigation hook in WebKit's navigation policy,
// before WebKit starts it, so a refusal leaves the page and its running loads
// as they were. Navigations of the page's frames go on without the hook.
#include <webkit/webkit.h>

namespace nuvol::gtk {

class GtkWebWindow;

// Puts `view`'s navigations and top-level responses to `window`'s hook (before
// the view's first load, and before other handlers of its load signals).
void attach_navigation_gate(GtkWebWindow& window, WebKitWebView* view);

}  // namespace nuvol::gtk
