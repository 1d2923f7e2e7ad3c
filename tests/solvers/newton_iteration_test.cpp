/*
 * Runs the damped Newton iteration on small systems whose roots and steps can be worked out by
 * hand. Most tests give an NlsFixture a residual, and usually an analytic Jacobian, set a start
 * point and call solve(), which may go on to fallback solvers when Newton gives up. A result of 1
 * therefore does not prove that Newton itself succeeded, and the tests also look at the LOG_NLS_V
 * text, the iteration count and the recorded evaluation points. The last test skips solve() and
 * calls newtonAlgorithm on solver data it fills in itself.
 */
#include "solvers/newton_iteration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "simulation/options.h"
#include "tests/solvers/homotopy_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/text.h"
#include "util/log_stream.h"

using vux_test::NlsFixture;
using vux_test::count;
using vux_test::has;
using vux_test::stdoutOf;

namespace {

class NewtonIterationTest : public vux_test::RuntimeTest {};

// One unknown with an analytic derivative.
void oneUnknown(NlsFixture& f, std::function<double(double)> fx,
                std::function<double(double)> dfx) {
  // Both functions are captured by value, so the fixture can keep calling them after this helper
  // has returned. What they capture by reference must still outlive the solve.
  f.residual = [fx](const double* x, double* res) { res[0] = fx(x[0]); };
  f.useAnalyticJacobian([dfx](const double* x, double* jac) { jac[0] = dfx(x[0]); });
}

TEST_F(NewtonIterationTest, StartAtTheRootConvergesInTheFirstIterationAndKeepsThePoint) {
  useStream[LOG_NLS_V] = 1;
  NlsFixture f(1);
  oneUnknown(
      f, [](double x) { return x - 1.0; }, [](double) { return 1.0; });
  // The residual is 0 here, so the Newton step is 0 and the new point is no better than the old
  // one, which is why the log speaks of a rejected x.
  f.start({1.0});
  std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 1); });
  EXPECT_EQ(f.xSol[0], 1.0);
  EXPECT_EQ(f.solver()->numberOfIterations, 1);
  EXPECT_TRUE(has(out,
                  "LOG_NLS_V         | info    | Note: newton solver rejected last x because "
                  "previous was as good"))
      << out;
  EXPECT_TRUE(
      has(out, "LOG_NLS_V         | info    | NEWTON SOLVER DID CONVERGE TO A SOLUTION!!!"));
}

TEST_F(NewtonIterationTest, LinearSystemConvergesInTheSecondIteration) {
  NlsFixture f(2);
  f.residual = [](const double* x, double* res) {
    res[0] = 4.0 * x[0] + x[1] - 1.0;
    res[1] = x[0] + 3.0 * x[1] - 2.0;
  };
  // The matrix is symmetric, so the test does not depend on whether it is stored by rows or by
  // columns.
  f.useAnalyticJacobian([](const double*, double* jac) {
    jac[0] = 4.0;
    jac[1] = 1.0;
    jac[2] = 1.0;
    jac[3] = 3.0;
  });
  f.start({10.0, -7.0});
  EXPECT_EQ(f.solve(), 1);
  EXPECT_NEAR(f.xSol[0], 1.0 / 11.0, 1e-15);
  EXPECT_NEAR(f.xSol[1], 7.0 / 11.0, 1e-15);
  // The first full step lands on the root of a linear system up to rounding; the second iteration
  // confirms it.
  EXPECT_EQ(f.solver()->numberOfIterations, 2);
  EXPECT_EQ(f.system.numberOfIterations, 2u);
}

TEST_F(NewtonIterationTest, EitherLinearSolverFindsTheRoot) {
  for (int method : {NLS_LS_LAPACK, NLS_LS_TOTALPIVOT}) {
    NlsFixture f(2);
    f.state.nlsLinearSolver = method;
    f.residual = [](const double* x, double* res) {
      res[0] = x[0] + x[1] - 3.0;
      res[1] = x[0] * x[1] - 2.0;
    };
    // The system has two roots, (1, 2) and (2, 1). The first Newton step from here goes to (0.8,
    // 2.2), towards the first of them.
    f.start({0.5, 3.0});
    EXPECT_EQ(f.solve(), 1) << method;
    EXPECT_NEAR(f.xSol[0], 1.0, 1e-12) << method;
    EXPECT_NEAR(f.xSol[1], 2.0, 1e-12) << method;
  }
}

TEST_F(NewtonIterationTest, UnknownLinearSolverLeavesTheSolve) {
  useStream[LOG_ASSERT] = 1;
  NlsFixture f(1);
  f.state.nlsLinearSolver = NLS_LS_DEFAULT;
  oneUnknown(
      f, [](double x) { return x * x - 2.0; }, [](double x) { return 2.0 * x; });
  f.start({1.0});
  std::string out = stdoutOf([&] { f.solve(); });
  // The error leaves solve() by a raise and not by a return value, so the test reads this flag and
  // ignores the result.
  EXPECT_TRUE(f.escaped);
  EXPECT_EQ(out,
            "assert            | debug   | Non-Linear solver try to run with a unknown linear "
            "solver (1).\n");
  // The solve still reported its totals to the system.
  EXPECT_EQ(f.system.numberOfFEval, 2u);
}

TEST_F(NewtonIterationTest, ShrinksTheStepWhileTheModelRaisesAtTheTrialPoint) {
  useStream[LOG_NLS_V] = 1;
  NlsFixture f(1);
  // log(x), undefined for x <= 0; the full Newton step from 3 lands at -0.3.
  oneUnknown(
      f,
      [&](double x) {
        // Must come before the logarithm, which would return NaN or an infinity instead of
        // raising.
        if (x <= 0.0) f.raise();
        return std::log(x);
      },
      [](double x) { return 1.0 / x; });
  f.start({3.0});
  std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 1); });
  EXPECT_NEAR(f.xSol[0], 1.0, 1e-14);
  ASSERT_GE(f.points.size(), 3u);
  // The full step is -3 ln 3, about -3.296. Shrunk once by 0.655 it leads to about 0.841, where
  // the logarithm is defined, so a single assert is expected below.
  const double step = f.points[1][0] - 3.0;
  EXPECT_LT(f.points[1][0], 0.0);
  EXPECT_DOUBLE_EQ(f.points[2][0], 3.0 + 0.655 * step);
  EXPECT_EQ(count(out, "Assert of Newton step: lambda1 ="), 1);
  EXPECT_TRUE(has(out,
                  "LOG_NLS_V         | info    | Assert of Newton step: lambda1 =   "
                  "1.0000000000e+00"))
      << out;
  EXPECT_TRUE(has(out,
                  "LOG_NLS_V         | info    | Need to damp this!! lambda1 =    "
                  "6.5500000000e-01"));
}

TEST_F(NewtonIterationTest, GivesUpWhenTheModelRaisesAtEveryDampedTrialPoint) {
  useStream[LOG_NLS_V] = 1;
  NlsFixture f(1);
  oneUnknown(
      f,
      [&](double x) {
        if (x != 3.0) f.raise();
        return x - 1.0;
      },
      [](double) { return 1.0; });
  f.start({3.0});
  std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 0); });
  // The start point, then x + 0.655^k * dy for k = 0 ... 22; the fallbacks
  // evaluate after that.
  ASSERT_GT(f.points.size(), 24u);
  // The start is point 0 and the 23 trials are points 1 to 23, so this is the first evaluation
  // after the damping gave up, back at the start point.
  EXPECT_EQ(f.points[24][0], 3.0);
  double lambda = 1.0;
  for (int k = 0; k <= 22; ++k) {
    // The full step from 3 is -(3 - 1) / 1 = -2; the last factor tried, 0.655^22, is about 9e-5.
    EXPECT_DOUBLE_EQ(f.points[1 + k][0], 3.0 + lambda * -2.0) << k;
    lambda = 0.655 * lambda;
  }
  EXPECT_EQ(count(out, "Assert of Newton step: lambda1 ="), 23);
  EXPECT_TRUE(has(out,
                  "LOG_NLS_V         | info    | UPS! MUST HANDLE A PROBLEM (Newton method), "
                  "time :    5.0000000000e-01"))
      << out;
  EXPECT_EQ(f.solver()->numberOfIterations, 0);
}

TEST_F(NewtonIterationTest, RejectedFullStepsAreDampedByInterpolation) {
  struct Case {
    double start;
    bool cubic;
  };
  // Newton on atan overshoots; from 1.5 the quadratic model's step is good
  // enough, from 5 only the cubic one is.
  for (const Case& c : {Case{1.5, false}, Case{5.0, true}}) {
    useStream[LOG_NLS_V] = 1;
    NlsFixture f(1);
    oneUnknown(
        f, [](double x) { return std::atan(x); }, [](double x) { return 1.0 / (1.0 + x * x); });
    // The full step from 1.5 is about -0.983 * 3.25 = -3.19 and lands near -1.69, where atan has
    // the size 1.04 and not 0.98 as at the start. From 5 it lands near -30.7, again with a larger
    // residual, so both starts need damping.
    f.start({c.start});
    std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 1) << c.start; });
    EXPECT_NEAR(f.xSol[0], 0.0, 1e-12) << c.start;
    EXPECT_EQ(count(out, "| Need to damp this!! lambda2 = "), 1) << c.start;
    // The quadratic model logs its factor as lambda2 and the cubic one as lambda, so the two
    // counts tell which model was used.
    EXPECT_EQ(count(out, "| Need to damp this!! lambda = "), c.cubic ? 1 : 0) << c.start;
    EXPECT_EQ(count(out, "| Need to damp, error_f2 = "), 1) << c.start;
  }
}

TEST_F(NewtonIterationTest, DampingMeasuresArePrintedEveryIteration) {
  useStream[LOG_NLS_V] = 1;
  NlsFixture f(1);
  oneUnknown(
      f, [](double x) { return x - 1.0; }, [](double) { return 1.0; });
  f.start({3.0});
  std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 1); });
  // First iteration: e = 4, g = -2e; the forced error is printed squared.
  EXPECT_NE(out.find("LOG_NLS_V         | info    | Need to damp, grad_f =   -8.0000000000e+00\n"
                     "LOG_NLS_V         | info    | Need to damp, error_f =    2.0000000000e+00\n"
                     "LOG_NLS_V         | info    | Need to damp this!! lambda1 =    "
                     "1.0000000000e+00\n"
                     "LOG_NLS_V         | info    | Need to damp, error_f1 =    0.0000000000e+00\n"
                     "LOG_NLS_V         | info    | Need to damp, forced error =    "
                     "3.2000000000e+00\n"),
            std::string::npos)
      << out;
  // The second iteration starts at the root and still prints its measures.
  EXPECT_EQ(count(out, "| Need to damp, forced error = "), 2);
}

TEST_F(NewtonIterationTest, IterationLimitEndsTheRun) {
  useStream[LOG_NLS_V] = 1;
  NlsFixture f(1);
  oneUnknown(
      f, [](double x) { return std::exp(x) - 1.0; }, [](double x) { return std::exp(x); });
  // At large x each step on exp(x) - 1 is only about -1, so two steps from 10 get no further than
  // about 8.
  f.solver()->maxNumberOfIterations = 2;
  f.start({10.0});
  // The hybrid fallback finishes what Newton gave up on.
  std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 1); });
  EXPECT_TRUE(has(out,
                  "LOG_NLS_V         | warning | Warning: maximal number of iteration reached "
                  "but no root found"))
      << out;
  // The run ends only when the count has passed the limit: with a limit of 2 a third iteration is
  // still begun and counted.
  EXPECT_EQ(count(out, "| Iteration: "), 3);
  EXPECT_EQ(f.solver()->numberOfIterations, 3);
}

TEST_F(NewtonIterationTest, StalledStepsEndTheRunByTheResidual) {
  struct Case {
    const char* what;
    double residual;
    double derivative;  // the model's, deliberately off
    int solved;         // by Newton; the hybrid fallback accepts the rest
    int iterations;
    const char* message;
  };
  // The residual is constant, so no step improves it and the step length is residual / derivative.
  // The first two cases both step by 1e-11, so only the size of the residual decides between being
  // stuck and less accuracy. The third steps by 1e-13 and ends in its first iteration.
  const Case cases[] = {
      {"small steps, large residual", 1.0, 1e11, 0, 21, "Warning: newton solver gets stuck!!!"},
      {"small steps, small residual", 1e-10, 10.0, 1, 21,
       "NEWTON SOLVER DID CONVERGE TO A SOLUTION WITH LESS ACCURACY!!!"},
      {"vanishing step", 1e-10, 1e3, 1, 1,
       "NEWTON SOLVER DID CONVERGE TO A SOLUTION WITH LESS ACCURACY!!!"},
  };
  for (const Case& c : cases) {
    useStream[LOG_NLS_V] = 1;
    NlsFixture f(1);
    oneUnknown(
        f, [&](double) { return c.residual; }, [&](double) { return c.derivative; });
    f.nominal[0] = 1e-20;
    f.start({1e-8});
    std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 1) << c.what; });
    EXPECT_TRUE(has(out, std::string("LOG_NLS_V         | info    | ") + c.message))
        << c.what << "\n"
        << out;
    EXPECT_EQ(f.solver()->numberOfIterations, c.iterations) << c.what;
    // Less accuracy keeps the point before the last step.
    if (c.solved) {
      // The last recorded point belongs to the final step, which is discarded; the solution is the
      // point evaluated just before it.
      EXPECT_EQ(f.xSol[0], f.points[f.points.size() - 2][0]) << c.what;
    }
  }
}

TEST_F(NewtonIterationTest, ModelErrorInTheJacobianEndsTheRun) {
  useStream[LOG_NLS_V] = 1;
  NlsFixture f(1);
  oneUnknown(
      f, [](double x) { return x * x - 2.0; },
      [&](double x) {
        // Lets the Jacobian succeed at first and fail later, so that the error comes up inside the
        // iteration and not before it starts.
        if (f.jacobianCalls > 1) f.raise();
        return 2.0 * x;
      });
  f.start({1.0});
  std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 0); });
  EXPECT_TRUE(has(out, "LOG_NLS_V         | info    | UPS! assert when calculating Jacobian!!!"))
      << out;
  EXPECT_EQ(f.solver()->numberOfIterations, 0);
}

TEST_F(NewtonIterationTest, RunsDirectlyFromItsEntryContract) {
  // f(x) = x^2 - 4 at x = 1: f = -3, J = 2, step +1.5 (row-scaled solve).
  NlsFixture f(1);
  oneUnknown(
      f, [](double x) { return x * x - 4.0; }, [](double x) { return 2.0 * x; });
  // The test does not call start() or solve(), so everything the iteration reads has to be put in
  // place by hand below.
  HomotopySolverData* R = f.solver();
  R->data = &f.data;
  R->threadData = &f.threadData;
  R->residualFunc = [](HomotopySolverData*, double* x, double* res) {
    res[0] = x[0] * x[0] - 4.0;
    return 0;
  };
  R->jacobianFunc = [](HomotopySolverData* s, double* x, double* jac) {
    // The derivative is taken with respect to the scaled unknown, hence the factor xScaling; it is
    // 1 here and changes nothing.
    jac[0] = 2.0 * x[0] * s->xScaling[0];
    return 0;
  };
  R->minValue = f.system.min;
  R->maxValue = f.system.max;
  R->x[0] = 1.0;
  R->xScaling[0] = 1.0;
  // The scaling, the ones and the step each get one entry more than there are unknowns.
  R->xScaling[1] = 1.0;
  R->ones[0] = R->ones[1] = 1.0;
  // The residual, its scaling and the first step must belong to the start point: 1 - 4 = -3, 2 * 1
  // = 2 and 3 / 2 = 1.5.
  R->f1[0] = -3.0;
  R->resScaling[0] = 2.0;
  R->dy0[0] = 1.5;
  R->dy0[1] = 1.0;
  // Full Newton steps from 1 go to 2.5, then 2.05, then about 2.0006, and on towards the root 2.
  // The result is written back into R->x.
  newtonAlgorithm(R, R->x);
  EXPECT_EQ(R->info, 1);
  EXPECT_NEAR(R->x[0], 2.0, 1e-15);
}

}  // namespace
