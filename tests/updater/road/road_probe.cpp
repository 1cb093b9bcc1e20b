// The update road of the program on the fake platform: an application named
// Nuvol, version 0.1.4, started with this process's own arguments, whose
// "updater" settings are the JSON text of NUVOL_ROAD_SETTINGS. It runs the
// update task's body once. The hand-over ends the process through the fake
// system's exit (see fake_system_os.hpp); when the task comes back instead, the
// probe ends with exit code 3 (and the task's failure line on stderr).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake/fake_backend.hpp"
#include "platform/app/application.hpp"
#include "src/update/update_task.hpp"
#include "updater/road/fake_system_os.hpp"
#include "updater/updater_service.hpp"

int main(int argc, char** argv) {
    const char* settings = std::getenv("NUVOL_ROAD_SETTINGS");
    if (settings == nullptr)
        return 2;
    nuvol::AppContext context;
    context.package_identity.name = "Nuvol";
    context.package_identity.version = nuvol::parse_semver("0.1.4").value();
    context.config.plugin_settings["updater"] = nlohmann::json::parse(settings);

    auto backend = std::make_unique<nuvol::FakeBackend>();
    nuvol::FakeBackend* fake = backend.get();
    nuvol::ApplicationHandle app =
        nuvol::build_application(nuvol::AppBuilder(std::move(backend)), std::move(context),
                                 {std::vector<std::string>(argv, argv + argc)});
    nuvol::test::set_launch_observer([fake] {
        return "windows closed " + std::to_string(fake->close_all_windows_calls()) + " time(s)";
    });
    // What the setup step does first (start_update_check), with the task's body
    // run here instead of on a worker.
    auto added = app.add_service(std::make_shared<nuvol::UpdaterService>());
    if (!added) {
        std::fprintf(stderr, "%s\n", added.error().text.c_str());
        return 4;
    }
    nuvol::update_check_task(app);
    return 3;
}
