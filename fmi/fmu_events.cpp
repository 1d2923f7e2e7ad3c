/*
 * Runs the event side of the interface: a single event update, repeated updates until the discrete
 * values settle, and the work after an accepted integrator step. An update fires the samples that
 * are due, evaluates the model, checks timers and changes, and reports through the event info
 * whether another round is needed and when the next time event falls. The model is evaluated
 * inside evaluateModel, whose false result becomes fmi2Error. The order of storing pre values,
 * evaluating and checking matters, because each round is judged against what the previous one
 * stored.
 */
#include "fmi/fmu_events.h"

#include "fmi/fmu_evaluation.h"
#include "fmi/fmu_instance.h"
#include "fmi/fmu_values.h"
#include "simulation/clocks.h"
#include "simulation/events.h"
#include "simulation/model_callbacks.h"
#include "simulation/simulation_data_ops.h"
#include "simulation/state_sets.h"

namespace {

// The samples due at the current time are marked for the event-mode block.
void activateDueSamples(SimulationData* data, double time) {
  const ModelDescription* model = data->modelDescription;
  SimulationState* state = data->simulationState;
  for (int32_t i = 0; i < model->nSamples; ++i) {
    // The comparison is inclusive, so a sample due at 0.5 fires when the time is exactly 0.5 and
    // also when it is already later. The flag is only raised here; advanceActivatedSamples lowers
    // it.
    if (time >= state->nextSampleTimes[i]) {
      state->samplesActivated[i] = 1;
      infoStreamPrint(LOG_UNKNOWN, 0, "[%ld] sample(%g, %g)",
                      static_cast<long>(model->samples[i].index), model->samples[i].start,
                      model->samples[i].interval);
    }
  }
}

// Lowers the flag of each fired sample and moves its next time on by one interval, so it does not
// fire again when the update is repeated at the same time. With a next time of 0.5 and an interval
// of 0.25, an update at 0.5 leaves 0.75, and a second one at 0.5 finds nothing due. It must run
// after the model evaluation, which needs the flags still raised.
void advanceActivatedSamples(SimulationData* data) {
  const ModelDescription* model = data->modelDescription;
  SimulationState* state = data->simulationState;
  for (int32_t i = 0; i < model->nSamples; ++i) {
    if (state->samplesActivated[i]) {
      state->samplesActivated[i] = 0;
      state->nextSampleTimes[i] += model->samples[i].interval;
    }
  }
  // Keeps the smallest next time: 0.75 and 0.6 give 0.6. Without samples there is no element 0 to
  // start from, and nextSampleEvent stays as it was.
  if (model->nSamples > 0) {
    state->nextSampleEvent = state->nextSampleTimes[0];
    for (int32_t i = 1; i < model->nSamples; ++i) {
      if (state->nextSampleTimes[i] < state->nextSampleEvent) {
        state->nextSampleEvent = state->nextSampleTimes[i];
      }
    }
  }
}

}  // namespace

fmi2Status internalEventUpdate(FmuInstance* comp, fmi2EventInfo* eventInfo) {
  if (nullPointer(comp, "internalEventUpdate", "eventInfo", eventInfo)) return fmi2Error;
  filteredLog(comp, fmi2OK, LogCategory::fmi2Call,
              "internalEventUpdate: Start Event Update! Next Sample Event %g",
              eventInfo->nextEventTime);

  SimulationData* data = comp->simulationData;
  ThreadData* td = comp->threadData;
  const bool completed = evaluateModel(comp, [&] {
    const double time = data->timeSlices[0]->time;
    if (stateSelection(data, td, 1, 1)) {
      filteredLog(comp, fmi2OK, LogCategory::fmi2Call,
                  "internalEventUpdate: Need to iterate state values changed!");
      eventInfo->valuesOfContinuousStatesChanged = fmi2True;
    }
    // Stored before the evaluation, so that the checks below can tell what this round changed.
    storePreValues(data);
    activateDueSamples(data, time);
    data->callbacks->functionDAE(data, td);
    advanceActivatedSamples(data);

    // These defaults mean that no timer is pending unless the handler says otherwise. Its result
    // is a separate signal: 2 asks for another round.
    int timerDefined = 0;
    double nextTimerTime = 0.0;
    const int timerResult = handleTimersFMI(data, td, time, &timerDefined, &nextTimerTime);

    // Tested in this order; the first that holds decides.
    const bool iterate = checkForDiscreteChanges(data, td) ||
                         data->simulationState->needToIterate || checkRelations(data) ||
                         timerResult == 2;
    if (iterate) {
      filteredLog(comp, fmi2OK, LogCategory::fmi2Call,
                  "internalEventUpdate: Need to iterate(discrete changes)!");
      eventInfo->valuesOfContinuousStatesChanged = fmi2True;
      eventInfo->newDiscreteStatesNeeded = fmi2True;
    } else {
      eventInfo->newDiscreteStatesNeeded = fmi2False;
    }
    eventInfo->terminateSimulation = fmi2False;
    filteredLog(comp, fmi2OK, LogCategory::fmi2Call,
                "internalEventUpdate: newDiscreteStatesNeeded %s", iterate ? "true" : "false");

    // The results become the baseline for the next round whether or not one follows. This has to
    // stay after the change checks, which would otherwise compare the new values with themselves.
    overwriteOldSimulationData(data);
    storePreValues(data);
    updateRelationsPre(data);

    // The earlier of sample and timer wins: a sample at 0.75 and a timer at 0.6 give 0.6, and a
    // tie gives the sample time. With neither, an event time that still lies ahead is left alone,
    // and one that has been reached is marked undefined.
    double nextSampleTime = 0.0;
    if (getNextSampleTimeFMU(data, &nextSampleTime)) {
      eventInfo->nextEventTimeDefined = fmi2True;
      eventInfo->nextEventTime =
          timerDefined && nextTimerTime < nextSampleTime ? nextTimerTime : nextSampleTime;
    } else if (timerDefined) {
      eventInfo->nextEventTimeDefined = fmi2True;
      eventInfo->nextEventTime = nextTimerTime;
    } else if (time >= eventInfo->nextEventTime) {
      eventInfo->nextEventTimeDefined = fmi2False;
    }
    filteredLog(comp, fmi2OK, LogCategory::fmi2Call,
                "internalEventUpdate: Checked for Sample Events! Next Sample Event %g",
                eventInfo->nextEventTime);
  });

  if (!completed) {
    filteredLog(comp, fmi2Error, LogCategory::fmi2Call,
                "internalEventUpdate: terminated by an assertion.");
    comp->needUpdate = kNeedUpdate;
    return fmi2Error;
  }
  return fmi2OK;
}

fmi2Status internalEventIteration(FmuInstance* comp, fmi2EventInfo* eventInfo) {
  // Set so that the loop runs at least once, whatever an earlier call left in the flag. Each
  // completed update then writes its own answer.
  eventInfo->newDiscreteStatesNeeded = fmi2True;
  eventInfo->terminateSimulation = fmi2False;
  fmi2Status status = fmi2OK;
  while (eventInfo->newDiscreteStatesNeeded && !eventInfo->terminateSimulation) {
    status = internalEventUpdate(comp, eventInfo);
    if (status == fmi2Error) break;
  }
  return status;
}

fmi2Status internal_CompletedIntegratorStep(FmuInstance* comp, fmi2Boolean,
                                            fmi2Boolean* enterEventMode,
                                            fmi2Boolean* terminateSimulation) {
  if (nullPointer(comp, "fmi2CompletedIntegratorStep", "enterEventMode", enterEventMode) ||
      nullPointer(comp, "fmi2CompletedIntegratorStep", "terminateSimulation",
                  terminateSimulation)) {
    return fmi2Error;
  }
  filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2CompletedIntegratorStep");

  SimulationData* data = comp->simulationData;
  ThreadData* td = comp->threadData;
  const ModelCallbacks* model = data->callbacks;
  // The algebraic block runs first because the outputs, the delay storage and the pre values all
  // take its results.
  const bool completed = evaluateModel(comp, [&] {
    model->functionAlgebraics(data, td);
    model->output_function(data, td);
    model->function_storeDelayed(data, td);
    model->function_storeSpatialDistribution(data, td);
    storePreValues(data);
    *enterEventMode = fmi2False;
    *terminateSimulation = fmi2False;
    // The last argument is 0 here but 1 in internalEventUpdate. This call only turns the answer
    // into a request for event mode; the event update that follows does the rest.
    if (stateSelection(data, td, 1, 0)) {
      *enterEventMode = fmi2True;
      filteredLog(comp, fmi2OK, LogCategory::fmi2Call,
                  "fmi2CompletedIntegratorStep: Need to iterate state values changed!");
    }
    overwriteOldSimulationData(data);
  });

  // An assertion in the model functions leaves before the two flags are written, so they mean
  // nothing to the caller after fmi2Error.
  if (!completed) {
    filteredLog(comp, fmi2Error, LogCategory::fmi2Call,
                "fmi2CompletedIntegratorStep: terminated by an assertion.");
    return fmi2Error;
  }
  return fmi2OK;
}

void eventUpdate(FmuInstance*, fmi2EventInfo*) {}
