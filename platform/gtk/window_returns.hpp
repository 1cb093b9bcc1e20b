#pragma once
// How the window comes back to its own page after it left it, and when it
// stops coming back: a page that leaves again as soon as it is back would keep
// the window going back and forth; a user's way through the app leaves far
// slower.
#include <chrono>

#include "platform/gtk/rate_limit.hpp"

namespace nuvol::gtk {

enum class WayBack {
    history,  // back to the previous entry of the history
    load,     // the page loaded anew
    none,     // the window stays where it is
};

class WindowReturns {
  public:
    explicit WindowReturns(std::chrono::seconds span) : returns_(span) {}

    // The way back for the window that left its page at `now`;
    // `page_is_previous` whether the page is the history's previous entry.
    // A page that leaves at each of its loads is left alone after
    // `RateLimit::max_per_span` returns within the span. A return that a press
    // of the user's paid for (`user_asked`: the user clicked what sent the
    // window away) is neither counted nor refused: there is one a click.
    WayBack next(Instant now, bool page_is_previous, bool user_asked) {
        if (!user_asked && !returns_.take(now)) {
            return WayBack::none;
        }
        return page_is_previous ? WayBack::history : WayBack::load;
    }

  private:
    RateLimit returns_;
};

}  // namespace nuvol::gtk
