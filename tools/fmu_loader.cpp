/*
 * Fills a table of function pointers from a shared library and supplies callbacks that record what
 * an FMU logs. FmuLibrary::open() looks up each name of kFmi2FunctionNames and stores the address
 * in the slot of Fmi2Api with the same index; one missing name closes the library again.
 * makeCallbacks() hands over the MessageLog as the environment pointer, which recordingLogger()
 * gets back with each message and appends to.
 */
#include "tools/fmu_loader.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "tools/dl_compat.h"

namespace vux_host {

// open() pairs names and slots by index alone: entry 3, fmi2Instantiate, fills the fourth member,
// Instantiate. Two swapped lines would still compile and load, but calls would reach the wrong
// function.
const char* const kFmi2FunctionNames[44] = {
    "fmi2GetTypesPlatform",
    "fmi2GetVersion",
    "fmi2SetDebugLogging",
    "fmi2Instantiate",
    "fmi2FreeInstance",
    "fmi2SetupExperiment",
    "fmi2EnterInitializationMode",
    "fmi2ExitInitializationMode",
    "fmi2Terminate",
    "fmi2Reset",
    "fmi2GetReal",
    "fmi2GetInteger",
    "fmi2GetBoolean",
    "fmi2GetString",
    "fmi2SetReal",
    "fmi2SetInteger",
    "fmi2SetBoolean",
    "fmi2SetString",
    "fmi2GetFMUstate",
    "fmi2SetFMUstate",
    "fmi2FreeFMUstate",
    "fmi2SerializedFMUstateSize",
    "fmi2SerializeFMUstate",
    "fmi2DeSerializeFMUstate",
    "fmi2GetDirectionalDerivative",
    "fmi2EnterEventMode",
    "fmi2NewDiscreteStates",
    "fmi2EnterContinuousTimeMode",
    "fmi2CompletedIntegratorStep",
    "fmi2SetTime",
    "fmi2SetContinuousStates",
    "fmi2GetDerivatives",
    "fmi2GetEventIndicators",
    "fmi2GetContinuousStates",
    "fmi2GetNominalsOfContinuousStates",
    "fmi2SetRealInputDerivatives",
    "fmi2GetRealOutputDerivatives",
    "fmi2DoStep",
    "fmi2CancelStep",
    "fmi2GetStatus",
    "fmi2GetRealStatus",
    "fmi2GetIntegerStatus",
    "fmi2GetBooleanStatus",
    "fmi2GetStringStatus",
};

// Catches a member added or dropped without its name; it cannot notice a changed order.
static_assert(sizeof(Fmi2Api) == 44 * sizeof(void*), "one pointer per entry point");

FmuLibrary::~FmuLibrary() { close(); }

bool FmuLibrary::open(const std::string& path) {
  close();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror() forgets its text once read, so it is called once, and a null result must not reach
    // the string.
    const char* why = dlerror();
    error_ = why != nullptr ? why : "dlopen failed";
    return false;
  }
  void** slots = reinterpret_cast<void**>(&api_);
  for (int i = 0; i < 44; ++i) {
    slots[i] = dlsym(handle_, kFmi2FunctionNames[i]);
    if (slots[i] == nullptr) {
      error_ = std::string("missing entry point ") + kFmi2FunctionNames[i];
      // close() leaves error_ alone, so the reason outlives the handle.
      close();
      return false;
    }
  }
  return true;
}

void FmuLibrary::close() {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
  // Pointers into an unloaded library must not stay callable, so the table goes back to nulls.
  api_ = Fmi2Api{};
}

bool MessageLog::contains(const std::string& text) const {
  for (const LoggedMessage& m : messages) {
    if (m.text == text) return true;
  }
  return false;
}

void recordingLogger(fmi2ComponentEnvironment env, fmi2String instanceName, fmi2Status status,
                     fmi2String category, fmi2String message, ...) {
  va_list args;
  va_start(args, message);
  va_list measure;
  // vsnprintf uses up the argument list it reads, so the measuring pass gets a copy and the
  // writing pass the original.
  va_copy(measure, args);
  int n = vsnprintf(nullptr, 0, message, measure);
  va_end(measure);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) vsnprintf(text.data(), text.size() + 1, message, args);
  va_end(args);
  auto* log = static_cast<MessageLog*>(env);
  if (log == nullptr) return;
  if (log->echo) {
    fprintf(stderr, "[%s] %s %s: %s\n", statusName(status), instanceName ? instanceName : "",
            category ? category : "", text.c_str());
  }
  log->messages.push_back(
      {instanceName ? instanceName : "", status, category ? category : "", text});
}

fmi2CallbackFunctions makeCallbacks(MessageLog* log) {
  // The null is stepFinished. The log is held by pointer and must outlive every instance that uses
  // these callbacks.
  return fmi2CallbackFunctions{recordingLogger, calloc, free, nullptr, log};
}

const char* statusName(fmi2Status status) {
  switch (status) {
    case fmi2OK: return "OK";
    case fmi2Warning: return "Warning";
    case fmi2Discard: return "Discard";
    case fmi2Error: return "Error";
    case fmi2Fatal: return "Fatal";
    case fmi2Pending: return "Pending";
  }
  return "Unknown";
}

}  // namespace vux_host
