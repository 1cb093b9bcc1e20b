#pragma once
#include "platform/app/application.hpp"

namespace nuvol {

// Adds the updater service (configured from the "updater" settings of the
// application context) and spawns the detached update task with a clone of
// `app`. Fails with add_service's error, in which case nothing is spawned.
Status start_update_check(const ApplicationHandle& app);

}  // namespace nuvol
