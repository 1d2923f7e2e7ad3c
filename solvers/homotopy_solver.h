#pragma once
// The Newton and homotopy solver of nonlinear systems (method "homotopy").
//
// Matrices are column-major with n rows (column j at entries j*n ... j*n+n-1);
// an augmented matrix has n + 1 columns, the last holding a residual. The
// Jacobians are taken with respect to the unknowns divided by `xScaling`.
#include <cstddef>
#include <cstdint>

struct SimulationData;
struct ThreadData;
struct HybrdSolverData;
struct HomotopySolverData;

// Residual wrappers (x in, res out) and Jacobian wrappers (x in, matrix out).
// The numerical Jacobian perturbs x and puts it back, so x is not const.
using HomotopyResidualFunction = int (*)(HomotopySolverData* solverData, double* x, double* res);
using HomotopyJacobianFunction = int (*)(HomotopySolverData* solverData, double* x, double* jac);

// State of the solver for one nonlinear system. n unknowns, m = n + 1; the
// vectors of m entries carry lambda (or the system's fixed lambda slot) last.
struct HomotopySolverData {
  int64_t n;
  int64_t m;
  double xTolSquared;
  double fTolSquared;
  double* resScaling;  // n
  double* fScaled;     // n
  double* hScaled;     // n
  double* dxScaled;    // n
  double* minValue;    // the system's bounds, not owned
  double* maxValue;
  double* xScaling;                     // m
  double* f1;                           // n, written by every residual wrapper
  double* f2;                           // n
  int32_t info;                         // 1 solved, -1 failed, 0 undecided
  int32_t numberOfIterations;           // running total over the record's life
  int32_t numberOfFunctionEvaluations;  // running total over the record's life
  int32_t maxNumberOfIterations;
  int32_t casualTearingSet;
  double* x;         // m
  double* x0;        // m
  double* xStart;    // n
  double* x1;        // m
  double* fx0;       // n
  double* fJac;      // n * m
  double* fJacx0;    // n * m
  double* fJacTest;  // n * m
  int32_t initHomotopy;
  double startDirection;
  double tau;
  double* y0;       // m
  double* y1;       // m
  double* y2;       // m
  double* yPred;    // m
  double* dy0;      // m
  double* dy1;      // n + homBacktraceStrategy
  double* dy2;      // m
  double* hvec;     // n
  double* hJac;     // n * m
  double* hJac2;    // (n + 2) * m
  double* ones;     // m
  int32_t* indRow;  // n + homBacktraceStrategy - 1
  int32_t* indCol;  // n + homBacktraceStrategy
  HomotopyResidualFunction residualFunc;
  HomotopyResidualFunction constraintResidualFunc;
  HomotopyJacobianFunction jacobianFunc;
  HomotopyResidualFunction h_function;
  HomotopyJacobianFunction hJac_dh;
  SimulationData* data;
  ThreadData* threadData;
  int32_t sysNumber;
  int32_t equationIndex;
  double timeValue;
  int32_t mixedSystem;
  HybrdSolverData* hybridData;  // owned
};

// Creates the solver record for a system of n unknowns into *slot; 0 on
// success. The record comes from calloc: its owner releases it with free()
// after freeHomotopyData.
int allocateHomotopyData(uint64_t n, void** slot);
// Releases everything the record in *slot holds (not the record itself).
int freeHomotopyData(void** slot);
// Solves system sysNumber from its start values; 1 solved, 0 failed.
int solveHomotopy(SimulationData* data, ThreadData* threadData, int sysNumber);
