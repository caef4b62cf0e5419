# Run paths of the programs that link the shared library.
#
# CMake's own way (INSTALL_RPATH, rewritten in the installed copy) pads the build tree's
# run path with a trailing ":" to leave room for the rewrite: an empty entry, which the
# loader takes as the current folder, so that a library of a dependency's name in the
# folder a program is started from was loaded. Here the build tree gets the build folder
# alone, and the installed copy its own run path, set after the copy.

# Installs `target` (an executable linking the library) into the folder of programs and
# gives it a run path to the library's folder relative to itself ($ORIGIN); none at all
# for Debian packages, whose library sits in the system's folder.
function(zentrav_install_program target)
  if(WIN32)
    # Stripped in packages (CPACK_STRIP_FILES) as the DLLs are; no run paths on Windows.
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    return()
  endif()
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(installed_rpath "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  # The installed run path is written over the build tree's, so that one must be at least
  # as long: the build folder, repeated where it is short (every entry names it).
  set(build_rpath "${PROJECT_BINARY_DIR}")
  string(LENGTH "${installed_rpath}" wanted)
  string(LENGTH "${build_rpath}" length)
  while(length LESS wanted)
    string(APPEND build_rpath ":${PROJECT_BINARY_DIR}")
    string(LENGTH "${build_rpath}" length)
  endwhile()
  set_target_properties(${target} PROPERTIES SKIP_BUILD_RPATH ON)
  target_link_options(${target} PRIVATE "LINKER:-rpath,${build_rpath}")
  set(file "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
  if(CMAKE_SKIP_INSTALL_RPATH)
    install(CODE "file(RPATH_REMOVE FILE \"${file}\")")
  else()
    install(CODE "file(RPATH_SET FILE \"${file}\" NEW_RPATH \"${installed_rpath}\")")
  endif()
  # As install(TARGETS) does for --strip and packages with CPACK_STRIP_FILES.
  if(CMAKE_STRIP)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" \"${file}\")
endif()")
  endif()
endfunction()

# Writes the paths of every executable and shared library that the project builds, one a
# line, into `output` (at generation time), for the test that reads their run paths.
function(zentrav_write_built_elf_list output)
  set(files "")
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(imported ${target} IMPORTED)
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT imported)
        string(APPEND files "$<TARGET_FILE:${target}>\n")
      endif()
    endforeach()
  endwhile()
  file(GENERATE OUTPUT ${output} CONTENT "${files}")
endfunction()
