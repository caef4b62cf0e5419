# What both MinGW-w64 toolchain files share; they set ZENTRAV_MINGW_PREFIX (the target
# triple) and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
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
