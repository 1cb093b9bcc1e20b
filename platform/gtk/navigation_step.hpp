#pragma once
// What the web view's navigation policy does first with a navigation action.
// WebKit does not say which frame a navigation is for when it asks whether it
// may start, and once it is allowed, a top-level navigation stops the page's
// running loads. So whatever can be answered without knowing the frame is
// answered at once, and the rest is told apart by what the page shows.
#include <optional>
#include <string>

#include "platform/url/url.hpp"

namespace nuvol::gtk {

struct NavigationFacts {
    std::string uri;                     // the request's URI
    std::optional<std::string> referer;  // the request's Referer header
    bool is_redirect = false;
    bool user_gesture = false;
    bool top_level_loading = false;  // the web view's own page is loading
};

enum class NavigationStep {
    ask_hook,      // a top-level navigation, or one every frame may be given
    proceed,       // a frame's own navigation, not the hook's business
    check_frames,  // the page is asked whether one of its frames is about to load it
};

// `window_origin` is the origin of the page the window was opened on.
NavigationStep first_navigation_step(const NavigationFacts& facts, const Origin& window_origin);

}  // namespace nuvol::gtk
