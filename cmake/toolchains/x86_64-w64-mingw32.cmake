# 64-bit Windows with mingw-w64; tests run under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CHAIN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CHAIN_MINGW_PACKAGE g++-mingw-w64-x86-64)
set(CHAIN_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
