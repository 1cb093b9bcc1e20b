# Download names made from the name a server suggests.
nuvol_fuzz_target(download_name_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_name_fuzz.cpp
  LIBS nuvol_app)
