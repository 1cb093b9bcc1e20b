#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/navigation_step.hpp"

namespace nuvol::gtk {
namespace {

constexpr char own[] = "http://127.0.0.1:47800/";
constexpr char frame[] = "http://localhost:47801/frame.html";

Origin window_origin() {
    return url_origin(*parse_url(own));
}

// The facts of a navigation to `uri`, as WebKit gives them.
struct Facts {
    NavigationFacts facts;
    explicit Facts(std::string uri) { facts.uri = std::move(uri); }
    Facts& by(std::string referer) {
        facts.referer = std::move(referer);
        return *this;
    }
    Facts& link() {
        facts.kind = NavigationKind::link;
        return *this;
    }
    Facts& form() {
        facts.kind = NavigationKind::form;
        return *this;
    }
    // A step in the history, to an entry of the window's own or of a frame.
    Facts& back_forward(bool window_entry) {
        facts.kind = NavigationKind::back_forward;
        facts.to_window_entry = window_entry;
        return *this;
    }
    Facts& gesture() {
        facts.user_gesture = true;
        return *this;
    }
    Facts& redirect(bool of_the_page) {
        facts.is_redirect = true;
        facts.redirects_the_page = of_the_page;
        return *this;
    }
    // A redirect of the page's load, which went to another origin before.
    Facts& back_from_elsewhere() {
        redirect(true);
        facts.page_left_origin = true;
        return *this;
    }
};

struct Case {
    const char* what;
    Facts facts;
    NavigationStep step;
};

constexpr NavigationStep ask_hook = NavigationStep::ask_hook;
constexpr NavigationStep ask_for_press = NavigationStep::ask_for_press;
constexpr NavigationStep proceed = NavigationStep::proceed;
constexpr NavigationStep catch_at_top = NavigationStep::catch_at_top;
constexpr NavigationStep try_in_place = NavigationStep::try_in_place;
constexpr NavigationStep refuse = NavigationStep::refuse;
constexpr NavigationStep refuse_step = NavigationStep::refuse_step;

TEST(NavigationStep, DecidesFromWhatWebKitSays) {
    const Case cases[] = {
        // The window's own origin: the hook allows it, wherever it is for.
        {"the start page", Facts(own), ask_hook},
        {"own origin, from a frame of another origin",
         Facts("http://127.0.0.1:47800/x").by(frame).link().gesture(), ask_hook},
        // Redirects: WebKit has moved the page's own load to the target first.
        {"a redirect of the page's load",
         Facts("http://localhost:47801/landing").by(own).redirect(true), catch_at_top},
        {"the same, of a load a frame sent the page on",
         Facts("http://localhost:47801/chain?n=0").by(frame).redirect(true), catch_at_top},
        {"a redirect of the page's load to its own origin",
         Facts("http://127.0.0.1:47800/landing").by(frame).redirect(true), ask_hook},
        {"the page's load to another origin, sent back to the window's (a sign-in check)",
         Facts("http://127.0.0.1:47800/?bounced=1").by(own).back_from_elsewhere(), catch_at_top},
        {"a redirect of a frame's load",
         Facts("http://localhost:47801/r?n=2").by(frame).redirect(false), proceed},
        {"a frame's redirect to mailto", Facts("mailto:x@nuvol.test").redirect(false), proceed},
        // Schemes that start another program: on a gesture, once a press;
        // without one, tried where it was asked (only the page's own fails
        // where the window sees it), whatever frames the page has shown.
        {"a reveal link clicked", Facts("nuvol-reveal:17").gesture(), ask_for_press},
        {"a reveal link from a script", Facts("nuvol-reveal:17"), try_in_place},
        {"mailto from a script", Facts("mailto:x@nuvol.test"), try_in_place},
        {"mailto clicked in a frame", Facts("mailto:x@nuvol.test").gesture(), ask_for_press},
        {"a scheme of some local program", Facts("zoommtg://join?x=1"), try_in_place},
        {"file, no gesture", Facts("file:///etc/passwd"), refuse},
        {"file clicked", Facts("file:///etc/passwd").gesture(), ask_for_press},
        // Another origin, asked for by a document of the window's origin.
        {"a link clicked in the page", Facts("http://localhost:47801/x").by(own).link().gesture(),
         ask_for_press},
        {"a link clicked by the page's script", Facts("http://localhost:47801/x").by(own).link(),
         ask_hook},
        {"a form the user sent", Facts("http://localhost:47801/x").by(own).form().gesture(),
         ask_for_press},
        {"a form a script sent (maybe into a frame)",
         Facts("http://localhost:47801/x").by(own).form(), proceed},
        {"a frame, object or embed the page made, or its script moving it",
         Facts("http://localhost:47801/x").by(own), proceed},
        {"the same with a gesture", Facts("http://localhost:47801/x").by(own).gesture(), proceed},
        // Another origin, asked for by a frame of another origin or by nobody known.
        {"a link clicked in a frame", Facts("http://localhost:47801/x").by(frame).link().gesture(),
         proceed},
        {"a form sent in a frame", Facts("http://localhost:47801/x").by(frame).form().gesture(),
         proceed},
        {"a frame sending the top away after a click",
         Facts("http://localhost:47801/x").by(frame).gesture(), proceed},
        {"a no-referrer frame moving itself", Facts("http://localhost:47801/x?n=3"), proceed},
        {"a link of a no-referrer page", Facts("http://localhost:47801/x").link().gesture(),
         proceed},
        {"a Referer naming no origin", Facts("http://localhost:47801/x").by("about:blank").link(),
         proceed},
        {"an unparsable Referer", Facts("http://localhost:47801/x").by("not a url").link(),
         proceed},
        {"another port is another origin", Facts("http://127.0.0.1:47801/").by(own).link(),
         ask_hook},
        // Steps in the history, which any frame may take: the window's own only
        // to its origin.
        {"back to a page of the app", Facts(own).back_forward(true), ask_hook},
        {"back to a page of the app's origin, by a frame",
         Facts("http://127.0.0.1:47800/x?y").by(frame).back_forward(true), ask_hook},
        {"forward to about:blank", Facts("about:blank").back_forward(true), refuse_step},
        {"back to another origin", Facts(frame).back_forward(true).gesture(), refuse_step},
        {"to a data: document", Facts("data:text/html,hi").back_forward(true), refuse_step},
        {"to a blob: of another origin",
         Facts("blob:http://localhost:47801/5b1c").back_forward(true), refuse_step},
        {"to a blob: of the window's origin",
         Facts("blob:http://127.0.0.1:47800/5b1c").back_forward(true), ask_hook},
        {"to an unparsable entry", Facts("not a url").back_forward(true), refuse_step},
        {"a frame's entry, of a page stepped to or inside the frame",
         Facts(frame).by(own).back_forward(false), proceed},
        {"a frame's about:blank entry", Facts("about:blank").back_forward(false), proceed},
        {"a frame's entry of mailto:", Facts("mailto:x@nuvol.test").back_forward(false),
         try_in_place},
        // Documents every frame may show: the page's own is caught when committed.
        {"about:blank", Facts("about:blank"), proceed},
        {"about:srcdoc", Facts("about:srcdoc"), proceed},
        {"data", Facts("data:text/html,hi").gesture(), proceed},
        {"blob", Facts("blob:http://localhost:47801/5b1c"), proceed},
        {"unparsable", Facts("not a url"), proceed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(first_navigation_step(c.facts.facts, window_origin()), c.step) << c.what;
    }
}

TEST(NavigationStep, AWindowOnAnOpaqueOriginHasNoOwnOrigin) {
    Origin opaque = url_origin(*parse_url("about:blank"));
    EXPECT_EQ(first_navigation_step(Facts("about:blank").facts, opaque), proceed);
    EXPECT_EQ(first_navigation_step(Facts("nuvol-reveal:1").facts, opaque), try_in_place);
    EXPECT_EQ(first_navigation_step(Facts(own).by(own).link().facts, opaque), proceed);
}

// Whether a top-level navigation to another origin, caught without a press,
// may be the page's own and so have the page's one address; else the reason
// of its line, which says what the app can change.
TEST(NavigationStep, TellsWhatMayBeThePagesOwnMove) {
    struct Caught {
        const char* what;
        CaughtFacts facts;
        std::string_view reason;  // empty: it may be the page's
    };
    const char* signin = "https://signin.example.test/";
    const char* site = "http://127.0.0.1:47802/away.html";  // of the window's site
    const std::string_view pages;
    const std::string_view other = refusal::other_asked;
    const std::string_view unnamed =
        ": its request names no page, so the window cannot tell whether the app's page asked "
        "for it (a page under a Referrer-Policy of no-referrer or same-origin sends no Referer to "
        "another origin); a click opens it\n";
    const Caught cases[] = {
        {"the page's scripted move, answered", {CaughtAt::response, signin, own, {}}, pages},
        {"the same, the Referer naming the origin only",
         {CaughtAt::response, signin, "http://127.0.0.1:47800/", {}},
         pages},
        {"a frame's move to an address of the window's site",
         {CaughtAt::response, site, frame, {}},
         other},
        {"the same with no Referer, or the page's under a policy that sends none",
         {CaughtAt::response, site, {}, {}},
         unnamed},
        {"the start page redirected to a sign-in site",
         {CaughtAt::redirect, signin, {}, own, true},
         pages},
        {"the page's scripted move, redirected", {CaughtAt::redirect, signin, own, signin}, pages},
        {"a frame's move, redirected", {CaughtAt::redirect, signin, frame, site}, other},
        {"a frame's move with no Referer, redirected by the server it went to",
         {CaughtAt::redirect, signin, {}, site},
         unnamed},
        {"a frame's move with no Referer (a data: or blob: frame's) to the app's own redirect",
         {CaughtAt::redirect, signin, {}, "http://127.0.0.1:47800/redirect"},
         unnamed},
        {"a redirect of a load whose start is not known",
         {CaughtAt::redirect, signin, {}, ""},
         refusal::start_unknown},
        {"mailto: WebKit could not show",
         {CaughtAt::failure, "mailto:x@nuvol.test", {}, {}},
         pages},
        {"the app's reveal link", {CaughtAt::failure, "nuvol-reveal:1", {}, {}}, pages},
        {"a host that does not answer",
         {CaughtAt::failure, "http://127.0.0.1:47899/", {}, {}},
         refusal::failed},
        {"https that does not answer", {CaughtAt::failure, signin, {}, {}}, refusal::failed},
        {"nothing parsable", {CaughtAt::failure, "not a url", {}, {}}, refusal::failed},
        {"a data: document answered", {CaughtAt::response, "data:text/html,hi", {}, {}}, pages},
    };
    for (const Caught& c : cases) {
        EXPECT_EQ(caught_refusal(c.facts, window_origin()), c.reason) << c.what;
    }
}

// Who asked for a download, from the request headers WebKit gives with it,
// and the reason of the line when it is not saved.
TEST(NavigationStep, TellsWhoMadeARequest) {
    struct Request {
        const char* what;
        RequestFacts facts;
        bool own;
        const char* refusal = "";  // the line's reason, when not own
    };
    const char* other_file = "http://localhost:47801/attachment?name=x";
    const char* own_file = "http://127.0.0.1:47800/download/report.pdf";
    const char* page = "http://127.0.0.1:47800/files";
    const char* ad = "http://localhost:47801/";
    const char* from_other = ": content of another origin asked for it without a click\n";
    const char* unnamed =
        ": its request names no page, so the window cannot tell whether the app asked for it (a "
        "page under a Referrer-Policy of no-referrer sends no Referer); a click saves it\n";
    const char* no_page = ": nothing names the page that asked for it; a click saves it\n";
    const char* needs_click = ": a download from another origin needs a click\n";
    const Request cases[] = {
        {"the page's own link, or a frame of the window's origin",
         {own_file, "same-origin", page},
         true},
        {"the program's own load", {own_file, "none", {}}, true},
        // WebKit sends no Sec-Fetch-Site for a link with a download attribute.
        {"the app's own download link", {own_file, {}, page}, true},
        {"the app's own download link, cut to the origin", {own_file, {}, own}, true},
        {"a download link of a frame of another origin, to the window's origin",
         {own_file, {}, ad},
         false,
         from_other},
        {"a download link under no-referrer", {own_file, {}, {}}, false, unnamed},
        {"a frame of another origin, to the window's origin",
         {own_file, "cross-site", ad},
         false,
         from_other},
        // A frame the page made carries the page's Referer on its first load.
        {"a frame the page made, redirected to the window's origin",
         {own_file, "cross-site", page},
         false,
         from_other},
        {"another port of the window's host", {own_file, "same-site", ad}, false, from_other},
        {"a frame of another origin, to its own",
         {other_file, "same-origin", ad},
         false,
         from_other},
        {"a frame the page made with another origin's URL",
         {other_file, "cross-site", page},
         false,
         from_other},
        {"the app's own download link to another origin",
         {other_file, {}, page},
         false,
         needs_click},
        {"a blob: of the window's origin", {"blob:http://127.0.0.1:47800/5b1c", {}, {}}, true},
        {"a blob: of another origin",
         {"blob:http://localhost:47801/5b1c", {}, {}},
         false,
         from_other},
        {"a data: URL", {"data:text/plain,x", {}, {}}, false, no_page},
    };
    for (const Request& c : cases) {
        EXPECT_EQ(made_by_origin(c.facts, window_origin()), c.own) << c.what;
        if (!c.own) {
            EXPECT_EQ(download_refusal(c.facts, window_origin()), c.refusal) << c.what;
        }
    }
}

}  // namespace
}  // namespace nuvol::gtk
