#include "platform/gtk/navigation_step.hpp"

namespace nuvol::gtk {
namespace {

// The schemes a frame can show a document of. Anything else (mailto:, a scheme
// of the program's own) is handed to another program, whichever frame asks.
bool frame_can_load(const Url& url) {
    return is_http(url) || url.scheme == "about" || url.scheme == "data" || url.scheme == "blob";
}

// The request was made by a document of the window's own origin: the page, or
// a frame of the page's own. A Referer is left out by a no-referrer policy and
// for every URL that is not http(s), so its absence says nothing.
bool made_by_window_origin(const std::optional<std::string>& referer, const Origin& window_origin) {
    return referer && is_of_origin(*referer, window_origin);
}

}  // namespace

bool is_http(const Url& url) {
    return url.scheme == "http" || url.scheme == "https";
}

bool is_of_origin(std::string_view uri, const Origin& origin) {
    auto url = parse_url(uri);
    return url && url_origin(*url) == origin;
}

bool same_document_origin(const std::optional<std::string>& a,
                          const std::optional<std::string>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    auto url_a = parse_url(*a);
    auto url_b = parse_url(*b);
    return url_a && url_b && url_origin(*url_a) == url_origin(*url_b);
}

bool made_by_origin(const RequestFacts& facts, const Origin& origin) {
    auto url = parse_url(facts.uri);
    if (!url || url_origin(*url) != origin) {
        return false;
    }
    // Only a document of the origin can make a blob: URL of it.
    return facts.fetch_site == "same-origin" || facts.fetch_site == "none" ||
           url->scheme == "blob" ||
           (!facts.fetch_site && made_by_window_origin(facts.referer, origin));
}

std::string_view download_refusal(const RequestFacts& facts, const Origin& origin) {
    auto url = parse_url(facts.uri);
    bool own_address = url && url_origin(*url) == origin;
    // Only a document of a blob:'s origin can make it.
    bool others_blob = url && url->scheme == "blob" && !own_address;
    bool other_asked = facts.fetch_site == "cross-site" || facts.fetch_site == "same-site" ||
                       (facts.referer && !made_by_window_origin(facts.referer, origin)) ||
                       others_blob;
    if (other_asked) {
        return refusal::other_asked;
    }
    if (own_address && !facts.referer) {
        return ": its request names no page, so the window cannot tell whether the app asked for "
               "it (a page under a Referrer-Policy of no-referrer sends no Referer); a click "
               "saves it\n";
    }
    if (!facts.referer) {
        return ": nothing names the page that asked for it; a click saves it\n";
    }
    return ": a download from another origin needs a click\n";
}

std::string_view caught_refusal(const CaughtFacts& caught, const Origin& window_origin) {
    auto url = parse_url(caught.uri);
    if (!url) {
        return refusal::failed;
    }
    // An address of no site (mailto:, tel:, data:, the app's reveal link):
    // WebKit lets no frame of another site move the window there unless it
    // was clicked, and a page loaded anew has no frame that was.
    if (!is_http(*url)) {
        return {};
    }
    // A load that fails names no one: the page's own move to an address
    // that does not load looks like a frame's.
    if (caught.at == CaughtAt::failure) {
        return refusal::failed;
    }
    // An address of a site: WebKit lets a frame of another origin move the
    // window to one of the page's site without a click. The page's own move
    // names the page (its Referer, which WebKit keeps across redirects).
    if (made_by_window_origin(caught.referer, window_origin)) {
        return {};
    }
    // The window's own loads of its pages carry no Referer: a redirect of
    // one of them is the app's server's. (A frame of a data: or blob: URL
    // moves the window with no Referer too.)
    if (caught.at == CaughtAt::redirect && !caught.referer && caught.began_by_window) {
        return {};
    }
    if (caught.referer) {
        return refusal::other_asked;
    }
    if (caught.at == CaughtAt::redirect && caught.load_began_at.empty()) {
        return refusal::start_unknown;
    }
    return ": its request names no page, so the window cannot tell whether the app's page asked "
           "for it (a page under a Referrer-Policy of no-referrer or same-origin sends no "
           "Referer to another origin); a click opens it\n";
}

NavigationStep first_navigation_step(const NavigationFacts& facts, const Origin& window_origin) {
    auto url = parse_url(facts.uri);
    // Any frame may step the joint history, clicked or not: the window steps
    // only to pages of its own origin, so that no frame takes it back to what
    // it left. The frames of a page it steps to load their own entries, and a
    // frame steps inside itself, as frames do.
    if (facts.kind == NavigationKind::back_forward && facts.to_window_entry &&
        !(url && url_origin(*url) == window_origin)) {
        return NavigationStep::refuse_step;
    }
    if (!url) {
        return NavigationStep::proceed;  // nothing the hook could be asked about
    }
    // The top-level page's load went to another origin before its server sent
    // it on (back to the window's origin, as a sign-in check does): that
    // address is the page's navigation, decided now.
    if (facts.redirects_the_page && facts.page_left_origin) {
        return NavigationStep::catch_at_top;
    }
    // The hook allows its own origin, in the page and in any frame.
    if (url_origin(*url) == window_origin) {
        return NavigationStep::ask_hook;
    }
    // WebKit moves the web view's own load to a redirect's target before it
    // asks: a redirect elsewhere belongs to a frame's load.
    if (facts.is_redirect) {
        return facts.redirects_the_page ? NavigationStep::catch_at_top : NavigationStep::proceed;
    }
    // Another program would be started. A user's gesture may do that from any
    // frame, once for each press of the user's. Without one, only the top-level
    // page may, and WebKit does not say whether it asked: WebKit tries the URL
    // where it was asked, a frame shows its own error, and the top-level page
    // fails its load, where the window puts the URL to the hook.
    if (!frame_can_load(*url)) {
        if (facts.user_gesture) {
            return NavigationStep::ask_for_press;
        }
        return url->scheme == "file" ? NavigationStep::refuse : NavigationStep::try_in_place;
    }
    // A link followed, or a form sent by the user, in a document of the window's
    // own origin: the page's own navigation (a frame's own origin is allowed
    // above), which starts the browser once for each press of the user's. A
    // link or form aimed at a named frame of another origin is taken for the
    // page's too: WebKit does not name the target frame.
    if (is_http(*url) && made_by_window_origin(facts.referer, window_origin)) {
        if (facts.kind == NavigationKind::link) {
            return facts.user_gesture ? NavigationStep::ask_for_press : NavigationStep::ask_hook;
        }
        if (facts.kind == NavigationKind::form && facts.user_gesture) {
            return NavigationStep::ask_for_press;
        }
    }
    // A frame's own navigation (a frame made by the page, a frame moving itself
    // or following a link in itself), or the top-level page's sent by a script
    // or a frame of another origin: WebKit goes on, and the top-level page's
    // is caught before its document is shown.
    return NavigationStep::proceed;
}

}  // namespace nuvol::gtk
