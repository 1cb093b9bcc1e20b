/*
 * Turns download events of a web view into page notifications. handle_download records a start or
 * finish with the handler's download list, builds a DownloadDetail, serializes it to JSON and
 * dispatches it to the page as a "nuvol:download" event; after a finish it also calls
 * notify_finished_download. Paths are split lexically into POSIX components, and path texts shown
 * to the page go through utf8_lossy.
 */
#include "src/lib/download_events.hpp"

#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/stderr.hpp"
#include "platform/utf8.hpp"
#include "src/lib/download_notifications.hpp"

namespace nuvol {

namespace {

// One component of a POSIX path: [begin, end) of the path's text.
struct Component {
    enum class Kind { root, current, parent, name } kind;
    // Offsets into the string passed to components(), meaningful only together with that string.
    std::size_t begin;
    std::size_t end;
};

// The components as the path's reader sees them: a leading root, a leading "."
// of a relative path, then the names and ".."; empty names and inner "." are
// dropped.
std::vector<Component> components(const std::string& s) {
    std::vector<Component> out;
    std::size_t i = 0;
    if (!s.empty() && s[0] == '/') {
        out.push_back({Component::Kind::root, 0, 1});
        i = 1;
    }
    while (i < s.size()) {
        std::size_t end = s.find('/', i);
        if (end == std::string::npos)
            end = s.size();
        std::string_view part(s.data() + i, end - i);
        if (part == ".") {
            // Only a "." at position 0 is kept, marking a relative path; "/a/./b/" yields root, a
            // and b, while "./x" yields current and x.
            if (i == 0)
                out.push_back({Component::Kind::current, i, end});
        } else if (part == "..") {
            out.push_back({Component::Kind::parent, i, end});
        } else if (!part.empty()) {
            out.push_back({Component::Kind::name, i, end});
        }
        // When end is s.size(), i moves past the end and the loop stops, so a trailing slash adds
        // nothing.
        i = end + 1;
    }
    return out;
}

}  // namespace

std::string download_detail_json(const DownloadDetail& detail) {
    // An object keeps its members in byte order of their keys, and the compact
    // dump escapes only the quotation mark, the backslash and U+0000..U+001F.
    nlohmann::json json = nlohmann::json::object();
    json["file"] = detail.file;
    if (detail.folder)
        json["folder"] = *detail.folder;
    json["id"] = detail.id;
    if (detail.reveal)
        json["reveal"] = *detail.reveal;
    json["state"] = detail.state;
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string path_text(const std::filesystem::path& path) {
    return utf8_lossy(path.native());
}

std::string path_display_name(const std::filesystem::path& path) {
    auto parts = components(path.native());
    // Only a final name is shown alone; a path ending in "..", in a leading "." or in the root,
    // such as "/" or "a/..", is shown whole.
    if (!parts.empty() && parts.back().kind == Component::Kind::name) {
        const Component& last = parts.back();
        return path_text(path.native().substr(last.begin, last.end - last.begin));
    }
    return path_text(path);
}

std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path) {
    auto parts = components(path.native());
    if (parts.empty() || parts.back().kind == Component::Kind::root)
        return std::nullopt;
    // The text up to the end of the next-to-last component: "/a/b" gives "/a", "/a" gives "/", "a"
    // gives an empty path and "a/.." gives "a".
    std::size_t end = parts.size() > 1 ? parts[parts.size() - 2].end : 0;
    return std::filesystem::path(path.native().substr(0, end));
}

DownloadDetail finished_download_detail(const Url& url, const FinishedDownload& finished) {
    DownloadDetail detail;
    detail.id = finished.id;
    if (finished.file_path) {
        detail.file = path_display_name(*finished.file_path);
    } else if (!url.has_opaque_path && !url.path.empty()) {
        detail.file = url.path.back();
    }
    if (finished.succeeded) {
        detail.state = "saved";
        auto parent = path_parent(*finished.file_path);
        detail.folder = parent ? path_display_name(*parent) : std::string();
        // For id 7 this is reveal_scheme followed by ":7".
        detail.reveal = std::string(reveal_scheme) + ":" + std::to_string(finished.id);
    } else {
        detail.state = "failed";
    }
    return detail;
}

void tell_page_about_download(WebView& web_view, const DownloadDetail& detail) {
    // The JSON object is also a JavaScript expression, so it goes into the script as it is.
    std::string script = "window.dispatchEvent(new CustomEvent('nuvol:download', { detail: ";
    script += download_detail_json(detail);
    script += " }))";
    if (auto status = web_view.evaluate_script(script); !status) {
        write_stderr_line("Could not tell the page about a download: " + status.error().text +
                          "\n");
    }
}

bool handle_download(const DownloadHandler& handler, WebView& web_view, DownloadHookEvent& event) {
    if (auto* started = std::get_if<DownloadStarted>(&event)) {
        DownloadDetail detail;
        // begin records the token with the proposed destination and gives the id the page sees;
        // finish later finds the download by the same token.
        detail.id = handler.downloads->begin(started->token, started->destination);
        detail.file = path_display_name(started->destination);
        detail.state = "going";
        tell_page_about_download(web_view, detail);
        return true;
    }
    auto& ended = std::get<DownloadFinished>(event);
    FinishedDownload finished = handler.downloads->finish(ended.token, ended.path, ended.success);
    tell_page_about_download(web_view, finished_download_detail(ended.url, finished));
    notify_finished_download(handler.app, web_view, finished);
    return true;
}

bool handle_download_once(DownloadHandler&& handler, WebView& web_view, DownloadHookEvent& event) {
    // Moving into a local makes the call consume the handler: it is destroyed when this call
    // returns, whatever the event.
    DownloadHandler owned = std::move(handler);
    return handle_download(owned, web_view, event);
}

}  // namespace nuvol
