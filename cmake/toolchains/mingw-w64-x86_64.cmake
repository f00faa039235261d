# Cross compilation for 64-bit Windows with Debian's MinGW-w64 compilers
# (g++-mingw-w64-x86-64, mingw-w64-x86-64-dev). Used by the Windows build check
# (tools/windows-check.sh); pass it as -DCMAKE_TOOLCHAIN_FILE=.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TX_MINGW_PREFIX x86_64-w64-mingw32)
# The win32 thread model: the C++ library then needs no POSIX threads layer.
set(CMAKE_C_COMPILER ${TX_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${TX_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${TX_MINGW_PREFIX}-windres)

# Headers and libraries come from the MinGW-w64 tree only, never from the Linux system.
set(CMAKE_FIND_ROOT_PATH /usr/${TX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Nothing is linked for Windows (the dependencies have no Windows builds in Debian), so the
# compiler checks must not try to link either.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
