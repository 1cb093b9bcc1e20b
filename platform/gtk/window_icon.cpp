#include "platform/gtk/window_icon.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace nuvol::gtk {
namespace {

// The image as PNG bytes; nullptr when it cannot be encoded.
GBytes* png_of(const RgbaImage& image) {
    GBytes* pixels = g_bytes_new(image.pixels.data(), image.pixels.size());
    GdkTexture* texture = gdk_memory_texture_new(static_cast<int>(image.width),
                                                 static_cast<int>(image.height),
                                                 GDK_MEMORY_R8G8B8A8, pixels, image.width * 4);
    g_bytes_unref(pixels);
    GBytes* png = gdk_texture_save_to_png_bytes(texture);
    g_object_unref(texture);
    return png;
}

}  // namespace

void install_window_icon(const AppContext& context) {
    const auto& icon = context.default_window_icon;
    const std::string& name = context.config.app_identifier;
    GdkDisplay* display = gdk_display_get_default();
    // The theme's folders hold square images, one folder a size.
    if (!icon || name.empty() || display == nullptr || icon->width == 0 ||
        icon->width != icon->height ||
        icon->pixels.size() != std::size_t{icon->width} * icon->height * 4) {
        return;
    }
    // A folder of the user's own that every start writes the same file into:
    // nothing piles up, and a second instance only rewrites it whole.
    std::filesystem::path base =
        std::filesystem::path(g_get_user_runtime_dir()) / name / "icons";
    std::string size = std::to_string(icon->width) + "x" + std::to_string(icon->height);
    std::filesystem::path folder = base / "hicolor" / size / "apps";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return;
    }
    GBytes* png = png_of(*icon);
    if (png == nullptr) {
        return;
    }
    gsize length = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(png, &length));
    std::string file = (folder / (name + ".png")).string();
    gboolean written =
        g_file_set_contents(file.c_str(), data, static_cast<gssize>(length), nullptr);
    g_bytes_unref(png);
    if (!written) {
        return;
    }
    gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(display), base.c_str());
    gtk_window_set_default_icon_name(name.c_str());
}

}  // namespace nuvol::gtk
