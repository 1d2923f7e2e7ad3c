# Every dependency comes from Debian's packages.

# --- Windows: the same dependencies from Debian's source packages.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/Win64.cmake)
  return()
endif()
# --- end Windows

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# CVODE is linked statically: the archive is position-independent and already
# holds the serial vector, dense matrix and dense linear solver.
find_path(SUNDIALS_INCLUDE_DIR cvode/cvode.h REQUIRED)
find_library(SUNDIALS_CVODE_STATIC NAMES libsundials_cvode.a REQUIRED)
add_library(vux_cvode INTERFACE)
target_include_directories(vux_cvode INTERFACE ${SUNDIALS_INCLUDE_DIR})
target_link_libraries(vux_cvode INTERFACE ${SUNDIALS_CVODE_STATIC} m)

# Reference LAPACK and BLAS, static and position-independent. Our own xerbla_
# replaces the Fortran one, so no Fortran run time is needed.
find_library(LAPACK_PIC_STATIC NAMES liblapack_pic.a REQUIRED)
find_library(BLAS_STATIC NAMES libblas.a REQUIRED)
add_library(vux_lapack INTERFACE)
target_link_libraries(vux_lapack INTERFACE ${LAPACK_PIC_STATIC} ${BLAS_STATIC} m)
# Make the linker take our xerbla_ (in the solvers archive) before it scans
# LAPACK's, which would need the Fortran run time.
target_link_options(vux_lapack INTERFACE "LINKER:--undefined=xerbla_")

# cminpack ships only as a shared library; the FMU carries it beside ours.
pkg_check_modules(CMINPACK REQUIRED IMPORTED_TARGET cminpack)
