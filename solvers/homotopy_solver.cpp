#include "solvers/homotopy_solver.h"

// Placeholder until the Newton and homotopy solver lands: every solve fails.
int allocateHomotopyData(uint64_t /*n*/, void** slot) {
  *slot = nullptr;
  return 0;
}

int freeHomotopyData(void** slot) {
  *slot = nullptr;
  return 0;
}

int solveHomotopy(SimulationData* /*data*/, ThreadData* /*threadData*/, int /*sysNumber*/) {
  return 0;
}
