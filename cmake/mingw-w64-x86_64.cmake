# Cross-compiles the Windows build with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
#   cmake -S . -B build-win --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZENTRAV_MINGW_PREFIX x86_64-w64-mingw32)
# The posix threading flavour brings std::thread; either links libstdc++ statically.
find_program(CMAKE_C_COMPILER NAMES ${ZENTRAV_MINGW_PREFIX}-gcc-posix ${ZENTRAV_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${ZENTRAV_MINGW_PREFIX}-g++-posix ${ZENTRAV_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${ZENTRAV_MINGW_PREFIX}-windres)
# Keeps roots that the caller gives (-DCMAKE_FIND_ROOT_PATH=<where ZentravComm for Windows
# is installed>), so that find_package finds Windows packages there and nothing of Linux.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ZENTRAV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian installs the 64-bit loader as /usr/lib/wine/wine64 and puts only the `wine`
# launcher on PATH.
find_program(ZENTRAV_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(ZENTRAV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZENTRAV_WINE})
endif()
