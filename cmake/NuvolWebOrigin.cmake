# nuvol_check_web_origin(<value>)
# The window tells what the app's own documents asked for from what a frame of
# another origin asked for by the Sec-Fetch-* headers of WebKit's requests, and
# WebKit sends them only to potentially trustworthy origins. So a web origin
# that is an absolute URL must be https, or http on a loopback host for
# development. A value that is no absolute URL is left to the program, which
# refuses it when it starts.
#
# Run alone, it checks NUVOL_WEB_ORIGIN:
#   cmake -DNUVOL_WEB_ORIGIN=<value> -P cmake/NuvolWebOrigin.cmake
function(nuvol_check_web_origin value)
  # As the program's URL parser reads it: without the spaces and control
  # characters around it, and the tabs and line breaks inside it.
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31
         controls)
  string(REGEX REPLACE "^[ ${controls}]+|[ ${controls}]+$" "" url "${value}")
  string(REGEX REPLACE "[\t\n\r]" "" url "${url}")
  string(TOLOWER "${url}" url)
  if(NOT url MATCHES "^[a-z][a-z0-9+.-]*:")
    return()
  endif()
  set(loopback "localhost|127\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[::1\\]")
  if(url MATCHES "^https:" OR url MATCHES "^http://(${loopback})(:[0-9]*)?([/?#].*)?$")
    return()
  endif()
  message(FATAL_ERROR "NUVOL_WEB_ORIGIN is \"${value}\": the web origin must be https, or http on "
    "a loopback host (localhost, 127.0.0.1, [::1]) for development. WebKit tells the app's own "
    "requests from those of other origins' frames only on such an origin, and without that the "
    "window would refuse the app's own downloads.")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  nuvol_check_web_origin("${NUVOL_WEB_ORIGIN}")
endif()
