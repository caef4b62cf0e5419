# Installs the Python module (bindings/python/zentravcomm, pure Python over the shared
# library) into the Python package folder of the install prefix, when a Python 3 is
# present. ZENTRAV_PYTHON_INSTALL_DIR (relative to the prefix, or absolute) overrides the
# folder.
find_package(Python3 COMPONENTS Interpreter QUIET)

if(NOT DEFINED ZENTRAV_PYTHON_INSTALL_DIR)
  set(python_dir "")
  if(ZENTRAV_DEBIAN_PACKAGES)
    # Debian's one folder for modules of every Python 3 version.
    set(python_dir lib/python3/dist-packages)
  elseif(Python3_Interpreter_FOUND)
    # Debian's Python keeps /usr for its own packages and dist-packages elsewhere; other
    # builds of Python use their prefix scheme's site-packages.
    execute_process(
      COMMAND ${Python3_EXECUTABLE} -c [=[
import sys, sysconfig
prefix = sys.argv[1]
if "deb_system" in sysconfig.get_scheme_names():
    v = sysconfig.get_python_version()
    print("lib/python3/dist-packages" if prefix == "/usr" else "lib/python%s/dist-packages" % v)
else:
    path = sysconfig.get_path("purelib", "posix_prefix", {"base": "/@", "platbase": "/@"})
    print(path[3:] if path.startswith("/@/") else path)
]=] ${CMAKE_INSTALL_PREFIX}
      OUTPUT_VARIABLE python_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      set(python_dir "")
    endif()
  endif()
  if(python_dir)
    set(ZENTRAV_PYTHON_INSTALL_DIR ${python_dir} CACHE STRING
        "Where the Python module is installed, relative to the prefix (empty: not installed)")
  endif()
endif()

if(ZENTRAV_PYTHON_INSTALL_DIR)
  set(module_dir ${ZENTRAV_PYTHON_INSTALL_DIR}/zentravcomm)
  # Where the library lies as seen from the installed module, so that an install under any
  # prefix finds its own library before the loader's search.
  if(IS_ABSOLUTE ${module_dir})
    set(full_module_dir ${module_dir})
  else()
    set(full_module_dir ${CMAKE_INSTALL_PREFIX}/${module_dir})
  endif()
  if(WIN32)
    file(RELATIVE_PATH ZENTRAV_PYTHON_LIBRARY_PATH ${full_module_dir}
         ${CMAKE_INSTALL_FULL_BINDIR}/ZentravComm.dll)
  else()
    file(RELATIVE_PATH ZENTRAV_PYTHON_LIBRARY_PATH ${full_module_dir}
         ${CMAKE_INSTALL_FULL_LIBDIR}/libZentravComm.so.${PROJECT_VERSION_MAJOR})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/bindings/python/_installed.py.in
                 ${PROJECT_BINARY_DIR}/python/_installed.py @ONLY)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python/zentravcomm/
          DESTINATION ${module_dir} COMPONENT python
          FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
  install(FILES ${PROJECT_BINARY_DIR}/python/_installed.py DESTINATION ${module_dir}
          COMPONENT python)
  set(ZENTRAV_PYTHON_INSTALLED TRUE)
endif()
