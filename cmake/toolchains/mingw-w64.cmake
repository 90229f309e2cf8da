# Shared part of the Windows cross toolchains: Debian's mingw-w64 compilers for the triple in
# CHAIN_MINGW_TRIPLE, and Wine as the emulator through which CTest runs every test program.
# Included by i686-w64-mingw32.cmake and x86_64-w64-mingw32.cmake, which set the triple and
# CHAIN_WINE_ARCH (win32 or win64).
set(CMAKE_SYSTEM_NAME Windows)

# The "posix" thread model gives the test programs std::thread; nothing of it reaches the
# plug-ins, which link statically and use no threads.
set(_chain_tools /usr/bin/${CHAIN_MINGW_TRIPLE})
foreach(lang_and_tool C:gcc CXX:g++ Fortran:gfortran)
  string(REPLACE ":" ";" pair ${lang_and_tool})
  list(GET pair 0 lang)
  list(GET pair 1 tool)
  if(EXISTS ${_chain_tools}-${tool}-posix)
    set(CMAKE_${lang}_COMPILER ${_chain_tools}-${tool}-posix)
  elseif(EXISTS ${_chain_tools}-${tool})
    set(CMAKE_${lang}_COMPILER ${_chain_tools}-${tool})
  elseif(NOT lang STREQUAL "Fortran")
    message(FATAL_ERROR "${_chain_tools}-${tool} not found: install Debian's "
                        "${CHAIN_MINGW_PACKAGE} (apt-get install ${CHAIN_MINGW_PACKAGE})")
  endif()
endforeach()
set(CMAKE_RC_COMPILER ${_chain_tools}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CHAIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs link their C and C++ run-times in, so Wine finds every DLL they need among its own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Each build tree gets its own Wine prefix, created on first use by the wrapper (about 20 s),
# unless DECAYCHAIN_WINE_PREFIX names one to share.
find_program(CHAIN_WINE wine)
if(NOT CHAIN_WINE)
  message(WARNING "wine not found: the Windows programs build but their tests cannot run. "
                  "Install Debian's wine, wine64 and wine32:i386 (after dpkg --add-architecture i386).")
endif()
if(NOT DECAYCHAIN_WINE_PREFIX)
  set(DECAYCHAIN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${CHAIN_WINE_ARCH} ${DECAYCHAIN_WINE_PREFIX})
