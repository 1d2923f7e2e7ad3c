// External objects: the model has none, only the empty array to release.
#include <cstdlib>

#include "model/Plenwick_Corrindel_model.h"

void Plenwick_Corrindel_callExternalObjectDestructors(SimulationData* data, ThreadData*) {
  SimulationState* state = data->simulationState;
  if (state->externalObjects != nullptr) {
    free(state->externalObjects);
    state->externalObjects = nullptr;
  }
}
