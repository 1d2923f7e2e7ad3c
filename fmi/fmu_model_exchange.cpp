/*
 * Moves the continuous-state data between the host's arrays and the instance, checking the array
 * length against the model description first. Writing states marks the instance kNeedUpdate. The
 * derivative read then runs the ODE block and lowers the mark to kAlgebraicsStale, which leaves
 * the algebraic part to updateNow. Model code runs inside evaluateModel, and a false result from
 * it becomes a logged fmi2Error.
 */
#include "fmi/fmu_model_exchange.h"

#include "fmi/fmu_evaluation.h"
#include "fmi/fmu_instance.h"
#include "fmi/fmu_values.h"
#include "simulation/model_callbacks.h"
#include "simulation/simulation_data_ops.h"

namespace {

size_t stateCount(const FmuInstance* comp) {
  const int32_t n = comp->simulationData->modelDescription->nStates;
  // A negative nStates counts as none; cast directly, -1 would become a huge length.
  return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace

fmi2Status internalSetContinuousStates(FmuInstance* comp, const fmi2Real x[], size_t nx) {
  if (invalidNumber(comp, "fmi2SetContinuousStates", nx, stateCount(comp)) ||
      nullPointer(comp, "fmi2SetContinuousStates", "x[]", x)) {
    return fmi2Error;
  }
  // vrStates has two entries, so the nStates that nx was checked against must not exceed two.
  for (size_t i = 0; i < nx; ++i) {
    const fmi2ValueReference vr = vrStates[i];
    filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2SetContinuousStates: #r%d# = %.16g",
                static_cast<int>(vr), x[i]);
    if (setReal(comp, vr, x[i]) != fmi2OK) return fmi2Error;
  }
  // Nothing is evaluated here: the new states reach the derivatives at the next read that looks at
  // needUpdate.
  comp->needUpdate = kNeedUpdate;
  return fmi2OK;
}

fmi2Status internalGetContinuousStates(FmuInstance* comp, fmi2Real states[], size_t nx) {
  if (invalidNumber(comp, "fmi2GetContinuousStates", nx, stateCount(comp)) ||
      nullPointer(comp, "fmi2GetContinuousStates", "states[]", states)) {
    return fmi2Error;
  }
  for (size_t i = 0; i < nx; ++i) {
    // Read from the current slice as stored; states are set, not computed by a lazy update, so
    // needUpdate is not consulted.
    states[i] = getReal(comp, vrStates[i]);
    filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2GetContinuousStates: #r%u# = %.16g",
                vrStates[i], states[i]);
  }
  return fmi2OK;
}

fmi2Status internalGetDerivatives(FmuInstance* comp, fmi2Real derivatives[], size_t nx) {
  if (invalidNumber(comp, "fmi2GetDerivatives", nx, stateCount(comp)) ||
      nullPointer(comp, "fmi2GetDerivatives", "derivatives[]", derivatives)) {
    return fmi2Error;
  }
  SimulationData* data = comp->simulationData;
  ThreadData* td = comp->threadData;
  const bool completed = evaluateModel(comp, [&] {
    // Under kUpToDate or kAlgebraicsStale the ODE block is current, so repeated reads go straight
    // to the stored values.
    if (comp->needUpdate == kNeedUpdate) {
      data->callbacks->functionODE(data, td);
      overwriteOldSimulationData(data);
      // Reached only when functionODE got through; after an assertion the mark stays kNeedUpdate
      // and the next call evaluates again.
      comp->needUpdate = kAlgebraicsStale;
    }
    for (size_t i = 0; i < nx; ++i) {
      derivatives[i] = getReal(comp, vrStatesDerivatives[i]);
      filteredLog(comp, fmi2OK, LogCategory::fmi2Call, "fmi2GetDerivatives: #r%d# = %.16g",
                  static_cast<int>(vrStatesDerivatives[i]), derivatives[i]);
    }
  });
  if (!completed) {
    filteredLog(comp, fmi2Error, LogCategory::fmi2Call,
                "fmi2GetDerivatives: terminated by an assertion.");
    return fmi2Error;
  }
  return fmi2OK;
}

fmi2Status internalGetEventIndicators(FmuInstance* comp, fmi2Real eventIndicators[], size_t ni) {
  SimulationData* data = comp->simulationData;
  const int32_t count = data->modelDescription->nZeroCrossings;
  if (invalidNumber(comp, "fmi2GetEventIndicators", ni,
                    count > 0 ? static_cast<size_t>(count) : 0)) {
    return fmi2Error;
  }
  ThreadData* td = comp->threadData;
  const bool completed = evaluateModel(comp, [&] {
    // Without zero crossings ni is 0 and eventIndicators is left untouched.
    if (ni > 0) data->callbacks->function_ZeroCrossings(data, td, eventIndicators);
  });
  if (!completed) {
    filteredLog(comp, fmi2Error, LogCategory::fmi2Call,
                "fmi2GetEventIndicators: terminated by an assertion.");
    return fmi2Error;
  }
  return fmi2OK;
}

fmi2Status internalGetNominalsOfContinuousStates(FmuInstance* comp, fmi2Real x_nominal[],
                                                 size_t nx) {
  if (invalidNumber(comp, "fmi2GetNominalsOfContinuousStates", nx, stateCount(comp)) ||
      nullPointer(comp, "fmi2GetNominalsOfContinuousStates", "x_nominal[]", x_nominal)) {
    return fmi2Error;
  }
  // The range shows the last index, so two states are logged as x_nominal[0..1].
  filteredLog(comp, fmi2OK, LogCategory::fmi2Call,
              "fmi2GetNominalsOfContinuousStates: x_nominal[0..%d] = 1.0",
              static_cast<int>(nx) - 1);
  for (size_t i = 0; i < nx; ++i) x_nominal[i] = 1.0;
  return fmi2OK;
}
