# Compares the dynamic symbols that a shared library defines with a list, and checks its
# SONAME. Arguments: LIBRARY, EXPORTS (one symbol a line), SONAME, NM, READELF.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

set(defined "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "address type name[@version]"
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^@ ]+)")
    # A sanitized build adds the sanitizer's own marker beside each exported global
    # (__odr_asan.<name>); it is not part of the interface.
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "^__(odr_asan|asan|ubsan|tsan|sanitizer)")
      list(APPEND defined "${name}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES defined)

file(STRINGS ${EXPORTS} expected REGEX "^[^#]")
set(missing ${expected})
list(REMOVE_ITEM missing ${defined})
set(leaked ${defined})
list(REMOVE_ITEM leaked ${expected})

set(failed FALSE)
if(missing)
  string(REPLACE ";" "\n  " text "${missing}")
  message(SEND_ERROR "Not exported by ${LIBRARY}:\n  ${text}")
  set(failed TRUE)
endif()
if(leaked)
  string(REPLACE ";" "\n  " text "${leaked}")
  message(SEND_ERROR "Exported but not in ${EXPORTS}:\n  ${text}")
  set(failed TRUE)
endif()

execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]*)\\]")
  message(SEND_ERROR "No SONAME in ${LIBRARY}")
  set(failed TRUE)
elseif(NOT CMAKE_MATCH_1 STREQUAL SONAME)
  message(SEND_ERROR "SONAME of ${LIBRARY} is ${CMAKE_MATCH_1}, not ${SONAME}")
  set(failed TRUE)
endif()

if(failed)
  message(FATAL_ERROR "Binary interface check failed")
endif()
list(LENGTH defined count)
message(STATUS "${count} exported symbols as listed; SONAME ${SONAME}")
