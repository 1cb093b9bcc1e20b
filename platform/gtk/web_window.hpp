#pragma once
// A GTK window holding one WebKit web view: the Window and the WebView of the
// platform interface, with the builder's hooks attached.
#include <functional>
#include <memory>
#include <string>

#include <webkit/webkit.h>

#include "platform/app/application.hpp"
#include "platform/gtk/press_ledger.hpp"
#include "platform/gtk/rate_limit.hpp"
#include "platform/webview/webview.hpp"

namespace nuvol::gtk {

class GtkWebWindow final : public Window,
                           public WebView,
                           public std::enable_shared_from_this<GtkWebWindow> {
  public:
    // Builds and presents the window and starts loading the start URL (main
    // thread). `on_closed` runs once when the window is gone, however it went.
    static Expected<std::shared_ptr<GtkWebWindow>, Error> create(
        const ApplicationHandle& app, WebWindowSpec spec,
        std::function<void(GtkWebWindow&)> on_closed);
    ~GtkWebWindow() override;

    const std::string& label() const override { return spec_.label; }
    Expected<bool, Error> has_focus() const override;
    Status evaluate_script(std::string_view script) override;
    std::shared_ptr<Window> containing_window() override;

    // Closes the window and its web view (main thread).
    void close();

    // The answer to a top-level navigation about to start (main thread).
    bool allow_navigation(const std::string& uri);
    // Spends the user's last press in the window on starting a program for
    // `uri`; false, with one line, when no press is left for it.
    bool take_press_to_open(const std::string& uri);
    // The user chose to open `uri` in a new window in the window's own menu:
    // the new-window hook is asked, with no press needed (the window opens no
    // window of WebKit's for it).
    void open_chosen_in_new_window(const std::string& uri) { ask_new_window(uri, {}); }
    // The line of a program not started for `uri`: no press was left for it.
    static void report_no_press(const std::string& uri);
    // What the user's presses in the web view paid for.
    PressLedger& presses() { return presses_; }
    // The web view, until the window is closed.
    WebKitWebView* view() const { return view_; }
    const Url& start_url() const { return spec_.start_url; }
    // Runs the download hook; false when the window has none (main thread).
    bool report_download(DownloadHookEvent& event);
    bool has_download_hook() const { return static_cast<bool>(spec_.download_hook); }

    // The window whose web view is this view, if any.
    static GtkWebWindow* find_by_view(WebKitWebView* view);

  private:
    GtkWebWindow(ApplicationHandle app, WebWindowSpec spec);
    void build(std::function<void(GtkWebWindow&)> on_closed);
    void connect_signals();
    WebKitUserContentManager* make_content_manager();
    NewWindowResponse ask_new_window(const std::string& uri, NewWindowFeatures features);
    // Lets go of the web view: our signal handlers, then our reference.
    void release_view();

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*,
                                     WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_input(GtkEventControllerLegacy*, GdkEvent*, gpointer self);
    // In web_process_restart.cpp.
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self);
    static gboolean on_command(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                               gpointer self);

    ApplicationHandle app_;
    WebWindowSpec spec_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;        // a reference of our own while the window is open
    GtkEventController* input_ = nullptr;  // the view's, while view_ is set
    std::function<void(GtkWebWindow&)> on_closed_;
    // The answer already given to a new-window request whose window WebKit
    // now asks for.
    std::string allowed_new_window_;
    // The user's presses in the web view.
    PressLedger presses_;
    // The start page loaded again after its web process ended.
    RateLimit web_process_restarts_{std::chrono::minutes(1)};
};

}  // namespace nuvol::gtk
