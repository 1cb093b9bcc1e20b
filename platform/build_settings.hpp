#pragma once
// The values fixed when the program is built. Each executable links exactly one
// library made by nuvol_build_settings() in CMake; nothing is read at run time.
#include <string_view>

namespace nuvol::build_settings {

extern const std::string_view web_origin;       // NUVOL_WEB_ORIGIN
extern const std::string_view update_endpoint;  // NUVOL_UPDATE_ENDPOINT
extern const std::string_view update_pubkey;    // NUVOL_UPDATE_PUBKEY: base64 of a minisign public-key file
extern const std::string_view installer_code;   // NUVOL_INSTALLER_CODE: "" for none

}  // namespace nuvol::build_settings
