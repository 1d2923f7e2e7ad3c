// Placeholder for models without state sets; the full operation lands later.
#include "simulation/state_selection.h"

int stateSelection(SimulationData* /*data*/, ThreadData* /*threadData*/, int /*reportError*/,
                   int /*switchStates*/) {
  return 0;
}
