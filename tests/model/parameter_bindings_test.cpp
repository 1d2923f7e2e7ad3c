// The parameter bindings with the range assertions of the parameters, and the
// bound-variable attributes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "tests/model/model_fixture.h"
#include "util/log_stream.h"

using vux_test::stderrOf;
using vux_test::stdoutOf;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Adds two views of a run of the bindings to the model fixture: the once-per-process flags of the
// range assertions, and the text printed on both standard streams. Tests overwrite free parameters
// through p() first and then call bind() or runBindings(), because the bindings read the
// parameters as they are at the call.
class ParameterBindingsTest : public vux_test::ModelTest {
 protected:
  // Takes the equation number itself, such as 235, and shifts it to the array's start. The number
  // must lie from kFirstRangeAssertion up to, but not including, kFirstRangeAssertion +
  // kRangeAssertionCount; nothing here checks it.
  int reported(int equation) const {
    return Plenwick_Corrindel_rangeAssertionReported[equation - kFirstRangeAssertion];
  }

  // Standard error and standard output of one run of the bindings.
  struct Output {
    // False when an error ended the bindings early; both strings then still hold what was printed
    // up to that point.
    bool completed;
    std::string err;
    std::string out;
  };
  // completes() sits innermost, so an error unwinds only as far as its recovery point and both
  // captures still end normally. That is why a failing run can be compared with its exact output
  // as well.
  Output runBindings() {
    Output result{};
    result.err = stderrOf([&] {
      result.out = stdoutOf([&] {
        result.completed = completes([&] { Plenwick_Corrindel_updateBoundParameters(&data, &td); });
      });
    });
    return result;
  }
};

TEST_F(ParameterBindingsTest, BuiltInValues) {
  bind();
  // With e = 0.006 and D = 0.06 the first is log(1 + 0.006 / 0.066) and the second log(1 + 0.006 /
  // 0.06) = log(1.1); the third is log(0.115 / 0.07). Logarithms get a few units in the last place
  // of slack, while plain copies below are compared exactly.
  EXPECT_DOUBLE_EQ(p(RP_cse4), 0.0870113769896297);
  EXPECT_DOUBLE_EQ(p(RP_cse5), 0.09531017980432493);
  EXPECT_DOUBLE_EQ(p(RP_cse6), 0.49643688631389105);
  EXPECT_EQ(p(RP_Paroi3_L), 450.0);
  EXPECT_EQ(p(RP_Paroi3_dx), 450.0);
  EXPECT_EQ(p(RP_solarCollector_L), 450.0);
  // The table columns are stored as consecutive parameters, so an offset of 1 from Tu[1] addresses
  // Tu[2].
  EXPECT_EQ(p(RP_Rayonnement_Tu_1 + 1), 200.0);
  EXPECT_EQ(p(RP_Rayonnement_Ty_1), 700.0);
  // Grouped as ((e + e) + D)^2 - D^2, times dx, rhow, ntubes and pi/4.
  EXPECT_EQ(p(RP_Paroi3_dM),
            0.7853981633974483 * (1.0 * ((450.0 * (0.072 * 0.072 - 0.06 * 0.06)) * 7800.0)));
  // The parameter-only variables are written into the current slice.
  EXPECT_NEAR(v(RV_solarCollector_Tsky), 286.8276, 5e-5);
  // This is the cosine of the incidence angle, here cos(30 degrees). The sky temperature above is
  // 0.0552 * 300^1.5 = 286.8276 for an ambient temperature of 300.
  EXPECT_NEAR(v(RV_solarCollector_IAM), 0.8660254, 5e-8);
  EXPECT_NEAR(v(RV_solarCollector_TauAlphaN), 0.9579832, 5e-8);
  EXPECT_EQ(v(RV_heatSource_ISignal_signal), 0.0);
  EXPECT_EQ(v(RV_solarCollector_WConvWall_1), 0.0);
}

// Whatever the host or the start attributes held, the structural parameters
// are bound to 1 and true.
TEST_F(ParameterBindingsTest, StructuralParametersAreOverwritten) {
  // Both fillers differ from the expected results, so a binding that left its parameter alone
  // would show up as 7 or 0.
  for (auto& value : integerParameters) value = 7;
  for (auto& value : booleanParameters) value = 0;
  bind();
  for (auto value : integerParameters) EXPECT_EQ(value, 1);
  for (auto value : booleanParameters) EXPECT_EQ(value, 1);
}

// Every copy gets its own source, and the table columns go to the right rows:
// distinct values show a swapped index.
TEST_F(ParameterBindingsTest, CopiesAndTableColumns) {
  p(RP_Tatm) = 280.0;
  p(RP_rad) = 55.0;
  p(RP_angle) = 12.0;
  p(RP_heatSource_T0_1) = 310.0;
  // The source table is stored row by row with two columns, hence the stride of 2. Row 3 starts at
  // offset 4 and holds 3001 and 3002, which must arrive in Tu[3] and Ty[3].
  for (int row = 1; row <= 74; ++row) {
    p(RP_Rayonnement_Table_1_1 + 2 * (row - 1)) = 1000.0 * row + 1.0;
    p(RP_Rayonnement_Table_1_2 + 2 * (row - 1)) = 1000.0 * row + 2.0;
  }
  bind();
  struct Case {
    const char* name;
    int target;
    double expected;
  };
  // Each group of targets shares one source set above, and the four sources have different values,
  // so a copy taken from the wrong source fails under its own name.
  const Case cases[] = {
      {"T_atm.k", RP_T_atm_k, 280.0},
      {"solarCollector.Tatm", RP_solarCollector_Tatm, 280.0},
      {"solarCollector.AtmTemp.signal", RP_solarCollector_AtmTemp_signal, 280.0},
      {"T_atm.y.signal", RP_T_atm_y_signal, 280.0},
      {"radiation.k", RP_radiation_k, 55.0},
      {"solarCollector.PhiSun", RP_solarCollector_PhiSun, 55.0},
      {"solarCollector.ISun.signal", RP_solarCollector_ISun_signal, 55.0},
      {"radiation.y.signal", RP_radiation_y_signal, 55.0},
      {"angle_incidence.k", RP_angle_incidence_k, 12.0},
      {"solarCollector.Theta", RP_solarCollector_Theta, 12.0},
      {"solarCollector.IncidenceAngle.signal", RP_solarCollector_IncidenceAngle_signal, 12.0},
      {"angle_incidence.y.signal", RP_angle_incidence_y_signal, 12.0},
      {"Paroi3.Tp1[1]", RP_Paroi3_Tp1_1, 310.0},
      {"Paroi3.WT1[1].T", RP_Paroi3_WT1_1_T, 310.0},
      {"heatSource.C[1].T", RP_heatSource_C_1_T, 310.0},
  };
  for (const Case& c : cases) EXPECT_EQ(p(c.target), c.expected) << c.name;
  for (int row = 1; row <= 74; ++row) {
    EXPECT_EQ(p(RP_Rayonnement_Tu_1 + row - 1), 1000.0 * row + 1.0) << "Tu[" << row << "]";
    EXPECT_EQ(p(RP_Rayonnement_Ty_1 + row - 1), 1000.0 * row + 2.0) << "Ty[" << row << "]";
  }
  // The copied values reach the parameter-only variables.
  EXPECT_DOUBLE_EQ(v(RV_solarCollector_IAM), std::cos(12.0 * 0.0174532925199433));
}

// A negative diameter keeps both logarithm arguments positive but violates
// the minima of Paroi3.D and of the wall mass derived from it: each warns
// once per process.
TEST_F(ParameterBindingsTest, NegativeDiameterWarnsOncePerProcess) {
  useStream[LOG_ASSERT] = 1;
  // With e = 0.006 the logarithm arguments become 1 - 0.006 / 0.06 = 0.9 and 1 - 0.006 / 0.054 =
  // 0.889. The outer diameter is 0.012 - 0.06 = -0.048, so the mass factor is 0.048^2 - 0.06^2 =
  // -0.001296, and times 450, 7800 and pi/4 this gives the -3572.74 below.
  p(RP_Paroi3_D) = -0.06;
  const Output first = runBindings();
  EXPECT_TRUE(first.completed);
  EXPECT_EQ(first.err,
            "[/home/modeller/models/Vastrel 3.2/Thermal/HeatTransfer/HeatExchangerWall:4:3-4:69:"
            "writable]Warning, assertion triggered: The following assertion has been violated at "
            "time 0.000000\nParoi3.D >= 0.0!\n"
            "[/home/modeller/models/Vastrel 3.2/Thermal/HeatTransfer/HeatExchangerWall:21:3-22:24:"
            "writable]Warning, assertion triggered: The following assertion has been violated at "
            "time 0.000000\nParoi3.dM >= 0.0!\n");
  EXPECT_EQ(
      first.out,
      "assert            | warning | Variable violating min constraint: 0.0 <= Paroi3.D, has "
      "value: -0.06\n"
      "assert            | warning | Variable violating min constraint: 0.0 <= Paroi3.dM, has "
      "value: -3572.74\n");
  // Walks through the whole range of flags, so an assertion that fired without being expected is
  // found as well as a missing one.
  for (int n = kFirstRangeAssertion; n < kFirstRangeAssertion + kRangeAssertionCount; ++n) {
    EXPECT_EQ(reported(n), n == 235 || n == 246 ? 1 : 0) << n;
  }
  // A violated range does not clamp or discard the value; the negative mass stays stored.
  EXPECT_LT(p(RP_Paroi3_dM), 0.0);

  // The diameter is still negative, so the flags set by the first run are what keeps this one
  // silent.
  const Output second = runBindings();
  EXPECT_TRUE(second.completed);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out, "");
}

// Here the argument of log(1 + e / D) is -1: the bindings fail before any
// range assertion runs.
TEST_F(ParameterBindingsTest, NonPositiveLogarithmArgumentFails) {
  // With e = 0.006 the quotient e / D is -2, which makes the argument 1 - 2 = -1.
  p(RP_Paroi3_D) = -0.003;
  const Output result = runBindings();
  EXPECT_FALSE(result.completed);
  EXPECT_EQ(result.err,
            "[:0:0-0:0:writable]Warning, assertion triggered: The following assertion has been "
            "violated at time 0.000000!\n");
  EXPECT_EQ(result.out,
            "assert            | debug   | Model error: Argument of log(1.0 + Paroi3.e / Paroi3.D) "
            "was -1 should be > 0\n");
  // The logarithm with e + D in its divisor is evaluated first and still succeeds: 1 + 0.006 /
  // 0.003 = 3. The next one raises before its result is stored, so cse5 keeps the value it had
  // before the run.
  EXPECT_DOUBLE_EQ(p(RP_cse4), std::log(3.0));
  EXPECT_EQ(p(RP_cse5), 0.0);
  EXPECT_EQ(reported(235), 0);
}

// With assertsAsInfo the violations are only reported (first the logarithm's
// argument, then the range of Paroi3.D) and the logarithm of the bad argument
// flows on.
TEST_F(ParameterBindingsTest, LogarithmArgumentOnlyReportedWithAssertsAsInfo) {
  useStream[LOG_ASSERT] = 1;
  state.assertsAsInfo = 1;
  // Selects the "during initialization" wording of the reports expected below.
  state.initial = 1;
  // The same diameter as in the failing case. The wall mass stays positive, since the outer
  // diameter is 0.009 and 0.009^2 exceeds 0.003^2, so a single range violation is expected.
  p(RP_Paroi3_D) = -0.003;
  const Output result = runBindings();
  EXPECT_TRUE(result.completed);
  EXPECT_EQ(result.err, "");
  // The violation is recorded in the simulation state instead of ending the bindings.
  EXPECT_EQ(state.assertViolated, 1);
  EXPECT_TRUE(std::isnan(p(RP_cse5)));
  EXPECT_EQ(result.out,
            "assert            | info    | The following assertion has been violated during "
            "initialization at time 0.000000\n"
            "assert            | info    | The following assertion has been violated during "
            "initialization at time 0.000000\n"
            "|                 | |       | Paroi3.D >= 0.0\n"
            "assert            | info    | Variable violating min constraint: 0.0 <= Paroi3.D, has "
            "value: -0.003\n");
}

TEST_F(ParameterBindingsTest, ZeroDivisorOfALogarithm) {
  // The divisor is checked before the quotient 0.115 / 0 reaches the logarithm, so the message
  // names the division. Unlike a bad logarithm argument, this error prints nothing on standard
  // error.
  p(RP_solarCollector_DTube) = 0.0;
  const Output result = runBindings();
  EXPECT_FALSE(result.completed);
  EXPECT_EQ(result.out,
            "assert            | debug   | division by zero at time 0, (a=0.115) / (b=0), where "
            "divisor b expression is: solarCollector.DTube\n");
  EXPECT_EQ(result.err, "");
}

// The root of T_atm.k ^ 1.5 in the sky temperature.
TEST_F(ParameterBindingsTest, AmbientTemperatureRoot) {
  // A negative base has no real root for the exponent 1.5, and a base that is not a number is
  // refused by a different check, as the two positions in the messages show. Zero is a valid base
  // and gives a sky temperature of 0.
  struct Case {
    double ambient;
    bool completes;
    const char* output;
  };
  const Case cases[] = {
      {-1.0, false,
       "assert            | debug   | Plenwick_Corrindel_06inz:78: Invalid root: (-1)^(1.5)\n"},
      {kNaN, false,
       "assert            | debug   | Plenwick_Corrindel_06inz:88: Invalid root: (nan)^(1.5)\n"},
      {0.0, true, ""},
  };
  for (const Case& c : cases) {
    // Starts each case afresh, so that what an earlier case reported or left behind cannot change
    // the expected output.
    vux_test::resetProcessState();
    p(RP_Tatm) = c.ambient;
    // A marker that differs from both the valid result and zero: it survives when the root is
    // refused before the sky temperature is written.
    v(RV_solarCollector_Tsky) = 5.0;
    const Output result = runBindings();
    EXPECT_EQ(result.completed, c.completes) << c.ambient;
    EXPECT_EQ(result.out, c.output) << c.ambient;
    EXPECT_EQ(v(RV_solarCollector_Tsky), c.completes ? 0.0 : 5.0) << c.ambient;
  }
}

// Exactly 0 meets a minimum of 0; not a number does not.
TEST_F(ParameterBindingsTest, RangeAssertionBoundary) {
  useStream[LOG_ASSERT] = 1;
  // The valid boundary value has to run first. Had it wrongly set the flag of equation 247, the
  // second run would print no warning.
  p(RP_Paroi3_T0) = 0.0;
  Output result = runBindings();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(reported(247), 0);

  // Comparisons with NaN are false, so the condition T0 >= 0 does not hold.
  p(RP_Paroi3_T0) = kNaN;
  result = runBindings();
  EXPECT_EQ(
      result.out,
      "assert            | warning | Variable violating min constraint: 0.0 <= Paroi3.T0, has "
      "value: nan\n");
  EXPECT_EQ(reported(247), 1);
}

TEST_F(ParameterBindingsTest, BoundVariableAttributesOnlyLog) {
  // Compared again at the end to show that neither call changes a parameter, with the log stream
  // off or on.
  const auto before = realParameters;
  std::string out = stdoutOf([&] { Plenwick_Corrindel_updateBoundVariableAttributes(&data, &td); });
  EXPECT_EQ(out, "");
  useStream[LOG_INIT] = 1;
  out =
      stdoutOf([&] { EXPECT_EQ(Plenwick_Corrindel_updateBoundVariableAttributes(&data, &td), 0); });
  EXPECT_EQ(out,
            "LOG_INIT          | info    | updating min-values\n"
            "LOG_INIT          | info    | updating max-values\n"
            "LOG_INIT          | info    | updating nominal-values\n"
            "LOG_INIT          | info    | updating primary start-values\n");
  // The indentation of the stream must be back at 0, or later messages on it would be shifted.
  EXPECT_EQ(level[LOG_INIT], 0);
  EXPECT_EQ(realParameters, before);
}

}  // namespace
