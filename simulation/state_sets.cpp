#include "simulation/state_sets.h"

#include <cstdlib>
#include <cstring>

#include "util/errors.h"
#include "util/log_stream.h"

void initializeStateSetJacobians(SimulationData* data, ThreadData* threadData) {
  SimulationState* state = data->simulationState;
  for (int32_t i = 0; i < data->modelDescription->nStateSets; ++i) {
    StateSetRecord* set = &state->stateSets[i];
    AnalyticJacobian* jacobian = &state->analyticJacobians[set->jacobianIndex];
    if (set->initialAnalyticalJacobian(data, threadData, jacobian) != 0) {
      throwStreamPrint(threadData, "can not initialze Jacobians for dynamic state selection");
    }
  }
  initializeStateSetPivoting(data);
}

void initializeStateSetPivoting(SimulationData* data) {
  const ModelDescription* model = data->modelDescription;
  int64_t* integerValues = data->timeSlices[0]->integerValues;
  for (int32_t i = 0; i < model->nStateSets; ++i) {
    StateSetRecord* set = &data->simulationState->stateSets[i];
    // The selection matrix lives among the integer variables, found by id.
    int64_t* A = integerValues + (set->A->id - model->intVarDescriptors[0].info.id);
    memset(A, 0, static_cast<size_t>(set->nStates * set->nCandidates) * sizeof(int64_t));
    for (int64_t j = 0; j < set->nDummyStates; ++j) set->rowPivot[j] = j;
    for (int64_t j = 0; j < set->nCandidates; ++j) set->colPivot[j] = set->nCandidates - 1 - j;
    for (int64_t k = 0; k < set->nStates; ++k) A[k * set->nCandidates + k] = 1;
  }
}

void freeStateSetData(SimulationData* data) {
  for (int32_t i = 0; i < data->modelDescription->nStateSets; ++i) {
    StateSetRecord* set = &data->simulationState->stateSets[i];
    free(const_cast<VarInfo**>(set->states));
    free(const_cast<VarInfo**>(set->statesCandidates));
    free(set->rowPivot);
    free(set->colPivot);
    free(set->J);
    set->states = nullptr;
    set->statesCandidates = nullptr;
    set->rowPivot = nullptr;
    set->colPivot = nullptr;
    set->J = nullptr;
  }
}
