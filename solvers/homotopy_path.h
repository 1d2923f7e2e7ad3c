#pragma once
// Homotopy path following of the Newton and homotopy solver: predictor along
// the tangent, Newton corrector, step size controlled by the bend of the path.
#include "solvers/homotopy_solver.h"

// The tuning values of one run.
struct HomotopyTuning {
  int maxNewtonSteps;
  int maxTries;
  int backtraceStrategy;  // HOM_BACK_STRAT_FIX or HOM_BACK_STRAT_ORTHOGONAL
  double tauStart;
  double tauMax;
  double tauMin;
  double hEps;
  double adaptBend;
  double decreasingFactor;
  double decreasingFactorPredictor;
  double increasingFactor;
  double increasingThreshold;
  int maxLambdaSteps;  // 0: the record's maxNumberOfIterations
};

// The run time's tuning values.
HomotopyTuning homotopyTuning();

// Follows the zero path of `h_function` from lambda 0 to 1, starting at x
// (n values). The outcome is left in `info`: 1 when lambda 1 was reached (x
// then holds the end point); -1 or unchanged on failure.
void homotopyAlgorithm(HomotopySolverData* solverData, double* x);
// The same with the given tuning values; the record's corrector vectors
// (`dy1`, `indRow`, `indCol`) must be sized for their backtrace strategy.
void homotopyAlgorithm(HomotopySolverData* solverData, double* x, const HomotopyTuning& tuning);
