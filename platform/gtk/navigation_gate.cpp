#include "platform/gtk/navigation_gate.hpp"

#include <memory>
#include <string>

#include "platform/gtk/navigation_step.hpp"
#include "platform/gtk/web_window.hpp"

namespace nuvol::gtk {
namespace {

// A script world of the program's own: the page's scripts cannot change what
// the frame check calls.
constexpr char gate_world[] = "nuvol-navigation-gate";

// Run in the page's top-level document with `target`, a navigation's URL: is a
// frame element of the page (or of a same-origin frame in it, shadow trees
// included) about to load that URL? A frame loads the URL of its src (or
// about:srcdoc when it has a srcdoc attribute) each time that changes, and
// about:blank when it is made; a frame is taken for each of these once, so a
// frame that has been on the page for a while lends its URL to nobody.
constexpr char frame_check[] = R"js(
const bare = (url) => url.split("#")[0];
const wanted = bare(target);
const taken = globalThis.nuvolFramesTaken || (globalThis.nuvolFramesTaken = new WeakMap());
const loads = (frame) => {
  const src = frame.hasAttribute("srcdoc")
      ? "about:srcdoc" : (frame.getAttribute("src") ? frame.src : "about:blank");
  const made = wanted === "about:blank" && !taken.has(frame);
  if (!made && (bare(src) !== wanted || taken.get(frame) === src)) return false;
  taken.set(frame, made ? "about:blank" : src);
  return true;
};
const search = (root) => {
  for (const frame of root.querySelectorAll("iframe, frame")) {
    if (loads(frame)) return true;
    let inner = null;
    try { inner = frame.contentDocument; } catch (e) {}
    if (inner && search(inner)) return true;
  }
  for (const element of root.querySelectorAll("*")) {
    if (element.shadowRoot && search(element.shadowRoot)) return true;
  }
  return false;
};
return search(document);
)js";

struct Gate {
    std::weak_ptr<GtkWebWindow> window;
    Origin origin;  // of the page the window was opened on
    bool top_level_loading = false;
};

// A navigation waiting for the frame check.
struct Pending {
    std::weak_ptr<GtkWebWindow> window;
    WebKitPolicyDecision* decision;
    std::string uri;
};

// A window that is closing lets nothing through.
bool hook_allows(const std::weak_ptr<GtkWebWindow>& weak, const std::string& uri) {
    auto window = weak.lock();
    return window && window->view() != nullptr && window->allow_navigation(uri);
}

void answer(WebKitPolicyDecision* decision, bool use) {
    if (use) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
}

void on_frames_checked(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(view), result, &error);
    bool for_a_frame = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_clear_object(&value);
    g_clear_error(&error);  // no answer from the page: the navigation is the page's own
    answer(pending->decision, for_a_frame || hook_allows(pending->window, pending->uri));
    g_object_unref(pending->decision);
}

// Asks the page whether a frame of it is about to load `uri`; the decision is
// answered when the page has replied.
void check_frames(WebKitWebView* view, WebKitPolicyDecision* decision, const Gate& gate,
                  const std::string& uri) {
    auto* pending =
        new Pending{gate.window, WEBKIT_POLICY_DECISION(g_object_ref(decision)), uri};
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "target", "s", uri.c_str());
    webkit_web_view_call_async_javascript_function(view, frame_check, -1,
                                                   g_variant_dict_end(&arguments), gate_world,
                                                   nullptr, nullptr, on_frames_checked, pending);
}

gboolean decide_navigation(WebKitWebView* view, WebKitNavigationPolicyDecision* decision,
                           Gate& gate) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    NavigationFacts facts;
    const char* uri = webkit_uri_request_get_uri(request);
    facts.uri = uri != nullptr ? uri : "";
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
        if (const char* referer = soup_message_headers_get_one(headers, "Referer")) {
            facts.referer = referer;
        }
    }
    facts.is_redirect = webkit_navigation_action_is_redirect(action) != FALSE;
    facts.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
    facts.top_level_loading = gate.top_level_loading;

    auto* policy = WEBKIT_POLICY_DECISION(decision);
    switch (first_navigation_step(facts, gate.origin)) {
    case NavigationStep::proceed:
        webkit_policy_decision_use(policy);
        break;
    case NavigationStep::ask_hook:
        answer(policy, hook_allows(gate.window, facts.uri));
        break;
    case NavigationStep::check_frames:
        check_frames(view, policy, gate, facts.uri);
        break;
    }
    return TRUE;
}

// WebKit's own word on which frame a response is for comes only here: a
// top-level document of another origin that got this far (it passed as a
// frame's) is put to the hook before it is shown.
gboolean decide_response(WebKitResponsePolicyDecision* decision, const Gate& gate) {
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
        return FALSE;
    }
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
    auto url = parse_url(uri != nullptr ? uri : "");
    if (!url || url_origin(*url) == gate.origin || hook_allows(gate.window, uri)) {
        return FALSE;  // WebKit goes on as it would (showing or downloading it)
    }
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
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

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Past its commit, a load has no more redirects.
    static_cast<Gate*>(data)->top_level_loading =
        event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) {
    static_cast<Gate*>(data)->top_level_loading = false;
    return FALSE;
}

}  // namespace

void attach_navigation_gate(GtkWebWindow& window, WebKitWebView* view) {
    auto* gate = new Gate{window.weak_from_this(), url_origin(window.start_url())};
    // The gate lives as long as the view; its handlers go first, with the view.
    g_object_set_data_full(G_OBJECT(view), "nuvol-navigation-gate", gate,
                           [](gpointer data) { delete static_cast<Gate*>(data); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), gate);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), gate);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), gate);
}

}  // namespace nuvol::gtk
