/*
 * Tests the operator that carries a profile along a unit length as x moves, with a value entering
 * at one end and one leaving at the other. Stored points keep their positions while the observed
 * window slides over them: at x it covers -x to 1 - x, so at x = 0.25 a positive flow enters at
 * -0.25 and leaves at 0.75. A position held twice is a jump, and a second list keeps one event per
 * jump with signs alternating between 1 and -1. The fixture holds one record: init fills it once,
 * store commits a step, and outputs and zeroCrossing look ahead from the last store. Most tests
 * run a table of cases, many with a fresh record per case.
 */
#include "simulation/spatial_distribution.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simulation/simulation_data.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/text.h"
#include "util/errors.h"
#include "util/list.h"
#include "util/log_stream.h"
#include "util/real_array.h"

using vux_test::stdoutOf;

namespace {

using Points = std::vector<std::pair<double, double>>;

// Copies a list into plain pairs so that a whole profile or event list compares in one
// expectation. Both lists of a record hold the same item type, so for events the second number is
// the sign of the jump.
Points pointsOf(const DoubleEndedList* list) {
  Points points;
  for (DoubleEndedListNode* node = getFirstNodeDoubleEndedList(list); node != nullptr;
       node = getNextNodeDoubleEndedList(node)) {
    const auto* item = static_cast<const TransportedQuantityData*>(dataDoubleEndedList(node));
    points.emplace_back(item->position, item->value);
  }
  return points;
}

// Puts points in directly, without the checks and event detection of initSpatialDistribution. This
// lets tests build states that init would refuse, such as a profile ending at 0.5; the events then
// have to be filled in separately.
void fill(DoubleEndedList* list, const Points& points) {
  for (const auto& [position, value] : points) {
    const TransportedQuantityData item = {position, value};
    pushBackDoubleEndedList(list, &item);
  }
}

// Node addresses differ from run to run: the trace is compared with each
// printed address replaced by a name.
std::string withNamedNodes(std::string text,
                           std::initializer_list<std::pair<const void*, const char*>> names) {
  for (const auto& [node, name] : names) {
    char address[32];
    // The address has to be formatted as the trace formats it, or the search finds nothing and the
    // text stays unchanged.
    snprintf(address, sizeof address, "%p", node);
    // The search resumes where the name was just put in. The names used here contain no address,
    // so each replacement moves the loop towards its end.
    for (size_t at = text.find(address); at != std::string::npos; at = text.find(address, at)) {
      text.replace(at, strlen(address), name);
    }
  }
  return text;
}

// One operator in a simulation data record that holds only what it reads:
// the current time, the discrete-call flag and the previous zero crossings.
class SpatialDistributionTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // This time shows up as 0.500000 in the expected warnings and errors, so changing it means
    // changing those texts too.
    slice.time = 0.5;
    slices[0] = &slice;
    state.spatialDistributions = allocSpatialDistribution(1);
    state.zeroCrossingsPre = zeroCrossingsPre;
    data.timeSlices = slices;
    data.simulationState = &state;
    // Errors raised without thread data unwind through this record.
    jex_setThreadData(&td);
  }

  void TearDown() override {
    // Freeing takes two steps: freeSpatialDistribution releases what the records hold and leaves
    // the array itself, which then goes to free. The reverse order would read records from freed
    // memory.
    freeSpatialDistribution(state.spatialDistributions, 1);
    free(state.spatialDistributions);
    RuntimeTest::TearDown();
  }

  // A fresh record for the next case of a table.
  void renewRecord() {
    // Needed because a record accepts one initialization and raises on a second. References and
    // node pointers taken from the old record are invalid afterwards.
    freeSpatialDistribution(state.spatialDistributions, 1);
    free(state.spatialDistributions);
    state.spatialDistributions = allocSpatialDistribution(1);
  }

  // Looks the record up on each call instead of keeping a reference, so it stays correct after
  // renewRecord has replaced the array.
  SpatialDistributionRecord& record() { return state.spatialDistributions[0]; }
  Points profile() { return pointsOf(record().transportedQuantity); }
  Points events() { return pointsOf(record().events); }

  // The count handed on comes from points alone, so values must have the same length. Errors
  // raised inside pass through to the caller, which is why the failing cases wrap this call in
  // outputOfError.
  void init(std::vector<double> points, std::vector<double> values) {
    RealArray pointArray;
    RealArray valueArray;
    real_array_create(&pointArray, points.data(), 1, {static_cast<_index_t>(points.size())});
    real_array_create(&valueArray, values.data(), 1, {static_cast<_index_t>(values.size())});
    initSpatialDistribution(&data, &td, 0, pointArray, valueArray,
                            static_cast<int32_t>(points.size()));
  }

  // Takes a value for each end, but a step uses just the one at the inflow end. Tests give the two
  // different numbers where it matters which end was chosen.
  void store(double in0, double in1, double x, bool positive) {
    storeSpatialDistribution(&data, &td, 0, in0, in1, x, positive);
  }

  std::pair<double, double> outputs(double in0, double in1, double x, bool positive) {
    // No case expects -99, so a call that leaves out1 unwritten fails its comparison instead of
    // passing by luck.
    double out1 = -99;
    const double out0 = spatialDistribution(&data, &td, 0, in0, in1, x, positive, &out1);
    return {out0, out1};
  }

  // The 1 selects the entry of zeroCrossingsPre that serves as the previous value, here
  // zeroCrossingsPre[1]. Tests that need another previous value change that entry.
  double zeroCrossing(double x, bool positive) {
    return spatialDistributionZeroCrossing(&data, &td, 0, 1, x, positive);
  }

  // What the body prints before the error that must end it unwinds to an
  // outermost recovery point.
  template <class Body>
  std::string outputOfError(Body&& body) {
    // Starts as true so that the expectation below fails unless jex_protect has reported that the
    // body was cut short. The check is non-fatal, so the captured text is still returned and
    // compared.
    bool completed = true;
    std::string out = stdoutOf(
        [&] { completed = jex_protect(&td, Protect::Both, kKeepStage, std::forward<Body>(body)); });
    EXPECT_FALSE(completed) << "no error";
    return out;
  }

  // These members form a chain of pointers set in SetUp: data points to slices and state, and
  // slices points to slice. They are zeroed at the start, so discreteCall is off until a test
  // turns it on.
  TimeSlice slice{};
  TimeSlice* slices[1] = {};
  SimulationState state{};
  SimulationData data{};
  ThreadData td{};
  // Entry 1 is the previous value read through zeroCrossing. Being -1, it can be told apart from
  // both a zero and a fresh positive sign.
  double zeroCrossingsPre[2] = {0, -1};
};

// Uses the base fixture directly, so that no record allocated in SetUp is involved and the test
// owns every record it makes.
class SpatialDistributionAllocTest : public vux_test::RuntimeTest {};

TEST_F(SpatialDistributionAllocTest, NoneForZeroAndNumberedEmptyRecordsOtherwise) {
  useStream[LOG_SPATIALDISTR] = 1;
  SpatialDistributionRecord* none = nullptr;
  EXPECT_EQ(stdoutOf([&] {
              none = allocSpatialDistribution(0);
              freeSpatialDistribution(none, 0);
            }),
            "LOG_SPATIALDISTR  | info    | Allocating memory for 0 spatial distribution(s).\n"
            "LOG_SPATIALDISTR  | info    | Freeing 0 spatial distribution(s).\n");
  EXPECT_EQ(none, nullptr);

  useStream[LOG_SPATIALDISTR] = 0;
  SpatialDistributionRecord* records = allocSpatialDistribution(3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].distributionIndex, i);
    EXPECT_EQ(records[i].isInitialized, 0);
    EXPECT_EQ(records[i].lastStoredX, 0.0);
    EXPECT_EQ(records[i].lastEventValue, 0);
    EXPECT_EQ(doubleEndedListLen(records[i].transportedQuantity), 0);
    // An event is stored like a profile point, as two doubles: the position and the sign.
    EXPECT_EQ(records[i].events->itemSize, 2 * sizeof(double));
  }
  freeSpatialDistribution(records, 3);
  // The array is still readable here, because freeing the records clears their list pointers
  // without releasing the array. The free below does that.
  EXPECT_EQ(records[2].events, nullptr);
  free(records);
}

TEST_F(SpatialDistributionTest, InitialPointsBecomeTheProfileAndRepeatedOnesAlternatingEvents) {
  struct Case {
    std::vector<double> points;
    std::vector<double> values;
    Points events;
  };
  // Each repeated position gives one event, and the signs start at 1 and alternate from left to
  // right. In the last case the pair at 0.25 gives 1 and the pair at 0.75 gives -1, although the
  // value rises at both, so the sign does not tell the direction of a jump.
  const Case cases[] = {
      {{0, 1}, {5, 6}, {}},
      {{0, 0, 1}, {1, 2, 2}, {{0, 1}}},
      {{0, 0.5, 0.5, 1}, {1, 1, 2, 2}, {{0.5, 1}}},
      {{0, 0.25, 0.25, 0.75, 0.75, 1}, {1, 1, 2, 2, 3, 3}, {{0.25, 1}, {0.75, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points.size());
    renewRecord();

    init(c.points, c.values);
    Points expected;
    for (size_t k = 0; k < c.points.size(); ++k) expected.emplace_back(c.points[k], c.values[k]);
    EXPECT_EQ(profile(), expected);
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(record().isInitialized, 1);
  }
}

TEST_F(SpatialDistributionTest, InitializationErrorsStandUnderOneClosedHeadline) {
  struct Case {
    std::vector<double> points;
    std::string lines;
    int pointsKept;
  };
  // The first three inputs are refused before a point is stored. The triple at 0.5 is noticed
  // while the list is being filled, so 0, 0.5 and 0.5 are already in it when the error is raised.
  const Case cases[] = {
      {{0.125, 1},
       "|                 | |       | | initialPoints[0] = 1.250000e-01 is not zero.\n",
       0},
      {{0, 0.5},
       "|                 | |       | | initialPoints[end] = 5.000000e-01 is not one.\n",
       0},
      {{0, 0.6, 0.4, 1},
       "|                 | |       | | initialPoints[1] > initialPoints[2]\n"
       "|                 | |       | | 0.600000 > 0.400000\n",
       0},
      {{0, 0.5, 0.5, 0.5, 1},
       "|                 | |       | | initialPoints[1] = initialPoints[2] = initialPoints[3]\n"
       "|                 | |       | | Only events with one pre-value and one value are "
       "allowed.\n",
       3},
  };
  useStream[LOG_STDOUT] = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    renewRecord();
    // The values are all equal, which shows that the positions alone decide whether the input is
    // accepted.
    const std::string out =
        outputOfError([&] { init(c.points, std::vector<double>(c.points.size(), 1.0)); });
    EXPECT_EQ(out,
              "stdout            | error   | Initialization of spatial distribution with index 0 "
              "failed.\n" +
                  c.lines);
    // The headline opens an indentation level that has to be closed before the error unwinds.
    // Otherwise the output of the next case would come out indented.
    EXPECT_EQ(level[LOG_STDOUT], 0);
    EXPECT_EQ(record().isInitialized, 0);
    EXPECT_EQ(doubleEndedListLen(record().transportedQuantity), c.pointsKept);
  }
}

TEST_F(SpatialDistributionTest, SecondInitializationRaisesAndKeepsTheProfile) {
  init({0, 1}, {5, 6});
  // The refusal comes before the lists are touched, so 5 and 6 from the first call must survive.
  const std::string out = outputOfError([&] { init({0, 1}, {7, 8}); });
  EXPECT_EQ(out, "assert            | debug   | SpatialDistribution was allready allocated!\n");
  EXPECT_EQ(profile(), (Points{{0, 5}, {1, 6}}));
}

TEST_F(SpatialDistributionTest, InitializationTracePrintsBothLists) {
  useStream[LOG_SPATIALDISTR] = 1;
  const std::string out = stdoutOf([&] { init({0, 1}, {5, 6}); });
  // The nodes exist only once init has run, so their addresses are looked up afterwards. The empty
  // event list prints null pointers, whose spelling comes from kNullPointer.
  EXPECT_EQ(withNamedNodes(out, {{getFirstNodeDoubleEndedList(record().transportedQuantity), "P0"},
                                 {getLastNodeDoubleEndedList(record().transportedQuantity), "P1"}}),
            "LOG_SPATIALDISTR  | info    | Initializing spatial distributions (index=0)\n"
            "|                 | |       | | Printing double ended list:\n"
            "|                 | |       | | | list length: 2, size of each item data: 16 (bytes)\n"
            "|                 | |       | | | Pointer to first: P0\n"
            "|                 | |       | | | Pointer to last: P1\n"
            "|                 | |       | | | P0: (0.000000e+00,5.000000e+00)\n"
            "|                 | |       | | | P1: (1.000000e+00,6.000000e+00)\n"
            "|                 | |       | | List of events\n"
            "|                 | |       | | Printing double ended list:\n"
            "|                 | |       | | | list length: 0, size of each item data: 16 (bytes)\n"
            "|                 | |       | | | Pointer to first: " + vux_test::kNullPointer + "\n" +
            "|                 | |       | | | Pointer to last: " + vux_test::kNullPointer + "\n" +
            "LOG_SPATIALDISTR  | info    | Finished initializing spatial distribution (index=0)\n");
  EXPECT_EQ(level[LOG_SPATIALDISTR], 0);
}

TEST_F(SpatialDistributionTest, InterpolationAndExtrapolationNeedIncreasingPositions) {
  // The line through a and b has slope 2. At 0.75 it gives 1 + 0.25 * 2 = 1.5, at 0 it gives 1 -
  // 0.5 * 2 = 0, and at 2.5 it gives 3 + 1 * 2 = 5.
  const TransportedQuantityData a = {0.5, 1};
  const TransportedQuantityData b = {1.5, 3};
  EXPECT_EQ(interpolateTransportedQuantity(&a, &b, 0.75), 1.5);
  EXPECT_EQ(interpolateTransportedQuantity(&a, &b, 1.5), 3.0);
  EXPECT_EQ(extrapolateTransportedQuantity(&a, &b, 0), 0.0);
  EXPECT_EQ(extrapolateTransportedQuantity(&a, &b, 2.5), 5.0);

  using Form = double (*)(const TransportedQuantityData*, const TransportedQuantityData*, double);
  const TransportedQuantityData same = {0.5, 7};
  // Both functions raise the same text, which names the interpolation even when the extrapolation
  // was called. For each, the first round passes two points at 0.5 and the second passes 1.5
  // before 0.5.
  for (Form form : {&interpolateTransportedQuantity, &extrapolateTransportedQuantity}) {
    for (const TransportedQuantityData* second : {&same, &a}) {
      const TransportedQuantityData* first = second == &a ? &b : &a;
      EXPECT_EQ(outputOfError([&] { form(first, second, 0.5); }),
                "assert            | debug   | interpolateTransportedQuantity: wrong order or same "
                "position!\n");
    }
  }
}

TEST_F(SpatialDistributionTest, StoreAddsTheInflowPointAndCutsTheProfileToUnitLength) {
  struct Case {
    const char* name;
    double x;
    bool positive;
    Points profile;
  };
  // At x = 0.25 the inflow 5 goes in at -0.25, and the ramp is cut at 0.75, where interpolation
  // gives 0.75. At x = -0.25 the inflow 7 goes in at 1.25 and the cut is at 0.25. The last case
  // shows that the movement of x, not the flag, picks the inflow end once x has changed.
  const Case cases[] = {
      {"positive", 0.25, true, {{-0.25, 5}, {0, 0}, {0.75, 0.75}}},
      {"negative", -0.25, false, {{0.25, 0.25}, {1, 1}, {1.25, 7}}},
      // x moved back although the velocity is said to be positive.
      {"moved back", -0.25, true, {{0.25, 0.25}, {1, 1}, {1.25, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renewRecord();
    init({0, 1}, {0, 1});

    EXPECT_EQ(stdoutOf([&] { store(5, 7, c.x, c.positive); }), "");
    EXPECT_EQ(profile(), c.profile);
    // An inflow value that differs from its neighbour is no jump when x has moved: the two points
    // have different positions and are joined by a ramp.
    EXPECT_EQ(events(), Points{});
    EXPECT_EQ(record().lastStoredX, c.x);
  }
}

TEST_F(SpatialDistributionTest, StoreAtTheLastXAddsAJumpOnlyForANewValue) {
  struct Case {
    bool positive;
    double inflow;
    Points profile;
    Points events;
  };
  // With x unmoved the flag decides the end: the front for a positive velocity, the back for a
  // negative one. A value equal to the one already there adds nothing, while a new one goes
  // outside the old point at the same position and records an event.
  const Case cases[] = {
      {true, 0, {{0, 0}, {1, 1}}, {}},
      {true, 3, {{0, 3}, {0, 0}, {1, 1}}, {{0, 1}}},
      {false, 1, {{0, 0}, {1, 1}}, {}},
      {false, 4, {{0, 0}, {1, 1}, {1, 4}}, {{1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.positive << " " << c.inflow);
    renewRecord();
    init({0, 1}, {0, 1});

    store(c.inflow, c.inflow, 0, c.positive);
    EXPECT_EQ(profile(), c.profile);
    EXPECT_EQ(events(), c.events);
  }
}

TEST_F(SpatialDistributionTest, NewEventsContinueTheAlternationOfSigns) {
  struct Case {
    const char* name;
    bool atFront;
    int32_t lastEventValue;
    Points events;
    Points expectedEvents;
  };
  // A neighbouring event decides the new sign, which is its opposite. With no event left at the
  // front, the sign is the opposite of lastEventValue, or 1 if that is 0. In the fourth case both
  // are available and the neighbour wins: lastEventValue -1 alone would give 1, but the event 1 at
  // 0.5 gives -1.
  const Case cases[] = {
      {"front, none yet", true, 0, {}, {{0, 1}}},
      {"front, last left upwards", true, 1, {}, {{0, -1}}},
      {"front, last left downwards", true, -1, {}, {{0, 1}}},
      {"front, before a rising one", true, -1, {{0.5, 1}}, {{0, -1}, {0.5, 1}}},
      {"back, none yet", false, -1, {}, {{1, 1}}},
      {"back, after a falling one", false, 0, {{0.5, -1}}, {{0.5, -1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpatialDistributionRecord& r = record();
    // The record is reused without init, so both lists are emptied and filled by hand for each
    // case.
    clearDoubleEndedList(r.transportedQuantity);
    clearDoubleEndedList(r.events);
    fill(r.transportedQuantity, {{0, 0}, {1, 1}});
    fill(r.events, c.events);
    r.lastEventValue = c.lastEventValue;

    addNewNodeSpatialDistribution(&r, c.atFront, c.atFront ? 0 : 1, 9, true);
    EXPECT_EQ(events(), c.expectedEvents);
    EXPECT_EQ(doubleEndedListLen(r.transportedQuantity), 3);
  }
}

TEST_F(SpatialDistributionTest, NewNodesMustExtendTheListsOutwards) {
  struct Case {
    bool atFront;
    double position;
    bool isEvent;
    std::string message;
    int pointsAfter;
  };
  // Points and events are checked against their own lists. At the front 0.25 fails against the
  // first point at 0.2, whereas 0.125 passes that check and fails against the first event at 0.1.
  // By then the point has been added, which makes three.
  const Case cases[] = {
      {true, 0.25, false, "New front position is not smaller then previous first node.", 2},
      {false, 0.75, false, "New end position is not bigger then previous last node.", 2},
      // The point itself is kept when its event is refused.
      {true, 0.125, true, "New front position is not smaller then previous first event node.", 3},
      {false, 0.875, true, "New end position is not bigger then previous last event node.", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SpatialDistributionRecord& r = record();
    clearDoubleEndedList(r.transportedQuantity);
    clearDoubleEndedList(r.events);
    fill(r.transportedQuantity, {{0.2, 0}, {0.8, 1}});
    fill(r.events, {{0.1, 1}, {0.9, -1}});
    EXPECT_EQ(outputOfError(
                  [&] { addNewNodeSpatialDistribution(&r, c.atFront, c.position, 4, c.isEvent); }),
              "assert            | debug   | " + c.message + "\n");
    EXPECT_EQ(doubleEndedListLen(r.transportedQuantity), c.pointsAfter);
    EXPECT_EQ(doubleEndedListLen(r.events), 2);
  }
}

TEST_F(SpatialDistributionTest, StoreDropsJumpsThatLeftAndWarnsAboutMoreThanOne) {
  struct Case {
    std::vector<double> points;
    double x;
    std::string warning;
    Points profile;
    Points events;
    int32_t lastEventValue;
  };
  // At x = 0.625 the cut is at 0.375, so the event at 0.5 is dropped and its sign 1 is kept in
  // lastEventValue. At x = 0.875 the cut at 0.125 drops the events at 0.5 and 0.25. The one nearer
  // the cut leaves last, so lastEventValue is its 1 and not the -1 of the other.
  const Case cases[] = {
      {{0, 0.5, 0.5, 1}, 0.625, "", {{-0.625, 3}, {0, 1}, {0.375, 1}}, {}, 1},
      // A jump right at the cut loses its second point but keeps its event.
      {{0, 0.5, 0.5, 1}, 0.5, "", {{-0.5, 3}, {0, 1}, {0.5, 1}}, {{0.5, 1}}, 0},
      {{0, 0.25, 0.25, 0.5, 0.5, 1},
       0.875,
       "stdout            | warning | Removed more then one event from spatialDistribution. Step "
       "size to big!\n"
       "|                 | |       | | time: 0.500000, spatialDistribution index: 0, number of "
       "events: 2\n",
       {{-0.875, 3}, {0, 1}, {0.125, 1}},
       {},
       1},
  };
  useStream[LOG_STDOUT] = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    renewRecord();
    // Equal values on both sides still count as a jump, since a repeated position is what creates
    // the event.
    init(c.points, std::vector<double>(c.points.size(), 1.0));

    EXPECT_EQ(stdoutOf([&] { store(3, 0, c.x, true); }), c.warning);
    EXPECT_EQ(profile(), c.profile);
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(record().lastEventValue, c.lastEventValue);
    EXPECT_EQ(level[LOG_STDOUT], 0);
  }
}

TEST_F(SpatialDistributionTest, StoreInADiscreteCallStops) {
  init({0, 1}, {0, 1});
  useStream[LOG_STDOUT] = 1;
  state.discreteCall = 1;
  EXPECT_EQ(outputOfError([&] { store(5, 7, 0.25, true); }),
            "stdout            | error   | Discrete call of storeSpatialDistribution\n");
  // The error has to come before the record changes, so neither the profile nor lastStoredX may
  // show the refused step.
  EXPECT_EQ(profile(), (Points{{0, 0}, {1, 1}}));
  EXPECT_EQ(record().lastStoredX, 0.0);
}

TEST_F(SpatialDistributionTest, PruneAndOutflowRefuseAProfileShorterThanOne) {
  // Filled once for both cases, which works because each call must leave the profile as it was.
  // The length of 0.5 cannot cover the unit window.
  fill(record().transportedQuantity, {{0, 0}, {0.5, 1}});
  useStream[LOG_STDOUT] = 1;
  struct Case {
    const char* function;
    // Lambdas without captures convert to this plain function pointer, which lets calls with
    // different signatures share one table.
    void (*call)(SpatialDistributionRecord*);
  };
  const Case cases[] = {
      {"pruneSpatialDistribution",
       [](SpatialDistributionRecord* r) { pruneSpatialDistribution(r, true); }},
      {"findOppositeEndSpatialDistribution",
       [](SpatialDistributionRecord* r) {
         double eventValue = 0;
         double outflowValue = 0;
         findOppositeEndSpatialDistribution(r, 0, 0, 0.25, false, &eventValue, &outflowValue);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    EXPECT_EQ(outputOfError([&] { c.call(&record()); }),
              "stdout            | error   | Error for spatialDistribution in function " +
                  std::string(c.function) +
                  ".\n"
                  "|                 | |       | This case should not be possible. Please open a "
                  "bug reoprt about it.\n");
    EXPECT_EQ(profile(), (Points{{0, 0}, {0.5, 1}}));
  }
}

TEST_F(SpatialDistributionTest, OutputsAtBothEnds) {
  // An optional step committed before the outputs are read, used to place an inflow jump at the
  // front.
  struct Store {
    double inflow;
    double x;
  };
  struct Case {
    const char* name;
    std::optional<Store> before;
    double x;
    bool positive;
    double out0;
    double out1;
  };
  // At x = 0.25 the first segment, extended to -0.25, gives out0 = -0.25. Behind an inflow jump
  // the first two points share a position and define no slope, so the stored 3 is held. When x
  // moves back against the flag, out1 is the given in1 of 9. At x = 2 the outflow end is at -1,
  // halfway between the inflow 4 at -2 and the stored 0 at 0, which gives 2.
  const Case cases[] = {
      {"at the stored x", std::nullopt, 0, true, 0, 1},
      // Outflow read at the current x (1 - x or -x); inflow end extended
      // from the first or the last segment.
      {"positive", std::nullopt, 0.25, true, -0.25, 0.75},
      {"positive behind an inflow jump", Store{3, 0}, 0.25, true, 3, 0.75},
      {"negative", std::nullopt, -0.25, false, 0.25, 1.25},
      {"moved back", std::nullopt, -0.25, true, 0.25, 9},
      // The outflow end lies in the stretch that entered since the store.
      {"beyond the whole profile", std::nullopt, 2, true, -2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renewRecord();
    init({0, 1}, {0, 1});
    if (c.before) store(c.before->inflow, 0, c.before->x, true);

    std::pair<double, double> out;
    EXPECT_EQ(stdoutOf([&] { out = outputs(4, 9, c.x, c.positive); }), "");
    EXPECT_DOUBLE_EQ(out.first, c.out0);
    EXPECT_DOUBLE_EQ(out.second, c.out1);
  }
}

TEST_F(SpatialDistributionTest, OutflowHoldsTheValueBeforeAJumpUntilTheEvent) {
  // The jump sits exactly at the outflow end, with 2 on its inner side and 3 on its outer side. At
  // x = 0.25 the end has moved to 0.75, where the ramp is 1.75, yet 3 is still given because the
  // jump has not been handled by a store.
  init({0, 1, 1}, {1, 2, 3});
  struct Case {
    modelica_boolean discreteCall;
    double x;
    double out1;
  };
  // Within the tolerance of x a discrete call may still read the outflow,
  // which is then the profile's value 5e-13 before the jump.
  const Case cases[] = {{0, 0.25, 3}, {1, 5e-13, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.discreteCall));
    state.discreteCall = c.discreteCall;
    EXPECT_NEAR(outputs(4, 9, c.x, true).second, c.out1, 1e-12);
  }
}

TEST_F(SpatialDistributionTest, OutflowFollowsXBetweenStores) {
  struct Case {
    bool positive;
    double storedX;
    double x;
    double outflow;  // out1 for a positive velocity, out0 otherwise
  };
  // A ramp 0 to 1 moved by x: the value at the outflow end is 1 - x
  // (positive) or -x (negative).
  const Case cases[] = {
      {true, 0.25, 0.3, 0.7},     {true, 0.25, 0.4, 0.6},     {true, 0.25, 0.5, 0.5},
      {false, -0.25, -0.3, 0.3},  {false, -0.25, -0.4, 0.4},  {false, -0.25, -0.5, 0.5},
  };
  // Each case commits one step and then reads further on, so the result must follow the current x
  // and not stay at the stored one. At x = 0.4 after a store at 0.25 the outflow is 0.6, not 0.75.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.positive << " " << c.x);
    renewRecord();
    init({0, 1}, {0, 1});
    store(0, 1, c.storedX, c.positive);
    const std::pair<double, double> out = outputs(0, 1, c.x, c.positive);
    EXPECT_DOUBLE_EQ(c.positive ? out.second : out.first, c.outflow);
  }
}

TEST_F(SpatialDistributionTest, OutflowWarnsWhenMoreThanOneJumpLeftInOneStep) {
  init({0, 0.25, 0.25, 0.5, 0.5, 1}, {1, 1, 2, 2, 3, 3});
  useStream[LOG_STDOUT] = 1;
  std::pair<double, double> out;
  EXPECT_EQ(stdoutOf([&] { out = outputs(4, 9, 2, true); }),
            "stdout            | warning | Need to output more then one event from "
            "spatialDistribution. Step size to big!\n"
            "|                 | |       | | time: 0.500000, spatialDistribution index: 0, number "
            "of events: 2\n");
  // Both jumps have passed, and the outflow end at -1 lies midway between the inflow 4 at -2 and
  // the stored 1 at 0, hence 2.5.
  EXPECT_DOUBLE_EQ(out.second, 2.5);
  EXPECT_EQ(level[LOG_STDOUT], 0);
}

TEST_F(SpatialDistributionTest, OutputsRefuseAMovedXInADiscreteCall) {
  init({0, 1}, {0, 1});
  useStream[LOG_STDOUT] = 1;
  state.discreteCall = 1;
  // x differs from the last stored 0 by far more than the tolerance that lets a discrete call read
  // the outflow.
  EXPECT_EQ(outputOfError([&] { outputs(4, 9, 0.25, true); }),
            "stdout            | error   | x got reinitialized during an event at time 0.500000. "
            "Tolvane can't handle that.\n");
}

TEST_F(SpatialDistributionTest, OutputTracePrintsArgumentsProfileAndResult) {
  init({0, 1}, {0, 1});
  // Switched on after init, so the captured text holds the trace of the outputs call alone.
  useStream[LOG_SPATIALDISTR] = 1;
  const std::string out = stdoutOf([&] { outputs(5, 9, 0, true); });
  EXPECT_EQ(
      withNamedNodes(out, {{getFirstNodeDoubleEndedList(record().transportedQuantity), "P0"},
                           {getLastNodeDoubleEndedList(record().transportedQuantity), "P1"}}),
      "LOG_SPATIALDISTR  | info    | Calling spatialDistribution (index=0, time=5.000000e-01)\n"
      "|                 | |       | | (out0,out1) = spatialDistribution(5.000000, 9.000000, "
      "0.000000, true)\n"
      "|                 | |       | | "
      "                                     in0        in1        x     isPositiveVelocity\n"
      "|                 | |       | | Printing double ended list:\n"
      "|                 | |       | | | list length: 2, size of each item data: 16 (bytes)\n"
      "|                 | |       | | | Pointer to first: P0\n"
      "|                 | |       | | | Pointer to last: P1\n"
      "|                 | |       | | | P0: (0.000000e+00,0.000000e+00)\n"
      "|                 | |       | | | P1: (1.000000e+00,1.000000e+00)\n"
      "|                 | |       | | (out0,out1) = (0.000000, 1.000000)\n");
  EXPECT_EQ(level[LOG_SPATIALDISTR], 0);
}

TEST_F(SpatialDistributionTest, ZeroCrossingChangesSignAsEachJumpPassesTheOutflowEnd) {
  init({0, 0.25, 0.25, 0.75, 0.75, 1}, {1, 1, 2, 2, 3, 3});
  struct Case {
    bool positive;
    double x;
    double expected;
  };
  // The events are 1 at 0.25 and -1 at 0.75. For a positive flow the end is at 1 - x, and a jump
  // exactly there has not left yet: x = 0.25 still gives 1, x = 0.5 gives -1. For a negative flow
  // the end is at -x, and a jump exactly there counts as gone, so x = -0.25 already gives -1.
  const Case cases[] = {
      {true, 0.125, 1},  {true, 0.25, 1},    {true, 0.5, -1},    {true, 0.75, -1},
      {true, 0.875, 1},  {false, -0.125, 1}, {false, -0.25, -1}, {false, -0.5, -1},
      {false, -0.75, 1}, {false, -0.875, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.positive << " " << c.x);
    EXPECT_EQ(zeroCrossing(c.x, c.positive), c.expected);
  }
}

TEST_F(SpatialDistributionTest, ZeroCrossingWithoutEventsKeepsItsPreviousValue) {
  init({0, 1}, {0, 1});
  useStream[LOG_SPATIALDISTR] = 1;
  double value = 0;
  EXPECT_EQ(stdoutOf([&] { value = zeroCrossing(0.25, true); }),
            "LOG_SPATIALDISTR  | info    | List of events for "
            "spatialDistributionZeroCrossing(2.500000e-01) = -1.000000e+00\n");
  // With no event to take a sign from, the result is zeroCrossingsPre[1], so the indicator does
  // not change and no crossing is reported.
  EXPECT_EQ(value, -1.0);
}

// Follows one record through several steps in the order zeroCrossing, outputs, store. Each step
// builds on the lists and lastEventValue left by the one before, so the blocks cannot be
// reordered.
TEST_F(SpatialDistributionTest, TransportsAJumpOutAndAnInflowJumpIn) {
  init({0, 0.5, 0.5, 1}, {1, 1, 2, 2});
  EXPECT_EQ(zeroCrossing(0.25, true), -1);
  EXPECT_EQ(outputs(3, 0, 0.25, true), (std::pair<double, double>{1, 2}));
  store(3, 0, 0.25, true);
  EXPECT_EQ(profile(), (Points{{-0.25, 3}, {0, 1}, {0.5, 1}, {0.5, 2}, {0.75, 2}}));
  EXPECT_EQ(events(), (Points{{0.5, 1}}));

  // The jump passes the outflow end during the next step.
  EXPECT_EQ(zeroCrossing(0.625, true), 1);
  // The end is now at 0.375, past the jump at 0.5, but the value 2 from its outer side is held.
  // Once store has removed the jump, the same x gives 1.
  EXPECT_EQ(outputs(3, 0, 0.625, true).second, 2);
  store(3, 0, 0.625, true);
  EXPECT_EQ(profile(), (Points{{-0.625, 3}, {-0.25, 3}, {0, 1}, {0.375, 1}}));
  EXPECT_EQ(events(), Points{});
  EXPECT_EQ(record().lastEventValue, 1);
  EXPECT_EQ(outputs(3, 0, 0.625, true), (std::pair<double, double>{3, 1}));
  // Set by hand because nothing in this test updates the previous values. The event list is empty
  // here, so this entry is what the next call returns.
  zeroCrossingsPre[1] = 1;
  EXPECT_EQ(zeroCrossing(0.625, true), 1);

  // A new inflow value at the same x enters as a jump whose indicator
  // continues from the one that left.
  store(5, 0, 0.625, true);
  // The new 5 goes in front of the 3 at the same position. The event that left had sign 1, so this
  // one gets -1.
  EXPECT_EQ(profile(), (Points{{-0.625, 5}, {-0.625, 3}, {-0.25, 3}, {0, 1}, {0.375, 1}}));
  EXPECT_EQ(events(), (Points{{-0.625, -1}}));
  // At x = 1 the outflow end is at 0 and the jump at -0.625 is still inside, giving 1. At x = 1.75
  // the end is at -0.75, so the jump has passed and the sign turns to -1.
  EXPECT_EQ(zeroCrossing(1, true), 1);
  EXPECT_EQ(zeroCrossing(1.75, true), -1);
}

}  // namespace
