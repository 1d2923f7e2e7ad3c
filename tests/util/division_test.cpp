/*
 * Calls the zero-divisor and NaN checks directly and compares the exact text they leave on
 * standard output. Calls that hand a value back run under stdoutOf, while calls that must unwind
 * run under the fixture's raisedOutput, which recovers on the record td. The switches useStream
 * and showAllWarnings are globals, so the loops that change them start each case from
 * resetProcessState. The last test installs td for the calling thread and passes a null record
 * instead.
 */
#include "util/division.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/raised_output.h"
#include "util/errors.h"
#include "util/log_stream.h"

using vux_test::stdoutOf;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class DivisionTest : public vux_test::RuntimeTest {
 protected:
  // Deliberately not installed as the thread's record: the checks must use
  // the record they are given.
  ThreadData td{};

  // Output of `body`, which must end by unwinding to a point on `td`.
  template <class Body>
  std::string raisedOutput(Body&& body) {
    return vux_test::raisedOutput(&td, body);
  }
};

TEST_F(DivisionTest, ValidNumberAcceptsOnlyFiniteValues) {
  struct Case {
    double x;
    int expected;
  };
  // DBL_TRUE_MIN is the smallest subnormal double, so a test for normal numbers would wrongly
  // reject it.
  const Case cases[] = {{0.0, 1},  {DBL_MAX, 1}, {-3.5, 1}, {DBL_TRUE_MIN, 1},
                        {kInf, 0}, {-kInf, 0},   {kNaN, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(valid_number(c.x), c.expected) << c.x;
  }
}

// With the no-throw flag both solver-facing checks warn on LOG_UTIL through
// the warning gate and hand the divisor back.
TEST_F(DivisionTest, NoThrowWarnsThroughTheGateAndReturnsTheDivisor) {
  struct Case {
    int utilOn;
    int showAll;
    bool prints;
  };
  // The rows cover the gate: with both switches off nothing prints, and LOG_UTIL or
  // showAllWarnings alone is enough to print.
  const Case cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}};
  const int indexes[] = {1, 17};
  for (const Case& c : cases) {
    vux_test::resetProcessState();
    useStream[LOG_UTIL] = c.utilOn;
    showAllWarnings = c.showAll;
    // Both start away from zero, so the comparisons below pass only with values that the calls
    // returned.
    double r1 = 1.0, r2 = 1.0;
    std::string out = stdoutOf([&] {
      // The last argument is the no-throw flag. The time 1.0 / 3.0 is printed here with 16 digits,
      // while the next call prints its time 1.5 with six decimals.
      r1 = division_error_equation_time(&td, 3.0, -0.0, "x - y", indexes, 1.0 / 3.0, 1);
      r2 = division_error_time(&td, -0.0, "x - y", 1.5, "Plenwick_Corrindel_12jac", 42, 1);
    });
    // The divisor itself comes back, sign of zero included.
    EXPECT_EQ(r1, 0.0);
    // -0.0 compares equal to 0.0, so the line above cannot notice a lost sign.
    EXPECT_TRUE(std::signbit(r1));
    EXPECT_EQ(r2, 0.0);
    EXPECT_TRUE(std::signbit(r2));
    // The first line comes from the equation check, and the other three from the time check that
    // runs after it.
    const std::string expected =
        c.prints ? "LOG_UTIL          | warning | solver will try to handle division by zero at "
                   "time 0.3333333333333333: x - y\n"
                   "LOG_UTIL          | warning | division by zero in partial equation: x - y\n"
                   "|                 | |       | at Time=1.500000\n"
                   "|                 | |       | solver will try to handle that.\n"
                 : "";
    EXPECT_EQ(out, expected) << "utilOn " << c.utilOn << " showAll " << c.showAll;
  }
}

TEST_F(DivisionTest, EquationTimeRaisesWithOperandsAndDivisorText) {
  const int indexes[] = {1, 17};
  // With the flag at 0 the call unwinds instead of returning. The operands 3.0 and 0.0 are printed
  // in short form, as 3 and 0.
  std::string out = raisedOutput(
      [&] { division_error_equation_time(&td, 3.0, 0.0, "x - y", indexes, 1.0 / 3.0, 0); });
  EXPECT_EQ(out,
            "assert            | debug   | division by zero at time 0.3333333333333333, (a=3) / "
            "(b=0), where divisor b expression is: x - y\n");
}

// The sink receives the equation-index list with both the warning and the
// error, although the text sink does not print it.
TEST_F(DivisionTest, EquationTimeHandsTheEquationIndexesToTheSink) {
  // Static, so that the lambda installed as the sink can reach it without a capture. It is cleared
  // because its contents would outlive one run of the test.
  static std::vector<const int*> seen;
  seen.clear();
  // Puts the old sink back at scope exit, also when ASSERT_EQ leaves the test early. It saves the
  // pointer on construction, so it has to exist before messageFunction is replaced.
  struct SinkGuard {
    MessageFunction saved = messageFunction;
    ~SinkGuard() { messageFunction = saved; }
  } guard;
  messageFunction = [](int, int, int, char*, int, const int* indexes) { seen.push_back(indexes); };
  useStream[LOG_UTIL] = 1;
  const int indexes[] = {1, 17};
  division_error_equation_time(&td, 3.0, 0.0, "x - y", indexes, 0.0, 1);
  raisedOutput([&] { division_error_equation_time(&td, 3.0, 0.0, "x - y", indexes, 0.0, 0); });
  ASSERT_EQ(seen.size(), 2u);
  // Compares addresses, not contents: the sink must receive the caller's own array.
  EXPECT_EQ(seen[0], indexes);
  EXPECT_EQ(seen[1], indexes);
}

// Without the flag the warning on "stdout" obeys its gate; the error always
// prints.
TEST_F(DivisionTest, TimeAndPlainChecksWarnOnStdoutThenRaise) {
  struct Case {
    int stdoutOn;
    const char* timeOutput;
    const char* plainOutput;
  };
  // The time check prints an extra line with the time, for which the plain check has no argument.
  const Case cases[] = {
      {1,
       "stdout            | warning | division by zero in partial equation: x - y\n"
       "|                 | |       | at Time=1.500000\n"
       "|                 | |       | [line] 42 | [file] Plenwick_Corrindel_12jac\n"
       "assert            | debug   | division by zero\n",
       "stdout            | warning | division by zero in partial equation: a / s\n"
       "|                 | |       | [line] 7 | [file] util/real_array\n"
       "assert            | debug   | division by zero\n"},
      {0, "assert            | debug   | division by zero\n",
       "assert            | debug   | division by zero\n"},
  };
  for (const Case& c : cases) {
    vux_test::resetProcessState();
    useStream[LOG_STDOUT] = c.stdoutOn;
    EXPECT_EQ(raisedOutput([&] {
                division_error_time(&td, 0.0, "x - y", 1.5, "Plenwick_Corrindel_12jac", 42, 0);
              }),
              c.timeOutput);
    EXPECT_EQ(raisedOutput([&] { division_error(&td, 0.0, "a / s", "util/real_array", 7); }),
              c.plainOutput);
  }
}

TEST_F(DivisionTest, IsnanErrorPassesNumbersAndRaisesOnNaN) {
  // Switched on so that the empty output expected for numbers means no warning was given, not that
  // the gate hid one.
  useStream[LOG_STDOUT] = 1;
  // Infinities pass here although valid_number rejects them, and -0.0 must keep its sign.
  for (double v : {2.5, -0.0, kInf, -kInf}) {
    double r = 0.0;
    std::string out = stdoutOf([&] { r = isnan_error(&td, v, "a / b", "model.c", 9); });
    EXPECT_EQ(r, v);
    EXPECT_EQ(std::signbit(r), std::signbit(v));
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(raisedOutput([&] { isnan_error(&td, kNaN, "a / b", "model.c", 9); }),
            "stdout            | warning | division result in NAN in partial equation: a / b\n"
            "|                 | |       | [line] 9 | [file] model.c\n"
            "assert            | debug   | division by zero\n");
}

TEST_F(DivisionTest, WithoutThreadDataTheCallingThreadsRecordIsUsed) {
  // raisedOutput recovers on td, so the calls below, which pass null, reach it only by looking up
  // the record installed here.
  jex_setThreadData(&td);
  const int indexes[] = {1, 3};
  EXPECT_EQ(raisedOutput([&] { division_error(nullptr, 0.0, "a / s", "f", 1); }),
            "assert            | debug   | division by zero\n");
  EXPECT_EQ(
      raisedOutput([&] { division_error_equation_time(nullptr, 1.0, 0.0, "s", indexes, 2.0, 0); }),
      "assert            | debug   | division by zero at time 2, (a=1) / (b=0), where "
      "divisor b expression is: s\n");
}

}  // namespace
