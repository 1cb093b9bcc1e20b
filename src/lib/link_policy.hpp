#pragma once
// Keeps the main window on the web origin: other navigations and every
// new-window request go to the default browser (only for the URLs the opener's
// default scope allows: mailto, tel, http and https); reveal links show a saved
// download in its folder and never navigate.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/app/application.hpp"
#include "platform/url/url.hpp"
#include "platform/webview/webview.hpp"
#include "src/lib/download_registry.hpp"

namespace nuvol {

// The download id of a reveal link's path: an optional "+" and one or more
// ASCII digits (leading zeros allowed) whose value fits in 64 bits.
std::optional<std::uint64_t> read_reveal_id(std::string_view path);

struct NavigationHandler {
    ApplicationHandle reveal_app;   // for reveal_saved_file
    ApplicationHandle browser_app;  // for open_in_browser
    Origin allowed_origin;
    std::shared_ptr<DownloadRegistry> downloads;
};

struct NewWindowHandler {
    ApplicationHandle app;
};

// True lets a top-level navigation of the main web view proceed.
bool handle_navigation(const NavigationHandler& handler, const Url& url);
bool handle_navigation_once(NavigationHandler&& handler, const Url& url);

// Opens the URL in the browser and refuses the new window.
NewWindowResponse handle_new_window(const NewWindowHandler& handler, const Url& url,
                                    NewWindowFeatures features);
NewWindowResponse handle_new_window_once(NewWindowHandler&& handler, const Url& url,
                                         NewWindowFeatures features);

// Opens the URL with the system's default program when it matches one of the
// opener's default URL patterns ("mailto:*", "tel:*", "http://*", "https://*",
// "*" standing for any run of characters). Any other URL (file:, data:,
// javascript:, a scheme some local program registered) is never handed to the
// system. Both that refusal and a failure write one line to standard error.
void open_in_browser(const ApplicationHandle& app, const Url& url);

// Shows the file selected in its folder (from any thread); a failure is written
// to standard error.
void reveal_saved_file(const ApplicationHandle& app, const std::filesystem::path& path);

}  // namespace nuvol
