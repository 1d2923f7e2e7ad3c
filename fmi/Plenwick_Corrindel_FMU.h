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
