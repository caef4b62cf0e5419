# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  # Each Debian package's description starts with its own synopsis line; the project's
  # summary would be put in front of it.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
