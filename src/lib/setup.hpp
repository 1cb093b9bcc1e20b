#pragma once
#include "platform/app/application.hpp"
#include "platform/expected.hpp"
#include "platform/url/url.hpp"

namespace nuvol {

// The setup step, run once on the main thread when the application is built:
// starts the update check, creates the download registry, registers the
// notification-action listener and builds the main window on `web_origin`.
// Any error it returns ends the program.
Status setup_app(ApplicationHandle app, Url web_origin);

}  // namespace nuvol
