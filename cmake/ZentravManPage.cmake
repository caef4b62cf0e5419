# zentrav_man_page(TARGET NAME_TEXT [INCLUDE FILE] [help2man options...]): the program's
# manual page, made at build time from its own --help and --version (so it never drifts),
# with the sections of FILE (help2man's include format: examples, environment, files,
# exit status), and installed compressed, as man and Debian's policy expect.
find_program(ZENTRAV_HELP2MAN help2man)
find_program(ZENTRAV_GZIP gzip)

function(zentrav_man_page target name_text)
  cmake_parse_arguments(PARSE_ARGV 2 man "" "INCLUDE" "")
  if(NOT ZENTRAV_HELP2MAN OR NOT ZENTRAV_GZIP OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  set(include_option "")
  if(man_INCLUDE)
    set(include_option --include=${man_INCLUDE})
  endif()
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${ZENTRAV_HELP2MAN} --no-info --no-discard-stderr ${include_option}
            ${man_UNPARSED_ARGUMENTS} --name ${name_text} --output ${page} $<TARGET_FILE:${target}>
    # -n: no name or time stamp inside, so the same page gives the same bytes.
    COMMAND ${ZENTRAV_GZIP} -9nf ${page}
    DEPENDS ${target} ${man_INCLUDE}
    COMMENT "Making the manual page of ${target} with help2man"
    VERBATIM)
  add_custom_target(${target}-man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
