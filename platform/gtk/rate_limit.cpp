/*
 * Reads GLib's monotonic clock, whose microseconds are what Instant counts.
 */
#include "platform/gtk/rate_limit.hpp"

#include <glib.h>

namespace nuvol::gtk {

Instant monotonic_now() {
    return Instant(g_get_monotonic_time());
}

}  // namespace nuvol::gtk
