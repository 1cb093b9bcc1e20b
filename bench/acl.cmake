# The permission catalogue and the access authority built from it.
nuvol_benchmark(acl_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/acl_bench.cpp LIBS nuvol_context nuvol_acl)
