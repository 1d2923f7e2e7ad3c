// Nonlinear system 33: its record, static data, iteration variable and
// residual, without the solver.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "tests/model/model_fixture.h"
#include "tests/model/plant_reference.h"

using vux_test::closeTo;
using vux_test::PlantReference;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class System33Test : public vux_test::ModelTest {
 protected:
  void TearDown() override {
    // The record is a plain fixture member, so nothing else frees the pattern that
    // initializeStaticDataNLS33 hangs on it. One release is enough, since each refresh has already
    // released its predecessor.
    releasePattern(system.sparsePattern);
    ModelTest::TearDown();
  }
};

TEST_F(System33Test, RecordFilledByTheModel) {
  NonlinearSystemRecord records[3];
  // A non-zero fill makes any write visible: the bytes of records 1 and 2 are saved and compared
  // again at the end.
  std::memset(records, 0x5a, sizeof records);
  unsigned char untouched[2 * sizeof(NonlinearSystemRecord)];
  std::memcpy(untouched, &records[1], sizeof untouched);
  // The method is not the model's to choose, so this value must survive the call.
  records[0].method = 42;
  // Only record 0 is filled, whatever the count says.
  Plenwick_Corrindel_initialNonLinearSystem(3, records);
  const NonlinearSystemRecord& r = records[0];
  EXPECT_EQ(r.size, 1);
  EXPECT_EQ(r.equationIndex, 33);
  EXPECT_EQ(r.homSupport, 0);
  EXPECT_EQ(r.mixedSystem, 0);
  EXPECT_EQ(r.evalJacobianColumn, &Plenwick_Corrindel_functionJacNLSJac0_column);
  EXPECT_EQ(r.initJacobian, &Plenwick_Corrindel_initialAnalyticJacobianNLSJac0);
  EXPECT_EQ(r.jacobianIndex, 0);
  EXPECT_EQ(r.evalResidual, &residualFunc33);
  EXPECT_EQ(r.fillStaticData, &initializeStaticDataNLS33);
  EXPECT_EQ(r.solveStrictTearingSet, nullptr);
  EXPECT_EQ(r.readIterVars, &getIterationVarsNLS33);
  EXPECT_EQ(r.unusedModelFunction, nullptr);
  EXPECT_EQ(r.method, 42);
  EXPECT_EQ(std::memcmp(untouched, &records[1], sizeof untouched), 0);
}

// The bounds and nominal value come from the glass temperature's description;
// every refresh builds a new pattern and releases the one it replaces.
TEST_F(System33Test, StaticDataAndPattern) {
  // Single values suffice because the system has size 1. The starting values differ from the
  // expected ones, so each check proves a write.
  double nominal = 0.0, min = -1.0, max = -1.0;
  system.nominal = &nominal;
  system.min = &min;
  system.max = &max;
  // Set after the fixture's set-up, so the expected 310 shows that the description is read at the
  // time of the call.
  realVarDescriptors[RV_solarCollector_Tglass_1].nominal = 310.0;
  // From the second round on, the record already holds a pattern that has to be replaced.
  for (int refresh = 0; refresh < 3; ++refresh) {
    initializeStaticDataNLS33(&data, &td, &system);
    EXPECT_EQ(nominal, 310.0);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, DBL_MAX);
    EXPECT_EQ(system.patternAvailable, 'T');
    const SparsePattern* pattern = system.sparsePattern;
    ASSERT_NE(pattern, nullptr);
    // A one by one matrix in compressed column form: column 0 owns the entries from 0 up to 1, and
    // that one entry is in row 0. Colours count from 1.
    EXPECT_EQ(pattern->columnStarts[0], 0);
    EXPECT_EQ(pattern->columnStarts[1], 1);
    EXPECT_EQ(pattern->rowIndexes[0], 0);
    EXPECT_EQ(pattern->columnColours[0], 1);
    EXPECT_EQ(pattern->nonZeroCount, 1);
    EXPECT_EQ(pattern->colourCount, 1);
    EXPECT_EQ(pattern->extraIndexes, nullptr);
  }
}

TEST_F(System33Test, IterationVariableIsTheGlassTemperature) {
  v(RV_solarCollector_Tglass_1) = 296.25;
  double x = 0.0;
  getIterationVarsNLS33(&data, &x);
  EXPECT_EQ(x, 296.25);
}

// The glass energy balance: positive below the steady glass temperature of the
// independent evaluation, about zero at it, negative above.
TEST_F(System33Test, ResidualAroundTheRoot) {
  prepareInitialState();
  const PlantReference ref(realParameters.data());
  const double root = ref.steadyGlass();
  // Pins the reference itself to a number, so a mistake in it cannot pass by merely agreeing with
  // the model.
  EXPECT_NEAR(root, 295.37896, 5e-6);
  EXPECT_LT(residual(300.0), 0.0);
  EXPECT_TRUE(closeTo(residual(300.0), ref.glassBalance(300.0), 1e-11));
  EXPECT_GT(residual(290.0), 0.0);
  // This has to be the last residual evaluated, because the checks below read the variables it
  // leaves behind.
  EXPECT_NEAR(residual(root), 0.0, 1e-6);
  // The residual leaves the torn variables of its point behind.
  EXPECT_EQ(v(RV_solarCollector_Tglass_1), root);
  // The outlet is warmer than the wall, since heat flows inward from the tube surface; the
  // positive heat flow passes it on to the source.
  EXPECT_NEAR(v(RV_Paroi3_Tp_1), 300.12543, 5e-6);
  EXPECT_NEAR(v(RV_Tout), 300.23993, 5e-6);
  EXPECT_GT(v(RV_heatFlow), 0.0);
}

TEST_F(System33Test, NonFiniteTrialValueEvaluatesNothing) {
  prepareInitialState();
  // Fills the variables from a finite trial value first. The comparison below relies on that, as
  // an array holding NaN would not even equal its own copy.
  residual(300.0);
  for (const double x : {kInf, -kInf, kNaN}) {
    const auto before = realValues;
    EXPECT_TRUE(std::isnan(residual(x))) << x;
    EXPECT_EQ(realValues, before) << x;
  }
}

// Inside the residual the logarithm arguments are checked like everywhere.
TEST_F(System33Test, ResidualReportsABadLogarithmArgument) {
  prepareInitialState();
  // Must come after the preparation, whose bindings take the same logarithm and would fail there
  // instead. The argument is -0.115 / 0.07 = -1.64286.
  p(RP_solarCollector_DGlass) = -0.115;
  double x = 300.0, res = 1.0;
  const int flag = 0;
  std::string out;
  const std::string err = vux_test::stderrOf(
      [&] { out = raisedOutput([&] { residualFunc33(&userData, &x, &res, &flag); }); });
  EXPECT_EQ(err,
            "[:0:0-0:0:writable]Warning, assertion triggered: The following assertion has been "
            "violated at time 0.000000!\n");
  EXPECT_EQ(out,
            "assert            | debug   | Model error: Argument of log(solarCollector.DGlass / "
            "solarCollector.DTube) was -1.64286 should be > 0\n");
  // The error leaves the function before the residual is written.
  EXPECT_EQ(res, 1.0);
}

}  // namespace
