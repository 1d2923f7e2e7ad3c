/*
 * Exercises the guards and hooks that interface calls share, on an FmuInstance and a ThreadData
 * linked by hand: call-sequence masks, argument checks, the category gate, thread data and
 * assertions. Messages arrive in recordingLogger, which finds its HostLog through the environment
 * pointer. A refused check also moves the instance to model_state_error, so tests with several
 * cases restore state and log before each. setThreadData and resetThreadData nest, and only the
 * outermost reset gives the thread its earlier record back. The last tests cover functions without
 * a state check and the symbols of the built library.
 */
#include "fmi/fmu_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fmi/Plenwick_Corrindel_FMU.h"
#include "simulation/relations.h"
#include "tests/support/process_state.h"
#include "tests/support/text.h"
#include "tools/dl_compat.h"
#include "util/memory_pool.h"

namespace {

// What the host's logger received: the format as the library passed it and
// the text the host makes of it.
struct Sent {
  fmi2Status status;
  std::string category;
  std::string format;
  std::string text;
  // Compares all four members, so a test that matches a Sent pins the format string as well as the
  // expanded text.
  bool operator==(const Sent&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Sent;
// without it a failed comparison would print raw bytes.
void PrintTo(const Sent& s, std::ostream* os) {
  *os << "{" << s.status << ", \"" << s.category << "\", \"" << s.format << "\", \"" << s.text
      << "\"}";
}

// The three vectors grow together, one entry per message, so equal indexes belong to the same
// message.
struct HostLog {
  std::vector<Sent> sent;
  std::vector<void*> environments;
  std::vector<std::string> instanceNames;
};

// Has the signature of the FMI logger callback. The environment must point to a HostLog, as the
// cast below relies on it; the fixture passes its own.
void recordingLogger(fmi2ComponentEnvironment env, fmi2String instanceName, fmi2Status status,
                     fmi2String category, fmi2String message, ...) {
  va_list args;
  va_start(args, message);
  char text[1024];
  // Longer messages are cut to 1023 characters and a terminator; the texts expected in these tests
  // are far shorter.
  vsnprintf(text, sizeof text, message, args);
  va_end(args);
  auto* log = static_cast<HostLog*>(env);
  // The strings are copied into the record, so it stays valid whatever the library does with its
  // buffers after the callback.
  log->sent.push_back({status, category, message, text});
  log->environments.push_back(env);
  log->instanceNames.push_back(instanceName);
}

// The exhaustive tests loop over this list. A state added to ModelState has to be added here too,
// or those tests pass without having tried it.
constexpr ModelState kAllStates[] = {
    model_state_start_end,
    model_state_instantiated,
    model_state_initialization_mode,
    model_state_cs_step_complete,
    model_state_cs_step_in_progress,
    model_state_cs_step_failed,
    model_state_cs_step_canceled,
    model_state_me_event_mode,
    model_state_me_continuous_time_mode,
    model_state_terminated,
    model_state_error,
    model_state_fatal,
};

// An instance as fmi2Instantiate leaves it, with every category on, and its
// ThreadData.
class FmuInstanceTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    comp.instanceName = "collector";
    comp.fmuKind = fmi2ModelExchange;
    // In the member order of fmi2CallbackFunctions: logger, allocation, release, no stepFinished,
    // environment.
    comp.hostCallbacks = {recordingLogger, calloc, free, nullptr, &log};
    comp.componentEnvironment = &log;
    comp.state = model_state_instantiated;
    setAllCategories(1);
    // The link goes both ways. The instance needs its ThreadData to install it for a call, and an
    // assertion hook, which starts from a ThreadData, needs the instance to find the logger and
    // the flags.
    comp.threadData = &td;
    td.owningInstance = &comp;
  }

  void setAllCategories(int32_t on) {
    for (int32_t& flag : comp.logCategories) flag = on;
  }

  HostLog log;
  ThreadData td{};
  FmuInstance comp{};
};

// ---------------------------------------------------------------------------
// Call sequences

using States = std::vector<ModelState>;

// One row of expectations for functions that share the same states. An empty list means that the
// function is refused in every state for that kind.
struct Allowed {
  std::vector<const char*> functions;
  States modelExchange;
  States coSimulation;
};

// Tries each function with both kinds in all states and compares the verdict of invalidState,
// given the masks of the table entry, with the states listed here. The lists are written out
// independently of the masks, so a wrong bit in CALL_SEQUENCES shows up as a mismatch.
TEST_F(FmuInstanceTest, EveryFunctionIsAllowedExactlyInItsStatesForBothKinds) {
  // model_state_start_end and model_state_fatal have no short name, because no row lists them
  // singly; they occur only through the list of every state below.
  constexpr ModelState I = model_state_instantiated, N = model_state_initialization_mode,
                       SC = model_state_cs_step_complete, SP = model_state_cs_step_in_progress,
                       SF = model_state_cs_step_failed, SX = model_state_cs_step_canceled,
                       EV = model_state_me_event_mode, CT = model_state_me_continuous_time_mode,
                       T = model_state_terminated, E = model_state_error;
  // Holds the model-exchange states as well, so a co-simulation instance passes the
  // fmi2SetExternalFunction check even in a state of the other kind.
  const States every(std::begin(kAllStates), std::end(kAllStates));
  const std::vector<Allowed> table = {
      {{"fmi2SetDebugLogging"}, {I, N, EV, CT, T, E}, {I, N, SC, SP, SF, SX, T, E}},
      {{"fmi2SetupExperiment", "fmi2EnterInitializationMode"}, {I}, {I}},
      {{"fmi2ExitInitializationMode"}, {N}, {N}},
      {{"fmi2Terminate"}, {EV, CT}, {SC, SF}},
      {{"fmi2Reset", "fmi2FreeInstance"}, {I, N, EV, CT, T, E}, {I, N, SC, SF, SX, T, E}},
      {{"fmi2GetReal", "fmi2GetInteger", "fmi2GetBoolean", "fmi2GetString",
        "fmi2GetDirectionalDerivative"},
       {N, EV, CT, T, E},
       {N, SC, SF, SX, T, E}},
      {{"fmi2SetReal"}, {I, N, EV, CT}, {I, N, SC}},
      {{"fmi2SetInteger", "fmi2SetBoolean", "fmi2SetString", "fmi2GetFMUstate", "fmi2SetFMUstate",
        "fmi2FreeFMUstate"},
       {I, N, EV},
       {I, N, SC}},
      {{"fmi2EnterEventMode", "fmi2SetTime"}, {EV, CT}, {}},
      {{"fmi2NewDiscreteStates", "fmi2EnterContinuousTimeMode"}, {EV}, {}},
      {{"fmi2CompletedIntegratorStep"}, {CT}, {}},
      {{"fmi2SetContinuousStates"}, {N, EV, CT}, {}},
      {{"fmi2GetDerivatives", "fmi2GetEventIndicators", "fmi2GetContinuousStates"},
       {N, EV, CT, T, E},
       {}},
      {{"fmi2GetNominalsOfContinuousStates"}, {I, N, EV, CT, T, E}, {}},
      {{"fmi2SetRealInputDerivatives"}, {}, {I, N, SC}},
      {{"fmi2GetRealOutputDerivatives"}, {}, {SC, SF, SX, T, E}},
      {{"fmi2DoStep"}, {}, {SC}},
      {{"fmi2SetExternalFunction"}, {I}, every},
  };

  size_t functionCount = 0;
  for (const Allowed& row : table) {
    for (const char* function : row.functions) {
      // Counts names and not rows: fmi2Reset and fmi2FreeInstance share a row but add two.
      ++functionCount;
      const CallSequence* entry = findCallSequence(function);
      // Has to be an ASSERT, since the entry is dereferenced below.
      ASSERT_NE(entry, nullptr) << function;
      for (const int32_t kind : {fmi2ModelExchange, fmi2CoSimulation}) {
        const States& allowed = kind == fmi2ModelExchange ? row.modelExchange : row.coSimulation;
        for (const ModelState state : kAllStates) {
          SCOPED_TRACE(std::string(function) + " kind " + std::to_string(kind) + " state " +
                       std::to_string(state));
          comp.fmuKind = kind;
          // Set for every combination, because a refusal leaves model_state_error and the next
          // round would otherwise test that state instead.
          comp.state = state;
          const bool isAllowed = std::find(allowed.begin(), allowed.end(), state) != allowed.end();
          // The return value is true for a refusal, hence the negation.
          EXPECT_EQ(invalidState(&comp, entry->function, entry->modelExchange, entry->coSimulation),
                    !isAllowed);
          EXPECT_EQ(comp.state, isAllowed ? state : model_state_error);
        }
      }
    }
  }
  // Nothing in the table beyond the functions above.
  EXPECT_EQ(CALL_SEQUENCES.size(), functionCount);
}

TEST(CallSequenceTableTest, FunctionsWithoutStateCheckHaveNoRow) {
  for (const char* function :
       {"fmi2GetTypesPlatform", "fmi2GetVersion", "fmi2Instantiate", "fmi2SerializedFMUstateSize",
        "fmi2SerializeFMUstate", "fmi2DeSerializeFMUstate", "fmi2CancelStep", "fmi2GetStatus",
        "fmi2GetRealStatus", "fmi2GetIntegerStatus", "fmi2GetBooleanStatus",
        "fmi2GetStringStatus"}) {
    // A function without a row yields nullptr and not an entry with empty masks, so callers can
    // tell it from one that is refused everywhere.
    EXPECT_EQ(findCallSequence(function), nullptr) << function;
  }
}

TEST_F(FmuInstanceTest, RefusedCallNamesTheStateItWasRefusedIn) {
  comp.state = model_state_me_event_mode;

  // fmi2DoStep has no allowed state for model exchange, so both calls are refused. The first
  // message must name the state from before the refusal, which means the text is made before the
  // state is overwritten; the second then finds model_state_error and names that.
  EXPECT_TRUE(invalidCall(&comp, "fmi2DoStep"));
  EXPECT_EQ(comp.state, model_state_error);
  EXPECT_TRUE(invalidCall(&comp, "fmi2DoStep"));

  const std::vector<Sent> expected = {
      {fmi2Error, "logStatusError",
       "%s: Illegal model exchange call sequence. %s is not allowed in %s state.",
       "fmi2DoStep: Illegal model exchange call sequence. fmi2DoStep is not allowed in "
       "model_state_me_event_mode state."},
      {fmi2Error, "logStatusError",
       "%s: Illegal model exchange call sequence. %s is not allowed in %s state.",
       "fmi2DoStep: Illegal model exchange call sequence. fmi2DoStep is not allowed in "
       "model_state_error state."},
  };
  EXPECT_EQ(log.sent, expected);
  EXPECT_EQ(log.environments, (std::vector<void*>{&log, &log}));
  EXPECT_EQ(log.instanceNames, (std::vector<std::string>{"collector", "collector"}));
}

TEST_F(FmuInstanceTest, RefusedCallOfTheOtherKindNamesTheStateInvalid) {
  // A combination that a regular call sequence does not lead to. The state name depends on the
  // kind, and a state of the other kind gets the suffix (invalid!) in the message.
  comp.fmuKind = fmi2CoSimulation;
  comp.state = model_state_me_continuous_time_mode;

  EXPECT_TRUE(invalidCall(&comp, "fmi2DoStep"));

  const std::vector<Sent> expected = {
      {fmi2Error, "logStatusError",
       "%s: Illegal co-simulation call sequence. %s is not allowed in %s state.",
       "fmi2DoStep: Illegal co-simulation call sequence. fmi2DoStep is not allowed in "
       "model_state_me_continuous_time_mode (invalid!) state."},
  };
  EXPECT_EQ(log.sent, expected);
}

TEST_F(FmuInstanceTest, InstanceOfNeitherKindPassesEveryCheck) {
  comp.fmuKind = 2;
  for (const ModelState state : kAllStates) {
    comp.state = state;
    // Masks of 0 would refuse every state for either known kind. With kind 2 neither mask applies,
    // so the call passes and the state stays.
    EXPECT_FALSE(invalidState(&comp, "fmi2DoStep", 0, 0));
    EXPECT_EQ(comp.state, state);
  }
  EXPECT_TRUE(log.sent.empty());
}

TEST(CallSequenceCheckTest, MissingInstanceIsRefusedWithoutMessage) {
  // The masks allow every state, so the refusal can come only from the missing instance.
  EXPECT_TRUE(invalidState(nullptr, "fmi2DoStep", kEveryState, kEveryState));
  EXPECT_TRUE(invalidCall(nullptr, "fmi2SetDebugLogging"));
}

TEST_F(FmuInstanceTest, StateNames) {
  struct Case {
    int32_t kind;
    // A plain integer, so that values which are no ModelState can be tried too.
    int32_t state;
    const char* name;
  };
  // The suffix belongs to the four cs states of a model-exchange instance and to the two me states
  // of a co-simulation instance; the remaining states have the same name for both kinds.
  const Case cases[] = {
      {fmi2ModelExchange, model_state_start_end, "model_state_start_end"},
      {fmi2ModelExchange, model_state_instantiated, "model_state_instantiated"},
      {fmi2ModelExchange, model_state_initialization_mode, "model_state_initialization_mode"},
      {fmi2ModelExchange, model_state_cs_step_complete, "model_state_cs_step_complete (invalid!)"},
      {fmi2ModelExchange, model_state_cs_step_in_progress,
       "model_state_cs_step_in_progress (invalid!)"},
      {fmi2ModelExchange, model_state_cs_step_failed, "model_state_cs_step_failed (invalid!)"},
      {fmi2ModelExchange, model_state_cs_step_canceled, "model_state_cs_step_canceled (invalid!)"},
      {fmi2ModelExchange, model_state_me_event_mode, "model_state_me_event_mode"},
      {fmi2ModelExchange, model_state_me_continuous_time_mode,
       "model_state_me_continuous_time_mode"},
      {fmi2ModelExchange, model_state_terminated, "model_state_terminated"},
      {fmi2ModelExchange, model_state_error, "model_state_error"},
      {fmi2ModelExchange, model_state_fatal, "model_state_fatal"},
      {fmi2CoSimulation, model_state_start_end, "model_state_start_end"},
      {fmi2CoSimulation, model_state_instantiated, "model_state_instantiated"},
      {fmi2CoSimulation, model_state_initialization_mode, "model_state_initialization_mode"},
      {fmi2CoSimulation, model_state_cs_step_complete, "model_state_cs_step_complete"},
      {fmi2CoSimulation, model_state_cs_step_in_progress, "model_state_cs_step_in_progress"},
      {fmi2CoSimulation, model_state_cs_step_failed, "model_state_cs_step_failed"},
      {fmi2CoSimulation, model_state_cs_step_canceled, "model_state_cs_step_canceled"},
      {fmi2CoSimulation, model_state_me_event_mode, "model_state_me_event_mode (invalid!)"},
      {fmi2CoSimulation, model_state_me_continuous_time_mode,
       "model_state_me_continuous_time_mode (invalid!)"},
      {fmi2CoSimulation, model_state_terminated, "model_state_terminated"},
      {fmi2CoSimulation, model_state_error, "model_state_error"},
      {fmi2CoSimulation, model_state_fatal, "model_state_fatal"},
      // Not a single state bit.
      {fmi2ModelExchange, 0, "Unknown"},
      {fmi2ModelExchange, model_state_instantiated | model_state_error, "Unknown"},
      {fmi2CoSimulation, 4096, "Unknown"},
      // An instance of neither kind.
      {2, model_state_instantiated, "Unknown"},
      {-1, model_state_error, "Unknown"},
  };
  for (const Case& c : cases) {
    comp.fmuKind = c.kind;
    comp.state = c.state;
    // Compares characters; EXPECT_EQ on two const char pointers would compare addresses.
    EXPECT_STREQ(stateToString(&comp), c.name) << "kind " << c.kind << " state " << c.state;
  }
}

// ---------------------------------------------------------------------------
// Argument checks

TEST_F(FmuInstanceTest, ArgumentChecks) {
  // Needed just for its address, as some pointer that is not null.
  const int marker = 0;
  struct Case {
    const char* what;
    // Gives checks with different parameters one shape: each lambda binds its arguments and leaves
    // only the instance open.
    std::function<bool(FmuInstance*)> check;
    bool refused;
    // The format and text are read only for refused cases, so accepted ones leave them null.
    const char* format;
    const char* text;
  };
  // The pairs sit on both sides of each limit. With 384 variables the references run from 0 to
  // 383, so 383 passes and 384 is the first one refused.
  const Case cases[] = {
      {"present pointer",
       [&](FmuInstance* c) { return nullPointer(c, "fmi2GetReal", "vr[]", &marker); }, false,
       nullptr, nullptr},
      {"missing pointer",
       [](FmuInstance* c) { return nullPointer(c, "fmi2GetReal", "value[]", nullptr); }, true,
       "%s: Invalid argument %s = NULL.", "fmi2GetReal: Invalid argument value[] = NULL."},
      {"last reference in range",
       [](FmuInstance* c) { return vrOutOfRange(c, "fmi2SetReal", 383, 384); }, false, nullptr,
       nullptr},
      {"first reference beyond",
       [](FmuInstance* c) { return vrOutOfRange(c, "fmi2SetReal", 384, 384); }, true,
       "%s: Illegal value reference %u.", "fmi2SetReal: Illegal value reference 384."},
      // Compared unsigned: the largest reference is not a negative one.
      {"largest reference",
       [](FmuInstance* c) { return vrOutOfRange(c, "fmi2GetReal", 4294967295u, 384); }, true,
       "%s: Illegal value reference %u.", "fmi2GetReal: Illegal value reference 4294967295."},
      {"expected number",
       [](FmuInstance* c) { return invalidNumber(c, "fmi2GetDerivatives", 2, 2); }, false, nullptr,
       nullptr},
      {"other number", [](FmuInstance* c) { return invalidNumber(c, "fmi2GetDerivatives", 3, 2); },
       true, "%s: Invalid argument %s = %d. Expected %d.",
       "fmi2GetDerivatives: Invalid argument nx = 3. Expected 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both are renewed per case; otherwise an accepted check after a refused one would find the
    // old message and the error state.
    log = {};
    comp.state = model_state_me_event_mode;
    EXPECT_EQ(c.check(&comp), c.refused);
    if (c.refused) {
      EXPECT_EQ(comp.state, model_state_error);
      EXPECT_EQ(log.sent, (std::vector<Sent>{{fmi2Error, "logStatusError", c.format, c.text}}));
    } else {
      EXPECT_EQ(comp.state, model_state_me_event_mode);
      EXPECT_TRUE(log.sent.empty());
    }
  }
}

TEST_F(FmuInstanceTest, UnsupportedFunctionReportsAndKeepsTheState) {
  comp.state = model_state_cs_step_complete;
  // Unlike the argument checks, this reports an error without moving the instance to
  // model_state_error, so the host may go on using it.
  EXPECT_EQ(unsupportedFunction(&comp, "fmi2GetStatus"), fmi2Error);
  EXPECT_EQ(comp.state, model_state_cs_step_complete);
  EXPECT_EQ(log.sent,
            (std::vector<Sent>{{fmi2Error, "logStatusError", "%s: Function not implemented.",
                                "fmi2GetStatus: Function not implemented."}}));
  EXPECT_EQ(unsupportedFunction(nullptr, "fmi2GetStatus"), fmi2Error);
}

// ---------------------------------------------------------------------------
// The category gate

TEST_F(FmuInstanceTest, GatedMessagesNeedTheirCategoryOrLogAll) {
  struct Case {
    const char* what;
    std::vector<LogCategory> on;
    bool sent;
  };
  // The checks under test report under logStatusError, so its flag or logAll must be on; flags of
  // other categories do not help.
  const Case cases[] = {
      {"own category", {LogCategory::statusError}, true},
      {"logAll", {LogCategory::all}, true},
      {"another category", {LogCategory::fmi2Call, LogCategory::statusWarning}, false},
      {"all off", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log = {};
    setAllCategories(0);
    // The enumerator's value is the index of its flag.
    for (const LogCategory category : c.on) comp.logCategories[static_cast<int>(category)] = 1;
    comp.state = model_state_instantiated;

    EXPECT_TRUE(invalidCall(&comp, "fmi2DoStep"));
    // Looks at the pointer and not at the state, so it reports even though the call before already
    // left the error state. That makes two messages per case where the gate is open.
    EXPECT_TRUE(nullPointer(&comp, "fmi2GetReal", "vr[]", nullptr));

    // The state changes whether or not anything was sent.
    EXPECT_EQ(comp.state, model_state_error);
    EXPECT_EQ(log.sent.size(), c.sent ? 2u : 0u);
  }
}

TEST_F(FmuInstanceTest, OnlyTheElevenCategoriesExist) {
  EXPECT_TRUE(isCategoryLogged(&comp, LogCategory::fmi2Call));
  // Eleven flags have the indexes 0 to 10, so 11 and -1 are the nearest values outside. All flags
  // are on in the fixture, which means that a false answer comes from the range check and not from
  // a flag.
  EXPECT_FALSE(isCategoryLogged(&comp, static_cast<LogCategory>(11)));
  EXPECT_FALSE(isCategoryLogged(&comp, static_cast<LogCategory>(-1)));
  EXPECT_FALSE(isCategoryLogged(nullptr, LogCategory::all));
}

// ---------------------------------------------------------------------------
// Thread data

TEST_F(FmuInstanceTest, ThreadDataIsInstalledAndWhatWasThereComesBack) {
  ThreadData parent{};
  // Covers a thread with no record and one that belongs to another run time. The cast gives both
  // list elements the same type.
  for (ThreadData* before : {static_cast<ThreadData*>(nullptr), &parent}) {
    jex_setThreadData(before);
    setThreadData(&comp);
    EXPECT_EQ(jex_threadData(), &td);
    resetThreadData(&comp);
    EXPECT_EQ(jex_threadData(), before);
  }
}

TEST_F(FmuInstanceTest, NestedThreadDataRestoresOnlyAtTheOutermostReset) {
  ThreadData parent{};
  jex_setThreadData(&parent);

  setThreadData(&comp);
  setThreadData(&comp);
  // Matches the inner set, so the instance's record must stay installed for the rest of the outer
  // call.
  resetThreadData(&comp);
  EXPECT_EQ(jex_threadData(), &td);
  resetThreadData(&comp);
  EXPECT_EQ(jex_threadData(), &parent);

  // An unmatched reset leaves the thread's record alone.
  resetThreadData(&comp);
  EXPECT_EQ(jex_threadData(), &parent);
}

// Each instance has a zero-crossing tolerance of its own: the thread's while
// the instance's calls run, kept by the instance when they end, and the
// thread's own comes back.
TEST_F(FmuInstanceTest, TheZeroCrossingToleranceIsTheInstancesWhileItsCallsRun) {
  ThreadData otherTd{};
  FmuInstance other{};
  other.threadData = &otherTd;
  comp.zeroCrossingTolerance = 1e-10;
  other.zeroCrossingTolerance = 1e-7;
  // The thread's own value, different from those of both instances, so each expectation tells
  // whose tolerance is in force.
  tolZC = 0.5;

  setThreadData(&comp);
  EXPECT_EQ(tolZC, 1e-10);
  setThreadData(&comp);  // an evaluation inside the call
  setZCtol(1e-3);
  resetThreadData(&comp);
  // An inner reset must not undo a tolerance changed inside the call. The value is written as a
  // product because the comparison is exact, and 1e-3 * 1e-4 need not round to the same double as
  // 1e-7.
  EXPECT_EQ(tolZC, 1e-3 * 1e-4);
  // The outermost reset swaps in both directions: the current tolerance is stored in the instance,
  // then the thread gets its 0.5 back.
  resetThreadData(&comp);
  EXPECT_EQ(tolZC, 0.5);
  EXPECT_EQ(comp.zeroCrossingTolerance, 1e-3 * 1e-4);

  // The other instance's calls see its own, and leave the first one's alone.
  setThreadData(&other);
  EXPECT_EQ(tolZC, 1e-7);
  resetThreadData(&other);
  EXPECT_EQ(other.zeroCrossingTolerance, 1e-7);
  EXPECT_EQ(comp.zeroCrossingTolerance, 1e-3 * 1e-4);
  EXPECT_EQ(tolZC, 0.5);
}

TEST_F(FmuInstanceTest, ResetThreadDataReleasesAllPoolBlocksButTheNewest) {
  vux_alloc_interface.init();
  vux_alloc_interface.malloc(16);
  // Larger than the first block: a second block becomes the newest.
  vux_alloc_interface.malloc(3 * 1024 * 1024);
  // Confirms that there really are two blocks; with one, the expectations after the reset would
  // hold without anything being released.
  ASSERT_NE(memory_pools, nullptr);
  ASSERT_NE(memory_pools->previous, nullptr);
  // memory_pools points to the newest block and previous leads to older ones. After the reset the
  // same block must still be there, with nothing behind it.
  MemoryPoolBlock* newest = memory_pools;

  // Also without a setThreadData before it, as at the end of instantiation.
  resetThreadData(&comp);

  EXPECT_EQ(memory_pools, newest);
  EXPECT_EQ(memory_pools->previous, nullptr);
}

// A long co-simulation run must not fill block after block: the end of an
// interface call hands the newest block out from its start again.
TEST_F(FmuInstanceTest, OnlyTheOutermostResetStartsTheNewestBlockAfresh) {
  vux_alloc_interface.init();
  setThreadData(&comp);
  setThreadData(&comp);
  vux_alloc_interface.malloc(40);
  resetThreadData(&comp);  // an evaluation inside the call
  ASSERT_NE(memory_pools, nullptr);
  // The 40 bytes are still in use after the inner reset: what an evaluation took from the pool
  // must last until the interface call ends.
  EXPECT_EQ(memory_pools->used, 40u);
  // Too large for the rest of the first block, so the call ends with two blocks and the reset has
  // one to release.
  vux_alloc_interface.malloc(3 * 1024 * 1024);
  MemoryPoolBlock* newest = memory_pools;

  resetThreadData(&comp);  // the call ends
  EXPECT_EQ(memory_pools, newest);
  EXPECT_EQ(memory_pools->previous, nullptr);
  // The next allocation starts at the beginning of the block and overwrites what was there, so no
  // pointer into the pool may be kept from one interface call to the next.
  EXPECT_EQ(memory_pools->used, 0u);
}

// The thread's own run time may keep values in the pool between the calls.
TEST_F(FmuInstanceTest, APoolSharedWithTheCallersRunTimeKeepsItsNewestBlock) {
  ThreadData parent{};
  // A parent record marks the pool as shared with the caller, which keeps the outermost reset from
  // starting the block afresh.
  comp.parentThreadData = &parent;
  vux_alloc_interface.init();
  vux_alloc_interface.malloc(40);
  setThreadData(&comp);
  vux_alloc_interface.malloc(16);
  resetThreadData(&comp);
  ASSERT_NE(memory_pools, nullptr);
  // 40 bytes from before the call and 16 from inside it. Rewinding would hand out the caller's 40
  // bytes a second time.
  EXPECT_EQ(memory_pools->used, 56u);
}

// ---------------------------------------------------------------------------
// FMI assertion hooks

const SourceInfo kPosition = {"Plenwick/Corrindel.mo", 42, 7, 42, 30, 0};
// With no file name the hooks send the bare text with the format %s, and with kPosition they put
// file and starting line in front.
const SourceInfo kNoPosition = {"", 0, 0, 0, 0, 0};

// The text is made in two steps: the assertion's own format and arguments are expanded first, and
// the result is then passed as an argument of %s:%d: %s. A percent sign in the finished text is
// therefore not interpreted again.
TEST_F(FmuInstanceTest, AssertionIsFormattedThenSentWithItsPosition) {
  struct Case {
    SourceInfo info;
    Sent expected;
  };
  const Case cases[] = {
      {kPosition,
       {fmi2Error, "logStatusError", "%s:%d: %s",
        "Plenwick/Corrindel.mo:42: Tglass = 2500 exceeds 2000"}},
      {kNoPosition, {fmi2Error, "logStatusError", "%s", "Tglass = 2500 exceeds 2000"}},
  };
  vux_assert = vux_assert_fmi;
  for (const Case& c : cases) {
    log = {};
    // The assertion does not return to its caller. It unwinds to the point set here, and
    // jex_protect reports that by returning false.
    const bool completed = jex_protect(&td, Protect::Both, kKeepStage, [&] {
      vux_assert(&td, c.info, "%s = %d exceeds %d", "Tglass", 2500, 2000);
    });
    EXPECT_FALSE(completed);
    EXPECT_EQ(log.sent, std::vector<Sent>{c.expected});
  }
}

TEST_F(FmuInstanceTest, AssertionUnwindsPastInnerPointsToTheOutermost) {
  // The two flags tell where control went: landing at the inner point would set innerReturned, and
  // a hook that returned would set afterAssertion.
  bool innerReturned = false;
  bool afterAssertion = false;
  const bool completed = jex_protect(&td, Protect::Both, kKeepStage, [&] {
    // Stands for a solver that guards its own evaluations. An assertion must not be mistaken for a
    // failure that the solver can recover from.
    jex_protect(&td, Protect::Innermost, ERROR_NONLINEARSOLVER, [&] {
      // No record given: the calling thread's is used.
      jex_setThreadData(&td);
      vux_assert_fmi(nullptr, kPosition, "out of range");
      afterAssertion = true;
    });
    innerReturned = true;
  });
  EXPECT_FALSE(completed);
  EXPECT_FALSE(innerReturned);
  EXPECT_FALSE(afterAssertion);
  EXPECT_EQ(log.sent.size(), 1u);
  // The inner call was jumped over and could not clean up after itself, so the outer one has to
  // clear both buffers and undo the ERROR_NONLINEARSOLVER stage.
  EXPECT_EQ(td.globalJumpBuffer, nullptr);
  EXPECT_EQ(td.simulationJumpBuffer, nullptr);
  EXPECT_EQ(td.currentErrorStage, ERROR_UNKNOWN);
}

TEST_F(FmuInstanceTest, AssertionOutsideItsCategoryStillUnwinds) {
  // Both flags have to go, as logAll alone would still let the message through. Leaving the failed
  // evaluation must not depend on what the host chose to log.
  comp.logCategories[static_cast<int>(LogCategory::statusError)] = 0;
  comp.logCategories[static_cast<int>(LogCategory::all)] = 0;
  EXPECT_FALSE(jex_protect(&td, Protect::Both, kKeepStage,
                           [&] { vux_assert_fmi(&td, kPosition, "out of range"); }));
  EXPECT_TRUE(log.sent.empty());
}

TEST_F(FmuInstanceTest, AssertionWarningIsSentAndReturns) {
  vux_assert_warning = vux_assert_fmi_warning;
  // The warning hook takes no ThreadData, so it reaches the instance through the record of the
  // calling thread. Without this line nothing would be sent.
  jex_setThreadData(&td);

  vux_assert_warning(kPosition, "%s below %g", "Tp", 273.15);
  vux_assert_warning(kNoPosition, "no position");

  const std::vector<Sent> expected = {
      {fmi2Warning, "logStatusWarning", "%s:%d: %s", "Plenwick/Corrindel.mo:42: Tp below 273.15"},
      {fmi2Warning, "logStatusWarning", "%s", "no position"},
  };
  EXPECT_EQ(log.sent, expected);

  // Gated by its own category.
  log = {};
  // Clears logAll along with logStatusWarning, since either would open the gate.
  setAllCategories(0);
  vux_assert_warning(kPosition, "quiet");
  EXPECT_TRUE(log.sent.empty());
}

TEST_F(FmuInstanceTest, AssertionWarningWithoutThreadDataSendsNothing) {
  // Without a record there is no way to an instance or its logger; the hook then drops the warning
  // and returns.
  jex_setThreadData(nullptr);
  vux_assert_fmi_warning(kPosition, "nobody to tell");
  EXPECT_TRUE(log.sent.empty());
}

using FmuAssertionDeathTest = FmuInstanceTest;

// The DeathTest suffix of the suite name makes GoogleTest run these tests before the others, as it
// recommends for tests that start a child process.
TEST_F(FmuAssertionDeathTest, AssertionWithoutThreadDataAborts) {
  jex_setThreadData(nullptr);
  // The statement runs in a child process, so the abort does not end the test program. The last
  // argument is a regular expression matched against the child's stderr, which is why null
  // pointers are given as a pattern.
  EXPECT_DEATH(vux_assert_fmi(nullptr, kPosition, "out of range"),
               "getBestJumpBuffer got jex_jumper=" + vux_test::kNullPointerPattern +
                   ", globalJumpBuffer=" + vux_test::kNullPointerPattern);
}

TEST_F(FmuAssertionDeathTest, AssertionWithoutOutermostPointAborts) {
  // Only an innermost point: the assertion must not land there.
  EXPECT_DEATH(jex_protect(&td, Protect::Innermost, ERROR_SIMULATION,
                           [&] { vux_assert_fmi(&td, kPosition, "out of range"); }),
               "getBestJumpBuffer got jex_jumper=" + vux_test::kNullPointerPattern +
                   ", globalJumpBuffer=" + vux_test::kNullPointerPattern);
}

// ---------------------------------------------------------------------------
// External functions

TEST_F(FmuInstanceTest, SetExternalFunctionAcceptsNoReferencesAndRefusesAnyOther) {
  const fmi2ValueReference vr[] = {0};
  const void* const value[] = {&vr};

  // Opens the trace messages, which depend on this switch and not on a category flag.
  comp.loggingOn = 1;
  // With no references the null arrays are accepted, and the state stays as it was.
  EXPECT_EQ(fmi2SetExternalFunction(&comp, nullptr, 0, nullptr), fmi2OK);
  EXPECT_EQ(comp.state, model_state_instantiated);
  // Even the lowest reference is illegal, so any call that names one fails; the refusal leaves
  // model_state_error.
  EXPECT_EQ(fmi2SetExternalFunction(&comp, vr, 1, value), fmi2Error);
  EXPECT_EQ(comp.state, model_state_error);
  // One trace for each of the two calls, sent before the arguments are checked, and then the error
  // of the second.
  const std::vector<Sent> expected = {
      // Sent on loggingOn alone, under a category of its own.
      {fmi2OK, "log", "fmi2SetExternalFunction", "fmi2SetExternalFunction"},
      {fmi2OK, "log", "fmi2SetExternalFunction", "fmi2SetExternalFunction"},
      {fmi2Error, "logStatusError", "%s: Illegal value reference %u.",
       "fmi2SetExternalFunction: Illegal value reference 0."},
  };
  EXPECT_EQ(log.sent, expected);

  log = {};
  comp.loggingOn = 0;
  // Necessary after the refusal above: a model-exchange instance may call this function only when
  // instantiated, so the call would otherwise fail on its sequence and not on the null array.
  comp.state = model_state_instantiated;
  // The missing array is reported ahead of the reference, although reference 0 is illegal as well.
  EXPECT_EQ(fmi2SetExternalFunction(&comp, vr, 1, nullptr), fmi2Error);
  EXPECT_EQ(log.sent,
            (std::vector<Sent>{{fmi2Error, "logStatusError", "%s: Invalid argument %s = NULL.",
                                "fmi2SetExternalFunction: Invalid argument value[] = "
                                "NULL."}}));

  EXPECT_EQ(fmi2SetExternalFunction(nullptr, vr, 1, value), fmi2Error);
  EXPECT_EQ(setExternalFunction(&comp, 0, value[0]), fmi2Error);
}

// ---------------------------------------------------------------------------
// Exported functions without a state check

TEST_F(FmuInstanceTest, UnsupportedFunctionsAnswerNotImplementedInAnyState) {
  // These variables only give the calls valid addresses for their outputs; the test looks at the
  // status, the state and the message.
  size_t size = 0;
  fmi2Byte bytes[4] = {};
  fmi2FMUstate snapshot = nullptr;
  fmi2Status status = fmi2OK;
  fmi2Real real = 0;
  fmi2Integer integer = 0;
  fmi2Boolean boolean = 0;
  fmi2String text = nullptr;
  struct Case {
    const char* name;
    // Hides the different parameter lists, so that one loop can make every call with an instance
    // and with none.
    std::function<fmi2Status(fmi2Component)> call;
  };
  const Case cases[] = {
      {"fmi2SerializedFMUstateSize",
       [&](fmi2Component c) { return fmi2SerializedFMUstateSize(c, snapshot, &size); }},
      {"fmi2SerializeFMUstate",
       [&](fmi2Component c) { return fmi2SerializeFMUstate(c, snapshot, bytes, sizeof bytes); }},
      {"fmi2DeSerializeFMUstate",
       [&](fmi2Component c) { return fmi2DeSerializeFMUstate(c, bytes, sizeof bytes, &snapshot); }},
      {"fmi2CancelStep", [&](fmi2Component c) { return fmi2CancelStep(c); }},
      {"fmi2GetStatus",
       [&](fmi2Component c) { return fmi2GetStatus(c, fmi2DoStepStatus, &status); }},
      {"fmi2GetRealStatus",
       [&](fmi2Component c) { return fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &real); }},
      {"fmi2GetIntegerStatus",
       [&](fmi2Component c) { return fmi2GetIntegerStatus(c, fmi2PendingStatus, &integer); }},
      {"fmi2GetBooleanStatus",
       [&](fmi2Component c) { return fmi2GetBooleanStatus(c, fmi2Terminated, &boolean); }},
      {"fmi2GetStringStatus",
       [&](fmi2Component c) { return fmi2GetStringStatus(c, fmi2PendingStatus, &text); }},
  };
  for (const Case& c : cases) {
    // A state no call sequence would allow: there is no check to fail.
    for (const ModelState state :
         {model_state_instantiated, model_state_cs_step_complete, model_state_fatal}) {
      SCOPED_TRACE(std::string(c.name) + " in state " + std::to_string(state));
      log = {};
      comp.state = state;
      EXPECT_EQ(c.call(&comp), fmi2Error);
      EXPECT_EQ(comp.state, state);
      // The name is compared for each function, which catches one that reports under the name of
      // another.
      EXPECT_EQ(log.sent,
                (std::vector<Sent>{{fmi2Error, "logStatusError", "%s: Function not implemented.",
                                    std::string(c.name) + ": Function not implemented."}}));
    }
    EXPECT_EQ(c.call(nullptr), fmi2Error) << c.name;
  }
}

TEST(FmiInquiryTest, TypesPlatformAndVersion) {
  // The FMI 2.0 identifier for the standard type definitions. Neither inquiry takes an instance,
  // so a host can ask before it creates one.
  EXPECT_STREQ(fmi2GetTypesPlatform(), "default");
  EXPECT_STREQ(fmi2GetVersion(), "2.0");
}

// The host sees these through the built library; the external-function pair
// stays inside it.
TEST(FmiExportTest, LibraryExportsTheseFunctionsOnly) {
  // RTLD_NOW resolves all symbols at once, so an unresolved function fails here and not at its
  // first call. RTLD_LOCAL keeps the library's names from serving other lookups, so they are found
  // through this handle.
  void* library = dlopen(VUX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name :
       {"fmi2GetTypesPlatform", "fmi2GetVersion", "fmi2SetDebugLogging",
        "fmi2SerializedFMUstateSize", "fmi2SerializeFMUstate", "fmi2DeSerializeFMUstate",
        "fmi2CancelStep", "fmi2GetStatus", "fmi2GetRealStatus", "fmi2GetIntegerStatus",
        "fmi2GetBooleanStatus", "fmi2GetStringStatus"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  // The test program calls the first of these directly through its own linked copy, so only a
  // lookup in the library shows that the name is not exported.
  EXPECT_EQ(dlsym(library, "fmi2SetExternalFunction"), nullptr);
  EXPECT_EQ(dlsym(library, "setExternalFunction"), nullptr);
  EXPECT_EQ(dlsym(library, "vux_assert_fmi"), nullptr);

  // Calls through the looked-up addresses run the library's code and not the copy linked into the
  // test.
  auto* getVersion = reinterpret_cast<const char* (*)()>(dlsym(library, "fmi2GetVersion"));
  auto* getTypesPlatform =
      reinterpret_cast<const char* (*)()>(dlsym(library, "fmi2GetTypesPlatform"));
  ASSERT_NE(getVersion, nullptr);
  ASSERT_NE(getTypesPlatform, nullptr);
  EXPECT_STREQ(getVersion(), "2.0");
  EXPECT_STREQ(getTypesPlatform(), "default");
  auto* getStatus = reinterpret_cast<fmi2Status (*)(fmi2Component, fmi2StatusKind, fmi2Status*)>(
      dlsym(library, "fmi2GetStatus"));
  ASSERT_NE(getStatus, nullptr);
  // The null instance is answered with an error before the null output pointer could matter.
  EXPECT_EQ(getStatus(nullptr, fmi2DoStepStatus, nullptr), fmi2Error);
  // Comes last, as the function pointers obtained above are no longer valid once the library is
  // unloaded.
  dlclose(library);
}

}  // namespace
