#pragma once
// Powell-hybrid fallback solver of nonlinear systems: MINPACK's hybrj with a
// supplied Jacobian on scaled iteration variables, restarted along a fixed
// chain of changes until the residual is small enough.
#include <cstdint>

struct SimulationData;
struct ThreadData;

// Matrices are column-major with n rows (column j at entries j*n ... j*n+n-1).
struct HybrdSolverData {
  int32_t unused1;
  double* resScaling;  // n
  int32_t useXScaling;
  double* xScalefactors;  // n
  double* fvecScaled;     // n
  int32_t n;
  double* x;              // n + 1; entry n is the homotopy parameter slot
  double* xPerturbed;     // n + 1
  double* xUnscaled;      // n + 1
  double* fvec;           // n
  double* fvecPerturbed;  // n
  double xtol;
  int32_t maxfev;
  int32_t ml;
  int32_t mu;
  double epsfcn;
  double* diag;        // n
  double* unusedWork;  // n
  int32_t mode;
  double factor;
  int32_t nprint;
  int32_t info;  // MINPACK's code of the last run; -1 for a run ended by an error
  int32_t nfev;
  int32_t njev;
  double* fjac;       // n * (n + 1)
  double* fjacobian;  // n * (n + 1), the last Jacobian
  int32_t ldfjac;
  double* r;  // n (n + 1) / 2
  int32_t lr;
  double* qtf;  // n
  double* wa1;  // n each
  double* wa2;
  double* wa3;
  double* wa4;
  int32_t unused2;
  int32_t numberOfResidualCalls;  // during one solveHybrd call
};

// Creates the solver state for n unknowns into *out; 0. Raises when the
// memory cannot be had.
int allocateHybrdData(int n, HybrdSolverData** out);
// Releases the state in *out and the record itself, leaving *out null; 0.
int freeHybrdData(HybrdSolverData** out);
// Solves system sysNumber, finding its state in the record's `solverData`;
// starts from `xSol` in a discrete call and from `xExtra` otherwise.
// 1 solved (solution in `xSol`), 0 not solved.
int solveHybrd(SimulationData* data, ThreadData* threadData, int sysNumber);

// MINPACK's residual (iflag 1) and Jacobian (iflag 2) request, everything by
// reference; userData is a ResidualUserData naming the system. The Jacobian
// is taken with respect to the unknowns MINPACK iterates on. Errors of the
// model unwind from here; any other iflag raises.
void wrapper_fvec_hybrj(const int* n, const double* x, double* fvec, double* fjac,
                        const int* ldfjac, const int* iflag, void* userData);
