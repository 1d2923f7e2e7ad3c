#pragma once
// Homotopy path following of the Newton and homotopy solver.
#include "solvers/homotopy_solver.h"

// Follows the zero path of `h_function` from lambda 0 to 1, starting at x
// (n values). The outcome is left in `info`: 1 when lambda 1 was reached (x
// then holds the end point); -1 or unchanged on failure.
void homotopyAlgorithm(HomotopySolverData* solverData, double* x);
