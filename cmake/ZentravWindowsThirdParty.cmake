# What the Windows build compiles from Debian's source packages, which .ci/windows-sources
# (run by .ci/install-deps check) fetches into third-party/ of the tree:
#   ZentravSQLite   SQLite's amalgamation with Debian's compile options (the store)
#   ZentravDateTz   date/tz reading the zone data in text form (named zones)
#   tzdata/         that zone data, beside the programs and DLLs (bin/tzdata once installed)
#   ZentravHttplib  cpp-httplib as one header (the source package's), over Winsock
#   ZentravGeodesic GeographicLib's geodesics (shot lengths), as Debian builds them: doubles
#   ZentravOsmium   libosmium (the host's headers) over expat, LZ4 (sources) and zlib
#                   (Debian's MinGW-w64 build): course maps
# Whatever is missing is left out, with a message: the build then has no history store or
# no named zones, as before.
set(ZENTRAV_THIRD_PARTY_DIR ${PROJECT_SOURCE_DIR}/third-party CACHE PATH
    "Where .ci/windows-sources put the Windows build's sources from Debian")
set(ZENTRAV_THIRD_PARTY_NOTICES "")

# --- SQLite -------------------------------------------------------------------------------
set(ZENTRAV_SQLITE_DIR ${ZENTRAV_THIRD_PARTY_DIR}/sqlite3-amalgamation)
if(EXISTS ${ZENTRAV_SQLITE_DIR}/sqlite3.c AND EXISTS ${ZENTRAV_SQLITE_DIR}/sqlite3.h)
  # Not in the folder itself: a file named version there would be taken for <version>.
  file(READ ${ZENTRAV_SQLITE_DIR}.version ZENTRAV_SQLITE_VERSION)
  string(STRIP "${ZENTRAV_SQLITE_VERSION}" ZENTRAV_SQLITE_VERSION)
  message(STATUS "SQLite ${ZENTRAV_SQLITE_VERSION} from Debian's source package: ${ZENTRAV_SQLITE_DIR}")
  add_library(ZentravSQLite STATIC ${ZENTRAV_SQLITE_DIR}/sqlite3.c)
  target_include_directories(ZentravSQLite SYSTEM PUBLIC ${ZENTRAV_SQLITE_DIR})
  # The options of Debian's build (debian/rules of the source package) that change what a
  # database file or a statement does, so that a store behaves as with Linux's libsqlite3:
  # the same limits, LIKE, rowid in views, the extra SQL functions and virtual tables.
  # Foreign keys are off by default there too (the store turns them on per connection) and
  # write-ahead logging is built in; the Tcl and load-extension parts are left out.
  target_compile_definitions(ZentravSQLite PRIVATE
    SQLITE_SECURE_DELETE SQLITE_ENABLE_COLUMN_METADATA
    SQLITE_ENABLE_FTS3 SQLITE_ENABLE_FTS3_PARENTHESIS SQLITE_ENABLE_FTS4 SQLITE_ENABLE_FTS5
    SQLITE_ENABLE_RTREE=1 SQLITE_SOUNDEX=1 SQLITE_ENABLE_UNLOCK_NOTIFY
    SQLITE_OMIT_LOOKASIDE=1 SQLITE_ENABLE_DBSTAT_VTAB SQLITE_ALLOW_ROWID_IN_VIEW
    SQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 SQLITE_ENABLE_JSON1 SQLITE_LIKE_DOESNT_MATCH_BLOBS
    SQLITE_THREADSAFE=1 SQLITE_USE_URI=1 SQLITE_MAX_SCHEMA_RETRY=25
    SQLITE_ENABLE_PREUPDATE_HOOK SQLITE_ENABLE_SESSION SQLITE_ENABLE_STMTVTAB
    SQLITE_MAX_VARIABLE_NUMBER=250000 SQLITE_OMIT_LOAD_EXTENSION)
  # Third-party code: its own warnings are not the project's.
  target_compile_options(ZentravSQLite PRIVATE -w)
  add_library(SQLite::SQLite3 ALIAS ZentravSQLite)
  list(APPEND ZENTRAV_THIRD_PARTY_NOTICES sqlite3=${ZENTRAV_THIRD_PARTY_DIR}/sqlite3/debian/copyright)
else()
  message(STATUS "No SQLite amalgamation in ${ZENTRAV_SQLITE_DIR} (.ci/windows-sources makes it)")
endif()

# --- date/tz and the zone data --------------------------------------------------------------
set(ZENTRAV_DATE_DIR ${ZENTRAV_THIRD_PARTY_DIR}/howardhinnant-date)
set(ZENTRAV_TZDATA_SOURCE ${ZENTRAV_THIRD_PARTY_DIR}/tzdata)
# The files date/tz reads (its list), the version, and the license.
set(ZENTRAV_TZDATA_FILES africa antarctica asia australasia backward etcetera europe
    northamerica southamerica leapseconds version LICENSE)
if(EXISTS ${ZENTRAV_DATE_DIR}/src/tz.cpp AND EXISTS ${ZENTRAV_TZDATA_SOURCE}/version)
  file(READ ${ZENTRAV_TZDATA_SOURCE}/version ZENTRAV_TZDATA_VERSION)
  string(STRIP "${ZENTRAV_TZDATA_VERSION}" ZENTRAV_TZDATA_VERSION)
  message(STATUS "date/tz and zone data ${ZENTRAV_TZDATA_VERSION} from Debian's source packages")
  add_library(ZentravDateTz STATIC ${ZENTRAV_DATE_DIR}/src/tz.cpp)
  target_include_directories(ZentravDateTz SYSTEM PUBLIC ${ZENTRAV_DATE_DIR}/include)
  # The zone data as text, from a folder the program sets (date::set_install); nothing
  # downloaded. The C locale only, as Debian builds it.
  target_compile_definitions(ZentravDateTz PUBLIC USE_OS_TZDB=0 HAS_REMOTE_API=0
                             AUTO_DOWNLOAD=0 ONLY_C_LOCALE=1 PRIVATE INSTALL=.)
  target_compile_options(ZentravDateTz PRIVATE -w)
  add_library(date::date-tz ALIAS ZentravDateTz)

  # bin/tzdata: beside the DLLs and programs in the build folder as once installed. On
  # Windows, date/tz also reads the mapping of Windows zone names (for the host's current
  # zone, which nothing here asks for): an empty one.
  # date/tz prints every line it does not take to standard error, comments indented with
  # tabs among them: those are left out, nothing else is changed.
  set(ZENTRAV_TZDATA_DIR ${PROJECT_BINARY_DIR}/tzdata)
  set(copied "")
  foreach(name IN LISTS ZENTRAV_TZDATA_FILES)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZENTRAV_TZDATA_SOURCE}/${name})
    file(READ ${ZENTRAV_TZDATA_SOURCE}/${name} text)
    if(NOT name MATCHES "^(version|LICENSE)$")
      string(REGEX REPLACE "\n[ \t]+#[^\n]*" "" text "${text}")
    endif()
    file(WRITE ${ZENTRAV_TZDATA_DIR}/${name}.new "${text}")
    file(COPY_FILE ${ZENTRAV_TZDATA_DIR}/${name}.new ${ZENTRAV_TZDATA_DIR}/${name} ONLY_IF_DIFFERENT)
    file(REMOVE ${ZENTRAV_TZDATA_DIR}/${name}.new)
    list(APPEND copied ${ZENTRAV_TZDATA_DIR}/${name})
  endforeach()
  file(WRITE ${ZENTRAV_TZDATA_DIR}/windowsZones.xml
       "<supplementalData>\n<windowsZones>\n<mapTimezones otherVersion=\"none\" typeVersion=\"${ZENTRAV_TZDATA_VERSION}\">\n</mapTimezones>\n</windowsZones>\n</supplementalData>\n")
  install(FILES ${copied} ${ZENTRAV_TZDATA_DIR}/windowsZones.xml
          DESTINATION ${CMAKE_INSTALL_BINDIR}/tzdata COMPONENT runtime)
  list(APPEND ZENTRAV_THIRD_PARTY_NOTICES
       date=${ZENTRAV_DATE_DIR}/debian/copyright tzdata=${ZENTRAV_TZDATA_SOURCE}/debian/copyright)
else()
  message(STATUS "No date/tz or zone data in ${ZENTRAV_THIRD_PARTY_DIR} (.ci/windows-sources "
                 "fetches them): named zones are not available")
endif()

# --- cpp-httplib ------------------------------------------------------------------------------
set(ZENTRAV_HTTPLIB_DIR ${ZENTRAV_THIRD_PARTY_DIR}/cpp-httplib)
if(EXISTS ${ZENTRAV_HTTPLIB_DIR}/httplib.h)
  message(STATUS "cpp-httplib from Debian's source package: ${ZENTRAV_HTTPLIB_DIR}")
  add_library(ZentravHttplib INTERFACE)
  target_include_directories(ZentravHttplib SYSTEM INTERFACE ${ZENTRAV_HTTPLIB_DIR})
  target_link_libraries(ZentravHttplib INTERFACE ws2_32)
  # Its listening queue: five by default, and Winsock keeps a queue's first length (serve's
  # front hands it up to 16 requests at once; a full queue refuses the rest).
  target_compile_definitions(ZentravHttplib INTERFACE CPPHTTPLIB_LISTEN_BACKLOG=1024)
  list(APPEND ZENTRAV_THIRD_PARTY_NOTICES cpp-httplib=${ZENTRAV_HTTPLIB_DIR}/debian/copyright)
else()
  message(STATUS "No cpp-httplib in ${ZENTRAV_HTTPLIB_DIR} (.ci/windows-sources fetches it)")
endif()

# --- GeographicLib's geodesics -------------------------------------------------------------
set(ZENTRAV_GEOGRAPHICLIB_DIR ${ZENTRAV_THIRD_PARTY_DIR}/geographiclib)
if(EXISTS ${ZENTRAV_GEOGRAPHICLIB_DIR}/src/Geodesic.cpp)
  file(READ ${ZENTRAV_THIRD_PARTY_DIR}/geographiclib.version version)
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" version "${version}")
  message(STATUS "GeographicLib ${version} from Debian's source package: ${ZENTRAV_GEOGRAPHICLIB_DIR}")
  # The configuration header that its own build writes, with Debian's choices.
  set(config ${PROJECT_BINARY_DIR}/geographiclib/GeographicLib/Config.h)
  file(WRITE ${config}.new "#define GEOGRAPHICLIB_VERSION_STRING \"${version}\"
#define GEOGRAPHICLIB_VERSION_MAJOR ${CMAKE_MATCH_1}
#define GEOGRAPHICLIB_VERSION_MINOR ${CMAKE_MATCH_2}
#define GEOGRAPHICLIB_VERSION_PATCH ${CMAKE_MATCH_3}
#define GEOGRAPHICLIB_DATA \"\"
#define GEOGRAPHICLIB_HAVE_LONG_DOUBLE 1
#define GEOGRAPHICLIB_WORDS_BIGENDIAN 0
#define GEOGRAPHICLIB_PRECISION 2
#define GEOGRAPHICLIB_SHARED_LIB 0
")
  file(COPY_FILE ${config}.new ${config} ONLY_IF_DIFFERENT)
  file(REMOVE ${config}.new)
  add_library(ZentravGeodesic STATIC ${ZENTRAV_GEOGRAPHICLIB_DIR}/src/Geodesic.cpp
              ${ZENTRAV_GEOGRAPHICLIB_DIR}/src/GeodesicLine.cpp ${ZENTRAV_GEOGRAPHICLIB_DIR}/src/Math.cpp)
  target_include_directories(ZentravGeodesic SYSTEM BEFORE PUBLIC ${PROJECT_BINARY_DIR}/geographiclib
                             ${ZENTRAV_GEOGRAPHICLIB_DIR}/include)
  target_compile_options(ZentravGeodesic PRIVATE -w)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # The SSE2 unit, as on x86-64, not the x87's extended precision: the same lengths to
    # the last digit as Linux.
    target_compile_options(ZentravGeodesic PRIVATE -msse2 -mfpmath=sse)
  endif()
  add_library(ZentravComm::Geodesic ALIAS ZentravGeodesic)
  list(APPEND ZENTRAV_THIRD_PARTY_NOTICES geographiclib=${ZENTRAV_GEOGRAPHICLIB_DIR}/debian/copyright)
else()
  message(STATUS "No GeographicLib in ${ZENTRAV_GEOGRAPHICLIB_DIR} (.ci/windows-sources fetches it): no shot lengths")
endif()

# --- Course maps: libosmium over expat, zlib and LZ4 ------------------------------------------
# libosmium and protozero are header-only: the host's (Debian libosmium2-dev and
# libprotozero-dev), searched after the cross compiler's own folders, as the other
# borrowed headers are. What they call is compiled for Windows: expat and LZ4 from
# Debian's source packages, zlib from Debian's MinGW-w64 build of it (libz-mingw-w64-dev),
# each linked statically.
set(ZENTRAV_EXPAT_DIR ${ZENTRAV_THIRD_PARTY_DIR}/expat/expat/lib)
set(ZENTRAV_LZ4_DIR ${ZENTRAV_THIRD_PARTY_DIR}/lz4/lib)
find_path(ZENTRAV_WINDOWS_ZLIB_INCLUDE_DIR zlib.h)
find_library(ZENTRAV_WINDOWS_ZLIB_LIBRARY NAMES libz.a)
find_path(ZENTRAV_HOST_OSMIUM_DIR osmium/version.hpp NO_CMAKE_FIND_ROOT_PATH)
find_path(ZENTRAV_HOST_PROTOZERO_DIR protozero/version.hpp NO_CMAKE_FIND_ROOT_PATH)
if(EXISTS ${ZENTRAV_EXPAT_DIR}/xmlparse.c AND EXISTS ${ZENTRAV_LZ4_DIR}/lz4.c AND
   ZENTRAV_WINDOWS_ZLIB_INCLUDE_DIR AND ZENTRAV_WINDOWS_ZLIB_LIBRARY AND
   ZENTRAV_HOST_OSMIUM_DIR AND ZENTRAV_HOST_PROTOZERO_DIR)
  message(STATUS "Course maps: libosmium (${ZENTRAV_HOST_OSMIUM_DIR}), expat and LZ4 from "
                 "Debian's source packages, zlib ${ZENTRAV_WINDOWS_ZLIB_LIBRARY}")
  # expat's configuration as its own build writes it with Debian's options: DTDs,
  # namespaces, general entities, 1024 bytes of context; randomness from rand_s.
  set(config ${PROJECT_BINARY_DIR}/expat/expat_config.h)
  file(WRITE ${config}.new "#define BYTEORDER 1234
#define HAVE_MEMMOVE 1
#define HAVE_STDINT_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define STDC_HEADERS 1
#define XML_CONTEXT_BYTES 1024
#define XML_DTD 1
#define XML_NS 1
#define XML_GE 1
")
  file(COPY_FILE ${config}.new ${config} ONLY_IF_DIFFERENT)
  file(REMOVE ${config}.new)
  add_library(ZentravExpat STATIC ${ZENTRAV_EXPAT_DIR}/xmlparse.c ${ZENTRAV_EXPAT_DIR}/xmlrole.c
              ${ZENTRAV_EXPAT_DIR}/xmltok.c)
  target_include_directories(ZentravExpat SYSTEM PUBLIC ${ZENTRAV_EXPAT_DIR}
                             PRIVATE ${PROJECT_BINARY_DIR}/expat)
  target_compile_definitions(ZentravExpat PUBLIC XML_STATIC PRIVATE HAVE_EXPAT_CONFIG_H)
  target_compile_options(ZentravExpat PRIVATE -w)
  add_library(ZentravLz4 STATIC ${ZENTRAV_LZ4_DIR}/lz4.c)
  target_include_directories(ZentravLz4 SYSTEM PUBLIC ${ZENTRAV_LZ4_DIR})
  target_compile_options(ZentravLz4 PRIVATE -w)
  add_library(ZentravOsmium INTERFACE)
  target_include_directories(ZentravOsmium SYSTEM INTERFACE ${ZENTRAV_WINDOWS_ZLIB_INCLUDE_DIR})
  # After the cross compiler's folders: the host's C library never shadows the target's.
  foreach(folder IN LISTS ZENTRAV_HOST_OSMIUM_DIR ZENTRAV_HOST_PROTOZERO_DIR)
    target_compile_options(ZentravOsmium INTERFACE -idirafter ${folder})
  endforeach()
  target_compile_definitions(ZentravOsmium INTERFACE OSMIUM_WITH_LZ4)
  target_link_libraries(ZentravOsmium INTERFACE ZentravExpat ZentravLz4
                        ${ZENTRAV_WINDOWS_ZLIB_LIBRARY})
  list(APPEND ZENTRAV_THIRD_PARTY_NOTICES expat=${ZENTRAV_THIRD_PARTY_DIR}/expat/debian/copyright
       lz4=${ZENTRAV_THIRD_PARTY_DIR}/lz4/debian/copyright)
else()
  message(STATUS "No course maps: expat and LZ4 in ${ZENTRAV_THIRD_PARTY_DIR} (.ci/windows-sources "
                 "fetches them), libz-mingw-w64-dev, libosmium2-dev and libprotozero-dev are needed")
endif()

# What this build holds of the above, for the Windows tests: one word a line.
set(features "")
foreach(pair "ZentravSQLite;store" "ZentravDateTz;zones" "ZentravGeodesic;lengths"
        "ZentravHttplib;http" "ZentravOsmium;maps")
  list(GET pair 0 target)
  list(GET pair 1 word)
  if(TARGET ${target})
    string(APPEND features "${word}\n")
  endif()
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/windows-features.txt "${features}")

# Their licenses travel with the binaries that hold them: licenses/<package>.copyright,
# Debian's copyright file of each source package.
foreach(pair IN LISTS ZENTRAV_THIRD_PARTY_NOTICES)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 package)
  list(GET pair 1 file)
  if(EXISTS ${file})
    install(FILES ${file} DESTINATION licenses RENAME ${package}.copyright COMPONENT documentation)
  endif()
endforeach()
# The header-only libraries borrowed from the host's packages, MinGW-w64's runtime
# (winpthreads) and zlib, which the binaries hold as well.
set(borrowed libcli11-dev nlohmann-json3-dev libsimpleini-dev mingw-w64-common)
if(TARGET ZentravOsmium)
  list(APPEND borrowed libosmium2-dev libprotozero-dev libz-mingw-w64-dev)
endif()
foreach(package IN LISTS borrowed)
  if(EXISTS /usr/share/doc/${package}/copyright)
    install(FILES /usr/share/doc/${package}/copyright DESTINATION licenses
            RENAME ${package}.copyright COMPONENT documentation)
  endif()
endforeach()
