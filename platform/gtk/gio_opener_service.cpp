// Links go to the system's default program for them; files are shown selected
// in the file manager (org.freedesktop.FileManager1), else their folder opens.
#include <gio/gio.h>

#include <filesystem>

#include "platform/opener/opener.hpp"

namespace nuvol {
namespace {

// Takes ownership of the GError and frees it, so callers must not touch it afterwards. Its message
// becomes a failed Status; a null error still fails, with "unknown error".
Status take_error(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) {
        g_error_free(error);
    }
    return fail(text);
}

// Launches with no launch context. When no program takes the URI, GLib's message comes back as the
// failure.
Status launch_default(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        return take_error(error);
    }
    return {};
}

// Copies GLib's string into a std::string and frees it. A failed conversion turns into an Error
// through take_error, which frees the GError.
Expected<std::string, Error> file_uri(const std::filesystem::path& path) {
    GError* error = nullptr;
    char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
        Status failed = take_error(error);
        return unexpected(std::move(failed).error());
    }
    std::string text = uri;
    g_free(uri);
    return text;
}

// Connects to the session bus on each call and blocks on ShowItems until it replies, with the
// default timeout. It sends one URI and an empty startup id. The bus is released before the reply
// is checked, so both the success path and the failure path give it up.
Status show_items(const std::string& uri) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        return take_error(error);
    }
    const char* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        return take_error(error);
    }
    g_variant_unref(reply);
    return {};
}

class GioOpenerService final : public OpenerService {
  public:
    explicit GioOpenerService(OpenerOptions options) : options_(options) {}

    Status open_link(std::string_view url) override { return launch_default(std::string(url)); }

    // A failed absolute() yields an empty path, and then the path is used as given. A failed
    // ShowItems is not reported: the parent folder's URI goes to the default program instead. For
    // example, /home/u/Downloads/a.pdf falls back to /home/u/Downloads. Only URI conversion errors
    // or the fallback launch's own failure come back.
    Status reveal_in_folder(const std::filesystem::path& path) override {
        std::error_code ignored;
        std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
        if (absolute.empty()) {
            absolute = path;
        }
        auto uri = file_uri(absolute);
        if (!uri) {
            return unexpected(std::move(uri).error());
        }
        if (show_items(*uri)) {
            return {};
        }
        auto folder = file_uri(absolute.parent_path());
        if (!folder) {
            return unexpected(std::move(folder).error());
        }
        return launch_default(*folder);
    }

    bool page_link_handling() const override { return options_.page_link_handling; }

  private:
    OpenerOptions options_;
};

}  // namespace

// Each call builds a new service holding its own copy of the options.
std::shared_ptr<OpenerService> make_opener_service(OpenerOptions options) {
    return std::make_shared<GioOpenerService>(options);
}

}  // namespace nuvol
