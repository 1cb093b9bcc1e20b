#pragma once
// Download feedback to the page: every download the main web view starts or
// finishes is numbered in the registry and raised in the page as a
// "nuvol:download" event; a finished one then goes on to the notification step.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/app/application.hpp"
#include "platform/url/url.hpp"
#include "platform/webview/webview.hpp"
#include "src/lib/download_registry.hpp"

namespace nuvol {

// The scheme of the links that show a saved download in its folder.
inline constexpr std::string_view reveal_scheme = "nuvol-reveal";

// The detail of a "nuvol:download" event. "folder" and "reveal" are present for
// saved files only.
struct DownloadDetail {
    std::string file;
    std::optional<std::string> folder;
    std::uint64_t id = 0;
    std::optional<std::string> reveal;
    std::string state;  // "going", "saved" or "failed"
};

// The compact JSON text of a detail: keys in byte order, no whitespace, only the
// quotation mark, the backslash and U+0000..U+001F escaped.
std::string download_detail_json(const DownloadDetail& detail);

// The text of a path's bytes as UTF-8, each ill-formed sequence becoming U+FFFD.
std::string path_text(const std::filesystem::path& path);

// A path's last name (trailing separators and "." ignored); the whole path when
// it ends in no name (empty, the root, ".."). Always valid UTF-8.
std::string path_display_name(const std::filesystem::path& path);

// The folder that holds the last component of `path`, or nothing when the path
// has none (empty, or only the root).
std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path);

DownloadDetail finished_download_detail(const Url& url, const FinishedDownload& finished);

// Raises "nuvol:download" in the page; a failure is written to standard error.
void tell_page_about_download(WebView& web_view, const DownloadDetail& detail);

struct DownloadHandler {
    ApplicationHandle app;
    std::shared_ptr<DownloadRegistry> downloads;
};

// Numbers the download, tells the page and, once finished, runs the
// notification step. Always lets the download proceed where the web view chose.
bool handle_download(const DownloadHandler& handler, WebView& web_view, DownloadHookEvent& event);
// The same, then releases the handler's handle and registry reference.
bool handle_download_once(DownloadHandler&& handler, WebView& web_view, DownloadHookEvent& event);

}  // namespace nuvol
