# nuvol_build_settings(<target> WEB_ORIGIN .. UPDATE_ENDPOINT .. UPDATE_PUBKEY .. INSTALLER_CODE ..)
# Makes a tiny library holding one set of build settings (a web origin that
# WebKit would send no Sec-Fetch-* headers to is refused here). An executable
# links exactly one of them; every other object is shared between the product,
# the demo and the tests.
include(${CMAKE_CURRENT_LIST_DIR}/NuvolWebOrigin.cmake)
function(nuvol_build_settings target)
  cmake_parse_arguments(S "" "WEB_ORIGIN;UPDATE_ENDPOINT;UPDATE_PUBKEY;INSTALLER_CODE" "" ${ARGN})
  nuvol_check_web_origin("${S_WEB_ORIGIN}")
  set(NUVOL_S_WEB_ORIGIN "${S_WEB_ORIGIN}")
  set(NUVOL_S_UPDATE_ENDPOINT "${S_UPDATE_ENDPOINT}")
  set(NUVOL_S_UPDATE_PUBKEY "${S_UPDATE_PUBKEY}")
  set(NUVOL_S_INSTALLER_CODE "${S_INSTALLER_CODE}")
  set(out ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/platform/build_settings.cpp.in ${out} @ONLY)
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# nuvol_component(<target> DIRS <folders..> [PUBLIC <libs..>] [PRIVATE <libs..>])
# A static library of every .cpp in the given folders (relative to the project).
# While a folder holds no sources yet, the target is an interface library.
function(nuvol_component target)
  cmake_parse_arguments(C "" "" "DIRS;PUBLIC;PRIVATE" ${ARGN})
  set(srcs)
  foreach(d ${C_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC nuvol_base ${C_PUBLIC} PRIVATE ${C_PRIVATE})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE nuvol_base ${C_PUBLIC})
  endif()
endfunction()
