#pragma once
// What the user's own presses in the window pay for. WebKit marks everything a
// document does within about a second of a press (its timers too) as the
// user's gesture. So a real press of a mouse button or a key in the web view, as
// GTK delivered it, buys at most one act: one program started (a browser, a
// mail client, the file manager), one new window, or one navigation that may
// turn out to need it (a download that a document of another origin asked for, a
// top-level document of another origin, or of the window's own origin that a
// document of another origin asked for). A press not spent within the time
// WebKit keeps a gesture is gone, and what a press paid for is bound to the
// navigation WebKit reported it for: a later navigation to the same URL, which
// did not earn it, finds nothing.
//
// Without a press, a page of the window's origin hands at most one address
// to another program (the browser, the mail client, the file manager) for
// each time the window showed a page of its own, loaded anew: the page's own
// scripted move to a sign-in site still works, and a frame that once had the
// user's activation, which WebKit lets move the window for the rest of its
// life, cannot start programs again and again.
//
// The clock is passed in: the rules are the same in a test.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/navigation_step.hpp"
#include "platform/gtk/rate_limit.hpp"

namespace nuvol::gtk {

// How a navigation caught at its response or its failure stands with the
// user's presses.
enum class Paid {
    yes,         // a press paid for it when WebKit reported it as a gesture
    no_press,    // WebKit marked it as a gesture, and no press was left for it
    no_gesture,  // WebKit did not mark it as a gesture
};

class PressLedger {
  public:
    // WebKit keeps a press as the user's gesture for a second from when its
    // web process handles it (measured: a navigation 900 ms after a click
    // still carries it, one at 1000 ms not), and a busy web process handles
    // it late (measured: 1.7 s after GTK delivered it, on a loaded machine).
    // A press not spent within that is gone.
    static constexpr std::chrono::milliseconds gesture_span{1000};
    static constexpr std::chrono::milliseconds lapse = gesture_span + std::chrono::seconds(3);
    // The gestured navigations remembered, newest last.
    static constexpr std::size_t kept = 16;

    // A press: a mouse button released, a touch ended. One not yet spent is
    // replaced.
    void pressed(Instant now) { pressed_at_ = now; }
    // A key went down (`key`, its hardware code): a press, unless it is the
    // key held down repeating itself (the system repeats it 25 times a second
    // or so, after half a second or more).
    void key_pressed(unsigned key, Instant now);
    void key_released(unsigned key);
    // A mouse button went down: what the page does now (a frame's blur and
    // focus handlers run here) is not what the user is clicking on, and the
    // press before it is over.
    void button_down() { pressed_at_.reset(); }

    // Whether a press is left for an act decided now.
    bool press_left(Instant now) const;
    // Spends the press on an act decided now; false when none is left.
    bool take(Instant now);

    // WebKit let a navigation go on that may turn out to need a press.
    // Marked as the user's gesture, it takes the press now, and what it paid
    // is noted for the request: its URI and its Referer, which WebKit keeps
    // until the response. A server's redirect goes on with what the navigation
    // it belongs to paid: the top-level load's (WebKit's own load of the web
    // view, followed from its start) for a redirect of the page, else the
    // newest gestured navigation of a frame asked for by a document of the
    // redirect's own (its Referer's) origin. Without a gesture, what the same
    // document noted of the same URI before is forgotten: a navigation that
    // never got its response is not matched by a later one that did not earn
    // it. Another document's navigation to the same URI touches nothing.
    void went_on(const NavigationFacts& navigation, Instant now);
    // A navigation that a press paid for when it was decided.
    void paid_for(const NavigationFacts& navigation);
    // The web view's own load began with the navigation to `uri` asked for
    // with `referer`: what was noted of it is the top-level page's, whose
    // redirects follow it.
    void top_load_started(std::string_view uri, const std::optional<std::string>& referer);

    // How the navigation that went on with this request stands; forgets it.
    Paid settle(std::string_view uri, const std::optional<std::string>& referer);
    // How the top-level load, now at `uri`, stands; forgets it. A load of an
    // address that is not a web one (about:blank, mailto:), whose start
    // WebKit names no address for, is the newest navigation noted for it.
    Paid settle_top(std::string_view uri);

    // The window showed a page of its own origin, loaded anew.
    // The documents of the page before are gone, and with them whatever
    // their navigations went on to.
    void page_shown() {
        unpaid_document_left_ = true;
        gestured_.clear();
    }
    // Spends the shown page's one address handed to another program without
    // a press; false when it is spent.
    bool take_unpaid_document();

  private:
    struct Navigation {
        std::string uri;
        std::optional<std::string> referer;
        bool paid;
        bool top = false;  // the top-level load's
    };
    void note(const NavigationFacts& navigation, bool paid, bool top = false);
    // What the redirect `navigation` goes on from: taken out of the notes.
    std::optional<Navigation> redirected_from(const NavigationFacts& navigation);
    static Paid paid_of(const Navigation& navigation);

    struct Key {
        unsigned code;
        Instant at;  // its last press or repeat
    };

    std::optional<Instant> pressed_at_;  // the press not yet spent
    std::optional<Key> held_;            // the last key pressed, until released
    std::vector<Navigation> gestured_;   // newest last
    bool unpaid_document_left_ = true;   // the start page counts as a page shown
};

}  // namespace nuvol::gtk
