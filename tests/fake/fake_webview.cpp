/*
 * Provides an in-memory window and its web view that record scripts and close and focus requests,
 * and that fire the spec's hooks on demand. make links the web view back to its window through a
 * weak pointer, so containing_window gives the window while it lives and null once it is gone.
 * Each object guards its own state with its own mutex.
 */
#include "fake/fake_webview.hpp"

namespace nuvol {

Status FakeWebView::evaluate_script(std::string_view script) {
    std::lock_guard lock(mutex_);
    if (script_error_) {
        return unexpected(*script_error_);
    }
    // Only successful scripts are recorded; a failure leaves scripts_ unchanged.
    scripts_.emplace_back(script);
    return {};
}

std::shared_ptr<Window> FakeWebView::containing_window() {
    std::lock_guard lock(mutex_);
    return window_.lock();
}

std::vector<std::string> FakeWebView::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

void FakeWebView::fail_scripts(std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    script_error_ = std::move(error);
}

FakeWindow::FakeWindow(WebWindowSpec spec)
    : spec_(std::move(spec)), webview_(std::make_shared<FakeWebView>()) {}

std::shared_ptr<FakeWindow> FakeWindow::make(WebWindowSpec spec) {
    // The constructor is private, so make is the only way to get a window; the shared_ptr has to
    // exist before the web view's weak_ptr can point at it.
    std::shared_ptr<FakeWindow> window(new FakeWindow(std::move(spec)));
    // The web view's mutex is taken because containing_window reads window_ under that same lock.
    std::lock_guard lock(window->webview_->mutex_);
    window->webview_->window_ = window;
    return window;
}

Expected<bool, Error> FakeWindow::has_focus() const {
    std::lock_guard lock(mutex_);
    return focus_;
}

void FakeWindow::set_focus(Expected<bool, Error> answer) {
    std::lock_guard lock(mutex_);
    focus_ = std::move(answer);
}

bool FakeWindow::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void FakeWindow::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

bool FakeWindow::navigate(const Url& url) {
    // With no hook, navigation is allowed, as it is for new windows and downloads below.
    return spec_.navigation_hook ? spec_.navigation_hook(url) : true;
}

NewWindowResponse FakeWindow::request_new_window(const Url& url, NewWindowFeatures features) {
    return spec_.new_window_hook ? spec_.new_window_hook(url, features)
                                 : NewWindowResponse::allow();
}

bool FakeWindow::download(DownloadHookEvent& event) {
    return spec_.download_hook ? spec_.download_hook(*webview_, event) : true;
}

}  // namespace nuvol
