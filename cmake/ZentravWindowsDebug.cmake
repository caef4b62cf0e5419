# The Windows binaries' debugging information, apart from them: after each link the DWARF
# sections are copied into <file>.debug and the binary is given a link to that file
# (.gnu_debuglink, which gdb follows from the binary's folder). The packaged binaries are
# stripped (CPACK_STRIP_FILES); the .debug files go into the `debug` component, a zip of
# their own.
#   zentrav_windows_debug_file(<target>)
function(zentrav_windows_debug_file target)
  if(NOT WIN32 OR NOT CMAKE_OBJCOPY)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.gnu_debuglink
            --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    VERBATIM)
  install(FILES $<TARGET_FILE:${target}>.debug DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT debug)
endfunction()
