/*
 * Builds and launches the program in a fixed sequence. It parses the web origin fixed at build
 * time, then registers the opener and notification services and the setup hook. Next it builds the
 * application context on its own thread and waits for it, then hands the builder and the context
 * to launch. Every platform step comes from StartupSteps, so tests can swap them. Every failure
 * ends the process rather than returning.
 */
#include "src/lib/startup.hpp"

#include <cstdlib>
#include <exception>
#include <string>

#include "platform/build_settings.hpp"
#include "platform/fatal.hpp"
#include "platform/stderr.hpp"
#include "platform/url/url.hpp"
#include "src/lib/setup.hpp"

namespace nuvol {

void program_main() {
    try {
        run();
    } catch (const std::exception& e) {
        write_stderr_line(std::string("thread 'main' failed: ") + e.what() + "\n");
        // _Exit ends the process at once, without running exit handlers or static destructors.
        std::_Exit(fatal_exit_code);
    }
}

void run() {
    run(StartupSteps{});
}

void run(StartupSteps steps) {
    auto parsed = parse_url(build_settings::web_origin);
    if (!parsed) {
        fatal("NUVOL_WEB_ORIGIN at build time is a URL", url_error_text(parsed.error()));
    }
    Url web_origin = std::move(*parsed);

    AppBuilder builder;
    builder.register_service(steps.make_opener());
    builder.register_service(steps.make_notification());
    // The hook is called at most once: it hands its web_origin on.
    builder.on_setup([web_origin = std::move(web_origin)](ApplicationHandle app) mutable {
        return setup_app(std::move(app), std::move(web_origin));
    });

    auto thread = steps.spawn_context_thread(
        [build = std::move(steps.build_context), assets = empty_embedded_asset_set()]() mutable {
            return build(std::move(assets));
        });
    if (!thread) {
        fatal("unable to create thread with 8MiB stack", thread.error().text);
    }
    // join blocks until the thread has finished building, so launch never sees a half-built
    // context.
    auto context = thread->join();
    if (!context) {
        write_stderr_line("the generated application context failed during its creation: " +
                          context.error().text + "\n");
        std::_Exit(fatal_exit_code);
    }

    Error error = steps.launch_app(std::move(builder), std::move(*context));
    // When launch returns it hands back an Error, so reaching this line is always fatal.
    fatal("the Desktop app runs", error.text);
}

}  // namespace nuvol
