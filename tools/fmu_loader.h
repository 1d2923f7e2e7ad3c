#pragma once
// Loads an FMI 2.0 shared library the way a host does (dlopen, dlsym) and
// holds its entry points. Used by the host tool and by the host-level tests.
#include <string>
#include <vector>

#include "fmi/fmi2_types.h"

namespace vux_host {

struct Fmi2Api {
  const char* (*GetTypesPlatform)(void);
  const char* (*GetVersion)(void);
  fmi2Status (*SetDebugLogging)(fmi2Component, fmi2Boolean, size_t, const fmi2String[]);
  fmi2Component (*Instantiate)(fmi2String, fmi2Type, fmi2String, fmi2String,
                               const fmi2CallbackFunctions*, fmi2Boolean, fmi2Boolean);
  void (*FreeInstance)(fmi2Component);
  fmi2Status (*SetupExperiment)(fmi2Component, fmi2Boolean, fmi2Real, fmi2Real, fmi2Boolean,
                                fmi2Real);
  fmi2Status (*EnterInitializationMode)(fmi2Component);
  fmi2Status (*ExitInitializationMode)(fmi2Component);
  fmi2Status (*Terminate)(fmi2Component);
  fmi2Status (*Reset)(fmi2Component);
  fmi2Status (*GetReal)(fmi2Component, const fmi2ValueReference[], size_t, fmi2Real[]);
  fmi2Status (*GetInteger)(fmi2Component, const fmi2ValueReference[], size_t, fmi2Integer[]);
  fmi2Status (*GetBoolean)(fmi2Component, const fmi2ValueReference[], size_t, fmi2Boolean[]);
  fmi2Status (*GetString)(fmi2Component, const fmi2ValueReference[], size_t, fmi2String[]);
  fmi2Status (*SetReal)(fmi2Component, const fmi2ValueReference[], size_t, const fmi2Real[]);
  fmi2Status (*SetInteger)(fmi2Component, const fmi2ValueReference[], size_t,
                           const fmi2Integer[]);
  fmi2Status (*SetBoolean)(fmi2Component, const fmi2ValueReference[], size_t,
                           const fmi2Boolean[]);
  fmi2Status (*SetString)(fmi2Component, const fmi2ValueReference[], size_t, const fmi2String[]);
  fmi2Status (*GetFMUstate)(fmi2Component, fmi2FMUstate*);
  fmi2Status (*SetFMUstate)(fmi2Component, fmi2FMUstate);
  fmi2Status (*FreeFMUstate)(fmi2Component, fmi2FMUstate*);
  fmi2Status (*SerializedFMUstateSize)(fmi2Component, fmi2FMUstate, size_t*);
  fmi2Status (*SerializeFMUstate)(fmi2Component, fmi2FMUstate, fmi2Byte[], size_t);
  fmi2Status (*DeSerializeFMUstate)(fmi2Component, const fmi2Byte[], size_t, fmi2FMUstate*);
  fmi2Status (*GetDirectionalDerivative)(fmi2Component, const fmi2ValueReference[], size_t,
                                         const fmi2ValueReference[], size_t, const fmi2Real[],
                                         fmi2Real[]);
  fmi2Status (*EnterEventMode)(fmi2Component);
  fmi2Status (*NewDiscreteStates)(fmi2Component, fmi2EventInfo*);
  fmi2Status (*EnterContinuousTimeMode)(fmi2Component);
  fmi2Status (*CompletedIntegratorStep)(fmi2Component, fmi2Boolean, fmi2Boolean*, fmi2Boolean*);
  fmi2Status (*SetTime)(fmi2Component, fmi2Real);
  fmi2Status (*SetContinuousStates)(fmi2Component, const fmi2Real[], size_t);
  fmi2Status (*GetDerivatives)(fmi2Component, fmi2Real[], size_t);
  fmi2Status (*GetEventIndicators)(fmi2Component, fmi2Real[], size_t);
  fmi2Status (*GetContinuousStates)(fmi2Component, fmi2Real[], size_t);
  fmi2Status (*GetNominalsOfContinuousStates)(fmi2Component, fmi2Real[], size_t);
  fmi2Status (*SetRealInputDerivatives)(fmi2Component, const fmi2ValueReference[], size_t,
                                        const fmi2Integer[], const fmi2Real[]);
  fmi2Status (*GetRealOutputDerivatives)(fmi2Component, const fmi2ValueReference[], size_t,
                                         const fmi2Integer[], fmi2Real[]);
  fmi2Status (*DoStep)(fmi2Component, fmi2Real, fmi2Real, fmi2Boolean);
  fmi2Status (*CancelStep)(fmi2Component);
  fmi2Status (*GetStatus)(fmi2Component, const fmi2StatusKind, fmi2Status*);
  fmi2Status (*GetRealStatus)(fmi2Component, const fmi2StatusKind, fmi2Real*);
  fmi2Status (*GetIntegerStatus)(fmi2Component, const fmi2StatusKind, fmi2Integer*);
  fmi2Status (*GetBooleanStatus)(fmi2Component, const fmi2StatusKind, fmi2Boolean*);
  fmi2Status (*GetStringStatus)(fmi2Component, const fmi2StatusKind, fmi2String*);
};

// The names of the 44 entry points, in the order of Fmi2Api.
extern const char* const kFmi2FunctionNames[44];

class FmuLibrary {
 public:
  FmuLibrary() = default;
  ~FmuLibrary();
  FmuLibrary(const FmuLibrary&) = delete;
  FmuLibrary& operator=(const FmuLibrary&) = delete;

  // Opens the library and resolves every entry point; on failure returns
  // false and error() says why.
  bool open(const std::string& path);
  void close();
  const Fmi2Api& api() const { return api_; }
  const std::string& error() const { return error_; }
  bool isOpen() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
  Fmi2Api api_{};
  std::string error_;
};

// One message the FMU sent through the logger, already formatted.
struct LoggedMessage {
  std::string instanceName;
  fmi2Status status;
  std::string category;
  std::string text;
};

// A logger that formats like a host and keeps every message; the environment
// pointer of the callbacks refers to the MessageLog.
struct MessageLog {
  std::vector<LoggedMessage> messages;
  bool echo = false;  // also print each message on standard error
  void clear() { messages.clear(); }
  bool contains(const std::string& text) const;
};

void recordingLogger(fmi2ComponentEnvironment env, fmi2String instanceName, fmi2Status status,
                     fmi2String category, fmi2String message, ...);

// Callbacks with zero-filling calloc/free and the recording logger.
fmi2CallbackFunctions makeCallbacks(MessageLog* log);

const char* statusName(fmi2Status status);

}  // namespace vux_host
