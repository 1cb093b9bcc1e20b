#pragma once
// The web view's context menu, whose downloads and new windows are the
// window's own: see window_menu.cpp.
#include <webkit/webkit.h>

namespace nuvol::gtk {

class GtkWebWindow;

// Makes `view`'s context menu `window`'s (while the window holds the view).
void attach_window_menu(GtkWebWindow& window, WebKitWebView* view);

// Whether the user chose `download` in the window's context menu.
bool chosen_in_menu(WebKitDownload* download);

}  // namespace nuvol::gtk
