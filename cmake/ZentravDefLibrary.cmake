# Puts the DLL's name in the module definition file that the linker wrote (it writes
# EXPORTS only), so that an import library made from it (dlltool -d, lib /def) names the
# DLL without being told.
#   cmake -DDEF=<file.def> -DDLL=<name.dll> -P ZentravDefLibrary.cmake
file(READ ${DEF} text)
if(NOT text MATCHES "^LIBRARY ")
  file(WRITE ${DEF} "LIBRARY \"${DLL}\"\n${text}")
endif()
