# The updater's two readers of outside input: the "updater" settings entry and
# the release manifest an endpoint answers with (then turned into an offer).
nuvol_fuzz_target(updater_settings_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_settings_fuzz.cpp
  LIBS nuvol_updater nuvol_settings_product)
nuvol_fuzz_target(release_manifest_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/release_manifest_fuzz.cpp
  LIBS nuvol_updater nuvol_settings_product)
