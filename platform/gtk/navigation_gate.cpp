#include "platform/gtk/navigation_gate.hpp"

#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/navigation_step.hpp"
#include "platform/gtk/recovery_limit.hpp"
#include "platform/gtk/user_presses.hpp"
#include "platform/gtk/web_window.hpp"
#include "platform/gtk/window_returns.hpp"
#include "platform/stderr.hpp"

namespace nuvol::gtk {
namespace {

constexpr char gate_key[] = "nuvol-navigation-gate";
constexpr std::chrono::seconds return_span{10};

struct Gate {
    std::weak_ptr<GtkWebWindow> window;
    Origin origin;  // of the page the window was opened on
    // The last page of the window's origin that the window showed, and the one
    // before it, in case the last never got shown after all.
    std::string own_page;
    std::string own_page_before;
    // A top-level load is under way and has not been committed yet.
    bool provisional = false;
    // The window is on its way back to its own page.
    bool returning = false;
    GesturedNavigations gestured;
    // Downloads of another origin whose responses a user's press let through.
    GesturedNavigations downloads;
    // How the window comes back: a page that leaves again as soon as it is
    // back would keep the window going back and forth; a user's way through
    // the app leaves far slower.
    WindowReturns returns{return_span};
    // The top-level page being loaded had a response: it was not brought back
    // from WebKit's back/forward cache.
    bool page_answered = false;
};

bool of_origin(const char* uri, const Origin& origin) {
    return uri != nullptr && is_of_origin(uri, origin);
}

// A window that is closing lets nothing through.
std::shared_ptr<GtkWebWindow> open_window(const std::weak_ptr<GtkWebWindow>& weak) {
    auto window = weak.lock();
    return window && window->view() != nullptr ? window : nullptr;
}

bool hook_allows(const std::weak_ptr<GtkWebWindow>& weak, const std::string& uri) {
    auto window = open_window(weak);
    return window && window->allow_navigation(uri);
}

// The hook, for a navigation that a user's gesture let through: it is asked
// only while one press of the user's is left for it.
bool hook_allows_on_press(const std::weak_ptr<GtkWebWindow>& weak, const std::string& uri) {
    auto window = open_window(weak);
    return window && window->take_press_to_open(uri) && window->allow_navigation(uri);
}

// The hook for the top-level page's navigation to `uri` caught after it went
// on: on a press when it went on as the user's gesture.
bool hook_allows_caught(Gate& gate, const std::string& uri) {
    return gate.gestured.take(uri) ? hook_allows_on_press(gate.window, uri)
                                   : hook_allows(gate.window, uri);
}

NavigationKind kind_of(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return NavigationKind::link;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
            return NavigationKind::form;
        default:
            return NavigationKind::other;
    }
}

// The start page itself leads elsewhere (a session that ended sends it to a
// sign-in site): the window has nothing to show.
void report_start_page_left(const Gate& gate, const std::string& target) {
    auto window = gate.window.lock();
    if (window && gate.own_page.empty()) {
        write_stderr_line("The start page " + window->start_url().href() + " leads to " + target +
                          ", another origin, which was handed to the browser\n");
    }
}

gboolean decide_navigation(WebKitWebView* view, WebKitNavigationPolicyDecision* decision,
                           Gate& gate) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    NavigationFacts facts;
    const char* uri = webkit_uri_request_get_uri(request);
    facts.uri = uri != nullptr ? uri : "";
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
        if (const char* referer = soup_message_headers_get_one(headers, "Referer")) {
            facts.referer = referer;
        }
    }
    facts.kind = kind_of(webkit_navigation_action_get_navigation_type(action));
    facts.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
    facts.is_redirect = webkit_navigation_action_is_redirect(action) != FALSE;
    const char* page_uri = webkit_web_view_get_uri(view);
    facts.redirects_the_page = facts.is_redirect && page_uri != nullptr && facts.uri == page_uri;

    auto* policy = WEBKIT_POLICY_DECISION(decision);
    bool use = true;
    switch (first_navigation_step(facts, gate.origin)) {
        case NavigationStep::ask_hook:
            use = hook_allows(gate.window, facts.uri);
            if (!use && facts.redirects_the_page) {
                report_start_page_left(gate, facts.uri);
            }
            break;
        case NavigationStep::ask_for_press:
            use = hook_allows_on_press(gate.window, facts.uri);
            break;
        case NavigationStep::proceed:
            if (facts.user_gesture) {
                gate.gestured.add(facts.uri);
            }
            break;
        case NavigationStep::try_in_place:
            break;
        case NavigationStep::refuse:
            use = false;
            break;
    }
    if (use) {
        webkit_policy_decision_use(policy);
    } else {
        webkit_policy_decision_ignore(policy);
    }
    return TRUE;
}

// A download of another origin: saved only when WebKit marked its navigation
// as the user's gesture (`gestured`) and a press of the user's is left for it
// (which it spends); otherwise one line, and false.
bool download_on_press(Gate& gate, bool gestured, const std::string& uri) {
    auto window = open_window(gate.window);
    if (window && gestured && window->take_press()) {
        return true;
    }
    // A data: URL can be long: the line names its beginning.
    constexpr std::size_t named = 200;
    std::string shown = uri.size() > named ? uri.substr(0, named) + "..." : uri;
    write_stderr_line("Did not save a download from " + shown +
                      ": content of another origin asked for it without a click\n");
    return false;
}

// Whether WebKit makes a download of the response, whatever its type.
bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* value =
        headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    return value != nullptr && is_attachment_disposition(value);
}

// WebKit's own word on which frame a response is for comes only here: a
// top-level document of another origin that got this far (it went on as a
// frame's) is put to the hook before it is shown, and a frame of another
// origin saves a file only when the user asked for it.
gboolean decide_response(WebKitResponsePolicyDecision* decision, Gate& gate) {
    const char* uri_text =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
    std::string uri = uri_text != nullptr ? uri_text : "";
    bool own = of_origin(uri_text, gate.origin);
    auto* policy = WEBKIT_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
        bool gestured = gate.gestured.take(uri);
        if (own || !is_attachment(webkit_response_policy_decision_get_response(decision))) {
            return FALSE;  // WebKit goes on as it would
        }
        if (download_on_press(gate, gestured, uri)) {
            gate.downloads.add(uri);
            return FALSE;
        }
        webkit_policy_decision_ignore(policy);
        return TRUE;
    }
    if (!own && !hook_allows_caught(gate, uri)) {
        webkit_policy_decision_ignore(policy);
        return TRUE;
    }
    return FALSE;  // WebKit goes on as it would (showing or downloading it)
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* gate = static_cast<Gate*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            return decide_navigation(view, WEBKIT_NAVIGATION_POLICY_DECISION(decision), *gate);
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision), *gate);
        default:
            return FALSE;  // new-window requests are the window's
    }
}

// Where the window goes back to: the last page of its origin that it showed,
// by the history (WebKit may still hold the page as it was) or by loading it
// again.
struct Return {
    std::weak_ptr<GtkWebWindow> window;
    WebKitWebView* view;
    bool back;
    std::string uri;
};

void go_back_to_own_page(gpointer data) {
    std::unique_ptr<Return> to(static_cast<Return*>(data));
    auto window = to->window.lock();
    if (window && window->view() == to->view) {
        if (auto* gate = static_cast<Gate*>(g_object_get_data(G_OBJECT(to->view), gate_key))) {
            gate->returning = false;
        }
        if (to->back) {
            webkit_web_view_go_back(to->view);
        } else {
            webkit_web_view_load_uri(to->view, to->uri.c_str());
        }
    }
    g_object_unref(to->view);
}

// The last net, which needs no frame: the page was let go for `uri`, a
// document not of the window's origin. One line, and the window's own page
// comes back.
void return_to_own_page(WebKitWebView* view, Gate& gate, const char* uri) {
    auto window = gate.window.lock();
    if (!window || gate.returning) {
        return;
    }
    std::string left = std::string("The window left the app for ") + (uri != nullptr ? uri : "");
    std::string page = gate.own_page.empty() ? window->start_url().href() : gate.own_page;
    WebKitBackForwardListItem* previous =
        webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view));
    const char* previous_uri =
        previous != nullptr ? webkit_back_forward_list_item_get_uri(previous) : nullptr;
    bool page_is_previous = previous_uri != nullptr && page == previous_uri;
    WayBack way = gate.returns.next(monotonic_now(), page_is_previous);
    if (way == WayBack::none) {
        write_stderr_line(left + "; not going back again, it left " +
                          std::to_string(RecoveryLimit::max_recoveries + 1) + " times within " +
                          std::to_string(return_span.count()) + " seconds\n");
        return;
    }
    bool back = way == WayBack::history;
    write_stderr_line(left + (back ? "; going back to " + page : "; loading " + page + " again") +
                      "\n");
    gate.returning = true;
    g_idle_add_once(go_back_to_own_page,
                    new Return{gate.window, WEBKIT_WEB_VIEW(g_object_ref(view)), back, page});
}

// Ahead of the gate's decisions, which it leaves to them: whether the
// top-level page had a response.
gboolean note_page_response(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
        webkit_response_policy_decision_is_main_frame_main_resource(
            WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        static_cast<Gate*>(data)->page_answered = true;
    }
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* gate = static_cast<Gate*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        gate->provisional = true;
        gate->page_answered = false;
    }
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    gate->provisional = false;
    const char* uri = webkit_web_view_get_uri(view);
    if (of_origin(uri, gate->origin)) {
        gate->own_page_before = std::exchange(gate->own_page, uri);
        gate->returns.shown(monotonic_now(), gate->page_answered);
    } else {
        return_to_own_page(view, *gate, uri);
    }
}

// The page's own address changed without a load (history.pushState, a
// fragment): that is the page to come back to. (A load the program starts
// names its URL before it starts: only a page shown counts.)
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* gate = static_cast<Gate*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    if (!gate->provisional && !gate->own_page.empty() && of_origin(uri, gate->origin)) {
        gate->own_page = uri;
    }
}

// A top-level load of another origin that fails: WebKit would show its own
// error page in place of the window's page.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, char* uri, GError* error,
                        gpointer data) {
    auto* gate = static_cast<Gate*>(data);
    gate->provisional = false;
    if (of_origin(uri, gate->origin)) {
        return FALSE;  // the window's own page: the window's handler decides
    }
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // One that the gate refused, that became a download, or that was
        // stopped: the page shown before stays, and that is no news.
        return TRUE;
    }
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
        // The top-level page's own navigation, let go on as maybe a frame's,
        // that WebKit could not show (a scheme no web view shows, a host that
        // does not answer): the hook decides it now, and the page stays.
        hook_allows_caught(*gate, uri != nullptr ? uri : "");
    } else {
        // WebKit had already let the page go: it refuses a redirect to a data:
        // URL only after it committed the load, under the URL before the
        // redirect, which never showed a page of its own.
        gate->own_page = gate->own_page_before;
        return_to_own_page(view, *gate, uri);
    }
    return TRUE;
}

}  // namespace

bool allow_download(WebKitWebView* view, const std::string& uri) {
    auto* gate = static_cast<Gate*>(g_object_get_data(G_OBJECT(view), gate_key));
    if (gate == nullptr || is_of_origin(uri, gate->origin) || gate->downloads.take(uri)) {
        return true;
    }
    // A link with a download attribute starts its download without a
    // response to decide on, a data: or blob: one of any frame too.
    return download_on_press(*gate, gate->gestured.take(uri), uri);
}

void attach_navigation_gate(GtkWebWindow& window, WebKitWebView* view) {
    auto* gate = new Gate;
    gate->window = window.weak_from_this();
    gate->origin = url_origin(window.start_url());
    // The gate lives as long as the view; its handlers go first, with the view.
    g_object_set_data_full(G_OBJECT(view), gate_key, gate,
                           [](gpointer data) { delete static_cast<Gate*>(data); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(note_page_response), gate);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), gate);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), gate);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), gate);
    g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), gate);
}

}  // namespace nuvol::gtk
