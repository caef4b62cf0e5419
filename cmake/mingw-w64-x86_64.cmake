# Cross-compiles the 64-bit Windows build with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
#   cmake -S . -B build-win --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZENTRAV_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# Debian installs the 64-bit loader as /usr/lib/wine/wine64 and puts only the `wine`
# launcher on PATH.
find_program(ZENTRAV_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(ZENTRAV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZENTRAV_WINE})
endif()
