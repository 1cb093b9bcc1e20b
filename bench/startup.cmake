# Start-up comparison (run by bench/startup/compare.py, not by CTest): a bare
# WebKitGTK window that loads a page, to hold the program's start time and
# memory against.
if(NUVOL_GTK)
  pkg_check_modules(BENCH_WEBKIT REQUIRED IMPORTED_TARGET gtk4 webkitgtk-6.0)
  add_executable(nuvol_bare_webview ${CMAKE_CURRENT_SOURCE_DIR}/startup/bare_webview.cpp)
  target_link_libraries(nuvol_bare_webview PRIVATE PkgConfig::BENCH_WEBKIT)
endif()
