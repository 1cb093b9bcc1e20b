#include "platform/gtk/navigation_step.hpp"

namespace nuvol::gtk {
namespace {

bool is_http(const Url& url) {
    return url.scheme == "http" || url.scheme == "https";
}

// The schemes a frame can show a document of. A frame cannot load anything
// else (mailto:, file: from the web, a scheme of the program's own), so such a
// navigation can only mean something to the top-level page.
bool frame_can_load(const Url& url) {
    return is_http(url) || url.scheme == "about" || url.scheme == "data" || url.scheme == "blob";
}

// A document of another origin made the request: in a window that never leaves
// its own origin, that is a frame.
bool made_by_other_origin(const std::optional<std::string>& referer, const Origin& window_origin) {
    if (!referer) {
        return false;
    }
    auto url = parse_url(*referer);
    if (!url) {
        return false;
    }
    Origin origin = url_origin(*url);
    return !origin.opaque && !(origin == window_origin);
}

}  // namespace

NavigationStep first_navigation_step(const NavigationFacts& facts, const Origin& window_origin) {
    auto url = parse_url(facts.uri);
    if (!url) {
        return NavigationStep::proceed;  // nothing the hook could be asked about
    }
    // The hook allows its own origin in any frame, and no frame can load the
    // schemes only the hook knows what to do with.
    if (!frame_can_load(*url) || url_origin(*url) == window_origin) {
        return NavigationStep::ask_hook;
    }
    // A server redirect belongs to a load under way: the page's own one when
    // the page is loading (the hook decides), else a frame's.
    if (facts.is_redirect) {
        return facts.top_level_loading ? NavigationStep::ask_hook : NavigationStep::proceed;
    }
    // A frame of another origin moving itself along. Sending the top-level page
    // away takes a user gesture in WebKit, so a navigation with one is left to
    // the frame check (and, unless a frame is about to load it, to the hook).
    if (is_http(*url) && !facts.user_gesture && made_by_other_origin(facts.referer, window_origin)) {
        return NavigationStep::proceed;
    }
    return NavigationStep::check_frames;
}

}  // namespace nuvol::gtk
