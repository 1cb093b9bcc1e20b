#pragma once
// Downloads of the platform's web views: a destination that never touches an
// existing file, and the started/finished events put to the window's hook.
#include <filesystem>
#include <string>

#include "platform/expected.hpp"

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace nuvol::gtk {

// Follows every download of the network session (main thread).
void watch_downloads(WebKitNetworkSession* session);

// The user's download folder: XDG's, else ~/Downloads.
std::filesystem::path download_folder();

// Creates a new empty file in `folder` named `name`, or "stem (1).ext",
// "stem (2).ext", ... when that exists, and returns its path. An existing file
// is never opened. The folder is created when missing.
Expected<std::filesystem::path, Error> reserve_unique_file(const std::filesystem::path& folder,
                                                           const std::string& name);

}  // namespace nuvol::gtk
