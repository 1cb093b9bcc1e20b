# nuvol_build_settings(<target> WEB_ORIGIN .. UPDATE_ENDPOINT .. UPDATE_PUBKEY .. INSTALLER_CODE ..)
# Makes a tiny library holding one set of build settings. An executable links
# exactly one of them; every other object is shared between the product, the
# demo and the tests.
function(nuvol_build_settings target)
  cmake_parse_arguments(S "" "WEB_ORIGIN;UPDATE_ENDPOINT;UPDATE_PUBKEY;INSTALLER_CODE" "" ${ARGN})
  set(NUVOL_S_WEB_ORIGIN "${S_WEB_ORIGIN}")
  set(NUVOL_S_UPDATE_ENDPOINT "${S_UPDATE_ENDPOINT}")
  set(NUVOL_S_UPDATE_PUBKEY "${S_UPDATE_PUBKEY}")
  set(NUVOL_S_INSTALLER_CODE "${S_INSTALLER_CODE}")
  set(out ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/platform/build_settings.cpp.in ${out} @ONLY)
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
