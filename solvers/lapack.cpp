#include "solvers/lapack.h"

// LAPACK's own handler prints and stops the whole process. Ours returns, so
// the routine reports info < 0 and the caller handles it; it also keeps the
// Fortran run time out of the library.
extern "C" void xerbla_(const char* /*name*/, const int* /*info*/, size_t /*nameLength*/) {}
