#include "platform/gtk/press_ledger.hpp"

#include <algorithm>
#include <utility>

namespace nuvol::gtk {

bool PressLedger::take(Instant now) {
    bool fresh = pressed_at_ && now - *pressed_at_ < lapse;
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

void PressLedger::note(const NavigationFacts& navigation, bool paid) {
    std::erase_if(gestured_, [&](const Navigation& n) { return n.uri == navigation.uri; });
    if (gestured_.size() == kept) {
        gestured_.erase(gestured_.begin());
    }
    gestured_.push_back({navigation.uri, navigation.referer, paid});
}

void PressLedger::went_on(const NavigationFacts& navigation, Instant now) {
    if (!navigation.user_gesture) {
        std::erase_if(gestured_, [&](const Navigation& n) { return n.uri == navigation.uri; });
        return;
    }
    if (navigation.is_redirect) {
        // WebKit keeps the gesture of the navigation a redirect belongs to.
        auto from = std::find_if(gestured_.rbegin(), gestured_.rend(), [&](const Navigation& n) {
            return n.referer == navigation.referer;
        });
        bool paid = from != gestured_.rend() && from->paid;
        if (from != gestured_.rend()) {
            gestured_.erase(std::next(from).base());
        }
        note(navigation, paid);
        return;
    }
    note(navigation, take(now));
}

void PressLedger::paid_for(const NavigationFacts& navigation) {
    note(navigation, true);
}

Paid PressLedger::settle(std::string_view uri) {
    auto found = std::find_if(gestured_.rbegin(), gestured_.rend(),
                              [uri](const Navigation& n) { return n.uri == uri; });
    if (found == gestured_.rend()) {
        return Paid::no_gesture;
    }
    bool paid = found->paid;
    gestured_.erase(std::next(found).base());
    return paid ? Paid::yes : Paid::no_press;
}

bool PressLedger::take_unpaid_document() {
    return std::exchange(unpaid_document_left_, false);
}

}  // namespace nuvol::gtk
