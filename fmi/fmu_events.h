#pragma once
// The interface's event handling, shared by model exchange and
// co-simulation: one event update at the current time, the iteration of
// updates until no new discrete states are needed, and the work after an
// accepted integration step.
#include "fmi/fmi2_types.h"

struct FmuInstance;

// One event update; reports through `eventInfo` whether another one is
// needed and when the next time event is due. fmi2OK or fmi2Error.
fmi2Status internalEventUpdate(FmuInstance* comp, fmi2EventInfo* eventInfo);

// Event updates until none asks for new discrete states (or one asks to
// terminate or fails); the status of the last update.
fmi2Status internalEventIteration(FmuInstance* comp, fmi2EventInfo* eventInfo);

// The algebraic block, outputs and pre values after an accepted step, and
// whether the state selection asks for an event.
fmi2Status internal_CompletedIntegratorStep(FmuInstance* comp,
                                            fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                            fmi2Boolean* enterEventMode,
                                            fmi2Boolean* terminateSimulation);

// Nothing calls it; kept as the run time's event-update entry.
void eventUpdate(FmuInstance* comp, fmi2EventInfo* eventInfo);
