#pragma once
// The keys and mouse buttons of the window's own (reload, history steps):
// see window_keys.cpp.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace nuvol::gtk {

class GtkWebWindow;

// Gives `window` (its GTK window `gtk_window`, its web view `view`) its keys.
void attach_window_keys(GtkWebWindow& window, GtkWidget* gtk_window, WebKitWebView* view);

}  // namespace nuvol::gtk
