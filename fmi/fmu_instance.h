#pragma once
// The record behind every fmi2Component handle, its state machine, the
// call-sequence table that guards every entry point, the argument checks and
// the logging categories that decide what reaches the host's logger.
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fmi/fmi2_types.h"
#include "simulation/relations.h"
#include "simulation/simulation_data.h"
#include "util/errors.h"
#include "util/memory_pool.h"

struct CoSimSolverInfo;
struct FmuStateSnapshot;

inline constexpr int NUMBER_OF_CATEGORIES = 11;

enum ModelState : int32_t {
  model_state_start_end = 1 << 0,
  model_state_instantiated = 1 << 1,
  model_state_initialization_mode = 1 << 2,
  model_state_cs_step_complete = 1 << 3,
  model_state_cs_step_in_progress = 1 << 4,
  model_state_cs_step_failed = 1 << 5,
  model_state_cs_step_canceled = 1 << 6,
  model_state_me_event_mode = 1 << 7,
  model_state_me_continuous_time_mode = 1 << 8,
  model_state_terminated = 1 << 9,
  model_state_error = 1 << 10,
  model_state_fatal = 1 << 11,
};

struct FmuInstance {
  const char* instanceName;
  int32_t fmuKind;
  const char* guid;
  fmi2CallbackFunctions hostCallbacks;
  int32_t loggingOn;
  int32_t logCategories[NUMBER_OF_CATEGORIES];
  fmi2ComponentEnvironment componentEnvironment;
  int32_t state;
  fmi2EventInfo eventInfo;
  CoSimSolverInfo* coSimSolverInfo;
  SimulationData* simulationData;
  ThreadData* threadData;
  ThreadData* parentThreadData;
  int32_t toleranceDefined;
  double hostTolerance;
  double hostStartTime;
  int32_t stopTimeDefined;
  double hostStopTime;
  int32_t needUpdate;
  int32_t hasFmiJacobian;
  int32_t hasFmiInitJacobian;
  AnalyticJacobian* fmiJacobian;
  AnalyticJacobian* fmiInitJacobian;
  double* stateBuffer;
  double* derivativeBuffer;
  double* eventIndicatorBuffer;
  // What the calling thread held before the outermost setThreadData, and how
  // deeply setThreadData is nested (an evaluating call may run another one).
  ThreadData* savedThreadData;
  int32_t threadDataDepth;
  // The snapshots handed to the host and not freed yet; freed with the
  // instance.
  FmuStateSnapshot* liveSnapshots;
  // The instance's zero-crossing tolerance, the thread's while its calls run,
  // and the thread's own, put back when they end.
  double zeroCrossingTolerance;
  double savedZeroCrossingTolerance;
};

// ---------------------------------------------------------------------------
// States and call sequences

// One state with the name messages use, and the name for an instance of the
// other FMU kind, for which the state is not one it can be in.
struct ModelStateName {
  ModelState state;
  const char* name;
  const char* nameForOtherKind;
};

inline constexpr std::array<ModelStateName, 12> MODEL_STATE_NAMES = {{
    {model_state_start_end, "model_state_start_end", "model_state_start_end"},
    {model_state_instantiated, "model_state_instantiated", "model_state_instantiated"},
    {model_state_initialization_mode, "model_state_initialization_mode",
     "model_state_initialization_mode"},
    {model_state_cs_step_complete, "model_state_cs_step_complete",
     "model_state_cs_step_complete (invalid!)"},
    {model_state_cs_step_in_progress, "model_state_cs_step_in_progress",
     "model_state_cs_step_in_progress (invalid!)"},
    {model_state_cs_step_failed, "model_state_cs_step_failed",
     "model_state_cs_step_failed (invalid!)"},
    {model_state_cs_step_canceled, "model_state_cs_step_canceled",
     "model_state_cs_step_canceled (invalid!)"},
    {model_state_me_event_mode, "model_state_me_event_mode",
     "model_state_me_event_mode (invalid!)"},
    {model_state_me_continuous_time_mode, "model_state_me_continuous_time_mode",
     "model_state_me_continuous_time_mode (invalid!)"},
    {model_state_terminated, "model_state_terminated", "model_state_terminated"},
    {model_state_error, "model_state_error", "model_state_error"},
    {model_state_fatal, "model_state_fatal", "model_state_fatal"},
}};

// The states in which a function may be called, per FMU kind. A mask of 0
// refuses every state of that kind.
struct CallSequence {
  const char* function;
  int32_t modelExchange;
  int32_t coSimulation;
};

inline constexpr int32_t kEveryState = 0xFFF;

inline constexpr std::array<CallSequence, 33> CALL_SEQUENCES = {{
    {"fmi2SetDebugLogging", 0x786, 0x67E},
    {"fmi2SetupExperiment", 0x2, 0x2},
    {"fmi2EnterInitializationMode", 0x2, 0x2},
    {"fmi2ExitInitializationMode", 0x4, 0x4},
    {"fmi2Terminate", 0x180, 0x28},
    {"fmi2Reset", 0x786, 0x66E},
    {"fmi2FreeInstance", 0x786, 0x66E},
    {"fmi2GetReal", 0x784, 0x66C},
    {"fmi2GetInteger", 0x784, 0x66C},
    {"fmi2GetBoolean", 0x784, 0x66C},
    {"fmi2GetString", 0x784, 0x66C},
    {"fmi2GetDirectionalDerivative", 0x784, 0x66C},
    {"fmi2SetReal", 0x186, 0xE},
    {"fmi2SetInteger", 0x86, 0xE},
    {"fmi2SetBoolean", 0x86, 0xE},
    {"fmi2SetString", 0x86, 0xE},
    {"fmi2GetFMUstate", 0x86, 0xE},
    {"fmi2SetFMUstate", 0x86, 0xE},
    {"fmi2FreeFMUstate", 0x86, 0xE},
    {"fmi2EnterEventMode", 0x180, 0},
    {"fmi2SetTime", 0x180, 0},
    {"fmi2NewDiscreteStates", 0x80, 0},
    {"fmi2EnterContinuousTimeMode", 0x80, 0},
    {"fmi2CompletedIntegratorStep", 0x100, 0},
    {"fmi2SetContinuousStates", 0x184, 0},
    {"fmi2GetDerivatives", 0x784, 0},
    {"fmi2GetEventIndicators", 0x784, 0},
    {"fmi2GetContinuousStates", 0x784, 0},
    {"fmi2GetNominalsOfContinuousStates", 0x786, 0},
    {"fmi2SetRealInputDerivatives", 0, 0xE},
    {"fmi2GetRealOutputDerivatives", 0, 0x668},
    {"fmi2DoStep", 0, 0x8},
    {"fmi2SetExternalFunction", 0x2, kEveryState},
}};

inline constexpr size_t kNoCallSequence = CALL_SEQUENCES.size();

// Row of a function in CALL_SEQUENCES, or kNoCallSequence.
constexpr size_t callSequenceIndex(std::string_view function) {
  for (size_t i = 0; i < CALL_SEQUENCES.size(); ++i) {
    if (function == CALL_SEQUENCES[i].function) return i;
  }
  return kNoCallSequence;
}

constexpr const CallSequence* findCallSequence(std::string_view function) {
  const size_t index = callSequenceIndex(function);
  return index < CALL_SEQUENCES.size() ? &CALL_SEQUENCES[index] : nullptr;
}

// A function's row of the call-sequence table, looked up while compiling so
// that a name missing from the table does not build.
struct FmiCall {
  consteval FmiCall(const char* function) : index(callSequenceIndex(function)) {
    if (index == kNoCallSequence) throw "function missing from CALL_SEQUENCES";
  }
  size_t index;
};

// Name of the instance's state for messages.
const char* stateToString(const FmuInstance* comp);

// True when the call must be refused: no instance (no message), or a state
// outside the mask of the instance's kind (message, then the error state).
// An instance of neither kind passes.
bool invalidState(FmuInstance* comp, const char* function, int32_t modelExchangeMask,
                  int32_t coSimulationMask);

// The first thing every entry point that takes an instance does:
//   if (invalidCall(comp, "fmi2DoStep")) return fmi2Error;
// True when the call must be refused (no instance, or a state its mask does
// not allow). An allowed state is decided inline: the check runs before
// every read of a value.
inline bool invalidCall(FmuInstance* comp, FmiCall call) {
  const CallSequence& entry = CALL_SEQUENCES[call.index];
  if (comp != nullptr) {
    const int32_t mask = comp->fmuKind == fmi2ModelExchange ? entry.modelExchange
                         : comp->fmuKind == fmi2CoSimulation ? entry.coSimulation
                                                             : 0;
    if ((comp->state & mask) != 0) return false;
  }
  return invalidState(comp, entry.function, entry.modelExchange, entry.coSimulation);
}

// ---------------------------------------------------------------------------
// Argument checks. Each takes a present instance; a failing check moves it to
// the error state whatever the logging flags say and reports under
// "logStatusError".

// The reports of the checks below, out of line: the checks pass before
// every value read, and only their failures need the code of a message.
bool reportNullPointer(FmuInstance* comp, const char* function, const char* argument);
bool reportVrOutOfRange(FmuInstance* comp, const char* function, fmi2ValueReference vr);
bool reportInvalidNumber(FmuInstance* comp, const char* function, size_t number, size_t expected);

inline bool nullPointer(FmuInstance* comp, const char* function, const char* argument,
                        const void* pointer) {
  return pointer == nullptr && reportNullPointer(comp, function, argument);
}
inline bool vrOutOfRange(FmuInstance* comp, const char* function, fmi2ValueReference vr,
                         unsigned int limit) {
  return vr >= limit && reportVrOutOfRange(comp, function, vr);
}
inline bool invalidNumber(FmuInstance* comp, const char* function, size_t number,
                          size_t expected) {
  return number != expected && reportInvalidNumber(comp, function, number, expected);
}
// Reports the function as not implemented; leaves the state alone. A missing
// instance gives fmi2Error without a message.
fmi2Status unsupportedFunction(FmuInstance* comp, const char* function);

// ---------------------------------------------------------------------------
// Host logging

enum class LogCategory : int32_t {
  events = 0,
  singularLinearSystems = 1,
  nonlinearSystems = 2,
  dynamicStateSelection = 3,
  statusWarning = 4,
  statusDiscard = 5,
  statusError = 6,
  statusFatal = 7,
  statusPending = 8,
  all = 9,
  fmi2Call = 10,
};

inline constexpr std::array<const char*, NUMBER_OF_CATEGORIES> logCategoriesNames = {
    "logEvents",
    "logSingularLinearSystems",
    "logNonlinearSystems",
    "logDynamicStateSelection",
    "logStatusWarning",
    "logStatusDiscard",
    "logStatusError",
    "logStatusFatal",
    "logStatusPending",
    "logAll",
    "logFmi2Call",
};

// True when the category exists and it or "logAll" is on. False for no
// instance.
inline bool isCategoryLogged(const FmuInstance* comp, LogCategory category) {
  const auto index = static_cast<uint32_t>(category);
  if (comp == nullptr || index >= static_cast<uint32_t>(NUMBER_OF_CATEGORIES)) return false;
  return comp->logCategories[index] != 0 ||
         comp->logCategories[static_cast<size_t>(LogCategory::all)] != 0;
}

// One call of the host's logger with the instance's environment and name.
// The host formats the message, so the format and its arguments go through
// untouched; inlined so that the arguments can be passed on as they are, and
// format-checked at every call site.
#if defined(__clang__)
// Clang has no __builtin_va_arg_pack: the arguments pass on as a pack, with
// the format checked by the GCC build only.
template <class... Args>
inline void hostLog(const FmuInstance* comp, fmi2Status status, const char* category,
                    const char* format, Args... args) {
  comp->hostCallbacks.logger(comp->componentEnvironment, comp->instanceName, status, category,
                             format, args...);
}

template <class... Args>
inline void filteredLog(const FmuInstance* comp, fmi2Status status, LogCategory category,
                        const char* format, Args... args) {
  if (isCategoryLogged(comp, category)) {
    comp->hostCallbacks.logger(comp->componentEnvironment, comp->instanceName, status,
                               logCategoriesNames[static_cast<size_t>(category)], format,
                               args...);
  }
}
#else
[[gnu::always_inline]] inline void hostLog(const FmuInstance* comp, fmi2Status status,
                                           const char* category, const char* format, ...)
    VUX_PRINTF(4, 5);
[[gnu::always_inline]] inline void hostLog(const FmuInstance* comp, fmi2Status status,
                                           const char* category, const char* format, ...) {
  comp->hostCallbacks.logger(comp->componentEnvironment, comp->instanceName, status, category,
                             format, __builtin_va_arg_pack());
}

// The same, sent only when the category is logged.
[[gnu::always_inline]] inline void filteredLog(const FmuInstance* comp, fmi2Status status,
                                               LogCategory category, const char* format, ...)
    VUX_PRINTF(4, 5);
[[gnu::always_inline]] inline void filteredLog(const FmuInstance* comp, fmi2Status status,
                                               LogCategory category, const char* format, ...) {
  if (isCategoryLogged(comp, category)) {
    comp->hostCallbacks.logger(comp->componentEnvironment, comp->instanceName, status,
                               logCategoriesNames[static_cast<size_t>(category)], format,
                               __builtin_va_arg_pack());
  }
}
#endif

// ---------------------------------------------------------------------------
// Thread data around the calls that evaluate the model

// The calling thread's own variables that the thread data swaps. A call's
// scope looks them up once for both of its ends: each lookup asks the
// dynamic linker for the thread's block.
struct ThreadLocals {
  double* zeroCrossingTolerance;
  MemoryPoolBlock** pool;
};
inline ThreadLocals threadLocals() { return {&tolZC, &memory_pools}; }

// Stores the instance's ThreadData for the calling thread and remembers what
// the thread held, so that errors raised without a ThreadData find this
// instance; the instance's zero-crossing tolerance likewise. Nests: only the
// outermost call remembers.
inline void setThreadData(FmuInstance* comp, const ThreadLocals& thread = threadLocals()) {
  if (comp->threadDataDepth++ == 0) {
    comp->savedThreadData = jex_threadData();
    comp->savedZeroCrossingTolerance = *thread.zeroCrossingTolerance;
    *thread.zeroCrossingTolerance = comp->zeroCrossingTolerance;
  }
  jex_setThreadData(comp->threadData);
}
// Puts back what the outermost setThreadData found (when this closes it),
// keeping the tolerance the call left for the instance, then releases every
// memory-pool block of the thread but the newest. Closing the outermost one
// ends the interface call: unless the thread held a ThreadData of its own at
// instantiation, the newest block is then handed out afresh.
inline void resetThreadData(FmuInstance* comp, const ThreadLocals& thread = threadLocals()) {
  const bool callEnds = comp->threadDataDepth > 0 && --comp->threadDataDepth == 0;
  if (callEnds) {
    jex_setThreadData(comp->savedThreadData);
    comp->savedThreadData = nullptr;
    comp->zeroCrossingTolerance = *thread.zeroCrossingTolerance;
    *thread.zeroCrossingTolerance = comp->savedZeroCrossingTolerance;
  }
  // The call's temporaries end with it; without this the newest block keeps
  // filling across calls and a long run takes block after block. A thread
  // with a run time of its own may still hold values in the pool. Rewinding
  // releases the older blocks too.
  if (callEnds && comp->parentThreadData == nullptr) {
    pool_rewind(*thread.pool);
  } else {
    vux_alloc_interface.collect_a_little();
  }
}

// ---------------------------------------------------------------------------
// FMI assertion hooks (installed into vux_assert and vux_assert_warning)

void vux_assert_fmi_common(ThreadData* threadData, fmi2Status status, LogCategory category,
                           SourceInfo info, const char* format, va_list args) VUX_PRINTF(5, 0);
// Reports under "logStatusError" and unwinds to the outermost recovery point
// of the given, or else the calling thread's, ThreadData.
[[noreturn]] void vux_assert_fmi(ThreadData* threadData, SourceInfo info, const char* format, ...)
    VUX_PRINTF(3, 4);
// Reports under "logStatusWarning" through the calling thread's ThreadData
// and returns; without one it sends nothing.
void vux_assert_fmi_warning(SourceInfo info, const char* format, ...) VUX_PRINTF(2, 3);

// ---------------------------------------------------------------------------
// External functions: built for completeness, neither exported nor called.

fmi2Status fmi2SetExternalFunction(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                   const void* const value[]) noexcept;
fmi2Status setExternalFunction(FmuInstance* comp, fmi2ValueReference vr,
                               const void* value) noexcept;
