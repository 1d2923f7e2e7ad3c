// The instance lifecycle as a host drives it through the loaded library:
// instantiation and its early refusals, initialization, termination, reset
// and freeing, with the traces and messages the host receives.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fmi/Plenwick_Corrindel_FMU.h"
#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "simulation/model_callbacks.h"
#include "simulation/relations.h"
#include "tests/support/capture.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/fmu_harness.h"
#include "tools/dl_compat.h"
#include "util/file_util.h"

namespace {

using vux_host::LoggedMessage;
using vux_test::FmuHarness;
using vux_test::heapInUse;
using vux_test::instanceOf;

// A real variable is addressed by its bare index, while a parameter's index has to be moved up by
// NUMBER_OF_REAL_VARS before it goes to a real read or write. Without that offset an RP_ index
// would address a variable instead.
constexpr fmi2ValueReference kTout = RV_Tout;
constexpr fmi2ValueReference kHeatFlow = RV_heatFlow;
// A bound parameter and a free one.
constexpr fmi2ValueReference kParoiL = NUMBER_OF_REAL_VARS + RP_Paroi3_L;
constexpr fmi2ValueReference kTatm = NUMBER_OF_REAL_VARS + RP_Tatm;


// Adds nothing to the harness. GoogleTest builds a new fixture object for each test, so what the
// harness holds per object is not carried from one test to the next.
class LifecycleTest : public FmuHarness {};

// Walks one model exchange instance through its whole life and checks state, update flag and event
// info at each stage, then compares every trace text in order.
TEST_F(LifecycleTest, ModelExchangeRunsFromInstantiationToFree) {
  fmi2Component c = instantiate(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(stateOf(c), model_state_instantiated);
  // A raised flag makes the next read evaluate the model, so a new instance has to start with it
  // up.
  EXPECT_EQ(instanceOf(c)->needUpdate, 1);

  EXPECT_EQ(fmi->SetupExperiment(c, fmi2True, 1e-6, 0.0, fmi2True, 43800.0), fmi2OK);
  EXPECT_EQ(fmi->EnterInitializationMode(c), fmi2OK);
  EXPECT_EQ(stateOf(c), model_state_initialization_mode);
  EXPECT_EQ(fmi->ExitInitializationMode(c), fmi2OK);
  EXPECT_EQ(stateOf(c), model_state_me_event_mode);
  // The driver ran but left the flag: the first read evaluates again.
  EXPECT_EQ(instanceOf(c)->needUpdate, 1);
  // Initialization settles the continuous states, so the host is told that their values changed.
  // No time event is announced along with it.
  EXPECT_EQ(instanceOf(c)->eventInfo.valuesOfContinuousStatesChanged, fmi2True);
  EXPECT_EQ(instanceOf(c)->eventInfo.nextEventTimeDefined, fmi2False);
  EXPECT_EQ(fmi->Terminate(c), fmi2OK);
  EXPECT_EQ(stateOf(c), model_state_terminated);
  // The free comes before the comparisons, because its own trace is part of the expected list and
  // the final count of live host memory must include it.
  freeInstance(c);

  // Both traces ending in dots come before either "succeed": the initialization driver runs inside
  // fmi2ExitInitializationMode, and its result is reported there under the name of
  // fmi2EnterInitializationMode.
  const std::vector<std::string> expected = {
      std::string("fmi2Instantiate: GUID=") + PLENWICK_CORRINDEL_GUID,
      "fmi2SetupExperiment: toleranceDefined=1 tolerance=1e-06 startTime=0 stopTimeDefined=1 "
      "stopTime=43800",
      "fmi2EnterInitializationMode...",
      "fmi2ExitInitializationMode...",
      "fmi2EnterInitializationMode: succeed",
      "fmi2ExitInitializationMode: succeed",
      "fmi2Terminate",
      "fmi2FreeInstance",
  };
  EXPECT_EQ(texts(), expected);
  for (const LoggedMessage& m : log.messages) {
    EXPECT_EQ(m.status, fmi2OK) << m.text;
    EXPECT_EQ(m.category, "logFmi2Call") << m.text;
    EXPECT_EQ(m.instanceName, "collector") << m.text;
  }
  // Everything the library took from the host went back.
  EXPECT_EQ(counter.live(), 0);
}

// Only the kind differs from the model exchange test, yet initialization ends in step complete
// instead of event mode, and terminating leads to the same state for both.
TEST_F(LifecycleTest, CoSimulationEndsInitializationInStepComplete) {
  fmi2Component c = instantiate(fmi2CoSimulation);
  ASSERT_NE(c, nullptr);
  initialize(c);
  EXPECT_EQ(stateOf(c), model_state_cs_step_complete);
  EXPECT_NEAR(real(c, kTout), 300.23993, 1e-5);
  EXPECT_EQ(fmi->Terminate(c), fmi2OK);
  EXPECT_EQ(stateOf(c), model_state_terminated);
  freeInstance(c);
  EXPECT_EQ(counter.live(), 0);
}

// A kind the library does not know is kept as the host gave it: such an
// instance needs no co-simulation solver, ends its initialization in event
// mode and passes every state check, its state named "Unknown".
TEST_F(LifecycleTest, InstanceOfAnotherKindPassesEveryStateCheck) {
  // The two kinds FMI 2.0 defines are 0 and 1, so these values lie just above and just below them.
  for (const int kind : {2, -1}) {
    SCOPED_TRACE(kind);
    fmi2Component c = instantiate(static_cast<fmi2Type>(kind));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(instanceOf(c)->fmuKind, kind);
    EXPECT_EQ(instanceOf(c)->coSimSolverInfo, nullptr);
    EXPECT_STREQ(stateToString(instanceOf(c)), "Unknown");
    initialize(c);
    EXPECT_EQ(stateOf(c), model_state_me_event_mode);
    EXPECT_NEAR(real(c, kTout), 300.23993, 1e-5);

    // Both known kinds allow this in the instantiated state only.
    log.clear();
    EXPECT_EQ(fmi->SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0), fmi2OK);
    EXPECT_EQ(stateOf(c), model_state_me_event_mode);
    // The refusal of a call made out of sequence is logged under this category, so an empty list
    // shows that the state check let the call through.
    EXPECT_EQ(texts("logStatusError"), std::vector<std::string>{});
    freeInstance(c);
  }
  EXPECT_EQ(counter.live(), 0);
}

TEST_F(LifecycleTest, InitializationFindsTheSteadyState) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);

  EXPECT_NEAR(real(c, kTout), 300.23993, 1e-5);
  // Steady state: nothing changes.
  double derivatives[2] = {1.0, 1.0};
  // The array starts at 1.0, so a call that wrote nothing could not pass for a steady state.
  ASSERT_EQ(fmi->GetDerivatives(c, derivatives, 2), fmi2OK);
  EXPECT_NEAR(derivatives[0], 0.0, 1e-9);
  EXPECT_NEAR(derivatives[1], 0.0, 1e-9);
  EXPECT_NEAR(real(c, RV_Paroi3_Tp_1), 300.1254274, 1e-6);
  EXPECT_NEAR(real(c, RV_solarCollector_Tglass_1), 295.3789634, 1e-6);
  // What the tube takes in goes on to the heat source.
  EXPECT_NEAR(real(c, kHeatFlow), 96742.8446, 1e-3);
  EXPECT_NEAR(real(c, kHeatFlow), -real(c, RV_solarCollector_WTube_1), 1e-6);
}

// A start time other than zero must reach both the stored times and the values that depend on
// time. For the radiation table, interpolating at 100 s gives 700 + (2 - 700) * 100 / 200 = 351.
TEST_F(LifecycleTest, ModelTimeStartsAtTheHostsStartTime) {
  fmi2Component c = instantiate(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(fmi->SetupExperiment(c, fmi2False, 0.0, 100.0, fmi2False, 0.0), fmi2OK);
  initialize(c);

  const TimeSlice* const* slices = instanceOf(c)->simulationData->timeSlices;
  // Each of the three slices carries its own time, so setting only the current one would leave
  // older slices at a wrong time.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(slices[i]->time, 100.0) << "slice " << i;
  // The radiation table is read at 100 s: halfway between 700 at 0 s and 2
  // at 200 s.
  EXPECT_DOUBLE_EQ(real(c, RV_Rayonnement_y_signal), 351.0);
}

// Every refusal gives a null instance, exactly one error message and no host memory left in use.
// Each case breaks a single argument, so the message can be tied to that argument.
TEST_F(LifecycleTest, InstantiateRefusesBeforeAnInstanceExists) {
  struct Case {
    const char* what;
    // Edits the callback record before the call. The cases that spoil the name or the GUID leave
    // it alone.
    std::function<void(fmi2CallbackFunctions&)> breakCallbacks;
    const char* name;
    const char* guid;
    const char* expected;
  };
  // The cases below keep only the pointer from c_str(), so this string has to outlive the loop
  // over them.
  const std::string guid = PLENWICK_CORRINDEL_GUID;
  // One letter differs.
  const std::string otherGuid = "{6a18cc37-3c61-4fae-81bb-25902814c918}";
  const Case cases[] = {
      {"no allocateMemory", [](fmi2CallbackFunctions& f) { f.allocateMemory = nullptr; },
       "collector", guid.c_str(), "fmi2Instantiate: Missing callback function."},
      {"no freeMemory", [](fmi2CallbackFunctions& f) { f.freeMemory = nullptr; }, "collector",
       guid.c_str(), "fmi2Instantiate: Missing callback function."},
      {"no name", [](fmi2CallbackFunctions&) {}, nullptr, guid.c_str(),
       "fmi2Instantiate: Missing instance name."},
      {"empty name", [](fmi2CallbackFunctions&) {}, "", guid.c_str(),
       "fmi2Instantiate: Missing instance name."},
      {"wrong GUID", [](fmi2CallbackFunctions&) {}, "collector", otherGuid.c_str(),
       "fmi2Instantiate: Wrong GUID {6a18cc37-3c61-4fae-81bb-25902814c918}. Expected "
       "{6a18cc37-3c61-4fae-81bb-25902814c917}."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    // Each case breaks its own copy. Changing the fixture's record would carry one case's missing
    // callback into the next.
    fmi2CallbackFunctions functions = callbacks;
    c.breakCallbacks(functions);
    // Sent whatever the logging flags say.
    fmi2Component comp = fmi->Instantiate(c.name, fmi2ModelExchange, c.guid, resourcesUri().c_str(),
                                          &functions, fmi2False, fmi2False);
    EXPECT_EQ(comp, nullptr);
    expectOnlyMessage(fmi2Error, "error", c.expected);
    // A null name cannot be kept as a string, so the recorded message shows an empty one in its
    // place.
    EXPECT_EQ(log.messages[0].instanceName, c.name != nullptr ? c.name : "");
  }
  EXPECT_EQ(counter.live(), 0);
}

// Covers a record whose logger is null and then no record at all. With nobody to report to, the
// only sign of refusal is the null result. The check is on allocations made, not on live ones, so
// memory taken and given back would fail it too.
TEST_F(LifecycleTest, InstantiateWithoutLoggerCallsNothing) {
  callbacks.logger = nullptr;
  EXPECT_EQ(fmi->Instantiate("collector", fmi2ModelExchange, kGuid, resourcesUri().c_str(),
                             &callbacks, fmi2False, fmi2True),
            nullptr);
  EXPECT_EQ(fmi->Instantiate("collector", fmi2ModelExchange, kGuid, resourcesUri().c_str(), nullptr,
                             fmi2False, fmi2True),
            nullptr);
  EXPECT_EQ(counter.allocations, 0);
}

TEST_F(LifecycleTest, EveryRefusedAllocationIsReportedAndNothingIsKept) {
  // The instance, its name, its GUID, the simulation data with its model
  // description and state, the thread data, then the copy of the resources
  // directory and the state and derivative buffers.
  for (long failAt = 0; failAt < 10; ++failAt) {
    SCOPED_TRACE(failAt);
    log.clear();
    // Starting the counts over makes failAt count from this instantiation's first request and
    // keeps the live count free of earlier rounds.
    counter = {};
    counter.failAt = failAt;
    EXPECT_EQ(instantiate(fmi2ModelExchange, fmi2False), nullptr);
    expectOnlyMessage(fmi2Error, "error", "fmi2Instantiate: Out of memory.");
    EXPECT_EQ(counter.live(), 0);
  }
}

// An unusable location is no reason to refuse: the instance is made without a resources directory,
// and the warning carries status fmi2OK, with only its category marking it as a warning.
TEST_F(LifecycleTest, ResourceLocationOtherThanFileIsIgnored) {
  for (fmi2Type kind : {fmi2ModelExchange, fmi2CoSimulation}) {
    SCOPED_TRACE(kind);
    log.clear();
    fmi2Component c = instantiate(kind, fmi2True, "http://example.com/resources");
    ASSERT_NE(c, nullptr);
    const LoggedMessage* warning =
        message("fmi2Instantiate: Ignoring unknown resource URI: http://example.com/resources");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->status, fmi2OK);
    EXPECT_EQ(warning->category, "logStatusWarning");
    EXPECT_EQ(instanceOf(c)->simulationData->modelDescription->resourcesDir, nullptr);
    // Without the info file the model still initializes.
    initialize(c);
    EXPECT_NEAR(real(c, kTout), 300.23993, 1e-5);
  }
}

// The warning belongs to a logging category, so with logging off it is not sent, unlike the
// refusals of instantiation, which reach the host regardless.
TEST_F(LifecycleTest, ResourceWarningFollowsTheCategories) {
  ASSERT_NE(instantiate(fmi2ModelExchange, fmi2False, "ftp://host/resources"), nullptr);
  EXPECT_TRUE(log.messages.empty());
}

// A resources directory of the test's own, holding a copy of the built
// resources that the test may spoil.
class TemporaryResources {
 public:
  // mkdtemp writes the final name over the X characters, so the pattern must be a writable array.
  // The pointer it returns leads into that local array, and assigning it to directory_ copies the
  // text before the array is gone.
  TemporaryResources() {
    char pattern[] = "/tmp/vux_resources_XXXXXX";
    directory_ = mkdtemp(pattern);
    // File by file through streams: libstdc++'s copy refuses to copy into a
    // new directory on Windows.
    for (const auto& entry :
         std::filesystem::directory_iterator(vux_test::builtResourcesDirectory())) {
      // The iterator does not descend into subdirectories, so the resources are taken to lie flat
      // in one directory. Binary mode keeps the bytes unchanged on Windows.
      std::ifstream from(entry.path(), std::ios::binary);
      std::ofstream(std::filesystem::path(directory_) / entry.path().filename(), std::ios::binary)
          << from.rdbuf();
    }
  }
  // Removes the directory with all it holds, including files a test has rewritten.
  ~TemporaryResources() { std::filesystem::remove_all(directory_); }
  // A copy would own the same path, and the first of the two to be destroyed would delete the
  // directory under the other.
  TemporaryResources(const TemporaryResources&) = delete;
  TemporaryResources& operator=(const TemporaryResources&) = delete;

  std::string uri() const { return vux_test::fileUri(directory_); }
  // The text breaks off inside a string with the object still open, so no JSON parser can accept
  // it.
  void spoilInfoFile() const { write(infoFile(), "{\"format\":\"Transformational debugger"); }
  // Copies the info file from the built resources again, which the tests never write to.
  // Truncating matters because the file still holds the spoiled text.
  void restoreInfoFile() const {
    std::ifstream from(vux_test::builtResourcesDirectory() + "/Plenwick_Corrindel_info.json",
                       std::ios::binary);
    std::ofstream(infoFile(), std::ios::binary | std::ios::trunc) << from.rdbuf();
  }

 private:
  std::string infoFile() const { return directory_ + "/Plenwick_Corrindel_info.json"; }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
  }
  std::string directory_;
};

// Bad content in an existing info file is fatal, while having no info file at all is not. The
// failure comes late, after memory was taken, so all of it must be given back, and a later
// instantiation from the repaired directory must work.
TEST_F(LifecycleTest, MalformedInfoFileFailsTheInstantiation) {
  TemporaryResources resources;
  resources.spoilInfoFile();

  fmi2Component c = nullptr;
  // The parser's complaint goes to standard error and the host receives only the general message,
  // so both places are checked. Capturing it also keeps it out of the test output.
  const std::string diagnostics =
      vux_test::stderrOf([&] { c = instantiate(fmi2ModelExchange, fmi2False, resources.uri()); });

  EXPECT_EQ(c, nullptr);
  EXPECT_FALSE(diagnostics.empty());
  expectOnlyMessage(fmi2Error, "error", "fmi2Instantiate: Setting up the model failed.");
  EXPECT_EQ(counter.live(), 0);

  // The library is fine for the next instance.
  resources.restoreInfoFile();
  fmi2Component good = instantiate(fmi2ModelExchange, fmi2False, resources.uri());
  ASSERT_NE(good, nullptr);
  initialize(good);
  EXPECT_NEAR(real(good, kTout), 300.23993, 1e-5);
}

// Reset reads the info file again, so a file spoiled after instantiation breaks it. The instance
// then stays in the error state, where reads are refused, and a further reset is still allowed and
// brings it back.
TEST_F(LifecycleTest, MalformedInfoFileFailsTheResetAndAnotherResetRecovers) {
  TemporaryResources resources;
  fmi2Component c = instantiate(fmi2ModelExchange, fmi2True, resources.uri());
  ASSERT_NE(c, nullptr);
  initialize(c);
  resources.spoilInfoFile();
  log.clear();

  fmi2Status status = fmi2OK;
  vux_test::stderrOf([&] { status = fmi->Reset(c); });

  EXPECT_EQ(status, fmi2Error);
  EXPECT_EQ(stateOf(c), model_state_error);
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"fmi2Reset", "fmi2Reset: Setting up the model failed."}));
  EXPECT_EQ(log.messages[1].status, fmi2Error);
  EXPECT_EQ(log.messages[1].category, "logStatusError");
  // Nothing to read from, and no crash.
  double value = 0.0;
  const fmi2ValueReference vr = kTout;
  EXPECT_EQ(fmi->GetReal(c, &vr, 1, &value), fmi2Error);
  double derivatives[2];
  EXPECT_EQ(fmi->GetDerivatives(c, derivatives, 2), fmi2Error);

  resources.restoreInfoFile();
  EXPECT_EQ(fmi->Reset(c), fmi2OK);
  EXPECT_EQ(stateOf(c), model_state_instantiated);
  initialize(c);
  EXPECT_NEAR(real(c, kTout), 300.23993, 1e-5);
}

// After a failed reset the instance is only partly set up. Freeing it must cope with that and
// still return every block the host lent.
TEST_F(LifecycleTest, FailedResetCanBeFreed) {
  TemporaryResources resources;
  fmi2Component c = instantiate(fmi2ModelExchange, fmi2False, resources.uri());
  ASSERT_NE(c, nullptr);
  resources.spoilInfoFile();
  vux_test::stderrOf([&] { EXPECT_EQ(fmi->Reset(c), fmi2Error); });
  freeInstance(c);
  EXPECT_EQ(counter.live(), 0);
}

// For each state the harness can reach, the reset must lead back to instantiated, drop values the
// host wrote and leave an instance that initializes to the usual steady state.
TEST_F(LifecycleTest, ResetFromEveryStateItAllowsGivesAFreshInstance) {
  for (const vux_test::ReachableState& s : vux_test::reachableStates()) {
    SCOPED_TRACE(s.what);
    fmi2Component c = instantiate(s.kind);
    ASSERT_NE(c, nullptr);
    // A value the reset must take back.
    setReal(c, kTatm, 250.0);
    // The parameter is written while the instance is still newly instantiated, and the instance is
    // then driven on to the state under test.
    s.reach(*fmi, c);
    ASSERT_EQ(stateOf(c), s.state);
    log.clear();

    EXPECT_EQ(fmi->Reset(c), fmi2OK);

    EXPECT_EQ(stateOf(c), model_state_instantiated);
    EXPECT_EQ(instanceOf(c)->needUpdate, 1);
    // A model exchange instance has no solver to rebuild, so this single trace is its whole
    // expected log.
    std::vector<std::string> expected = {"fmi2Reset"};
    if (s.kind == fmi2CoSimulation) {
      // The co-simulation solver is set up anew from the shipped settings.
      const std::string settings =
          vux_test::builtResourcesDirectory() + "/Plenwick_Corrindel_flags.json";
      // These messages bear the prefixes of freeing and instantiating although the host called
      // only fmi2Reset. Their order shows that the old solver goes before the settings are read
      // for the new one.
      expected.insert(expected.end(),
                      {"fmi2FreeInstance: Freeing solver data.",
                       "fmi2Instantiate: Trying to find simulation settings " + settings + ".",
                       "fmi2Instantiate: Found simulation settings " + settings + ".",
                       "Initializing CVODE ODE Solver"});
    }
    EXPECT_EQ(texts(), expected);
    initialize(c);
    EXPECT_NE(real(c, kTatm), 250.0);
    EXPECT_NEAR(real(c, kTout), 300.23993, 1e-5);
    freeInstance(c);
  }
  EXPECT_EQ(counter.live(), 0);
}

// The counterpart to the test above: a reset takes back model values but must keep what the host
// said about the experiment, the logging and the resources.
TEST_F(LifecycleTest, ResetKeepsTheHostsSettings) {
  fmi2Component c = instantiate(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(fmi->SetupExperiment(c, fmi2True, 1e-3, 5.0, fmi2True, 50.0), fmi2OK);
  const char* logAll[] = {"logAll"};
  ASSERT_EQ(fmi->SetDebugLogging(c, fmi2True, 1, logAll), fmi2OK);
  initialize(c);

  ASSERT_EQ(fmi->Reset(c), fmi2OK);

  const FmuInstance* instance = instanceOf(c);
  EXPECT_EQ(instance->toleranceDefined, fmi2True);
  EXPECT_EQ(instance->hostTolerance, 1e-3);
  EXPECT_EQ(instance->hostStartTime, 5.0);
  EXPECT_EQ(instance->stopTimeDefined, fmi2True);
  EXPECT_EQ(instance->hostStopTime, 50.0);
  // Asking for logAll alone has to leave entry 9 on and entry 10 off, and the reset must not fall
  // back to what instantiation had set.
  EXPECT_EQ(instance->logCategories[9], fmi2True);
  EXPECT_EQ(instance->logCategories[10], fmi2False);
  // The reset needs this path itself, as it reads the info file from there again.
  EXPECT_STREQ(instance->simulationData->modelDescription->resourcesDir,
               vux_test::builtResourcesDirectory().c_str());
}

TEST_F(LifecycleTest, TerminatedInstanceStillAnswersReads) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  const double tout = real(c, kTout);
  const double wall = real(c, RV_Paroi3_Tp_1);
  ASSERT_EQ(fmi->Terminate(c), fmi2OK);
  EXPECT_EQ(real(c, kTout), tout);
  double states[2];
  EXPECT_EQ(fmi->GetContinuousStates(c, states, 2), fmi2OK);
  // The first continuous state is the same quantity as RV_Paroi3_Tp_1, so reading it either way
  // must give the same number.
  EXPECT_EQ(states[0], wall);
}

// The zero-crossing hysteresis is set from the host's tolerance on entry into
// initialization mode, whether the host said it defined one or not. It is the
// instance's own: the calling thread's is back as it was once the call ends.
// The thread's lives in the run time the library is linked with, so these
// instances are made in the statically linked one.
TEST_F(LifecycleTest, EnteringInitializationSetsTheHysteresisFromTheHostsTolerance) {
  // The first two rows show a factor of 1e-4: 1e-4 gives 1e-8 and 1e-3 gives 1e-7, the latter
  // although the tolerance was said to be undefined. Without an experiment the result is 1e-16, so
  // the hysteresis does not fall to zero.
  const struct {
    const char* what;
    // When false, fmi2SetupExperiment is skipped and the two tolerance fields of the row are not
    // used.
    bool setUp;
    fmi2Boolean toleranceDefined;
    double tolerance;
    double hysteresis;
  } kCases[] = {
      {"a tolerance of 1e-4", true, fmi2True, 1e-4, 1e-8},
      {"a tolerance said undefined", true, fmi2False, 1e-3, 1e-7},
      {"no experiment set up", false, fmi2False, 0.0, 1e-16},
  };
  const std::string resources = resourcesUri();
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    fmi2Component c = fmi2Instantiate("collector", fmi2ModelExchange, kGuid, resources.c_str(),
                                      &callbacks, fmi2False, fmi2False);
    ASSERT_NE(c, nullptr);
    if (test.setUp) {
      ASSERT_EQ(fmi2SetupExperiment(c, test.toleranceDefined, test.tolerance, 0.0, fmi2False, 0.0),
                fmi2OK);
    }
    // What the thread held before.
    tolZC = 1.0;
    ASSERT_EQ(fmi2EnterInitializationMode(c), fmi2OK);
    EXPECT_DOUBLE_EQ(instanceOf(c)->zeroCrossingTolerance, test.hysteresis);
    // The 1.0 set before the call is far from every expected hysteresis, so a value left behind by
    // the call would show.
    EXPECT_EQ(tolZC, 1.0);
    // Freed through the linked function, since that copy of the library also made the instance.
    fmi2FreeInstance(c);
  }
  EXPECT_EQ(counter.live(), 0);
}

TEST_F(LifecycleTest, ExitInitializationRunsTheDriverOnlyWhenValuesChanged) {
  fmi2Component c = instantiate(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(fmi->EnterInitializationMode(c), fmi2OK);
  // A read in initialization mode initializes.
  EXPECT_NEAR(real(c, kTout), 300.23993, 1e-5);
  // Unlike the exit call, which leaves the flag up, a read clears it once the values are
  // evaluated. With the flag down the exit would have no reason to run the driver again.
  EXPECT_EQ(instanceOf(c)->needUpdate, 0);
  // A value written after it would otherwise be lost: the flag is set, and
  // fmi2ExitInitializationMode initializes again.
  setReal(c, kTatm, 280.0);
  ASSERT_EQ(fmi->ExitInitializationMode(c), fmi2OK);
  EXPECT_EQ(real(c, kTatm), 280.0);
  EXPECT_NE(real(c, kTout), 0.0);
}

// An assertion fails the call but does not stop the sequence: the status is fmi2Error, yet the
// instance moves on to the state a good initialization would reach. The reported argument of -1
// comes from 1 + (-0.12) / D, so D is 0.06 here.
TEST_F(LifecycleTest, AssertionDuringInitializationStillEndsIt) {
  for (fmi2Type kind : {fmi2ModelExchange, fmi2CoSimulation}) {
    SCOPED_TRACE(kind);
    fmi2Component c = instantiate(kind);
    ASSERT_NE(c, nullptr);
    // The logarithm of a bound parameter gets a negative argument.
    setReal(c, NUMBER_OF_REAL_VARS + RP_Paroi3_e, -0.12);
    // Entering still succeeds with the bad parameter, because the logarithm is only evaluated when
    // the exit call runs the driver.
    ASSERT_EQ(fmi->EnterInitializationMode(c), fmi2OK);
    log.clear();

    fmi2Status status = fmi2OK;
    // The assertion text is printed to standard output, while the host's logger only hears that
    // the initialization was terminated.
    const std::string out = vux_test::stdoutOf([&] { status = fmi->ExitInitializationMode(c); });

    EXPECT_EQ(status, fmi2Error);
    EXPECT_EQ(out,
              "assert            | debug   | Model error: Argument of log(1.0 + Paroi3.e / "
              "Paroi3.D) was -1 should be > 0\n");
    EXPECT_EQ(stateOf(c),
              kind == fmi2CoSimulation ? model_state_cs_step_complete : model_state_me_event_mode);
    EXPECT_EQ(
        texts("logFmi2Call"),
        (std::vector<std::string>{"fmi2ExitInitializationMode...",
                                  "fmi2EnterInitializationMode: terminated by an assertion."}));
    EXPECT_EQ(message("fmi2EnterInitializationMode: terminated by an assertion.")->status,
              fmi2Error);
    // The recovery points of the call are gone again.
    EXPECT_EQ(instanceOf(c)->threadData->globalJumpBuffer, nullptr);
    EXPECT_EQ(instanceOf(c)->threadData->simulationJumpBuffer, nullptr);
  }
}

// The model's initial equations, with system 33 left unsolved.
int leaveSystemUnsolved(SimulationData* data, ThreadData*) {
  // The function reports success by returning 0, so the failure can only be noticed from the
  // solved flag of the system.
  data->simulationState->nonlinearSystems[0].solved = 0;
  return 0;
}

// The instance's callback record with other initial equations, put back
// when the test is done.
class UnsolvableInitialization {
 public:
  // Copies the whole callback record and swaps one function in the copy, so the original record is
  // never written to and the other callbacks keep working.
  explicit UnsolvableInitialization(fmi2Component c)
      : data_(instanceOf(c)->simulationData), original_(data_->callbacks), patched_(*original_) {
    patched_.functionInitialEquations = leaveSystemUnsolved;
    data_->callbacks = &patched_;
  }
  // The simulation data points into this object while the patch is on, so the pointer must be put
  // back before the object goes. The instance therefore has to live longer than this guard.
  ~UnsolvableInitialization() { restore(); }
  UnsolvableInitialization(const UnsolvableInitialization&) = delete;
  UnsolvableInitialization& operator=(const UnsolvableInitialization&) = delete;
  // May run more than once: a test calls it early and the destructor repeats the same assignment.
  void restore() { data_->callbacks = original_; }

 private:
  // Members are initialized in the order they are declared, and this order is needed: original_ is
  // read through data_, and patched_ is copied from *original_.
  SimulationData* data_;
  ModelCallbacks* original_;
  ModelCallbacks patched_;
};

// Differs from the assertion case: when the driver itself finds a system unsolved, the instance
// ends in the error state and not in the state after initialization, and only a reset leads out.
TEST_F(LifecycleTest, FailedInitializationLeavesTheErrorState) {
  fmi2Component c = instantiate(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(fmi->EnterInitializationMode(c), fmi2OK);
  // The patch goes in after entering, which is early enough because the initial equations run
  // during the exit call.
  UnsolvableInitialization unsolvable(c);
  log.clear();

  fmi2Status status = fmi2OK;
  vux_test::stdoutOf([&] { status = fmi->ExitInitializationMode(c); });

  EXPECT_EQ(status, fmi2Error);
  EXPECT_EQ(stateOf(c), model_state_error);
  EXPECT_EQ(instanceOf(c)->needUpdate, 1);
  EXPECT_EQ(texts(), (std::vector<std::string>{"fmi2ExitInitializationMode...",
                                               "fmi2EnterInitializationMode: failed"}));
  EXPECT_EQ(log.messages[1].status, fmi2Error);
  EXPECT_EQ(log.messages[1].category, "logFmi2Call");
  // Reset leaves the error state.
  unsolvable.restore();
  // The real equations are back by now, so the initialization after this reset can solve the
  // system again.
  ASSERT_EQ(fmi->Reset(c), fmi2OK);
  initialize(c);
  EXPECT_NEAR(real(c, kTout), 300.23993, 1e-5);
}

// A null instance has no logger to report through, so the exit call can only answer with its
// status. Freeing null returns nothing to check; getting past the call is the test.
TEST_F(LifecycleTest, ExitInitializationWithoutInstanceTouchesNothing) {
  EXPECT_EQ(fmi->ExitInitializationMode(nullptr), fmi2Error);
  fmi->FreeInstance(nullptr);
}

TEST_F(LifecycleTest, ExitInitializationOutOfSequenceStillSetsTheErrorStage) {
  fmi2Component c = instantiate(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  log.clear();
  EXPECT_EQ(fmi->ExitInitializationMode(c), fmi2Error);
  // The stage is written even though the call is refused, so a refused call still changes the
  // thread data.
  EXPECT_EQ(instanceOf(c)->threadData->currentErrorStage, 1);
  expectOnlyMessage(fmi2Error, "logStatusError",
                    "fmi2ExitInitializationMode: Illegal model exchange call sequence. "
                    "fmi2ExitInitializationMode is not allowed in model_state_instantiated "
                    "state.");
}

// A bound parameter is computed from others, so a value the host writes to it before
// initialization is replaced. A free one such as kTatm keeps the host's value.
TEST_F(LifecycleTest, BoundParametersAreRecomputedAtInitialization) {
  fmi2Component c = instantiate(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  setReal(c, kParoiL, 12345.0);
  initialize(c);
  EXPECT_NE(real(c, kParoiL), 12345.0);
}

// parentThreadData holds what the calling thread had set when the instance was made. It must be
// null for the second instance while the first is alive, and for the third after the first is
// gone; anything else would be a pointer left by an earlier instance.
TEST_F(LifecycleTest, FreedInstanceLeavesNoThreadDataBehind) {
  fmi2Component first = instantiate(fmi2ModelExchange);
  ASSERT_NE(first, nullptr);
  initialize(first);
  fmi2Component second = instantiate(fmi2ModelExchange);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(instanceOf(second)->parentThreadData, nullptr);
  freeInstance(first);
  fmi2Component third = instantiate(fmi2CoSimulation);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(instanceOf(third)->parentThreadData, nullptr);
}

#ifndef _WIN32
// On Windows the DLL carries winpthreads of its own: a key it exports is not
// one of the program's winpthreads.
TEST_F(LifecycleTest, ThreadDataTheCallerHeldIsPutBackAfterEveryCall) {
  // The key exists once an instance was made.
  ASSERT_NE(instantiate(fmi2ModelExchange), nullptr);
  // The library's exported key, as a host that runs the same run time sees it.
  void* handle = dlopen(VUX_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD gives a handle only for a library that is already loaded, so the key found here is
  // the one the harness's calls use and not that of a second copy.
  ASSERT_NE(handle, nullptr);
  void* symbol = dlsym(handle, "jex_thread_data_key");
  // This drops only the reference taken here. The harness still has the library loaded, so the
  // symbol's address stays valid.
  dlclose(handle);
  ASSERT_NE(symbol, nullptr);
  const pthread_key_t key = *static_cast<pthread_key_t*>(symbol);
  ThreadData callers{};
  ASSERT_EQ(pthread_setspecific(key, &callers), 0);

  fmi2Component c = instantiate(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  // The new instance remembers the caller's data as its parent, and each check below expects the
  // thread to hold that same pointer again.
  EXPECT_EQ(instanceOf(c)->parentThreadData, &callers);
  EXPECT_EQ(pthread_getspecific(key), &callers);
  initialize(c);
  EXPECT_NEAR(real(c, kTout), 300.23993, 1e-5);
  EXPECT_EQ(pthread_getspecific(key), &callers);
  ASSERT_EQ(fmi->Terminate(c), fmi2OK);
  ASSERT_EQ(fmi->Reset(c), fmi2OK);
  EXPECT_EQ(pthread_getspecific(key), &callers);
  freeInstance(c);
  EXPECT_EQ(pthread_getspecific(key), &callers);
  // The key points at a local variable, so it must be cleared before the function returns or the
  // thread would keep an address into a dead stack frame.
  ASSERT_EQ(pthread_setspecific(key, nullptr), 0);
}
#endif

// The instances share one process and one memory pool but no model values: different values of
// kTatm must give different outputs, and the first instance must not see what was written to the
// second.
TEST_F(LifecycleTest, TwoInstancesLiveSideBySide) {
  fmi2Component a = initialized(fmi2ModelExchange);
  fmi2Component b = instantiate(fmi2ModelExchange);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  setReal(b, kTatm, 320.0);
  initialize(b);
  const double toutA = real(a, kTout);
  const double toutB = real(b, kTout);
  EXPECT_NE(toutA, toutB);
  EXPECT_EQ(real(a, kTatm), 300.0);

  // Freeing one frees the shared pool; the other keeps working from a fresh
  // one.
  freeInstance(a);
  ASSERT_EQ(fmi->EnterContinuousTimeMode(b), fmi2OK);
  ASSERT_EQ(fmi->SetTime(b, 600.0), fmi2OK);
  double derivatives[2];
  ASSERT_EQ(fmi->GetDerivatives(b, derivatives, 2), fmi2OK);
  // The comparison is exact, so evaluating from the fresh pool must give the very number read
  // before the other instance was freed.
  EXPECT_EQ(real(b, kTout), toutB);
  EXPECT_EQ(real(b, kTatm), 320.0);
}

// The kinds alternate, which makes 1000 instances of each. 2000 is also more than the 1024
// thread-specific keys glibc allows a process, so a key created per instance and not deleted would
// run out before the end.
TEST_F(LifecycleTest, ManyInstantiationsInOneProcess) {
  for (int i = 0; i < 2000; ++i) {
    fmi2Component c =
        fmi->Instantiate("collector", i % 2 == 0 ? fmi2ModelExchange : fmi2CoSimulation, kGuid,
                         resourcesUri().c_str(), &callbacks, fmi2False, fmi2False);
    ASSERT_NE(c, nullptr) << "cycle " << i;
    fmi->FreeInstance(c);
  }
  EXPECT_EQ(counter.live(), 0);
  EXPECT_TRUE(log.messages.empty());
}

// Repeats the cycle on one instance and watches two counts: the memory taken through the host's
// callbacks and the heap of the process.
TEST_F(LifecycleTest, CyclesOfInitializeTerminateResetDoNotGrow) {
  fmi2Component c = instantiate(fmi2ModelExchange, fmi2False);
  ASSERT_NE(c, nullptr);
  // A failed ASSERT inside the lambda only returns from the lambda; the loops below go on with the
  // next cycle.
  const auto cycle = [&] {
    initialize(c);
    ASSERT_EQ(fmi->Terminate(c), fmi2OK);
    ASSERT_EQ(fmi->Reset(c), fmi2OK);
  };
  // The first rounds let one-time allocations happen before the baseline is taken, so they are not
  // mistaken for growth.
  for (int i = 0; i < 5; ++i) cycle();
  const size_t before = heapInUse();
  const long hostBefore = counter.live();
  for (int i = 0; i < 200; ++i) cycle();
  EXPECT_EQ(counter.live(), hostBefore);
  // The process heap gets some slack, the host's count none. Spread over 200 cycles, 65536 bytes
  // come to about 327 a cycle, so a steady loss of 328 bytes or more fails and a smaller one
  // passes.
  EXPECT_LT(heapInUse(), before + 64 * 1024);
}

}  // namespace
