#include "platform/gtk/navigation_gate.hpp"

#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/navigation_step.hpp"
#include "platform/gtk/recovery_limit.hpp"
#include "platform/gtk/web_window.hpp"
#include "platform/stderr.hpp"

namespace nuvol::gtk {
namespace {

constexpr char gate_key[] = "nuvol-navigation-gate";
constexpr int return_span_seconds = 10;

struct Gate {
    std::weak_ptr<GtkWebWindow> window;
    Origin origin;  // of the page the window was opened on
    // The page shows, or has shown, a document of another origin in a frame.
    bool foreign_frames = false;
    // A top-level document was let through: its commit starts a new page.
    bool new_page_coming = false;
    // The window is on its way back to its own page.
    bool returning = false;
    // A page that leaves again as soon as it is back would keep the window
    // going back and forth; a user's way through the app leaves far slower.
    RecoveryLimit returns{return_span_seconds};
};

bool of_origin(const char* uri, const Origin& origin) {
    return uri != nullptr && is_of_origin(uri, origin);
}

// A window that is closing lets nothing through.
bool hook_allows(const std::weak_ptr<GtkWebWindow>& weak, const std::string& uri) {
    auto window = weak.lock();
    return window && window->view() != nullptr && window->allow_navigation(uri);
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

gboolean decide_navigation(WebKitWebView* view, WebKitNavigationPolicyDecision* decision,
                           const Gate& gate) {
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
    facts.foreign_frames = gate.foreign_frames;

    auto* policy = WEBKIT_POLICY_DECISION(decision);
    switch (first_navigation_step(facts, gate.origin)) {
        case NavigationStep::ask_hook:
            if (!hook_allows(gate.window, facts.uri)) {
                webkit_policy_decision_ignore(policy);
                break;
            }
            [[fallthrough]];
        case NavigationStep::proceed:
        case NavigationStep::try_in_place:
            webkit_policy_decision_use(policy);
            break;
        case NavigationStep::refuse:
            webkit_policy_decision_ignore(policy);
            break;
    }
    return TRUE;
}

// WebKit's own word on which frame a response is for comes only here: a
// top-level document of another origin that got this far (it went on as a
// frame's) is put to the hook before it is shown.
gboolean decide_response(WebKitResponsePolicyDecision* decision, Gate& gate) {
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
    bool own = of_origin(uri, gate.origin);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
        gate.foreign_frames = gate.foreign_frames || !own;
        return FALSE;
    }
    if (!own && !hook_allows(gate.window, uri != nullptr ? uri : "")) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }
    gate.new_page_coming = true;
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

// Where the window goes back to: the previous page of the history when it is
// of the window's origin (WebKit may still hold it as it was), else the start
// page.
struct Return {
    std::weak_ptr<GtkWebWindow> window;
    WebKitWebView* view;
    bool back;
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
            webkit_web_view_load_uri(to->view, window->start_url().href().c_str());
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
    if (!gate.returns.take()) {
        write_stderr_line(left + "; not going back again, it left " +
                          std::to_string(RecoveryLimit::max_recoveries + 1) + " times within " +
                          std::to_string(return_span_seconds) + " seconds\n");
        return;
    }
    WebKitBackForwardListItem* previous =
        webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view));
    const char* previous_uri =
        previous != nullptr ? webkit_back_forward_list_item_get_uri(previous) : nullptr;
    bool back = of_origin(previous_uri, gate.origin);
    write_stderr_line(left +
                      (back ? "; going back to " + std::string(previous_uri)
                            : "; loading " + window->start_url().href() + " again") +
                      "\n");
    gate.returning = true;
    g_idle_add_once(go_back_to_own_page,
                    new Return{gate.window, WEBKIT_WEB_VIEW(g_object_ref(view)), back});
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* gate = static_cast<Gate*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        gate->new_page_coming = false;  // until this load's document is let through
    }
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    // A page from the network starts without frames; one taken from the
    // history keeps what it held.
    if (std::exchange(gate->new_page_coming, false)) {
        gate->foreign_frames = false;
    }
    const char* uri = webkit_web_view_get_uri(view);
    if (!of_origin(uri, gate->origin)) {
        return_to_own_page(view, *gate, uri);
    }
}

// A top-level load of another origin that fails: WebKit would show its own
// error page in place of the window's page.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, char* uri, GError* error,
                        gpointer data) {
    auto* gate = static_cast<Gate*>(data);
    gate->new_page_coming = false;  // a download, or a load that did not get through
    if (of_origin(uri, gate->origin)) {
        return FALSE;  // the window's own page: the window's handler decides
    }
    if (event != WEBKIT_LOAD_STARTED) {
        // WebKit had already let the page go (it refuses a redirect to a data:
        // URL only after the commit).
        return_to_own_page(view, *gate, uri);
    } else if (!g_error_matches(error, WEBKIT_POLICY_ERROR,
                                WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
               !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
               !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // The top-level page's own navigation, let go on as maybe a frame's,
        // that WebKit could not show (a scheme no web view shows, a host that
        // does not answer): the hook decides it now, and the page stays. (One
        // that the gate refused, or that was stopped, is no news.)
        hook_allows(gate->window, uri);
    }
    return TRUE;
}

}  // namespace

void attach_navigation_gate(GtkWebWindow& window, WebKitWebView* view) {
    auto* gate = new Gate;
    gate->window = window.weak_from_this();
    gate->origin = url_origin(window.start_url());
    // The gate lives as long as the view; its handlers go first, with the view.
    g_object_set_data_full(G_OBJECT(view), gate_key, gate,
                           [](gpointer data) { delete static_cast<Gate*>(data); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), gate);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), gate);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), gate);
}

}  // namespace nuvol::gtk
