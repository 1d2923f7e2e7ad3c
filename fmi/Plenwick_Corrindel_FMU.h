/*
 * Declares the C entry points through which an FMI 2.0 host drives an instance of the model, plus
 * internal helpers that fill start values and manage the co-simulation solver. The host gets an
 * opaque fmi2Component from fmi2Instantiate, passes it to the calls that act on the instance, and
 * ends with fmi2FreeInstance. In between it goes through set-up and initialization, then either
 * advances with fmi2DoStep or integrates by itself through the model exchange functions. The
 * exported functions are noexcept because the host calls through a C interface: an exception that
 * reached that boundary would end the process.
 */
#pragma once
// The model's functions behind the FMI 2.0 interface, and the interface's
// exported entry points.
#include <cstddef>

#include "fmi/fmi2_types.h"
#include "util/export.h"

struct FmuInstance;

// Writes the built-in start value into every descriptor of the instance's
// model description.
void setDefaultStartValues(FmuInstance* comp);

// Copies the current values (newest time slice, parameters) into the start
// attributes of the descriptors.
void setStartValues(FmuInstance* comp);

// The co-simulation solver of an instance of that kind: set up by
// fmi2Instantiate and fmi2Reset (which do not look at the result), released
// by fmi2Reset and fmi2FreeInstance when present. 0 on success.
int FMI2CS_initializeSolverData(FmuInstance* comp);
// Leaves coSimSolverInfo null, so a repeated call finds nothing to release and returns 0. In
// fmi/cosim_setup.cpp an unknown method gives -1, yet the record and an existing integrator are
// still freed.
int FMI2CS_deInitializeSolverData(FmuInstance* comp);

// Inquiry and logging.
VUX_EXPORT const char* fmi2GetTypesPlatform(void) noexcept;
VUX_EXPORT const char* fmi2GetVersion(void) noexcept;
VUX_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn,
                                          size_t nCategories,
                                          const fmi2String categories[]) noexcept;

// Not supported: each answers fmi2Error with "Function not implemented.".
VUX_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate,
                                                 size_t* size) noexcept;
VUX_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate,
                                            fmi2Byte serializedState[], size_t size) noexcept;
VUX_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[],
                                              size_t size, fmi2FMUstate* FMUstate) noexcept;
VUX_EXPORT fmi2Status fmi2CancelStep(fmi2Component c) noexcept;
VUX_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s,
                                    fmi2Status* value) noexcept;
VUX_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s,
                                        fmi2Real* value) noexcept;
VUX_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s,
                                           fmi2Integer* value) noexcept;
VUX_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s,
                                           fmi2Boolean* value) noexcept;
VUX_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s,
                                          fmi2String* value) noexcept;

// Lifecycle.
VUX_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType,
                                         fmi2String fmuGUID, fmi2String fmuResourceLocation,
                                         const fmi2CallbackFunctions* functions,
                                         fmi2Boolean visible, fmi2Boolean loggingOn) noexcept;
VUX_EXPORT void fmi2FreeInstance(fmi2Component c) noexcept;
// The CVODE integrator already exists when this is called, as it is created during instantiation
// from the tolerance and start time held then. A new start time reaches it through the
// re-initialization at the first step.
VUX_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined,
                                          fmi2Real tolerance, fmi2Real startTime,
                                          fmi2Boolean stopTimeDefined, fmi2Real stopTime) noexcept;
// Between this call and fmi2ExitInitializationMode the host may set inputs and read outputs
// repeatedly, which lets it solve loops across several connected units.
VUX_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c) noexcept;
VUX_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) noexcept;
VUX_EXPORT fmi2Status fmi2Terminate(fmi2Component c) noexcept;
// Solver data is released and set up again, so the host has to go through experiment set-up and
// initialization once more before stepping.
VUX_EXPORT fmi2Status fmi2Reset(fmi2Component c) noexcept;

// Values by value reference.
VUX_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                  fmi2Real value[]) noexcept;
// Here and in the other getters and setters value[i] belongs to vr[i], and both arrays hold nvr
// entries. References are separate for each type: reference 3 for a real and reference 3 for an
// integer name different variables.
VUX_EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     fmi2Integer value[]) noexcept;
VUX_EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     fmi2Boolean value[]) noexcept;
// The strings stay the property of the instance, and the host has to copy what it wants to keep
// beyond its next call.
VUX_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                    fmi2String value[]) noexcept;
VUX_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                  const fmi2Real value[]) noexcept;
VUX_EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     const fmi2Integer value[]) noexcept;
VUX_EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                     const fmi2Boolean value[]) noexcept;
// The host's strings need only live for the duration of the call, so the implementation has to
// copy them.
VUX_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                    const fmi2String value[]) noexcept;
// order[i] says which derivative of the input vr[i] is given in value[i]; 1 means the first time
// derivative.
VUX_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[],
                                                  size_t nvr, const fmi2Integer order[],
                                                  const fmi2Real value[]) noexcept;
VUX_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference vr[],
                                                   size_t nvr, const fmi2Integer order[],
                                                   fmi2Real value[]) noexcept;

// State snapshots and directional derivatives.
VUX_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) noexcept;
VUX_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate) noexcept;
// Takes the address of the handle, unlike fmi2SetFMUstate, because the handle itself is cleared
// once the snapshot is gone.
VUX_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) noexcept;
// Multiplies the matrix of partial derivatives by the seed dvKnown. With one known, seed 1.0 and
// two unknowns, dvUnknown receives the two partial derivatives with respect to that known.
VUX_EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component c,
                                                   const fmi2ValueReference vUnknown_ref[],
                                                   size_t nUnknown,
                                                   const fmi2ValueReference vKnown_ref[],
                                                   size_t nKnown, const fmi2Real dvKnown[],
                                                   fmi2Real dvUnknown[]) noexcept;

// Model exchange.
VUX_EXPORT fmi2Status fmi2EnterEventMode(fmi2Component c) noexcept;
// The host repeats this call while fmi2eventInfo reports that new discrete states are needed, and
// only then goes on to continuous time.
VUX_EXPORT fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* fmi2eventInfo) noexcept;
VUX_EXPORT fmi2Status fmi2EnterContinuousTimeMode(fmi2Component c) noexcept;
VUX_EXPORT fmi2Status fmi2CompletedIntegratorStep(fmi2Component c,
                                                  fmi2Boolean noSetFMUStatePriorToCurrentPoint,
                                                  fmi2Boolean* enterEventMode,
                                                  fmi2Boolean* terminateSimulation) noexcept;
VUX_EXPORT fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time) noexcept;
// The entries follow the same state order as in fmi2GetDerivatives and fmi2GetContinuousStates,
// and nx has to be the number of continuous states.
VUX_EXPORT fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[],
                                              size_t nx) noexcept;
VUX_EXPORT fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real derivatives[],
                                         size_t nx) noexcept;
// A change of sign in an indicator between two points tells the host that a state event lies
// between them.
VUX_EXPORT fmi2Status fmi2GetEventIndicators(fmi2Component c, fmi2Real eventIndicators[],
                                             size_t ni) noexcept;
VUX_EXPORT fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real x[], size_t nx) noexcept;
VUX_EXPORT fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component c, fmi2Real x_nominal[],
                                                        size_t nx) noexcept;

// Co-simulation.
VUX_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                 fmi2Real communicationStepSize,
                                 fmi2Boolean noSetFMUStatePriorToCurrentPoint) noexcept;
