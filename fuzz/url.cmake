nuvol_fuzz_target(url_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_fuzz.cpp LIBS nuvol_url)
