#pragma once
// The state behind every ApplicationHandle and what an AppBuilder collects.
// Only the application model and backends include this.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <typeindex>
#include <vector>

#include "platform/app/application.hpp"
#include "platform/app/backend.hpp"

namespace nuvol {

// A service as stored: its owner and its address as the type it was added under.
struct ServiceEntry {
    std::type_index type;
    std::shared_ptr<Service> owner;
    void* as_t = nullptr;
};

struct AppBuilder::Parts {
    std::unique_ptr<Backend> backend;
    std::vector<ServiceEntry> services;  // registration order
    SetupHook setup;
};

struct AppState {
    std::unique_ptr<Backend> backend;
    AppContext context;
    Environment environment;

    std::vector<ServiceEntry> registered;  // joined when the application runs
    SetupHook setup;                       // taken when the application runs

    mutable std::mutex services_mutex;
    std::map<std::type_index, ServiceEntry> services;

    std::atomic<std::thread::id> main_thread{};
    std::atomic<bool> loop_running{false};
    std::atomic<bool> restart_requested{false};
};

// Starts this program again (/proc/self/exe with `args`) and ends this process
// with exit code 0. A failure to start it is fatal.
[[noreturn]] void restart_process(const Environment& environment);

}  // namespace nuvol
