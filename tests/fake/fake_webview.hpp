#pragma once
// An in-memory window with its web view: records what the program asks of them
// and lets tests fire the web view's hooks.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview/webview.hpp"

namespace nuvol {

class FakeWindow;

class FakeWebView : public WebView {
  public:
    Status evaluate_script(std::string_view script) override;
    std::shared_ptr<Window> containing_window() override;

    // Every script handed over, in order (failed ones are not recorded).
    std::vector<std::string> scripts() const;
    // Makes evaluate_script fail with `error` (or succeed again with nullopt).
    void fail_scripts(std::optional<Error> error);

  private:
    friend class FakeWindow;
    mutable std::mutex mutex_;
    std::vector<std::string> scripts_;
    std::optional<Error> script_error_;
    std::weak_ptr<FakeWindow> window_;
};

class FakeWindow : public Window, public std::enable_shared_from_this<FakeWindow> {
  public:
    static std::shared_ptr<FakeWindow> make(WebWindowSpec spec);

    const std::string& label() const override { return spec_.label; }
    Expected<bool, Error> has_focus() const override;

    // What has_focus answers: true/false, or an error for a failed query.
    void set_focus(Expected<bool, Error> answer);

    const WebWindowSpec& spec() const { return spec_; }
    FakeWebView& webview() { return *webview_; }
    std::shared_ptr<FakeWebView> webview_ptr() { return webview_; }
    bool closed() const;
    void close();

    // Fire the hooks as the web view would (on the calling thread). A missing
    // hook answers as the web view does without one: allow.
    bool navigate(const Url& url);
    NewWindowResponse request_new_window(const Url& url, NewWindowFeatures features = {});
    bool download(DownloadHookEvent& event);

  private:
    explicit FakeWindow(WebWindowSpec spec);

    WebWindowSpec spec_;
    std::shared_ptr<FakeWebView> webview_;
    mutable std::mutex mutex_;
    Expected<bool, Error> focus_ = false;
    bool closed_ = false;
};

}  // namespace nuvol
