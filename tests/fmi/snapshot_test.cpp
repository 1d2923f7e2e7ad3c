// FMU state snapshots through the loaded library: what a snapshot brings
// back, in which states it may be taken, restored and freed, how a reused
// one is refilled, and the checks of the handles.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fmi/cosim_solver.h"
#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "tests/support/capture.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/fmu_harness.h"

namespace {

using vux_test::FmuHarness;
using vux_test::heapInUse;
using vux_test::instanceOf;

// For each real variable the same number serves as value reference in the FMI calls and as index
// into a slice's realValues, which is why tests compare real(c, kTout) with slices[0][kTout].
constexpr fmi2ValueReference kWall = RV_Paroi3_Tp_1;
constexpr fmi2ValueReference kGlass = RV_solarCollector_Tglass_1;
constexpr fmi2ValueReference kTout = RV_Tout;
// Real parameters are addressed after the real variables: parameter k has the value reference
// NUMBER_OF_REAL_VARS + k, although it lives in realParameters[k].
constexpr fmi2ValueReference kTatm = NUMBER_OF_REAL_VARS + RP_Tatm;


// Every value a snapshot covers, read straight from the instance.
struct Values {
  std::vector<double> times;
  std::vector<std::vector<double>> slices;
  std::vector<double> reals;
  std::vector<int64_t> integers;
  std::vector<modelica_boolean> booleans;
  // Compares every element exactly, without tolerance. A restore copies values back, so even a
  // difference in the last bit counts as a failure.
  bool operator==(const Values&) const = default;
};

// Copies everything out of the instance, so the result keeps its values while later calls change
// the instance. It calls no FMI function, so taking it neither triggers an evaluation nor changes
// the instance's state.
Values valuesOf(fmi2Component c) {
  const SimulationData* data = instanceOf(c)->simulationData;
  const SimulationState* state = data->simulationState;
  Values values;
  for (int i = 0; i < SIZERINGBUFFER; ++i) {
    const TimeSlice* slice = data->timeSlices[i];
    values.times.push_back(slice->time);
    values.slices.emplace_back(slice->realValues, slice->realValues + NUMBER_OF_REAL_VARS);
  }
  values.reals.assign(state->realParameters, state->realParameters + NUMBER_OF_REAL_PARAMS);
  values.integers.assign(state->integerParameters, state->integerParameters + NUMBER_OF_INT_PARAMS);
  values.booleans.assign(state->booleanParameters,
                         state->booleanParameters + NUMBER_OF_BOOL_PARAMS);
  return values;
}

// Keeps the handles that tests take through snapshotOf and gives them back at the end. A test that
// must control the freeing itself uses a local fmi2FMUstate instead, because a handle listed in
// taken is freed again in TearDown unless it has become null.
class SnapshotTest : public FmuHarness {
 protected:
  void TearDown() override {
    // Snapshots go back before their instances do.
    for (auto& [c, snapshot] : taken) {
      // A test may already have freed its snapshot through the reference from snapshotOf. The free
      // sets that same entry to null, so it is skipped here.
      if (snapshot != nullptr) {
        EXPECT_EQ(fmi->FreeFMUstate(c, &snapshot), fmi2OK);
      }
    }
    FmuHarness::TearDown();
  }

  // A snapshot of the instance, freed at the end of the test.
  fmi2FMUstate& snapshotOf(fmi2Component c) {
    taken.push_back({c, nullptr});
    EXPECT_EQ(fmi->GetFMUstate(c, &taken.back().snapshot), fmi2OK);
    EXPECT_NE(taken.back().snapshot, nullptr);
    return taken.back().snapshot;
  }

  void setInteger(fmi2Component c, fmi2ValueReference vr, fmi2Integer value) {
    // The API takes arrays of references and values; the two by-value parameters serve as arrays
    // of length one.
    EXPECT_EQ(fmi->SetInteger(c, &vr, 1, &value), fmi2OK);
  }

  void setBoolean(fmi2Component c, fmi2ValueReference vr, fmi2Boolean value) {
    EXPECT_EQ(fmi->SetBoolean(c, &vr, 1, &value), fmi2OK);
  }

  struct Taken {
    fmi2Component c;
    fmi2FMUstate snapshot;
  };
  // A deque, so that the handles given out stay where they are.
  std::deque<Taken> taken;
};

class SnapshotOfEitherKindTest : public SnapshotTest,
                                 public testing::WithParamInterface<fmi2Type> {};

// Changes one value of each kind a snapshot covers (real, integer and boolean parameter, and both
// states) and expects all of them back in every slice. It runs for both kinds of instance, since
// they rest in different states after initialization.
TEST_P(SnapshotOfEitherKindTest, ParametersStatesAndAllSlicesComeBack) {
  fmi2Component c = initialized(GetParam());
  ASSERT_NE(c, nullptr);
  real(c, kTout);  // up to date, so that the snapshot holds evaluated values
  const Values before = valuesOf(c);
  fmi2FMUstate& snapshot = snapshotOf(c);

  setReal(c, kTatm, 250.0);
  setInteger(c, 0, 7);
  setBoolean(c, 1, fmi2False);
  setReal(c, kWall, before.slices[0][kWall] + 30.0);
  setReal(c, kGlass, before.slices[0][kGlass] - 30.0);
  real(c, kTout);  // evaluates the changed values into every slice
  // Without this check the comparison after the restore would also pass if none of the changes had
  // reached the instance.
  ASSERT_NE(valuesOf(c), before);

  ASSERT_EQ(fmi->SetFMUstate(c, snapshot), fmi2OK);
  EXPECT_EQ(valuesOf(c), before);
  // 300.0 is the value from before the change to 250.0, now read through the API instead of the
  // instance's memory.
  EXPECT_EQ(real(c, kTatm), 300.0);
  // This read evaluates again from the restored parameters and states, and must arrive at exactly
  // the value evaluated before the snapshot.
  EXPECT_EQ(real(c, kTout), before.slices[0][kTout]);
  // Restoring writes values only.
  EXPECT_EQ(stateOf(c), GetParam() == fmi2ModelExchange ? model_state_me_event_mode
                                                        : model_state_cs_step_complete);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SnapshotOfEitherKindTest,
                         testing::Values(fmi2ModelExchange, fmi2CoSimulation),
                         [](const testing::TestParamInfo<fmi2Type>& info) {
                           // The returned text becomes part of the test name, where googletest
                           // accepts letters, digits and underscores only.
                           return info.param == fmi2ModelExchange ? "ModelExchange"
                                                                  : "CoSimulation";
                         });

TEST_F(SnapshotTest, TimeAndStatesOfAllSlicesComeBackAfterAnIntegratorStep) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  const Values before = valuesOf(c);
  fmi2FMUstate& snapshot = snapshotOf(c);

  // The snapshot was taken in event mode. Time and states are moved in continuous-time mode, and
  // the test goes back to event mode before restoring, because SetFMUstate is refused in
  // continuous-time mode.
  ASSERT_EQ(fmi->EnterContinuousTimeMode(c), fmi2OK);
  ASSERT_EQ(fmi->SetTime(c, 500.0), fmi2OK);
  // The order of the array is that of the model's continuous states: wall temperature first, glass
  // temperature second.
  const double x[] = {before.slices[0][kWall] + 5.0, before.slices[0][kGlass] + 5.0};
  ASSERT_EQ(fmi->SetContinuousStates(c, x, 2), fmi2OK);
  double dx[2];
  ASSERT_EQ(fmi->GetDerivatives(c, dx, 2), fmi2OK);
  fmi2Boolean enterEventMode = fmi2False;
  fmi2Boolean terminate = fmi2False;
  ASSERT_EQ(fmi->CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminate), fmi2OK);
  ASSERT_EQ(fmi->EnterEventMode(c), fmi2OK);
  // Shows that the completed step left its time in all three slices. Otherwise an older slice
  // might still hold its former time, and its comparison below would prove nothing about the
  // restore.
  ASSERT_EQ(valuesOf(c).times, (std::vector<double>{500.0, 500.0, 500.0}));

  ASSERT_EQ(fmi->SetFMUstate(c, snapshot), fmi2OK);
  const Values after = valuesOf(c);
  EXPECT_EQ(after.times, before.times);
  for (int i = 0; i < SIZERINGBUFFER; ++i) {
    EXPECT_EQ(after.slices[i][kWall], before.slices[i][kWall]) << "slice " << i;
    EXPECT_EQ(after.slices[i][kGlass], before.slices[i][kGlass]) << "slice " << i;
  }
}

// A snapshot may hold values that were not evaluated yet; restoring them is
// a change like any other, and what is read next is evaluated from them.
TEST_F(SnapshotTest, RestoredValuesAreEvaluatedBeforeTheNextRead) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  const Values equilibrium = valuesOf(c);
  const double warmer[] = {equilibrium.slices[0][kWall] + 20.0,
                           equilibrium.slices[0][kGlass] + 20.0};
  // Sets the states without reading anything afterwards, so the snapshot on the next line holds
  // the warmer states together with a Tout that still belongs to the equilibrium.
  ASSERT_EQ(fmi->SetContinuousStates(c, warmer, 2), fmi2OK);
  fmi2FMUstate& snapshot = snapshotOf(c);
  // The first read after the snapshot evaluates the warmer states. This gives the value expected
  // at the end, when the same states return through the restore.
  const double toutWarmer = real(c, kTout);
  const double toutEquilibrium = equilibrium.slices[0][kTout];
  ASSERT_NE(toutWarmer, toutEquilibrium);

  const double back[] = {equilibrium.slices[0][kWall], equilibrium.slices[0][kGlass]};
  ASSERT_EQ(fmi->SetContinuousStates(c, back, 2), fmi2OK);
  ASSERT_EQ(real(c, kTout), toutEquilibrium);
  // The read before has brought the instance up to date, so the 1 expected after the restore can
  // come from SetFMUstate alone. If the restore left the flag at 0, the last read would return the
  // stale Tout of the snapshot.
  ASSERT_EQ(instanceOf(c)->needUpdate, 0);

  ASSERT_EQ(fmi->SetFMUstate(c, snapshot), fmi2OK);
  EXPECT_EQ(instanceOf(c)->needUpdate, 1);
  EXPECT_EQ(real(c, kTout), toutWarmer);
}

// The integrator's history belongs to the values a restore replaced.
TEST_F(SnapshotTest, RestoreMakesTheNextStepReinitializeTheIntegrator) {
  fmi2Component c = initialized(fmi2CoSimulation);
  ASSERT_NE(c, nullptr);
  fmi2FMUstate& snapshot = snapshotOf(c);
  FmuInstance* comp = instanceOf(c);
  // An instance whose settings give it no solver gets a record to watch.
  CoSimSolverInfo standIn{};
  CoSimSolverInfo* const own = comp->coSimSolverInfo;
  // The instance's own record is used if there is one; otherwise the local one is attached for the
  // duration of the restore.
  CoSimSolverInfo* solver = own != nullptr ? own : &standIn;
  comp->coSimSolverInfo = solver;
  // Cleared first, so that the 1 checked below must have been written by SetFMUstate.
  solver->didEventStep = 0;

  // EXPECT and not ASSERT from here on: a failing ASSERT would leave the function before the
  // pointer is put back, and the instance would keep pointing to standIn after that local record
  // is gone.
  EXPECT_EQ(fmi->SetFMUstate(c, snapshot), fmi2OK);
  EXPECT_EQ(solver->didEventStep, 1);
  comp->coSimSolverInfo = own;
}

TEST_F(SnapshotTest, AHandedBackSnapshotIsRefilledNotReplaced) {
  // No traces: the log would grow the heap.
  fmi2Component c = instantiate(fmi2ModelExchange, fmi2False);
  ASSERT_NE(c, nullptr);
  initialize(c);
  fmi2FMUstate& snapshot = snapshotOf(c);
  const fmi2FMUstate first = snapshot;
  // A few refills before measuring let one-time allocations happen ahead of the baseline taken
  // next.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(fmi->GetFMUstate(c, &snapshot), fmi2OK);
  const long hostBefore = counter.live();
  const size_t heapBefore = heapInUse();

  for (int i = 0; i < 200; ++i) {
    // The value differs in each round and ends at 200 + 199 = 399, the number expected after the
    // restore below.
    setReal(c, kTatm, 200.0 + i);
    ASSERT_EQ(fmi->GetFMUstate(c, &snapshot), fmi2OK);
    // The handle itself must stay the same; a free followed by a new allocation could keep the
    // balance level and yet invalidate copies of the handle held by the host.
    ASSERT_EQ(snapshot, first);
  }
  EXPECT_EQ(counter.live(), hostBefore);
  // The host's allocation count must match exactly, but the process heap gets some slack for
  // unrelated use. Over 200 rounds, 16 KiB is about 82 bytes per round, so a loss of 100 bytes per
  // get (20000 in total) would still show.
  EXPECT_LT(heapInUse(), heapBefore + 16 * 1024);

  // It holds the values of the last get, not those of the first.
  setReal(c, kTatm, 123.0);
  ASSERT_EQ(fmi->SetFMUstate(c, snapshot), fmi2OK);
  EXPECT_EQ(real(c, kTatm), 399.0);
}

TEST_F(SnapshotTest, FreeReleasesEverythingAndEmptiesTheHandle) {
  fmi2Component c = initialized(fmi2CoSimulation);
  ASSERT_NE(c, nullptr);
  const long hostBefore = counter.live();
  fmi2FMUstate snapshot = nullptr;
  ASSERT_EQ(fmi->GetFMUstate(c, &snapshot), fmi2OK);
  ASSERT_NE(snapshot, nullptr);
  // Proves that the snapshot's memory comes from the host's allocation callbacks; without it, the
  // return to hostBefore after the free would say nothing.
  EXPECT_GT(counter.live(), hostBefore);

  EXPECT_EQ(fmi->FreeFMUstate(c, &snapshot), fmi2OK);
  EXPECT_EQ(snapshot, nullptr);
  EXPECT_EQ(counter.live(), hostBefore);

  // Nothing to free is no error.
  log.clear();
  EXPECT_EQ(fmi->FreeFMUstate(c, &snapshot), fmi2OK);
  EXPECT_EQ(snapshot, nullptr);
  EXPECT_EQ(stateOf(c), model_state_cs_step_complete);
  EXPECT_TRUE(log.messages.empty());
}

// Freeing an instance frees the snapshots the host kept of it. One freed
// before, in the middle of the instance's keeping or as the newest, also
// through another instance, is freed once only.
TEST_F(SnapshotTest, FreeingTheInstanceFreesTheSnapshotsTheHostKept) {
  for (const fmi2Type kind : {fmi2ModelExchange, fmi2CoSimulation}) {
    SCOPED_TRACE(kind);
    fmi2Component c = initialized(kind);
    fmi2Component other = instantiate(fmi2ModelExchange);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(other, nullptr);
    // Local handles, not snapshotOf: freeing the instance releases the remaining ones, and
    // TearDown must not free them a second time.
    fmi2FMUstate snapshots[4] = {};
    for (fmi2FMUstate& snapshot : snapshots) ASSERT_EQ(fmi->GetFMUstate(c, &snapshot), fmi2OK);
    // Index 1 lies between others and index 3 is the newest. Snapshots 0 and 2 stay behind for
    // freeInstance to release.
    ASSERT_EQ(fmi->FreeFMUstate(c, &snapshots[1]), fmi2OK);
    // The snapshot is kept by c although it is freed through other, so the free has to take it out
    // of c's keeping. If it stayed there, freeing c would release it again.
    ASSERT_EQ(fmi->FreeFMUstate(other, &snapshots[3]), fmi2OK);

    freeInstance(c);
    freeInstance(other);
    // Both instances are gone, so the count must be zero: a higher one means a leak, a lower one a
    // double free.
    EXPECT_EQ(counter.live(), 0);
  }
}

TEST_F(SnapshotTest, RefusedAllocationLeavesTheHandleEmptyAndKeepsNothing) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  const long hostBefore = counter.live();
  // One successful get is measured first, so the loop below knows how many allocations a snapshot
  // makes and can refuse each of them in turn.
  const long allocationsBefore = counter.allocations;
  fmi2FMUstate measured = nullptr;
  ASSERT_EQ(fmi->GetFMUstate(c, &measured), fmi2OK);
  const long perSnapshot = counter.allocations - allocationsBefore;
  ASSERT_EQ(fmi->FreeFMUstate(c, &measured), fmi2OK);
  ASSERT_GT(perSnapshot, 0);

  for (long n = 0; n < perSnapshot; ++n) {
    SCOPED_TRACE("refused allocation " + std::to_string(n));
    log.clear();
    // Counted from the current total in each round: n = 0 refuses the first allocation of the get,
    // n = perSnapshot - 1 the last. The later the refusal, the more has to be given back before
    // the call returns.
    counter.failAt = counter.allocations + n;
    fmi2FMUstate snapshot = nullptr;
    EXPECT_EQ(fmi->GetFMUstate(c, &snapshot), fmi2Error);
    EXPECT_EQ(snapshot, nullptr);
    EXPECT_EQ(counter.live(), hostBefore);
    // A refused allocation returns an error but does not put the instance into the error state,
    // which is why one instance serves all rounds.
    EXPECT_EQ(stateOf(c), model_state_me_event_mode);
    EXPECT_TRUE(log.messages.empty()) << testing::PrintToString(texts());
  }
}

TEST_F(SnapshotTest, MissingHandleOrSnapshotIsAnInvalidArgument) {
  struct Case {
    const char* function;
    // A plain function pointer is enough, since the lambdas below capture nothing. For get and
    // free the missing argument is the address of the handle, for set it is the snapshot itself;
    // all three are reported the same way.
    fmi2Status (*call)(const vux_host::Fmi2Api&, fmi2Component);
    const char* message;
  };
  const Case cases[] = {
      {"fmi2GetFMUstate",
       [](const vux_host::Fmi2Api& fmi, fmi2Component c) { return fmi.GetFMUstate(c, nullptr); },
       "fmi2GetFMUstate: Invalid argument FMUstate = NULL."},
      {"fmi2SetFMUstate",
       [](const vux_host::Fmi2Api& fmi, fmi2Component c) { return fmi.SetFMUstate(c, nullptr); },
       "fmi2SetFMUstate: Invalid argument FMUstate = NULL."},
      {"fmi2FreeFMUstate",
       [](const vux_host::Fmi2Api& fmi, fmi2Component c) { return fmi.FreeFMUstate(c, nullptr); },
       "fmi2FreeFMUstate: Invalid argument FMUstate = NULL."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.function);
    // Each case needs its own instance, because the invalid argument leaves it in the error state,
    // where the next call would be refused for its state instead.
    fmi2Component c = initialized(fmi2ModelExchange);
    ASSERT_NE(c, nullptr);
    log.clear();
    EXPECT_EQ(k.call(*fmi, c), fmi2Error);
    EXPECT_EQ(stateOf(c), model_state_error);
    expectOnlyMessage(fmi2Error, "logStatusError", k.message);
    freeInstance(c);
  }
}

TEST_F(SnapshotTest, NoInstanceIsRefusedWithoutMessage) {
  fmi2FMUstate snapshot = nullptr;
  EXPECT_EQ(fmi->GetFMUstate(nullptr, &snapshot), fmi2Error);
  EXPECT_EQ(snapshot, nullptr);
  EXPECT_EQ(fmi->SetFMUstate(nullptr, snapshot), fmi2Error);
  EXPECT_EQ(fmi->FreeFMUstate(nullptr, &snapshot), fmi2Error);
  // The logger is handed over at instantiation, so without an instance there is nobody to report
  // to and the status is the only sign.
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(SnapshotTest, AllowedInInstantiatedInitializationAndEventOrStepCompleteOnly) {
  // Snapshots for the refused calls, taken and freed by an instance that
  // stays instantiated.
  fmi2Component keeper = instantiate(fmi2ModelExchange);
  ASSERT_NE(keeper, nullptr);
  fmi2FMUstate& spare = snapshotOf(keeper);

  for (const vux_test::ReachableState& reachable : vux_test::reachableStates()) {
    SCOPED_TRACE(reachable.what);
    const bool allowed = reachable.state == model_state_instantiated ||
                         reachable.state == model_state_initialization_mode ||
                         reachable.state == model_state_me_event_mode ||
                         reachable.state == model_state_cs_step_complete;
    const std::string sequence = reachable.kind == fmi2ModelExchange
                                     ? "Illegal model exchange call sequence."
                                     : "Illegal co-simulation call sequence.";
    const auto refusal = [&](const std::string& function) {
      return function + ": " + sequence + " " + function + " is not allowed in " + reachable.name +
             " state.";
    };
    // Gives a new instance brought into the state under test, with the messages from the way there
    // cleared. Each refused call needs one, as a refusal moves the instance to the error state.
    // The check inside is an EXPECT because ASSERT cannot be used in a function returning a value;
    // callers assert on the result.
    const auto fresh = [&] {
      fmi2Component c = instantiate(reachable.kind);
      EXPECT_NE(c, nullptr);
      if (c != nullptr) reachable.reach(*fmi, c);
      log.clear();
      return c;
    };

    fmi2Component c = fresh();
    ASSERT_NE(c, nullptr);
    fmi2FMUstate snapshot = nullptr;
    if (allowed) {
      // No traces, whatever the categories say.
      EXPECT_EQ(fmi->GetFMUstate(c, &snapshot), fmi2OK);
      EXPECT_EQ(fmi->SetFMUstate(c, snapshot), fmi2OK);
      EXPECT_EQ(fmi->FreeFMUstate(c, &snapshot), fmi2OK);
      EXPECT_EQ(stateOf(c), reachable.state);
      EXPECT_TRUE(log.messages.empty()) << testing::PrintToString(texts());
      freeInstance(c);
      continue;
    }
    EXPECT_EQ(fmi->GetFMUstate(c, &snapshot), fmi2Error);
    EXPECT_EQ(snapshot, nullptr);
    expectOnlyMessage(fmi2Error, "logStatusError", refusal("fmi2GetFMUstate"));
    EXPECT_EQ(stateOf(c), model_state_error);
    freeInstance(c);

    c = fresh();
    ASSERT_NE(c, nullptr);
    // The snapshot is a valid one, so the refusal can only be due to the state.
    EXPECT_EQ(fmi->SetFMUstate(c, spare), fmi2Error);
    expectOnlyMessage(fmi2Error, "logStatusError", refusal("fmi2SetFMUstate"));
    freeInstance(c);

    c = fresh();
    ASSERT_NE(c, nullptr);
    // The call gets a copy of the handle. Should it be emptied by mistake, spare still holds the
    // snapshot for the remaining rounds and for TearDown.
    fmi2FMUstate kept = spare;
    EXPECT_EQ(fmi->FreeFMUstate(c, &kept), fmi2Error);
    EXPECT_EQ(kept, spare);
    expectOnlyMessage(fmi2Error, "logStatusError", refusal("fmi2FreeFMUstate"));
    freeInstance(c);
  }
}

TEST_F(SnapshotTest, RestoreInContinuousTimeModeIsRefused) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  fmi2FMUstate& snapshot = snapshotOf(c);
  ASSERT_EQ(fmi->EnterContinuousTimeMode(c), fmi2OK);
  log.clear();
  EXPECT_EQ(fmi->SetFMUstate(c, snapshot), fmi2Error);
  expectOnlyMessage(fmi2Error, "logStatusError",
                    "fmi2SetFMUstate: Illegal model exchange call sequence. fmi2SetFMUstate is not "
                    "allowed in model_state_me_continuous_time_mode state.");
  EXPECT_EQ(stateOf(c), model_state_error);
  // The error state refuses the free as well: the snapshot goes back through
  // an instance that may free it.
  fmi2Component other = instantiate(fmi2ModelExchange);
  ASSERT_NE(other, nullptr);
  // Empties the entry in taken as well, so TearDown does not try to free it through c, which would
  // be refused.
  EXPECT_EQ(fmi->FreeFMUstate(other, &snapshot), fmi2OK);
}

// A host that repeats a communication step restores the snapshot it took
// before the step and steps again: the step must give what it gave before.
TEST_F(SnapshotTest, ARestoredStepRepeatsItsResultWithEitherIntegrator) {
  struct Case {
    const char* what;
    std::string resources;  // the shipped ones select CVODE; none give Euler
    double stepSize;        // Euler is stable only with short steps
    int stepsBefore;        // steps between initialization and the snapshot
  };
  const Case cases[] = {
      {"Euler, first step", "", 5.0, 0},
      {"Euler, later step", "", 5.0, 7},
      {"CVODE, first step", resourcesUri(), 87.6, 0},
      {"CVODE, later step", resourcesUri(), 87.6, 7},
  };
  const fmi2ValueReference vrs[] = {kWall, kGlass, kTout, RV_heatFlow};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    fmi2Component c = nullptr;
    // Whatever instantiation prints to standard output is captured and dropped here, to keep it
    // out of the test output.
    vux_test::stdoutOf([&] { c = instantiate(fmi2CoSimulation, fmi2False, test.resources); });
    ASSERT_NE(c, nullptr);
    initialize(c);
    // Off the steady state, so that a step changes something.
    setReal(c, kWall, real(c, kWall) + 5.0);
    double t = 0.0;
    // Advances the time along with the steps: seven Euler steps end at t = 35, seven CVODE steps
    // at about 613.2. From then on t stays fixed, so every repeated step starts at the snapshot's
    // time.
    for (int k = 0; k < test.stepsBefore; ++k, t += test.stepSize) {
      ASSERT_EQ(fmi->DoStep(c, t, test.stepSize, fmi2True), fmi2OK);
    }
    const auto values = [&] {
      std::vector<double> result(std::size(vrs) + 1);
      EXPECT_EQ(fmi->GetReal(c, vrs, std::size(vrs), result.data()), fmi2OK);
      // The time goes into the extra last element, so a restore that brought back the values but
      // not the time would also be noticed.
      result.back() = instanceOf(c)->simulationData->timeSlices[0]->time;
      return result;
    };
    const auto step = [&] {
      EXPECT_EQ(fmi->DoStep(c, t, test.stepSize, fmi2True), fmi2OK);
      return values();
    };
    const std::vector<double> before = values();
    fmi2FMUstate& snapshot = snapshotOf(c);
    const std::vector<double> first = step();
    ASSERT_NE(first, before);
    // The second round shows that a restore leaves the snapshot intact and that the step in
    // between did not alter it. The results must match exactly, since the same start has to lead
    // through the same computation.
    for (int repeat = 0; repeat < 2; ++repeat) {
      ASSERT_EQ(fmi->SetFMUstate(c, snapshot), fmi2OK);
      EXPECT_EQ(step(), first) << "repeat " << repeat;
    }
  }
}

}  // namespace
