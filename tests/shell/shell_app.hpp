#pragma once
// An application on the fake platform for driving the shell's handlers: a fake
// backend, and the fake notification and opener services added to it.
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "fake/fake_backend.hpp"
#include "fake/fake_services.hpp"
#include "platform/app/app_state.hpp"
#include "platform/app/application.hpp"

namespace nuvol::testing {

struct ShellApp {
    std::shared_ptr<FakeNotificationService> notifications =
        std::make_shared<FakeNotificationService>();
    std::shared_ptr<FakeOpenerService> opener = std::make_shared<FakeOpenerService>();
    ApplicationHandle app;

    explicit ShellApp(AppContext context = {}, FakeBackendOptions backend_options = {})
        : app(build_application(
              AppBuilder(std::make_unique<FakeBackend>(std::move(backend_options))),
              std::move(context), Environment{})) {
        Status added = app.add_service<NotificationService>(notifications);
        added = added ? app.add_service<OpenerService>(opener) : added;
        if (!added)
            throw std::runtime_error(added.error().text);
    }

    // The windows' handlers and the action listeners hold clones of the handle,
    // as they do in the program, where they live until the process ends. Drop
    // the services and the backend (with its windows) so the test leaks nothing.
    ~ShellApp() {
        AppState& state = *app.state();
        {
            std::lock_guard lock(state.services_mutex);
            state.services.clear();
        }
        state.backend.reset();
    }
    ShellApp(const ShellApp&) = delete;
    ShellApp& operator=(const ShellApp&) = delete;

    FakeBackend& backend() const { return dynamic_cast<FakeBackend&>(app.backend()); }
};

inline Url parse(std::string_view text) {
    auto parsed = parse_url(text);
    if (!parsed)
        throw std::runtime_error("not a URL: " + std::string(text));
    return *parsed;
}

}  // namespace nuvol::testing
