# Cross build for 64-bit Windows on Debian with MinGW-w64 (packages g++-mingw-w64-x86-64-posix
# and mingw-w64-tools). The compiler of the POSIX thread model is the one whose standard library
# has std::thread. Programs are linked statically, so they run without the compiler's DLLs, and
# where Wine is installed (package wine64) the tests run under it:
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WEXLIN_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${WEXLIN_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WEXLIN_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${WEXLIN_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${WEXLIN_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(WEXLIN_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(WEXLIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WEXLIN_WINE})
endif()
