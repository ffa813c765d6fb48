# What both Windows cross-builds share: Debian's mingw-w64 for the target
# `TONQUILL_MINGW_TARGET` (i686-w64-mingw32 or x86_64-w64-mingw32), its win32
# thread model (so that nothing needs a threading DLL at run time), and the
# test programs run under Wine in a private prefix of `TONQUILL_WINE_KIND`
# (win32 or win64). Included by the two toolchain files.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TONQUILL_MINGW_TARGET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${TONQUILL_MINGW_TARGET}-g++-win32)
set(CMAKE_RC_COMPILER ${TONQUILL_MINGW_TARGET}-windres)
set(CMAKE_OBJDUMP ${TONQUILL_MINGW_TARGET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TONQUILL_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh;${TONQUILL_WINE_KIND})
