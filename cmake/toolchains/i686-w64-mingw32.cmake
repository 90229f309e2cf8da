# 32-bit Windows (the plug-ins' native platform) with mingw-w64; tests run under Wine.
# CMAKE_SYSTEM_PROCESSOR matters: it is what makes the float flags choose SSE2 over x87.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CHAIN_MINGW_TRIPLE i686-w64-mingw32)
set(CHAIN_MINGW_PACKAGE g++-mingw-w64-i686)
set(CHAIN_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
