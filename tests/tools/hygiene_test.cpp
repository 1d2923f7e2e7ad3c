// What the library leaves in a host's process: the names it exports, the
// memory, descriptors and thread-specific keys it keeps after repeated use
// and unloading, and the floating-point environment, locale and working
// directory of the calling thread after every call.
#ifndef _WIN32
#include <dirent.h>
#endif
#include <gtest/gtest.h>
#include <locale.h>
#include <pthread.h>
#include <unistd.h>

#include <cfenv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "tests/support/capture.h"
#include "tests/support/fmu_harness.h"
#include "tests/support/heap_in_use.h"
#ifndef _WIN32
#include "tests/tools/exported_symbols.h"
#endif
#include "tools/dl_compat.h"
#include "tools/fmu_loader.h"

namespace {

using vux_host::Fmi2Api;
using vux_test::FmuHarness;
using vux_test::heapAndMappingsInUse;

#ifdef _WIN32
// Resident memory is not compared on Windows.
size_t residentBytes() { return 0; }
constexpr bool kResidentMemoryIsMeaningful = false;
#else
// Resident memory of the process. The sanitizer keeps freed memory in its
// quarantine, so only the plain build can compare it.
size_t residentBytes() {
  long pages = 0;
  long resident = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  fclose(statm);
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryIsMeaningful = false;
#else
constexpr bool kResidentMemoryIsMeaningful = true;
#endif

int openDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int n = 0;
  while (readdir(dir) != nullptr) ++n;
  closedir(dir);
  return n;
}
#endif

// The lowest free thread-specific key: it rises with every key someone
// created and never deleted.
[[maybe_unused]] pthread_key_t lowestFreeKey() {
  pthread_key_t key{};
  if (pthread_key_create(&key, nullptr) != 0) return static_cast<pthread_key_t>(-1);
  pthread_key_delete(key);
  return key;
}

// ---------------------------------------------------------------------------
// Exported names

#ifndef _WIN32
using vux_test::exportedSymbols;

TEST(SharedLibrary, ExportsTheInterfaceAndTheRunTimeHooksAndNothingElse) {
  std::set<std::string> functions(std::begin(vux_host::kFmi2FunctionNames),
                                  std::end(vux_host::kFmi2FunctionNames));
  functions.insert({
      "printInfo",
      "jex_init",
      "jex_init_nogc",
      "vux_Vastrel_Functions_LinearInterpolation",
      "vux_Vastrel_Functions_Utilities_LinearInterpolation__i",
      "boxptr_Vastrel_Functions_LinearInterpolation",
      "boxptr_Vastrel_Functions_Utilities_LinearInterpolation__i",
  });
  ASSERT_EQ(functions.size(), 51u);
  // The hooks are replaceable: references to functions.
  const std::set<std::string> data = {"jex_thread_data_key",
                                      "jex_init_once",
                                      "vux_assert",
                                      "vux_assert_warning",
                                      "vux_terminate",
                                      "vux_throw",
                                      "vux_assert_withEquationIndexes",
                                      "vux_assert_warning_withEquationIndexes"};

  const std::map<std::string, char> symbols = exportedSymbols(VUX_LIBRARY_PATH);
  std::set<std::string> unexpected;
  for (const auto& [name, type] : symbols) {
    if (functions.count(name) == 1) {
      EXPECT_EQ(type, 'T') << name << " is exported, but not as a function";
    } else if (data.count(name) == 1) {
      EXPECT_TRUE(type == 'B' || type == 'D') << name << " has type " << type;
    } else {
      unexpected.insert(name);
    }
  }
  // Integrator, LAPACK, BLAS, cminpack and C++ names stay inside.
  EXPECT_TRUE(unexpected.empty()) << ::testing::PrintToString(unexpected);
  for (const std::string& name : functions) EXPECT_EQ(symbols.count(name), 1u) << name;
  for (const std::string& name : data) EXPECT_EQ(symbols.count(name), 1u) << name;
}
#endif

// ---------------------------------------------------------------------------
// Memory over many calls

// Measures the plain allocator's counters (the sanitizer's under it); the
// valgrind run leaves it out, its allocator keeps neither.
class MemoryFootprintTest : public FmuHarness {
 protected:
  struct Footprint {
    size_t heap;
    size_t resident;
  };
  static Footprint now() { return {heapAndMappingsInUse(), residentBytes()}; }

  // After the warm-up cycles everything the process keeps is in place; the
  // rest of the cycles may only wobble.
  static void expectNoGrowth(const Footprint& warm, const Footprint& end, const char* what) {
    EXPECT_LT(end.heap, warm.heap + 64 * 1024)
        << what << ": heap " << warm.heap << " -> " << end.heap;
    if (kResidentMemoryIsMeaningful) {
      EXPECT_LT(end.resident, warm.resident + 1024 * 1024)
          << what << ": resident " << warm.resident << " -> " << end.resident;
    }
  }

  // 2000 cycles of instantiate, initialize, `work` and free, of both kinds
  // in turn; co-simulation with the shipped settings, so that CVODE is set
  // up and freed too.
  template <class Work>
  void expectInstantiationCyclesKeepTheirMemory(Work&& work, const char* what) {
    const std::string resources = resourcesUri();
    const auto cycle = [&](int i) {
      const fmi2Type kind = i % 2 == 0 ? fmi2ModelExchange : fmi2CoSimulation;
      fmi2Component c = fmi->Instantiate("collector", kind, kGuid, resources.c_str(), &callbacks,
                                         fmi2False, fmi2False);
      ASSERT_NE(c, nullptr) << "cycle " << i;
      EXPECT_EQ(fmi->EnterInitializationMode(c), fmi2OK);
      EXPECT_EQ(fmi->ExitInitializationMode(c), fmi2OK);
      work(c);
      fmi->FreeInstance(c);
    };
    // Measured while the output is captured: the captured text is no part of
    // the footprint.
    Footprint warm{};
    Footprint end{};
    vux_test::stdoutOf([&] {
      for (int i = 0; i < 200; ++i) cycle(i);
      warm = now();
      for (int i = 200; i < 2000; ++i) cycle(i);
      end = now();
    });
    expectNoGrowth(warm, end, what);
    EXPECT_EQ(counter.live(), 0);
  }
};

TEST_F(MemoryFootprintTest, InstantiateInitializeFreeCyclesKeepTheirMemory) {
  expectInstantiationCyclesKeepTheirMemory([](fmi2Component) {}, "2000 instantiations");
}

// A host that ends without fmi2FreeFMUstate: the instance frees its
// snapshots with itself.
TEST_F(MemoryFootprintTest, SnapshotsTheHostKeepsGoWithTheirInstance) {
  expectInstantiationCyclesKeepTheirMemory(
      [&](fmi2Component c) {
        fmi2FMUstate snapshot = nullptr;
        EXPECT_EQ(fmi->GetFMUstate(c, &snapshot), fmi2OK);
        EXPECT_NE(snapshot, nullptr);
      },
      "2000 instantiations, each with a snapshot kept");
}

TEST_F(MemoryFootprintTest, TerminateResetCyclesKeepTheirMemory) {
  Footprint warm{};
  Footprint end{};
  vux_test::stdoutOf([&] {
    fmi2Component me = instantiate(fmi2ModelExchange, fmi2False);
    fmi2Component cs = instantiate(fmi2CoSimulation, fmi2False);
    ASSERT_NE(me, nullptr);
    ASSERT_NE(cs, nullptr);
    const auto cycle = [&](fmi2Component c) {
      initialize(c);
      ASSERT_EQ(fmi->Terminate(c), fmi2OK);
      ASSERT_EQ(fmi->Reset(c), fmi2OK);
    };
    for (int i = 0; i < 200; ++i) cycle(i % 2 == 0 ? me : cs);
    warm = now();
    for (int i = 200; i < 2000; ++i) cycle(i % 2 == 0 ? me : cs);
    end = now();
  });
  expectNoGrowth(warm, end, "2000 terminate-reset cycles");
  EXPECT_TRUE(log.messages.empty());
}

// Every step's temporaries come from the pool; they must not pile up from
// one call to the next.
TEST_F(MemoryFootprintTest, LongCoSimulationRunKeepsItsMemory) {
  // No resources: explicit Euler.
  fmi2Component c = instantiate(fmi2CoSimulation, fmi2False, "");
  ASSERT_NE(c, nullptr);
  initialize(c);
  constexpr double h = 0.04;
  double t = 0.0;
  int failed = 0;
  for (int i = 0; i < 1000; ++i, t += h) failed += fmi->DoStep(c, t, h, fmi2True) != fmi2OK;
  const Footprint warm = now();
  for (int i = 1000; i < 1000000; ++i, t += h) failed += fmi->DoStep(c, t, h, fmi2True) != fmi2OK;
  EXPECT_EQ(failed, 0);
  expectNoGrowth(warm, now(), "1e6 Euler steps");
  EXPECT_TRUE(std::isfinite(real(c, RV_Tout)));
}

// ---------------------------------------------------------------------------
// Loading and unloading

#ifndef _WIN32
// On Windows every load of the DLL starts its own statically linked winpthreads,
// which keeps a few kilobytes per load and unload cycle.
TEST(LibraryLoadingTest, LoadingAndUnloadingLeavesNoMemoryDescriptorsOrKeys) {
  const std::string library = VUX_LIBRARY_PATH;
  if (dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr) {
    GTEST_SKIP() << "the library is already loaded by this process";
  }
  const std::string resources = vux_test::fileUri(vux_test::builtResourcesDirectory());
  vux_host::MessageLog log;
  const fmi2CallbackFunctions callbacks = vux_host::makeCallbacks(&log);
  // One host session per load: both kinds, CVODE, files read, pool used.
  const auto session = [&](int i) {
    vux_host::FmuLibrary fmu;
    ASSERT_TRUE(fmu.open(library)) << fmu.error();
    const Fmi2Api& fmi = fmu.api();
    for (fmi2Type kind : {fmi2ModelExchange, fmi2CoSimulation}) {
      fmi2Component c = fmi.Instantiate("collector", kind, PLENWICK_CORRINDEL_GUID,
                                        resources.c_str(), &callbacks, fmi2False, fmi2False);
      ASSERT_NE(c, nullptr) << "load " << i;
      EXPECT_EQ(fmi.EnterInitializationMode(c), fmi2OK);
      EXPECT_EQ(fmi.ExitInitializationMode(c), fmi2OK);
      if (kind == fmi2CoSimulation) {
        EXPECT_EQ(fmi.DoStep(c, 0.0, 87.6, fmi2True), fmi2OK);
      }
      fmi.FreeInstance(c);
    }
    fmu.close();
    EXPECT_EQ(dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
  };

  struct Kept {
    size_t heap;
    int descriptors;
    pthread_key_t key;
  };
  const auto kept = [] { return Kept{heapAndMappingsInUse(), openDescriptors(), lowestFreeKey()}; };
  Kept warm{};
  Kept end{};
  vux_test::stdoutOf([&] {
    // The dynamic loader and the allocator settle over the first loads.
    for (int i = 0; i < 20; ++i) session(i);
    warm = kept();
    for (int i = 20; i < 120; ++i) session(i);
    end = kept();
  });
  // The allocator's own caches wobble by some kilobytes; what the library
  // kept per load would add up to more. The valgrind run checks to the byte.
  EXPECT_LT(end.heap, warm.heap + 32 * 1024) << "heap " << warm.heap << " -> " << end.heap;
  EXPECT_EQ(end.descriptors, warm.descriptors);
  EXPECT_EQ(end.key, warm.key);
  EXPECT_TRUE(log.messages.empty());
}
#endif

// ---------------------------------------------------------------------------
// The host's thread environment

// What a host sets up for its thread and relies on after every call.
struct HostEnvironment {
  int rounding;
  int traps;
  int raisedFlags;
#if defined(__x86_64__)
  unsigned x87Control;
  unsigned mxcsrControl;  // also flush-to-zero and denormals-are-zero
#endif
  std::string locale;
  std::string decimalPoint;
#ifdef _WIN32
  int threadLocale;  // whether the thread has a locale of its own
#else
  locale_t threadLocale;
#endif
  std::string directory;

  static HostEnvironment now() {
    HostEnvironment e{};
    e.rounding = fegetround();
#ifdef _WIN32
    e.traps = static_cast<int>(~_controlfp(0, 0) & _MCW_EM);  // the unmasked ones
#else
    e.traps = fegetexcept();
#endif
    e.raisedFlags = fetestexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__)
    fenv_t env;
    fegetenv(&env);
    e.x87Control = env.__control_word;
    // Without the six flag bits: the standard ones are compared above, and a
    // denormal operand only sets the sixth.
    e.mxcsrControl = env.__mxcsr & ~0x3Fu;
#endif
    e.locale = setlocale(LC_ALL, nullptr);
    e.decimalPoint = localeconv()->decimal_point;
#ifdef _WIN32
    e.threadLocale = _configthreadlocale(0);
#else
    e.threadLocale = uselocale(static_cast<locale_t>(0));
#endif
    char cwd[4096];
    e.directory = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?";
    return e;
  }

  std::string differences(const HostEnvironment& o) const {
    std::string d;
    if (rounding != o.rounding) d += " rounding mode";
    if (traps != o.traps) d += " enabled traps";
    if (raisedFlags != o.raisedFlags) d += " exception flags";
#if defined(__x86_64__)
    if (x87Control != o.x87Control) d += " x87 control word";
    if (mxcsrControl != o.mxcsrControl) d += " MXCSR control";
#endif
    if (locale != o.locale) d += " locale (" + locale + " -> " + o.locale + ")";
    if (decimalPoint != o.decimalPoint) d += " decimal point";
    if (threadLocale != o.threadLocale) d += " thread locale";
    if (directory != o.directory) d += " working directory";
    return d;
  }
};

// A locale other than C: one with a decimal comma where the machine has one.
const char* hostLocale() {
#ifdef _WIN32
  for (const char* name : {"de-DE", "German_Germany.1252", "fr-FR"}) {
#else
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8", "C.utf8"}) {
#endif
    if (setlocale(LC_ALL, name) != nullptr) return name;
  }
  return nullptr;
}

class HostEnvironmentTest : public FmuHarness {
 protected:
  void SetUp() override {
    FmuHarness::SetUp();
    fegetenv(&savedEnv_);
    savedLocale_ = setlocale(LC_ALL, nullptr);
  }
  void TearDown() override {
    FmuHarness::TearDown();
    fesetenv(&savedEnv_);
    setlocale(LC_ALL, savedLocale_.c_str());
  }

  // Runs one call of the host and compares the thread's environment. What
  // changed is kept: the output, failures included, is captured meanwhile.
  void call(const char* what, const std::function<void()>& body) {
    const HostEnvironment before = HostEnvironment::now();
    body();
    const std::string changed = before.differences(HostEnvironment::now());
    if (!changed.empty()) changes.push_back(std::string(what) + " changed" + changed);
    ++calls;
  }

  // Every entry point, its refusals and both integrators, call by call.
  void hostSession() {
    const std::string resources = resourcesUri();
    fmi2ValueReference vr[3] = {RV_Tout, NUMBER_OF_REAL_VARS + RP_Tatm, 9999};
    double reals[3] = {0.0, 0.0, 0.0};
    fmi2Integer integers[1] = {0};
    fmi2Boolean booleans[1] = {0};
    fmi2Boolean enterEventMode = 0;
    fmi2Boolean terminate = 0;
    fmi2EventInfo eventInfo{};
    fmi2FMUstate state = nullptr;
    const fmi2String categories[2] = {"logAll", "logNoSuchCategory"};
    fmi2Component c = nullptr;

    call("fmi2GetTypesPlatform", [&] { fmi->GetTypesPlatform(); });
    call("fmi2GetVersion", [&] { fmi->GetVersion(); });
    call("fmi2Instantiate (model exchange)", [&] { c = instantiate(fmi2ModelExchange); });
    if (c == nullptr) {
      changes.push_back("no model-exchange instance");
      return;
    }
    call("fmi2SetDebugLogging", [&] { fmi->SetDebugLogging(c, fmi2True, 2, categories); });
    call("fmi2SetupExperiment",
         [&] { fmi->SetupExperiment(c, fmi2True, 1e-6, 0.0, fmi2True, 43800.0); });
    call("fmi2EnterInitializationMode", [&] { fmi->EnterInitializationMode(c); });
    call("fmi2SetReal", [&] {
      reals[1] = 305.0;
      fmi->SetReal(c, &vr[1], 1, &reals[1]);
    });
    call("fmi2GetReal (initialization)", [&] { fmi->GetReal(c, vr, 2, reals); });
    call("fmi2ExitInitializationMode", [&] { fmi->ExitInitializationMode(c); });
    call("fmi2GetReal", [&] { fmi->GetReal(c, vr, 2, reals); });
    call("fmi2GetInteger", [&] { fmi->GetInteger(c, vr, 1, integers); });
    call("fmi2GetBoolean", [&] { fmi->GetBoolean(c, vr, 1, booleans); });
    call("fmi2GetString", [&] { fmi->GetString(c, nullptr, 0, nullptr); });
    call("fmi2SetInteger", [&] { fmi->SetInteger(c, vr, 1, integers); });
    call("fmi2SetBoolean", [&] { fmi->SetBoolean(c, vr, 1, booleans); });
    call("fmi2SetString", [&] { fmi->SetString(c, nullptr, 0, nullptr); });
    call("fmi2GetFMUstate", [&] { fmi->GetFMUstate(c, &state); });
    call("fmi2NewDiscreteStates", [&] { fmi->NewDiscreteStates(c, &eventInfo); });
    call("fmi2EnterContinuousTimeMode", [&] { fmi->EnterContinuousTimeMode(c); });
    call("fmi2SetTime", [&] { fmi->SetTime(c, 10.0); });
    call("fmi2GetContinuousStates", [&] { fmi->GetContinuousStates(c, reals, 2); });
    call("fmi2SetContinuousStates", [&] { fmi->SetContinuousStates(c, reals, 2); });
    call("fmi2GetDerivatives", [&] { fmi->GetDerivatives(c, reals, 2); });
    call("fmi2GetEventIndicators", [&] { fmi->GetEventIndicators(c, nullptr, 0); });
    call("fmi2GetNominalsOfContinuousStates",
         [&] { fmi->GetNominalsOfContinuousStates(c, reals, 2); });
    call("fmi2CompletedIntegratorStep",
         [&] { fmi->CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminate); });
    call("fmi2GetDirectionalDerivative",
         [&] { fmi->GetDirectionalDerivative(c, vr, 1, vr, 1, reals, reals); });
    call("fmi2EnterEventMode", [&] { fmi->EnterEventMode(c); });
    call("fmi2SetFMUstate", [&] { fmi->SetFMUstate(c, state); });
    call("fmi2FreeFMUstate", [&] { fmi->FreeFMUstate(c, &state); });
    call("fmi2SerializedFMUstateSize", [&] { fmi->SerializedFMUstateSize(c, nullptr, nullptr); });
    call("fmi2SerializeFMUstate", [&] { fmi->SerializeFMUstate(c, nullptr, nullptr, 0); });
    call("fmi2DeSerializeFMUstate", [&] { fmi->DeSerializeFMUstate(c, nullptr, 0, nullptr); });
    call("fmi2GetStatus", [&] { fmi->GetStatus(c, fmi2DoStepStatus, nullptr); });
    call("fmi2GetRealStatus", [&] { fmi->GetRealStatus(c, fmi2LastSuccessfulTime, nullptr); });
    call("fmi2GetIntegerStatus", [&] { fmi->GetIntegerStatus(c, fmi2DoStepStatus, nullptr); });
    call("fmi2GetBooleanStatus", [&] { fmi->GetBooleanStatus(c, fmi2Terminated, nullptr); });
    call("fmi2GetStringStatus", [&] { fmi->GetStringStatus(c, fmi2PendingStatus, nullptr); });
    call("fmi2Terminate", [&] { fmi->Terminate(c); });
    call("fmi2Reset", [&] { fmi->Reset(c); });
    call("fmi2GetReal (refused reference)", [&] { fmi->GetReal(c, &vr[2], 1, reals); });
    call("fmi2FreeInstance", [&] { freeInstance(c); });

    for (const std::string& where : {resources, std::string()}) {
      call("fmi2Instantiate (co-simulation)",
           [&] { c = instantiate(fmi2CoSimulation, fmi2True, where); });
      if (c == nullptr) {
        changes.push_back("no co-simulation instance");
        return;
      }
      call("fmi2EnterInitializationMode", [&] { fmi->EnterInitializationMode(c); });
      call("fmi2ExitInitializationMode", [&] { fmi->ExitInitializationMode(c); });
      for (int i = 0; i < 3; ++i) {
        call("fmi2DoStep", [&] { fmi->DoStep(c, 87.6 * i, 87.6, fmi2True); });
      }
      call("fmi2SetRealInputDerivatives",
           [&] { fmi->SetRealInputDerivatives(c, vr, 1, integers, reals); });
      call("fmi2GetRealOutputDerivatives",
           [&] { fmi->GetRealOutputDerivatives(c, vr, 1, integers, reals); });
      call("fmi2CancelStep", [&] { fmi->CancelStep(c); });
      call("fmi2Terminate", [&] { fmi->Terminate(c); });
      call("fmi2FreeInstance", [&] { freeInstance(c); });
    }
  }

  int calls = 0;
  std::vector<std::string> changes;

 private:
  fenv_t savedEnv_{};
  std::string savedLocale_;
};

TEST_F(HostEnvironmentTest, EveryCallLeavesTheHostsFloatingPointLocaleAndDirectoryAlone) {
  const char* locale = hostLocale();
  ASSERT_NE(locale, nullptr);
  struct Case {
    const char* what;
    int rounding;
  };
  for (const Case& c : {Case{"to nearest", FE_TONEAREST}, Case{"toward zero", FE_TOWARDZERO}}) {
    SCOPED_TRACE(std::string("rounding ") + c.what + ", locale " + locale);
    ASSERT_EQ(fesetround(c.rounding), 0);
    // Raised beforehand, so that a call can only lose them.
    feraiseexcept(FE_ALL_EXCEPT);
    vux_test::stdoutOf([&] { hostSession(); });
    EXPECT_TRUE(changes.empty()) << ::testing::PrintToString(changes);
    changes.clear();
  }
  EXPECT_GT(calls, 100);
}

}  // namespace
