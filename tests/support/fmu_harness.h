#pragma once
// A host in a test: the built library loaded with dlopen, callbacks that
// record every message and count every allocation, and the few steps every
// host-level test takes (instantiate, initialize, read a value).
//
// Header only: it reads the library's path from the compile definitions of
// the test programs, which the support library does not have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fmi/Plenwick_Corrindel_FMU.h"
#include "fmi/fmi2_types.h"
#include "fmi/fmu_instance.h"
#include "model/Plenwick_Corrindel_guid.h"
#include "tests/support/process_state.h"
#include "tools/dl_compat.h"
#include "tools/fmu_loader.h"
#include "util/file_util.h"

namespace vux_test {

// The library's entry points, resolved once per test process like a host
// does. An entry the library does not export stays null (the loader of
// tools/ insists on all 44).
inline const vux_host::Fmi2Api& fmuLibrary() {
  static const vux_host::Fmi2Api api = [] {
    vux_host::Fmi2Api entries{};
    void* handle = dlopen(VUX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      ADD_FAILURE() << "cannot load " << VUX_LIBRARY_PATH << ": " << dlerror();
      return entries;
    }
    void** slots = reinterpret_cast<void**>(&entries);
    for (int i = 0; i < 44; ++i) slots[i] = dlsym(handle, vux_host::kFmi2FunctionNames[i]);
    return entries;
  }();
  return api;
}

// The same entry points from the run time the test program is linked with,
// so that a test can reach what the loaded library keeps inside (the
// hysteresis, the log streams); the test's process-wide state is then the
// instance's too.
inline const vux_host::Fmi2Api& linkedLibrary() {
  static const vux_host::Fmi2Api api = {
      .GetTypesPlatform = fmi2GetTypesPlatform,
      .GetVersion = fmi2GetVersion,
      .SetDebugLogging = fmi2SetDebugLogging,
      .Instantiate = fmi2Instantiate,
      .FreeInstance = fmi2FreeInstance,
      .SetupExperiment = fmi2SetupExperiment,
      .EnterInitializationMode = fmi2EnterInitializationMode,
      .ExitInitializationMode = fmi2ExitInitializationMode,
      .Terminate = fmi2Terminate,
      .Reset = fmi2Reset,
      .GetReal = fmi2GetReal,
      .GetInteger = fmi2GetInteger,
      .GetBoolean = fmi2GetBoolean,
      .GetString = fmi2GetString,
      .SetReal = fmi2SetReal,
      .SetInteger = fmi2SetInteger,
      .SetBoolean = fmi2SetBoolean,
      .SetString = fmi2SetString,
      .GetFMUstate = fmi2GetFMUstate,
      .SetFMUstate = fmi2SetFMUstate,
      .FreeFMUstate = fmi2FreeFMUstate,
      .SerializedFMUstateSize = fmi2SerializedFMUstateSize,
      .SerializeFMUstate = fmi2SerializeFMUstate,
      .DeSerializeFMUstate = fmi2DeSerializeFMUstate,
      .GetDirectionalDerivative = fmi2GetDirectionalDerivative,
      .EnterEventMode = fmi2EnterEventMode,
      .NewDiscreteStates = fmi2NewDiscreteStates,
      .EnterContinuousTimeMode = fmi2EnterContinuousTimeMode,
      .CompletedIntegratorStep = fmi2CompletedIntegratorStep,
      .SetTime = fmi2SetTime,
      .SetContinuousStates = fmi2SetContinuousStates,
      .GetDerivatives = fmi2GetDerivatives,
      .GetEventIndicators = fmi2GetEventIndicators,
      .GetContinuousStates = fmi2GetContinuousStates,
      .GetNominalsOfContinuousStates = fmi2GetNominalsOfContinuousStates,
      .SetRealInputDerivatives = fmi2SetRealInputDerivatives,
      .GetRealOutputDerivatives = fmi2GetRealOutputDerivatives,
      .DoStep = fmi2DoStep,
      .CancelStep = fmi2CancelStep,
      .GetStatus = fmi2GetStatus,
      .GetRealStatus = fmi2GetRealStatus,
      .GetIntegerStatus = fmi2GetIntegerStatus,
      .GetBooleanStatus = fmi2GetBooleanStatus,
      .GetStringStatus = fmi2GetStringStatus,
  };
  return api;
}

inline std::string fileUri(const std::string& directory) { return "file://" + directory; }

inline std::string builtResourcesDirectory() { return VUX_BINARY_DIR "/fmu/resources"; }

// A resources directory of the test's own, with a settings file of the
// test's choosing, or none; removed with the object.
class SettingsDirectory {
 public:
  explicit SettingsDirectory(const std::optional<std::string>& settings) {
    char pattern[] = "/tmp/vux_settings_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      ADD_FAILURE() << "no temporary directory for the settings";
      return;
    }
    directory_ = pattern;
    if (settings) std::ofstream(settingsFile(), std::ios::trunc) << *settings;
  }
  ~SettingsDirectory() {
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
  }
  SettingsDirectory(const SettingsDirectory&) = delete;
  SettingsDirectory& operator=(const SettingsDirectory&) = delete;

  std::string uri() const { return fileUri(directory_); }
  std::string settingsFile() const { return directory_ + "/Plenwick_Corrindel_flags.json"; }

 private:
  std::string directory_;
};

// What the host's allocateMemory and freeMemory saw, and an optional refusal
// of the n-th allocation (counting from 0).
struct AllocationCounter {
  long allocations = 0;
  long frees = 0;
  long failAt = -1;
  long live() const { return allocations - frees; }
};

// allocateMemory takes no environment: the counter of the running test.
inline AllocationCounter* activeCounter = nullptr;

inline void* countingCalloc(size_t n, size_t size) {
  AllocationCounter* counter = activeCounter;
  if (counter != nullptr && counter->allocations++ == counter->failAt) {
    --counter->allocations;
    counter->failAt = -1;
    return nullptr;
  }
  // calloc(0) may answer null; a host gives a valid block for any request.
  return std::calloc(std::max<size_t>(n, 1), std::max<size_t>(size, 1));
}

inline void countingFree(void* p) {
  if (p != nullptr && activeCounter != nullptr) ++activeCounter->frees;
  std::free(p);
}

// The instance behind a handle. The test and the library are built from the
// same record, so a test may look at what no FMI function shows.
inline FmuInstance* instanceOf(fmi2Component c) { return static_cast<FmuInstance*>(c); }

// Every state a host can bring an instance into, each with the calls that
// take a fresh instance there.
struct ReachableState {
  const char* what;
  fmi2Type kind;
  int32_t state;
  const char* name;  // as messages name it
  std::function<void(const vux_host::Fmi2Api&, fmi2Component)> reach;
};

inline std::vector<ReachableState> reachableStates() {
  using Api = vux_host::Fmi2Api;
  const auto none = [](const Api&, fmi2Component) {};
  const auto initializing = [](const Api& fmi, fmi2Component c) {
    ASSERT_EQ(fmi.EnterInitializationMode(c), fmi2OK);
  };
  const auto initialized = [](const Api& fmi, fmi2Component c) {
    ASSERT_EQ(fmi.EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmi.ExitInitializationMode(c), fmi2OK);
  };
  const auto continuous = [=](const Api& fmi, fmi2Component c) {
    initialized(fmi, c);
    ASSERT_EQ(fmi.EnterContinuousTimeMode(c), fmi2OK);
  };
  const auto terminated = [=](const Api& fmi, fmi2Component c) {
    initialized(fmi, c);
    ASSERT_EQ(fmi.Terminate(c), fmi2OK);
  };
  // Through a refused call.
  const auto failed = [](const Api& fmi, fmi2Component c) {
    EXPECT_EQ(fmi.Terminate(c), fmi2Error);
  };
  return {
      {"model exchange, instantiated", fmi2ModelExchange, model_state_instantiated,
       "model_state_instantiated", none},
      {"model exchange, initialization", fmi2ModelExchange, model_state_initialization_mode,
       "model_state_initialization_mode", initializing},
      {"model exchange, event mode", fmi2ModelExchange, model_state_me_event_mode,
       "model_state_me_event_mode", initialized},
      {"model exchange, continuous time", fmi2ModelExchange, model_state_me_continuous_time_mode,
       "model_state_me_continuous_time_mode", continuous},
      {"model exchange, terminated", fmi2ModelExchange, model_state_terminated,
       "model_state_terminated", terminated},
      {"model exchange, error", fmi2ModelExchange, model_state_error, "model_state_error", failed},
      {"co-simulation, instantiated", fmi2CoSimulation, model_state_instantiated,
       "model_state_instantiated", none},
      {"co-simulation, initialization", fmi2CoSimulation, model_state_initialization_mode,
       "model_state_initialization_mode", initializing},
      {"co-simulation, step complete", fmi2CoSimulation, model_state_cs_step_complete,
       "model_state_cs_step_complete", initialized},
      {"co-simulation, terminated", fmi2CoSimulation, model_state_terminated,
       "model_state_terminated", terminated},
      {"co-simulation, error", fmi2CoSimulation, model_state_error, "model_state_error", failed},
  };
}

class FmuHarness : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    fmi = &fmuLibrary();
    ASSERT_NE(fmi->Instantiate, nullptr);
    activeCounter = &counter;
    callbacks = fmi2CallbackFunctions{vux_host::recordingLogger, countingCalloc, countingFree,
                                      nullptr, &log};
  }

  void TearDown() override {
    for (fmi2Component c : alive) fmi->FreeInstance(c);
    alive.clear();
    activeCounter = nullptr;
    RuntimeTest::TearDown();
  }

  static std::string resourcesUri() { return fileUri(builtResourcesDirectory()); }

  // An instance of the model with the harness's callbacks, freed at the end
  // of the test. Null when the library refused.
  fmi2Component instantiate(fmi2Type kind, fmi2Boolean loggingOn = fmi2True,
                            const std::string& resources = resourcesUri(),
                            const char* name = "collector") {
    fmi2Component c =
        fmi->Instantiate(name, kind, kGuid, resources.c_str(), &callbacks, fmi2False, loggingOn);
    if (c != nullptr) alive.push_back(c);
    return c;
  }

  void freeInstance(fmi2Component c) {
    alive.erase(std::remove(alive.begin(), alive.end(), c), alive.end());
    fmi->FreeInstance(c);
  }

  void initialize(fmi2Component c) {
    ASSERT_EQ(fmi->EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmi->ExitInitializationMode(c), fmi2OK);
  }

  // Instantiated and initialized: event mode (model exchange) or step
  // complete (co-simulation).
  fmi2Component initialized(fmi2Type kind) {
    fmi2Component c = instantiate(kind);
    EXPECT_NE(c, nullptr);
    if (c != nullptr) initialize(c);
    return c;
  }

  double real(fmi2Component c, fmi2ValueReference vr) {
    double value = 0.0;
    EXPECT_EQ(fmi->GetReal(c, &vr, 1, &value), fmi2OK) << "reading #r" << vr;
    return value;
  }

  void setReal(fmi2Component c, fmi2ValueReference vr, double value) {
    EXPECT_EQ(fmi->SetReal(c, &vr, 1, &value), fmi2OK) << "writing #r" << vr;
  }

  static int32_t stateOf(fmi2Component c) { return instanceOf(c)->state; }

  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const vux_host::LoggedMessage& m : log.messages) result.push_back(m.text);
    return result;
  }

  std::vector<std::string> texts(const std::string& category) const {
    std::vector<std::string> result;
    for (const vux_host::LoggedMessage& m : log.messages) {
      if (m.category == category) result.push_back(m.text);
    }
    return result;
  }

  // The message with this text, or null.
  const vux_host::LoggedMessage* message(const std::string& text) const {
    for (const vux_host::LoggedMessage& m : log.messages) {
      if (m.text == text) return &m;
    }
    return nullptr;
  }

  // The one message sent since the log was last cleared.
  void expectOnlyMessage(fmi2Status status, const std::string& category,
                         const std::string& text) const {
    ASSERT_EQ(log.messages.size(), 1u) << ::testing::PrintToString(texts());
    EXPECT_EQ(log.messages[0].status, status);
    EXPECT_EQ(log.messages[0].category, category);
    EXPECT_EQ(log.messages[0].text, text);
  }

  static constexpr const char* kGuid = PLENWICK_CORRINDEL_GUID;

  const vux_host::Fmi2Api* fmi = nullptr;
  vux_host::MessageLog log;
  AllocationCounter counter;
  fmi2CallbackFunctions callbacks{};
  std::vector<fmi2Component> alive;
};

}  // namespace vux_test
