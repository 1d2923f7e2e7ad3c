#pragma once
// The workers behind the model-exchange functions, also called directly (with
// no call-sequence check) by the co-simulation step.
#include <cstddef>

#include "fmi/fmi2_types.h"

struct FmuInstance;

fmi2Status internalSetContinuousStates(FmuInstance* comp, const fmi2Real x[], size_t nx);
fmi2Status internalGetContinuousStates(FmuInstance* comp, fmi2Real states[], size_t nx);
// Evaluates the ODE block when an input changed; the rest of the model is
// left for the next read.
fmi2Status internalGetDerivatives(FmuInstance* comp, fmi2Real derivatives[], size_t nx);
fmi2Status internalGetEventIndicators(FmuInstance* comp, fmi2Real eventIndicators[], size_t ni);
fmi2Status internalGetNominalsOfContinuousStates(FmuInstance* comp, fmi2Real x_nominal[],
                                                 size_t nx);
