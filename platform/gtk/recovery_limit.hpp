#pragma once
// How often something may happen on its own within a span of time: the window
// bringing its page back, a line written for each refusal. A page that throws
// the window off at every load would otherwise keep the machine busy for ever.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace nuvol::gtk {

// A point on the monotonic clock (g_get_monotonic_time()), passed in so that
// the rules built on it run the same in a test.
using Instant = std::chrono::microseconds;

// Now, on that clock.
Instant monotonic_now();

class RecoveryLimit {
  public:
    static constexpr std::size_t max_recoveries = 3;

    explicit RecoveryLimit(std::chrono::seconds span) : span_(span) {}

    // Counts one recovery at `now`; false when `max_recoveries` were counted
    // within the span before it already (and then this one is not counted).
    bool take(Instant now) {
        taken_.erase(std::remove_if(taken_.begin(), taken_.end(),
                                    [this, now](Instant at) { return now - at >= span_; }),
                     taken_.end());
        if (taken_.size() >= max_recoveries) {
            return false;
        }
        taken_.push_back(now);
        return true;
    }

  private:
    std::chrono::microseconds span_;
    std::vector<Instant> taken_;  // oldest first
};

}  // namespace nuvol::gtk
