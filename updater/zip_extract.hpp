#pragma once
// Unpacks a ZIP archive held in memory into a folder.
#include <cstdint>
#include <span>
#include <string>

#include "platform/expected.hpp"

namespace nuvol {

// Extracts every entry of the archive into `folder` (which exists), keeping the
// archive's sub-folders. No entry is written outside the folder: names that
// climb out ("..") or are absolute, and link entries, are refused. A failure
// reads "invalid Zip archive: ", "unsupported Zip archive: " or "i/o error: "
// followed by the detail; what was extracted before it stays.
Status extract_zip(std::span<const std::uint8_t> bytes, const std::string& folder);

}  // namespace nuvol
