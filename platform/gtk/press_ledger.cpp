#include "platform/gtk/press_ledger.hpp"

#include <algorithm>
#include <utility>

namespace nuvol::gtk {

bool PressLedger::take(Instant now) {
    bool fresh = pressed_at_ && now - *pressed_at_ < lapse;
    pressed_at_.reset();
    return fresh;
}

void PressLedger::note(const std::string& uri, bool paid) {
    if (gestured_.size() == kept) {
        gestured_.erase(gestured_.begin());
    }
    gestured_.push_back({uri, paid});
}

void PressLedger::went_on(const std::string& uri, bool gesture, bool redirect, Instant now) {
    std::erase_if(gestured_, [&uri](const Navigation& n) { return n.uri == uri; });
    if (!gesture) {
        return;
    }
    if (redirect && !gestured_.empty()) {
        // WebKit keeps the gesture of the navigation a redirect belongs to:
        // the newest one of them moves on to the redirect's target.
        bool paid = gestured_.back().paid;
        gestured_.pop_back();
        note(uri, paid);
        return;
    }
    note(uri, take(now));
}

void PressLedger::paid_for(const std::string& uri) {
    std::erase_if(gestured_, [&uri](const Navigation& n) { return n.uri == uri; });
    note(uri, true);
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
