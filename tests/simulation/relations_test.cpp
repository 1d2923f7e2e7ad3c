/*
 * Checks the zero-crossing relations with hysteresis, the plain relations and the event operators
 * that round, divide or take a remainder. The relation tests set the global tolZC, directly or
 * through setZCtol, and place two operands just inside or just outside the resulting band. The
 * operator tests work on a small SimulationData whose mathEventValues array carries operands from
 * one call to the next: a call in event mode fills its slots, and most operators read them back
 * outside that mode. Errors unwind into jex_protect, while stdoutOf captures what was printed.
 */
#include "simulation/relations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "simulation/simulation_data.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/log_stream.h"

using vux_test::stdoutOf;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using RelationsTest = vux_test::RuntimeTest;

TEST_F(RelationsTest, ToleranceIsScaledAndBoundedBelow) {
  struct Case {
    double tolerance;
    double expected;
  };
  // The argument is multiplied by 1e-4 and kept from falling below 1e-16: 1e-6 gives 1e-10, while
  // 1e-13 would give 1e-17 and is raised. Zero, negative and unordered arguments end at the same
  // lower bound.
  const Case cases[] = {
      {1e-6, 1e-10}, {1e-3, 1e-7},  {1e-12, 1e-16}, {1e-13, 1e-16},
      {0.0, 1e-16},  {-1.0, 1e-16}, {kNaN, 1e-16},
  };
  for (const Case& c : cases) {
    setZCtol(c.tolerance);
    EXPECT_DOUBLE_EQ(tolZC, c.expected) << "tolerance " << c.tolerance;
  }
}

TEST_F(RelationsTest, ToleranceIsTracedOnVerboseEventStreamOnly) {
  // The same call runs before and after the stream is switched on, so the switch alone accounts
  // for the printed line.
  EXPECT_EQ(stdoutOf([] { setZCtol(1e-6); }), "");
  useStream[LOG_EVENTS_V] = 1;
  EXPECT_EQ(stdoutOf([] { setZCtol(1e-6); }),
            "LOG_EVENTS_V      | info    | Set tolerance for zero-crossing hysteresis to: "
            "1.000000e-10\n");
}

TEST_F(RelationsTest, HysteresisKeepsTheRelationsPreviousValueInsideTheBand) {
  using Relation = modelica_boolean (*)(double, double, modelica_boolean);
  // Within the band the result equals direction, the value the relation had before; beyond it the
  // operands decide. With b = 1 a delta of 1e-10 is inside the width of about 2e-10, and 3e-10 is
  // outside.
  struct Case {
    const char* name;
    Relation relation;
    double delta;  // a - b with b = 1; the band is about 2e-10 wide on each side
    modelica_boolean direction;
    bool expected;
  };
  const Case cases[] = {
      {"GreaterZC", GreaterZC, 1e-10, 0, false},
      {"GreaterZC", GreaterZC, 1e-10, 1, true},
      {"GreaterZC", GreaterZC, -1e-10, 1, true},
      {"GreaterZC", GreaterZC, 3e-10, 0, true},
      {"GreaterZC", GreaterZC, -3e-10, 1, false},
      {"LessZC", LessZC, 1e-10, 1, true},
      {"LessZC", LessZC, -1e-10, 0, false},
      {"LessZC", LessZC, -3e-10, 0, true},
      {"LessZC", LessZC, 3e-10, 1, false},
      {"LessEqZC", LessEqZC, 1e-10, 1, true},
      {"LessEqZC", LessEqZC, 3e-10, 1, false},
      {"LessEqZC", LessEqZC, -1e-10, 0, false},
      {"LessEqZC", LessEqZC, -3e-10, 0, true},
      {"GreaterEqZC", GreaterEqZC, -1e-10, 1, true},
      {"GreaterEqZC", GreaterEqZC, -3e-10, 1, false},
      {"GreaterEqZC", GreaterEqZC, 1e-10, 0, false},
      {"GreaterEqZC", GreaterEqZC, 3e-10, 0, true},
  };
  // Assigned directly, because setZCtol would scale the value by 1e-4.
  tolZC = 1e-10;
  for (const Case& c : cases) {
    EXPECT_EQ(c.relation(1.0 + c.delta, 1.0, c.direction) != 0, c.expected)
        << c.name << " delta " << c.delta << " direction " << int{c.direction};
  }
}

TEST_F(RelationsTest, HysteresisWidthGrowsWithTheOperands) {
  tolZC = 1e-10;
  // a - b = 1e-5 lies inside the band 1e-10 * (1 + 1e6), whichever operand is
  // the larger one.
  EXPECT_FALSE(GreaterZC(1e6 + 1e-5, 1e6, 0));
  // The width here is about 1e-4, so a difference of 2e-4 is beyond it and overrides the previous
  // value 0.
  EXPECT_TRUE(GreaterZC(1e6 + 2e-4, 1e6, 0));
  // Negative operands widen the band by their magnitude: a is below b by 1e-5, yet the previous
  // value 0 stays.
  EXPECT_FALSE(LessZC(-1e6 - 1e-5, -1e6, 0));
  EXPECT_FALSE(LessZC(-1e6, -1e6 + 1e-5, 0));
}

TEST_F(RelationsTest, NoWidthBeforeTheToleranceIsSet) {
  // With a tolerance of zero the band vanishes, and even a difference of 1e-15 overrides the
  // direction that is passed in.
  ASSERT_EQ(tolZC, 0.0);
  EXPECT_TRUE(GreaterZC(1.0 + 1e-15, 1.0, 0));
  EXPECT_FALSE(GreaterZC(1.0 - 1e-15, 1.0, 1));
}

TEST_F(RelationsTest, NotANumberMakesOnlyTheNegatedFormsTrue) {
  // Each comparison with an unordered operand is false. LessEqZC and GreaterEqZC still give true,
  // for either direction, because they negate the opposite strict comparison.
  tolZC = 1e-10;
  for (modelica_boolean direction : {0, 1}) {
    EXPECT_TRUE(LessEqZC(kNaN, 1.0, direction));
    EXPECT_TRUE(GreaterEqZC(1.0, kNaN, direction));
    EXPECT_FALSE(LessZC(kNaN, 1.0, direction));
    EXPECT_FALSE(GreaterZC(1.0, kNaN, direction));
  }
}

TEST_F(RelationsTest, PlainRelationsHaveNoWidth) {
  // A tolerance this large would swallow each difference below if these relations looked at it.
  tolZC = 1.0;
  EXPECT_TRUE(GreaterEq(1.0, 1.0));
  EXPECT_FALSE(GreaterEq(1.0 - 1e-15, 1.0));
  EXPECT_FALSE(GreaterEq(kNaN, 1.0));
  EXPECT_TRUE(Greater(1.0 + 1e-15, 1.0));
  EXPECT_FALSE(Greater(1.0, 1.0));
  EXPECT_TRUE(LessEq(1.0, 1.0));
  EXPECT_FALSE(Less(1.0, 1.0));
  EXPECT_TRUE(Less(1.0 - 1e-15, 1.0));
}

// Just enough of a simulation data record for the event operators.
class EventOperatorTest : public vux_test::RuntimeTest {
 protected:
  // The operators reach the time, the mode and the stored operands through data, so these links
  // must exist before the first call. The thread record is registered as well because
  // _event_mod_integer can raise but takes no ThreadData.
  void SetUp() override {
    RuntimeTest::SetUp();
    slice.time = 1.5;
    state.mathEventValues = stored;
    data.timeSlices = slices;
    data.simulationState = &state;
    jex_setThreadData(&td);
  }
  // Event mode also needs solvingSystem to be 0, which is how the fixture starts.
  void eventMode(bool on) { state.discreteCall = on ? 1 : 0; }

  // The real modulo fills three slots in a row, so index 1 is the highest it can use here.
  double stored[4] = {};
  TimeSlice slice{};
  TimeSlice* slices[1] = {&slice};
  SimulationState state{};
  SimulationData data{};
  ThreadData td{};
};

TEST_F(EventOperatorTest, ResultsInEventMode) {
  eventMode(true);
  EXPECT_EQ(_event_integer(-2.5, 0, &data), -3);
  EXPECT_EQ(_event_integer(2.5, 0, &data), 2);
  EXPECT_EQ(_event_floor(-2.5, 0, &data), -3.0);
  EXPECT_EQ(_event_ceil(2.1, 0, &data), 3.0);
  // Division cuts toward zero: -3.5 becomes -3, where the floor would be -4.
  EXPECT_EQ(_event_div_real(-7.0, 2.0, 0, &data), -3.0);
  EXPECT_EQ(_event_div_real(7.0, 2.0, 0, &data), 3.0);
  EXPECT_EQ(_event_div_integer(-7, 2, 0, &data, &td), -3);
  EXPECT_EQ(_event_div_integer(7, -2, 0, &data, &td), -3);
  // The modulo uses the floor of the quotient: -7 / 3 floors to -3, and -7 + 9 = 2. With 7 and -3
  // the floor is also -3, giving 7 - 9 = -2.
  EXPECT_EQ(_event_mod_real(-7.0, 3.0, 0, &data), 2.0);
  EXPECT_EQ(_event_mod_real(7.0, -3.0, 0, &data), -2.0);
}

TEST_F(EventOperatorTest, IntegerModuloTakesTheSignOfTheDivisor) {
  struct Case {
    modelica_integer a, b, expected;
  };
  // The C++ remainder of -7 by 3 is -1, so the divisor is added to reach 2; a remainder of 0, as
  // for -6, must stay 0. INT64_MIN by -1 is listed because the plain C++ operation overflows.
  const Case cases[] = {
      {-7, 3, 2},
      {7, -3, -2},
      {6, 3, 0},
      {7, 3, 1},
      {-7, -3, -1},
      {-6, 3, 0},
      {std::numeric_limits<int64_t>::min(), -1, 0},
  };
  // The event round comes first and leaves its last pair in the slots. The second round still
  // expects results for the current pair, so this operator does not answer from old operands.
  for (bool event : {true, false}) {
    eventMode(event);
    for (const Case& c : cases) {
      EXPECT_EQ(_event_mod_integer(c.a, c.b, 0, &data), c.expected)
          << c.a << " mod " << c.b << (event ? " in event mode" : "");
    }
  }
}

TEST_F(EventOperatorTest, OutsideEventModeResultsComeFromTheLastEvent) {
  // The operand is stored, not the result: 2.7 read back gives 2 for floor and integer but 3 for
  // ceil, whatever the present argument is.
  eventMode(true);
  _event_floor(2.7, 0, &data);
  eventMode(false);
  EXPECT_EQ(_event_floor(9.5, 0, &data), 2.0);
  EXPECT_EQ(_event_integer(9.5, 0, &data), 2);
  EXPECT_EQ(_event_ceil(9.5, 0, &data), 3.0);

  eventMode(true);
  _event_div_real(7.0, 2.0, 0, &data);
  eventMode(false);
  EXPECT_EQ(_event_div_real(100.0, 1.0, 0, &data), 3.0);

  // The stored divisor decides, so a zero divisor now does not raise.
  eventMode(true);
  _event_div_integer(7, 2, 0, &data, &td);
  eventMode(false);
  EXPECT_EQ(_event_div_integer(100, 0, 0, &data, &td), 3);

  // The real modulo keeps only the quotient: floor(7 / 3) = 2 with the
  // current operands gives 10 - 2 * 3.
  eventMode(true);
  _event_mod_real(7.0, 3.0, 0, &data);
  eventMode(false);
  EXPECT_EQ(_event_mod_real(10.0, 3.0, 0, &data), 4.0);
}

TEST_F(EventOperatorTest, SolvingASystemIsNotEventMode) {
  eventMode(true);
  _event_floor(2.7, 0, &data);
  // discreteCall is still 1, but solving a system turns event mode off: the stored 2.7 gives the
  // result, and 5.5 is not written to the slot.
  state.solvingSystem = 1;
  EXPECT_EQ(_event_floor(5.5, 0, &data), 2.0);
  EXPECT_EQ(stored[0], 2.7);
}

TEST_F(EventOperatorTest, OperandsAreStoredAtTheirIndexes) {
  eventMode(true);
  // The slots from the index on receive both operands and then the unrounded quotient, 7 / 2 =
  // 3.5. The integer modulo below takes two slots, for its operands only.
  _event_mod_real(7.0, 2.0, 1, &data);
  EXPECT_EQ(stored[1], 7.0);
  EXPECT_EQ(stored[2], 2.0);
  EXPECT_EQ(stored[3], 3.5);
  _event_mod_integer(-9, 4, 2, &data);
  EXPECT_EQ(stored[2], -9.0);
  EXPECT_EQ(stored[3], 4.0);
  _event_integer(4.5, 3, &data);
  EXPECT_EQ(stored[3], 4.0);
}

TEST_F(EventOperatorTest, ZeroIntegerDivisorsRaise) {
  eventMode(true);
  // Lambdas without captures convert to plain function pointers, which lets operators with
  // different parameters share one table.
  struct Case {
    const char* name;
    void (*call)(SimulationData*, ThreadData*);
    const char* output;
  };
  const Case cases[] = {
      {"div", [](SimulationData* d, ThreadData* t) { _event_div_integer(7, 0, 0, d, t); },
       "assert            | debug   | event_div_integer failed at time 1.500000 because x2 is "
       "zero!\n"},
      {"mod", [](SimulationData* d, ThreadData*) { _event_mod_integer(7, 0, 0, d); },
       "assert            | debug   | division by zero at time 1.5, (a=7) / (b=0), where divisor "
       "b expression is: b of mod(a, b)\n"},
  };
  for (const Case& c : cases) {
    bool completed = true;
    std::string out = stdoutOf([&] {
      // A false return means that the body was left by unwinding.
      completed = jex_protect(&td, Protect::Both, kKeepStage, [&] { c.call(&data, &td); });
    });
    EXPECT_FALSE(completed) << c.name;
    EXPECT_EQ(out, c.output) << c.name;
  }
}

TEST_F(EventOperatorTest, IntegerQuotientsOutsideTheIntegerRangeRaise) {
  constexpr modelica_integer kMin = std::numeric_limits<int64_t>::min();
  constexpr modelica_integer kMax = std::numeric_limits<int64_t>::max();
  eventMode(true);
  // The extremes that still fit are computed exactly.
  EXPECT_EQ(_event_div_integer(kMin, 1, 0, &data, &td), kMin);
  EXPECT_EQ(_event_div_integer(kMin, 2, 0, &data, &td), kMin / 2);
  // Operands pass through double slots, where neighbouring values just below 2^63 are 1024 apart.
  // INT64_MIN + 2048 is representable, and its negation 2^63 - 2048 equals kMax - 2047.
  EXPECT_EQ(_event_div_integer(kMin + 2048, -1, 0, &data, &td), kMax - 2047);

  // An operand outside the range is enough to raise: 7 / 2^63 would cut to 0, yet the last case
  // fails because of its divisor.
  struct Case {
    modelica_integer a, b;
    const char* output;
  };
  // INT64_MAX is stored as 2^63, one past the largest integer.
  const Case cases[] = {
      {kMin, -1,
       "assert            | debug   | event_div_integer failed at time 1.500000 because x1 / x2 "
       "= -9223372036854775808 / -1 is out of the integer range!\n"},
      {kMax, -1,
       "assert            | debug   | event_div_integer failed at time 1.500000 because x1 / x2 "
       "= 9223372036854775808 / -1 is out of the integer range!\n"},
      {7, kMax,
       "assert            | debug   | event_div_integer failed at time 1.500000 because x1 / x2 "
       "= 7 / 9223372036854775808 is out of the integer range!\n"},
  };
  for (const Case& c : cases) {
    bool completed = true;
    std::string out = stdoutOf([&] {
      completed = jex_protect(&td, Protect::Both, kKeepStage,
                              [&] { _event_div_integer(c.a, c.b, 0, &data, &td); });
    });
    EXPECT_FALSE(completed) << c.a << " div " << c.b;
    EXPECT_EQ(out, c.output) << c.a << " div " << c.b;
  }
}

}  // namespace
