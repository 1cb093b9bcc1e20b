nuvol_benchmark(url_parse_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_parse_bench.cpp
  LIBS nuvol_url nlohmann_json::nlohmann_json)
