nuvol_fuzz_target(icon_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/icon_fuzz.cpp
  LIBS nuvol_context nuvol_settings_product)
nuvol_fuzz_target(semver_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/semver_fuzz.cpp LIBS nuvol_app)
