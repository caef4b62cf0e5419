# What the Windows build compiles from Debian's source packages, which .ci/windows-sources
# (run by .ci/install-deps check) fetches into third-party/ of the tree:
#   ZentravSQLite   SQLite's amalgamation with Debian's compile options (the store)
#   ZentravDateTz   date/tz reading the zone data in text form (named zones)
#   tzdata/         that zone data, beside the programs and DLLs (bin/tzdata once installed)
#   ZentravHttplib  cpp-httplib as one header (the source package's), over Winsock
#   ZentravGeodesic GeographicLib's geodesics (shot lengths), as Debian builds them: doubles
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

# What this build holds of the above, for the Windows tests: one word a line.
set(features "")
foreach(pair "ZentravSQLite;store" "ZentravDateTz;zones" "ZentravGeodesic;lengths"
        "ZentravHttplib;http")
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
# The header-only libraries borrowed from the host's packages, and MinGW-w64's runtime
# (winpthreads), which the binaries hold as well.
foreach(package libcli11-dev nlohmann-json3-dev libsimpleini-dev mingw-w64-common)
  if(EXISTS /usr/share/doc/${package}/copyright)
    install(FILES /usr/share/doc/${package}/copyright DESTINATION licenses
            RENAME ${package}.copyright COMPONENT documentation)
  endif()
endforeach()
