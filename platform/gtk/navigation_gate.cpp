#include "platform/gtk/navigation_gate.hpp"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/gtk/navigation_gate_protocol.hpp"
#include "platform/gtk/web_window.hpp"

namespace nuvol::gtk {
namespace {

constexpr std::size_t max_question = 64 * 1024;

struct Gate {
    int fd = -1;
    guint watch = 0;
    std::string folder;
    std::string path;
};

Gate& gate() {
    static Gate g;
    return g;
}

std::string extension_folder() {
    std::error_code error;
    auto beside =
        std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "web-extension";
    if (!error && std::filesystem::is_directory(beside, error)) {
        return beside.string();
    }
    return NUVOL_WEB_EXTENSION_DIR;
}

// Reads "<page id>\t<url>\n"; the extension writes it at once after connecting.
bool read_question(int fd, std::string& question) {
    char buffer[4096];
    while (question.size() < max_question) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        question.append(buffer, static_cast<std::size_t>(n));
        if (question.back() == '\n') {
            question.pop_back();
            return true;
        }
    }
    return false;
}

char answer(const std::string& question) {
    std::size_t tab = question.find('\t');
    if (tab == std::string::npos) {
        return navigation_gate::cancel;
    }
    guint64 page_id = g_ascii_strtoull(question.substr(0, tab).c_str(), nullptr, 10);
    GtkWebWindow* window = GtkWebWindow::find_by_page_id(page_id);
    if (window == nullptr) {
        return navigation_gate::cancel;  // a page of no window of ours
    }
    if (window->allow_navigation(question.substr(tab + 1))) {
        return navigation_gate::proceed;
    }
    window->stop_loading();
    return navigation_gate::cancel;
}

gboolean on_connection(gint listen_fd, GIOCondition, gpointer) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return G_SOURCE_CONTINUE;
    }
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string question;
    if (read_question(fd, question)) {
        char reply[2] = {answer(question), '\n'};
        (void)!write(fd, reply, sizeof reply);
    }
    close(fd);
    return G_SOURCE_CONTINUE;
}

}  // namespace

Status open_navigation_gate(WebKitWebContext* context) {
    Gate& g = gate();
    GError* error = nullptr;
    char* folder = g_dir_make_tmp("nuvol-XXXXXX", &error);
    if (folder == nullptr) {
        std::string text = error->message;
        g_error_free(error);
        return fail("cannot make the navigation gate's folder: " + text);
    }
    g.folder = folder;
    g_free(folder);
    g.path = g.folder + "/" + navigation_gate::socket_name;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (g.path.size() >= sizeof address.sun_path) {
        return fail("the navigation gate's path is too long: " + g.path);
    }
    std::memcpy(address.sun_path, g.path.c_str(), g.path.size() + 1);
    g.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (g.fd < 0 || bind(g.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(g.fd, 16) != 0) {
        std::string text = std::strerror(errno);
        close_navigation_gate();
        return fail("cannot open the navigation gate: " + text);
    }
    g.watch = g_unix_fd_add(g.fd, G_IO_IN, on_connection, nullptr);

    webkit_web_context_add_path_to_sandbox(context, g.folder.c_str(), FALSE);
    webkit_web_context_set_web_process_extensions_directory(context, extension_folder().c_str());
    webkit_web_context_set_web_process_extensions_initialization_user_data(
        context, g_variant_new_string(g.path.c_str()));
    return {};
}

void close_navigation_gate() {
    Gate& g = gate();
    if (g.watch != 0) {
        g_source_remove(g.watch);
        g.watch = 0;
    }
    if (g.fd >= 0) {
        close(g.fd);
        g.fd = -1;
    }
    if (!g.path.empty()) {
        unlink(g.path.c_str());
        g.path.clear();
    }
    if (!g.folder.empty()) {
        rmdir(g.folder.c_str());
        g.folder.clear();
    }
}

}  // namespace nuvol::gtk
