#pragma once
// What the web view's navigation policy does with a navigation action.
// WebKit does not say which frame a navigation is for when it asks whether it
// may start, and once it is allowed, a top-level navigation stops the page's
// running loads. So the policy answers at once what it can tell apart, and lets
// WebKit go on where the navigation may be a frame's: a frame's own navigation
// then works, and a top-level one is caught before its document is shown (its
// response, its failure, or its commit), at the cost of the page's running
// loads.
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"

namespace nuvol::gtk {

enum class NavigationKind {
    link,
    form,
    back_forward,  // a step in the joint history, which any frame may take without a click
    reload,        // the window's own reload, or the page's location.reload()
    other,
};

struct NavigationFacts {
    std::string uri;                     // the request's URI
    std::optional<std::string> referer;  // the request's Referer header
    std::string method = "GET";          // the request's HTTP method
    NavigationKind kind = NavigationKind::other;
    bool user_gesture = false;
    bool is_redirect = false;
    // WebKit has already moved the web view's own load to this URI: a server
    // redirect of the top-level page.
    bool redirects_the_page = false;
    // That load went to an address of another origin before this redirect
    // (it began there, or an earlier redirect took it there).
    bool page_left_origin = false;
    // A step in the history to an entry of the window's own (the top-level
    // page's), not to one of a frame inside it: WebKit's back-forward list
    // holds the window's entries only.
    bool to_window_entry = false;
};

enum class NavigationStep {
    ask_hook,       // the window's hook decides now
    ask_for_press,  // the hook decides now if a press of the user's in the window is left
                    // for it (one launch a press), else it is refused
    catch_at_top,   // the server moves the top-level page's load that went to another origin:
                    // decided now as a document of another origin caught at the top would be
    proceed,        // WebKit goes on: a frame's, or the top-level page's caught later
    try_in_place,   // WebKit tries a URL no frame can show where it was asked: only the
                    // top-level page's attempt fails in a way the window sees
    refuse,         // nobody can tell who asked, and trying it is not safe
    refuse_step,    // a step in the window's history to what is not a page of its origin:
                    // refused, with a line
};

// Whether `url` is an http: or https: URL.
bool is_http(const Url& url);

// Whether `uri` parses as an absolute URL of `origin`.
bool is_of_origin(std::string_view uri, const Origin& origin);

// Whether two Referers name documents of one origin (or both name none).
bool same_document_origin(const std::optional<std::string>& a, const std::optional<std::string>& b);

// Who made a request, as far as WebKit's request headers tell.
struct RequestFacts {
    std::string uri;                        // the request's URI
    std::optional<std::string> fetch_site;  // its Sec-Fetch-Site header
    std::optional<std::string> referer;     // its Referer header
};

// Whether a document of `origin`, or the program itself, asked for a URL of
// `origin`. Sec-Fetch-Site is WebKit's own: "same-origin" says that the
// document that asked is of the URL's origin, "none" that no document asked.
// A Referer tells less: a frame that the page made with a URL of another
// origin carries the page's, also when it comes back from its history; but
// such a frame's loads carry Sec-Fetch-Site. WebKit sends none for a link
// with a download attribute only, and then the Referer names the document
// whose link it is.
bool made_by_origin(const RequestFacts& facts, const Origin& origin);

// The reasons of refusal lines that more than one refusal gives.
namespace refusal {
inline constexpr std::string_view other_asked =
    ": content of another origin asked for it without a click\n";
inline constexpr std::string_view start_unknown =
    ": frames were loading when the window's load began, so the window cannot tell whether the "
    "app's page asked for it; a click opens it\n";
inline constexpr std::string_view failed =
    ": its load failed, and a failed load does not name the page that asked for it; a click "
    "opens it\n";
}  // namespace refusal

// Why a download that no press paid for is not saved, when `made_by_origin`
// says no: the reason of its line.
std::string_view download_refusal(const RequestFacts& facts, const Origin& origin);

// `window_origin` is the origin of the page the window was opened on.
NavigationStep first_navigation_step(const NavigationFacts& facts, const Origin& window_origin);

// Where a top-level navigation to another origin was caught before its
// document was shown.
enum class CaughtAt {
    response,  // its server answered
    redirect,  // the server of the window's load redirected it there
    failure,   // WebKit could not load it (a scheme no web view shows, a host that does not answer)
};

// What WebKit tells of a top-level navigation caught before its document was
// shown.
struct CaughtFacts {
    CaughtAt at;
    std::string uri;
    std::optional<std::string> referer;  // the request's Referer header
    std::string load_began_at;           // where the top-level load began (for a redirect)
    // That load is the window's own, on its origin: the program's, a reload,
    // or a step in the history (for a redirect).
    bool began_by_window = false;
};

// Why a top-level navigation caught without a press is not the page's own,
// as the reason of its line; empty when it may be, so that the page's one
// address for another program may go to it.
std::string_view caught_refusal(const CaughtFacts& caught, const Origin& window_origin);

}  // namespace nuvol::gtk
