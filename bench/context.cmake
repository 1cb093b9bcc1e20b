# Building the whole application context, as start-up does once.
nuvol_benchmark(context_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/context_bench.cpp
  LIBS nuvol_context nuvol_settings_product)
