# The library's sources, in one place for the library itself and for the fuzzers, which
# compile the same files with their own instrumentation. Listed one by one: a new unit is
# a line here.
#   zentrav_library_sources(<variable> <source root> <WIN32|POSIX>)
function(zentrav_library_sources variable root platform)
  set(sources
    ${root}/link/connectcomport.cpp
    ${root}/link/updatefilecommon_commands.cpp
    ${root}/link/updatefilecommon_control.cpp
    ${root}/link/updatefilecommon_engine.cpp
    ${root}/link/updatefilecommon_session.cpp
    ${root}/link/updatefilecommon_state.cpp
    ${root}/replies/mtkpackage.cpp
    ${root}/replies/nmeapackage.cpp
    ${root}/replies/replies_fields.cpp
    ${root}/replies/zrvpackage.cpp
    ${root}/series/updatefilem22series.cpp
    ${root}/series/updatefilem22series_download.cpp
    ${root}/series/updatefilem22series_flash.cpp
    ${root}/series/updatefilem22series_packets.cpp
    ${root}/conversion/logdata.cpp
    ${root}/conversion/makekml.cpp
    ${root}/conversion/makekml_convert.cpp
    ${root}/conversion/makekml_pipeline.cpp
    ${root}/conversion/nmeawriter.cpp
    ${root}/conversion/textout.cpp
    ${root}/conversion/timetext.cpp
    ${root}/support/config.cpp
    ${root}/support/gettoken.cpp
    ${root}/support/gettoken_convert.cpp
    ${root}/support/gettoken_hex.cpp
    ${root}/support/nmeachecksum.cpp)
  if(platform STREQUAL "WIN32")
    list(APPEND sources ${root}/platform/platform_win32.cpp)
  else()
    list(APPEND sources ${root}/platform/platform_posix.cpp ${root}/platform/platform_posix_baud.cpp)
  endif()
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()
