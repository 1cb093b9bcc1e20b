#include "platform/gtk/web_window.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/gtk/navigation_gate.hpp"
#include "platform/gtk/page_scripts.hpp"
#include "platform/gtk/refusal_log.hpp"
#include "platform/gtk/sign_in_gate.hpp"
#include "platform/gtk/window_keys.hpp"
#include "platform/gtk/window_menu.hpp"
#include "platform/opener/opener.hpp"
#include "platform/stderr.hpp"

namespace nuvol::gtk {
namespace {

// Every live window; touched on the main thread only.
std::vector<GtkWebWindow*>& live_windows() {
    static std::vector<GtkWebWindow*> windows;
    return windows;
}

int to_pixels(double logical) {
    return static_cast<int>(logical + 0.5);
}

}  // namespace

GtkWebWindow::GtkWebWindow(ApplicationHandle app, WebWindowSpec spec)
    : app_(std::move(app)), spec_(std::move(spec)) {}

GtkWebWindow::~GtkWebWindow() {
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
    }
    release_view();
    auto& windows = live_windows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

Expected<std::shared_ptr<GtkWebWindow>, Error> GtkWebWindow::create(
    const ApplicationHandle& app, WebWindowSpec spec,
    std::function<void(GtkWebWindow&)> on_closed) {
    std::shared_ptr<GtkWebWindow> window(new GtkWebWindow(app, std::move(spec)));
    window->build(std::move(on_closed));
    return window;
}

WebKitUserContentManager* GtkWebWindow::make_content_manager() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* opener = app_.try_service_state<OpenerService>();
    if (opener != nullptr && opener->page_link_handling()) {
        WebKitUserScript* script =
            webkit_user_script_new(link_handling_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, command_channel_name, nullptr);
    std::string signal = std::string("script-message-with-reply-received::") + command_channel_name;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_command), this);
    return content;
}

void GtkWebWindow::build(std::function<void(GtkWebWindow&)> on_closed) {
    on_closed_ = std::move(on_closed);
    WebKitUserContentManager* content = make_content_manager();
    WebKitSettings* settings = webkit_settings_new();
    // A script opens a window only inside a user gesture (a click, a key):
    // WebKit drops any other window.open as a pop-up before "create".
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // A step in the history loads the page anew, with its frames loaded anew:
    // a page kept in the back/forward cache would come back with what its
    // frames had (a frame of another origin that once had the user's click may
    // move the window for the rest of its life).
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // Our own reference: the window drops its child while it is disposed,
    // before its "destroy" handlers run, and ours still has to let go of it.
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", webkit_network_session_get_default(),
                     "user-content-manager", content, "settings", settings, nullptr)));
    g_object_unref(settings);
    g_object_unref(content);

    window_ = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window_), spec_.title.c_str());
    if (spec_.client_size) {
        gtk_window_set_default_size(GTK_WINDOW(window_), to_pixels(spec_.client_size->width),
                                    to_pixels(spec_.client_size->height));
    }
    if (spec_.min_client_size) {
        gtk_widget_set_size_request(GTK_WIDGET(view_), to_pixels(spec_.min_client_size->width),
                                    to_pixels(spec_.min_client_size->height));
    }
    gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(view_));
    // The user's presses, seen before WebKit handles them (and sends them on
    // to the page).
    input_ = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(input_, GTK_PHASE_CAPTURE);
    g_signal_connect(input_, "event", G_CALLBACK(on_input), this);
    gtk_widget_add_controller(GTK_WIDGET(view_), input_);
    attach_navigation_gate(*this, view_);
    attach_sign_in_gate(view_, url_origin(spec_.start_url));
    attach_window_menu(*this, view_);
    attach_window_keys(*this, window_, view_);
    connect_signals();
    live_windows().push_back(this);

    load_in_window(view_, spec_.start_url.href());
    gtk_window_present(GTK_WINDOW(window_));
}

void GtkWebWindow::connect_signals() {
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

Expected<bool, Error> GtkWebWindow::has_focus() const {
    if (window_ == nullptr) {
        return unexpected(Error{"the window is closed"});
    }
    return gtk_window_is_active(GTK_WINDOW(window_)) != FALSE;
}

Status GtkWebWindow::evaluate_script(std::string_view script) {
    if (view_ == nullptr) {
        return fail("the web view is closed");
    }
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

std::shared_ptr<Window> GtkWebWindow::containing_window() {
    return shared_from_this();
}

void GtkWebWindow::close() {
    if (window_ != nullptr) {
        gtk_window_destroy(GTK_WINDOW(window_));
    }
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    auto& windows = live_windows();
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
    window->window_ = nullptr;
    window->release_view();
    // The hooks go with the web view.
    window->spec_.navigation_hook = nullptr;
    window->spec_.new_window_hook = nullptr;
    window->spec_.download_hook = nullptr;
    if (auto closed = std::move(window->on_closed_)) {
        closed(*window);  // may release the last reference to the window
    }
}

gboolean GtkWebWindow::on_input(GtkEventControllerLegacy*, GdkEvent* event, gpointer self) {
    PressLedger& presses = static_cast<GtkWebWindow*>(self)->presses_;
    switch (gdk_event_get_event_type(event)) {
        // A click is the user's at the button's release: at its press the
        // page runs the blur and focus handlers of whatever loses or gets the
        // focus, a frame of another origin's among them.
        case GDK_BUTTON_PRESS:
        case GDK_TOUCH_BEGIN:
            presses.button_down();
            break;
        case GDK_BUTTON_RELEASE:
        case GDK_TOUCH_END:
            presses.pressed(monotonic_now());
            break;
        case GDK_KEY_PRESS:
            presses.key_pressed(gdk_key_event_get_keycode(event), monotonic_now());
            break;
        case GDK_KEY_RELEASE:
            presses.key_released(gdk_key_event_get_keycode(event));
            break;
        default:
            break;
    }
    return FALSE;  // the web view gets every event
}

void GtkWebWindow::release_view() {
    WebKitWebView* view = std::exchange(view_, nullptr);
    if (view == nullptr) {
        return;
    }
    // The view owns the input controller, which may outlive us with it.
    g_signal_handlers_disconnect_by_data(std::exchange(input_, nullptr), this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view), this);
    g_signal_handlers_disconnect_by_data(view, this);
    g_object_unref(view);
}

bool GtkWebWindow::allow_navigation(const std::string& uri) {
    if (!spec_.navigation_hook) {
        return true;
    }
    auto url = parse_url(uri);
    if (!url) {
        return true;  // not an absolute URL: nothing to ask about
    }
    return spec_.navigation_hook(*url);
}

bool GtkWebWindow::take_press_to_open(const std::string& uri) {
    if (presses_.take(monotonic_now())) {
        return true;
    }
    report_no_press(uri);
    return false;
}

void GtkWebWindow::report_no_press(const std::string& uri) {
    write_refusal("Did not open", uri,
                  ": each click or key press in the window opens at most one program\n");
}

bool GtkWebWindow::report_download(DownloadHookEvent& event) {
    if (!spec_.download_hook) {
        return true;
    }
    return spec_.download_hook(*this, event);
}

NewWindowResponse GtkWebWindow::ask_new_window(const std::string& uri, NewWindowFeatures features) {
    if (!spec_.new_window_hook) {
        return NewWindowResponse::allow();
    }
    auto url = parse_url(uri);
    if (!url) {
        return NewWindowResponse::refuse();
    }
    features.opener = this;
    return spec_.new_window_hook(*url, features);
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
    // Navigations and responses are the navigation gate's.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* window = static_cast<GtkWebWindow*>(self);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // WebKit lets a page open windows only inside a user's gesture; it opens
    // one a press.
    if (!window->take_press_to_open(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // The request is held back while the hook is asked in a later turn of the
    // event loop, then completed.
    struct Pending {
        std::weak_ptr<GtkWebWindow> window;
        WebKitPolicyDecision* decision;
        std::string uri;
    };
    auto* pending =
        new Pending{window->weak_from_this(), WEBKIT_POLICY_DECISION(g_object_ref(decision)), uri};
    g_idle_add_once(
        [](gpointer data) {
            auto* p = static_cast<Pending*>(data);
            auto window = p->window.lock();
            NewWindowResponse answer =
                window ? window->ask_new_window(p->uri, {}) : NewWindowResponse::refuse();
            if (answer.kind == NewWindowResponse::Kind::allow) {
                window->allowed_new_window_ = p->uri;
                webkit_policy_decision_use(p->decision);
            } else {
                webkit_policy_decision_ignore(p->decision);
            }
            g_object_unref(p->decision);
            delete p;
        },
        pending);
    return TRUE;
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView* view, WebKitNavigationAction* action,
                                   gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool allowed = false;
    if (!window->allowed_new_window_.empty() && window->allowed_new_window_ == uri) {
        allowed = true;  // a new-window action the hook already allowed
    } else if (window->take_press_to_open(uri)) {
        // window.open goes straight here, without a new-window action.
        allowed = window->ask_new_window(uri, {}).kind == NewWindowResponse::Kind::allow;
    }
    window->allowed_new_window_.clear();
    if (!allowed) {
        return nullptr;  // the page gets no window
    }
    // A plain window of WebKit's own for the page that asked for it.
    GtkWidget* popup_view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, nullptr));
    GtkWidget* popup = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(popup), popup_view);
    g_signal_connect_swapped(popup_view, "ready-to-show", G_CALLBACK(gtk_window_present), popup);
    g_signal_connect_swapped(popup_view, "close", G_CALLBACK(gtk_window_destroy), popup);
    return popup_view;
}

gboolean GtkWebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError* error,
                                      gpointer) {
    // A response that became a download, and a navigation the program
    // cancelled, are no errors: keep WebKit from showing an error page.
    bool expected = g_error_matches(error, WEBKIT_POLICY_ERROR,
                                    WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
                    g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    return expected ? TRUE : FALSE;
}

gboolean GtkWebWindow::on_command(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    if (window->view_ == nullptr) {
        webkit_script_message_reply_return_error_message(reply, "the web view is closed");
        return TRUE;
    }
    handle_command_request(window->app_, window->spec_.label, window->view_, message, reply);
    return TRUE;
}

GtkWebWindow* GtkWebWindow::find_by_view(WebKitWebView* view) {
    for (GtkWebWindow* window : live_windows()) {
        if (window->view_ == view) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace nuvol::gtk
