#pragma once
// Windows with an embedded web view, the builder that makes them and the
// hooks through which the program decides navigations, new windows and
// downloads.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/app/application.hpp"
#include "platform/expected.hpp"
#include "platform/url/url.hpp"

namespace nuvol {

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    // Whether the window has the input focus; the query can fail.
    virtual Expected<bool, Error> has_focus() const = 0;
};

class WebView {
public:
    virtual ~WebView() = default;
    // Hands `script` to the page; success says only that it was handed over.
    virtual Status evaluate_script(std::string_view script) = 0;
    virtual std::shared_ptr<Window> containing_window() = 0;
};

// Names one download from its start to its end: the platform gives each
// download a token of its own, unlike the URL, which two downloads can share.
using DownloadToken = std::uint64_t;

// A download event of a web view.
struct DownloadStarted {
    DownloadToken token = 0;
    Url url;
    std::filesystem::path destination;  // proposed by the platform; the hook may change it
};
struct DownloadFinished {
    DownloadToken token = 0;
    Url url;
    std::optional<std::filesystem::path> path;  // where the file was saved, if known
    bool success = false;
};
using DownloadHookEvent = std::variant<DownloadStarted, DownloadFinished>;

// What the page asked for with a new window; the program never reads it.
struct NewWindowFeatures {
    std::optional<double> width, height, x, y;
    WebView* opener = nullptr;
};

// The three answers to a new-window request.
struct NewWindowResponse {
    enum class Kind { allow, window_of_ours, refuse };
    Kind kind = Kind::refuse;
    std::shared_ptr<Window> window;  // for window_of_ours
    static NewWindowResponse allow() { return {Kind::allow, nullptr}; }
    static NewWindowResponse refuse() { return {Kind::refuse, nullptr}; }
    static NewWindowResponse with_window(std::shared_ptr<Window> w) {
        return {Kind::window_of_ours, std::move(w)};
    }
};

// Answer true to let the top-level navigation proceed, false to cancel it.
using NavigationHook = std::function<bool(const Url&)>;
using NewWindowHook = std::function<NewWindowResponse(const Url&, NewWindowFeatures)>;
// Answer true to let the download proceed.
using DownloadHook = std::function<bool(WebView&, DownloadHookEvent&)>;

struct Size {
    double width = 0;
    double height = 0;
};

// Everything a backend needs to build a window.
struct WebWindowSpec {
    std::string label;
    Url start_url;  // loaded from the network
    std::string title;
    std::optional<Size> client_size;
    std::optional<Size> min_client_size;
    NavigationHook navigation_hook;
    NewWindowHook new_window_hook;
    DownloadHook download_hook;
};

class WebWindowBuilder {
public:
    WebWindowBuilder(ApplicationHandle app, std::string label, Url external_url);
    WebWindowBuilder& title(std::string title);
    WebWindowBuilder& client_size(double width, double height);
    WebWindowBuilder& min_client_size(double width, double height);
    WebWindowBuilder& navigation_hook(NavigationHook hook);
    WebWindowBuilder& new_window_hook(NewWindowHook hook);
    WebWindowBuilder& download_hook(DownloadHook hook);
    // Builds the window and its web view (main thread).
    Expected<std::shared_ptr<Window>, Error> build() &&;

private:
    ApplicationHandle app_;
    WebWindowSpec spec_;
};

}  // namespace nuvol
