// Runs in WebKit's web process. WebKit's navigation policy does not say which
// frame a navigation is for, so every request of a page is looked at here,
// where the page knows: a request for the top-level document (its URL is the
// URL the page is now loading, or the page is being redirected away from it)
// is put to the program over the navigation gate socket before it is sent, and
// cancelled unless the program answers that it may proceed. Requests of frames
// and sub-resources pass untouched.
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <webkit/webkit-web-process-extension.h>

#include "platform/gtk/navigation_gate_protocol.hpp"

namespace {

std::string gate_path;

bool is_top_level_document(WebKitWebPage* page, WebKitURIRequest* request,
                           WebKitURIResponse* redirected_from) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    if (headers != nullptr) {
        // Fetch metadata, where WebKit sends it, names the destination outright.
        const char* dest = soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
        if (dest != nullptr && std::strcmp(dest, "document") != 0) {
            return false;
        }
    }
    const char* page_uri = webkit_web_page_get_uri(page);
    if (page_uri == nullptr) {
        return false;
    }
    const char* uri = webkit_uri_request_get_uri(request);
    if (uri != nullptr && std::strcmp(uri, page_uri) == 0) {
        return true;
    }
    return redirected_from != nullptr &&
           std::strcmp(webkit_uri_response_get_uri(redirected_from), page_uri) == 0;
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Asks the program; anything but a clear "proceed" cancels.
bool program_allows(guint64 page_id, const char* uri) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (gate_path.size() >= sizeof address.sun_path) {
        close(fd);
        return false;
    }
    std::memcpy(address.sun_path, gate_path.c_str(), gate_path.size() + 1);
    timeval timeout{nuvol::navigation_gate::answer_timeout_seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    bool allowed = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write_all(fd, std::to_string(page_id) + "\t" + uri + "\n")) {
        char answer = 0;
        allowed = read(fd, &answer, 1) == 1 && answer == nuvol::navigation_gate::proceed;
    }
    close(fd);
    return allowed;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected_from, gpointer) {
    if (!is_top_level_document(page, request, redirected_from)) {
        return FALSE;
    }
    const char* uri = webkit_uri_request_get_uri(request);
    // TRUE stops the request before it is sent.
    return program_allows(webkit_web_page_get_id(page), uri != nullptr ? uri : "") ? FALSE : TRUE;
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* user_data) {
    if (user_data != nullptr &&
        g_variant_is_of_type(const_cast<GVariant*>(user_data), G_VARIANT_TYPE_STRING)) {
        gate_path = g_variant_get_string(const_cast<GVariant*>(user_data), nullptr);
    }
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
