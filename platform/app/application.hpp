#pragma once
// The platform's application model: services registered by type, the setup
// hook, the cloneable ApplicationHandle and launch(), which hands the main
// thread to a backend's event loop.
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/app/app_context.hpp"
#include "platform/expected.hpp"

namespace nuvol {

class ApplicationHandle;
class Backend;
struct AppState;  // the running application, shared by every handle

// A service: an object registered with the application and found by its type.
class Service {
  public:
    virtual ~Service() = default;
    // Called when the service joins the application (at launch for registered
    // services, at once for add_service). An error keeps it out.
    virtual Status on_added(const ApplicationHandle&) { return {}; }
};

// The command-line arguments of the process, the program's own name first.
struct Environment {
    std::vector<std::string> args;
};

using SetupHook = std::function<Status(ApplicationHandle)>;

class ApplicationHandle {
  public:
    explicit ApplicationHandle(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

    // The service registered under type T. A missing service is a fatal error.
    template <class T>
    T& service_state() const {
        return *static_cast<T*>(service_or_die(typeid(T)));
    }
    template <class T>
    T* try_service_state() const {
        return static_cast<T*>(find_service(typeid(T)));
    }
    // Adds a service to the running application under its own type T.
    template <class T>
    Status add_service(std::shared_ptr<T> service) const {
        void* as_t = service.get();
        return add_service_erased(typeid(T), std::move(service), as_t);
    }

    const Environment& environment() const;
    const AppContext& context() const;
    Backend& backend() const;

    // Runs `work` on the main thread (from any thread).
    void post_to_main(std::function<void()> work) const;
    // Closes the application's windows and web views on the main thread and
    // returns once that has happened.
    void prepare_app_exit() const;
    // Ends the event loop, starts the program again with the same arguments,
    // and ends this process with exit code 0. Never returns.
    [[noreturn]] void restart_app() const;

    const std::shared_ptr<AppState>& state() const { return state_; }

  private:
    void* find_service(std::type_index type) const;
    void* service_or_die(std::type_index type) const;
    Status add_service_erased(std::type_index type, std::shared_ptr<Service> service,
                              void* as_t) const;

    std::shared_ptr<AppState> state_;
};

class AppBuilder {
  public:
    // A builder with the platform's defaults (the backend that is linked in).
    AppBuilder();
    explicit AppBuilder(std::unique_ptr<Backend> backend);
    AppBuilder(AppBuilder&&) noexcept;
    AppBuilder& operator=(AppBuilder&&) noexcept;
    ~AppBuilder();

    // Registers a service under its own type T; a later registration of the
    // same type replaces an earlier one.
    template <class T>
    AppBuilder& register_service(std::shared_ptr<T> service) {
        void* as_t = service.get();
        return register_service_erased(typeid(T), std::move(service), as_t);
    }
    AppBuilder& on_setup(SetupHook hook);

    // What the builder holds (defined in platform/app/app_state.hpp).
    struct Parts;
    std::unique_ptr<Parts> take_parts();

  private:
    AppBuilder& register_service_erased(std::type_index type, std::shared_ptr<Service> service,
                                        void* as_t);
    std::unique_ptr<Parts> parts_;
};

// Builds the application from the context (recording the process's command-line
// arguments as its environment), calls the setup hook once on the main thread
// when the application is ready, runs the event loop and ends the process with
// the application's exit code (or starts the program again first when a
// restart was asked for). Returns only on an error: a registered service that
// refused to join, or an event loop that could not start.
Error launch(AppBuilder builder, AppContext context);

// The two halves of launch, for tests that drive an application without ending
// the process. build_application makes the running application's state;
// run_application (on the calling thread, which becomes the main thread) adds
// the registered services in registration order, runs the backend's event loop,
// calls the setup hook once when the loop is ready (a failed setup is fatal:
// "Failed to setup app: error encountered during setup hook: <text>") and gives
// the loop's exit code.
ApplicationHandle build_application(AppBuilder builder, AppContext context,
                                    Environment environment);
Expected<int, Error> run_application(const ApplicationHandle& app);
// Whether restart_app asked the event loop to end for a restart.
bool restart_requested(const ApplicationHandle& app);
// The command-line arguments of this process, read from /proc/self/cmdline.
Environment read_process_environment();

}  // namespace nuvol
