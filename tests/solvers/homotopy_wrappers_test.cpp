/*
 * Checks the functions that hand a model's equations to the homotopy solver: the system residual,
 * its Jacobian by difference quotients or by the model's analytic columns, and the Newton and
 * fixpoint homotopies with their augmented Jacobians. A test sets up a fixture model, lets
 * prepare() fill the solver record, and then calls the wrappers directly, without running a solve.
 * Order matters within a test, because the residual wrapper has to store the base residual in the
 * record before a numerical Jacobian can subtract it. Matrices are stored column by column, with
 * an extra last column for the residual or the lambda derivative.
 */
#include "solvers/homotopy_wrappers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/solvers/homotopy_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/log_stream.h"

using vux_test::NlsFixture;
using vux_test::stdoutOf;

namespace {

class HomotopyWrappersTest : public vux_test::RuntimeTest {};

// The perturbed points expected below fit a step of kStep * (|x| + 1): 2 * kStep at x = 1 and 3 *
// kStep at x = 2.
constexpr double kStep = 6.664001874625056e-8;

// The solver record as a solve leaves it before the wrappers run.
HomotopySolverData* prepare(NlsFixture& f) {
  // The record points into the fixture, so f has to outlive every use of the returned pointer.
  HomotopySolverData* R = f.solver();
  R->data = &f.data;
  R->threadData = &f.threadData;
  R->sysNumber = 0;
  R->residualFunc = wrapper_fvec;
  R->constraintResidualFunc = wrapper_fvec_constraints;
  R->jacobianFunc = wrapper_fvec_der;
  R->minValue = f.system.min;
  R->maxValue = f.system.max;
  // Unit scaling leaves derivatives unchanged, so a test overrides just the factors it wants to
  // see in its result.
  for (int i = 0; i < R->m; ++i) R->xScaling[i] = 1.0;
  return R;
}

TEST_F(HomotopyWrappersTest, NumericalJacobianIsScaledAndStepsAwayFromTheUpperBound) {
  NlsFixture f(2);
  f.residual = [](const double* x, double* res) {
    res[0] = x[0] * x[0] + x[1];
    res[1] = 3.0 * x[1];
  };
  f.max[1] = 2.0;  // x[1] sits at its upper bound
  HomotopySolverData* R = prepare(f);
  R->xScaling[0] = 2.0;
  R->xScaling[1] = 4.0;
  double x[3] = {1.0, 2.0, 0.0};
  // Stores the unperturbed residual (3, 6) in f1, the base that the difference quotients subtract.
  // It is also the first of the three recorded points.
  wrapper_fvec(R, x, R->f1);
  double J[6] = {};
  EXPECT_EQ(wrapper_fvec_der(R, x, J), 0);

  // Entry (row, column) is the derivative times the column's scale. d res[0] / d x[0] = 2 * x[0] =
  // 2, times 2 gives 4; the second column has derivatives 1 and 3, times 4 gives 4 and 12.
  EXPECT_NEAR(J[0], 2.0 * 1.0 * 2.0, 1e-6);
  EXPECT_NEAR(J[1], 0.0, 1e-12);
  EXPECT_NEAR(J[2], 1.0 * 4.0, 1e-6);
  EXPECT_NEAR(J[3], 3.0 * 4.0, 1e-6);
  ASSERT_EQ(f.points.size(), 3u);
  // The points are compared exactly: x[0] steps up, while x[1] has no room above 2 and steps down.
  // The second point has x[0] back at 1, so the perturbations do not pile up.
  EXPECT_EQ(f.points[1], (std::vector<double>{1.0 + 2.0 * kStep, 2.0}));
  EXPECT_EQ(f.points[2], (std::vector<double>{1.0, 2.0 - 3.0 * kStep}));
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], 2.0);
  // Every residual call counts, the perturbed ones included.
  EXPECT_EQ(R->numberOfFunctionEvaluations, 3);
  EXPECT_EQ(f.system.numberOfJEval, 1u);
}

TEST_F(HomotopyWrappersTest, NumericalJacobianTakesLambdaAsColumnNWhenItIsAnUnknown) {
  // Two iteration variables, the second the homotopy parameter.
  NlsFixture f(2, 1);
  f.residual = [](const double* x, double* res) { res[0] = x[0] - 5.0 * x[1]; };
  HomotopySolverData* R = prepare(f);
  R->initHomotopy = 1;
  R->h_function = wrapper_fvec;
  R->hJac_dh = wrapper_fvec_der;
  R->xScaling[0] = 3.0;
  double y[2] = {1.0, 0.5};
  // With initHomotopy set the base residual is hvec, here 1 - 5 * 0.5 = -1.5. The huge value put
  // into f1 below would swamp both quotients if it were read instead.
  wrapper_fvec(R, y, R->hvec);
  R->f1[0] = 1e9;  // not the base of this Jacobian
  double J[2] = {};
  wrapper_fvec_der(R, y, J);
  // Column 0 is the derivative 1 times its scale 3; column 1 is the plain derivative by lambda.
  EXPECT_NEAR(J[0], 3.0, 1e-7);
  EXPECT_NEAR(J[1], -5.0, 1e-7);
}

TEST_F(HomotopyWrappersTest, NumericalJacobianPutsThePointBackWhenTheModelRaises) {
  NlsFixture f(1);
  f.residual = [&](const double* x, double* res) {
    // The base point 1.0 itself passes; the upward perturbation crosses the limit and raises while
    // x[0] is still changed.
    if (x[0] > 1.0) f.raise();
    res[0] = x[0];
  };
  HomotopySolverData* R = prepare(f);
  double x[2] = {1.0, 0.0};
  double J[2] = {};
  // The base residual is set by hand, so the first model call is already the perturbed one.
  R->f1[0] = 1.0;
  // The error has to leave the Jacobian and reach this recovery point, which makes jex_protect
  // return false. Without the restore, the caller would go on from a shifted point.
  stdoutOf([&] {
    EXPECT_FALSE(jex_protect(&f.threadData, Protect::Innermost, kKeepStage,
                             [&] { getNumericalJacobianHomotopy(R, x, J); }));
  });
  EXPECT_EQ(x[0], 1.0);
}

TEST_F(HomotopyWrappersTest, AnalyticJacobianIsScaledByColumn) {
  struct Case {
    const char* what;
    bool oneColour;
    std::vector<double> model;     // 2 x 2 by column
    std::vector<double> expected;  // scaled, by column
  };
  // Column 1 is scaled by 10, so {2, 4} becomes {20, 40}. Columns may share a colour when no row
  // has entries in both, as then one evaluation gives each row a single column's value.
  const Case cases[] = {
      {"a colour per column", false, {1, 3, 2, 4}, {1, 3, 20, 40}},
      // Both columns of a diagonal Jacobian in one evaluation.
      {"one colour", true, {2, 0, 0, 5}, {2, 0, 0, 50}},
  };
  for (const Case& c : cases) {
    NlsFixture f(2);
    f.residual = [](const double*, double* res) { res[0] = res[1] = 0.0; };
    f.useAnalyticJacobian(
        [&](const double*, double* jac) {
          for (int k = 0; k < 4; ++k) jac[k] = c.model[k];
        },
        c.oneColour);
    HomotopySolverData* R = prepare(f);
    R->xScaling[1] = 10.0;
    double x[3] = {0.0, 0.0, 0.0};
    wrapper_fvec(R, x, R->f1);
    // The filler 9 shows which entries get written: the first four are the 2 x 2 matrix, the last
    // two the extra column.
    double J[6] = {9, 9, 9, 9, 9, 9};
    wrapper_fvec_der(R, x, J);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(J[k], c.expected[k]) << c.what << " entry " << k;
    // The residual column belongs to the caller.
    EXPECT_EQ(J[4], 9.0) << c.what;
    EXPECT_EQ(f.jacobianCalls, c.oneColour ? 1 : 2) << c.what;
    // A seed left at 1 would mix its column into the next evaluation, so both have to be zero
    // again.
    EXPECT_EQ(f.analytic.seedVector[0], 0.0) << c.what;
    EXPECT_EQ(f.analytic.seedVector[1], 0.0) << c.what;
  }
}

// The hook is a plain function pointer and cannot capture, so the count lives outside the test,
// which resets it before use.
int constantCalls = 0;
int countConstantEquations(SimulationData*, ThreadData*, AnalyticJacobian*, AnalyticJacobian*) {
  constantCalls += 1;
  return 0;
}

TEST_F(HomotopyWrappersTest, AnalyticJacobianWithoutColoursIsZeroAndRunsTheConstantEquations) {
  NlsFixture f(2);
  f.residual = [](const double*, double* res) { res[0] = res[1] = 1.0; };
  f.useAnalyticJacobian([](const double*, double* jac) {
    for (int k = 0; k < 4; ++k) jac[k] = 7.0;
  });
  // With no colours no column is evaluated, so neither the model's 7s nor the old 5s may show up
  // in the matrix.
  f.pattern.colourCount = 0;
  constantCalls = 0;
  f.analytic.constantEquations = &countConstantEquations;
  HomotopySolverData* R = prepare(f);
  double J[6] = {5, 5, 5, 5, 5, 5};
  getAnalyticalJacobianHomotopy(R, J);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(J[k], 0.0) << k;
  EXPECT_EQ(f.jacobianCalls, 0);
  EXPECT_EQ(constantCalls, 1);
}

TEST_F(HomotopyWrappersTest, AnalyticJacobianClearsTheLambdaColumnWhenLambdaIsAnUnknown) {
  // One residual, unknowns x and lambda; the residual does not depend on
  // lambda, so the model's pattern has no entry in column 1.
  NlsFixture f(2, 1);
  f.residual = [](const double* x, double* res) { res[0] = 2.0 * x[0]; };
  f.useAnalyticJacobian([](const double*, double* jac) {
    jac[0] = 2.0;
    jac[1] = 0.0;
    jac[2] = 0.0;
    jac[3] = 0.0;
  });
  // Column k owns the entries from columnStarts[k] up to columnStarts[k + 1]: column 0 has one, in
  // row 0, and column 1 has none. The arrays are static so that they outlive f, which is declared
  // before them.
  static int32_t columnStarts[] = {0, 1, 1};
  static int32_t rowIndexes[] = {0};
  f.pattern.columnStarts = columnStarts;
  f.pattern.rowIndexes = rowIndexes;
  f.analytic.rowCount = 1;
  HomotopySolverData* R = prepare(f);
  R->initHomotopy = 1;
  R->xScaling[0] = 4.0;
  double y[2] = {1.0, 0.25};
  wrapper_fvec(R, y, R->hvec);
  double J[2] = {-1.0, -1.0};  // what an earlier Jacobian left there
  wrapper_fvec_der(R, y, J);
  // 2 * 4 = 8 for the x column. No pattern entry writes the lambda column, so it would keep the
  // old -1 unless it is cleared explicitly.
  EXPECT_EQ(J[0], 8.0);
  EXPECT_EQ(J[1], 0.0);
}

TEST_F(HomotopyWrappersTest, JacobianTestComparesWithForwardDifferences) {
  useStream[LOG_NLS_JAC_TEST] = 1;
  NlsFixture f(1);
  f.residual = [](const double* x, double* res) { res[0] = 3.0 * x[0]; };
  // A wrong analytic derivative: 5 instead of 3.
  f.useAnalyticJacobian([](const double*, double* jac) { jac[0] = 5.0; });
  HomotopySolverData* R = prepare(f);
  double x[2] = {0.0, 0.0};
  wrapper_fvec(R, x, R->f1);
  double J[2] = {};
  std::string out = stdoutOf([&] { wrapper_fvec_der(R, x, J); });
  // The comparison just reports; the analytic value 5 is still what the caller gets. The error is
  // |5 - 3| = 2 and the relative error 2 / 5 = 0.4.
  EXPECT_EQ(J[0], 5.0);
  EXPECT_EQ(out,
            "LOG_NLS_JAC_TEST  | info    | error between analytical and numerical jacobian =    "
            "2.0000000000e+00\n"
            "LOG_NLS_JAC_TEST  | info    | relative error between analytical and numerical "
            "jacobian =    4.0000000000e-01\n");
  // The stream's nesting level has to be back at zero, or later messages would be indented.
  EXPECT_EQ(level[LOG_NLS_JAC_TEST], 0);
}

TEST_F(HomotopyWrappersTest, ConstraintResidualReportsAViolation) {
  NlsFixture f(1);
  f.residual = [](const double* x, double* res) { res[0] = x[0] - 1.0; };
  f.makeCasualTearingSet([](const double* x, double*) { return x[0] > 2.0 ? 1 : 0; });
  HomotopySolverData* R = prepare(f);
  double res[1] = {};
  double inside[2] = {1.5, 0.0};
  double outside[2] = {3.0, 0.0};
  // The constraint holds up to x = 2. At 1.5 the residual 0.5 comes with status 0; at 3 the status
  // is non-zero, and the evaluation is counted all the same.
  EXPECT_EQ(wrapper_fvec_constraints(R, inside, res), 0);
  EXPECT_EQ(res[0], 0.5);
  EXPECT_NE(wrapper_fvec_constraints(R, outside, res), 0);
  EXPECT_EQ(R->numberOfFunctionEvaluations, 2);
}

// Residual f(x) = (x0 + x1 - 3, x0 * x1 - 2) of two unknowns.
void twoUnknowns(NlsFixture& f) {
  f.residual = [](const double* x, double* res) {
    res[0] = x[0] + x[1] - 3.0;
    res[1] = x[0] * x[1] - 2.0;
  };
  // By column: both residuals by x[0], then both by x[1].
  f.useAnalyticJacobian([](const double* x, double* jac) {
    jac[0] = 1.0;
    jac[1] = x[1];
    jac[2] = 1.0;
    jac[3] = x[0];
  });
}

TEST_F(HomotopyWrappersTest, HomotopyResidualsAtTheEndsOfThePath) {
  NlsFixture f(2);
  twoUnknowns(f);
  HomotopySolverData* R = prepare(f);
  R->x0[0] = 0.5;
  R->x0[1] = 1.0;
  wrapper_fvec(R, R->x0, R->fx0);  // (-1.5, -1.5)

  struct Case {
    const char* what;
    HomotopyResidualFunction h;
    std::vector<double> y;  // x0, x1, lambda
    std::vector<double> expected;
  };
  // With f(2, 3) = (2, 4) and f(x0) = (-1.5, -1.5), Newton is f(y) - (1 - lambda) * f(x0), so
  // halfway gives 2 + 0.75 = 2.75. Fixpoint is lambda * f(y) + (1 - lambda) * (y - x0), so halfway
  // gives 1 + 0.75 = 1.75. These values are exact in binary, which allows the equality checks.
  const Case cases[] = {
      {"newton at lambda 1 is the residual",
       wrapper_fvec_homotopy_newton,
       {2.0, 3.0, 1.0},
       {2.0, 4.0}},
      {"newton at lambda 0 vanishes at the start",
       wrapper_fvec_homotopy_newton,
       {0.5, 1.0, 0.0},
       {0.0, 0.0}},
      {"newton halfway", wrapper_fvec_homotopy_newton, {2.0, 3.0, 0.5}, {2.75, 4.75}},
      {"fixpoint at lambda 0 is y - x0",
       wrapper_fvec_homotopy_fixpoint,
       {2.0, 3.0, 0.0},
       {1.5, 2.0}},
      {"fixpoint at lambda 1 is the residual",
       wrapper_fvec_homotopy_fixpoint,
       {2.0, 3.0, 1.0},
       {2.0, 4.0}},
      {"fixpoint halfway", wrapper_fvec_homotopy_fixpoint, {2.0, 3.0, 0.5}, {1.75, 3.0}},
  };
  for (const Case& c : cases) {
    std::vector<double> y = c.y;
    double h[2] = {};
    EXPECT_EQ(c.h(R, y.data(), h), 0) << c.what;
    EXPECT_EQ(h[0], c.expected[0]) << c.what;
    EXPECT_EQ(h[1], c.expected[1]) << c.what;
    // Both leave the system residual at y behind.
    EXPECT_EQ(R->f1[0], y[0] + y[1] - 3.0) << c.what;
  }
}

TEST_F(HomotopyWrappersTest, HomotopyJacobiansAreAugmentedByTheirLambdaDerivative) {
  NlsFixture f(2);
  twoUnknowns(f);
  HomotopySolverData* R = prepare(f);
  R->x0[0] = 0.5;
  R->x0[1] = 1.0;
  wrapper_fvec(R, R->x0, R->fx0);  // (-1.5, -1.5)
  double y[3] = {2.0, 3.0, 0.25};

  double H[6] = {};
  wrapper_fvec_homotopy_newton(R, y, R->hvec);
  wrapper_fvec_homotopy_newton_der(R, y, H);
  // The first two columns are the system Jacobian at (2, 3), whatever lambda is. The last is the
  // derivative by lambda, which is f(x0).
  EXPECT_EQ(std::vector<double>(H, H + 6), (std::vector<double>{1, 3, 1, 2, -1.5, -1.5}));

  // lambda * J + (1 - lambda) * I, then f(y) - (y - x0).
  wrapper_fvec_homotopy_fixpoint(R, y, R->hvec);
  wrapper_fvec_homotopy_fixpoint_der(R, y, H);
  EXPECT_EQ(std::vector<double>(H, H + 6),
            (std::vector<double>{1.0, 0.75, 0.25, 1.25, 2.0 - 1.5, 4.0 - 2.0}));
}

}  // namespace
