# Installs a build into a fresh prefix and builds and runs a host against it twice: as a
# CMake package and with pkg-config.
# With the Python module installed, it imports from the prefix and loads the prefix's
# library without being told where it is.
# Arguments: BUILD_DIR, WORK_DIR, CONSUMER_DIR, LIBDIR, C_COMPILER, CXX_COMPILER, PROGRAMS,
# PYTHON_DIR (empty: no module), PYTHON, READELF and RUNPATH_CHECK (the run path check).
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nfailed (${status}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected include/ZentravComm.h ${LIBDIR}/libZentravComm.so ${LIBDIR}/libZentravComm.so.1
    ${LIBDIR}/cmake/ZentravComm/ZentravCommConfig.cmake
    ${LIBDIR}/cmake/ZentravComm/ZentravCommConfigVersion.cmake
    ${LIBDIR}/cmake/ZentravComm/ZentravCommTargets.cmake ${LIBDIR}/pkgconfig/zentravcomm.pc
    include/ZentravRounds.h ${LIBDIR}/libZentravRounds.so ${LIBDIR}/libZentravRounds.so.1
    ${LIBDIR}/pkgconfig/zentravrounds.pc)
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
foreach(program IN LISTS PROGRAMS)
  list(APPEND expected bin/${program})
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "Not installed: ${file}")
  endif()
endforeach()

# No installed program or library finds libraries in the current folder.
if(READELF AND RUNPATH_CHECK)
  run(${CMAKE_COMMAND} -DREADELF=${READELF} -DFOLDER=${prefix} -P ${RUNPATH_CHECK})
  message(STATUS "installed: ${run_output}")
endif()

# 1. CMake package.
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-consumer
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-consumer)
foreach(consumer consumer_c consumer_cxx consumer_rounds)
  run(${WORK_DIR}/cmake-consumer/${consumer})
  message(STATUS "find_package: ${run_output}")
endforeach()

# 2. pkg-config, only the installed prefix on its path.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(pc_env ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
    PKG_CONFIG_LIBDIR=${prefix}/${LIBDIR}/pkgconfig)
run(${pc_env} ${PKG_CONFIG} --cflags --libs zentravcomm)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror -pedantic-errors ${CONSUMER_DIR}/consumer.c
    ${flags} -o ${WORK_DIR}/pc-consumer-c)
run(${CXX_COMPILER} -std=c++11 -Wall -Wextra -Werror -pedantic-errors ${CONSUMER_DIR}/consumer.cpp
    ${flags} -o ${WORK_DIR}/pc-consumer-cxx)
run(${pc_env} ${PKG_CONFIG} --cflags --libs zentravrounds)
string(STRIP "${run_output}" rounds_flags)
separate_arguments(rounds_flags UNIX_COMMAND "${rounds_flags}")
run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror -pedantic-errors
    ${CONSUMER_DIR}/rounds_consumer.c ${rounds_flags} -o ${WORK_DIR}/pc-consumer-rounds)
foreach(consumer pc-consumer-c pc-consumer-cxx pc-consumer-rounds)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR} ${WORK_DIR}/${consumer})
  message(STATUS "pkg-config: ${run_output}")
endforeach()

# 3. The Python module, finding the library installed beside it.
if(PYTHON_DIR AND PYTHON)
  if(NOT EXISTS ${prefix}/${PYTHON_DIR}/zentravcomm/__init__.py)
    message(FATAL_ERROR "Not installed: ${PYTHON_DIR}/zentravcomm")
  endif()
  run(${CMAKE_COMMAND} -E env --unset=ZENTRAVCOMM_LIBRARY --unset=LD_LIBRARY_PATH
      PYTHONPATH=${prefix}/${PYTHON_DIR} PYTHONDONTWRITEBYTECODE=1 ${PYTHON}
      # No semicolons: run() would split the program into arguments there.
      -c "import sys
import zentravcomm
import zentravcomm._library as loaded
assert zentravcomm.__file__.startswith(sys.argv[1]), zentravcomm.__file__
assert loaded.lib._name.startswith(sys.argv[1]), loaded.lib._name
assert zentravcomm.message_name(1) == 'API_SUCCESS'
print('python module', zentravcomm.__version__, 'with', loaded.lib._name)
"
      ${prefix})
  message(STATUS "${run_output}")
endif()
