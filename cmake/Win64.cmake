# The 64-bit Windows build (cross-built with cmake/win64-toolchain.cmake):
# the dependencies from Debian's source packages, built by
# scripts/win64_deps.sh into a cache under build/, and a self-contained
# library and programs.
find_package(Threads REQUIRED)

# The build runs its own programs (the description generators, the test
# listing) under Wine. Wine makes its Windows tree at the first start: once
# here, before programs of the build start it side by side.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "Wine's loader wine64 is missing (bash scripts/deps.sh installs it)")
endif()
if(NOT EXISTS "${CMAKE_BINARY_DIR}/wine/system.reg")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
                  OUTPUT_QUIET ERROR_QUIET)
endif()

set(VUX_WIN64_DEPS "${CMAKE_SOURCE_DIR}/build/win64-deps" CACHE PATH
    "Cache of the Windows dependencies built from Debian's source packages")
execute_process(
  COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/win64_deps.sh" "${VUX_WIN64_DEPS}" "${CMAKE_TOOLCHAIN_FILE}"
  RESULT_VARIABLE _deps_result)
if(NOT _deps_result EQUAL 0)
  message(FATAL_ERROR "The Windows dependencies could not be built (see the message above)")
endif()
set(_prefix "${VUX_WIN64_DEPS}/prefix")

# The C99 printf family everywhere (not the old one of msvcrt.dll): "%zu"
# works and numbers print as on Linux ("1e-06", not "1e-006").
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

# No DLL beside ours or the programs: the C++ run time, libgcc and winpthread
# are linked in.
add_link_options(-static)

add_library(vux_cvode INTERFACE)
target_include_directories(vux_cvode INTERFACE "${_prefix}/include")
target_link_libraries(vux_cvode INTERFACE "${_prefix}/lib/libsundials_cvode.a")

# Only the routines that dgesv_ and dgetrs_ reach; LAPACK's xerbla_ is not
# among them, so ours is the one called.
add_library(vux_lapack INTERFACE)
target_link_libraries(vux_lapack INTERFACE "${_prefix}/lib/liblapack_subset.a")
# Take our xerbla_ (in the solvers archive) before the routines need it.
target_link_options(vux_lapack INTERFACE "LINKER:--undefined=xerbla_")

# The name the Linux build's pkg-config target has, so the subsystems link
# cminpack alike on both platforms.
add_library(PkgConfig::CMINPACK INTERFACE IMPORTED)
target_include_directories(PkgConfig::CMINPACK INTERFACE "${_prefix}/include/cminpack-1")
target_compile_definitions(PkgConfig::CMINPACK INTERFACE CMINPACK_NO_DLL)
target_link_libraries(PkgConfig::CMINPACK INTERFACE "${_prefix}/lib/libcminpack_subset.a")

foreach(_archive libsundials_cvode.a liblapack_subset.a libcminpack_subset.a)
  if(NOT EXISTS "${_prefix}/lib/${_archive}")
    message(FATAL_ERROR "${_archive} is missing from ${_prefix}/lib")
  endif()
endforeach()
