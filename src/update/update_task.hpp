#pragma once
// The body of the detached update task and the sequence it runs.
#include "platform/app/application.hpp"
#include "platform/expected.hpp"
#include "updater/update_error.hpp"

namespace nuvol {

// Makes the checker, checks, and for an offer installs it and restarts the
// application. Returns success when there is nothing to install; after an
// installation it does not return.
Expected<void, UpdateError> check_and_install_update(const ApplicationHandle& app);

// Runs check_and_install_update; a failure becomes exactly one line on the
// standard error stream: "Could not update Nuvol: " + its text + "\n".
void update_check_task(const ApplicationHandle& app);

// The failure line for an error text.
std::string update_failure_line(std::string_view error_text);

}  // namespace nuvol
