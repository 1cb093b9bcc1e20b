/*
 * Checks for an update in a detached task and, when one is offered, installs it and restarts the
 * app. Every failure along the way becomes a single line on standard error. The updater service is
 * added before the task is spawned, and a failure to add it spawns nothing.
 */
#include "src/update/update_check.hpp"

#include <memory>
#include <optional>

#include "platform/runtime/runtime.hpp"
#include "platform/stderr.hpp"
#include "src/update/update_task.hpp"
#include "updater/updater_service.hpp"

namespace nuvol {

std::string update_failure_line(std::string_view error_text) {
    std::string line = "Could not update Nuvol: ";
    line += error_text;
    line += '\n';
    return line;
}

Expected<void, UpdateError> check_and_install_update(const ApplicationHandle& app) {
    std::optional<UpdateOffer> offer;
    {
        // The checker lives only until the check has answered.
        auto checker = make_update_checker(app);
        if (!checker)
            return unexpected(std::move(checker).error());
        auto answer = check_for_update(*checker);
        if (!answer)
            return unexpected(std::move(answer).error());
        offer = std::move(answer).value();
    }
    // No offer means the app is current, which counts as success and prints nothing.
    if (!offer)
        return {};
    auto installed = install_update(
        *offer, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
    if (!installed)
        return unexpected(std::move(installed).error());
    // No return follows this call, so the function relies on restart_app never coming back.
    app.restart_app();
}

void update_check_task(const ApplicationHandle& app) {
    auto result = check_and_install_update(app);
    if (!result)
        write_stderr_line(update_failure_line(result.error().text()));
}

Status start_update_check(const ApplicationHandle& app) {
    Status added = app.add_service(std::make_shared<UpdaterService>());
    if (!added)
        return added;
    // The lambda captures a copy of app, so the task keeps its own handle after this call returns.
    spawn_task([task_app = app] { update_check_task(task_app); });
    return {};
}

}  // namespace nuvol
