// Synchronous clocks: the model has none.
#include <cstdlib>

#include "model/Plenwick_Corrindel_model.h"
#include "util/log_stream.h"

void Plenwick_Corrindel_function_initSynchronous(SimulationData* data, ThreadData*) {
  // The free below is unconditional, so at the first call baseClocks must be null or a block from
  // the C heap; an uninitialised pointer would be passed to free.
  SimulationState* state = data->simulationState;
  // Called at every initialization: the array of the previous one goes.
  free(state->baseClocks);
  // For a count of zero, calloc may give null or a unique pointer. Neither may be dereferenced,
  // and free accepts both.
  state->baseClocks = static_cast<BaseClock*>(calloc(0, sizeof(BaseClock)));
}

void Plenwick_Corrindel_function_updateSynchronous(SimulationData*, ThreadData*,
                                                   long baseClockIndex) {
  throwStreamPrint(nullptr, "Internal Error: unknown base partition %ld", baseClockIndex);
}

int Plenwick_Corrindel_function_equationsSynchronous(SimulationData*, ThreadData*,
                                                     long baseClockIndex, long) {
  throwStreamPrint(nullptr, "Internal Error: unknown base-clock partition %ld", baseClockIndex);
}

void Plenwick_Corrindel_function_savePreSynchronous(SimulationData*, ThreadData*) {}
