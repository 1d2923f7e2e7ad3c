#pragma once
// The LAPACK solver of the linear systems: LU factorisation with partial
// pivoting, reusing the factors while a symbolic Jacobian is evaluated
// column by column.
#include <cstdint>

#include "simulation/simulation_data.h"
#include "solvers/solver_helpers.h"

struct ThreadData;

struct LapackSolverData {
  int* ipiv;  // n pivot indices
  int nrhs;
  int info;           // LAPACK's result of the last solve
  _vux_vector* work;  // owning, n elements
  _vux_vector* x;     // views of the model's unknowns,
  _vux_vector* b;     // the right-hand side
  _vux_matrix* A;     // and the matrix
};

int allocateLapackData(int64_t n, LinearSystemThreadData* threadData);
int freeLapackData(LinearSystemThreadData* threadData);

// 1 solved, 0 failed.
int solveLapack(SimulationData* data, ThreadData* threadData, int sysNumber, double* x);
// Fills the n-by-n matrix with the torn system's negated Jacobian; returns 0.
int getAnalyticalJacobianLapack(SimulationData* data, ThreadData* threadData, double* matrix,
                                int sysNumber);
