/*
 * Drives the clock scheduler with a fake model and checks which equations run, which timers remain
 * and what is logged. Initialization fetches the clocks through the fake's callbacks and puts the
 * first timer of each periodic clock into the list held by the simulation state. Firing at a given
 * time takes the due timers from that list; a base tick runs its equations, asks for the next
 * interval and adds the timers that follow. The callbacks and the tests share the fixture's
 * clocks, intervals and call record, so a test can change an interval between two ticks and then
 * read the effect directly.
 */
#include "simulation/clocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "simulation/model_callbacks.h"
#include "simulation/simulation_data.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/raised_output.h"
#include "util/errors.h"
#include "util/list.h"
#include "util/log_stream.h"
#include "util/rational.h"

using vux_test::stdoutOf;

// Found by argument lookup from gtest and std, so beside SyncTimer itself.
static bool operator==(const SyncTimer& a, const SyncTimer& b) {
  // Times are compared exactly. That works because the expected times are either the inserted
  // literals themselves or sums of binary fractions such as 0.25 and 0.5.
  return a.baseIndex == b.baseIndex && a.subIndex == b.subIndex && a.type == b.type &&
         a.activationTime == b.activationTime;
}

static std::ostream& operator<<(std::ostream& os, const SyncTimer& t) {
  return os << "{" << t.baseIndex << ", " << t.subIndex << ", " << t.type << ", "
            << t.activationTime << "}";
}

namespace {

// A base clock's timer carries -1 in place of a sub-clock index.
SyncTimer baseTimer(int32_t base, double time) { return {base, -1, SYNC_BASE_CLOCK, time}; }
SyncTimer subTimer(int32_t base, int32_t sub, double time) {
  return {base, sub, SYNC_SUB_CLOCK, time};
}

// A fake clocked model with up to three base clocks of up to three
// sub-clocks each. Its clock set-up hands over `clocks`, its clock update
// sets each interval from `intervals`, and every model function records
// itself in `calls`.
class ClocksTest : public vux_test::RuntimeTest {
 public:
  // The callbacks below are lambdas without captures, so they cannot hold the fixture and reach it
  // through this pointer instead. It has to be set before the scheduler calls one of them.
  static ClocksTest* current;

  // Resets the fake completely and allocates a new timer list. A test that calls it again must
  // call TearDown() first, or the previous list is never freed.
  void SetUp() override {
    RuntimeTest::SetUp();
    current = this;
    // The timer list raises with no thread data.
    jex_setThreadData(&td);

    // Tests with several cases set the whole fake up again per case.
    state = SimulationState{};
    md = ModelDescription{};
    callbacks = ModelCallbacks{};
    calls.clear();
    // By default a clock is periodic with an interval of 0.5 and has one sub-clock that ticks
    // along with it (shift 0, factor 1). All three sub-clocks are prepared, so a test merely has
    // to raise nSubClocks to bring more of them into play.
    for (int i = 0; i < 3; ++i) {
      clocks[i] = BaseClock{};
      intervals[i] = 0.5;
      clocks[i].intervalCounter = -1;
      clocks[i].subClocks = subClocks[i];
      clocks[i].nSubClocks = 1;
      for (SubClock& subClock : subClocks[i]) {
        subClock = SubClock{};
        subClock.shift = RATIONAL{0, 1};
        subClock.factor = RATIONAL{1, 1};
        subClock.solverMethod = "";
      }
    }
    md.nBaseClocks = 1;
    state.timerList = allocList(sizeof(SyncTimer));

    callbacks.function_initSynchronous = [](SimulationData* d, ThreadData*) {
      current->calls.push_back("init");
      // Hands over the fixture's own array, not a copy, so tests can read activation counts and
      // intervals from it afterwards.
      d->simulationState->baseClocks = current->clocks;
    };
    callbacks.function_updateSynchronous = [](SimulationData* d, ThreadData*, long i) {
      current->calls.push_back("update " + std::to_string(i));
      // The interval is read anew at each update, which lets a test change it between two ticks.
      d->simulationState->baseClocks[i].interval = current->intervals[i];
    };
    callbacks.function_equationsSynchronous = [](SimulationData*, ThreadData*, long i, long j) {
      current->calls.push_back("equations " + std::to_string(i) + "," + std::to_string(j));
      return 0;
    };
    data.modelDescription = &md;
    data.simulationState = &state;
    data.callbacks = &callbacks;
  }

  void TearDown() override {
    freeList(state.timerList);
    RuntimeTest::TearDown();
  }

  // Copies the items in list order, so comparing the result checks the order as well as the
  // content.
  std::vector<SyncTimer> timers() const {
    std::vector<SyncTimer> out;
    for (const ListNode* n = state.timerList->first; n != nullptr; n = n->next) {
      out.push_back(*static_cast<const SyncTimer*>(n->data));
    }
    return out;
  }

  // For bodies that are expected to raise: returns the text printed on standard output up to the
  // error.
  std::string errorOf(const std::function<void()>& body) {
    useStream[LOG_ASSERT] = 1;
    return vux_test::raisedOutput(&td, body);
  }

  // Fires the due timers at `time`; the next-timer outputs start out wrong.
  struct Fired {
    // 0 when nothing fired, 1 after a tick, 2 when the last tick was one that asks for an event.
    int result;
    int defined;
    // Meaningful only when defined is not 0.
    double next;
  };
  Fired fire(double time) {
    Fired f{-1, 7, -1.0};
    f.result = handleTimersFMI(&data, &td, time, &f.defined, &f.next);
    return f;
  }

  BaseClock clocks[3]{};
  SubClock subClocks[3][3]{};
  double intervals[3] = {0.5, 0.5, 0.5};
  ModelDescription md{};
  SimulationState state{};
  ModelCallbacks callbacks{};
  SimulationData data{};
  ThreadData td{};
  std::vector<std::string> calls;
};

ClocksTest* ClocksTest::current = nullptr;

TEST_F(ClocksTest, SetUpStartsEveryPeriodicClockAtTheStartTime) {
  md.nBaseClocks = 3;
  clocks[1].isEventClock = 1;
  intervals[2] = 0.25;
  initSynchronous(&data, &td, 2.0);

  // The event clock is updated like the others but gets no timer, since its ticks come from
  // outside the list.
  EXPECT_EQ(calls, (std::vector<std::string>{"init", "update 0", "update 1", "update 2"}));
  EXPECT_EQ(clocks[2].interval, 0.25);
  // Each first timer goes to the front, so the last clock comes first.
  EXPECT_EQ(timers(), (std::vector<SyncTimer>{baseTimer(2, 2.0), baseTimer(0, 2.0)}));

  // A second initialization starts the clocks over.
  initSynchronous(&data, &td, 2.0);
  // Four timers here would mean that the list had not been emptied first.
  EXPECT_EQ(timers(), (std::vector<SyncTimer>{baseTimer(2, 2.0), baseTimer(0, 2.0)}));
}

TEST_F(ClocksTest, SetUpRefusesClocksThisRunTimeCannotRun) {
  struct Case {
    // The changes reach the fixture through a ClocksTest reference. A test class may not use
    // protected members of its base that way, which is why the fixture's members are public.
    std::function<void(ClocksTest&)> change;
    std::string message;
  };
  const std::string interval =
      ": its next tick would already be due. A periodic clock needs a positive interval.\n";
  const Case cases[] = {
      {[](ClocksTest& t) {
         t.subClocks[0][1].shift = RATIONAL{-1, 2};
       },
       "Shift of sub-clock is negative. Sub-clocks aren't allowed to fire before base-clock.\n"},
      {[](ClocksTest& t) {
         t.clocks[0].isEventClock = 1;
         // The restriction concerns event clocks: a periodic clock accepts a fraction, such as the
         // factor 1/2 in the test of successive ticks.
         t.subClocks[0][1].factor = RATIONAL{3, 2};
       },
       "Factor of sub-clock of event-clock is not an integer, this is not allowed.\n"},
      {[](ClocksTest& t) { t.subClocks[0][1].solverMethod = "ImplicitEuler"; },
       "Continuous clocked systems aren't supported yet.\n"},
      {[](ClocksTest& t) {
         // A factor of 0 would give the sub-clock an interval of 0.
         t.subClocks[0][1].factor = RATIONAL{0, 1};
       },
       "Factor of sub-clock is not positive, this is not allowed.\n"},
      {[](ClocksTest& t) { t.intervals[0] = 0.0; },
       "Base-clock 0 has interval 0 at time 1" + interval},
      {[](ClocksTest& t) { t.intervals[0] = -0.5; },
       "Base-clock 0 has interval -0.5 at time 1" + interval},
      {[](ClocksTest& t) { t.intervals[0] = NAN; },
       "Base-clock 0 has interval nan at time 1" + interval},
      // Below the timer tolerance the next tick would be due at once as well.
      {[](ClocksTest& t) { t.intervals[0] = 1e-15; },
       "Base-clock 0 has interval 1e-15 at time 1" + interval},
  };
  for (const Case& c : cases) {
    // Each case needs the whole fake rebuilt, as the previous one left a changed clock and an
    // aborted initialization behind. The change comes after the set-up, which would otherwise undo
    // it.
    TearDown();
    SetUp();
    // Brings sub-clock 1, which several cases alter, into the range the scheduler looks at.
    clocks[0].nSubClocks = 2;
    c.change(*this);
    EXPECT_EQ(errorOf([&] { initSynchronous(&data, &td, 1.0); }),
              "assert            | debug   | " + c.message);
  }
}

TEST_F(ClocksTest, ClocksAreDescribedOnLogSynchronous) {
  md.nBaseClocks = 2;
  // The log prints these two as the fraction 1/2. The interval in the next line comes from the
  // update callback.
  clocks[0].intervalCounter = 1;
  clocks[0].resolution = 2;
  clocks[0].nSubClocks = 2;
  subClocks[0][1].shift = RATIONAL{1, 2};
  subClocks[0][1].factor = RATIONAL{1, 2};
  // A null method is accepted and printed as "none".
  subClocks[0][1].solverMethod = nullptr;
  subClocks[0][1].holdEvents = 1;
  clocks[1].isEventClock = 1;
  subClocks[1][0].factor = RATIONAL{2, 1};
  useStream[LOG_SYNCHRONOUS] = 1;
  // The description numbers the clocks from 1, whereas the messages about ticks and errors count
  // from 0.
  const std::string out = stdoutOf([&] { initSynchronous(&data, &td, 0.0); });
  EXPECT_EQ(out,
            "LOG_SYNCHRONOUS   | info    | Initialized synchronous timers.\n"
            "|                 | |       | | Number of base clocks: 2\n"
            "|                 | |       | | Base clock 1\n"
            "|                 | |       | | | intervalCounter/resolution = : 1/2\n"
            "|                 | |       | | | interval: 5.000000e-01\n"
            "|                 | |       | | | Number of sub-clocks: 2\n"
            "|                 | |       | | | Sub-clock 1 of base clock 1\n"
            "|                 | |       | | | | shift: 0/1\n"
            "|                 | |       | | | | factor: 1/1\n"
            "|                 | |       | | | | solverMethod: none\n"
            "|                 | |       | | | | holdEvents: false\n"
            "|                 | |       | | | Sub-clock 2 of base clock 1\n"
            "|                 | |       | | | | shift: 1/2\n"
            "|                 | |       | | | | factor: 1/2\n"
            "|                 | |       | | | | solverMethod: none\n"
            "|                 | |       | | | | holdEvents: true\n"
            "|                 | |       | | Base clock 2\n"
            "|                 | |       | | | is event clock\n"
            "|                 | |       | | | Number of sub-clocks: 1\n"
            "|                 | |       | | | Sub-clock 1 of base clock 2\n"
            "|                 | |       | | | | shift: 0/1\n"
            "|                 | |       | | | | factor: 2/1\n"
            "|                 | |       | | | | solverMethod: none\n"
            "|                 | |       | | | | holdEvents: false\n");
}

TEST_F(ClocksTest, TicksFireInTimeOrderAndScheduleTheirSuccessors) {
  // Base clock 0 every 0.5 s; sub-clock 0 ticks with it, sub-clock 1
  // (shift 1/2, factor 1/2) every 0.25 s from 0.25 s on and asks for events,
  // sub-clock 2 (factor 2) ticks with every second base tick.
  clocks[0].nSubClocks = 3;
  subClocks[0][1].shift = RATIONAL{1, 2};
  subClocks[0][1].factor = RATIONAL{1, 2};
  subClocks[0][1].holdEvents = 1;
  subClocks[0][2].factor = RATIONAL{2, 1};
  initSynchronous(&data, &td, 0.0);
  // Drops the calls made by the initialization, so the first step lists its own.
  calls.clear();
  useStream[LOG_SYNCHRONOUS] = 1;

  struct Step {
    double time;
    std::vector<std::string> calls;
    int result;
    double next;
    std::string log;
  };
  // Sub-clock 0 has no timer and runs within the base tick, before the update. The base tick also
  // adds the timers of the other sub-clocks that fall into its interval: at 0.5 s these are the
  // ticks of sub-clock 1 at 0.5 and 0.75 s. The first is due at once and the second becomes the
  // reported next time.
  const Step steps[] = {
      // The tick of sub-clock 2 is due at once and fires in the same call.
      {0.0,
       {"equations 0,0", "update 0", "equations 0,2"},
       1,
       0.25,
       "LOG_SYNCHRONOUS   | info    | Activated base-clock 0 at time 0.000000\n"
       "LOG_SYNCHRONOUS   | info    | Activated sub-clock (0,2) at time 0.000000\n"},
      {0.25,
       {"equations 0,1"},
       2,
       0.5,
       "LOG_SYNCHRONOUS   | info    | Activated sub-clock (0,1) which triggered event at time "
       "0.250000\n"},
      {0.5,
       {"equations 0,0", "update 0", "equations 0,1"},
       2,
       0.75,
       "LOG_SYNCHRONOUS   | info    | Activated base-clock 0 at time 0.500000\n"
       "LOG_SYNCHRONOUS   | info    | Activated sub-clock (0,1) which triggered event at time "
       "0.500000\n"},
      {0.75,
       {"equations 0,1"},
       2,
       1.0,
       "LOG_SYNCHRONOUS   | info    | Activated sub-clock (0,1) which triggered event at time "
       "0.750000\n"},
      // Sub-clocks 1 and 2 both tick at 1 s, in the order of their timers;
      // the result is that of the last one.
      {1.0,
       {"equations 0,0", "update 0", "equations 0,1", "equations 0,2"},
       1,
       1.25,
       "LOG_SYNCHRONOUS   | info    | Activated base-clock 0 at time 1.000000\n"
       "LOG_SYNCHRONOUS   | info    | Activated sub-clock (0,1) which triggered event at time "
       "1.000000\n"
       "LOG_SYNCHRONOUS   | info    | Activated sub-clock (0,2) at time 1.000000\n"},
  };
  for (const Step& s : steps) {
    calls.clear();
    Fired f{};
    const std::string out = stdoutOf([&] { f = fire(s.time); });
    EXPECT_EQ(calls, s.calls) << s.time;
    EXPECT_EQ(f.result, s.result) << s.time;
    EXPECT_EQ(f.defined, 1) << s.time;
    EXPECT_EQ(f.next, s.next) << s.time;
    EXPECT_EQ(out, s.log) << s.time;
  }
  // The base tick at 1 s added sub-clock 1 at 1 and 1.25 s, sub-clock 2 at 1 s and its own
  // successor at 1.5 s; the two due at 1 s have already gone.
  EXPECT_EQ(timers(), (std::vector<SyncTimer>{subTimer(0, 1, 1.25), baseTimer(0, 1.5)}));

  // Base ticks at 0, 0.5 and 1 s make 3, and sub-clock 0 shares them. Sub-clock 1 ticks at 0.25,
  // 0.5, 0.75 and 1 s, and sub-clock 2 at 0 and 1 s.
  EXPECT_EQ(clocks[0].activationCount, 3);
  EXPECT_EQ(clocks[0].lastActivationTime, 1.0);
  EXPECT_EQ(clocks[0].previousInterval, 0.5);
  EXPECT_EQ(subClocks[0][0].activationCount, 3);
  EXPECT_EQ(subClocks[0][1].activationCount, 4);
  EXPECT_EQ(subClocks[0][1].lastActivationTime, 1.0);
  EXPECT_EQ(subClocks[0][1].previousInterval, 0.25);
  EXPECT_EQ(subClocks[0][2].activationCount, 2);
  EXPECT_EQ(subClocks[0][2].previousInterval, 1.0);
}

TEST_F(ClocksTest, TimerListKeepsTimeOrderAndInsertionOrderForEqualTimes) {
  const SyncTimer inserted[] = {baseTimer(0, 1.0),   subTimer(1, 0, 0.5), baseTimer(2, 1.0),
                                subTimer(3, 0, 0.5), baseTimer(4, 0.2),   baseTimer(5, 2.0)};
  // A new timer goes behind those with the same time, so base clock 2 stays behind base clock 0 at
  // 1.0. This order decides which of two simultaneous ticks fires first.
  for (const SyncTimer& t : inserted) insertTimer(state.timerList, t);
  EXPECT_EQ(timers(),
            (std::vector<SyncTimer>{baseTimer(4, 0.2), subTimer(1, 0, 0.5), subTimer(3, 0, 0.5),
                                    baseTimer(0, 1.0), baseTimer(2, 1.0), baseTimer(5, 2.0)}));
}

TEST_F(ClocksTest, TimerNodeWithoutItemIsRefused) {
  insertTimer(state.timerList, baseTimer(0, 1.0));
  ListNode* node = state.timerList->first;
  void* item = node->data;
  // The insertion has to compare its time with this node's item and must raise instead of reading
  // through the null pointer.
  node->data = nullptr;
  EXPECT_EQ(errorOf([&] { insertTimer(state.timerList, baseTimer(1, 2.0)); }),
            "assert            | debug   | invalid timerList node\n");
  // Put back so that the list is whole again when TearDown() frees it.
  node->data = item;
}

TEST_F(ClocksTest, DueTimersFireAndTheNextPendingOneIsReported) {
  clocks[0].nSubClocks = 2;
  // The clocks are connected directly, without initialization, so the list holds just the timers
  // of the case. A sub-clock's tick adds no successor, which is why nothing is pending after a
  // lone one has fired.
  state.baseClocks = clocks;
  struct Case {
    const char* what;
    std::vector<SyncTimer> pending;
    int result;
    int defined;
    double next;
    std::vector<std::string> calls;
  };
  // The tolerance lies between the two offsets tried here: 5e-15 after the current time still
  // counts as due, 2e-14 does not.
  const Case cases[] = {
      {"within the tolerance", {subTimer(0, 1, 1.0 + 5e-15)}, 1, 0, -1.0, {"equations 0,1"}},
      {"beyond the tolerance", {subTimer(0, 1, 1.0 + 2e-14)}, 0, 0, -1.0, {}},
      {"equal times in insertion order",
       {subTimer(0, 1, 1.0), subTimer(0, 0, 1.0), subTimer(0, 1, 3.0)},
       1,
       1,
       3.0,
       {"equations 0,1", "equations 0,0"}},
      // With the last timer gone there is no next one, although one was
      // pending after the first.
      {"all pending timers due",
       {subTimer(0, 1, 1.0), subTimer(0, 0, 1.0 + 5e-15)},
       1,
       0,
       -1.0,
       {"equations 0,1", "equations 0,0"}},
      {"nothing pending", {}, 0, 0, -1.0, {}},
  };
  for (const Case& c : cases) {
    // Some cases leave a timer pending, such as the one at 3.0, which would otherwise be reported
    // in the next case.
    listClear(state.timerList);
    calls.clear();
    for (const SyncTimer& t : c.pending) insertTimer(state.timerList, t);
    const Fired f = fire(1.0);
    EXPECT_EQ(f.result, c.result) << c.what;
    EXPECT_EQ(f.defined, c.defined) << c.what;
    if (c.defined) {
      EXPECT_EQ(f.next, c.next) << c.what;
    }
    EXPECT_EQ(calls, c.calls) << c.what;
  }

  freeList(state.timerList);
  // A missing list counts as an empty one. Clearing the pointer also keeps TearDown() from freeing
  // the same list twice.
  state.timerList = nullptr;
  const Fired f = fire(1.0);
  EXPECT_EQ(f.result, 0);
  EXPECT_EQ(f.defined, 0);
}

TEST_F(ClocksTest, IntervalThatStopsAdvancingIsRefusedAtATick) {
  initSynchronous(&data, &td, 0.0);
  // The initialization passed with 0.5. The tick at 0 then asks for the interval again and gets 0,
  // so its successor would be due at the same time.
  intervals[0] = 0.0;
  EXPECT_EQ(errorOf([&] { fire(0.0); }),
            "assert            | debug   | Base-clock 0 has interval 0 at time 0: its next tick "
            "would already be due. A periodic clock needs a positive interval.\n");

  // Far from 0 a tiny interval no longer changes the time at all.
  TearDown();
  SetUp();
  // Starts with the normal interval, so that the refusal comes from the tick and not from the
  // initialization.
  initSynchronous(&data, &td, 1e6);
  // Doubles near 1e6 are about 1.2e-10 apart, so adding 1e-12 gives 1e6 again.
  intervals[0] = 1e-12;
  EXPECT_EQ(errorOf([&] { fire(1e6); }),
            "assert            | debug   | Base-clock 0 has interval 1e-12 at time 1e+06: its "
            "next tick would already be due. A periodic clock needs a positive interval.\n");
}

TEST_F(ClocksTest, BaseClockTickDuringInitializationOnlySchedulesTheStart) {
  state.baseClocks = clocks;
  state.initial = 1;
  state.startTime = 0.5;
  // The time passed in, 3.0, is ignored while the model initializes: the timer is placed at the
  // start time 0.5, no equations run and the tick is not counted.
  EXPECT_EQ(handleBaseClock(&data, &td, 0, 3.0), 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(clocks[0].activationCount, 0);
  EXPECT_EQ(timers(), (std::vector<SyncTimer>{baseTimer(0, 0.5)}));
}

TEST_F(ClocksTest, EventClockTicksWithoutSchedulingItself) {
  state.baseClocks = clocks;
  clocks[0].isEventClock = 1;
  useStream[LOG_SYNCHRONOUS] = 1;
  std::string out = stdoutOf([&] { EXPECT_EQ(handleBaseClock(&data, &td, 0, 1.0), 1); });
  EXPECT_EQ(out, "LOG_SYNCHRONOUS   | info    | Activated event-clock 0 at time 1.000000\n");
  // The first tick has no predecessor to measure from. The second, at 1.5, gives 1.5 - 1.0 = 0.5.
  EXPECT_EQ(clocks[0].previousInterval, 0.0);
  stdoutOf([&] { handleBaseClock(&data, &td, 0, 1.5); });
  // No update is recorded, because an event clock has no next interval to ask for.
  EXPECT_EQ(calls, (std::vector<std::string>{"equations 0,0", "equations 0,0"}));
  EXPECT_EQ(clocks[0].activationCount, 2);
  EXPECT_EQ(clocks[0].previousInterval, 0.5);
  EXPECT_EQ(subClocks[0][0].previousInterval, 0.5);
  EXPECT_TRUE(timers().empty());
}

TEST_F(ClocksTest, StepEndsOnATickWithinIt) {
  // Steps from 1 s on.
  struct Case {
    double timer;
    double step;
    // True when the step is set to end on the tick. In the last case this makes it slightly
    // longer: the tick lies 5e-15 after the planned end at 1.25, which is within the tolerance.
    bool shortened;
  };
  // The tick at 1.25 lies within a step to 1.5, which is cut to 0.25, but beyond one to 1.2. A
  // timer already past, at 0.9, leaves the step alone.
  const Case cases[] = {
      {1.25, 0.5, true},
      {1.25, 0.2, false},
      {0.9, 0.5, false},
      {1.25 + 5e-15, 0.25, true},
  };
  for (const Case& c : cases) {
    listClear(state.timerList);
    insertTimer(state.timerList, baseTimer(0, c.timer));
    double step = c.step;
    checkForSynchronous(&data, 1.0, &step);
    EXPECT_EQ(step, c.shortened ? c.timer - 1.0 : c.step) << c.timer << " " << c.step;
  }
  // With no timer in the list the step stays as it is.
  listClear(state.timerList);
  double step = 0.5;
  checkForSynchronous(&data, 1.0, &step);
  EXPECT_EQ(step, 0.5);
}

TEST_F(ClocksTest, TimersPrintTheirKind) {
  useStream[LOG_SYNCHRONOUS] = 1;
  // Serves just as an address to print in place of a list node.
  int node = 0;
  struct Case {
    SyncTimer timer;
    // Used as a format string, so it must contain exactly one conversion, the %p for the address.
    const char* format;
  };
  const Case cases[] = {
      {subTimer(1, 2, 0.5),
       "LOG_SYNCHRONOUS   | info    | %p: (base_idx: 1, sub_idx: 2, type: sub-clock, "
       "activationTime: 5.000000e-01)\n"},
      {baseTimer(1, 0.5),
       "LOG_SYNCHRONOUS   | info    | %p: (base_idx :1, type: base-clock, activationTime: "
       "5.000000e-01)\n"},
      {SyncTimer{1, 2, 7, 0.5}, "LOG_SYNCHRONOUS   | info    | %p: ERROR: Unknown type\n"},
  };
  for (const Case& c : cases) {
    SyncTimer timer = c.timer;
    char expected[256];
    // Platforms print pointers differently, so the expected text is built with the same %p
    // conversion.
    snprintf(expected, sizeof expected, c.format, static_cast<void*>(&node));
    EXPECT_EQ(stdoutOf([&] { printSyncTimer(&timer, LOG_SYNCHRONOUS, &node); }), expected);
  }
}

}  // namespace
