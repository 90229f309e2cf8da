# Where `cmake --install` (and so each package) puts the plug-ins and the programs. The install
# rules (packaging/) and the loader share it: an installed program looks for a bare plug-in
# name in the plug-in folder by the same relative path the install rules lay down.
#   CHAIN_INSTALL_PLUGIN_DIR   the plug-ins: lib/decaychain (GNUInstallDirs), "." on Windows
#   CHAIN_INSTALL_PROGRAM_DIR  chainhost and rxnscheck: bin, "." on Windows
#   CHAIN_PLUGIN_DIR_FROM_PROGRAMS  the first as seen from the second: ../lib/decaychain, "."
#   CHAIN_INSTALL_EXAMPLES_DIR the example scenarios and plug-in templates:
#                              share/decaychain/examples, examples on Windows
include(GNUInstallDirs)
if(WIN32)
  # The zips: everything beside the host's executable, where Windows looks first.
  set(CHAIN_INSTALL_PLUGIN_DIR .)
  set(CHAIN_INSTALL_PROGRAM_DIR .)
  set(CHAIN_INSTALL_EXAMPLES_DIR examples)
else()
  set(CHAIN_INSTALL_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/${PROJECT_NAME})
  set(CHAIN_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_BINDIR})
  set(CHAIN_INSTALL_EXAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/examples)
endif()
# Both relative (the default): the same relative path under every prefix, so a package can be
# unpacked anywhere. Otherwise the plug-in folder's absolute place under the configured prefix.
if(IS_ABSOLUTE "${CHAIN_INSTALL_PLUGIN_DIR}" OR IS_ABSOLUTE "${CHAIN_INSTALL_PROGRAM_DIR}")
  cmake_path(ABSOLUTE_PATH CHAIN_INSTALL_PLUGIN_DIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
             NORMALIZE OUTPUT_VARIABLE CHAIN_PLUGIN_DIR_FROM_PROGRAMS)
else()
  cmake_path(ABSOLUTE_PATH CHAIN_INSTALL_PLUGIN_DIR BASE_DIRECTORY /prefix NORMALIZE
             OUTPUT_VARIABLE _chain_plugins)
  cmake_path(ABSOLUTE_PATH CHAIN_INSTALL_PROGRAM_DIR BASE_DIRECTORY /prefix NORMALIZE
             OUTPUT_VARIABLE _chain_programs)
  cmake_path(RELATIVE_PATH _chain_plugins BASE_DIRECTORY ${_chain_programs}
             OUTPUT_VARIABLE CHAIN_PLUGIN_DIR_FROM_PROGRAMS)
  if(CHAIN_PLUGIN_DIR_FROM_PROGRAMS STREQUAL "")
    set(CHAIN_PLUGIN_DIR_FROM_PROGRAMS .)
  endif()
endif()
