# Cross build for Windows x86-64 with Debian's mingw-w64 toolchain, against the static
# dependencies that scripts/setup-windows builds. The POSIX-threads variant of the compiler is
# the one whose libstdc++ has std::thread and std::jthread.
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

include(${CMAKE_CURRENT_LIST_DIR}/KestovaCache.cmake)
set(KESTOVA_MINGW_PREFIX "${KESTOVA_CACHE_DIR}/mingw64" CACHE PATH
    "Prefix of the cross-built OpenSSL, curl, json-c, SDL3 and GoogleTest")
set(KESTOVA_WINEPREFIX "${KESTOVA_CACHE_DIR}/wine" CACHE PATH
    "Wine prefix in which the Windows test executables run")

# Only the cross-built prefix may satisfy a library or header search: a miss must fail the
# configure, not fall back to a Linux library or to mingw's own import libraries (zlib is one)
# and link something else without a word.
set(CMAKE_FIND_ROOT_PATH "${KESTOVA_MINGW_PREFIX}")
set(CMAKE_PREFIX_PATH "${KESTOVA_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(OPENSSL_USE_STATIC_LIBS TRUE)

# CTest runs the executables under Wine. The wine server of this prefix must be started before
# CTest and stopped after it, or CTest waits on the server that the first test left running.
# Wine names a file on the Unix side in the character set of the caller's locale; in the POSIX
# locale (an account whose login sets no LANG) no name beyond ASCII can be made at all.
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env WINEDEBUG=-all "WINEPREFIX=${KESTOVA_WINEPREFIX}" LC_ALL=C.UTF-8
    /usr/lib/wine/wine64)
