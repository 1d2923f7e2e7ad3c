// Placeholder for models without clocks; the full operation lands later.
#include "simulation/clocks.h"

void initSynchronous(SimulationData* /*data*/, ThreadData* /*threadData*/, double /*startTime*/) {}
