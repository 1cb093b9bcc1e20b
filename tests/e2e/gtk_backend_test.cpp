// The GTK backend's contract with the application model, on a real display:
// the event loop, work posted from other threads, exit codes, and windows
// closed by the program or by the user. Run under Xvfb and dbus-run-session.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/app/app_state.hpp"
#include "platform/webview/webview.hpp"

namespace nuvol {
namespace {

// Every warning and critical GLib logs in this process, from any thread: each
// is a fault of ours (a closed window's web view used after it was freed
// showed up first as "instance with invalid (NULL) class pointer").
struct GlibReports {
    std::mutex mutex;
    std::vector<std::string> texts;

    static GlibReports& all() {
        static GlibReports reports;
        return reports;
    }
    static GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count,
                                  gpointer) {
        if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
            std::string text;
            for (gsize i = 0; i < count; ++i) {
                if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0) {
                    text = static_cast<const char*>(fields[i].value);
                }
            }
            std::lock_guard lock(all().mutex);
            all().texts.push_back(text);
        }
        return g_log_writer_default(level, fields, count, nullptr);
    }
    // The reports since the last call.
    static std::vector<std::string> take() {
        static std::once_flag installed;
        std::call_once(installed, [] { g_log_set_writer_func(write, nullptr, nullptr); });
        std::lock_guard lock(all().mutex);
        return std::exchange(all().texts, {});
    }
};

struct Running {
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    ApplicationHandle app{state};
    Backend* backend;
    Running() {
        GlibReports::take();
        state->backend = make_default_backend();
        backend = state->backend.get();
    }
    ~Running() { EXPECT_EQ(GlibReports::take(), std::vector<std::string>{}); }
};

WebWindowSpec blank_window() {
    WebWindowSpec spec;
    spec.label = "main";
    spec.start_url = *parse_url("about:blank");
    spec.title = "Backend test";
    return spec;
}

TEST(GtkBackend, RunsReadyOnceOnTheMainThreadAndEndsWithTheExitCode) {
    Running r;
    const auto main_thread = std::this_thread::get_id();
    int ready_calls = 0;
    std::vector<int> order;
    std::atomic<bool> off_main{false};
    auto code = r.backend->run(r.app, [&] {
        ++ready_calls;
        EXPECT_EQ(std::this_thread::get_id(), main_thread);
        // Work posted from other threads runs on the main thread, each
        // thread's in the order it was posted; exit comes from a thread too.
        std::thread([&] {
            for (int i = 0; i < 50; ++i) {
                r.backend->post([&, i] {
                    off_main = off_main || std::this_thread::get_id() != main_thread;
                    order.push_back(i);
                });
            }
            r.backend->post([&] { r.backend->exit(7); });
        }).detach();
    });
    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(*code, 7);
    EXPECT_EQ(ready_calls, 1);
    EXPECT_FALSE(off_main);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(GtkBackend, ClosingEveryWindowForTheProgramKeepsTheLoopButTheUserClosingTheLastEndsIt) {
    Running r;
    bool still_running_after_close_all = false;
    auto code = r.backend->run(r.app, [&] {
        auto first = r.backend->build_window(r.app, blank_window());
        ASSERT_TRUE(first) << first.error().text;
        auto* view = dynamic_cast<WebView*>(first->get());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->containing_window().get(), first->get());
        EXPECT_TRUE(view->evaluate_script("1 + 1"));
        EXPECT_TRUE((*first)->has_focus());
        r.backend->close_all_windows();
        EXPECT_FALSE((*first)->has_focus()) << "a closed window answers with an error";
        EXPECT_FALSE(view->evaluate_script("1"));
        r.backend->post([&] {
            still_running_after_close_all = true;
            auto second = r.backend->build_window(r.app, blank_window());
            ASSERT_TRUE(second);
            // What the window manager's close button does.
            GListModel* toplevels = gtk_window_get_toplevels();
            for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
                auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
                gtk_window_close(window);
                g_object_unref(window);
            }
        });
    });
    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(still_running_after_close_all);
}

}  // namespace
}  // namespace nuvol
