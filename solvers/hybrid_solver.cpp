#include "solvers/hybrid_solver.h"

// Placeholder: no state and no solution, failing safely until the solver lands.
int allocateHybrdData(int /*n*/, HybrdSolverData** out) {
  *out = nullptr;
  return 0;
}

int freeHybrdData(HybrdSolverData** out) {
  *out = nullptr;
  return 0;
}

int solveHybrd(SimulationData* /*data*/, ThreadData* /*threadData*/, int /*sysNumber*/) {
  return 0;
}
