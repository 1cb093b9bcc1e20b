/*
 * Decides where each URL the main web view meets ends up: in the web view, in the system's default
 * program, or in a folder view of a saved download. handle_navigation checks reveal links first
 * and looks up their id in the shared download registry. It then lets same-origin navigations
 * through and sends everything else to open_in_browser, which refuses any URL outside the opener's
 * default patterns. New-window requests always go to the browser and are refused. The _once
 * variants move the handler into a local, so its handles are released when the call returns.
 */
#include "src/lib/link_policy.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/permissions.hpp"
#include "platform/decimal.hpp"
#include "platform/opener/opener.hpp"
#include "platform/stderr.hpp"
#include "src/lib/download_events.hpp"

namespace nuvol {
namespace {

// The opener's default scope: what a page may have opened outside the app.
// Anything else (file:, data:, schemes of locally installed handlers) could
// start local programs with input the page chose.
bool opens_outside(const std::string& href) {
    // Built once, on first use, and shared by every later call; C++ makes that first
    // initialisation thread-safe.
    static const std::vector<std::string> patterns = opener_default_url_patterns();
    for (const std::string& pattern : patterns) {
        if (glob_match(pattern, href))
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::uint64_t> read_reveal_id(std::string_view path) {
    return read_unsigned_decimal(path);
}

bool handle_navigation(const NavigationHandler& handler, const Url& url) {
    if (url.scheme == reveal_scheme) {
        // A path that is not a valid id, or an id with no saved file, is dropped without any
        // message.
        if (auto id = read_reveal_id(url.pathname())) {
            // The registry lock is released before the opener is called.
            if (auto path = handler.downloads->saved_path(*id)) {
                reveal_saved_file(handler.reveal_app, *path);
            }
        }
        // Reveal links never navigate, whether or not a file was shown.
        return false;
    }
    // This compares whole origins, so a different scheme, host or port goes to the browser.
    if (url_origin(url) == handler.allowed_origin)
        return true;
    open_in_browser(handler.browser_app, url);
    return false;
}

bool handle_navigation_once(NavigationHandler&& handler, const Url& url) {
    NavigationHandler owned = std::move(handler);
    return handle_navigation(owned, url);
}

NewWindowResponse handle_new_window(const NewWindowHandler& handler, const Url& url,
                                    NewWindowFeatures /*features*/) {
    open_in_browser(handler.app, url);
    // The window is refused even when opening failed, so the page never gets a second window.
    return NewWindowResponse::refuse();
}

NewWindowResponse handle_new_window_once(NewWindowHandler&& handler, const Url& url,
                                         NewWindowFeatures features) {
    NewWindowHandler owned = std::move(handler);
    return handle_new_window(owned, url, std::move(features));
}

void open_in_browser(const ApplicationHandle& app, const Url& url) {
    std::string text = url.href();
    // The check runs on the serialised href, so the match sees exactly the text the opener would
    // receive.
    if (!opens_outside(text)) {
        write_stderr_line("Could not open " + named_address(text) +
                          " in the browser: the scheme \"" + named_address(url.scheme) +
                          "\" is not opened outside the app\n");
        return;
    }
    if (auto status = app.service_state<OpenerService>().open_link(text); !status) {
        write_stderr_line("Could not open " + named_address(text) +
                          " in the browser: " + status.error().text + "\n");
    }
}

void reveal_saved_file(const ApplicationHandle& app, const std::filesystem::path& path) {
    if (auto status = app.service_state<OpenerService>().reveal_in_folder(path); !status) {
        write_stderr_line("Could not show " + path_text(path) + ": " + status.error().text + "\n");
    }
}

}  // namespace nuvol
