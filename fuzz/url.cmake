nuvol_fuzz_target(url_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_fuzz.cpp LIBS nuvol_url)
# Coverage feedback from the parser itself, not only from the fuzz target.
target_compile_options(nuvol_url PRIVATE -fsanitize=fuzzer-no-link)
