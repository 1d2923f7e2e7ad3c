/*
 * Holds the out-of-line half of the instance's guards and messages: it refuses calls made in the
 * wrong state, reports bad arguments, and carries model assertions to the host's logger. The
 * inline checks decide the passing case themselves and come here on failure, where the instance is
 * moved to the error state and true is returned. Assertions find their instance through the
 * ThreadData, either the one given or the calling thread's. An error then unwinds, while a warning
 * returns to the model.
 */
#include "fmi/fmu_instance.h"

#include "simulation/relations.h"
#include "util/memory_pool.h"
#include "util/modelica_string.h"

namespace {

// States that only an instance of the other kind can be in.
constexpr int32_t kCoSimulationStates = model_state_cs_step_complete |
                                        model_state_cs_step_in_progress |
                                        model_state_cs_step_failed | model_state_cs_step_canceled;
constexpr int32_t kModelExchangeStates =
    model_state_me_event_mode | model_state_me_continuous_time_mode;

}  // namespace

const char* stateToString(const FmuInstance* comp) {
  if (comp == nullptr) return "Unknown";
  int32_t otherKindStates;
  switch (comp->fmuKind) {
    case fmi2ModelExchange:
      otherKindStates = kCoSimulationStates;
      break;
    case fmi2CoSimulation:
      otherKindStates = kModelExchangeStates;
      break;
    default:
      return "Unknown";
  }
  // The state is compared as a whole, not bit by bit, so a value that is not exactly one listed
  // state gives "Unknown". A model exchange instance in model_state_cs_step_complete gets the name
  // marked as invalid.
  for (const ModelStateName& entry : MODEL_STATE_NAMES) {
    if (comp->state == entry.state) {
      return (entry.state & otherKindStates) != 0 ? entry.nameForOtherKind : entry.name;
    }
  }
  return "Unknown";
}

// Picks the mask of the instance's kind and tests the state bit against it. For fmi2Terminate in
// model exchange the mask is 0x180: event mode (0x80) passes, while instantiated (0x2) shares no
// bit, so it is reported and the instance goes to the error state. That state (0x400) is within
// the 0x786 mask of fmi2Reset, so a reset is still allowed afterwards.
bool invalidState(FmuInstance* comp, const char* function, int32_t modelExchangeMask,
                  int32_t coSimulationMask) {
  if (comp == nullptr) return true;
  const char* format;
  int32_t mask;
  switch (comp->fmuKind) {
    case fmi2ModelExchange:
      mask = modelExchangeMask;
      format = "%s: Illegal model exchange call sequence. %s is not allowed in %s state.";
      break;
    case fmi2CoSimulation:
      mask = coSimulationMask;
      format = "%s: Illegal co-simulation call sequence. %s is not allowed in %s state.";
      break;
    default:
      return false;
  }
  if ((comp->state & mask) != 0) return false;
  // The message names the state the call was refused in, before the change.
  filteredLog(comp, fmi2Error, LogCategory::statusError, format, function, function,
              stateToString(comp));
  comp->state = model_state_error;
  return true;
}

// Returns true in every case, so that the inline check joining it with && gives true exactly when
// the pointer is null. The state changes even if the message is filtered out.
bool reportNullPointer(FmuInstance* comp, const char* function, const char* argument) {
  comp->state = model_state_error;
  filteredLog(comp, fmi2Error, LogCategory::statusError, "%s: Invalid argument %s = NULL.",
              function, argument);
  return true;
}

bool reportVrOutOfRange(FmuInstance* comp, const char* function, fmi2ValueReference vr) {
  comp->state = model_state_error;
  filteredLog(comp, fmi2Error, LogCategory::statusError, "%s: Illegal value reference %u.",
              function, vr);
  return true;
}

bool reportInvalidNumber(FmuInstance* comp, const char* function, size_t number,
                         size_t expected) {
  comp->state = model_state_error;
  filteredLog(comp, fmi2Error, LogCategory::statusError,
              "%s: Invalid argument %s = %d. Expected %d.", function, "nx",
              static_cast<int>(number), static_cast<int>(expected));
  return true;
}

fmi2Status unsupportedFunction(FmuInstance* comp, const char* function) {
  if (comp == nullptr) return fmi2Error;
  filteredLog(comp, fmi2Error, LogCategory::statusError, "%s: Function not implemented.", function);
  return fmi2Error;
}

// Formats the message and sends it to the host. The category is tested first, so a message nobody
// wants is never formatted, and a record without an instance is dropped there too. A failed
// formatting still sends an empty text.
void vux_assert_fmi_common(ThreadData* threadData, fmi2Status status, LogCategory category,
                           SourceInfo info, const char* format, va_list args) {
  const FmuInstance* comp = threadData->owningInstance;
  if (!isCategoryLogged(comp, category)) return;
  char* text = nullptr;
  GC_vasprintf(&text, format, args);
  const char* message = text != nullptr ? text : "";
  const char* categoryName = logCategoriesNames[static_cast<size_t>(category)];
  // A start line of 0 means there is no source position to print. The finished text goes through
  // "%s", so a percent sign in it is not read as a format again.
  if (info.lineStart != 0) {
    hostLog(comp, status, categoryName, "%s:%d: %s", info.filename, info.lineStart, message);
  } else {
    hostLog(comp, status, categoryName, "%s", message);
  }
}

// The argument list is closed before the unwind, because control does not come back from it.
void vux_assert_fmi(ThreadData* threadData, SourceInfo info, const char* format, ...) {
  ThreadData* td = threadData != nullptr ? threadData : jex_threadData();
  if (td != nullptr) {
    va_list args;
    va_start(args, format);
    vux_assert_fmi_common(td, fmi2Error, LogCategory::statusError, info, format, args);
    va_end(args);
  }
  // Without a record or its outermost point this reports and aborts.
  jex_unwind_global(td);
}

void vux_assert_fmi_warning(SourceInfo info, const char* format, ...) {
  ThreadData* td = jex_threadData();
  if (td == nullptr) return;
  va_list args;
  va_start(args, format);
  vux_assert_fmi_common(td, fmi2Warning, LogCategory::statusWarning, info, format, args);
  va_end(args);
}

fmi2Status fmi2SetExternalFunction(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                   const void* const value[]) noexcept {
  auto* comp = static_cast<FmuInstance*>(c);
  if (invalidCall(comp, "fmi2SetExternalFunction")) return fmi2Error;
  if (nvr > 0 && (nullPointer(comp, "fmi2SetExternalFunction", "vr[]", vr) ||
                  nullPointer(comp, "fmi2SetExternalFunction", "value[]", value))) {
    return fmi2Error;
  }
  // Depends on loggingOn alone, not on the category flags that filteredLog consults.
  if (comp->loggingOn) hostLog(comp, fmi2OK, "log", "fmi2SetExternalFunction");
  // An empty request succeeds without either array being read, so both may be null in that case.
  if (nvr == 0) return fmi2OK;
  // The model has no external functions: every reference is out of range.
  vrOutOfRange(comp, "fmi2SetExternalFunction", vr[0], 0);
  return fmi2Error;
}

fmi2Status setExternalFunction(FmuInstance*, fmi2ValueReference, const void*) noexcept {
  return fmi2Error;
}
