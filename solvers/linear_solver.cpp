// Placeholder for models without linear systems; the full operation lands later.
#include "solvers/linear_solver.h"

#include "util/log_stream.h"

int updateStaticDataOfLinearSystems(SimulationData* /*data*/, ThreadData* /*threadData*/) {
  infoStreamPrint(LOG_LS_V, 1, "update static data of linear system solvers");
  messageClose(LOG_LS_V);
  return 0;
}

int check_linear_solutions(SimulationData* /*data*/, int /*printFailingSystems*/) { return 0; }
