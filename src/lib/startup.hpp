#pragma once
// The program's start-up: fix the web origin, assemble the application with
// its two services and its setup step, have the application context built on a
// thread of its own, and hand the main thread to the platform's event loop.
#include <cstddef>
#include <functional>
#include <memory>

#include "context/app_context_builder.hpp"
#include "platform/app/application.hpp"
#include "platform/notification/notification.hpp"
#include "platform/opener/opener.hpp"
#include "platform/runtime/named_thread.hpp"

namespace nuvol {

// The thread that builds the context: its name says its job (Linux keeps at
// most 15 bytes of a name) and its stack is set, not left to the default.
inline constexpr const char* context_thread_name = "gen-app-context";
inline constexpr std::size_t context_thread_stack_size = 8'388'608;

// The platform steps that run() takes, in the order it takes them. The
// defaults are the real ones; tests put recording or failing ones in place.
struct StartupSteps {
    std::function<std::shared_ptr<OpenerService>()> make_opener = [] {
        return make_opener_service(OpenerOptions{.page_link_handling = true});
    };
    std::function<std::shared_ptr<NotificationService>()> make_notification = [] {
        return make_notification_service();
    };
    std::function<Expected<NamedThread<AppContext>, Error>(std::function<AppContext()>)>
        spawn_context_thread = [](std::function<AppContext()> body) {
            return spawn_named_thread<AppContext>(context_thread_name, context_thread_stack_size,
                                                  std::move(body));
        };
    std::function<AppContext(EmbeddedAssetSet)> build_context = build_app_context;
    std::function<Error(AppBuilder, AppContext)> launch_app = launch;
};

// Called by the process entry: runs run(). An exception that escapes on the
// main thread is fatal (exit code 101).
void program_main();

// Start-up with the real platform steps. Returns only if launch returns
// without an error, which it never does.
void run();
void run(StartupSteps steps);

}  // namespace nuvol
