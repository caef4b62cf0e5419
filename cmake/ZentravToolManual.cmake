# Writes the manual pages of zentrav into OUTPUT_DIR, gzipped: zentrav.1 and one
# zentrav-SUBCOMMAND.1 per subcommand the program itself lists, each printed by the program
# from the definitions its --help shows (so they never drift).
#   cmake -DPROGRAM=... -DOUTPUT_DIR=... -DGZIP=... -P ZentravToolManual.cmake
file(REMOVE_RECURSE ${OUTPUT_DIR})
file(MAKE_DIRECTORY ${OUTPUT_DIR})
execute_process(COMMAND ${PROGRAM} --complete words OUTPUT_VARIABLE words
                RESULT_VARIABLE status COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "(^|\n)command\t[^\t\n]+" lines "${words}")
set(pages "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n?command\t" "" name "${line}")
  list(APPEND pages ${name})
endforeach()
foreach(name "" ${pages})
  if(name STREQUAL "")
    set(page zentrav)
  else()
    set(page zentrav-${name})
  endif()
  execute_process(COMMAND ${PROGRAM} --man-page ${name} OUTPUT_FILE ${OUTPUT_DIR}/${page}.1
                  COMMAND_ERROR_IS_FATAL ANY)
  # -n: no name or time stamp inside, so the same page gives the same bytes.
  execute_process(COMMAND ${GZIP} -9nf ${OUTPUT_DIR}/${page}.1 COMMAND_ERROR_IS_FATAL ANY)
endforeach()
