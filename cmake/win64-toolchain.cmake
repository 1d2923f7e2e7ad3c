# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers. The
# "-posix" variants use winpthreads, so the run time's POSIX thread key and
# pool mutex work as they do on Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_vux_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_vux_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_vux_mingw}-g++-posix)
set(CMAKE_Fortran_COMPILER ${_vux_mingw}-gfortran-posix)
set(CMAKE_RC_COMPILER ${_vux_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_vux_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs of the build (the description generators, the tests) run under
# Wine, in a Windows tree of the build's own and without Wine's diagnostics.
# Its loader is not on the PATH.
find_program(VUX_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(VUX_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env "WINEPREFIX=${CMAKE_BINARY_DIR}/wine" WINEDEBUG=-all ${VUX_WINE64})
endif()
