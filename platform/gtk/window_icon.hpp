#pragma once
// The program's own icon on its windows. GTK takes window icons by name from
// the icon theme, so the image is put where the theme finds it.
#include "platform/app/app_context.hpp"

namespace nuvol::gtk {

// Writes the context's default window icon as a PNG into a private folder of
// the icon theme, under the program's identifier, and makes that name every
// window's default icon (main thread, once GTK is initialised). Without an
// icon, or when the image cannot be written, windows keep GTK's default icon;
// like a failed icon load, that is not worth a report.
void install_window_icon(const AppContext& context);

}  // namespace nuvol::gtk
