/*
 * Checks the life of a simulation's data: construction from the model's counts, copies of values
 * between slices, pre values, start attributes and parameters, debug prints, and release. The
 * fixtures own the model, run state, callbacks and thread data as plain members and link them
 * through one SimulationData. A test sets counts and callbacks first, then builds, and only then
 * writes names or values, because construction allocates the arrays those go into. Failures are
 * provoked inside jex_protect, and printed text is compared whole with captured stdout. Slot 0 of
 * the time slices is the current one, and higher slots are older.
 */
#include "simulation/simulation_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "simulation/model_callbacks.h"
#include "simulation/options.h"
#include "simulation/simulation_data_ops.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/list.h"
#include "util/log_stream.h"
#include "util/memory_pool.h"
#include "util/modelica_string.h"
#include "util/ring_buffer.h"

using vux_test::stdoutOf;

namespace {

// The selection matrix of the fixture's state set starts at integer 1.
const VarInfo kSelectionMatrix = {1, "A", "", {"", 0, 0, 0, 0, 0}};

// Construction calls this through callbacks.initialNonLinearSystem with the array it allocated.
// The index 33 + i is a marker: finding 33 in system 0 proves that the callback ran on the array
// the run state keeps.
void fillNonlinearSystems(int n, NonlinearSystemRecord* systems) {
  for (int i = 0; i < n; ++i) {
    systems[i].size = 1;
    systems[i].equationIndex = 33 + i;
  }
}

// Starts at 40, apart from the 33 and 50 of the other kinds, so an array handed to the wrong
// callback shows up in the checks. With two systems the indexes are 40 and 41.
void fillLinearSystems(int n, LinearSystemRecord* systems) {
  for (int i = 0; i < n; ++i) systems[i].equationIndex = 40 + i;
}

void fillMixedSystems(int n, MixedSystemRecord* systems) {
  for (int i = 0; i < n; ++i) systems[i].equationIndex = 50 + i;
}

// One set: 1 state chosen from 3 candidates; its arrays are the model's own
// C-heap allocations, released by freeStateSetData.
void fillStateSets(int n, StateSetRecord* sets, SimulationData*) {
  for (int i = 0; i < n; ++i) {
    // The array lengths follow from the three counts: rowPivot has one entry per dummy state (2),
    // colPivot and statesCandidates one per candidate (3), states one per chosen state (1), and J
    // has 2 x 3 = 6 entries. Changing a count means changing the matching calloc.
    StateSetRecord& set = sets[i];
    set.nCandidates = 3;
    set.nStates = 1;
    set.nDummyStates = 2;
    set.A = &kSelectionMatrix;
    // calloc leaves the pivots at zero, so the nonzero pivots a test finds later must have been
    // written by construction.
    set.rowPivot = static_cast<int64_t*>(calloc(2, sizeof(int64_t)));
    set.colPivot = static_cast<int64_t*>(calloc(3, sizeof(int64_t)));
    set.J = static_cast<double*>(calloc(6, sizeof(double)));
    set.states = static_cast<const VarInfo**>(calloc(1, sizeof(VarInfo*)));
    set.statesCandidates = static_cast<const VarInfo**>(calloc(3, sizeof(VarInfo*)));
    set.jacobianIndex = 0;
    // Returning 0 reports success. The column count of 3 it sets is what a test later looks for in
    // analyticJacobians[0], the entry that jacobianIndex selects.
    set.initialAnalyticalJacobian = [](SimulationData*, ThreadData*, AnalyticJacobian* jacobian) {
      jacobian->columnCount = 3;
      jacobian->rowCount = 2;
      return 0;
    };
  }
}

void fillStateSetsFailing(int n, StateSetRecord* sets, SimulationData* data) {
  // The sets are filled completely before the Jacobian function is replaced, so the failure comes
  // when construction already holds the sets' C-heap arrays and has to give them back.
  fillStateSets(n, sets, data);
  for (int i = 0; i < n; ++i) {
    sets[i].initialAnalyticalJacobian = [](SimulationData*, ThreadData*, AnalyticJacobian*) {
      // A nonzero result is what makes construction raise.
      return 1;
    };
  }
}

int markDaeModeData(SimulationData*, DAEModeData* daeModeData) {
  // An arbitrary marker that a test reads back to see that the function was called on the run
  // state's own daeModeData.
  daeModeData->nResidualVars = 7;
  return 1;  // not looked at
}

// Returns a malloc copy, with one extra byte for the terminator. The caller hands it to a
// descriptor name, and the release of the simulation data then frees it, so a test must not free
// it itself or share one copy between two descriptors.
char* heapText(const char* text) {
  char* copy = static_cast<char*>(malloc(strlen(text) + 1));
  strcpy(copy, text);
  return copy;
}

// Follows the chain of pool blocks from memory_pools through previous and tests whether the
// address lies in a block's half-open range, start included and start + size excluded. It compares
// addresses only and does not read through p, and an empty pool gives false.
bool inPool(const void* p) {
  for (MemoryPoolBlock* block = memory_pools; block != nullptr; block = block->previous) {
    const char* start = static_cast<const char*>(block->memory);
    if (p >= start && p < start + block->size) return true;
  }
  return false;
}

// Copies the characters out, so that checks compare text and not the identity of the string
// objects.
std::string textOf(modelica_string s) { return std::string(jex_string_view(s)); }

// Common ground for the tests that need simulation data. The flag built records whether there is
// something to release, so a test may release early, build repeatedly or fail to build, and
// tear-down still releases exactly what is left.
class SimulationDataTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The links stay valid for the whole test because they point at members of the fixture.
    // Assigning a fresh value to model or state keeps the address, which the out-of-memory test
    // relies on.
    data.modelDescription = &model;
    data.simulationState = &state;
    data.callbacks = &callbacks;
    jex_setThreadData(&threadData);
  }

  void TearDown() override {
    // Runs before the base class tear-down, while the runtime is still set up. After a failed
    // build the flag is still false, so nothing is released a second time.
    if (built) deInitializeDataStruc(&data);
    RuntimeTest::TearDown();
  }

  // The flag is set after construction returns. If construction raises, control leaves before that
  // line and built stays false, which the failure tests check.
  void build() {
    initializeDataStruc(&data, &threadData);
    built = true;
  }

  // Clearing the flag keeps TearDown from releasing the same data again. Tests use this instead of
  // calling deInitializeDataStruc directly.
  void release() {
    deInitializeDataStruc(&data);
    built = false;
  }

  // x (state), der(x), y; one variable and one parameter of every other kind.
  void useSmallModel() {
    model.nStates = 1;
    // The real count includes the state and its derivative: 1 + 1 + 1 other variable = 3, in that
    // index order.
    model.nRealVars = 3;
    model.nIntVars = 1;
    model.nBoolVars = 1;
    model.nStringVars = 1;
    model.nRealParams = 1;
    model.nIntParams = 1;
    model.nBoolParams = 1;
    model.nStringParams = 1;
  }

  // Descriptions as a model without variable descriptions of its own leaves
  // them: heap texts, which the release frees.
  void describeSmallModel() {
    // Needs a finished build, since the descriptor arrays do not exist before it. The index order
    // has to match the counts: state 0, derivative 1, other real 2.
    model.realVarDescriptors[0].info.name = heapText("x");
    model.realVarDescriptors[1].info.name = heapText("der(x)");
    model.realVarDescriptors[2].info.name = heapText("y");
    model.intVarDescriptors[0].info.name = heapText("n");
    model.boolVarDescriptors[0].info.name = heapText("b");
    model.stringVarDescriptors[0].info.name = heapText("s");
    model.realParamDescriptors[0].info.name = heapText("p");
    model.intParamDescriptors[0].info.name = heapText("k");
    model.boolParamDescriptors[0].info.name = heapText("flag");
    model.stringParamDescriptors[0].info.name = heapText("label");

    // The start values are mostly distinct and nonzero, so a value copied to the wrong place or
    // not copied at all differs from what is expected.
    model.realVarDescriptors[0].start = 1.5;
    model.realVarDescriptors[1].start = -2.0;
    model.realVarDescriptors[2].start = 3.25;
    model.intVarDescriptors[0].start = 7;
    model.boolVarDescriptors[0].start = 1;
    model.stringVarDescriptors[0].start = "hello";
    model.realParamDescriptors[0].start = 1.5;
    // The real and boolean parameters are fixed while the integer one stays at 0, so the parameter
    // print has to show both fixed=true and fixed=false.
    model.realParamDescriptors[0].fixed = 1;
    model.intParamDescriptors[0].start = 3;
    model.boolParamDescriptors[0].start = 1;
    model.boolParamDescriptors[0].fixed = 1;
    model.stringParamDescriptors[0].start = "abc";
  }

  // Reads the slot through data.timeSlices, not through the ring, so a slot stays reachable even
  // after it has been removed from the ring.
  TimeSlice* slice(int i) { return data.timeSlices[i]; }

  // Value initialization makes counts 0 and pointers and callbacks null. A test therefore names
  // just what it needs, and anything it leaves out counts as absent from the model.
  ModelDescription model{};
  SimulationState state{};
  ModelCallbacks callbacks{};
  SimulationData data{};
  ThreadData threadData{};
  bool built = false;
};

// --- construction and release ---------------------------------------------

class SimulationDataBuildTest : public SimulationDataTest {
 protected:
  // Every count at least 1, and the model functions that fill the systems.
  void useFullModel() {
    useSmallModel();
    // The matrix starts at integer 1 and takes three entries, 1 to 3. With integer 0 in front that
    // makes 4, and a smaller count would put the matrix past the end of the array.
    model.nIntVars = 4;  // room for the state set's 1 x 3 selection matrix
    model.nInputs = 1;
    model.nOutputs = 2;
    // Several counts are 2 so that tests can read element 1 and see that more than the first
    // element was allocated and initialized.
    model.nZeroCrossings = 2;
    model.nRelations = 2;
    model.nMathEvents = 1;
    model.nDelays = 2;
    model.nSpatialDistributions = 2;
    model.nExternalObjects = 1;
    model.nSamples = 1;
    model.nBaseClocks = 1;
    model.nMixedSystems = 1;
    model.nLinearSystems = 2;
    model.nNonlinearSystems = 1;
    model.nStateSets = 1;
    model.nRealAliases = 1;
    model.nIntAliases = 1;
    model.nBoolAliases = 1;
    model.nStringAliases = 1;
    model.nJacobians = 1;
    // The callbacks must be in place before build, because construction is what calls them.
    callbacks.initialNonLinearSystem = fillNonlinearSystems;
    callbacks.initialLinearSystem = fillLinearSystems;
    callbacks.initialMixedSystem = fillMixedSystems;
    callbacks.initializeStateSets = fillStateSets;
    callbacks.initializeDAEmodeData = markDaeModeData;
  }
};

TEST_F(SimulationDataBuildTest, SlicesAreTheRingItemsInRingOrderAndStartZeroed) {
  useFullModel();
  build();
  // Asserted, not just expected, since the loop below reads that many slots and ring items.
  ASSERT_EQ(ringBufferLength(data.timeSliceRing), SIZERINGBUFFER);
  for (int i = 0; i < SIZERINGBUFFER; ++i) {
    SCOPED_TRACE(i);
    // This compares addresses: slot i has to be the ring item itself, not a copy, so that what is
    // written through one is seen through the other.
    EXPECT_EQ(slice(i), getRingData(data.timeSliceRing, i));
    EXPECT_EQ(slice(i)->time, 0.0);
    EXPECT_EQ(slice(i)->realValues[2], 0.0);
    EXPECT_EQ(slice(i)->booleanValues[0], 0);
    EXPECT_EQ(slice(i)->stringValues[0], nullptr);
  }
  // Each slice has arrays of its own.
  EXPECT_NE(slice(0)->realValues, slice(1)->realValues);
  // A different pair of slots and a different kind than the line above, so sharing is looked for
  // in more than one place.
  EXPECT_NE(slice(1)->integerValues, slice(2)->integerValues);
}

TEST_F(SimulationDataBuildTest, RunStateStartsFromTheConstructionDefaults) {
  useFullModel();
  // A nonzero start time, so that nextSampleEvent = 5.0 can only come from it and not from zeroed
  // memory.
  state.startTime = 5.0;
  // Left over from an earlier run: construction resets them.
  state.lambda = 0.25;
  state.initial = 1;
  state.noThrowDivZero = 1;
  state.assertViolated = 1;
  state.odeCalls = 9;
  state.algebraicCalls = 4;
  build();
  EXPECT_EQ(state.nextSampleEvent, 5.0);
  // The defaults are compared as literal numbers, so changing a default or renumbering the choices
  // behind it makes this test fail.
  EXPECT_EQ(state.nlsLinearSolver, 1);
  EXPECT_EQ(state.currentContext, 2);
  EXPECT_EQ(state.lsMethod, 6);
  EXPECT_EQ(state.lssMethod, 1);
  EXPECT_EQ(state.mixedMethod, 1);
  EXPECT_EQ(state.nlsMethod, 5);
  // The default is 1.0, not zero. The stale 0.25 set above shows that construction writes it.
  EXPECT_EQ(state.lambda, 1.0);
  EXPECT_EQ(state.initial, 0);
  EXPECT_EQ(state.noThrowDivZero, 0);
  EXPECT_EQ(state.assertViolated, 0);
  EXPECT_EQ(state.odeCalls, 0);
  EXPECT_EQ(state.algebraicCalls, 0);
}

TEST_F(SimulationDataBuildTest, ModelFunctionsFillTheSystemsAndStateSetsStartWithFirstCandidates) {
  useFullModel();
  build();
  EXPECT_EQ(state.nonlinearSystems[0].equationIndex, 33);
  // Indexes 40 and 41 show that one call was given both systems.
  EXPECT_EQ(state.linearSystems[0].equationIndex, 40);
  EXPECT_EQ(state.linearSystems[1].equationIndex, 41);
  EXPECT_EQ(state.mixedSystems[0].equationIndex, 50);
  // The callback returned 1 and construction still completed, so that result is not treated as a
  // failure.
  EXPECT_EQ(state.daeModeData->nResidualVars, 7);

  const StateSetRecord& set = state.stateSets[0];
  EXPECT_EQ(state.analyticJacobians[0].columnCount, 3);
  // Rows start in ascending order, 0 and 1, but columns in descending order, from 3 - 1 = 2 down
  // to 0.
  EXPECT_EQ(set.rowPivot[0], 0);
  EXPECT_EQ(set.rowPivot[1], 1);
  EXPECT_EQ(set.colPivot[0], 2);
  EXPECT_EQ(set.colPivot[1], 1);
  EXPECT_EQ(set.colPivot[2], 0);
  const int64_t* integers = slice(0)->integerValues;
  // Integer 0 lies in front of the matrix and has to stay 0. The row of three follows at indexes 1
  // to 3 as 1, 0, 0, so a matrix written one place off fails here.
  EXPECT_EQ(integers[0], 0);
  EXPECT_EQ(integers[1], 1);  // A(1, 1): state 1 is candidate 1
  EXPECT_EQ(integers[2], 0);
  EXPECT_EQ(integers[3], 0);
}

TEST_F(SimulationDataBuildTest, EventDelayAndSpatialRecordsExist) {
  useFullModel();
  build();
  for (int i = 0; i < model.nDelays; ++i) {
    SCOPED_TRACE(i);
    const RingBuffer* ring = state.delayBuffers[i];
    // Each delay buffer starts with room for 1024 items of two doubles and holds none, so capacity
    // and element count are checked separately.
    EXPECT_EQ(ring->bufferSize, 1024);
    EXPECT_EQ(ring->itemSize, static_cast<int32_t>(2 * sizeof(double)));
    EXPECT_EQ(ring->nElements, 0);
  }
  for (int i = 0; i < model.nSpatialDistributions; ++i) {
    SCOPED_TRACE(i);
    const SpatialDistributionRecord& record = state.spatialDistributions[i];
    EXPECT_EQ(record.distributionIndex, i);
    // Length 0 means that the list exists and is empty, unlike the null pointers expected when a
    // model has no such records.
    EXPECT_EQ(doubleEndedListLen(record.transportedQuantity), 0);
    EXPECT_EQ(doubleEndedListLen(record.events), 0);
  }
  EXPECT_EQ(listLen(state.timerList), 0);
  EXPECT_NE(state.baseClocks, nullptr);
  EXPECT_NE(state.externalObjects, nullptr);
  EXPECT_NE(state.mathEventValues, nullptr);
  EXPECT_EQ(state.zeroCrossings[1], 0.0);
  EXPECT_EQ(state.storedRelations[1], 0);
  EXPECT_NE(model.realAliasDescriptors, nullptr);
  EXPECT_NE(model.samples, nullptr);
  // Sensitivities only on request.
  EXPECT_EQ(state.sensitivityMatrix, nullptr);
  EXPECT_EQ(model.sensitivityParamDescriptors, nullptr);
}

TEST_F(SimulationDataBuildTest, ReleaseLeavesEveryArrayNoneAndBuildsAgain) {
  useFullModel();
  build();
  describeSmallModel();  // heap texts: the release frees them
  // Releases early so that the cleared pointers can be inspected. The model struct keeps its
  // counts, which the second build uses again.
  release();
  EXPECT_EQ(data.timeSliceRing, nullptr);
  EXPECT_EQ(data.timeSlices, nullptr);
  EXPECT_EQ(model.realVarDescriptors, nullptr);
  EXPECT_EQ(model.stringVarDescriptors, nullptr);
  EXPECT_EQ(state.realPre, nullptr);
  EXPECT_EQ(state.stringParameters, nullptr);
  EXPECT_EQ(state.nonlinearSystems, nullptr);
  EXPECT_EQ(state.stateSets, nullptr);
  EXPECT_EQ(state.delayBuffers, nullptr);
  EXPECT_EQ(state.spatialDistributions, nullptr);
  EXPECT_EQ(state.timerList, nullptr);
  build();
  // The model's callback ran again on a new array. Release clears what was allocated but not the
  // setup.
  EXPECT_EQ(state.nonlinearSystems[0].equationIndex, 33);
}

TEST_F(SimulationDataBuildTest, ModelWithOnlyRealVariablesHasNoOtherArrays) {
  // The other counts stay 0 and no callback is set, so this also shows that construction does
  // without model functions when there is nothing to fill.
  model.nRealVars = 2;
  // The second round repeats the checks on structs that have been through a release, where a
  // pointer left over from the first round would show.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    build();
    EXPECT_NE(slice(0)->realValues, nullptr);
    EXPECT_EQ(slice(0)->integerValues, nullptr);
    EXPECT_EQ(slice(0)->stringValues, nullptr);
    EXPECT_EQ(model.intVarDescriptors, nullptr);
    EXPECT_EQ(model.realParamDescriptors, nullptr);
    EXPECT_EQ(model.realAliasDescriptors, nullptr);
    EXPECT_EQ(model.samples, nullptr);
    EXPECT_EQ(state.nextSampleTimes, nullptr);
    EXPECT_EQ(state.baseClocks, nullptr);
    EXPECT_EQ(state.timerList, nullptr);
    EXPECT_EQ(state.spatialDistributions, nullptr);
    EXPECT_EQ(state.zeroCrossings, nullptr);
    EXPECT_EQ(state.mathEventValues, nullptr);
    EXPECT_EQ(state.realParameters, nullptr);
    EXPECT_EQ(state.nonlinearSystems, nullptr);
    EXPECT_EQ(state.linearSystems, nullptr);
    EXPECT_EQ(state.mixedSystems, nullptr);
    EXPECT_EQ(state.stateSets, nullptr);
    EXPECT_EQ(state.analyticJacobians, nullptr);
    EXPECT_EQ(state.externalObjects, nullptr);
    EXPECT_EQ(state.delayBuffers, nullptr);
    // daeModeData does not depend on a count: it exists even for this smallest model.
    EXPECT_NE(state.daeModeData, nullptr);
    release();
  }
}

TEST_F(SimulationDataBuildTest, SensitivityArraysOnlyWithIdaSensitivity) {
  model.nRealVars = 2;
  // The counts differ so that each array's length can be told apart: 2 parameter indexes, 5 - 2 =
  // 3 matrix entries and 5 descriptors. The writes below go to the last element of each, index 1,
  // 2 and 4, where a memory checker would notice an array that is too short.
  model.nSensitivityVars = 5;
  model.nSensitivityParams = 2;
  // The flag has to be set before build, since construction decides there whether to allocate the
  // sensitivity arrays.
  vux_flag[FLAG_IDA_SENSITIVITY] = 1;
  build();
  ASSERT_NE(state.sensitivityParamIndexes, nullptr);
  ASSERT_NE(state.sensitivityMatrix, nullptr);
  ASSERT_NE(model.sensitivityParamDescriptors, nullptr);
  state.sensitivityParamIndexes[1] = 4;
  state.sensitivityMatrix[2] = 1.0;  // 5 - 2 entries
  model.sensitivityParamDescriptors[4].info.name = heapText("q");
  release();
  EXPECT_EQ(state.sensitivityMatrix, nullptr);
  EXPECT_EQ(model.sensitivityParamDescriptors, nullptr);
}

TEST_F(SimulationDataBuildTest, FailedStateSetJacobianRaisesAndLeavesNothingAllocated) {
  useFullModel();
  callbacks.initializeStateSets = fillStateSetsFailing;
  vux_test::CapturedStdout capture;
  // jex_protect returns false when its body raises. Without it the raised error would leave the
  // test itself.
  const bool completed = jex_protect(&threadData, Protect::Both, kKeepStage, [&] { build(); });
  EXPECT_FALSE(completed);
  EXPECT_FALSE(built);
  // Compares everything that was printed, so a second message or a missing line end fails as well.
  EXPECT_EQ(
      capture.finish(),
      "assert            | debug   | can not initialze Jacobians for dynamic state selection\n");
  // TearDown skips the release after a failed build, so construction itself must have undone its
  // allocations before the error got out.
  EXPECT_EQ(data.timeSliceRing, nullptr);
  EXPECT_EQ(state.stateSets, nullptr);
  EXPECT_EQ(state.delayBuffers, nullptr);
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
// Lowers the address-space limit to what the process uses now plus a
// margin, so that one large request fails the way an exhausted heap does.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(size_t margin) {
    // Keeps the old limits for the destructor, and as the base of the lowered ones.
    getrlimit(RLIMIT_AS, &old_);
    size_t pages = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
      // The first number in statm is the total program size in pages. If it cannot be read, pages
      // becomes 0 and the limit is left alone.
      if (fscanf(statm, "%zu", &pages) != 1) pages = 0;
      fclose(statm);
    }
    rlimit lowered = old_;
    // Only the soft limit changes. The hard limit stays as it was, so the destructor can raise the
    // soft one again without privileges.
    lowered.rlim_cur = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + margin;
    // The page count is tested first, so setrlimit is not called with a limit made of the margin
    // alone.
    active_ = pages > 0 && setrlimit(RLIMIT_AS, &lowered) == 0;
  }
  ~AddressSpaceLimit() {
    // Restores the limit only if it was changed, so an inactive object has no effect.
    if (active_) setrlimit(RLIMIT_AS, &old_);
  }
  // A copy would restore the limit when it is destroyed, possibly while the first object should
  // still be holding it down.
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
  bool active() const { return active_; }

 private:
  rlimit old_{};
  bool active_ = false;
};
#endif

TEST_F(SimulationDataBuildTest, ArraysTheHeapCannotHoldRaiseAndLeaveNothingAllocated) {
#if !defined(__linux__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs an address-space limit the allocator honours by returning null";
#else
  constexpr int32_t kGiB = 1 << 30;
  struct Case {
    const char* what;
    // A pointer to member lets one loop body set a different count in each case.
    int32_t ModelDescription::*count;
    int32_t value;  // a GiB of elements
    const char* message;
  };
  const Case cases[] = {
      {"real variables", &ModelDescription::nRealVars, kGiB / 8, "out of memory"},
      {"integer variables", &ModelDescription::nIntVars, kGiB / 8, "out of memory"},
      {"boolean variables", &ModelDescription::nBoolVars, kGiB, "out of memory"},
      {"external objects", &ModelDescription::nExternalObjects, kGiB / 8,
       "error allocating external objects"},
      {"delay buffers", &ModelDescription::nDelays, kGiB / 8, "out of memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from zeroed structs, so a count from the previous case is not carried over.
    // The small model then adds allocations that succeed around the one that fails.
    model = ModelDescription{};
    state = SimulationState{};
    useSmallModel();
    model.*c.count = c.value;
    // Starts as true, so a false afterwards must come from jex_protect.
    bool completed = true;
    std::string out;
    {
      // The margin of 256 MiB leaves room for ordinary allocations but not for the single GiB. The
      // inner scope lifts the limit before the checks below, which allocate strings themselves.
      AddressSpaceLimit limit(size_t{256} << 20);
      // Stops here if the limit is not in force, because the build would otherwise really ask for
      // the GiB.
      ASSERT_TRUE(limit.active());
      out = stdoutOf([&] {
        completed = jex_protect(&threadData, Protect::Both, kKeepStage, [&] { build(); });
      });
    }
    EXPECT_FALSE(completed);
    EXPECT_FALSE(built);
    EXPECT_EQ(out, std::string("assert            | debug   | ") + c.message + "\n");
    EXPECT_EQ(data.timeSliceRing, nullptr);
    EXPECT_EQ(data.timeSlices, nullptr);
    EXPECT_EQ(state.externalObjects, nullptr);
    EXPECT_EQ(state.delayBuffers, nullptr);
  }
#endif
}

// --- the model's own counts --------------------------------------------------

class PlenwickDataTest : public SimulationDataTest {
 protected:
  void useThisModel() {
    model.nStates = 2;
    // Count, names and start values in this fixture come from the model's own tables. The integer
    // variable count is left at 0.
    model.nRealVars = NUMBER_OF_REAL_VARS;
    model.nRealParams = NUMBER_OF_REAL_PARAMS;
    model.nIntParams = NUMBER_OF_INT_PARAMS;
    model.nBoolParams = NUMBER_OF_BOOL_PARAMS;
    model.nOutputs = 2;
    model.nNonlinearSystems = 1;
    model.nRealAliases = NUMBER_OF_REAL_ALIASES;
    model.nJacobians = 6;
    callbacks.initialNonLinearSystem = fillNonlinearSystems;
    // The other fixtures leave this callback null and use heap names. Here the names are the
    // model's constants.
    callbacks.read_input_fmu = Plenwick_Corrindel_read_input_fmu;
  }
};

TEST_F(PlenwickDataTest, BuildsFromTheModelCountsAndReleasesWithoutTouchingItsTexts) {
  useThisModel();
  build();
  EXPECT_EQ(state.nonlinearSystems[0].equationIndex, 33);
  EXPECT_EQ(model.intVarDescriptors, nullptr);
  // Called by the test itself after build, as it writes into the descriptor arrays that
  // construction allocated.
  Plenwick_Corrindel_read_input_fmu(&model, &state);
  EXPECT_STREQ(model.realVarDescriptors[RV_Tout].info.name, "Tout");
  // Descriptor texts are the model's constants; the release must leave them.
  release();
  // Builds again without reading the descriptors, which shows that the release left the counts
  // usable.
  build();
  EXPECT_EQ(state.outputs[1], 0.0);
}

TEST_F(PlenwickDataTest, StartValuesReachEverySliceThePreValuesAndTheParameters) {
  useThisModel();
  build();
  Plenwick_Corrindel_read_input_fmu(&model, &state);
  // Stale values that the copy has to overwrite.
  for (int s = 0; s < SIZERINGBUFFER; ++s) {
    // -1.0 goes into every slot, so a copy that reached only the current slice would leave it
    // visible in slots 1 and 2.
    for (int i = 0; i < model.nRealVars; ++i) slice(s)->realValues[i] = -1.0;
  }
  for (int i = 0; i < model.nRealVars; ++i) state.realPre[i] = -1.0;
  for (int i = 0; i < model.nRealParams; ++i) state.realParameters[i] = -1.0;
  for (int i = 0; i < model.nIntParams; ++i) state.integerParameters[i] = -1;
  for (int i = 0; i < model.nBoolParams; ++i) state.booleanParameters[i] = -1;

  copyStartValuestoInitValues(&data);

  for (int i = 0; i < model.nRealVars; ++i) {
    SCOPED_TRACE(i);
    // The expected values come from the model's table, not from the descriptors in model, so the
    // reading step is checked along with the copy.
    const double start = Plenwick_Corrindel_realVarDescriptors[i].start;
    EXPECT_EQ(slice(0)->realValues[i], start);
    EXPECT_EQ(slice(1)->realValues[i], start);
    EXPECT_EQ(slice(2)->realValues[i], start);
    EXPECT_EQ(state.realPre[i], start);
  }
  for (int i = 0; i < model.nRealParams; ++i) {
    EXPECT_EQ(state.realParameters[i], Plenwick_Corrindel_realParamDescriptors[i].start) << i;
  }
  for (int i = 0; i < model.nIntParams; ++i) {
    EXPECT_EQ(state.integerParameters[i], Plenwick_Corrindel_intParamDescriptors[i].start) << i;
  }
  for (int i = 0; i < model.nBoolParams; ++i) {
    EXPECT_EQ(state.booleanParameters[i], Plenwick_Corrindel_boolParamDescriptors[i].start) << i;
  }
  // One literal number in the oldest slice, so that the test does not rest on comparing tables
  // with each other alone.
  EXPECT_EQ(slice(2)->realValues[RV_solarCollector_Tglass_1], 300.0);
}

// --- value copies ------------------------------------------------------------

class SimulationDataCopyTest : public SimulationDataTest {
 protected:
  // The order is fixed: counts, then build, which sizes the arrays by them, then names and start
  // values, which are written into those arrays.
  void SetUp() override {
    SimulationDataTest::SetUp();
    useSmallModel();
    build();
    describeSmallModel();
  }

  // Slice s holds distinct values: time t, reals t, t + 1, t + 2, ...
  void fillSlice(int s, double t, const char* text) {
    // With t = 2.0 the reals are 2, 3 and 4 and the integer is 20. The boolean follows the slot
    // number: false in slots 0 and 2, true in slot 1.
    slice(s)->time = t;
    for (int i = 0; i < 3; ++i) slice(s)->realValues[i] = t + i;
    slice(s)->integerValues[0] = static_cast<int64_t>(t * 10);
    slice(s)->booleanValues[0] = static_cast<modelica_boolean>(s % 2);
    assignRecordString(&slice(s)->stringValues[0], jex_mk_scon(text));
  }

  // Leaves out real 1 and the boolean. The boolean comes from the slot number, so after a copy it
  // no longer matches the slot it is in, and tests that care about it check it themselves.
  void expectSlice(int s, double t, const char* text) {
    SCOPED_TRACE(s);
    EXPECT_EQ(slice(s)->time, t);
    EXPECT_EQ(slice(s)->realValues[0], t);
    EXPECT_EQ(slice(s)->realValues[2], t + 2);
    EXPECT_EQ(slice(s)->integerValues[0], static_cast<int64_t>(t * 10));
    EXPECT_EQ(textOf(slice(s)->stringValues[0]), text);
  }
};

TEST_F(SimulationDataCopyTest, PreValuesAreCopiesOfTheCurrentSlice) {
  fillSlice(0, 2.0, "two");
  // fillSlice gives slot 0 the value 0, which is also what the pre value starts with. Only a 1 can
  // show that the boolean was copied.
  slice(0)->booleanValues[0] = 1;
  storePreValues(&data);
  EXPECT_EQ(state.realPre[0], 2.0);
  EXPECT_EQ(state.realPre[2], 4.0);
  EXPECT_EQ(state.integerPre[0], 20);
  EXPECT_EQ(state.booleanPre[0], 1);
  EXPECT_EQ(textOf(state.stringPre[0]), "two");
  // The pre value keeps its text when the current one changes.
  assignRecordString(&slice(0)->stringValues[0], jex_mk_scon("three"));
  // Changes the current values after the store, to show that the pre values are separate storage
  // and not a view of the slice.
  slice(0)->realValues[0] = 9.0;
  EXPECT_EQ(textOf(state.stringPre[0]), "two");
  EXPECT_EQ(state.realPre[0], 2.0);
}

TEST_F(SimulationDataCopyTest, OverwriteMakesEveryOlderSliceEqualToTheCurrentOne) {
  // Each slot gets its own time and text, so the checks can tell which slot a value came from.
  fillSlice(0, 3.0, "now");
  fillSlice(1, 2.0, "before");
  fillSlice(2, 1.0, "long ago");
  overwriteOldSimulationData(&data);
  expectSlice(0, 3.0, "now");
  expectSlice(1, 3.0, "now");
  expectSlice(2, 3.0, "now");
}

// The older slices are copied two at a time; a ring of two has one left.
TEST_F(SimulationDataCopyTest, OverwriteCopiesEveryValueKindIntoEachOlderSlice) {
  // The lengths must go down, since the ring is only ever shortened: 3 removes nothing, and 2
  // removes one item.
  for (const int32_t length : {3, 2}) {
    SCOPED_TRACE(length);
    removeLastRingData(data.timeSliceRing, ringBufferLength(data.timeSliceRing) - length);
    fillSlice(0, 4.0, "now");
    // The boolean is 1 in the current slice and 0 in the older ones, so each copy changes it.
    slice(0)->booleanValues[0] = 1;
    fillSlice(1, 2.0, "before");
    slice(1)->booleanValues[0] = 0;
    fillSlice(2, 1.0, "long ago");
    slice(2)->booleanValues[0] = 0;
    overwriteOldSimulationData(&data);
    for (int s = 1; s < length; ++s) {
      expectSlice(s, 4.0, "now");
      // 4.0 + 1 = 5.0, the middle real that expectSlice does not look at.
      EXPECT_EQ(slice(s)->realValues[1], 5.0);
      EXPECT_EQ(slice(s)->booleanValues[0], 1);
    }
    // Slot 2 has left the ring but is still reachable through the slot array. It must keep its own
    // values, which shows that the copy follows the ring's length.
    if (length == 2) expectSlice(2, 1.0, "long ago");
  }
}

TEST_F(SimulationDataCopyTest, OverwriteOnARingOfOneSliceChangesNothing) {
  fillSlice(0, 3.0, "now");
  fillSlice(1, 2.0, "before");
  // Three slices less two leaves one, so there is no older slice to write to. Slot 1 still exists
  // outside the ring and has to stay as it was.
  removeLastRingData(data.timeSliceRing, 2);
  overwriteOldSimulationData(&data);
  expectSlice(0, 3.0, "now");
  expectSlice(1, 2.0, "before");
}

TEST_F(SimulationDataCopyTest, ExtrapolationRestoreStepsTheRingBackByOneSlice) {
  fillSlice(0, 3.0, "now");
  fillSlice(1, 2.0, "before");
  fillSlice(2, 1.0, "long ago");
  // Slot 0 takes the values of slot 1 and slot 1 those of slot 2. The newest must be served first,
  // or slot 0 would receive values already replaced. The oldest has no source and keeps its own,
  // so 3, 2, 1 becomes 2, 1, 1.
  restoreExtrapolationDataOld(&data);
  expectSlice(0, 2.0, "before");
  expectSlice(1, 1.0, "long ago");
  expectSlice(2, 1.0, "long ago");
}

TEST_F(SimulationDataCopyTest, OldValuesRestoreTheCurrentSlice) {
  fillSlice(0, 3.0, "kept");
  storeOldValues(&data);
  EXPECT_EQ(state.oldTime, 3.0);
  // Overwrites time, numbers and text, so the restore can succeed only from a separate copy, the
  // text included.
  fillSlice(0, 4.0, "changed");
  restoreOldValues(&data);
  expectSlice(0, 3.0, "kept");
}

TEST_F(SimulationDataCopyTest, StartAttributesGoToParametersAndCurrentValues) {
  // Parameters and variables are set by two separate calls, and the parameters do not depend on
  // any slice.
  setAllParamsToStart(&data);
  setAllVarsToStart(&data);
  EXPECT_EQ(state.realParameters[0], 1.5);
  EXPECT_EQ(state.integerParameters[0], 3);
  EXPECT_EQ(state.booleanParameters[0], 1);
  EXPECT_EQ(textOf(state.stringParameters[0]), "abc");
  EXPECT_EQ(slice(0)->realValues[1], -2.0);
  EXPECT_EQ(slice(0)->integerValues[0], 7);
  EXPECT_EQ(slice(0)->booleanValues[0], 1);
  EXPECT_EQ(textOf(slice(0)->stringValues[0]), "hello");
  // Only the current slice.
  EXPECT_EQ(slice(1)->realValues[1], 0.0);
  EXPECT_EQ(slice(1)->stringValues[0], nullptr);
}

TEST_F(SimulationDataCopyTest, StringStartValuesOutliveThePool) {
  (void)pool_malloc(8);
  // Writes strings to the parameters, the slices and the pre values while the pool already holds a
  // block.
  copyStartValuestoInitValues(&data);
  for (modelica_string value : {state.stringParameters[0], slice(0)->stringValues[0],
                                slice(2)->stringValues[0], state.stringPre[0]}) {
    // Has to come before the pool is freed, because inPool can only search blocks that are still
    // in the chain.
    EXPECT_FALSE(inPool(value));
  }
  free_memory_pool();
  // Reading the texts after the pool is gone shows that they do not depend on pool memory.
  EXPECT_EQ(textOf(state.stringParameters[0]), "abc");
  EXPECT_EQ(textOf(slice(0)->stringValues[0]), "hello");
  EXPECT_EQ(textOf(slice(2)->stringValues[0]), "hello");
  EXPECT_EQ(textOf(state.stringPre[0]), "hello");
}

TEST_F(SimulationDataCopyTest, ShortStringStartValuesAreTheSharedLiterals) {
  model.stringVarDescriptors[0].start = "q";
  model.stringParamDescriptors[0].start = "";
  setAllVarsToStart(&data);
  setAllParamsToStart(&data);
  // Compares the pointers, not the text: a one-character start value must give the table's entry
  // for that character and no new string.
  EXPECT_EQ(slice(0)->stringValues[0], jex_strings_len1['q']);
  EXPECT_EQ(state.stringParameters[0], jex_emptystring);
}

TEST_F(SimulationDataCopyTest, CurrentValuesBecomeStartAttributesOfTheirOwn) {
  fillSlice(0, 1.0, "current text");
  setAllStartToVars(&data);
  // From t = 1.0 the third real is 1 + 2 = 3 and the integer 10. The boolean start changes from 1
  // to 0, so all of these differ from the described start values.
  EXPECT_EQ(model.realVarDescriptors[2].start, 3.0);
  EXPECT_EQ(model.intVarDescriptors[0].start, 10);
  EXPECT_EQ(model.boolVarDescriptors[0].start, 0);
  EXPECT_STREQ(model.stringVarDescriptors[0].start, "current text");
  // The start text is not the value's storage: replacing the value keeps it.
  assignRecordString(&slice(0)->stringValues[0], jex_mk_scon("replaced"));
  EXPECT_STREQ(model.stringVarDescriptors[0].start, "current text");
  // A second call replaces a start text that the first call had stored, not the original literal.
  setAllStartToVars(&data);
  EXPECT_STREQ(model.stringVarDescriptors[0].start, "replaced");
}

TEST_F(SimulationDataCopyTest, RingCopyFillsDestinationSlicesOfTheSameRingLength) {
  fillSlice(0, 3.0, "now");
  fillSlice(1, 2.0, "before");
  fillSlice(2, 1.0, "long ago");

  double reals[3][3] = {};
  int64_t integers[3][1] = {};
  modelica_boolean booleans[3][1] = {};
  modelica_string strings[3][1] = {};
  RingBuffer* destRing = allocRingBuffer(3, sizeof(TimeSlice));
  TimeSlice* dest[3];
  for (int i = 0; i < 3; ++i) {
    // The slice holds only pointers, so its values live in the local arrays above. These must
    // outlive the destination ring's use.
    TimeSlice item = {0.0, reals[i], integers[i], booleans[i], strings[i]};
    appendRingData(destRing, &item);
    // Fetched after the append: the ring stores its own copy of item, and item itself ends with
    // each pass of the loop.
    dest[i] = static_cast<TimeSlice*>(getRingData(destRing, i));
  }
  copyRingBufferSimulationData(&data, &threadData, dest, destRing);
  EXPECT_EQ(dest[0]->time, 3.0);
  // Slot 1 was filled from 2.0, so its third real is 4.0. Slot 2 was filled from 1.0, so its
  // integer is 10.
  EXPECT_EQ(dest[1]->realValues[2], 4.0);
  EXPECT_EQ(dest[2]->integerValues[0], 10);
  EXPECT_EQ(textOf(dest[1]->stringValues[0]), "before");

  // The copied strings belong to the destination, which is the test's own, so the test releases
  // them. Releasing the simulation data does not reach them.
  for (int i = 0; i < 3; ++i) releaseRecordString(&strings[i][0]);
  freeRingBuffer(destRing);
}

TEST_F(SimulationDataCopyTest, RingCopyOfAnotherLengthRaisesAndCopiesNothing) {
  fillSlice(0, 5.0, "later");
  // Room for three but only one item is appended, so the mismatch is in the number of items held,
  // not in the capacity.
  RingBuffer* destRing = allocRingBuffer(3, sizeof(TimeSlice));
  TimeSlice item{};
  appendRingData(destRing, &item);
  TimeSlice* dest[1] = {static_cast<TimeSlice*>(getRingData(destRing, 0))};
  vux_test::CapturedStdout capture;
  const bool completed = jex_protect(&threadData, Protect::Both, kKeepStage, [&] {
    copyRingBufferSimulationData(&data, &threadData, dest, destRing);
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(capture.finish(),
            "assert            | debug   | copy ring buffer failed, because of different sizes.\n");
  // The source time is 5.0, so a 0.0 here shows that the sizes were compared before anything was
  // copied.
  EXPECT_EQ(dest[0]->time, 0.0);
  freeRingBuffer(destRing);
}

TEST_F(SimulationDataTest, NextSampleTimeOnlyWithSamples) {
  model.nRealVars = 1;
  build();
  // A marker value. Without samples the function returns 0 and must leave the output as it was.
  double next = -7.0;
  EXPECT_EQ(getNextSampleTimeFMU(&data, &next), 0);
  EXPECT_EQ(next, -7.0);
  release();

  model.nSamples = 1;
  build();
  // Set after build, since construction resets it to the start time.
  state.nextSampleEvent = 2.5;
  useStream[LOG_EVENTS] = 1;
  int result = 0;
  EXPECT_EQ(stdoutOf([&] { result = getNextSampleTimeFMU(&data, &next); }),
            "LOG_EVENTS        | info    | Next event time = 2.500000\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(next, 2.5);
}

// --- debug prints ------------------------------------------------------------

class SimulationDataPrintTest : public SimulationDataCopyTest {};

TEST_F(SimulationDataPrintTest, AllVarsOfOneSliceWithTheirPreValues) {
  setAllVarsToStart(&data);
  slice(0)->time = 0.5;
  // The pre values differ from the current ones, and those left out stay zero or empty, so
  // swapping the two columns of the print would show.
  state.realPre[0] = 1.0;
  state.realPre[2] = 3.0;
  state.integerPre[0] = 6;
  useStream[LOG_DEBUG] = 1;
  EXPECT_EQ(stdoutOf([&] { printAllVars(&data, 0, LOG_DEBUG); }),
            "LOG_DEBUG         | info    | Print values for buffer segment 0 regarding point in "
            "time : 0.5\n"
            "|                 | |       | | states variables\n"
            "|                 | |       | | | 1: x = 1.5 (pre: 1)\n"
            "|                 | |       | | derivatives variables\n"
            "|                 | |       | | | 2: der(x) = -2 (pre: 0)\n"
            "|                 | |       | | other real values\n"
            "|                 | |       | | | 3: y = 3.25 (pre: 3)\n"
            "|                 | |       | | integer variables\n"
            "|                 | |       | | | 1: n = 7 (pre: 6)\n"
            "|                 | |       | | boolean variables\n"
            "|                 | |       | | | 1: b = true (pre: false)\n"
            "|                 | |       | | string variables\n"
            "|                 | |       | | | 1: s = hello (pre: )\n");
  // Every opened indentation has to be closed again, or later messages on this stream would be
  // shifted.
  EXPECT_EQ(level[LOG_DEBUG], 0);
  useStream[LOG_DEBUG] = 0;
  EXPECT_EQ(stdoutOf([&] { printAllVars(&data, 0, LOG_DEBUG); }), "");
}

TEST_F(SimulationDataPrintTest, ParametersWithStartFixedAndValue) {
  setAllParamsToStart(&data);
  // The current values are moved away from the start values, so the print shows which number it
  // takes from the descriptor and which from the run state.
  state.realParameters[0] = 2.0;
  state.integerParameters[0] = 4;
  state.booleanParameters[0] = 0;
  assignRecordString(&state.stringParameters[0], jex_mk_scon("xyz"));
  useStream[LOG_INIT] = 1;
  EXPECT_EQ(
      stdoutOf([&] { printParameters(&data, LOG_INIT); }),
      "LOG_INIT          | info    | parameter values\n"
      "|                 | |       | | real parameters\n"
      "|                 | |       | | | [1] parameter Real p(start=1.5, fixed=true) = 2\n"
      "|                 | |       | | integer parameters\n"
      "|                 | |       | | | [1] parameter Integer k(start=3, fixed=false) = 4\n"
      "|                 | |       | | boolean parameters\n"
      "|                 | |       | | | [1] parameter Boolean flag(start=true, fixed=true) = "
      "false\n"
      "|                 | |       | | string parameters\n"
      "|                 | |       | | | [1] parameter String label(start=\"abc\") = \"xyz\"\n");
  EXPECT_EQ(level[LOG_INIT], 0);
}

TEST_F(SimulationDataTest, ParametersOfAbsentKindsAreLeftOut) {
  model.nRealVars = 1;
  model.nIntParams = 2;
  build();
  // Only the names are given. Start and fixed keep their zero defaults, which the print shows as
  // start=0 and fixed=false.
  model.intParamDescriptors[0].info.name = heapText("i1");
  model.intParamDescriptors[1].info.name = heapText("i2");
  state.integerParameters[1] = -5;
  useStream[LOG_INIT] = 1;
  EXPECT_EQ(
      stdoutOf([&] { printParameters(&data, LOG_INIT); }),
      "LOG_INIT          | info    | parameter values\n"
      "|                 | |       | | integer parameters\n"
      "|                 | |       | | | [1] parameter Integer i1(start=0, fixed=false) = 0\n"
      "|                 | |       | | | [2] parameter Integer i2(start=0, fixed=false) = -5\n");
}

TEST_F(SimulationDataPrintTest, RingBufferSlicesInRingOrder) {
  setAllVarsToStart(&data);
  slice(0)->time = 0.5;
  // Strings have no section in this print, so the text must not appear. Slot 1 gives reals 1, 2,
  // 3, integer 10 and boolean true.
  fillSlice(1, 1.0, "unused");
  RingBuffer* ring = allocRingBuffer(2, sizeof(TimeSlice));
  // The ring receives shallow copies that still point at the arrays of the simulation data. Those
  // arrays stay with the data when the ring is freed below.
  appendRingData(ring, slice(0));
  appendRingData(ring, slice(1));
  useStream[LOG_STDOUT] = 1;
  EXPECT_EQ(stdoutOf([&] { printRingBufferSimulationData(ring, &data); }),
            "stdout            | info    | Time: 0.5 \n"
            "|                 | |       | | RingBuffer Real Variable\n"
            "|                 | |       | | | 1: x = 1.5 \n"
            "|                 | |       | | | 2: der(x) = -2 \n"
            "|                 | |       | | | 3: y = 3.25 \n"
            "|                 | |       | | RingBuffer Integer Variable\n"
            "|                 | |       | | | 1: n = 7 \n"
            "|                 | |       | | RingBuffer Boolean Variable\n"
            "|                 | |       | | | 1: b = true \n"
            "stdout            | info    | Time: 1 \n"
            "|                 | |       | | RingBuffer Real Variable\n"
            "|                 | |       | | | 1: x = 1 \n"
            "|                 | |       | | | 2: der(x) = 2 \n"
            "|                 | |       | | | 3: y = 3 \n"
            "|                 | |       | | RingBuffer Integer Variable\n"
            "|                 | |       | | | 1: n = 10 \n"
            "|                 | |       | | RingBuffer Boolean Variable\n"
            "|                 | |       | | | 1: b = true \n");
  freeRingBuffer(ring);
}

// Builds on the runtime fixture directly, since the print needs only a pattern and no simulation
// data.
class SparseStructurePrintTest : public vux_test::RuntimeTest {};

TEST_F(SparseStructurePrintTest, PictureMarksTheListedIndexesOfEachPatternColumn) {
  // Entries of column c run from columnStarts[c] up to but not including columnStarts[c + 1]. That
  // gives {0, 2}, {3} and {1, 2}, one printed line each. A position takes two characters, and a
  // line ends after its last star: index 3 is six blanks and a star.
  int32_t columnStarts[] = {0, 2, 3, 5};
  int32_t rowIndexes[] = {0, 2, 3, 1, 2};
  SparsePattern pattern = {columnStarts, rowIndexes, nullptr, nullptr, 5, 0};
  useStream[LOG_JAC] = 1;
  EXPECT_EQ(stdoutOf([&] { printSparseStructure(&pattern, 3, 4, LOG_JAC, "A"); }),
            "LOG_JAC           | info    | Sparse structure of A [size: 3x4]\n"
            "|                 | |       | | 5 nonzero elements\n"
            "|                 | |       | | Transposed sparse structure (rows: states)\n"
            "|                 | |       | | | *   * \n"
            "|                 | |       | | |       * \n"
            "|                 | |       | | |   * * \n");
  EXPECT_EQ(level[LOG_JAC], 0);
}

TEST_F(SparseStructurePrintTest, IndexBeyondTheColumnsStopsAtTheLineEnd) {
  int32_t columnStarts[] = {0, 1};
  // Index 5 lies outside the two columns. The line is filled with 2 x 2 = 4 blanks and ends there
  // without a star.
  int32_t rowIndexes[] = {5};
  SparsePattern pattern = {columnStarts, rowIndexes, nullptr, nullptr, 1, 0};
  useStream[LOG_JAC] = 1;
  EXPECT_EQ(stdoutOf([&] { printSparseStructure(&pattern, 1, 2, LOG_JAC, "B"); }),
            "LOG_JAC           | info    | Sparse structure of B [size: 1x2]\n"
            "|                 | |       | | 1 nonzero elements\n"
            "|                 | |       | | Transposed sparse structure (rows: states)\n"
            "|                 | |       | | |     \n");
}

TEST_F(SparseStructurePrintTest, NoPatternOrNoSizeGivesOneLineAndAllocatesNothing) {
  // A valid pattern for one row without entries, so in the second and third case it is the size
  // alone that leads to the short message.
  int32_t columnStarts[] = {0, 0};
  SparsePattern pattern = {columnStarts, nullptr, nullptr, nullptr, 0, 0};
  useStream[LOG_JAC] = 1;
  struct Case {
    const SparsePattern* pattern;
    int rows;
    int columns;
  };
  // A null pattern, zero rows and a negative column count all take the same early way out.
  for (const Case& c : {Case{nullptr, 2, 2}, Case{&pattern, 0, 2}, Case{&pattern, 1, -1}}) {
    EXPECT_EQ(stdoutOf([&] { printSparseStructure(c.pattern, c.rows, c.columns, LOG_JAC, "C"); }),
              "LOG_JAC           | info    | No sparse strucutre available for \"C\".\n");
  }
  // Needs a pool that was empty before the calls. It stays null only if none of the three took
  // memory from it.
  EXPECT_EQ(memory_pools, nullptr);
}

}  // namespace
