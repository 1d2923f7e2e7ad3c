// The analytic Jacobians: NLSJac0 of system 33 against difference quotients
// of its residual, and the pattern of the state Jacobian A against those of
// the ODE block.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "tests/model/model_fixture.h"
#include "util/log_stream.h"

using vux_test::closeTo;
using vux_test::stdoutOf;

namespace {

class JacobiansTest : public vux_test::ModelTest {
 protected:
  void TearDown() override {
    for (AnalyticJacobian& jacobian : jacobians) releaseJacobian(jacobian);
    ModelTest::TearDown();
  }

  AnalyticJacobian& nls() { return jacobians[0]; }
  AnalyticJacobian& stateJacobian() {
    return jacobians[Plenwick_Corrindel_callback.jacobianIndexA];
  }

  // The column along seed s at the point of the last residual evaluation.
  double column(double seed) {
    nls().seedVector[0] = seed;
    EXPECT_TRUE(completes([&] {
      EXPECT_EQ(Plenwick_Corrindel_functionJacNLSJac0_column(&data, &td, &nls(), nullptr), 0);
    }));
    return nls().resultVector[0];
  }
};

TEST_F(JacobiansTest, RecordOfSystem33) {
  ASSERT_EQ(Plenwick_Corrindel_initialAnalyticJacobianNLSJac0(&data, &td, &nls()), 0);
  const AnalyticJacobian& j = nls();
  EXPECT_EQ(j.columnCount, 1);
  EXPECT_EQ(j.rowCount, 1);
  EXPECT_EQ(j.temporaryCount, 12);
  EXPECT_EQ(j.seedVector[0], 0.0);
  EXPECT_EQ(j.resultVector[0], 0.0);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(j.temporaries[k], 0.0) << k;
  EXPECT_EQ(j.constantEquations, nullptr);
  ASSERT_NE(j.pattern, nullptr);
  EXPECT_EQ(j.pattern->columnStarts[0], 0);
  EXPECT_EQ(j.pattern->columnStarts[1], 1);
  EXPECT_EQ(j.pattern->rowIndexes[0], 0);
  EXPECT_EQ(j.pattern->columnColours[0], 1);
  EXPECT_EQ(j.pattern->nonZeroCount, 1);
  EXPECT_EQ(j.pattern->colourCount, 1);
}

// The column is the derivative of the residual: central difference quotients
// agree at the first guess and at the root, where the slope is negative.
TEST_F(JacobiansTest, ColumnOfSystem33AgreesWithDifferenceQuotients) {
  prepareInitialState();
  ASSERT_EQ(Plenwick_Corrindel_initialAnalyticJacobianNLSJac0(&data, &td, &nls()), 0);
  for (const double x : {300.0, 295.37896338532687, 250.0}) {
    const double h = 1e-3;
    const double quotient = (residual(x + h) - residual(x - h)) / (2.0 * h);
    residual(x);
    const double derivative = column(1.0);
    EXPECT_TRUE(closeTo(derivative, quotient, 1e-7)) << x;
    EXPECT_LT(derivative, 0.0) << x;
    // Linear in the seed.
    EXPECT_TRUE(closeTo(column(-2.5), -2.5 * derivative, 1e-15)) << x;
    EXPECT_EQ(column(0.0), 0.0) << x;
  }
}

TEST_F(JacobiansTest, ZeroDivisorInTheColumn) {
  prepareInitialState();
  residual(300.0);
  ASSERT_EQ(Plenwick_Corrindel_initialAnalyticJacobianNLSJac0(&data, &td, &nls()), 0);
  nls().seedVector[0] = 1.0;
  // log(DGlass / DTube) = 0 makes the divisor of the conduction term zero.
  p(RP_solarCollector_DGlass) = p(RP_solarCollector_DTube);
  useStream[LOG_STDOUT] = 1;
  const std::string out = raisedOutput(
      [&] { Plenwick_Corrindel_functionJacNLSJac0_column(&data, &td, &nls(), nullptr); });
  EXPECT_EQ(out,
            "stdout            | warning | division by zero in partial equation: "
            "(solarCollector.DTube * $cse3) ^ 2.0\n"
            "|                 | |       | at Time=0.000000\n"
            "|                 | |       | [line] 200 | [file] Plenwick_Corrindel_12jac\n"
            "assert            | debug   | division by zero\n");

  // In a solver the zero is handed back and the quotient is not a number.
  state.noThrowDivZero = 1;
  std::string warning;
  EXPECT_TRUE(completes([&] {
    warning = stdoutOf(
        [&] { Plenwick_Corrindel_functionJacNLSJac0_column(&data, &td, &nls(), nullptr); });
  }));
  EXPECT_EQ(warning, "");
  EXPECT_TRUE(std::isnan(nls().resultVector[0]));
}

TEST_F(JacobiansTest, RecordOfTheStateJacobian) {
  ASSERT_EQ(Plenwick_Corrindel_initialAnalyticJacobianA(&data, &td, &stateJacobian()), 0);
  const AnalyticJacobian& j = stateJacobian();
  EXPECT_EQ(j.columnCount, 2);
  EXPECT_EQ(j.rowCount, 2);
  EXPECT_EQ(j.temporaryCount, 0);
  EXPECT_EQ(j.seedVector[0], 0.0);
  EXPECT_EQ(j.seedVector[1], 0.0);
  EXPECT_EQ(j.resultVector[0], 0.0);
  EXPECT_EQ(j.resultVector[1], 0.0);
  EXPECT_EQ(j.constantEquations, nullptr);
  const SparsePattern& pattern = *j.pattern;
  EXPECT_EQ(pattern.nonZeroCount, 4);
  EXPECT_EQ(pattern.colourCount, 2);
  EXPECT_EQ((std::array{pattern.columnStarts[0], pattern.columnStarts[1], pattern.columnStarts[2]}),
            (std::array{0, 2, 4}));
  EXPECT_EQ((std::array{pattern.rowIndexes[0], pattern.rowIndexes[1], pattern.rowIndexes[2],
                        pattern.rowIndexes[3]}),
            (std::array{0, 1, 0, 1}));
  EXPECT_EQ((std::array{pattern.columnColours[0], pattern.columnColours[1]}), (std::array{1, 2}));

  // The column function computes nothing.
  j.seedVector[0] = 1.0;
  j.resultVector[0] = 7.0;
  EXPECT_EQ(Plenwick_Corrindel_functionJacA_column(&data, &td, &stateJacobian(), nullptr), 0);
  EXPECT_EQ(j.resultVector[0], 7.0);
}

// Every derivative that a state moves, by difference quotients of the ODE
// block, is a non-zero of A's pattern, and columns of one colour share no row.
TEST_F(JacobiansTest, StatePatternCoversTheOdeBlock) {
  prepareInitialState();
  residual(300.0);
  ASSERT_EQ(Plenwick_Corrindel_initialAnalyticJacobianA(&data, &td, &stateJacobian()), 0);
  const SparsePattern& pattern = *stateJacobian().pattern;
  auto derivatives = [&] {
    EXPECT_TRUE(completes([&] { Plenwick_Corrindel_functionODE(&data, &td); }));
    return std::array{v(RV_der_Paroi3_Tp_1), v(RV_der_solarCollector_Tglass_1)};
  };
  const int states[2] = {RV_Paroi3_Tp_1, RV_solarCollector_Tglass_1};
  std::array<std::array<bool, 2>, 2> inPattern{};
  for (int column = 0; column < 2; ++column) {
    for (int k = pattern.columnStarts[column]; k < pattern.columnStarts[column + 1]; ++k) {
      inPattern[pattern.rowIndexes[k]][column] = true;
    }
  }
  for (int column = 0; column < 2; ++column) {
    const double x = v(states[column]);
    v(states[column]) = x + 1e-3;
    const auto up = derivatives();
    v(states[column]) = x - 1e-3;
    const auto down = derivatives();
    v(states[column]) = x;
    for (int row = 0; row < 2; ++row) {
      const double quotient = (up[row] - down[row]) / 2e-3;
      EXPECT_NE(quotient, 0.0) << row << "," << column;
      EXPECT_TRUE(inPattern[row][column]) << row << "," << column;
    }
  }
  for (int row = 0; row < 2; ++row) {
    if (inPattern[row][0] && inPattern[row][1]) {
      EXPECT_NE(pattern.columnColours[0], pattern.columnColours[1]);
    }
  }
}

}  // namespace
