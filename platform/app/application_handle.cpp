/*
 * Implements the ApplicationHandle operations that reach into the shared AppState. Services sit in
 * a map keyed by type_index and guarded by services_mutex; a lookup returns the pointer stored
 * when the service was added, already in the shape of its registered type. prepare_app_exit and
 * restart_app pick their path from main_thread and loop_running, which run_application sets. On
 * the main thread, or with no loop running, they act at once; otherwise they go through the
 * backend's post or exit.
 */
#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform/app/app_state.hpp"
#include "platform/fatal.hpp"

namespace nuvol {

namespace {

// When demangling fails (nonzero status), the raw mangled name is returned instead. A successful
// result is a malloc'd buffer, so it is released with std::free.
std::string readable_type_name(std::type_index type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr) {
        return type.name();
    }
    std::string name = demangled;
    std::free(demangled);
    return name;
}

bool on_main_thread(const AppState& state) {
    return state.main_thread.load() == std::this_thread::get_id();
}

}  // namespace

void* ApplicationHandle::find_service(std::type_index type) const {
    std::lock_guard lock(state_->services_mutex);
    auto it = state_->services.find(type);
    return it == state_->services.end() ? nullptr : it->second.as_t;
}

void* ApplicationHandle::service_or_die(std::type_index type) const {
    void* found = find_service(type);
    if (found == nullptr) {
        fatal("Application state not found",
              "no service of type " + readable_type_name(type) + " was registered or added");
    }
    return found;
}

// The mutex is let go while on_added runs, so on_added may itself look up services without
// deadlocking. The second check at emplace catches another thread adding the same type in the
// meantime. In that case on_added has already run but the service is not kept.
Status ApplicationHandle::add_service_erased(std::type_index type, std::shared_ptr<Service> service,
                                             void* as_t) const {
    {
        std::lock_guard lock(state_->services_mutex);
        if (state_->services.contains(type)) {
            return fail("a service of type " + readable_type_name(type) + " is already added");
        }
    }
    // A refusal from on_added is passed back, and the service never enters the map.
    if (auto joined = service->on_added(*this); !joined) {
        return joined;
    }
    std::lock_guard lock(state_->services_mutex);
    auto [it, inserted] =
        state_->services.emplace(type, ServiceEntry{type, std::move(service), as_t});
    if (!inserted) {
        return fail("a service of type " + readable_type_name(type) + " is already added");
    }
    return {};
}

const Environment& ApplicationHandle::environment() const {
    return state_->environment;
}

const AppContext& ApplicationHandle::context() const {
    return state_->context;
}

Backend& ApplicationHandle::backend() const {
    return *state_->backend;
}

void ApplicationHandle::post_to_main(std::function<void()> work) const {
    state_->backend->post(std::move(work));
}

void ApplicationHandle::prepare_app_exit() const {
    AppState& state = *state_;
    // On the main thread, work posted here could not run while this call blocks, so the windows
    // are closed directly. With no running loop, posted work would never run, so they are closed
    // directly too.
    if (on_main_thread(state) || !state.loop_running.load()) {
        state.backend->close_all_windows();
        return;
    }
    // The promise is shared with the posted work, so it outlives an early return of this thread.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> closed = done->get_future();
    state.backend->post([backend = state.backend.get(), done] {
        backend->close_all_windows();
        done->set_value();
    });
    // A loop that ends before it ran the work never will: stop waiting then.
    while (closed.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (!state.loop_running.load()) {
            return;
        }
    }
}

void ApplicationHandle::restart_app() const {
    AppState& state = *state_;
    // From another thread while the loop runs, this sets the flag and ends the loop; launch then
    // sees the flag and starts the program again. This thread sleeps until the process ends, since
    // the function never returns.
    if (!on_main_thread(state) && state.loop_running.load()) {
        // The main thread starts the program again once the loop has ended
        // (see launch); this thread has nothing left to do.
        state.restart_requested.store(true);
        state.backend->exit(0);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
    restart_process(state.environment);
}

}  // namespace nuvol
