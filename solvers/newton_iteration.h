#pragma once
// Damped Newton iteration of the Newton and homotopy solver.
#include "solvers/homotopy_solver.h"

// Iterates from x (n values; in practice solverData->x). On entry `f1` holds
// the residual at x, `resScaling` the Jacobian's absolute row sums and `dy0`
// the first step from the total pivot search. The outcome is left in `info`:
// 1 solved (x is the solution), -1 failed.
void newtonAlgorithm(HomotopySolverData* solverData, double* x);
