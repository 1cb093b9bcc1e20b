#pragma once
// The window's own load, the top-level page's, from its start to its end, as
// WebKit reports it: where it began and with which Referer, when that is
// known, and the first address of another origin it went to. Nothing of a
// load outlives it: once it is committed, fails, is refused, is stopped or
// becomes a download, what it knew is forgotten, and a redirect is the page's
// only while the page's load is in flight.
//
// WebKit names no address at the start of a load that the page asked for: the
// web view keeps the page's until the load's first redirect or its commit. So
// the load began with the one web navigation WebKit let go on shortly before,
// that no frame's response took and no frame's load failed. A load of another
// site starts well after its navigation went on (in a new web process), while
// frames go on with theirs: only what went on within `start_span` before the
// start counts.
//
// WebKit lets a frame of another origin move the window to an address of the
// app's site without a click, and it stops the app's load in flight as the
// frame's move begins, before the window is asked about it. So a load that
// the app asked for (its page's document named by the Referer) and that is
// stopped is remembered for a moment: when the load that stopped it is then
// refused, the app's load is what the window takes up again.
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

// A load of the app's that was stopped: what it had come to (its last
// redirect on the app's origin) and how it was asked for.
struct AppLoad {
    std::string uri;
    std::optional<std::string> referer;
    bool get = true;   // a form sent with POST is never sent again
    int taken_up = 0;  // how often the window took it up again
};

class PageLoad {
  public:
    // The longest time from a navigation's decision to the start of the
    // load it begins, with margin (measured: 1.8 s for the first load of
    // another site on a loaded machine, 130 ms for the same site). A frame's
    // load that fails or is stopped says so before that, most of the time.
    static constexpr std::chrono::milliseconds start_span{5000};
    // The longest time between the stop of a load and the decision of the
    // navigation that stopped it, either way round (measured: 0.3 to 2 ms).
    static constexpr std::chrono::milliseconds stop_span{100};
    // How often the app's one load is taken up again.
    static constexpr int max_take_ups = 3;
    // The navigations remembered for the next load's start, newest last.
    static constexpr std::size_t kept = 16;

    // WebKit let `navigation` go on at `now`, the page's or a frame's.
    void went_on(const NavigationFacts& navigation, Instant now);
    // The navigation of this request was not the page's load: a frame got
    // its response, or its load failed, or it became a download.
    void answered_elsewhere(std::string_view uri, const std::optional<std::string>& referer);
    // Whether a load that starts next may begin with this request.
    bool is_candidate(std::string_view uri, const std::optional<std::string>& referer) const;

    // The web view's load started at `now`, while the view names `view_uri`
    // (empty when it names none). A load still in flight was stopped for it.
    void started(std::string_view view_uri, const Origin& origin, Instant now);
    // The load was committed, failed, refused, or became a download.
    void ended();
    // The load in flight was stopped at `now` by nothing of the window's own
    // (a navigation that began after it, the page, the user).
    void stopped(Instant now);
    // The window refused the load in flight: the app's load it stopped, if
    // any, to take up again.
    std::optional<AppLoad> refused();
    // The window did not let a navigation go on at `now` (it handed it to
    // another program, or refused it): the app's load that it stopped as it
    // began, if any, to take up again.
    std::optional<AppLoad> ignored(Instant now);
    // The window takes the app's load up again: the load of `load.uri` that
    // starts next stands for it, and is the window's own.
    void taking_up(const AppLoad& load) {
        taking_up_ = load;
        window_loads(load.uri);
    }
    // The program loads `uri` in the window: the load of it that starts next
    // is the window's own.
    void window_loads(std::string_view uri) { window_loads_ = uri; }

    bool in_flight() const { return in_flight_; }
    // Whether the load in flight is one the app asked for (not one that may
    // stand for the app's load as it went on at the same moment).
    bool is_apps() const { return app_ && !app_guessed_; }
    // Where the load in flight began, before any redirect; empty when that is
    // not known (or no load is in flight).
    const std::string& began_at() const { return began_at_; }
    const std::optional<std::string>& began_referer() const { return began_referer_; }
    // Whether the load in flight is the window's own, on the window's origin:
    // one the program started, a reload, or a step in the history.
    bool began_by_window() const { return by_window_; }
    // The first address of another origin the load in flight went to, at its
    // start or at a redirect; empty while it stays on the window's origin.
    const std::string& left_at() const { return left_at_; }

    // Whether a server's redirect to `uri`, asked for with `referer` and
    // decided while the web view names `view_uri`, is the page's load's:
    // WebKit moves the view to the target of its own load's redirect before
    // it asks, and keeps the origin of the Referer the load was asked for
    // with. A frame's redirect to the page's address is not, once the page's
    // load has ended, nor one that a document of another origin asked for.
    bool is_own_redirect(std::string_view uri, std::string_view view_uri,
                         const std::optional<std::string>& referer) const;

    // What the page's load is decided for when its server sends it on from
    // another origin: the first address of another origin it went to.
    struct Target {
        std::string uri;
        std::optional<std::string> referer;  // the Referer it went there with
    };
    // The page's load was redirected by `redirect`. Its target: the first
    // address of another origin it went to (this one, if it is the first).
    Target redirected(const NavigationFacts& redirect, const Origin& origin);

  private:
    // Whether `at` is within `stop_span` of the last stop, either way round.
    bool near_stop(Instant at) const;

    struct WentOn {
        std::string uri;
        std::optional<std::string> referer;
        bool get;
        NavigationKind kind;
        bool gesture;
        Instant at;
    };
    std::vector<WentOn> went_on_;  // newest last
    // When a navigation was last pushed out of `went_on_` by newer ones.
    std::optional<Instant> lost_at_;

    // The load in flight.
    bool in_flight_ = false;
    std::string began_at_;
    std::optional<std::string> began_referer_;
    std::string left_at_;
    std::optional<std::string> left_referer_;
    bool by_window_ = false;
    std::optional<AppLoad> app_;       // what it is, if the app asked for it
    bool app_guessed_ = false;         // the app's load went on just before, maybe as this
    std::string start_view_uri_;       // what the view named at its start
    std::optional<AppLoad> replaces_;  // the app's load it stopped

    // The app's load just stopped, and when.
    std::optional<AppLoad> stopped_;
    Instant stopped_at_{};
    // The app's load the window is taking up again, and what the program
    // loads in the window.
    std::optional<AppLoad> taking_up_;
    std::string window_loads_;
};

}  // namespace nuvol::gtk
