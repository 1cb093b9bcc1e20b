#pragma once
// What the platform puts into pages of its web views.
#include <webkit/webkit.h>

#include "platform/app/application.hpp"

namespace nuvol::gtk {

// The name of the page-to-native command channel:
// window.webkit.messageHandlers.<name>.postMessage({command, args}) gives a
// promise that the program settles.
inline constexpr char command_channel_name[] = "nuvol";

// The opener's page-side link handling: takes over clicks on links that would
// open in a new window (or with Ctrl/Shift held) and sends them to the opener
// over the command channel instead.
extern const char* const link_handling_script;

// Settles one request of the command channel from `view` in the window
// labelled `window_label`: refused unless the access authority allows it.
void handle_command_request(const ApplicationHandle& app, const std::string& window_label,
                            WebKitWebView* view, JSCValue* message,
                            WebKitScriptMessageReply* reply);

}  // namespace nuvol::gtk
