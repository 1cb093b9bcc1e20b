# The shell's texts made from outside bytes: path display texts, the page-event
# JSON and reveal ids.
nuvol_fuzz_target(download_detail_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_detail_fuzz.cpp
  LIBS nuvol_shell nuvol_update nuvol_updater nuvol_settings_product)
# Coverage feedback from the shell's own code, not only from the fuzz target.
target_compile_options(nuvol_shell PRIVATE -fsanitize=fuzzer-no-link)
