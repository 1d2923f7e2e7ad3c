#pragma once
// Model values by FMI value reference, and the lazy re-evaluation that brings
// them up to date before they are read.
#include <array>
#include <cstdint>
#include <limits>

#include "fmi/fmi2_types.h"
#include "fmi/fmu_instance.h"
#include "model/Plenwick_Corrindel_descriptors.h"

// Real value references: the variables, then the parameters, then the
// aliases.
inline constexpr fmi2ValueReference kFirstRealParameterReference = NUMBER_OF_REAL_VARS;
inline constexpr fmi2ValueReference kFirstRealAliasReference =
    NUMBER_OF_REAL_VARS + NUMBER_OF_REAL_PARAMS;
inline constexpr fmi2ValueReference kRealReferenceCount =
    kFirstRealAliasReference + NUMBER_OF_REAL_ALIASES;

// Per alias reference: k >= 0 stands for reference k, a negative k for the
// negated value of reference -k-1.
inline constexpr std::array<int32_t, NUMBER_OF_REAL_ALIASES> realAliasIndexes = {
    5, 6, 5, -7, 5, -22, -7, -22, 6, 5, 21, 5,
};

// The continuous states and their derivatives, in state order.
inline constexpr std::array<fmi2ValueReference, 2> vrStates = {0, 1};
inline constexpr std::array<fmi2ValueReference, 2> vrStatesDerivatives = {2, 3};

// What `needUpdate` of an instance says about its values.
enum NeedUpdate : int32_t {
  kUpToDate = 0,
  // An input of the evaluation changed: everything is to be computed again.
  kNeedUpdate = 1,
  // The derivative evaluation brought the ODE block up to date; the
  // algebraic block, the outputs and the pre values still lag behind.
  kAlgebraicsStale = 2,
};

// Single values, no messages. A reference outside the kind's range reads as
// NaN (reals) or 0 and is refused with fmi2Error by the setters.
// Inline: a read of one value costs little more than the call that asks.
inline double getReal(const FmuInstance* comp, fmi2ValueReference vr) {
  const SimulationData* data = comp->simulationData;
  if (vr < kFirstRealParameterReference) return data->timeSlices[0]->realValues[vr];
  if (vr < kFirstRealAliasReference) {
    return data->simulationState->realParameters[vr - kFirstRealParameterReference];
  }
  if (vr < kRealReferenceCount) {
    const int32_t k = realAliasIndexes[vr - kFirstRealAliasReference];
    return k >= 0 ? getReal(comp, static_cast<fmi2ValueReference>(k))
                  : -getReal(comp, static_cast<fmi2ValueReference>(~k));
  }
  return std::numeric_limits<double>::quiet_NaN();
}
// Starts follow the host's values until the model is initialized.
inline bool startsFollowValues(const FmuInstance* comp) {
  return comp->state == model_state_instantiated || comp->state == model_state_initialization_mode;
}

// Inline like getReal: the states are written before every derivative.
inline fmi2Status setReal(FmuInstance* comp, fmi2ValueReference vr, double value) {
  SimulationData* data = comp->simulationData;
  if (vr < kFirstRealParameterReference) {
    data->timeSlices[0]->realValues[vr] = value;
    if (startsFollowValues(comp)) data->modelDescription->realVarDescriptors[vr].start = value;
    return fmi2OK;
  }
  if (vr < kFirstRealAliasReference) {
    data->simulationState->realParameters[vr - kFirstRealParameterReference] = value;
    return fmi2OK;
  }
  if (vr < kRealReferenceCount) {
    const int32_t k = realAliasIndexes[vr - kFirstRealAliasReference];
    return k >= 0 ? setReal(comp, static_cast<fmi2ValueReference>(k), value)
                  : setReal(comp, static_cast<fmi2ValueReference>(~k), -value);
  }
  return fmi2Error;
}
fmi2Integer getInteger(const FmuInstance* comp, fmi2ValueReference vr);
fmi2Status setInteger(FmuInstance* comp, fmi2ValueReference vr, fmi2Integer value);
fmi2Boolean getBoolean(const FmuInstance* comp, fmi2ValueReference vr);
fmi2Status setBoolean(FmuInstance* comp, fmi2ValueReference vr, fmi2Boolean value);
fmi2String getString(const FmuInstance* comp, fmi2ValueReference vr);
fmi2Status setString(FmuInstance* comp, fmi2ValueReference vr, fmi2String value);

// The model has no inputs and no output derivatives; its outputs are Tout
// (5) and heatFlow (6).
int mapInputReference2InputNumber(fmi2ValueReference vr);
int mapOutputReference2OutputNumber(fmi2ValueReference vr);
int mapOutputReference2RealOutputDerivatives(fmi2ValueReference vr);

// Evaluates what `needUpdate` says is stale: in initialization mode by the
// initialization driver, otherwise by the model's blocks. On failure reports
// under "logFmi2Call" in the name of `function`, leaves `needUpdate` set and
// gives fmi2Error.
// The re-evaluation behind updateIfNeeded, for an instance that needs one.
fmi2Status updateNow(FmuInstance* comp, const char* function);

inline fmi2Status updateIfNeeded(FmuInstance* comp, const char* function) {
  return comp->needUpdate == kUpToDate ? fmi2OK : updateNow(comp, function);
}
