/*
 * Exercises the event iteration of the simulation runtime on a small model built in memory:
 * relation bookkeeping, detection of discrete changes, trace text and the number of rounds
 * updateDiscreteSystem takes. The fixture wires its own arrays into the runtime's structures, so a
 * test changes an array, calls a runtime function and reads the result from the same arrays. Most
 * iteration tests call settle() first, so that pre values match, and then install lambdas that the
 * model callbacks run. Verbose output is switched on through useStream and captured from stdout,
 * and its layout is compared as exact text.
 */
#include "simulation/events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "simulation/model_callbacks.h"
#include "simulation/simulation_data.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/log_stream.h"
#include "util/modelica_string.h"

using vux_test::stdoutOf;

namespace {

// A hand-built model: 3 reals (the last one discrete), 1 integer, 1 boolean,
// 1 string, 2 relations and 2 zero crossings. The event-mode block and the
// relation update run whatever the test puts into `dae` and `relationUpdate`.
class EventsTest : public vux_test::RuntimeTest {
 protected:
  // The callbacks are plain function pointers, so their lambdas cannot capture the fixture; they
  // reach the running test through this pointer, which SetUp points at the new instance before a
  // callback can run.
  static EventsTest* current;

  void SetUp() override {
    RuntimeTest::SetUp();
    current = this;

    md.nRealVars = 3;
    md.nDiscreteReals = 1;
    md.nIntVars = 1;
    md.nBoolVars = 1;
    md.nStringVars = 1;
    md.nRelations = 2;
    md.nZeroCrossings = 2;
    realDescriptors[0].info.name = "x";
    realDescriptors[1].info.name = "y";
    realDescriptors[2].info.name = "d";
    intDescriptors[0].info.name = "n";
    boolDescriptors[0].info.name = "on";
    stringDescriptors[0].info.name = "mode";
    md.realVarDescriptors = realDescriptors;
    md.intVarDescriptors = intDescriptors;
    md.boolVarDescriptors = boolDescriptors;
    md.stringVarDescriptors = stringDescriptors;

    slice.time = 0.5;
    strings[0] = jex_mk_scon("idle");  // the pool is fresh only from here on
    slice.realValues = reals;
    slice.integerValues = integers;
    slice.booleanValues = booleans;
    slice.stringValues = strings;

    state.realPre = realPre;
    state.integerPre = integerPre;
    state.booleanPre = booleanPre;
    state.stringPre = stringPre;
    state.relations = relations;
    state.relationsPre = relationsPre;
    state.storedRelations = storedRelations;
    state.zeroCrossings = zeroCrossings;
    state.zeroCrossingsPre = zeroCrossingsPre;

    // The count rises before the test's block runs, so a dae lambda reads daeCalls == 1 during the
    // first evaluation; conditions such as daeCalls < 4 depend on this order.
    callbacks.functionDAE = [](SimulationData* d, ThreadData*) {
      current->daeCalls += 1;
      if (current->dae) current->dae(d->simulationState);
      return 0;
    };
    callbacks.function_updateRelations = [](SimulationData*, ThreadData*, int evalZeroCross) {
      current->updateRelationsFlags.push_back(evalZeroCross);
      if (current->relationUpdate) current->relationUpdate();
      return 0;
    };
    callbacks.function_ZeroCrossings = [](SimulationData*, ThreadData*, double* gout) {
      gout[0] = -0.25;
      gout[1] = 4.0;
      return 0;
    };
    callbacks.relationDescription = [](int i) { return i == 0 ? "x > 1" : "y <= 2"; };
    callbacks.zeroCrossingDescription = [](int i, int** indexes) {
      static int list[] = {1, 17};
      *indexes = list;
      return i == 0 ? "x > 1" : "y <= 2";
    };

    data.timeSlices = slices;
    data.modelDescription = &md;
    data.simulationState = &state;
    data.callbacks = &callbacks;
  }

  // Pre values equal to the current values.
  void settle() {
    // Continuous reals are copied too, and strings[0] becomes its own pre value, so a later
    // difference comes from what the test changes next.
    for (int i = 0; i < 3; ++i) realPre[i] = reals[i];
    integerPre[0] = integers[0];
    booleanPre[0] = booleans[0];
    stringPre[0] = strings[0];
  }

  RealVarDescriptor realDescriptors[3]{};
  IntVarDescriptor intDescriptors[1]{};
  BoolVarDescriptor boolDescriptors[1]{};
  StringVarDescriptor stringDescriptors[1]{};

  double reals[3] = {1.0, 2.0, 3.0};
  int64_t integers[1] = {4};
  modelica_boolean booleans[1] = {0};
  modelica_string strings[1] = {};
  double realPre[3] = {};
  int64_t integerPre[1] = {};
  modelica_boolean booleanPre[1] = {};
  modelica_string stringPre[1] = {};
  modelica_boolean relations[2] = {};
  modelica_boolean relationsPre[2] = {};
  modelica_boolean storedRelations[2] = {};
  double zeroCrossings[2] = {0.5, 1.0};
  double zeroCrossingsPre[2] = {};

  TimeSlice slice{};
  TimeSlice* slices[1] = {&slice};
  ModelDescription md{};
  SimulationState state{};
  ModelCallbacks callbacks{};
  SimulationData data{};
  ThreadData td{};

  int daeCalls = 0;
  std::function<void(SimulationState*)> dae;
  std::function<void()> relationUpdate;
  std::vector<int> updateRelationsFlags;
};

EventsTest* EventsTest::current = nullptr;

// Storing and updating pre are separate steps: storeRelations fills storedRelations and leaves
// relationsPre at 0, so the difference in relations[1] lasts until updateRelationsPre copies it.
TEST_F(EventsTest, RelationBookkeeping) {
  EXPECT_EQ(checkRelations(&data), 0);
  relations[1] = 1;
  EXPECT_EQ(checkRelations(&data), 1);
  storeRelations(&data);
  EXPECT_EQ(storedRelations[1], 1);
  EXPECT_EQ(relationsPre[1], 0);
  updateRelationsPre(&data);
  EXPECT_EQ(relationsPre[1], 1);
  EXPECT_EQ(checkRelations(&data), 0);

  // relations[0] now differs from its pre value, yet the result is 0 because the model's count,
  // not the array size, bounds the comparison.
  md.nRelations = 0;
  relations[0] = 1;
  EXPECT_EQ(checkRelations(&data), 0);
}

// The current values must move to pre before the callback overwrites them; in the other order pre
// would end up with -0.25 and 4.0.
TEST_F(EventsTest, SaveZeroCrossingsKeepsTheOldValuesAsPre) {
  saveZeroCrossings(&data, &td);
  EXPECT_EQ(zeroCrossingsPre[0], 0.5);
  EXPECT_EQ(zeroCrossingsPre[1], 1.0);
  EXPECT_EQ(zeroCrossings[0], -0.25);
  EXPECT_EQ(zeroCrossings[1], 4.0);
}

TEST_F(EventsTest, DiscreteChangesAreFoundInEveryKind) {
  struct Case {
    const char* name;
    std::function<void()> change;
    int expected;
  };
  const Case cases[] = {
      {"nothing", [] {}, 0},
      {"discrete real", [this] { reals[2] = 3.5; }, 1},
      {"continuous reals are not discrete", [this] { reals[0] = 7.0, reals[1] = 8.0; }, 0},
      {"integer", [this] { integers[0] = 5; }, 1},
      {"boolean", [this] { booleans[0] = 1; }, 1},
      {"string with other text", [this] { strings[0] = jex_mk_scon("busy"); }, 1},
      {"string with the same text", [this] { strings[0] = jex_mk_scon("idle"); }, 0},
  };
  // The quiet and the verbose check compare in different ways, so each case runs in both and has
  // to give the same answer.
  for (int verbose : {0, 1}) {
    useStream[LOG_EVENTS_V] = verbose;
    for (const Case& c : cases) {
      reals[0] = 1.0, reals[1] = 2.0, reals[2] = 3.0;
      integers[0] = 4, booleans[0] = 0, strings[0] = jex_mk_scon("idle");
      settle();
      c.change();
      int found = -1;
      stdoutOf([&] { found = checkForDiscreteChanges(&data, &td); });
      EXPECT_EQ(found, c.expected) << c.name << (verbose ? " (verbose)" : "");
      EXPECT_EQ(level[LOG_EVENTS_V], 0);
    }
  }
}

// The quiet check compares the bytes, the verbose one the numbers.
TEST_F(EventsTest, QuietCheckComparesBitsVerboseCheckComparesNumbers) {
  struct Case {
    double pre, now;
    int quiet, verbose;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN keeps its bytes, so the quiet check sees no change, but NaN != NaN makes the verbose one
  // report it. 0.0 and -0.0 differ in the sign bit yet compare equal, which swaps the two answers.
  const Case cases[] = {{nan, nan, 0, 1}, {0.0, -0.0, 1, 0}};
  settle();
  for (const Case& c : cases) {
    realPre[2] = c.pre;
    reals[2] = c.now;
    useStream[LOG_EVENTS_V] = 0;
    EXPECT_EQ(checkForDiscreteChanges(&data, &td), c.quiet) << c.pre << " to " << c.now;
    useStream[LOG_EVENTS_V] = 1;
    int found = -1;
    stdoutOf([&] { found = checkForDiscreteChanges(&data, &td); });
    EXPECT_EQ(found, c.verbose) << c.pre << " to " << c.now;
  }
}

TEST_F(EventsTest, VerboseCheckNamesEveryChange) {
  settle();
  reals[2] = 3.5;
  // The value does not fit in 32 bits, so the expected trace also shows that the full 64-bit
  // integer is printed.
  integers[0] = -9000000000;
  booleans[0] = 1;
  strings[0] = jex_mk_scon("busy");
  useStream[LOG_EVENTS_V] = 1;
  int found = -1;
  std::string out = stdoutOf([&] { found = checkForDiscreteChanges(&data, &td); });
  EXPECT_EQ(found, 1);
  EXPECT_EQ(out,
            "LOG_EVENTS_V      | info    | check for discrete changes at time=0.5\n"
            "|                 | |       | | discrete var changed: d from 3 to 3.5\n"
            "|                 | |       | | discrete var changed: n from 4 to -9000000000\n"
            "|                 | |       | | discrete var changed: on from 0 to 1\n"
            "|                 | |       | | discrete var changed: mode from idle to busy\n");
  EXPECT_EQ(level[LOG_EVENTS_V], 0);
}

TEST_F(EventsTest, VerboseCheckWithoutDiscreteVariables) {
  md.nDiscreteReals = md.nIntVars = md.nBoolVars = md.nStringVars = 0;
  // No pre value was settled, so the reals differ from pre; with a discrete count of 0 none of
  // them is looked at and just the heading appears.
  reals[0] = 99.0;
  useStream[LOG_EVENTS_V] = 1;
  int found = -1;
  std::string out = stdoutOf([&] { found = checkForDiscreteChanges(&data, &td); });
  EXPECT_EQ(found, 0);
  EXPECT_EQ(out, "LOG_EVENTS_V      | info    | check for discrete changes at time=0.5\n");
  EXPECT_EQ(level[LOG_EVENTS_V], 0);
}

TEST_F(EventsTest, TracesOfRelationsAndZeroCrossings) {
  relations[0] = 1;
  relationsPre[1] = 1;
  zeroCrossingsPre[0] = 0.25;
  zeroCrossingsPre[1] = -3.0;
  EXPECT_EQ(stdoutOf([&] { printRelations(&data, LOG_EVENTS_V); }), "");
  useStream[LOG_EVENTS_V] = 1;
  std::string out = stdoutOf([&] {
    printRelations(&data, LOG_EVENTS_V);
    printZeroCrossings(&data, LOG_EVENTS_V);
  });
  // Entries are numbered from 1 although the callbacks take indexes from 0. Crossings are rounded
  // for display: the pre value 0.25 is expected as 0.2, the exact tie going to the even digit.
  EXPECT_EQ(out,
            "LOG_EVENTS_V      | info    | status of relations at time=0.5\n"
            "|                 | |       | | [1] (pre: false)  true = x > 1\n"
            "|                 | |       | | [2] (pre:  true) false = y <= 2\n"
            "LOG_EVENTS_V      | info    | status of zero crossings at time=0.5\n"
            "|                 | |       | | [1] (pre: 0.2) 0.5 = x > 1\n"
            "|                 | |       | | [2] (pre: -3)  1 = y <= 2\n");
  EXPECT_EQ(level[LOG_EVENTS_V], 0);
}

TEST_F(EventsTest, IterationWithNothingToDoEvaluatesOnce) {
  md.nRelations = md.nZeroCrossings = 0;
  md.nDiscreteReals = md.nIntVars = md.nBoolVars = md.nStringVars = 0;
  // The model's block is empty here and does not clear the request, so the 0 expected below shows
  // that updateDiscreteSystem drops a request left from before.
  state.needToIterate = 1;
  updateDiscreteSystem(&data, &td);
  EXPECT_EQ(daeCalls, 1);
  EXPECT_EQ(state.needToIterate, 0);
  EXPECT_EQ(state.eventIterations, 1);
  EXPECT_EQ(updateRelationsFlags, std::vector<int>{1});
}

TEST_F(EventsTest, IterationGoesOnWhileTheModelAsksForIt) {
  settle();
  // Like generated code, the block clears the request before deciding.
  dae = [this](SimulationState* s) { s->needToIterate = daeCalls < 4; };
  reals[0] = 42.0;  // a continuous change is copied to pre but needs no round
  updateDiscreteSystem(&data, &td);
  EXPECT_EQ(daeCalls, 4);
  EXPECT_EQ(realPre[0], 42.0);
}

TEST_F(EventsTest, IterationSettlesDiscreteAndRelationChanges) {
  settle();
  // The relation update sets the relations that the iteration starts from;
  // the first block evaluation flips one of them and moves the integer.
  relationUpdate = [this] { relations[0] = 1; };
  dae = [this](SimulationState*) {
    if (daeCalls == 1) {
      relations[1] = 1;
      integers[0] = 5;
    }
  };
  // The first evaluation leaves integers[0] at 5 against a pre value of 4 and flips relations[1];
  // the second changes nothing, which ends the iteration after two calls.
  updateDiscreteSystem(&data, &td);
  EXPECT_EQ(daeCalls, 2);
  EXPECT_EQ(integerPre[0], 5);
  EXPECT_EQ(relationsPre[0], 1);
  EXPECT_EQ(relationsPre[1], 1);
  EXPECT_EQ(storedRelations[0], 1);
  EXPECT_EQ(storedRelations[1], 1);
}

TEST_F(EventsTest, RelationChangeAloneForcesARound) {
  md.nDiscreteReals = md.nIntVars = md.nBoolVars = md.nStringVars = 0;
  dae = [this](SimulationState*) { relations[0] = daeCalls <= 2 ? daeCalls % 2 : relations[0]; };
  updateDiscreteSystem(&data, &td);
  // 1 -> pre, 0 differs again, then nothing changes.
  EXPECT_EQ(daeCalls, 3);
}

TEST_F(EventsTest, EndlessIterationRaisesAfterTheLimit) {
  settle();
  dae = [this](SimulationState*) { integers[0] += 1; };
  bool completed = true;
  std::string out = stdoutOf([&] {
    completed =
        jex_protect(&td, Protect::Both, kKeepStage, [&] { updateDiscreteSystem(&data, &td); });
  });
  EXPECT_FALSE(completed);
  // One evaluation precedes the loop and 21 follow in it: the limit of 20 rounds raises the error
  // once round 21 has evaluated the model, so the integer was raised 22 times.
  EXPECT_EQ(daeCalls, 22);
  EXPECT_EQ(integers[0], 4 + 22);
  // The dash in '–mei' is not the ASCII hyphen, and the text is compared byte for byte.
  EXPECT_EQ(out,
            "assert            | debug   | Simulation terminated due to too many, i.e. 20, event "
            "iterations.\n"
            "|                 | |       | This could either indicate an inconsistent system or "
            "an undersized limit of event iterations.\n"
            "|                 | |       | The limit of event iterations can be specified using "
            "the runtime flag '–mei=<value>'.\n");
}

TEST_F(EventsTest, TwentyRoundsMaySettle) {
  settle();
  // Calls 1 to 20 change the integer and call 21 leaves it alone, so the largest permitted number
  // of rounds ends without an error.
  dae = [this](SimulationState*) {
    if (daeCalls <= 20) integers[0] += 1;
  };
  updateDiscreteSystem(&data, &td);
  // One evaluation before the loop and twenty re-evaluations, the last of
  // which changes nothing.
  EXPECT_EQ(daeCalls, 21);
}

TEST_F(EventsTest, VerboseIterationTracesEachRound) {
  md.nDiscreteReals = md.nIntVars = md.nBoolVars = md.nStringVars = 0;
  md.nZeroCrossings = 1;
  // The first evaluation asks for a round and the second withdraws it, so the trace has one check
  // per evaluation, with the relations and crossings of that single round between them.
  dae = [this](SimulationState* s) { s->needToIterate = daeCalls < 2; };
  useStream[LOG_EVENTS_V] = 1;
  std::string out = stdoutOf([&] { updateDiscreteSystem(&data, &td); });
  // The crossing is printed as 0.5, the array's start value, and not as the callback's -0.25: the
  // iteration did not recompute crossings before tracing them.
  EXPECT_EQ(out,
            "LOG_EVENTS_V      | info    | check for discrete changes at time=0.5\n"
            "LOG_EVENTS_V      | info    | status of relations at time=0.5\n"
            "|                 | |       | | [1] (pre: false) false = x > 1\n"
            "|                 | |       | | [2] (pre: false) false = y <= 2\n"
            "LOG_EVENTS_V      | info    | status of zero crossings at time=0.5\n"
            "|                 | |       | | [1] (pre:  0) 0.5 = x > 1\n"
            "LOG_EVENTS_V      | info    | check for discrete changes at time=0.5\n");
}

}  // namespace
