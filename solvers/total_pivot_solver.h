#pragma once
// Gaussian elimination with total pivoting on the augmented matrix [A | b]
// of a linear system. Rows and columns are never moved: the elimination works
// through two permutations. Rank-deficient systems with a consistent
// right-hand side are solved with the free unknowns set to 0.
#include <cstdint>

#include "simulation/simulation_data.h"

struct ThreadData;

struct TotalPivotSolverData {
  double* Ab;       // n (n + 1), column order with leading dimension n; column n is b
  double* work;     // n: residual after the solve of a torn system
  double* x;        // n + 1: the solution, entry n is 1
  int32_t* indRow;  // n: position i of the eliminated matrix is row indRow[i]
  int32_t* indCol;  // n + 1: the same for columns; entry n stays n
};

int allocateTotalPivotData(int64_t n, LinearSystemThreadData* threadData);
int freeTotalPivotData(LinearSystemThreadData* threadData);

// 1 solved, 0 failed.
int solveTotalPivot(SimulationData* data, ThreadData* threadData, int sysNumber, double* x);
// Fills the first n columns of the matrix with the torn system's Jacobian;
// returns 0.
int getAnalyticalJacobianTotalPivot(SimulationData* data, ThreadData* threadData, double* matrix,
                                    int sysNumber);
// Solves A x = -b with b the last column of Ab; x has n + 1 entries. 0
// solved, -1 for an inconsistent right-hand side.
int solveSystemWithTotalPivotSearchLS(int n, double* x, double* Ab, int32_t* indRow,
                                      int32_t* indCol, int* rank);
// The largest magnitude over row positions l to n - 1 and column positions
// l to m - 1 of the permuted matrix, the first in row order on ties; returns n.
int getIndicesOfPivotElementLS(const int* n, const int* m, const int* l, const double* A,
                               const int32_t* indRow, const int32_t* indCol, int* pRow, int* pCol,
                               double* absMax);

// Listings, printed only while `stream` is on.
void debugMatrixDoubleLS(int stream, const char* text, const double* matrix, int rows, int cols);
void debugVectorDoubleLS(int stream, const char* text, const double* vector, int count);
void debugStringLS(int stream, const char* text);
void debugIntLS(int stream, const char* text, int value);

void vecMultScalingLS(int n, const double* a, const double* b, double* out);
void vecAddScalLS(int n, const double* a, const double* b, double s, double* out);
void vecAddLS(int n, const double* a, const double* b, double* out);
void vecCopyLS(int n, const double* source, double* destination);
void vecConstLS(int n, double value, double* out);
void vecScalarMultLS(int n, const double* a, double s, double* out);
