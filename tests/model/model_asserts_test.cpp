// The range assertions on Tout, the glass and the wall temperature: warnings,
// each reported at most once in the life of the process.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "tests/model/model_fixture.h"
#include "util/log_stream.h"

using vux_test::stderrOf;
using vux_test::stdoutOf;

namespace {

class ModelAssertsTest : public vux_test::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // As at instantiation.
    useStream[LOG_STDOUT] = 1;
    useStream[LOG_ASSERT] = 1;
    // 300 satisfies all three lower bounds, so a test breaks just the one it changes.
    v(RV_Tout) = 300.0;
    v(RV_solarCollector_Tglass_1) = 300.0;
    v(RV_Paroi3_Tp_1) = 300.0;
  }

  struct Output {
    std::string err;
    std::string out;
  };
  // Runs one check with both streams captured. The call goes without a recovery point, since these
  // assertions warn and do not raise: it returns 0 for a violated bound too.
  Output check() {
    Output result;
    result.err = stderrOf([&] {
      result.out = stdoutOf([&] { EXPECT_EQ(Plenwick_Corrindel_checkForAsserts(&data, &td), 0); });
    });
    return result;
  }
};

TEST_F(ModelAssertsTest, EachViolationNamesItsVariableAndPosition) {
  struct Case {
    int variable;
    double value;
    const char* err;
    const char* out;
  };
  // -1 and -2.5 lie below the bound 0. NaN is reported as well, because NaN >= 0.0 is false, and
  // is printed as nan.
  const Case cases[] = {
      {RV_Tout, -1.0,
       "[/home/modeller/models/SolarCollector/Plenwick:1200:5-1200:56:writable]Warning, assertion "
       "triggered: The following assertion has been violated at time 0.000000\nTout >= 0.0!\n",
       "assert            | warning | Variable violating min constraint: 0.0 <= Tout, has value: "
       "-1\n"},
      {RV_solarCollector_Tglass_1, -2.5,
       "[/home/modeller/models/Vastrel 3.2/Solar/Collectors/SolarCollector:60:3-61:24:writable]"
       "Warning, assertion triggered: The following assertion has been violated at time "
       "0.000000\nsolarCollector.Tglass[1] >= 0.0!\n",
       "assert            | warning | Variable violating min constraint: 0.0 <= "
       "solarCollector.Tglass[1], has value: -2.5\n"},
      {RV_Paroi3_Tp_1, std::numeric_limits<double>::quiet_NaN(),
       "[/home/modeller/models/Vastrel 3.2/Thermal/HeatTransfer/HeatExchangerWall:33:3-34:44:"
       "writable]Warning, assertion triggered: The following assertion has been violated at time "
       "0.000000\nParoi3.Tp[1] >= 0.0!\n",
       "assert            | warning | Variable violating min constraint: 0.0 <= Paroi3.Tp[1], has "
       "value: nan\n"},
  };
  for (const Case& c : cases) {
    vux_test::resetProcessState();
    // Switched on again after the reset, since the expected stdout lines come on this stream.
    useStream[LOG_ASSERT] = 1;
    const double kept = v(c.variable);
    v(c.variable) = c.value;
    const Output first = check();
    EXPECT_EQ(first.err, c.err);
    EXPECT_EQ(first.out, c.out);
    // Silent from now on, for this and every other instance of the process.
    const Output second = check();
    // The value still breaks its bound here, so the silence comes from the flag set by the first
    // report.
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.out, "");
    // Restored so that the next case breaks one bound and its output holds a single report.
    v(c.variable) = kept;
  }
}

// The flag is set by a report, not by a check.
TEST_F(ModelAssertsTest, ZeroPassesAndALaterViolationStillReports) {
  // The bound is inclusive: 0.0 >= 0.0 holds, so nothing is reported and the flag must stay 0 for
  // the later -1.
  v(RV_Tout) = 0.0;
  EXPECT_EQ(check().err, "");
  // Flags are indexed by the assertion's number less kFirstRangeAssertion; 250 belongs to Tout,
  // and its report must leave 251 and 252 untouched.
  EXPECT_EQ(Plenwick_Corrindel_rangeAssertionReported[250 - kFirstRangeAssertion], 0);
  v(RV_Tout) = -1.0;
  EXPECT_NE(check().err, "");
  EXPECT_EQ(Plenwick_Corrindel_rangeAssertionReported[250 - kFirstRangeAssertion], 1);
  EXPECT_EQ(Plenwick_Corrindel_rangeAssertionReported[251 - kFirstRangeAssertion], 0);
  EXPECT_EQ(Plenwick_Corrindel_rangeAssertionReported[252 - kFirstRangeAssertion], 0);
}

TEST_F(ModelAssertsTest, PhaseTextWhileInitializing) {
  state.initial = 1;
  // With `initial` set the text says "during initialization" before the time, which is printed
  // with six decimals: 1.5 becomes 1.500000.
  slices[0].time = 1.5;
  v(RV_Tout) = -1.0;
  EXPECT_EQ(check().err,
            "[/home/modeller/models/SolarCollector/Plenwick:1200:5-1200:56:writable]Warning, "
            "assertion triggered: The following assertion has been violated during "
            "initialization at time 1.500000\nTout >= 0.0!\n");
}

// With assertsAsInfo the violation is reported on "assert" and the hooks stay
// silent.
TEST_F(ModelAssertsTest, ReportedAsInfo) {
  state.assertsAsInfo = 1;
  v(RV_Tout) = -1.0;
  const Output result = check();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "assert            | info    | The following assertion has been violated at time "
            "0.000000\n"
            "|                 | |       | Tout >= 0.0\n"
            "assert            | info    | Variable violating min constraint: 0.0 <= Tout, has "
            "value: -1\n");
  // The once-only rule holds for info reports too: Tout is still -1, yet the second check prints
  // nothing.
  EXPECT_EQ(check().out, "");
}

}  // namespace
