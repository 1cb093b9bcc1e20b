#include "platform/gtk/page_load.hpp"

#include <algorithm>
#include <utility>

namespace nuvol::gtk {

void PageLoad::went_on(const NavigationFacts& navigation, Instant now) {
    // Only a web address starts a load that is redirected or goes to another
    // origin: an about:blank or srcdoc frame, which gets no response, is none.
    auto url = parse_url(navigation.uri);
    if (!url || !is_http(*url)) {
        return;
    }
    if (went_on_.size() == kept) {
        // A flood of navigations pushes out the oldest that no click sent
        // first: the user's own stays.
        auto unclicked = std::find_if(went_on_.begin(), went_on_.end(),
                                      [](const WentOn& n) { return !n.gesture; });
        auto out = unclicked != went_on_.end() ? unclicked : went_on_.begin();
        lost_at_ = out->at;
        went_on_.erase(out);
    }
    went_on_.push_back({navigation.uri, navigation.referer, navigation.method == "GET",
                        navigation.kind, navigation.user_gesture, now});
}

void PageLoad::answered_elsewhere(std::string_view uri, const std::optional<std::string>& referer) {
    std::erase_if(went_on_, [&](const WentOn& n) { return n.uri == uri && n.referer == referer; });
}

bool PageLoad::is_candidate(std::string_view uri, const std::optional<std::string>& referer) const {
    return std::any_of(went_on_.begin(), went_on_.end(),
                       [&](const WentOn& n) { return n.uri == uri && n.referer == referer; });
}

void PageLoad::started(std::string_view view_uri, const Origin& origin, Instant now) {
    // A load still in flight was stopped for this one, whether or not WebKit
    // said so.
    if (in_flight_) {
        stopped(now);
    }
    auto recent = [now](Instant at) { return now - at <= start_span; };
    std::erase_if(went_on_, [&](const WentOn& n) { return !recent(n.at); });
    bool lost = lost_at_ && recent(*lost_at_);
    in_flight_ = true;
    // With several that went on just before, where it began is not known:
    // nothing is decided for that. A load of the program's own names its
    // address at once.
    bool get = true;
    NavigationKind kind = NavigationKind::other;
    if (went_on_.size() == 1 && !lost) {
        began_at_ = went_on_.front().uri;
        began_referer_ = went_on_.front().referer;
        get = went_on_.front().get;
        kind = went_on_.front().kind;
    } else if (went_on_.empty() && !lost && view_uri == window_loads_) {
        began_at_ = view_uri;  // the program's own load names its address at once
    }
    // Nothing but the window reloads the page or steps its history with no
    // Referer: a frame of another origin moves the window only by a new
    // navigation (one of a data: or blob: frame names no one either).
    bool windows_kind = kind == NavigationKind::reload || kind == NavigationKind::back_forward;
    by_window_ = !began_at_.empty() && !began_referer_ && is_of_origin(began_at_, origin) &&
                 (began_at_ == window_loads_ || windows_kind);
    window_loads_.clear();
    if (!began_at_.empty() && !is_of_origin(began_at_, origin)) {
        left_at_ = began_at_;
        left_referer_ = began_referer_;
    }
    // The app asked for it when a document of its origin did, or it is the
    // app's load that the window takes up again. Where it began is not known
    // when a frame moved at that moment too (a frame that moves the window
    // again and again stops the app's load even before it starts): then the
    // app's load is the one navigation the user's click or key sent from a
    // document of the app's, or the window's own taking up, whether or not
    // this load is it.
    // (A document of the page names the page; one of a frame of the app's
    // own names that frame.)
    std::string page_origin = origin.serialize() + "/";
    auto pages = [&](const WentOn& n) {
        return n.referer && (*n.referer == view_uri || *n.referer == page_origin);
    };
    auto users = [&](const WentOn& n) { return n.gesture && pages(n); };
    if (!began_at_.empty() && began_referer_ && is_of_origin(*began_referer_, origin)) {
        app_ = AppLoad{began_at_, began_referer_, get};
    } else if (taking_up_) {
        app_guessed_ = began_at_ != taking_up_->uri;
        app_ = std::move(taking_up_);
    } else if (began_at_.empty() && std::count_if(went_on_.begin(), went_on_.end(), users) == 1) {
        const WentOn& user = *std::find_if(went_on_.begin(), went_on_.end(), users);
        app_ = AppLoad{user.uri, user.referer, user.get};
        app_guessed_ = true;
    }
    start_view_uri_ = view_uri;
    taking_up_.reset();
    // The navigation that stopped the app's load went on right before or
    // right after the stop (a frame's move stops a load of the same web
    // process as it begins, one of another as it goes on).
    bool stopped_by_one_of_these = std::any_of(went_on_.begin(), went_on_.end(),
                                               [&](const WentOn& n) { return near_stop(n.at); });
    if (stopped_ && stopped_by_one_of_these && !app_) {
        replaces_ = std::move(stopped_);
    }
    stopped_.reset();
    went_on_.clear();
    lost_at_.reset();
}

bool PageLoad::is_own_redirect(std::string_view uri, std::string_view view_uri,
                               const std::optional<std::string>& referer) const {
    if (!in_flight_ || uri.empty() || uri != view_uri) {
        return false;
    }
    // It keeps the origin of the Referer the load was asked for with, where
    // that is known.
    if (!began_at_.empty()) {
        return same_document_origin(referer, began_referer_);
    }
    return !app_ || same_document_origin(referer, app_->referer);
}

void PageLoad::ended() {
    in_flight_ = false;
    began_at_.clear();
    began_referer_.reset();
    left_at_.clear();
    left_referer_.reset();
    by_window_ = false;
    app_guessed_ = false;
    start_view_uri_.clear();
    app_.reset();
    replaces_.reset();
}

void PageLoad::stopped(Instant now) {
    if (in_flight_ && (app_ || replaces_)) {
        // A load that stood in the app's load's place hands it on.
        stopped_ = app_ ? std::move(app_) : std::move(replaces_);
        stopped_at_ = now;
    }
    ended();
}

std::optional<AppLoad> PageLoad::refused() {
    // The window refuses no load of the app's own: a load it refuses, whose
    // start was not known, was not the app's load that went on before it.
    std::optional<AppLoad> app = replaces_      ? std::move(replaces_)
                                 : app_guessed_ ? std::move(app_)
                                                : std::nullopt;
    ended();
    return app;
}

std::optional<AppLoad> PageLoad::ignored(Instant now) {
    if (!stopped_ || !near_stop(now)) {
        return std::nullopt;
    }
    return std::exchange(stopped_, std::nullopt);
}

bool PageLoad::near_stop(Instant at) const {
    auto apart = at > stopped_at_ ? at - stopped_at_ : stopped_at_ - at;
    return apart <= stop_span;
}

PageLoad::Target PageLoad::redirected(const NavigationFacts& redirect, const Origin& origin) {
    // What the app's load has come to, as a GET after a 303 (not the page's
    // own address, which a frame's redirect may name as well).
    if (app_ && is_of_origin(redirect.uri, origin) && redirect.uri != start_view_uri_) {
        app_->uri = redirect.uri;
        app_->get = redirect.method == "GET";
    }
    if (left_at_.empty() && !is_of_origin(redirect.uri, origin)) {
        left_at_ = redirect.uri;
        left_referer_ = redirect.referer;
    }
    return {left_at_, left_referer_};
}

}  // namespace nuvol::gtk
