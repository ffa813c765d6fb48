# Cross-build for 64-bit Windows with Debian's mingw-w64: the module for the
# hosts' x64 builds, from the same sources as the 32-bit one; its test
# programs run under wine64, in a 64-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TONQUILL_MINGW_TARGET x86_64-w64-mingw32)
set(TONQUILL_WINE_KIND win64)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
