// The Windows test build has no ZIP reader: Debian ships no mingw-w64 build of
// libarchive. A ZIP package fails here as an archive the reader cannot
// handle; the ZIP road of the hand-over is tested on the POSIX build.
#include "updater/zip_extract.hpp"

namespace nuvol {

Status extract_zip(std::span<const std::uint8_t>, const std::string&) {
    return fail("unsupported Zip archive: no ZIP reader in this build");
}

}  // namespace nuvol
