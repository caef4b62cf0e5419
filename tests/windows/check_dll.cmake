# Checks the binary interface of the Windows build:
#  - ZentravComm.dll exports exactly the names of the Linux list (ZentravComm.exports),
#    undecorated; its import library and ZentravComm.def offer each of them to a host;
#  - the DLL and the programs import system DLLs of Windows only (no MinGW runtime DLL).
# Arguments: BUILD (the Windows build folder), EXPORTS, OBJDUMP, NM.
#
# The C++ members of ConnectComport mangle the same way under MinGW as on Linux (both
# use the Itanium scheme); only the port handle differs: an int on POSIX ("i"), a HANDLE
# (void *, "Pv") on Windows. Those three names are translated here.
set(handle_names
  "_ZN14ConnectComport11GetBaudRateEiPi=_ZN14ConnectComport11GetBaudRateEPvPi"
  "_ZN14ConnectComport11SetBaudRateEPiib=_ZN14ConnectComport11SetBaudRateEPPvib"
  "_ZN14ConnectComport7ConnectEiibPi=_ZN14ConnectComport7ConnectEiibPPv")

# What a Windows installation brings; anything else would have to ship beside the DLL.
set(system_dll_pattern
  "^(kernel32|user32|advapi32|gdi32|ws2_32|setupapi|ole32|shell32|ntdll|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")

set(failed FALSE)
macro(report text)
  message(SEND_ERROR "${text}")
  set(failed TRUE)
endmacro()

# NAME: the library checked, ZentravComm (the default) or ZentravRounds, which may also
# import ZentravComm.dll.
if(NOT NAME)
  set(NAME ZentravComm)
endif()
set(dll ${BUILD}/${NAME}.dll)
set(import_library ${BUILD}/${NAME}.lib)
foreach(file ${dll} ${import_library} ${BUILD}/zentrav.exe ${BUILD}/zentrav-wintest.exe)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "Missing from the Windows build: ${file}")
  endif()
endforeach()

# --- Export table ---------------------------------------------------------------------
file(STRINGS ${EXPORTS} expected REGEX "^[^#]")
if(NOT NAME STREQUAL "ZentravComm")
  set(handle_names "")
endif()
foreach(pair IN LISTS handle_names)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 posix_name)
  list(GET pair 1 windows_name)
  list(FIND expected ${posix_name} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${posix_name} is no longer in ${EXPORTS}: update check_dll.cmake")
  endif()
  list(REMOVE_AT expected ${at})
  list(APPEND expected ${windows_name})
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${dll} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${dll}")
endif()
string(REGEX MATCH "file format [^\n]+" listing_format "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(exported "")
set(in_names FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]+\\[ *[0-9]+\\] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
endforeach()

set(missing ${expected})
if(exported)
  list(REMOVE_ITEM missing ${exported})
endif()
set(extra ${exported})
list(REMOVE_ITEM extra ${expected})
if(missing)
  string(REPLACE ";" "\n  " text "${missing}")
  report("Not exported by ${NAME}.dll:\n  ${text}")
endif()
if(extra)
  string(REPLACE ";" "\n  " text "${extra}")
  report("Exported by ${NAME}.dll but not in the list:\n  ${text}")
endif()
foreach(name IN LISTS exported)
  # stdcall decoration (name@bytes) or a leading underscore of a 32-bit C name.
  if(name MATCHES "@" OR (name MATCHES "^_[^Z]"))
    report("Decorated export name: ${name}")
  endif()
endforeach()

# --- Module definition file (for compilers that build their own import library) ---------
set(def_file ${BUILD}/${NAME}.def)
if(NOT EXISTS ${def_file})
  report("Missing from the Windows build: ${def_file}")
else()
  file(STRINGS ${def_file} def_lines REGEX "^[ \t]+[^ \t]+ @[0-9]+")
  set(defined "")
  foreach(line IN LISTS def_lines)
    string(REGEX REPLACE "^[ \t]+([^ \t]+) @.*$" "\\1" name "${line}")
    list(APPEND defined ${name})
  endforeach()
  list(SORT defined)
  set(sorted_exported ${exported})
  list(SORT sorted_exported)
  if(NOT defined STREQUAL sorted_exported)
    report("${NAME}.def does not list the names the DLL exports")
  endif()
endif()

# --- Import library ---------------------------------------------------------------------
execute_process(COMMAND ${NM} ${import_library} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${import_library}")
endif()
# A 32-bit x86 linker's names carry the C compiler's leading underscore.
set(symbol_prefix "")
if(listing_format MATCHES "pei-i386")
  set(symbol_prefix "_")
endif()
foreach(name IN LISTS expected)
  string(FIND "${symbols}" " __imp_${symbol_prefix}${name}\n" at)
  if(at EQUAL -1)
    report("${NAME}.lib offers no __imp_${symbol_prefix}${name}")
  endif()
endforeach()

# --- Imports: system DLLs only ----------------------------------------------------------
foreach(file ${dll} ${BUILD}/zentrav.exe ${BUILD}/zentrav-wintest.exe)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${listing}")
  get_filename_component(name ${file} NAME)
  set(names "")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: *" "" import "${import}")
    string(STRIP "${import}" import)
    list(APPEND names ${import})
    string(TOLOWER "${import}" lower)
    if(NOT lower MATCHES "${system_dll_pattern}" AND NOT (lower STREQUAL "zentravcomm.dll" AND
       (NOT file STREQUAL dll OR NOT NAME STREQUAL "ZentravComm")))
      report("${name} needs ${import}, which is not part of Windows")
    endif()
  endforeach()
  string(REPLACE ";" " " names "${names}")
  message(STATUS "${name} imports: ${names}")
endforeach()

if(failed)
  message(FATAL_ERROR "Windows binary interface check failed")
endif()
list(LENGTH exported count)
message(STATUS "${NAME}.dll (${listing_format}) exports the ${count} listed names, undecorated")
