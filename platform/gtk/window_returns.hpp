#pragma once
// How the window comes back to its own page after it left it, and when it
// stops coming back. A step back in the history may bring the page back from
// WebKit's back/forward cache with its frames as they were: a frame of another
// origin that had a user's click still has it there, and may send the window
// away again at once, each time it is brought back. A page loaded anew has new
// frames that had no click.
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
    explicit WindowReturns(std::chrono::seconds span) : span_(span), loads_(span) {}

    // The way back for the window that left its page at `now`;
    // `page_is_previous` whether the page is the history's previous entry.
    // The history, unless a step back within the span before brought the page
    // back from the cache (or left it unknown how): then a load. Only loads
    // count against the limit, a step back that loaded the page anew among
    // them: a page that leaves at each of its loads is left alone after
    // `RateLimit::max_per_span` of them. A return that a press of the user's
    // paid for (`user_asked`: the user clicked what sent the window away) is
    // neither counted nor refused: there is one a click.
    WayBack next(Instant now, bool page_is_previous, bool user_asked) {
        stepped_back_ = false;
        if (!user_asked && loads_.spent(now)) {
            return WayBack::none;
        }
        count_ = !user_asked;
        if (page_is_previous && now >= history_again_) {
            history_again_ = now + span_;
            stepped_back_ = true;
            return WayBack::history;
        }
        if (count_) {
            loads_.take(now);
        }
        return WayBack::load;
    }

    // The window shows a page of its own at `now`, `loaded_anew` or not (the
    // top-level document had a response, which one kept in the cache has not).
    // After a step back that loaded the page anew the history is as good as a
    // load, and counted as one.
    void shown(Instant now, bool loaded_anew) {
        if (stepped_back_ && loaded_anew) {
            history_again_ = Instant::min();
            if (count_) {
                loads_.take(now);
            }
        }
        stepped_back_ = false;
    }

  private:
    std::chrono::microseconds span_;
    Instant history_again_ = Instant::min();  // a span after the last step back
    bool stepped_back_ = false;               // and its page not shown yet
    bool count_ = true;                       // the last return counts against the limit
    RateLimit loads_;
};

}  // namespace nuvol::gtk
