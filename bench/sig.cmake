# The signature check of a large package against `minisign -V`, and the
# package download from a loopback server against `curl` (scripts/bench-update
# runs both and prints the ratios).
nuvol_benchmark(signature_check_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/signature_check_bench.cpp LIBS nuvol_updater)
nuvol_benchmark(package_download_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/package_download_bench.cpp
  LIBS nuvol_updater nlohmann_json::nlohmann_json)
