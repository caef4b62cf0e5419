# A cross build does not see the host's packages, but the header-only libraries among
# them (CLI11, nlohmann-json, SimpleIni) serve it as well. zentrav_borrow_host_headers
# gives a target the host folders that hold the named headers, searched after the cross
# compiler's own folders (-idirafter), so that the host's C library headers never shadow
# the target system's.
#   zentrav_borrow_host_headers(<target> <header>...)
function(zentrav_borrow_host_headers target)
  set(folders "")
  foreach(header IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "ZENTRAV_HOST_HEADER_${header}" variable)
    find_path(${variable} ${header} NO_CMAKE_FIND_ROOT_PATH)
    if(NOT ${variable})
      message(FATAL_ERROR "${header} not found on this machine (.ci/install-deps installs it)")
    endif()
    list(APPEND folders ${${variable}})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    target_compile_options(${target} PRIVATE -idirafter ${folder})
  endforeach()
endfunction()
