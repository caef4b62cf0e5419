# Packages made with CPack from the install components.
#
# Linux: Debian packages (`make package`, which configures a build with
# -DZENTRAV_DEBIAN_PACKAGES=ON and runs `cpack -G DEB` in it):
#   libzentravcomm1       runtime      the shared libraries (libZentravComm.so.1, the rounds'
#                                      and the history store's C interface)
#   libzentravcomm-dev    development  header, unversioned link, CMake package, .pc file
#   zentrav-tools         tools        zentrav, zentrav-sim, what their folders install
#   python3-zentravcomm   python       the Python module
# Dependencies on other packages come from dpkg-shlibdeps; those between these packages
# from the components' dependencies, at the exact version.
#
# Windows (the cross build): ZentravComm-<version>-win64.zip (win32 from the 32-bit
# build) with the DLLs, their import libraries and .def files, the headers, zentrav.exe,
# the zone data, the READMEs (README.txt for golfers) and the license; and ZentravComm-<version>-win64-debug.zip
# with the binaries' debugging information.
set(ZENTRAV_DEBIAN_MAINTAINER "The ZentravComm developers <zentravcomm@example.org>" CACHE STRING
    "Maintainer of the Debian packages")

set(CPACK_PACKAGE_NAME zentravcomm)
set(CPACK_PACKAGE_VENDOR "The ZentravComm developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-options.cmake)

if(WIN32)
  # win64 or win32, as the cross compiler's target.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(ZENTRAV_WINDOWS_FLAVOUR win64)
  else()
    set(ZENTRAV_WINDOWS_FLAVOUR win32)
  endif()
  set(ZENTRAV_ZIP_NAME ZentravComm-${PROJECT_VERSION}-${ZENTRAV_WINDOWS_FLAVOUR})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${ZENTRAV_ZIP_NAME})
  # Two zips: everything a user needs, and the binaries' debugging information apart
  # (ZentravComm-<version>-win64-debug.zip, the .debug files for the folder bin/). The
  # group's file name is also the zip's top folder.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENTS_ALL runtime development tools documentation debug)
  set(CPACK_ARCHIVE_PACKAGE_FILE_NAME ${ZENTRAV_ZIP_NAME})
  set(CPACK_ARCHIVE_DEBUGINFO_FILE_NAME ${ZENTRAV_ZIP_NAME}-debug)
  # README.txt for golfers (connect, sync, open the report); README.md for programmers.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION . COMPONENT documentation)
  include(CPack)
  foreach(component runtime development tools documentation)
    cpack_add_component(${component} GROUP package)
  endforeach()
  cpack_add_component(debug GROUP debuginfo)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools)
if(ZENTRAV_PYTHON_INSTALLED)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE zentravcomm)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZENTRAV_DEBIAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# dpkg-shlibdeps runs in each component's staging folder; the programs' own library is
# found in the runtime component's, beside it, and its shlibs file names the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime${CMAKE_INSTALL_FULL_LIBDIR})
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(ZENTRAV_DEBIAN_LIBRARY_PACKAGE libzentravcomm${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ZENTRAV_DEBIAN_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file for the package that holds a shared library, and the linker cache trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"host library for M22-series GPS golf devices
ZentravComm drives a handheld GPS golf device of the M22 series over a serial
port: sessions, device information and settings, download of the recorded
rounds, flash programming through the boot loader, and the conversions of what
comes off the device (CSV, KML, the GPS logger's binary log, NMEA).
.
This package holds the shared libraries: the device library, the rounds
library and the history store's C interface, which the Python module reads
the kept rounds through.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzentravcomm-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"host library for M22-series GPS golf devices (development files)
ZentravComm drives a handheld GPS golf device of the M22 series over a serial
port and converts what comes off it.
.
This package holds the header, the unversioned link to the library, the CMake
package (find_package(ZentravComm)) and the pkg-config file (zentravcomm).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zentrav-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
"command-line tool and simulated device for M22-series GPS golf devices
zentrav reads the device information and settings of an M22-series device,
downloads its recorded rounds, converts them to CSV and KML, summarises them,
reads GPS logger logs and programs the flash. zentrav-sim plays such a device
on a pseudo-terminal, for tests and host development without hardware.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zentravcomm)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any")
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
# Removes the compiled copies that importing the module may leave beside it (as dh_python's
# py3clean does); the package itself ships none.
if(ZENTRAV_PYTHON_INSTALLED)
  if(IS_ABSOLUTE ${ZENTRAV_PYTHON_INSTALL_DIR})
    set(ZENTRAV_PYTHON_MODULE_DIR ${ZENTRAV_PYTHON_INSTALL_DIR}/zentravcomm)
  else()
    set(ZENTRAV_PYTHON_MODULE_DIR ${CMAKE_INSTALL_PREFIX}/${ZENTRAV_PYTHON_INSTALL_DIR}/zentravcomm)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/python3-prerm.in
                 ${PROJECT_BINARY_DIR}/debian/python/prerm @ONLY)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/python/prerm)
endif()
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
"Python module for M22-series GPS golf devices
zentravcomm is a pure-Python module over the ZentravComm library (ctypes):
ports as context managers, device information and settings, record download
with progress, conversions, and iterators over record files and logger logs.")

# Every package carries the license in Debian's format, the changelog and the README.
if(ZENTRAV_DEBIAN_PACKAGES)
  # The logged-in user may open the device's USB bridge (udev's uaccess tag); Debian 12's
  # udev reads the rules of packages from /lib/udev/rules.d.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/udev/60-zentrav.rules
          DESTINATION /lib/udev/rules.d COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/udev/zentrav-tools.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT tools)
  string(TIMESTAMP ZENTRAV_DEBIAN_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
                 ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
  find_program(ZENTRAV_GZIP gzip REQUIRED)
  execute_process(COMMAND ${ZENTRAV_GZIP} -9nc ${PROJECT_BINARY_DIR}/debian/changelog
                  OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
                  ${PROJECT_BINARY_DIR}/debian/changelog.gz ${PROJECT_SOURCE_DIR}/README.md
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
            COMPONENT ${component})
  endforeach()
endif()

include(CPack)
