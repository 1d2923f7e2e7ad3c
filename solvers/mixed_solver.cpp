// Placeholder for models without mixed systems; the full operation lands later.
#include "solvers/mixed_solver.h"

int check_mixed_solutions(SimulationData* /*data*/, int /*printFailingSystems*/) { return 0; }
