#pragma once
// What the user's own presses in the window let through. WebKit marks every
// navigation and window.open of the second after a click (its timers too) as
// the user's gesture, so one click could start a program again and again. A
// real press of a mouse button or a key in the web view, as GTK delivered it,
// starts at most one program (a browser, a mail client, the file manager) or
// one download that a frame of another origin asked for.
#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace nuvol::gtk {

class UserPresses {
  public:
    // A press in the view; presses not yet spent do not add up.
    void pressed() { unspent_ = true; }
    // Spends the press; false when none is left.
    bool take() { return std::exchange(unspent_, false); }

  private:
    bool unspent_ = false;
};

// The URLs of navigations that WebKit marked as the user's gesture and let go
// on, as maybe a frame's. What they bring back (a top-level document that goes
// to the browser, a frame's download) is put to the user's press then.
class GesturedNavigations {
  public:
    static constexpr std::size_t kept = 16;

    void add(std::string uri) {
        if (uris_.size() == kept) {
            uris_.pop_front();
        }
        uris_.push_back(std::move(uri));
    }

    // Whether a navigation to `uri` was marked as a gesture; forgets it.
    bool take(std::string_view uri) {
        auto found = std::find(uris_.rbegin(), uris_.rend(), uri);
        if (found == uris_.rend()) {
            return false;
        }
        uris_.erase(std::next(found).base());
        return true;
    }

  private:
    std::deque<std::string> uris_;  // oldest first
};

}  // namespace nuvol::gtk
