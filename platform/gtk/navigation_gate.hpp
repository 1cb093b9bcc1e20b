#pragma once
// The program's end of the navigation gate: a socket in a private folder that
// the web process extension connects to before each top-level navigation.
#include <string>

#include <webkit/webkit.h>

#include "platform/expected.hpp"

namespace nuvol::gtk {

// Opens the gate and sets up `context` so that its web processes load the
// extension and may reach the gate (before the first web view exists).
Status open_navigation_gate(WebKitWebContext* context);
// Removes the socket and its folder.
void close_navigation_gate();

}  // namespace nuvol::gtk
