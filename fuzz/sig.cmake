# The strict base64 decoder against libsodium's, and the minisign readers and
# the whole signature check on arbitrary signature files. Only the sources the
# check needs are built in, not the whole updater.
pkg_check_modules(NUVOL_FUZZ_SODIUM REQUIRED IMPORTED_TARGET libsodium)
nuvol_fuzz_target(base64_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base64_fuzz.cpp ${PROJECT_SOURCE_DIR}/updater/base64.cpp
  LIBS nuvol_base PkgConfig::NUVOL_FUZZ_SODIUM)
nuvol_fuzz_target(minisign_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/minisign_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/updater/minisign.cpp ${PROJECT_SOURCE_DIR}/updater/base64.cpp
    ${PROJECT_SOURCE_DIR}/updater/update_error.cpp
    ${PROJECT_SOURCE_DIR}/platform/semver/semver.cpp
    ${PROJECT_SOURCE_DIR}/platform/http/reason_phrase.cpp
  LIBS nuvol_base PkgConfig::NUVOL_FUZZ_SODIUM)
