# Cross-compiles the 32-bit Windows build with Debian's MinGW-w64 (g++-mingw-w64-i686),
# for host programs that are 32-bit themselves.
#   cmake -S . -B build-win32 --toolchain cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZENTRAV_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# Debian's `wine` launcher runs 32-bit programs once wine32:i386 is installed.
find_program(ZENTRAV_WINE NAMES wine)
if(ZENTRAV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZENTRAV_WINE})
endif()
