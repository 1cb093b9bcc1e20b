// The backend of the program: GTK's main loop on the main thread, windows
// with WebKit web views.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/app/backend.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/web_window.hpp"
#include "platform/gtk/window_icon.hpp"

namespace nuvol {
namespace {

class GtkBackend final : public Backend {
  public:
    // The order matters. The display opens first, then the icon and the download watch are
    // installed before any window exists. `ready` is posted as an idle job, so it runs inside the
    // loop. The loop is skipped if an exit was already requested, and the code stored by exit() is
    // what run returns.
    Expected<int, Error> run(const ApplicationHandle& app, std::function<void()> ready) override {
        if (!gtk_init_check()) {
            return unexpected(Error{"cannot open a display"});
        }
        gtk::install_window_icon(app.context());
        gtk::watch_downloads(webkit_network_session_get_default());

        loop_ = g_main_loop_new(nullptr, FALSE);
        post(std::move(ready));
        if (!exit_requested_.load()) {
            g_main_loop_run(loop_);
        }
        g_main_loop_unref(loop_);
        loop_ = nullptr;
        return exit_code_.load();
    }

    // The code is stored before the quit job is posted, so run reads it once the loop ends. The
    // quit itself runs as a posted job on the loop. It checks loop_ because the job may run when
    // no loop is set.
    void exit(int code) override {
        exit_code_.store(code);
        exit_requested_.store(true);
        post([this] {
            if (loop_ != nullptr) {
                g_main_loop_quit(loop_);
            }
        });
    }

    // The callable is moved to the heap and GLib owns it. The destroy notify deletes it after its
    // single run, since the source returns G_SOURCE_REMOVE.
    void post(std::function<void()> work) override {
        auto* job = new std::function<void()>(std::move(work));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // closing_all_ keeps forget() from calling exit(0) when the last window goes during this
    // sweep.
    void close_all_windows() override {
        closing_all_ = true;
        // Closing releases each window from the list: work on a copy.
        auto windows = windows_;
        for (auto& window : windows) {
            window->close();
        }
        closing_all_ = false;
    }

    // windows_ holds the strong reference. The close callback captures `this`, so the backend must
    // outlive its windows.
    Expected<std::shared_ptr<Window>, Error> build_window(const ApplicationHandle& app,
                                                          WebWindowSpec spec) override {
        auto built = gtk::GtkWebWindow::create(
            app, std::move(spec), [this](gtk::GtkWebWindow& closed) { forget(closed); });
        if (!built) {
            return unexpected(std::move(built).error());
        }
        windows_.push_back(*built);
        return std::shared_ptr<Window>(*built);
    }

  private:
    // A window the user closed: when it was the last one, the application ends.
    void forget(gtk::GtkWebWindow& closed) {
        auto keep = std::find_if(windows_.begin(), windows_.end(),
                                 [&](const auto& w) { return w.get() == &closed; });
        if (keep == windows_.end()) {
            return;
        }
        // Keeps the window alive past erase, because `closed` refers into it and the window may
        // still be mid-close.
        std::shared_ptr<gtk::GtkWebWindow> last_ref = *keep;
        windows_.erase(keep);
        if (windows_.empty() && !closing_all_) {
            exit(0);
        }
    }

    // Null except while run() is active.
    GMainLoop* loop_ = nullptr;
    std::atomic<int> exit_code_{0};
    std::atomic<bool> exit_requested_{false};
    bool closing_all_ = false;
    std::vector<std::shared_ptr<gtk::GtkWebWindow>> windows_;
};

}  // namespace

// The backend is used through the Backend interface; run() must come before windows are built.
std::unique_ptr<Backend> make_default_backend() {
    return std::make_unique<GtkBackend>();
}

}  // namespace nuvol
