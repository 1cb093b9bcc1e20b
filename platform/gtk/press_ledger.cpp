#include "platform/gtk/press_ledger.hpp"

#include <algorithm>
#include <utility>

namespace nuvol::gtk {

bool PressLedger::press_left(Instant now) const {
    return pressed_at_ && now - *pressed_at_ < lapse;
}

bool PressLedger::take(Instant now) {
    bool fresh = press_left(now);
    pressed_at_.reset();
    return fresh;
}

void PressLedger::key_pressed(unsigned key, Instant now) {
    // A repeat comes well within a second of the one before; a key whose
    // release went to another window is pressed anew after that.
    bool repeat = held_ && held_->code == key && now - held_->at < std::chrono::seconds(1);
    held_ = Key{key, now};
    if (!repeat) {
        pressed(now);
    }
}

void PressLedger::key_released(unsigned key) {
    if (held_ && held_->code == key) {
        held_.reset();
    }
}

namespace {

bool same_request(std::string_view uri, const std::optional<std::string>& referer,
                  const std::string& noted_uri, const std::optional<std::string>& noted_referer) {
    return noted_uri == uri && noted_referer == referer;
}

}  // namespace

void PressLedger::note(const NavigationFacts& navigation, bool paid, bool top) {
    std::erase_if(gestured_, [&](const Navigation& n) {
        return same_request(navigation.uri, navigation.referer, n.uri, n.referer) ||
               (top && n.top);
    });
    if (gestured_.size() == kept) {
        // A burst of gestured navigations pushes out the oldest that paid
        // nothing first: what a press paid for stays.
        auto unpaid = std::find_if(gestured_.begin(), gestured_.end(),
                                   [](const Navigation& n) { return !n.paid && !n.top; });
        gestured_.erase(unpaid != gestured_.end() ? unpaid : gestured_.begin());
    }
    gestured_.push_back({navigation.uri, navigation.referer, paid, top});
}

std::optional<PressLedger::Navigation> PressLedger::redirected_from(
    const NavigationFacts& navigation) {
    // The page's redirect goes on from the page's load. A frame's never takes
    // what that load paid (a frame that the press blurred would otherwise take
    // the user's own link's payment), nor what another document's navigation
    // paid: it goes on from the newest navigation of a document of its own
    // origin, which its Referer names all the way (WebKit cuts the Referer to
    // the origin at another origin, never to another origin).
    auto from = std::find_if(gestured_.rbegin(), gestured_.rend(), [&](const Navigation& n) {
        return n.top && navigation.redirects_the_page;
    });
    if (from == gestured_.rend()) {
        // Another navigation was let go on between the page's and the start of
        // its load: the page's went on from a document of its own origin too.
        from = std::find_if(gestured_.rbegin(), gestured_.rend(), [&](const Navigation& n) {
            return !n.top && same_document_origin(n.referer, navigation.referer);
        });
    }
    if (from == gestured_.rend()) {
        return std::nullopt;
    }
    Navigation found = *from;
    gestured_.erase(std::next(from).base());
    return found;
}

void PressLedger::went_on(const NavigationFacts& navigation, Instant now) {
    if (navigation.is_redirect && navigation.redirects_the_page) {
        // The page's load goes on, gestured or not: WebKit keeps the gesture
        // of the navigation it began with.
        auto from = redirected_from(navigation);
        if (from) {
            note(navigation, from->paid, true);
        }
        return;
    }
    if (!navigation.user_gesture) {
        std::erase_if(gestured_, [&](const Navigation& n) {
            return same_request(navigation.uri, navigation.referer, n.uri, n.referer);
        });
        return;
    }
    if (navigation.is_redirect) {
        auto from = redirected_from(navigation);
        note(navigation, from && from->paid);
        return;
    }
    // A frame made empty (about:blank, srcdoc) needs no press, and a click
    // handler that adds a frame before it opens a link still has its click:
    // it is noted as paid while a press is left, which it does not spend.
    auto url = parse_url(navigation.uri);
    if (url && url->scheme == "about") {
        note(navigation, press_left(now));
        return;
    }
    note(navigation, take(now));
}

void PressLedger::paid_for(const NavigationFacts& navigation) {
    note(navigation, true);
}

void PressLedger::top_load_started(std::string_view uri,
                                   const std::optional<std::string>& referer) {
    // The load before it is over: committed, or stopped for this one.
    std::erase_if(gestured_, [](const Navigation& n) { return n.top; });
    auto found = std::find_if(gestured_.rbegin(), gestured_.rend(), [&](const Navigation& n) {
        return same_request(uri, referer, n.uri, n.referer);
    });
    if (found != gestured_.rend()) {
        found->top = true;
    }
}

Paid PressLedger::paid_of(const Navigation& navigation) {
    return navigation.paid ? Paid::yes : Paid::no_press;
}

Paid PressLedger::settle(std::string_view uri, const std::optional<std::string>& referer) {
    auto found = std::find_if(gestured_.rbegin(), gestured_.rend(), [&](const Navigation& n) {
        return same_request(uri, referer, n.uri, n.referer);
    });
    if (found == gestured_.rend()) {
        return Paid::no_gesture;
    }
    Paid paid = paid_of(*found);
    gestured_.erase(std::next(found).base());
    return paid;
}

Paid PressLedger::settle_top(std::string_view uri) {
    auto found = std::find_if(gestured_.begin(), gestured_.end(),
                              [uri](const Navigation& n) { return n.top && n.uri == uri; });
    auto url = parse_url(uri);
    if (found == gestured_.end() && url && !is_http(*url)) {
        // WebKit names no address at the start of a load of about:blank (the
        // web view keeps the page's) or of one it cannot show.
        auto newest = std::find_if(gestured_.rbegin(), gestured_.rend(),
                                   [uri](const Navigation& n) { return n.uri == uri; });
        if (newest == gestured_.rend()) {
            return Paid::no_gesture;
        }
        found = std::next(newest).base();
    }
    if (found == gestured_.end()) {
        return Paid::no_gesture;
    }
    Paid paid = paid_of(*found);
    gestured_.erase(found);
    return paid;
}

bool PressLedger::take_unpaid_document() {
    return std::exchange(unpaid_document_left_, false);
}

}  // namespace nuvol::gtk
