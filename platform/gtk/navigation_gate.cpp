#include "platform/gtk/navigation_gate.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/navigation_step.hpp"
#include "platform/gtk/page_load.hpp"
#include "platform/gtk/press_ledger.hpp"
#include "platform/gtk/rate_limit.hpp"
#include "platform/gtk/refusal_log.hpp"
#include "platform/gtk/web_window.hpp"
#include "platform/gtk/window_returns.hpp"
#include "platform/stderr.hpp"

namespace nuvol::gtk {
namespace {

constexpr char gate_key[] = "nuvol-navigation-gate";
constexpr std::chrono::seconds return_span{10};
// How long the window waits, after the last load it refused, before it takes
// up again the app's load that a frame's move of the window stopped: a frame
// that moves the window again and again would stop it again.
constexpr guint take_up_delay_ms = 250;

struct Gate {
    std::weak_ptr<GtkWebWindow> window;
    Origin origin;  // of the page the window was opened on
    // The last page of the window's origin that the window showed, and the one
    // before it, in case the last never got shown after all.
    std::string own_page;
    std::string own_page_before;
    // The top-level page's load, while it is in flight.
    PageLoad load;
    // The window is on its way back to its own page.
    bool returning = false;
    // How the window comes back to its page.
    WindowReturns returns{return_span};
    // The app's load to take up again, once the window has refused nothing
    // for a moment.
    std::optional<AppLoad> take_up;
    guint take_up_timer = 0;

    ~Gate() {
        if (take_up_timer != 0) {
            g_source_remove(take_up_timer);
        }
    }
};

bool of_origin(const char* uri, const Origin& origin) {
    return uri != nullptr && is_of_origin(uri, origin);
}

std::optional<std::string> header_of(WebKitURIRequest* request, const char* name) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// A window that is closing lets nothing through.
std::shared_ptr<GtkWebWindow> open_window(const std::weak_ptr<GtkWebWindow>& weak) {
    auto window = weak.lock();
    return window && window->view() != nullptr ? window : nullptr;
}

// What became of a top-level navigation caught after it went on.
enum class Verdict {
    shown,      // the window loads it
    handed_on,  // the hook handed it to another program (or kept it from the window)
    refused,    // the window refused it, with a line
};

Verdict hook_verdict(GtkWebWindow& window, const std::string& uri) {
    return window.allow_navigation(uri) ? Verdict::shown : Verdict::handed_on;
}

// The hook for the top-level page's navigation caught after it went on (at
// its response, its redirect or its failure): on the press that WebKit's
// gesture paid with when it went on (`paid`, settled by the caller), else once
// for the page shown if the page itself may have asked for it, whichever
// program the hook would hand it to.
Verdict hook_allows_caught(Gate& gate, const CaughtFacts& caught, Paid paid) {
    const std::string& uri = caught.uri;
    auto window = open_window(gate.window);
    if (!window) {
        return Verdict::refused;
    }
    PressLedger& presses = window->presses();
    switch (paid) {
        case Paid::yes:
            return hook_verdict(*window, uri);
        case Paid::no_press:
            GtkWebWindow::report_no_press(uri);
            return Verdict::refused;
        case Paid::no_gesture:
            break;
    }
    if (std::string_view reason = caught_refusal(caught, gate.origin); !reason.empty()) {
        write_refusal("Did not open", uri, reason);
        return Verdict::refused;
    }
    // The page's own scripted move to a sign-in site or to its mail link
    // looks the same as that of a frame that was clicked once, long ago.
    if (presses.take_unpaid_document()) {
        return hook_verdict(*window, uri);
    }
    write_refusal("Did not open", uri,
                  ": without a click, each page of the app hands at most one address to another "
                  "program\n");
    return Verdict::refused;
}

// Takes up again the app's load that a frame's move of the window stopped:
// loads it anew (a GET of the app's origin) or hands the page's move to
// another origin on, as it would have been at its response.
void take_up_apps_load(gpointer data) {
    auto* gate = static_cast<Gate*>(data);
    gate->take_up_timer = 0;
    std::optional<AppLoad> app = std::exchange(gate->take_up, std::nullopt);
    auto window = open_window(gate->window);
    if (!window || !app) {
        return;
    }
    if (is_of_origin(app->uri, gate->origin)) {
        ++app->taken_up;
        gate->load.taking_up(*app);
        load_in_window(window->view(), app->uri);
        return;
    }
    Paid paid = window->presses().settle(app->uri, app->referer);
    hook_allows_caught(*gate, {CaughtAt::response, app->uri, app->referer, {}}, paid);
}

// (Again) takes up the app's load `take_up_delay_ms` from now.
void arm_take_up(Gate& gate) {
    if (gate.take_up_timer != 0) {
        g_source_remove(gate.take_up_timer);
    }
    gate.take_up_timer = g_timeout_add_once(take_up_delay_ms, take_up_apps_load, &gate);
}

// Takes up `app`, the app's load that a frame's move of the window stopped,
// a moment after the last load the window refused; a form is never sent again.
void take_up_later(Gate& gate, std::optional<AppLoad> app) {
    if (app && !app->get) {
        write_refusal("Lost the app's load of", app->uri,
                      ": a frame of another origin moved the window while it was loading, and a "
                      "form is not sent again\n");
    } else if (app && app->taken_up == PageLoad::max_take_ups) {
        write_refusal("Lost the app's load of", app->uri,
                      ": a frame of another origin moved the window again and again while it was "
                      "loading\n");
    } else if (app) {
        gate.take_up = std::move(app);
    }
    if (gate.take_up) {
        arm_take_up(gate);
    }
}

// The window refused the page's load in flight, which may have stopped the
// app's own.
void refused_load(Gate& gate) {
    take_up_later(gate, gate.load.refused());
}

// Whether what `request` asked for of the window's own origin was asked for
// by a document of that origin or by the program, or paid for by the press
// WebKit reported its navigation with. The navigation is settled either way:
// a later one to its URL pays for itself.
bool earned(PressLedger& presses, const RequestFacts& facts, const Origin& origin) {
    Paid paid = presses.settle(facts.uri, facts.referer);
    return made_by_origin(facts, origin) || paid == Paid::yes;
}

RequestFacts request_facts(WebKitURIRequest* request) {
    const char* uri = webkit_uri_request_get_uri(request);
    return {uri != nullptr ? uri : "", header_of(request, "Sec-Fetch-Site"),
            header_of(request, "Referer")};
}

// Whether `uri` is that of an entry of the window's own history: WebKit's
// back-forward list holds the top-level page's entries, not those of frames.
bool is_window_entry(WebKitWebView* view, const std::string& uri) {
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
    auto is_uri = [&uri](WebKitBackForwardListItem* item) {
        const char* item_uri =
            item != nullptr ? webkit_back_forward_list_item_get_uri(item) : nullptr;
        return item_uri != nullptr && uri == item_uri;
    };
    bool found = is_uri(webkit_back_forward_list_get_current_item(list));
    for (GList* items : {webkit_back_forward_list_get_back_list(list),
                         webkit_back_forward_list_get_forward_list(list)}) {
        for (GList* i = items; i != nullptr; i = i->next) {
            found = found || is_uri(WEBKIT_BACK_FORWARD_LIST_ITEM(i->data));
        }
        g_list_free(items);
    }
    return found;
}

NavigationKind kind_of(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return NavigationKind::link;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
            return NavigationKind::form;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            return NavigationKind::back_forward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return NavigationKind::reload;
        default:
            return NavigationKind::other;
    }
}

// The start page itself leads elsewhere (a session that ended sends it to a
// sign-in site): the window has nothing to show.
void report_start_page_left(const Gate& gate, const std::string& target) {
    auto window = gate.window.lock();
    if (window && gate.own_page.empty()) {
        write_stderr_line("The start page " + window->start_url().href() + " leads to " +
                          named_address(target) +
                          ", another origin, which was handed to the browser\n");
    }
}

gboolean decide_navigation(WebKitWebView* view, WebKitNavigationPolicyDecision* decision,
                           Gate& gate) {
    Instant decided = monotonic_now();  // before the hook, which may take its time
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    NavigationFacts facts;
    const char* uri = webkit_uri_request_get_uri(request);
    facts.uri = uri != nullptr ? uri : "";
    facts.referer = header_of(request, "Referer");
    const char* method = webkit_uri_request_get_http_method(request);
    facts.method = method != nullptr ? method : "GET";
    facts.kind = kind_of(webkit_navigation_action_get_navigation_type(action));
    facts.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
    facts.is_redirect = webkit_navigation_action_is_redirect(action) != FALSE;
    const char* page_uri = webkit_web_view_get_uri(view);
    facts.redirects_the_page =
        facts.is_redirect &&
        gate.load.is_own_redirect(facts.uri, page_uri != nullptr ? page_uri : "", facts.referer);
    facts.page_left_origin = facts.redirects_the_page && !gate.load.left_at().empty();
    PageLoad::Target target;
    if (facts.redirects_the_page) {
        target = gate.load.redirected(facts, gate.origin);
    }
    facts.to_window_entry =
        facts.kind == NavigationKind::back_forward && is_window_entry(view, facts.uri);

    auto* policy = WEBKIT_POLICY_DECISION(decision);
    // A reload of a form's answer would send the form again, unasked.
    if (webkit_navigation_action_get_navigation_type(action) ==
        WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED) {
        write_refusal("Did not reload", facts.uri,
                      ": it is the answer to a form, which would be sent again\n");
        webkit_policy_decision_ignore(policy);
        return TRUE;
    }
    auto window = open_window(gate.window);
    bool use = true;
    // What a navigation goes on to may need the user's press (a download, a
    // document caught at the top): WebKit's gesture pays with it now, or never.
    auto went_on = [&] {
        if (window) {
            window->presses().went_on(facts, monotonic_now());
        }
    };
    switch (first_navigation_step(facts, gate.origin)) {
        case NavigationStep::ask_hook:
            use = window && window->allow_navigation(facts.uri);
            if (use) {
                went_on();
            }
            break;
        case NavigationStep::ask_for_press:
            // Asked only while a press of the user's is left for it.
            use = window && window->take_press_to_open(facts.uri) &&
                  window->allow_navigation(facts.uri);
            if (use) {
                window->presses().paid_for(facts);
            }
            break;
        case NavigationStep::catch_at_top: {
            went_on();  // the redirect goes on with what the page's load paid
            // The page's load is decided for the first address of another
            // origin it went to, with the Referer it went there with.
            Paid paid = window ? window->presses().settle_top(facts.uri) : Paid::no_gesture;
            Verdict verdict =
                hook_allows_caught(gate,
                                   {CaughtAt::redirect, target.uri, target.referer,
                                    gate.load.began_at(), gate.load.began_by_window()},
                                   paid);
            use = verdict == Verdict::shown;
            if (!use) {
                report_start_page_left(gate, target.uri);
            }
            if (verdict == Verdict::refused) {
                refused_load(gate);
            }
            break;
        }
        case NavigationStep::proceed:
        case NavigationStep::try_in_place:
            went_on();
            break;
        case NavigationStep::refuse:
            use = false;
            break;
        case NavigationStep::refuse_step:
            write_refusal("Did not step to", facts.uri,
                          " in the history: the window stays on the app's own pages\n");
            use = false;
            break;
    }
    if (use) {
        gate.load.went_on(facts, decided);
        webkit_policy_decision_use(policy);
    } else {
        webkit_policy_decision_ignore(policy);
        // WebKit stopped the app's load in flight as this navigation began
        // (a link to another program clicked while a page loads, a frame's
        // step in the history).
        if (auto app = gate.load.ignored(decided)) {
            take_up_later(gate, std::move(app));
        }
    }
    return TRUE;
}

// A top-level document of the window's own origin that a document of another
// origin asked for: WebKit lets any frame move the window to the window's own
// origin, clicked or not. It is shown on the press that paid for it only.
Verdict own_document_allowed(Gate& gate, const RequestFacts& request) {
    auto window = open_window(gate.window);
    if (!window) {
        return Verdict::refused;
    }
    if (earned(window->presses(), request, gate.origin)) {
        return Verdict::shown;
    }
    // Where the page's load began is not known when frames went on at that
    // moment too: it may be the page's own that came back (a sign-on check).
    bool start_unknown = gate.load.in_flight() && gate.load.began_at().empty();
    write_refusal("Did not show", request.uri,
                  start_unknown ? refusal::start_unknown : refusal::other_asked);
    return Verdict::refused;
}

// A top-level document of another origin that got as far as its response.
Verdict caught_at_response(Gate& gate, const RequestFacts& request) {
    auto window = open_window(gate.window);
    Paid paid =
        window ? window->presses().settle(request.uri, request.referer) : Paid::no_gesture;
    return hook_allows_caught(gate, {CaughtAt::response, request.uri, request.referer, {}}, paid);
}

// WebKit's own word on which frame a response is for comes only here: a
// top-level document of another origin that got this far (it went on as a
// frame's) is put to the hook before it is shown, and one of the window's
// origin is shown if the window's own documents asked for it. A frame's
// response goes on as WebKit would: what becomes a download is decided when
// it starts.
gboolean decide_response(WebKitResponsePolicyDecision* decision, Gate& gate) {
    RequestFacts request = request_facts(webkit_response_policy_decision_get_request(decision));
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
        // A frame's: none of the page's load to start.
        gate.load.answered_elsewhere(request.uri, request.referer);
        return FALSE;
    }
    Verdict verdict = is_of_origin(request.uri, gate.origin) ? own_document_allowed(gate, request)
                                                             : caught_at_response(gate, request);
    if (verdict == Verdict::refused) {
        refused_load(gate);
    }
    if (verdict != Verdict::shown) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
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
// by the history or by loading it again.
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
            load_in_window(to->view, to->uri);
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
    std::string left = "The window left the app for " + named_address(uri != nullptr ? uri : "");
    std::string page = gate.own_page.empty() ? window->start_url().href() : gate.own_page;
    WebKitBackForwardListItem* previous =
        webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view));
    const char* previous_uri =
        previous != nullptr ? webkit_back_forward_list_item_get_uri(previous) : nullptr;
    bool page_is_previous = previous_uri != nullptr && page == previous_uri;
    // What a press of the user's paid for sends the window away once a click.
    bool user_asked = window->presses().settle_top(uri != nullptr ? uri : "") == Paid::yes;
    WayBack way = gate.returns.next(monotonic_now(), page_is_previous, user_asked);
    if (way == WayBack::none) {
        write_stderr_line(left + "; not going back again, it left " +
                          std::to_string(RateLimit::max_per_span + 1) + " times within " +
                          std::to_string(return_span.count()) + " seconds\n");
        return;
    }
    bool back = way == WayBack::history;
    write_stderr_line(left +
                      (back ? "; going back to " + named_address(page)
                            : "; loading " + named_address(page) + " again") +
                      "\n");
    gate.returning = true;
    g_idle_add_once(go_back_to_own_page,
                    new Return{gate.window, WEBKIT_WEB_VIEW(g_object_ref(view)), back, page});
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* gate = static_cast<Gate*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        const char* uri = webkit_web_view_get_uri(view);
        gate->load.started(uri != nullptr ? uri : "", gate->origin, monotonic_now());
        if (gate->take_up_timer != 0 && gate->load.is_apps()) {
            // The app went on to a load of its own.
            g_source_remove(std::exchange(gate->take_up_timer, 0));
            gate->take_up.reset();
        } else if (gate->take_up_timer != 0) {
            // A frame moves the window still: the app's load is taken up
            // once it has stopped.
            arm_take_up(*gate);
        }
        if (auto window = open_window(gate->window)) {
            window->presses().top_load_started(gate->load.began_at(), gate->load.began_referer());
        }
    }
    if (event != WEBKIT_LOAD_COMMITTED) {
        return;
    }
    gate->load.ended();
    const char* uri = webkit_web_view_get_uri(view);
    if (of_origin(uri, gate->origin)) {
        gate->own_page_before = std::exchange(gate->own_page, uri);
        // Loaded anew, with frames loaded anew: WebKit's back/forward cache,
        // which would bring a page back with its frames as they were, is off.
        if (auto window = open_window(gate->window)) {
            window->presses().page_shown();
        }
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
    if (!gate->load.in_flight() && !gate->own_page.empty() && of_origin(uri, gate->origin)) {
        gate->own_page = uri;
    }
}

// A top-level load of another origin that fails: WebKit would show its own
// error page in place of the window's page.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, char* uri, GError* error,
                        gpointer data) {
    auto* gate = static_cast<Gate*>(data);
    bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                     g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (cancelled) {
        // Stopped by nothing of the window's (what it refuses fails with its
        // own error): by a navigation that began after it, the page, or the
        // user. A frame's move of the window stops the app's load this way,
        // before the window is asked about the move.
        gate->load.stopped(monotonic_now());
    }
    if (of_origin(uri, gate->origin)) {
        gate->load.ended();
        return FALSE;  // the window's own page: the window's handler decides
    }
    if (cancelled || g_error_matches(error, WEBKIT_POLICY_ERROR,
                                     WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        // One that the gate refused, that became a download, or that was
        // stopped: the page shown before stays, and that is no news.
        gate->load.ended();
        return TRUE;
    }
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
        // The top-level page's own navigation, let go on as maybe a frame's,
        // that WebKit could not show (a scheme no web view shows, a host that
        // does not answer): the hook decides it now, and the page stays.
        // The first address of another origin that it went to is the one
        // the page asked for.
        const std::string& left_at = gate->load.left_at();
        std::string target = !left_at.empty() ? left_at : uri != nullptr ? uri : "";
        auto window = open_window(gate->window);
        Paid paid =
            window ? window->presses().settle_top(uri != nullptr ? uri : "") : Paid::no_gesture;
        if (hook_allows_caught(*gate, {CaughtAt::failure, target, {}, {}}, paid) ==
            Verdict::refused) {
            refused_load(*gate);
        } else {
            gate->load.ended();
        }
    } else {
        // WebKit had already let the page go: it refuses a redirect to a data:
        // URL only after it committed the load, under the URL before the
        // redirect, which never showed a page of its own.
        gate->load.ended();
        gate->own_page = gate->own_page_before;
        return_to_own_page(view, *gate, uri);
    }
    return TRUE;
}

// A frame's load that fails gets no response: WebKit tells of it only as the
// failure of the frame's resource. That navigation is a frame's, and no load
// of the page's began with it.
struct FrameLoad {
    std::weak_ptr<GtkWebWindow> window;
    std::string uri;
    std::optional<std::string> referer;
};

void on_resource_failed(WebKitWebResource*, GError*, gpointer data) {
    const auto* load = static_cast<const FrameLoad*>(data);
    auto window = open_window(load->window);
    auto* gate = window ? static_cast<Gate*>(g_object_get_data(G_OBJECT(window->view()), gate_key))
                        : nullptr;
    if (gate != nullptr) {
        gate->load.answered_elsewhere(load->uri, load->referer);
    }
}

void on_resource_load_started(WebKitWebView*, WebKitWebResource* resource,
                              WebKitURIRequest* request, gpointer data) {
    auto* gate = static_cast<Gate*>(data);
    RequestFacts facts = request_facts(request);
    if (!gate->load.is_candidate(facts.uri, facts.referer)) {
        return;  // a resource of a document, or what no load could begin with
    }
    g_signal_connect_data(
        resource, "failed", G_CALLBACK(on_resource_failed),
        new FrameLoad{gate->window, facts.uri, facts.referer},
        [](gpointer data, GClosure*) { delete static_cast<FrameLoad*>(data); }, GConnectFlags{});
}

}  // namespace

void load_in_window(WebKitWebView* view, const std::string& uri) {
    if (auto* gate = static_cast<Gate*>(g_object_get_data(G_OBJECT(view), gate_key))) {
        gate->load.window_loads(uri);
    }
    webkit_web_view_load_uri(view, uri.c_str());
}

bool allow_download(WebKitWebView* view, WebKitURIRequest* request) {
    auto* gate = static_cast<Gate*>(g_object_get_data(G_OBJECT(view), gate_key));
    auto window = gate != nullptr ? open_window(gate->window) : nullptr;
    if (!window) {
        return gate == nullptr;
    }
    RequestFacts facts = request_facts(request);
    // The navigation became a download: no load of the page began with it.
    gate->load.answered_elsewhere(facts.uri, facts.referer);
    if (earned(window->presses(), facts, gate->origin)) {
        return true;
    }
    write_refusal("Did not save a download from", facts.uri, download_refusal(facts, gate->origin));
    return false;
}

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
    g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), gate);
    g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started), gate);
}

}  // namespace nuvol::gtk
