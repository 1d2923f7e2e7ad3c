/*
 * Reads and writes integer and boolean parameters by value reference, maps output references to
 * output numbers and brings stale values up to date. The setters only store; marking needUpdate is
 * left to their callers. updateNow evaluates according to the instance's state and needUpdate, and
 * resets the mark only after success.
 */
#include "fmi/fmu_values.h"

#include <limits>

#include "fmi/fmu_evaluation.h"
#include "fmi/fmu_instance.h"
#include "simulation/model_callbacks.h"
#include "simulation/simulation_data_ops.h"
#include "solvers/initialization.h"

namespace {

// Integer and boolean references index the parameter arrays directly from 0, with no variables or
// aliases in between as for reals.
constexpr fmi2ValueReference kIntegerReferenceCount = NUMBER_OF_INT_PARAMS;
constexpr fmi2ValueReference kBooleanReferenceCount = NUMBER_OF_BOOL_PARAMS;

}  // namespace

fmi2Integer getInteger(const FmuInstance* comp, fmi2ValueReference vr) {
  if (vr >= kIntegerReferenceCount) return 0;
  // The host's integers are 32 bits wide: it sees the low half.
  return static_cast<fmi2Integer>(comp->simulationData->simulationState->integerParameters[vr]);
}

fmi2Status setInteger(FmuInstance* comp, fmi2ValueReference vr, fmi2Integer value) {
  if (vr >= kIntegerReferenceCount) return fmi2Error;
  comp->simulationData->simulationState->integerParameters[vr] = value;
  return fmi2OK;
}

fmi2Boolean getBoolean(const FmuInstance* comp, fmi2ValueReference vr) {
  if (vr >= kBooleanReferenceCount) return 0;
  return comp->simulationData->simulationState->booleanParameters[vr];
}

fmi2Status setBoolean(FmuInstance* comp, fmi2ValueReference vr, fmi2Boolean value) {
  if (vr >= kBooleanReferenceCount) return fmi2Error;
  // One byte per boolean: the host's value keeps its low byte.
  comp->simulationData->simulationState->booleanParameters[vr] =
      static_cast<modelica_boolean>(value);
  return fmi2OK;
}

// No reference is a string here: every read gives the same literal, which needs no freeing, and
// every write is refused.
fmi2String getString(const FmuInstance*, fmi2ValueReference) { return ""; }

fmi2Status setString(FmuInstance*, fmi2ValueReference, fmi2String) { return fmi2Error; }

int mapInputReference2InputNumber(fmi2ValueReference) { return -1; }

// Looks at the reference as given: an alias that stands for 5 or 6 is not followed.
int mapOutputReference2OutputNumber(fmi2ValueReference vr) {
  switch (vr) {
    case 5:
      return 0;
    case 6:
      return 1;
    default:
      return -1;
  }
}

int mapOutputReference2RealOutputDerivatives(fmi2ValueReference) { return -1; }

fmi2Status updateNow(FmuInstance* comp, const char* function) {
  SimulationData* data = comp->simulationData;
  ThreadData* td = comp->threadData;
  const ModelCallbacks* model = data->callbacks;
  // Stays 0 when the model's blocks run instead, so the check below concerns initialization alone.
  int initializationResult = 0;
  const bool completed = evaluateModel(comp, [&] {
    if (comp->state == model_state_initialization_mode) {
      initializationResult = initialization(data, td, "fmi", "");
    } else {
      // After a derivative evaluation the ODE block is current already.
      if (comp->needUpdate == kNeedUpdate) {
        model->functionODE(data, td);
        overwriteOldSimulationData(data);
      }
      // The algebraic block builds on the ODE block, and the pre values are stored last so that
      // they hold the finished evaluation.
      model->functionAlgebraics(data, td);
      model->output_function(data, td);
      model->function_storeDelayed(data, td);
      model->function_storeSpatialDistribution(data, td);
      storePreValues(data);
    }
  });

  // Tested before the result: an assertion inside initialization leaves initializationResult at 0,
  // which would look like success.
  if (!completed) {
    filteredLog(comp, fmi2Error, LogCategory::fmi2Call, "%s: terminated by an assertion.",
                function);
    return fmi2Error;
  }
  // A failed initialization leaves the values unusable; the next read or
  // fmi2ExitInitializationMode tries again.
  if (initializationResult != 0) {
    filteredLog(comp, fmi2Error, LogCategory::fmi2Call, "%s: initialization failed.", function);
    return fmi2Error;
  }
  comp->needUpdate = kUpToDate;
  return fmi2OK;
}
