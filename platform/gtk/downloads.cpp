#include "platform/gtk/downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <webkit/webkit.h>
#include <system_error>

#include "platform/gtk/navigation_gate.hpp"
#include "platform/gtk/web_window.hpp"
#include "platform/gtk/window_menu.hpp"
#include "platform/stderr.hpp"
#include "platform/url/url.hpp"
#include "platform/webview/download_name.hpp"

namespace nuvol::gtk {
namespace {

constexpr int max_name_attempts = 10000;

// What is known of one download; kept on the WebKitDownload itself.
struct DownloadState {
    DownloadToken token = 0;  // this download's own, for the hook's events
    std::string uri;
    std::filesystem::path reserved;  // the empty file made for it, if any
    bool failed = false;
    bool reported_start = false;
    bool refused = false;  // by the window: nothing is written or told of it
};

DownloadState* state_of(WebKitDownload* download) {
    return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), "nuvol-download"));
}

GtkWebWindow* window_of(WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    return view != nullptr ? GtkWebWindow::find_by_view(view) : nullptr;
}

void remove_file(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::string with_number(const std::string& name, int n) {
    if (n == 0) {
        return name;
    }
    // "report.pdf" -> "report (1).pdf"; a leading dot is part of the stem.
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return name + " (" + std::to_string(n) + ")";
    }
    return name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
}

gboolean on_decide_destination(WebKitDownload* download, char* suggested, gpointer) {
    DownloadState* state = state_of(download);
    if (state->refused) {
        return TRUE;  // cancelled already
    }
    auto reserved =
        reserve_unique_file(download_folder(), safe_download_name(suggested ? suggested : ""));
    if (!reserved) {
        write_stderr_line("Could not save a download: " + reserved.error().text + "\n");
        webkit_download_cancel(download);
        return TRUE;
    }
    state->reserved = *reserved;
    std::filesystem::path destination = *reserved;

    GtkWebWindow* window = window_of(download);
    auto url = parse_url(state->uri);
    if (window != nullptr && window->has_download_hook() && url) {
        DownloadHookEvent event = DownloadStarted{state->token, *url, destination};
        bool proceed = window->report_download(event);
        state->reported_start = true;
        destination = std::get<DownloadStarted>(event).destination;
        if (!proceed) {
            remove_file(state->reserved);
            state->reserved.clear();
            webkit_download_cancel(download);
            return TRUE;
        }
    }
    std::error_code error;
    if (destination != state->reserved && std::filesystem::exists(destination, error)) {
        // WebKit replaces or deletes a file already there: keep to our own.
        destination = state->reserved;
    }
    if (destination == state->reserved) {
        // The file is ours and empty: WebKit may write over it.
        webkit_download_set_allow_overwrite(download, TRUE);
    } else {
        remove_file(state->reserved);
        state->reserved.clear();
    }
    webkit_download_set_destination(download, destination.c_str());
    return TRUE;
}

// Whether the body ended before its announced length. WebKit reports a clean
// close as a finish even when bytes are missing, so this is the only sign of
// it. Content-Length counts the bytes as sent, while the received length
// counts them after WebKit has undone a Content-Encoding: only an unencoded
// body can be measured against it. A short encoded body shows itself as the
// decoder's error ("failed") instead.
bool cut_short(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (response == nullptr) {
        return false;
    }
    guint64 expected = webkit_uri_response_get_content_length(response);
    if (expected == 0) {
        return false;
    }
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* encoding =
        headers != nullptr ? soup_message_headers_get_list(headers, "Content-Encoding") : nullptr;
    if (encoding != nullptr && *encoding != '\0' && g_ascii_strcasecmp(encoding, "identity") != 0) {
        return false;
    }
    return webkit_download_get_received_data_length(download) < expected;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
    state_of(download)->failed = true;
}

void on_finished(WebKitDownload* download, gpointer) {
    DownloadState* state = state_of(download);
    if (state->refused) {
        return;
    }
    const char* destination = webkit_download_get_destination(download);
    bool success = !state->failed && !cut_short(download);
    if (!success && !state->reserved.empty()) {
        remove_file(state->reserved);  // our own file, holding nothing whole
    }
    GtkWebWindow* window = window_of(download);
    auto url = parse_url(state->uri);
    if (window == nullptr || !window->has_download_hook() || !url) {
        return;
    }
    std::optional<std::filesystem::path> path;
    if (destination != nullptr && *destination != '\0') {
        path = std::filesystem::path(destination);
    }
    DownloadHookEvent event = DownloadFinished{state->token, *url, path, success};
    window->report_download(event);
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    static DownloadToken last_token = 0;  // main thread only
    auto* state = new DownloadState;
    state->token = ++last_token;
    WebKitURIRequest* request = webkit_download_get_request(download);
    if (request != nullptr && webkit_uri_request_get_uri(request) != nullptr) {
        state->uri = webkit_uri_request_get_uri(request);
    }
    g_object_set_data_full(G_OBJECT(download), "nuvol-download", state,
                           [](gpointer data) { delete static_cast<DownloadState*>(data); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
    WebKitWebView* view = webkit_download_get_web_view(download);
    // One the user chose in the window's menu is the user's own.
    if (view != nullptr && request != nullptr && !chosen_in_menu(download) &&
        !allow_download(view, request)) {
        state->refused = true;
        webkit_download_cancel(download);
    }
}

}  // namespace

void watch_downloads(WebKitNetworkSession* session) {
    g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), nullptr);
}

std::filesystem::path download_folder() {
    const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (xdg != nullptr && *xdg != '\0') {
        return xdg;
    }
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

Expected<std::filesystem::path, Error> reserve_unique_file(const std::filesystem::path& folder,
                                                           const std::string& name) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return unexpected(Error{"cannot create " + folder.string() + ": " + error.message()});
    }
    for (int n = 0; n < max_name_attempts; ++n) {
        std::filesystem::path candidate = folder / with_number(name, n);
        int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            return unexpected(
                Error{"cannot create " + candidate.string() + ": " + std::strerror(errno)});
        }
    }
    return unexpected(Error{"no free file name for " + name + " in " + folder.string()});
}

}  // namespace nuvol::gtk
