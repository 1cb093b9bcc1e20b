#pragma once
// What a platform backend (GTK in the program, a fake one in tests) provides to
// the application model.
#include <functional>
#include <memory>

#include "platform/expected.hpp"

namespace nuvol {

class ApplicationHandle;
class Window;
struct WebWindowSpec;

class Backend {
  public:
    virtual ~Backend() = default;

    // Runs the event loop on the calling (main) thread. Calls `ready` once, on
    // the main thread, when the application is ready; returns the exit code
    // when the application exits, or an error if the loop cannot start.
    virtual Expected<int, Error> run(const ApplicationHandle& app, std::function<void()> ready) = 0;
    // Asks the event loop to end with `code` (from any thread).
    virtual void exit(int code) = 0;
    // Runs `work` on the main thread (from any thread).
    virtual void post(std::function<void()> work) = 0;
    // Closes every window and web view; called on the main thread.
    virtual void close_all_windows() = 0;
    // Builds a window with its web view; called on the main thread.
    virtual Expected<std::shared_ptr<Window>, Error> build_window(const ApplicationHandle& app,
                                                                  WebWindowSpec spec) = 0;
};

// The backend of the platform linked into the executable (GTK in the program,
// the fake one in tests). AppBuilder() uses it.
std::unique_ptr<Backend> make_default_backend();

}  // namespace nuvol
