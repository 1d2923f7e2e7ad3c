#pragma once
// Linear algebra of the Newton and homotopy solver on augmented matrices
// [A | b] (n rows, n + 1 columns, column-major, leading dimension n). Every
// solver returns the vector (x, 1) that [A | b] annihilates, i.e. A x = -b.
#include <cstdint>

// Divides each row of the n x m matrix A (leading dimension m - 1) by the
// largest magnitude among its first m - 1 entries; a row without a positive
// one stays as it is.
void scaleMatrixRows(int n, int m, double* A);

// Gaussian elimination with total pivoting, in place through the permutations.
// pos >= 0 names the column that serves as right-hand side; a negative pos
// lets the pivoting choose a free column and returns it (x is then a kernel
// vector with x[pos] = 1). x has n + 1 entries. 0 solved, 1 solved but the
// determinant of a casual tearing set vanishes, -1 failed.
int solveSystemWithTotalPivotSearch(int n, double* x, double* A, int32_t* indRow, int32_t* indCol,
                                    int32_t* pos, int32_t* rank, int casual);

// The pivot search over rows and columns l ... of the permuted matrix; the
// first strictly largest magnitude wins. Returns 0.
int getIndicesOfPivotElement(const int32_t* n, const int32_t* m, const int32_t* l, const double* A,
                             const int32_t* indRow, const int32_t* indCol, int32_t* pivotRow,
                             int32_t* pivotCol, double* absMax);

// The Newton step with the configured linear solver (NLS_LS_TOTALPIVOT or
// NLS_LS_LAPACK). For LAPACK x carries the right-hand side in; for the total
// pivot search the right-hand side is column n of A. Any other method raises.
int linearSolverWrapper(int n, double* x, double* A, int32_t* indRow, int32_t* indCol, int32_t* pos,
                        int32_t* rank, int method, int casual);
