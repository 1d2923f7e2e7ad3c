#pragma once
// The LAPACK routines the solvers call. Debian's reference LAPACK ships no C
// header: everything goes by reference with 32-bit integers, and a character
// argument carries a hidden trailing length.
#include <cstddef>

extern "C" {
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, size_t transLength);
}
