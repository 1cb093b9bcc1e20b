# Fuzzed archives are extracted into a folder; nothing may land outside it.
pkg_check_modules(NUVOL_FUZZ_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
nuvol_fuzz_target(installer_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/installer_fuzz.cpp ${PROJECT_SOURCE_DIR}/updater/zip_extract.cpp
  LIBS nuvol_base PkgConfig::NUVOL_FUZZ_ARCHIVE)
