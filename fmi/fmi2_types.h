/*
 * Holds only aliases, enums, constants and plain structs, so a separately built host can exchange
 * them by binary layout; changing a width, an enum value or the field order breaks that exchange
 * without a compile error.
 */
#pragma once
// FMI 2.0 types as the standard's published ABI defines them (platform
// "default", version "2.0").
#include <cstddef>

using fmi2Component = void*;
using fmi2ComponentEnvironment = void*;
using fmi2FMUstate = void*;
using fmi2ValueReference = unsigned int;
using fmi2Real = double;
using fmi2Integer = int;
using fmi2Boolean = int;
using fmi2Char = char;
using fmi2String = const fmi2Char*;
using fmi2Byte = char;

// The type is a plain int, so a host can pass 2: a test against fmi2False takes it as true, while
// a comparison with fmi2True does not.
inline constexpr fmi2Boolean fmi2True = 1;
inline constexpr fmi2Boolean fmi2False = 0;

#define fmi2TypesPlatform "default"
#define fmi2Version "2.0"

// Severity rises from 0 to 4, but fmi2Pending (5) is no failure, so a test like status >=
// fmi2Error would wrongly catch it.
enum fmi2Status {
  fmi2OK = 0,
  fmi2Warning = 1,
  fmi2Discard = 2,
  fmi2Error = 3,
  fmi2Fatal = 4,
  fmi2Pending = 5
};

// The C ABI's width: a host may pass any int, and every value must be one
// the type can hold.
enum fmi2Type : int { fmi2ModelExchange = 0, fmi2CoSimulation = 1 };

enum fmi2StatusKind {
  fmi2DoStepStatus = 0,
  fmi2PendingStatus = 1,
  fmi2LastSuccessfulTime = 2,
  fmi2Terminated = 3
};

using fmi2CallbackLogger = void (*)(fmi2ComponentEnvironment componentEnvironment,
                                    fmi2String instanceName, fmi2Status status,
                                    fmi2String category, fmi2String message, ...);
using fmi2CallbackAllocateMemory = void* (*)(size_t nobj, size_t size);
using fmi2CallbackFreeMemory = void (*)(void* obj);
using fmi2StepFinished = void (*)(fmi2ComponentEnvironment componentEnvironment,
                                  fmi2Status status);

struct fmi2CallbackFunctions {
  // Variadic: the arguments after message must match its printf-style format.
  fmi2CallbackLogger logger;
  fmi2CallbackAllocateMemory allocateMemory;
  // Blocks from allocateMemory must come back through this pointer, since the host's allocator
  // need not be the C heap.
  fmi2CallbackFreeMemory freeMemory;
  fmi2StepFinished stepFinished;
  fmi2ComponentEnvironment componentEnvironment;
};

struct fmi2EventInfo {
  fmi2Boolean newDiscreteStatesNeeded;
  fmi2Boolean terminateSimulation;
  fmi2Boolean nominalsOfContinuousStatesChanged;
  fmi2Boolean valuesOfContinuousStatesChanged;
  fmi2Boolean nextEventTimeDefined;
  // Meaningful only while nextEventTimeDefined is true.
  fmi2Real nextEventTime;
};
