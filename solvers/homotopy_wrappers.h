#pragma once
// Residuals and Jacobians of a nonlinear system as the Newton and homotopy
// solver sees them: the model reached through the system record, Jacobians
// with respect to the scaled unknowns, and the Newton and fixed-point
// homotopy functions built on them. Nothing here catches an error of the
// model; it reaches the caller's recovery point.
#include "solvers/homotopy_solver.h"

int wrapper_fvec(HomotopySolverData* solverData, double* x, double* res);
// Non-zero when the casual tearing set's constraint is violated.
int wrapper_fvec_constraints(HomotopySolverData* solverData, double* x, double* res);
int wrapper_fvec_der(HomotopySolverData* solverData, double* x, double* jac);
int getAnalyticalJacobianHomotopy(HomotopySolverData* solverData, double* jac);
int getNumericalJacobianHomotopy(HomotopySolverData* solverData, double* x, double* jac);

// y has m entries, lambda last; h has n.
int wrapper_fvec_homotopy_newton(HomotopySolverData* solverData, double* y, double* h);
int wrapper_fvec_homotopy_newton_der(HomotopySolverData* solverData, double* y, double* jac);
int wrapper_fvec_homotopy_fixpoint(HomotopySolverData* solverData, double* y, double* h);
int wrapper_fvec_homotopy_fixpoint_der(HomotopySolverData* solverData, double* y, double* jac);
