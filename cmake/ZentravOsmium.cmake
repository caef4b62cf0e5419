# libosmium, header-only (Debian libosmium2-dev with libprotozero-dev), as the interface
# target ZentravOsmium: its headers and the libraries its XML and PBF readers call.
if(TARGET ZentravOsmium)
  return()
endif()
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_path(ZENTRAV_OSMIUM_INCLUDE_DIR osmium/version.hpp REQUIRED)
find_path(ZENTRAV_PROTOZERO_INCLUDE_DIR protozero/version.hpp REQUIRED)
pkg_check_modules(ZENTRAV_EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(ZENTRAV_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(ZENTRAV_LZ4 REQUIRED IMPORTED_TARGET liblz4)
add_library(ZentravOsmium INTERFACE)
target_include_directories(ZentravOsmium SYSTEM INTERFACE ${ZENTRAV_OSMIUM_INCLUDE_DIR}
                           ${ZENTRAV_PROTOZERO_INCLUDE_DIR})
target_compile_definitions(ZentravOsmium INTERFACE OSMIUM_WITH_LZ4)
target_link_libraries(ZentravOsmium INTERFACE PkgConfig::ZENTRAV_EXPAT PkgConfig::ZENTRAV_ZLIB
                      PkgConfig::ZENTRAV_LZ4 Threads::Threads)
