/*
 * Decides when the discrete part of a model has settled at an event. Current relations, zero
 * crossings and discrete variables are held against copies of their earlier values, and
 * updateDiscreteSystem repeats the model evaluation until these agree. The copies live in
 * SimulationState and the current variables in the first time slice. In each round the comparison
 * has to come before the copies are renewed, since afterwards there is no difference left to find.
 */
#include "simulation/events.h"

#include "simulation/simulation_data_ops.h"

#include <cinttypes>
#include <cstring>

#include "simulation/model_callbacks.h"
#include "simulation/options.h"
#include "simulation/simulation_data.h"
#include "simulation/simulation_data_ops.h"
#include "util/log_stream.h"
#include "util/modelica_string.h"

namespace {

// The leading space lines the text up with "false" in the trace.
const char* boolText(modelica_boolean b) { return b ? " true" : "false"; }

// A slot that was never filled holds no string.
const char* textOf(modelica_string s) { return s != nullptr ? jex_string_data(s) : ""; }

// Two unfilled slots are equal; an unfilled slot and a filled one differ, whatever the filled one
// holds. Otherwise the contents decide.
bool sameText(modelica_string a, modelica_string b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return jex_string_view(a) == jex_string_view(b);
}

// Stops at the first difference and is used when nothing is traced. Reals are compared by their
// bytes: 0.0 and -0.0 differ, while a NaN that keeps its bits does not.
bool anyDiscreteChange(const SimulationData* data) {
  const ModelDescription* md = data->modelDescription;
  const SimulationState* state = data->simulationState;
  const TimeSlice* slice = data->timeSlices[0];
  // With 10 reals of which 3 are discrete, the compared part starts at index 7; the reals before
  // it may change without counting here.
  const int32_t firstDiscrete = md->nRealVars - md->nDiscreteReals;
  if (md->nDiscreteReals > 0 &&
      memcmp(state->realPre + firstDiscrete, slice->realValues + firstDiscrete,
             sizeof(double) * md->nDiscreteReals) != 0) {
    return true;
  }
  if (md->nIntVars > 0 &&
      memcmp(state->integerPre, slice->integerValues, sizeof(int64_t) * md->nIntVars) != 0) {
    return true;
  }
  if (md->nBoolVars > 0 && memcmp(state->booleanPre, slice->booleanValues,
                                  sizeof(modelica_boolean) * md->nBoolVars) != 0) {
    return true;
  }
  for (int32_t i = 0; i < md->nStringVars; ++i) {
    if (!sameText(state->stringPre[i], slice->stringValues[i])) return true;
  }
  return false;
}

// The verbose form compares everything and names each change.
bool reportDiscreteChanges(const SimulationData* data) {
  const ModelDescription* md = data->modelDescription;
  const SimulationState* state = data->simulationState;
  const TimeSlice* slice = data->timeSlices[0];
  bool changed = false;
  for (int32_t i = md->nRealVars - md->nDiscreteReals; i < md->nRealVars; ++i) {
    // Unordered (NaN) counts as changed.
    if (state->realPre[i] != slice->realValues[i]) {
      changed = true;
      infoStreamPrint(LOG_EVENTS_V, 0, "discrete var changed: %s from %g to %g",
                      md->realVarDescriptors[i].info.name, state->realPre[i], slice->realValues[i]);
    }
  }
  for (int32_t i = 0; i < md->nIntVars; ++i) {
    if (state->integerPre[i] != slice->integerValues[i]) {
      changed = true;
      infoStreamPrint(LOG_EVENTS_V, 0, "discrete var changed: %s from %" PRId64 " to %" PRId64,
                      md->intVarDescriptors[i].info.name, state->integerPre[i],
                      slice->integerValues[i]);
    }
  }
  for (int32_t i = 0; i < md->nBoolVars; ++i) {
    if (state->booleanPre[i] != slice->booleanValues[i]) {
      changed = true;
      infoStreamPrint(LOG_EVENTS_V, 0, "discrete var changed: %s from %d to %d",
                      md->boolVarDescriptors[i].info.name, state->booleanPre[i],
                      slice->booleanValues[i]);
    }
  }
  for (int32_t i = 0; i < md->nStringVars; ++i) {
    if (!sameText(state->stringPre[i], slice->stringValues[i])) {
      changed = true;
      infoStreamPrint(LOG_EVENTS_V, 0, "discrete var changed: %s from %s to %s",
                      md->stringVarDescriptors[i].info.name, textOf(state->stringPre[i]),
                      textOf(slice->stringValues[i]));
    }
  }
  return changed;
}

}  // namespace

// After this copy checkRelations finds no change until the relations are evaluated again, so a
// caller has to test before it copies.
void updateRelationsPre(SimulationData* data) {
  const int32_t n = data->modelDescription->nRelations;
  if (n > 0) {
    SimulationState* state = data->simulationState;
    memcpy(state->relationsPre, state->relations, sizeof(modelica_boolean) * n);
  }
}

// A second copy, independent of relationsPre: updateDiscreteSystem renews it before the iteration
// and again once everything has settled, not in the rounds between.
void storeRelations(SimulationData* data) {
  const int32_t n = data->modelDescription->nRelations;
  if (n > 0) {
    SimulationState* state = data->simulationState;
    memcpy(state->storedRelations, state->relations, sizeof(modelica_boolean) * n);
  }
}

int checkRelations(SimulationData* data) {
  const SimulationState* state = data->simulationState;
  for (int32_t i = 0; i < data->modelDescription->nRelations; ++i) {
    if (state->relationsPre[i] != state->relations[i]) return 1;
  }
  return 0;
}

void printRelations(SimulationData* data, int stream) {
  if (!useStream[stream]) return;
  const SimulationState* state = data->simulationState;
  infoStreamPrint(stream, 1, "status of relations at time=%.12g", data->timeSlices[0]->time);
  for (int32_t i = 0; i < data->modelDescription->nRelations; ++i) {
    infoStreamPrint(stream, 0, "[%ld] (pre: %s) %s = %s", static_cast<long>(i + 1),
                    boolText(state->relationsPre[i]), boolText(state->relations[i]),
                    data->callbacks->relationDescription(i));
  }
  messageClose(stream);
}

void printZeroCrossings(SimulationData* data, int stream) {
  if (!useStream[stream]) return;
  const SimulationState* state = data->simulationState;
  infoStreamPrint(stream, 1, "status of zero crossings at time=%.12g", data->timeSlices[0]->time);
  for (int32_t i = 0; i < data->modelDescription->nZeroCrossings; ++i) {
    // The model points this at the equation indexes of the crossing, which go to the log with the
    // message.
    int* equationIndexes = nullptr;
    const char* description = data->callbacks->zeroCrossingDescription(i, &equationIndexes);
    infoStreamPrintWithEquationIndexes(stream, 0, equationIndexes, "[%ld] (pre: %2.g) %2.g = %s",
                                       static_cast<long>(i + 1), state->zeroCrossingsPre[i],
                                       state->zeroCrossings[i], description);
  }
  messageClose(stream);
}

// The copy has to come first because the model overwrites zeroCrossings; the other way round both
// arrays would hold the new values and a sign change would be lost. The model is called even when
// there are no crossings.
void saveZeroCrossings(SimulationData* data, ThreadData* threadData) {
  const int32_t n = data->modelDescription->nZeroCrossings;
  SimulationState* state = data->simulationState;
  if (n > 0) memcpy(state->zeroCrossingsPre, state->zeroCrossings, sizeof(double) * n);
  data->callbacks->function_ZeroCrossings(data, threadData, state->zeroCrossings);
}

// Takes the full report that names each variable only while LOG_EVENTS_V is on; otherwise the
// quick comparison answers without printing.
int checkForDiscreteChanges(SimulationData* data, ThreadData* /*threadData*/) {
  if (!useStream[LOG_EVENTS_V]) return anyDiscreteChange(data) ? 1 : 0;

  const ModelDescription* md = data->modelDescription;
  infoStreamPrint(LOG_EVENTS_V, 1, "check for discrete changes at time=%.12g",
                  data->timeSlices[0]->time);
  // The block opened above has to be closed on this way out too.
  if (md->nDiscreteReals == 0 && md->nIntVars == 0 && md->nBoolVars == 0 && md->nStringVars == 0) {
    messageClose(LOG_EVENTS_V);
    return 0;
  }
  const bool changed = reportDiscreteChanges(data);
  messageClose(LOG_EVENTS_V);
  return changed ? 1 : 0;
}

// Evaluates functionDAE once before the loop, then compares first and evaluates again only if
// something changed. It returns only after an evaluation that left everything as it was.
void updateDiscreteSystem(SimulationData* data, ThreadData* threadData) {
  SimulationState* state = data->simulationState;
  const ModelCallbacks* model = data->callbacks;

  state->needToIterate = 0;
  state->eventIterations += 1;

  // The relations are refreshed and taken as pre values, so the check after functionDAE shows only
  // what that evaluation changed.
  model->function_updateRelations(data, threadData, 1);
  updateRelationsPre(data);
  storeRelations(data);

  model->functionDAE(data, threadData);
  int relationChanged = checkRelations(data);
  int n = 0;
  for (;;) {
    const int discreteChanged = checkForDiscreteChanges(data, threadData);
    if (!discreteChanged && !relationChanged && !state->needToIterate) {
      storeRelations(data);
      return;
    }
    // The results of the last evaluation become the pre values for the next one. This must follow
    // the comparison above, which would otherwise miss the changes.
    storePreValues(data);
    updateRelationsPre(data);

    printRelations(data, LOG_EVENTS_V);
    printZeroCrossings(data, LOG_EVENTS_V);

    model->functionDAE(data, threadData);

    // With a limit of 20, twenty rounds pass and the 21st raises right after its evaluation,
    // without testing whether it would have settled.
    if (n >= maxEventIterations) {
      // The dash before the option name is an en dash.
      throwStreamPrint(threadData,
                       "Simulation terminated due to too many, i.e. %d, event iterations.\n"
                       "This could either indicate an inconsistent system or an undersized limit "
                       "of event iterations.\n"
                       "The limit of event iterations can be specified using the runtime flag "
                       "'\xE2\x80\x93"
                       "%s=<value>'.",
                       maxEventIterations, FLAG_NAME[FLAG_MEI]);
    }
    n += 1;
    relationChanged = checkRelations(data);
  }
}
