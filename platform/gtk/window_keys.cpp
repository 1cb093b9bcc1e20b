// The keys and mouse buttons of the window's own: F5 and Ctrl+R reload the
// page, Shift+F5 and Ctrl+Shift+R reload it past the cache, Alt+Left and
// Alt+Right and the mouse's back and forward buttons step through its history.
// Only a real key press or click, as GTK delivered it, does any of this, and
// a page (or a frame of it) that handles the key and prevents its default
// keeps it. Whatever the window then loads goes through the navigation gate
// as any load does: a step to an entry that is not the app's is refused.
//
// WebKit hands a key press back to the window only when no document of the
// page prevented its default: the window then sees it a second time, in its
// bubbling phase (a held key, at each repeat). It never hands back Alt+Left
// and Alt+Right (it counts arrow keys as handled), so a script of the
// window's own, in a script world no page can reach, tells whether one was
// left alone; it counts only together with the real press the window saw.
// The mouse's back and forward buttons reach the page as button 0, which no
// page can tell apart or keep: they are the window's.
#include "platform/gtk/window_keys.hpp"

#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/rate_limit.hpp"
#include "platform/gtk/web_window.hpp"

namespace nuvol::gtk {
namespace {

constexpr char world[] = "nuvol-window-keys";
constexpr char channel[] = "nuvolHistoryKey";
// The longest a real press may wait for the word of the window's script.
constexpr std::chrono::seconds history_span{1};

// In every frame: a real Alt+Left or Alt+Right whose default nobody
// prevented, told once the page's own handlers have all run.
constexpr char history_script[] = R"JS((() => {
  const handler = window.webkit.messageHandlers.nuvolHistoryKey;
  window.addEventListener("keydown", (event) => {
    if (!event.isTrusted || event.repeat || !event.altKey || event.ctrlKey || event.metaKey ||
        event.shiftKey) return;
    const step = { ArrowLeft: -1, ArrowRight: 1 }[event.key];
    if (step) setTimeout(() => { if (!event.defaultPrevented) handler.postMessage(step); });
  }, true);
})();)JS";

enum class Command { none, reload, reload_past_cache };

struct Keys {
    std::weak_ptr<GtkWebWindow> window;
    // A real press of a key, as GTK delivered it (its hardware code and
    // time): WebKit hands a press the page left alone back to the window as
    // the same event, later, maybe after the key's release.
    struct Press {
        guint key;
        guint32 time;
    };
    // The last real press, and whether its key is still down: the system
    // repeats a key held down.
    std::optional<Press> last;
    bool down = false;
    // The press of a reload key that is not answered yet: a key held down
    // reloads once.
    std::optional<Press> unanswered;
    // The last real Alt+Left (-1) or Alt+Right (1), and when.
    int history_step = 0;
    Instant history_at{};
};

// Each handler holds the keys' state as long as it is connected.
using Held = std::shared_ptr<Keys>;

Keys& keys_of(gpointer data) {
    return **static_cast<Held*>(data);
}

void connect(gpointer instance, const char* signal, GCallback handler, const Held& keys) {
    g_signal_connect_data(
        instance, signal, handler, new Held(keys),
        [](gpointer data, GClosure*) { delete static_cast<Held*>(data); }, GConnectFlags{});
}

// The window's web view, until the window is closed.
WebKitWebView* view_of(const Keys& keys) {
    auto window = keys.window.lock();
    return window ? window->view() : nullptr;
}

constexpr GdkModifierType modifiers = static_cast<GdkModifierType>(
    GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_META_MASK);

Command command_of(guint keyval, GdkModifierType state) {
    auto held = static_cast<GdkModifierType>(state & modifiers);
    keyval = gdk_keyval_to_lower(keyval);
    if (keyval == GDK_KEY_F5) {
        return held == 0                ? Command::reload
               : held == GDK_SHIFT_MASK ? Command::reload_past_cache
                                        : Command::none;
    }
    if (keyval == GDK_KEY_r) {
        return held == GDK_CONTROL_MASK                      ? Command::reload
               : held == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) ? Command::reload_past_cache
                                                             : Command::none;
    }
    return Command::none;
}

// A key press that no document of the page kept (WebKit handed it back).
gboolean on_key_left_alone(GtkEventControllerKey* controller, guint keyval, guint keycode,
                           GdkModifierType state, gpointer data) {
    Keys& keys = keys_of(data);
    Command command = command_of(keyval, state);
    WebKitWebView* view = view_of(keys);
    if (command == Command::none || view == nullptr) {
        return FALSE;
    }
    guint32 time = gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(controller));
    if (keys.unanswered && keys.unanswered->key == keycode && keys.unanswered->time == time) {
        keys.unanswered.reset();
        if (command == Command::reload) {
            webkit_web_view_reload(view);
        } else {
            webkit_web_view_reload_bypass_cache(view);
        }
    }
    return TRUE;
}

// Every real key press and release, before the page has it (and the press
// again when WebKit hands it back, which is no new press).
gboolean on_key_pressed(GtkEventControllerKey* controller, guint keyval, guint keycode,
                        GdkModifierType state, gpointer data) {
    Keys& keys = keys_of(data);
    guint32 time = gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(controller));
    if (keys.last && keys.last->key == keycode && keys.last->time == time) {
        return FALSE;  // handed back
    }
    bool repeat = keys.down && keys.last && keys.last->key == keycode;
    keys.last = Keys::Press{keycode, time};
    keys.down = true;
    if (!repeat && command_of(keyval, state) != Command::none) {
        keys.unanswered = keys.last;
    }
    auto held = static_cast<GdkModifierType>(state & modifiers);
    if (!repeat && held == GDK_ALT_MASK && (keyval == GDK_KEY_Left || keyval == GDK_KEY_Right)) {
        keys.history_step = keyval == GDK_KEY_Left ? -1 : 1;
        keys.history_at = monotonic_now();
    }
    return FALSE;
}

void on_key_released(GtkEventControllerKey*, guint, guint keycode, GdkModifierType, gpointer data) {
    Keys& keys = keys_of(data);
    if (keys.last && keys.last->key == keycode) {
        keys.down = false;
    }
}

void step(WebKitWebView* view, int step) {
    if (view == nullptr) {
        return;
    }
    if (step < 0 && webkit_web_view_can_go_back(view)) {
        webkit_web_view_go_back(view);
    } else if (step > 0 && webkit_web_view_can_go_forward(view)) {
        webkit_web_view_go_forward(view);
    }
}

// The window's script saw Alt+Left or Alt+Right left alone: the step is
// taken when the window saw that real press, once.
void on_history_key(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    Keys& keys = keys_of(data);
    int told = jsc_value_is_number(value) ? jsc_value_to_int32(value) : 0;
    bool fresh = monotonic_now() - keys.history_at < history_span;
    if (told != 0 && told == keys.history_step && fresh) {
        keys.history_step = 0;
        step(view_of(keys), told);
    }
}

void on_button_pressed(GtkGestureClick* gesture, int, double, double, gpointer data) {
    guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    if (button == 8 || button == 9) {
        step(view_of(keys_of(data)), button == 8 ? -1 : 1);
    }
}

}  // namespace

void attach_window_keys(GtkWebWindow& window, GtkWidget* gtk_window, WebKitWebView* view) {
    auto keys = std::make_shared<Keys>();
    keys->window = window.weak_from_this();

    GtkEventController* left_alone = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(left_alone, GTK_PHASE_BUBBLE);
    connect(left_alone, "key-pressed", G_CALLBACK(on_key_left_alone), keys);
    gtk_widget_add_controller(gtk_window, left_alone);

    GtkEventController* seen = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(seen, GTK_PHASE_CAPTURE);
    connect(seen, "key-pressed", G_CALLBACK(on_key_pressed), keys);
    connect(seen, "key-released", G_CALLBACK(on_key_released), keys);
    gtk_widget_add_controller(GTK_WIDGET(view), seen);

    GtkGesture* buttons = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(buttons), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(buttons), GTK_PHASE_CAPTURE);
    connect(buttons, "pressed", G_CALLBACK(on_button_pressed), keys);
    gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(buttons));

    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    connect(content, (std::string("script-message-received::") + channel).c_str(),
            G_CALLBACK(on_history_key), keys);
    webkit_user_content_manager_register_script_message_handler(content, channel, world);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        history_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace nuvol::gtk
