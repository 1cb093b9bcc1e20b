/*
 * Turns an AppBuilder and context into a running application and ends the process.
 * build_application moves the builder's backend, services and setup hook into a new AppState.
 * run_application joins the services, then runs the backend loop with loop_running set around it.
 * launch chains the two using the process's own arguments, then either restarts or exits with the
 * loop's code.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/app/app_state.hpp"
#include "platform/fatal.hpp"

namespace nuvol {

ApplicationHandle build_application(AppBuilder builder, AppContext context,
                                    Environment environment) {
    auto parts = builder.take_parts();
    auto state = std::make_shared<AppState>();
    state->backend = std::move(parts->backend);
    state->context = std::move(context);
    state->environment = std::move(environment);
    state->registered = std::move(parts->services);
    state->setup = std::move(parts->setup);
    return ApplicationHandle(std::move(state));
}

Expected<int, Error> run_application(const ApplicationHandle& app) {
    AppState& state = *app.state();
    state.main_thread.store(std::this_thread::get_id());

    // A moved-from vector is in an unspecified state, hence the explicit clear.
    std::vector<ServiceEntry> registered = std::move(state.registered);
    state.registered.clear();
    for (auto& entry : registered) {
        // The first refusal stops the run. Services joined before it stay in the map, and
        // insert_or_assign lets an entry replace one of the same type added earlier.
        if (auto joined = entry.owner->on_added(app); !joined) {
            return unexpected(std::move(joined).error());
        }
        std::lock_guard lock(state.services_mutex);
        state.services.insert_or_assign(entry.type, entry);
    }

    // The hook is called at most once and released right after.
    auto hook = std::make_shared<SetupHook>(std::move(state.setup));
    state.setup = nullptr;
    // Every copy of `ready` shares this one hook, so a second call finds it empty and returns.
    auto ready = [app, hook] {
        if (!*hook) {
            return;
        }
        // The hook is cleared before it is called, so a reentrant call finds nothing. The body is
        // released afterwards so its captures do not linger.
        SetupHook body = std::move(*hook);
        *hook = nullptr;
        Status done = body(app);
        body = nullptr;
        if (!done) {
            fatal("Failed to setup app",
                  "error encountered during setup hook: " + done.error().text);
        }
    };

    // loop_running tells prepare_app_exit and restart_app on other threads whether posted work and
    // exit requests will still be handled.
    state.loop_running.store(true);
    Expected<int, Error> code = state.backend->run(app, std::move(ready));
    state.loop_running.store(false);
    return code;
}

bool restart_requested(const ApplicationHandle& app) {
    return app.state()->restart_requested.load();
}

Error launch(AppBuilder builder, AppContext context) {
    ApplicationHandle app =
        build_application(std::move(builder), std::move(context), read_process_environment());
    Expected<int, Error> code = run_application(app);
    if (!code) {
        return std::move(code).error();
    }
    if (restart_requested(app)) {
        restart_process(app.environment());
    }
    // std::_Exit does not flush stdio buffers, so every stream is flushed first.
    std::fflush(nullptr);
    // Worker threads may still run: end the process without running static
    // destructors under them.
    std::_Exit(*code);
}

}  // namespace nuvol
