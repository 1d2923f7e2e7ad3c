// Events: no zero crossings, relations or samples; only the call counters.
#include "model/Plenwick_Corrindel_model.h"

// Only counts the call; with no equations to evaluate, success is the one possible result.
int Plenwick_Corrindel_function_ZeroCrossingsEquations(SimulationData* data, ThreadData*) {
  data->simulationState->zeroCrossingEquationCalls += 1;
  return 0;
}

int Plenwick_Corrindel_function_ZeroCrossings(SimulationData* data, ThreadData*, double*) {
  data->simulationState->zeroCrossingCalls += 1;
  return 0;
}

int Plenwick_Corrindel_function_updateRelations(SimulationData*, ThreadData*, int) { return 0; }

// Whatever index is asked for, the caller gets the same text and a null index list, so it must not
// read indexes through it.
const char* Plenwick_Corrindel_zeroCrossingDescription(int, int** out_EquationIndexes) {
  *out_EquationIndexes = nullptr;
  return "empty";
}

const char* Plenwick_Corrindel_relationDescription(int) { return "empty"; }

void Plenwick_Corrindel_function_initSample(SimulationData*, ThreadData*) {}
