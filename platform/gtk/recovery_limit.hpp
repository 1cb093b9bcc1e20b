#pragma once
// How often the window may bring its page back on its own: a page that throws
// the window off at every load would otherwise keep the machine busy for ever.
#include <algorithm>
#include <cstddef>
#include <vector>

#include <glib.h>

namespace nuvol::gtk {

class RecoveryLimit {
  public:
    static constexpr std::size_t max_recoveries = 3;

    explicit RecoveryLimit(int span_seconds) : span_us_(span_seconds * G_USEC_PER_SEC) {}

    // Counts one recovery now; false when `max_recoveries` were counted within
    // the last span already (and then this one is not counted).
    bool take() {
        gint64 now = g_get_monotonic_time();
        taken_.erase(std::remove_if(taken_.begin(), taken_.end(),
                                    [this, now](gint64 at) { return now - at >= span_us_; }),
                     taken_.end());
        if (taken_.size() >= max_recoveries) {
            return false;
        }
        taken_.push_back(now);
        return true;
    }

  private:
    gint64 span_us_;
    std::vector<gint64> taken_;  // monotonic microseconds, oldest first
};

}  // namespace nuvol::gtk
