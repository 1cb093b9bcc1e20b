// The web view's context menu. Choosing one of its items is the user's own
// act: no page or frame can choose one (a page can only keep the menu from
// showing). WebKit starts a download chosen there with a request that names
// no page (no Referer, no Sec-Fetch-*) and asks nobody, and it opens a new
// window for it whether or not a press is left: so those items are the
// window's own, bound to what they do, and an item that could not do what
// its label says is not shown.
#include "platform/gtk/window_menu.hpp"

#include <memory>
#include <string>

#include "platform/gtk/web_window.hpp"
#include "platform/url/url.hpp"

namespace nuvol::gtk {
namespace {

constexpr char chosen_key[] = "nuvol-chosen-in-menu";

enum class Act { download, new_window };

// An item of WebKit's that the window does itself, on the address of what
// the menu was opened on: the link's, the image's, or the media's.
struct Own {
    WebKitContextMenuAction stock;
    Act act;
    const char* (*address)(WebKitHitTestResult*);
    const char* name;   // of its action, unique within one menu
    const char* label;  // WebKit's own
};

constexpr auto link = webkit_hit_test_result_get_link_uri;
constexpr auto image = webkit_hit_test_result_get_image_uri;
constexpr auto media = webkit_hit_test_result_get_media_uri;

constexpr Own own_items[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, Act::download, link, "nuvol-download-link",
     "_Download Linked File"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, Act::download, image,
     "nuvol-download-image", "Sa_ve Image As"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK, Act::download, media,
     "nuvol-download-video", "Download _Video"},
    {WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK, Act::download, media,
     "nuvol-download-audio", "Download _Audio"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, Act::new_window, link, "nuvol-open-link",
     "Open Link in New _Window"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, Act::new_window, image,
     "nuvol-open-image", "Open _Image in New Window"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, Act::new_window, media,
     "nuvol-open-video", "Open _Video in New Window"},
    {WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW, Act::new_window, media,
     "nuvol-open-audio", "Open _Audio in New Window"},
};

const Own* own_item(WebKitContextMenuAction stock) {
    for (const Own& own : own_items) {
        if (own.stock == stock) {
            return &own;
        }
    }
    return nullptr;
}

// Whether the item can do what its label says for `uri`: a download needs
// an address WebKit can fetch, a new window one the browser opens.
bool can_do(Act act, const std::string& uri) {
    auto url = parse_url(uri);
    if (!url) {
        return false;
    }
    bool web = url->scheme == "http" || url->scheme == "https";
    return web || (act == Act::download && (url->scheme == "data" || url->scheme == "blob"));
}

struct Choice {
    std::weak_ptr<GtkWebWindow> window;
    Act act;
    std::string uri;
};

void on_chosen(GSimpleAction*, GVariant*, gpointer data) {
    const auto* choice = static_cast<const Choice*>(data);
    auto window = choice->window.lock();
    if (!window || window->view() == nullptr) {
        return;
    }
    if (choice->act == Act::new_window) {
        window->open_chosen_in_new_window(choice->uri);
        return;
    }
    // WebKit reports the download it starts here later, from its network
    // process: it is known as the user's by then.
    WebKitDownload* download = webkit_web_view_download_uri(window->view(), choice->uri.c_str());
    g_object_set_data(G_OBJECT(download), chosen_key, GINT_TO_POINTER(1));
    g_object_unref(download);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit,
                         gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    // Walk a copy: items are replaced while we go.
    GList* items = g_list_copy_deep(
        webkit_context_menu_get_items(menu),
        [](gconstpointer item, gpointer) { return g_object_ref(const_cast<gpointer>(item)); },
        nullptr);
    gint position = 0;  // of the item in the menu as it is now
    for (GList* i = items; i != nullptr; i = i->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
        WebKitContextMenuAction stock = webkit_context_menu_item_get_stock_action(item);
        const Own* own = own_item(stock);
        if (own == nullptr) {
            ++position;
            continue;
        }
        const char* address = own->address(hit);
        std::string uri = address != nullptr ? address : "";
        webkit_context_menu_remove(menu, item);
        if (!can_do(own->act, uri)) {
            continue;
        }
        GSimpleAction* action = g_simple_action_new(own->name, nullptr);
        g_signal_connect_data(
            action, "activate", G_CALLBACK(on_chosen),
            new Choice{window->weak_from_this(), own->act, uri},
            [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); }, GConnectFlags{});
        webkit_context_menu_insert(
            menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), own->label, nullptr),
            position++);
        g_object_unref(action);
    }
    g_list_free_full(items, g_object_unref);
    return FALSE;  // WebKit shows the menu
}

}  // namespace

void attach_window_menu(GtkWebWindow& window, WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), &window);
}

bool chosen_in_menu(WebKitDownload* download) {
    return g_object_get_data(G_OBJECT(download), chosen_key) != nullptr;
}

}  // namespace nuvol::gtk
