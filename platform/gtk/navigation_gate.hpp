#pragma once
// The navigation gate of a window's web view. WebKit does not say which frame
// a navigation is for, so the gate decides from what WebKit and GTK report at
// that moment: what the navigation policy can tell is the page's own (its
// links, its redirects) goes to the window's navigation hook before WebKit
// starts it; what may be a frame's goes on, and the top-level page's is caught
// before its document is shown (at its response or its failure), or the window
// is brought back to its own page when WebKit let it go. A program is started,
// or a download or a top-level document that a document of another origin
// asked for saved or shown, on a user's gesture only once for each real press
// in the window. A step in the history stays on the window's origin. Frames
// keep their own navigations.
#include <string>

#include <webkit/webkit.h>

namespace nuvol::gtk {

class GtkWebWindow;

// Puts `view`'s navigations and top-level responses to `window`'s hook (before
// the view's first load, and before other handlers of its load signals).
void attach_navigation_gate(GtkWebWindow& window, WebKitWebView* view);

// Whether a download that `view` started for `request` may go on: one that a
// document of the window's origin asked for, or one whose navigation a press
// of the user's paid for when WebKit reported it as the user's gesture.
// Otherwise one line, and false. A view without a gate lets every one go on.
bool allow_download(WebKitWebView* view, WebKitURIRequest* request);

// Loads `uri` in `view` as the window's own load, not a page's or a frame's:
// a redirect of it to another origin is the app's server's.
void load_in_window(WebKitWebView* view, const std::string& uri);

}  // namespace nuvol::gtk
