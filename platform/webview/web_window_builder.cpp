/*
 * Collects a window description: the constructor fills the label and start URL of spec_, and each
 * setter moves its argument into one field of spec_ and returns the builder for chaining, so a
 * second call to a setter replaces the first value. build() works only on an rvalue and moves
 * spec_ into the application's backend, which makes the window.
 */
#include "platform/app/backend.hpp"
#include "platform/webview/webview.hpp"

namespace nuvol {

WebWindowBuilder::WebWindowBuilder(ApplicationHandle app, std::string label, Url external_url)
    : app_(std::move(app)) {
    spec_.label = std::move(label);
    spec_.start_url = std::move(external_url);
}

WebWindowBuilder& WebWindowBuilder::title(std::string title) {
    spec_.title = std::move(title);
    return *this;
}

WebWindowBuilder& WebWindowBuilder::client_size(double width, double height) {
    spec_.client_size = Size{width, height};
    return *this;
}

WebWindowBuilder& WebWindowBuilder::min_client_size(double width, double height) {
    spec_.min_client_size = Size{width, height};
    return *this;
}

WebWindowBuilder& WebWindowBuilder::navigation_hook(NavigationHook hook) {
    spec_.navigation_hook = std::move(hook);
    return *this;
}

WebWindowBuilder& WebWindowBuilder::new_window_hook(NewWindowHook hook) {
    spec_.new_window_hook = std::move(hook);
    return *this;
}

WebWindowBuilder& WebWindowBuilder::download_hook(DownloadHook hook) {
    spec_.download_hook = std::move(hook);
    return *this;
}

Expected<std::shared_ptr<Window>, Error> WebWindowBuilder::build() && {
    return app_.backend().build_window(app_, std::move(spec_));
}

}  // namespace nuvol
