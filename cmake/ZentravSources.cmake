# The library's sources, in one place for the library itself and for the fuzzers, which
# compile the same files with their own instrumentation.
#   zentrav_library_sources(<variable> <source root> <WIN32|POSIX>)
function(zentrav_library_sources variable root platform)
  file(GLOB sources CONFIGURE_DEPENDS
    ${root}/link/*.cpp
    ${root}/replies/*.cpp
    ${root}/series/*.cpp
    ${root}/conversion/*.cpp
    ${root}/support/*.cpp)
  if(platform STREQUAL "WIN32")
    list(APPEND sources ${root}/platform/platform_win32.cpp)
  else()
    file(GLOB posix_sources CONFIGURE_DEPENDS ${root}/platform/platform_posix*.cpp)
    list(APPEND sources ${posix_sources})
  endif()
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()
