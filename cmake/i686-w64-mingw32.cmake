# Cross-build for 32-bit Windows with Debian's mingw-w64; its test programs
# run under Wine, in a 32-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TONQUILL_MINGW_TARGET i686-w64-mingw32)
set(TONQUILL_WINE_KIND win32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
