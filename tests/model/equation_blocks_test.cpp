// The ODE, algebraic, event-mode and output blocks and the division check of
// the simulation equations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "tests/model/model_fixture.h"
#include "tests/model/plant_reference.h"
#include "util/log_stream.h"

using vux_test::closeTo;
using vux_test::PlantReference;
using vux_test::stdoutOf;

namespace {

// Serves both as an input and as a mark for an expected NaN. NaN is not equal to itself, so
// results have to be tested with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Adds two steps to the model fixture: reaching the steady state, and running the ODE block under
// the condition that it completes. Tests that need settled values call them in that order.
class EquationBlocksTest : public vux_test::ModelTest {
 protected:
  // The state the initial equations reach: bindings, the explicit initial
  // equations, and the torn equations of system 33 at the steady glass
  // temperature of the independent evaluation.
  void reachSteadyState() {
    prepareInitialState();
    // The reference model reads the parameter array, so it can be built only after
    // prepareInitialState has put the values there. residual then brings the model's own variables
    // in line with this glass temperature.
    glass = PlantReference(realParameters.data()).steadyGlass();
    residual(glass);
  }

  void runOde() {
    // An ASSERT inside a helper leaves only the helper. The calling test records the failure but
    // carries on with its next line.
    ASSERT_TRUE(completes([&] { Plenwick_Corrindel_functionODE(&data, &td); }));
  }

  double glass = 0.0;
};

TEST_F(EquationBlocksTest, SteadyStateOfTheDefaultParameters) {
  reachSteadyState();
  runOde();
  // 5e-6 is half a unit in the fifth decimal, so the literals are checked to all the digits
  // written.
  EXPECT_NEAR(glass, 295.37896, 5e-6);
  EXPECT_NEAR(v(RV_Paroi3_Tp_1), 300.12543, 5e-6);
  EXPECT_NEAR(v(RV_Tout), 300.23993, 5e-6);
  EXPECT_GT(v(RV_heatFlow), 0.0);
  // At the steady state both derivatives should vanish. They are differences of much larger flows,
  // so rounding can leave a small remainder, and exact zero is not demanded.
  EXPECT_NEAR(v(RV_der_Paroi3_Tp_1), 0.0, 1e-9);
  EXPECT_NEAR(v(RV_der_solarCollector_Tglass_1), 0.0, 1e-9);
}

// Every variable the blocks compute, against the plain physics, at the steady
// state and at a point away from it where the derivatives are not zero.
TEST_F(EquationBlocksTest, EveryEquationAgreesWithTheIndependentEvaluation) {
  reachSteadyState();
  const PlantReference ref(realParameters.data());
  struct Case {
    const char* name;
    int variable;
    double expected;
  };
  // These depend on parameters and not on the two temperatures, so they are compared once, before
  // the loop over the points. runOde has not been called yet: the values come from
  // reachSteadyState.
  const Case parameterOnly[] = {
      {"solarCollector.Tsky", RV_solarCollector_Tsky, ref.sky},
      {"solarCollector.IAM", RV_solarCollector_IAM, ref.incidence},
      {"solarCollector.AReflector", RV_solarCollector_AReflector, ref.reflectorArea},
      {"solarCollector.AGlass", RV_solarCollector_AGlass, ref.glassArea},
      {"solarCollector.ATube", RV_solarCollector_ATube, ref.tubeArea},
      {"solarCollector.TauAlphaN", RV_solarCollector_TauAlphaN, ref.tauAlpha},
      {"solarCollector.dM", RV_solarCollector_dM, ref.glassMass},
      {"solarCollector.OptEff", RV_solarCollector_OptEff, ref.opticalEfficiency},
      {"solarCollector.WAbsGlass[1]", RV_solarCollector_WAbsGlass_1, ref.glassAbsorption},
  };
  for (const Case& c : parameterOnly)
    EXPECT_TRUE(closeTo(v(c.variable), c.expected, 1e-13)) << c.name;
  // The wall mass is stored as a parameter, unlike solarCollector.dM above, and is therefore read
  // through p instead of v.
  EXPECT_TRUE(closeTo(p(RP_Paroi3_dM), ref.wallMass, 1e-13));

  struct Point {
    double glass, wall;
  };
  for (const Point point : {Point{glass, ref.steadyWall(glass)}, Point{310.0, 305.0}}) {
    // The two temperatures are the inputs of the ODE block and must be set before it runs; the
    // reference is then evaluated at the same pair. The second point, 310 and 305, is away from
    // equilibrium, so wrong derivatives cannot hide behind zeros.
    v(RV_solarCollector_Tglass_1) = point.glass;
    v(RV_Paroi3_Tp_1) = point.wall;
    runOde();
    const PlantReference::Fluxes f = ref.at(point.glass, point.wall);
    const Case fluxes[] = {
        {"solarCollector.WConvGlass[1]", RV_solarCollector_WConvGlass_1, f.convectionGlass},
        {"solarCollector.WRadGlass[1]", RV_solarCollector_WRadGlass_1, f.radiationGlass},
        {"solarCollector.WTube[1]", RV_solarCollector_WTube_1, f.tube},
        {"heatFlow", RV_heatFlow, f.heatFlow},
        {"Tout", RV_Tout, f.outlet},
        {"solarCollector.WCondWall[1]", RV_solarCollector_WCondWall_1, f.conductionWall},
        {"solarCollector.WRadWall[1]", RV_solarCollector_WRadWall_1, f.radiationWall},
        {"der(Paroi3.Tp[1])", RV_der_Paroi3_Tp_1, f.wallDerivative},
        {"der(solarCollector.Tglass[1])", RV_der_solarCollector_Tglass_1, f.glassDerivative},
    };
    for (const Case& c : fluxes) {
      EXPECT_TRUE(closeTo(v(c.variable), c.expected, 1e-11)) << c.name << " at " << point.glass;
    }
  }
}

// The ODE block counts itself, names each equation it completes, reads the
// two parameter-only products without computing them and, as no equation
// reads what a later one writes, gives the same values when run twice.
TEST_F(EquationBlocksTest, OdeBlockBookkeeping) {
  reachSteadyState();
  // Both are marker values the equations would not produce here. If the block computed these
  // products itself, the markers would be gone after runOde.
  v(RV_solarCollector_OptEff) = 0.5;
  v(RV_solarCollector_WAbsGlass_1) = 1234.0;
  runOde();
  EXPECT_EQ(state.odeCalls, 1);
  EXPECT_EQ(td.lastEquationEvaluated, 47);
  EXPECT_EQ(v(RV_solarCollector_OptEff), 0.5);
  EXPECT_EQ(v(RV_solarCollector_WAbsGlass_1), 1234.0);
  const auto first = realValues;
  runOde();
  EXPECT_EQ(state.odeCalls, 2);
  // Exact comparison of all the real values, without tolerance: a second run on its own results
  // must not move even the last bit.
  EXPECT_EQ(realValues, first);
  EXPECT_EQ(state.algebraicCalls, 0);
}

TEST_F(EquationBlocksTest, AlgebraicBlockInterpolatesTheRadiationTable) {
  reachSteadyState();
  struct Case {
    double time;
    double expected;
  };
  // Rows (0 s, 700) and (200 s, 2) of the radiation table, and the last
  // segment extended past 43800 s.
  const Case cases[] = {{0.0, 700.0}, {100.0, 351.0}, {200.0, 2.0}};
  for (const Case& c : cases) {
    slices[0].time = c.time;
    // Clearing the value shows that this block does compute the optical efficiency, whereas the
    // ODE block only reads it. At 100 s, halfway between the rows, the signal is 700 + (2 - 700) *
    // 100 / 200 = 351.
    v(RV_solarCollector_OptEff) = 0.0;
    ASSERT_TRUE(completes([&] { Plenwick_Corrindel_functionAlgebraics(&data, &td); }));
    EXPECT_DOUBLE_EQ(v(RV_Rayonnement_y_signal), c.expected) << c.time;
    EXPECT_NE(v(RV_solarCollector_OptEff), 0.0);
    EXPECT_EQ(td.lastEquationEvaluated, 38);
  }
  EXPECT_EQ(state.algebraicCalls, 3);
  EXPECT_EQ(state.odeCalls, 0);
}

TEST_F(EquationBlocksTest, EventModeBlockEvaluatesEverythingInOneSweep) {
  reachSteadyState();
  runOde();
  const auto expected = realValues;
  // Four results are spoiled after the reference copy is taken, so the sweep has to recompute
  // them. The iteration flag is raised as well, since the block is expected to clear it.
  v(RV_solarCollector_OptEff) = 0.0;
  v(RV_solarCollector_WAbsGlass_1) = 0.0;
  v(RV_Rayonnement_y_signal) = -1.0;
  v(RV_der_solarCollector_Tglass_1) = 99.0;
  state.needToIterate = 1;
  // A number no equation has. Finding it unchanged afterwards shows that this block, unlike the
  // other two, does not record its progress.
  td.lastEquationEvaluated = -5;
  ASSERT_TRUE(completes([&] { Plenwick_Corrindel_functionDAE(&data, &td); }));
  EXPECT_EQ(v(RV_solarCollector_OptEff), expected[RV_solarCollector_OptEff]);
  EXPECT_EQ(v(RV_solarCollector_WAbsGlass_1), expected[RV_solarCollector_WAbsGlass_1]);
  EXPECT_EQ(v(RV_Rayonnement_y_signal), 700.0);
  EXPECT_EQ(v(RV_der_solarCollector_Tglass_1), expected[RV_der_solarCollector_Tglass_1]);
  EXPECT_EQ(state.needToIterate, 0);
  EXPECT_EQ(state.discreteCall, 0);
  EXPECT_EQ(td.lastEquationEvaluated, -5);
  // The single count stems from the runOde above; the event-mode sweep adds to neither counter.
  EXPECT_EQ(state.odeCalls, 1);
  EXPECT_EQ(state.algebraicCalls, 0);
}

TEST_F(EquationBlocksTest, OutputBlockCopiesWithoutEvaluating) {
  v(RV_Tout) = 301.5;
  v(RV_heatFlow) = -7.25;
  // The heat flow equation reads the wall temperature, so evaluating it here would turn the output
  // into NaN instead of -7.25.
  v(RV_Paroi3_Tp_1) = kNaN;
  EXPECT_EQ(Plenwick_Corrindel_output_function(&data, &td), 0);
  EXPECT_EQ(outputs[0], 301.5);
  EXPECT_EQ(outputs[1], -7.25);
  EXPECT_EQ(v(RV_Tout), 301.5);
}

// An error leaves the block at once; what was evaluated so far stays.
TEST_F(EquationBlocksTest, FailureInsideTheOdeBlockKeepsEarlierResults) {
  reachSteadyState();
  // Makes the divisor solarCollector.DTube * $cse6 zero. The outlet temperature is cleared first
  // so that its correct value afterwards proves it was computed before the error, while the marker
  // 17 proves the failing equation stored nothing.
  p(RP_cse6) = 0.0;
  v(RV_Tout) = 0.0;
  v(RV_solarCollector_WCondWall_1) = 17.0;
  const std::string out = raisedOutput([&] { Plenwick_Corrindel_functionODE(&data, &td); });
  // The number of the last equation that finished, not of the one that failed.
  EXPECT_EQ(td.lastEquationEvaluated, 43);
  EXPECT_NEAR(v(RV_Tout), 300.23993, 5e-6);
  EXPECT_EQ(v(RV_solarCollector_WCondWall_1), 17.0);
  EXPECT_EQ(out,
            "assert            | debug   | division by zero at time 0, (a=4.860970255202346) / "
            "(b=0), where divisor b expression is: solarCollector.DTube * $cse6\n");
}

// The division check on equation 39, heatFlow = ... (T0 - Tp) / $cse5.
TEST_F(EquationBlocksTest, DivisionCheckModes) {
  struct Case {
    const char* name;
    modelica_boolean initial;
    modelica_boolean noThrow;
    double cse5;
    double wall;
    bool completes;
    double heatFlow;  // when it completes; NaN: not a number expected
    const char* output;
  };
  // The messages show the dividend: a wall at 300 gives 0 and one at 301 gives -1. While
  // initializing, 0 / 0 counts as 0 without a message, but -1 / 0 still raises an error. With
  // noThrow set, the division goes ahead with warnings; -1 / 0 is minus infinity, and the rest of
  // the equation turns the sign.
  const Case cases[] = {
      {"zero over zero while initializing", 1, 0, 0.0, 300.0, true, 0.0, ""},
      {"zero over zero", 0, 0, 0.0, 300.0, false, 0.0,
       "assert            | debug   | division by zero at time 12.5, (a=0) / (b=0), where "
       "divisor b expression is: $cse5\n"},
      {"non-zero over zero while initializing", 1, 0, 0.0, 301.0, false, 0.0,
       "assert            | debug   | division by zero at time 12.5, (a=-1) / (b=0), where "
       "divisor b expression is: $cse5\n"},
      {"zero divisor in a solver", 0, 1, 0.0, 301.0, true, std::numeric_limits<double>::infinity(),
       "LOG_UTIL          | warning | solver will try to handle division by zero at time 12.5: "
       "$cse5\n"
       "LOG_UTIL          | warning | division leads to inf or nan at time 12.5, (a=-1) / "
       "(b=0), where divisor b is: $cse5\n"},
      {"NaN divisor", 0, 0, kNaN, 301.0, false, 0.0,
       "assert            | debug   | division leads to inf or nan at time 12.5, (a=-1) / "
       "(b=nan), where divisor b is: $cse5\n"},
      {"NaN divisor in a solver", 0, 1, kNaN, 301.0, true, kNaN,
       "LOG_UTIL          | warning | division leads to inf or nan at time 12.5, (a=-1) / "
       "(b=nan), where divisor b is: $cse5\n"},
  };
  for (const Case& c : cases) {
    // The reset comes first so that no case inherits settings from the one before; the warning
    // stream is then switched on, as the expected output includes its lines.
    vux_test::resetProcessState();
    useStream[LOG_UTIL] = 1;
    bind();
    slices[0].time = 12.5;
    state.initial = c.initial;
    state.noThrowDivZero = c.noThrow;
    p(RP_cse5) = c.cse5;
    v(RV_Paroi3_Tp_1) = c.wall;
    // A marker: when the check raises an error, the equation must leave the old heat flow in
    // place.
    v(RV_heatFlow) = 5.0;
    bool completed = false;
    // completes is nested inside the capture, so the text is collected even when the equation is
    // abandoned, and the flag is handed out by reference.
    const std::string out = stdoutOf(
        [&] { completed = completes([&] { Plenwick_Corrindel_eqFunction_39(&data, &td); }); });
    EXPECT_EQ(completed, c.completes) << c.name;
    EXPECT_EQ(out, c.output) << c.name;
    if (!c.completes) {
      EXPECT_EQ(v(RV_heatFlow), 5.0) << c.name;
    } else if (std::isnan(c.heatFlow)) {
      EXPECT_TRUE(std::isnan(v(RV_heatFlow))) << c.name;
    } else {
      EXPECT_EQ(v(RV_heatFlow), c.heatFlow) << c.name;
    }
  }
}

}  // namespace
