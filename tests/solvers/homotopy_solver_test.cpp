/*
 * Drives the mixed Newton/homotopy solver through complete solves on small equation systems, then
 * checks its listings and its vector and matrix kernels separately. A test gives NlsFixture a
 * residual and, if wanted, an analytic Jacobian, sets a start point and calls solve(). It then
 * compares the solution, the recorded evaluation points, the call counters and the captured log.
 * Log streams and flags are process-wide, so a test sets them before the solve whose output it
 * captures. Matrices are stored by column throughout, and many comparisons are exact, down to the
 * characters of a log line.
 */
#include "solvers/homotopy_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "simulation/options.h"
#include "solvers/homotopy_kernels.h"
#include "solvers/homotopy_wrappers.h"
#include "tests/solvers/homotopy_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/text.h"
#include "util/log_stream.h"

using vux_test::InfoFileNames;
using vux_test::NlsFixture;
using vux_test::count;
using vux_test::has;
using vux_test::stdoutOf;
using vux_test::withoutModelErrors;

namespace {

class HomotopySolverTest : public vux_test::RuntimeTest {};

// The residual is linear with slope 1, so one full Newton step lands exactly on the root 1 from
// the small integer starts used here: from 3 the residual is 2 and the step is -2. Tests can
// therefore compare the solution with EXPECT_EQ.
void linearOneUnknown(NlsFixture& f) {
  f.residual = [](const double* x, double* res) { res[0] = x[0] - 1.0; };
  f.useAnalyticJacobian([](const double*, double* jac) { jac[0] = 1.0; });
}

// A Newton run that fails at its first Jacobian: the start tries take the
// first one, the Newton iteration raises at the second.
void newtonFailsAtTheJacobian(NlsFixture& f, int unknowns) {
  // The size is captured by value because the callback stays in the fixture after this helper has
  // returned and its parameter is gone. The equations are independent of each other, each with a
  // root at the square root of 2.
  f.residual = [unknowns](const double* x, double* res) {
    for (int i = 0; i < unknowns; ++i) res[i] = x[i] * x[i] - 2.0;
  };
  f.useAnalyticJacobian([&f, unknowns](const double* x, double* jac) {
    // The counter already includes the current call, so with one unknown call 1 passes and call 2
    // raises.
    if (f.jacobianCalls > unknowns) f.raise();
    // The diagonal loop below writes just one entry per column, so the others have to be cleared
    // first. Entry (i, i) of the column-ordered matrix sits at i + i * unknowns.
    for (int k = 0; k < unknowns * unknowns; ++k) jac[k] = 0.0;
    for (int i = 0; i < unknowns; ++i) jac[i + i * unknowns] = 2.0 * x[i];
  });
}

TEST_F(HomotopySolverTest, CreationTakesTheTolerancesAndZeroFillsEveryVector) {
  NlsFixture f(2);
  HomotopySolverData* R = f.solver();
  EXPECT_EQ(R->n, 2);
  EXPECT_EQ(R->m, 3);
  // The record keeps squared tolerances: 1e-24 is the square of the 1e-12 that the verbose log
  // prints as newtonXTol and newtonFTol. A squared norm can then be compared without taking a
  // root.
  EXPECT_EQ(R->xTolSquared, 1e-24);
  EXPECT_EQ(R->fTolSquared, 1e-24);
  // The limit is tied to the size of the system: it is 200 here for two unknowns, while the log of
  // the one-unknown solve below prints 100.
  EXPECT_EQ(R->maxNumberOfIterations, 200);
  EXPECT_EQ(R->numberOfIterations, 0);
  EXPECT_EQ(R->numberOfFunctionEvaluations, 0);
  // Twelve entries are a 3 x 4 matrix, one row and one column more than the 2 x 3 augmented
  // Jacobian whose six entries are checked next. The OrthogonalBacktraceMatrix test shows how the
  // larger one is filled.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(R->hJac2[k], 0.0) << k;
  for (int k = 0; k < 6; ++k) EXPECT_EQ(R->fJacTest[k], 0.0) << k;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(R->indCol[k], 0) << k;
  EXPECT_EQ(R->indRow[1], 0);
  EXPECT_EQ(R->dy1[2], 0.0);

  // The function takes the address of the slot, not the record. The record itself stays readable
  // through R afterwards, with its vector pointers set to null, and that is what lets the same
  // slot be released a second time.
  freeHomotopyData(&f.system.solverData);
  EXPECT_EQ(R->hJac2, nullptr);
  EXPECT_EQ(R->x, nullptr);
  // Releasing again, or an empty slot, is harmless.
  EXPECT_EQ(freeHomotopyData(&f.system.solverData), 0);
  void* empty = nullptr;
  EXPECT_EQ(freeHomotopyData(&empty), 0);
}

TEST_F(HomotopySolverTest, SolvesWithNewtonAndReportsEveryStepOnTheVerboseStream) {
  // The stream has to be on before the solve starts, because the expected text below begins with
  // the very first banner line.
  useStream[LOG_NLS_V] = 1;
  NlsFixture f(1);
  InfoFileNames names(f.description, 33, {"solarCollector.Tglass[1]"});
  linearOneUnknown(f);
  f.start({3.0});
  std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 1); });
  EXPECT_EQ(f.xSol[0], 1.0);
  // Some numbers to check the trace by: the start value 3 gives scale 3 instead of the nominal 1,
  // so the step -2 shows up scaled as -2/3. The residual there is 2, its square 4 and the printed
  // gradient -2 * 4 = -8; the forced error 3.2 equals 4 - 0.1 * 8. The second iteration changes
  // nothing and merely confirms convergence. The three function calls are the start point and one
  // evaluation for each of the two iterations.
  EXPECT_EQ(
      out,
      "LOG_NLS_V         | info    | ------------------------------------------------------\n"
      "LOG_NLS_V         | info    | SOLVING NON-LINEAR SYSTEM USING MIXED SOLVER "
      "(Newton/Homotopy solver)\n"
      "LOG_NLS_V         | info    | EQUATION NUMBER: 33\n"
      "LOG_NLS_V         | info    | TIME:   5.0000000000e-01\n"
      "LOG_NLS_V         | info    | number of function calls (so far!):  0\n"
      "LOG_NLS_V         | info    | System extrapolation [1-dim]\n"
      "|                 | |       | |                3\n"
      "LOG_NLS_V         | info    | Nominal values [1-dim]\n"
      "|                 | |       | |                1\n"
      "LOG_NLS_V         | info    | Scaling values [2-dim]\n"
      "|                 | |       | |                3                1\n"
      "LOG_NLS_V         | info    | x0 [1-dim]\n"
      "|                 | |       | |                3\n"
      "LOG_NLS_V         | info    | indRow: [1-dim]\n"
      "|                 | |       | | 0\n"
      "LOG_NLS_V         | info    | indCol: [2-dim]\n"
      "|                 | |       | | 0 1\n"
      "LOG_NLS_V         | info    | vector x (solution): [2-dim]\n"
      "|                 | |       | |      -0.66666667                1\n"
      "LOG_NLS_V         | info    | regular initial point!!!\n"
      "LOG_NLS_V         | info    | ******************************************************\n"
      "LOG_NLS_V         | info    | NEWTON SOLVER STARTED! equation number:  33\n"
      "LOG_NLS_V         | info    | maximum number of function evaluation:  100\n"
      "LOG_NLS_V         | info    | nls status\n"
      "|                 | |       | | variables\n"
      "|                 | |       | | [ 1]       solarCollector.Tglass[1]  =                3\t\t"
      " nom =                3\t\t min =          -1e+300\t\t max =           1e+300\n"
      "LOG_NLS_V         | info    | Iteration: 1\n"
      "LOG_NLS_V         | info    | newton step\n"
      "|                 | |       | | variables\n"
      "|                 | |       | | [ 1]       solarCollector.Tglass[1]  =                1\t\t"
      " step =               -2\t\t old =                3\n"
      "LOG_NLS_V         | info    | Need to damp, grad_f =   -8.0000000000e+00\n"
      "LOG_NLS_V         | info    | Need to damp, error_f =    2.0000000000e+00\n"
      "LOG_NLS_V         | info    | Need to damp this!! lambda1 =    1.0000000000e+00\n"
      "LOG_NLS_V         | info    | Need to damp, error_f1 =    0.0000000000e+00\n"
      "LOG_NLS_V         | info    | Need to damp, forced error =    3.2000000000e+00\n"
      "LOG_NLS_V         | info    | function values: [1-dim]\n"
      "|                 | |       | |                0\n"
      "LOG_NLS_V         | info    | scaled function values: [1-dim]\n"
      "|                 | |       | |                0\n"
      "LOG_NLS_V         | info    | error measurements:\n"
      "LOG_NLS_V         | info    | delta_x        =   2.0000000000e+00\n"
      "LOG_NLS_V         | info    | delta_x_scaled =   6.6666666667e-01\n"
      "LOG_NLS_V         | info    | newtonXTol          =   1.0000000000e-12\n"
      "LOG_NLS_V         | info    | error_f        =   0.0000000000e+00\n"
      "LOG_NLS_V         | info    | error_f_scaled =   0.0000000000e+00\n"
      "LOG_NLS_V         | info    | newtonFTol          =   1.0000000000e-12\n"
      "LOG_NLS_V         | info    | Iteration: 2\n"
      "LOG_NLS_V         | info    | newton step\n"
      "|                 | |       | | variables\n"
      "|                 | |       | | [ 1]       solarCollector.Tglass[1]  =                1\t\t"
      " step =               -0\t\t old =                1\n"
      "LOG_NLS_V         | info    | Need to damp, grad_f =   -0.0000000000e+00\n"
      "LOG_NLS_V         | info    | Need to damp, error_f =    0.0000000000e+00\n"
      "LOG_NLS_V         | info    | Need to damp this!! lambda1 =    1.0000000000e+00\n"
      "LOG_NLS_V         | info    | Need to damp, error_f1 =    0.0000000000e+00\n"
      "LOG_NLS_V         | info    | Need to damp, forced error =    0.0000000000e+00\n"
      "LOG_NLS_V         | info    | function values: [1-dim]\n"
      "|                 | |       | |                0\n"
      "LOG_NLS_V         | info    | scaled function values: [1-dim]\n"
      "|                 | |       | |                0\n"
      "LOG_NLS_V         | info    | error measurements:\n"
      "LOG_NLS_V         | info    | delta_x        =   0.0000000000e+00\n"
      "LOG_NLS_V         | info    | delta_x_scaled =   0.0000000000e+00\n"
      "LOG_NLS_V         | info    | newtonXTol          =   1.0000000000e-12\n"
      "LOG_NLS_V         | info    | error_f        =   0.0000000000e+00\n"
      "LOG_NLS_V         | info    | error_f_scaled =   0.0000000000e+00\n"
      "LOG_NLS_V         | info    | newtonFTol          =   1.0000000000e-12\n"
      "LOG_NLS_V         | info    | Note: newton solver rejected last x because previous was "
      "as good\n"
      "LOG_NLS_V         | info    | NEWTON SOLVER DID CONVERGE TO A SOLUTION!!!\n"
      "LOG_NLS_V         | info    | nls status\n"
      "|                 | |       | | variables\n"
      "|                 | |       | | [ 1]       solarCollector.Tglass[1]  =                1\t\t"
      " nom =                3\t\t min =          -1e+300\t\t max =           1e+300\n"
      "LOG_NLS_V         | info    | ******************************************************\n"
      "LOG_NLS_V         | info    | SYSTEM SOLVED\n"
      "LOG_NLS_V         | info    | homotopy method:           0\n"
      "LOG_NLS_V         | info    | number of function calls:  3\n"
      "LOG_NLS_V         | info    | nls status\n"
      "|                 | |       | | variables\n"
      "|                 | |       | | [ 1]       solarCollector.Tglass[1]  =                1\t\t"
      " nom =                3\t\t min =          -1e+300\t\t max =           1e+300\n"
      "LOG_NLS_V         | info    | ------------------------------------------------------\n"
      "LOG_NLS_V         | info    | Solution [1-dim]\n"
      "|                 | |       | |                1\n");
  // A listing raises the indentation level for its body lines. Back at 0, each opened block has
  // been closed again; a leftover level would indent whatever is logged later in the process.
  EXPECT_EQ(level[LOG_NLS_V], 0);
}

TEST_F(HomotopySolverTest, SolvesOneAndTwoUnknownsWithEitherJacobian) {
  // With false no Jacobian callback is registered, and the solver has to obtain the derivatives
  // from residual evaluations. Both ways must reach the same root within the same tolerance.
  for (bool analytic : {false, true}) {
    NlsFixture one(1);
    one.residual = [](const double* x, double* res) { res[0] = x[0] * x[0] - 2.0; };
    if (analytic) {
      one.useAnalyticJacobian([](const double* x, double* jac) { jac[0] = 2.0 * x[0]; });
    }
    one.start({1.0});
    EXPECT_EQ(one.solve(), 1) << analytic;
    // The bound is much tighter than the solver's 1e-12 tolerance. It can hold because Newton
    // converges quadratically, so the step that meets the tolerance already lands within a few
    // rounding units of the root.
    EXPECT_NEAR(one.xSol[0], std::sqrt(2.0), 1e-15) << analytic;
    // Jacobian evaluations are counted for the numerical variant too, not just when a callback is
    // present.
    EXPECT_GT(one.system.numberOfJEval, 0u) << analytic;
  }
  for (bool analytic : {false, true}) {
    // A circle of radius 2 cut by the diagonal.
    NlsFixture two(2);
    // The system has two roots, at plus and at minus the square root of 2 in both unknowns. The
    // start (1, 2) lies on the positive side, which is why the checks below can name one root.
    two.residual = [](const double* x, double* res) {
      res[0] = x[0] * x[0] + x[1] * x[1] - 4.0;
      res[1] = x[0] - x[1];
    };
    if (analytic) {
      two.useAnalyticJacobian([](const double* x, double* jac) {
        // Column order: the first two entries are the derivatives by x[0] of both equations, the
        // last two those by x[1]. At the start (1, 2) they are 2, 1, 4 and -1 with determinant -6,
        // so the start point is regular.
        jac[0] = 2.0 * x[0];
        jac[1] = 1.0;
        jac[2] = 2.0 * x[1];
        jac[3] = -1.0;
      });
    }
    two.start({1.0, 2.0});
    EXPECT_EQ(two.solve(), 1) << analytic;
    EXPECT_NEAR(two.xSol[0], std::sqrt(2.0), 1e-14) << analytic;
    EXPECT_NEAR(two.xSol[1], std::sqrt(2.0), 1e-14) << analytic;
  }
}

TEST_F(HomotopySolverTest, DiscreteCallStartsFromTheSystemValues) {
  useStream[LOG_NLS_V] = 1;
  NlsFixture f(1);
  linearOneUnknown(f);
  f.state.discreteCall = 1;
  // The two possible start values are kept far apart, 4 in the system's own vector and 99 in the
  // extrapolated one, so the first evaluation point tells which was used.
  f.xSol[0] = 4.0;
  f.xExtra[0] = 99.0;
  std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 1); });
  EXPECT_EQ(f.points[0][0], 4.0);
  // The extrapolated vector is left as it was. Compare StartPointThatRaisesOnceIsTriedAgain, where
  // it ends up holding the point that could be evaluated.
  EXPECT_EQ(f.xExtra[0], 99.0);
  // The heading changes with the source of the start values: "System values" here, "System
  // extrapolation" in the log of a solve outside a discrete call.
  EXPECT_NE(out.find("LOG_NLS_V         | info    | System values [1-dim]\n"
                     "|                 | |       | |                4\n"),
            std::string::npos)
      << out;
  // The flag must be down again when the solve returns; code that runs later looks at it to tell
  // whether a system is being solved.
  EXPECT_EQ(f.state.solvingSystem, 0);
}

TEST_F(HomotopySolverTest, StartPointThatAlwaysRaisesFailsWithoutNewton) {
  useStream[LOG_NLS_V] = 1;
  NlsFixture f(2);
  // The callback never writes a residual, so there is no start try that could succeed.
  f.residual = [&](const double*, double*) { f.raise(); };
  f.start({1.0, 2.0});
  std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 0); });
  // The errors raised by the model are caught inside the solver and turned into the return value
  // 0, instead of leaving solve().
  EXPECT_FALSE(f.escaped);
  // One evaluation at the given point plus one for each of the two variations, and nothing after
  // them.
  EXPECT_EQ(f.residualCalls, 3);
  // Unknown 0 stays, unknown i moves by 1% and 10% of i / n of its scale.
  EXPECT_EQ(f.points[1], (std::vector<double>{1.0, 2.0 + 0.01 * 1 * 2.0 / 2}));
  // Both variations start from the original point and do not add up: for the second unknown 2
  // becomes 2.01 and then 2.1, not 2.11. The formula is left unsimplified because the comparison
  // is exact and another order of operations could round differently.
  EXPECT_EQ(f.points[2], (std::vector<double>{1.0, 2.0 + 0.1 * 1 * 2.0 / 2}));
  EXPECT_TRUE(
      has(out, "LOG_NLS_V         | info    | assert handling:\t vary initial guess by +1%."));
  EXPECT_TRUE(
      has(out, "LOG_NLS_V         | info    | assert handling:\t vary initial guess by +10%."));
  EXPECT_TRUE(has(out, "LOG_NLS_V         | info    | Homotopy solver did not converge!"));
  EXPECT_EQ(count(out, "NEWTON SOLVER STARTED!"), 0);
  // The solution vector ends with the original start values, not with the varied 2.1 that was
  // tried last.
  EXPECT_EQ(f.xSol, (std::vector<double>{1.0, 2.0}));
}

TEST_F(HomotopySolverTest, StartPointThatRaisesOnceIsTriedAgain) {
  struct Case {
    int unknowns;
    // The point expected at the second residual call. For two unknowns the last entry is 3 + 0.01
    // * 1 * 3 / 2 = 3.015.
    std::vector<double> secondTry;
  };
  // One unknown is never moved: the retry uses the same point.
  const Case cases[] = {{1, {3.0}}, {2, {3.0, 3.0 + 0.01 * 1 * 3.0 / 2}}};
  for (const Case& c : cases) {
    NlsFixture f(c.unknowns);
    f.residual = [&](const double* x, double* res) {
      // The counter includes the running call, so exactly the first evaluation fails and the first
      // retry succeeds. The +10% variation is therefore not reached.
      if (f.residualCalls == 1) f.raise();
      for (int i = 0; i < c.unknowns; ++i) res[i] = x[i] - 1.0;
    };
    f.useAnalyticJacobian([&](const double*, double* jac) {
      for (int k = 0; k < c.unknowns * c.unknowns; ++k) jac[k] = 0.0;
      for (int i = 0; i < c.unknowns; ++i) jac[i + i * c.unknowns] = 1.0;
    });
    f.start(std::vector<double>(c.unknowns, 3.0));
    stdoutOf([&] { EXPECT_EQ(f.solve(), 1) << c.unknowns; });
    EXPECT_EQ(f.points[1], c.secondTry) << c.unknowns;
    // Newton starts from the point that evaluated; the fallback would too.
    EXPECT_EQ(f.points[2][0], 1.0) << c.unknowns;
    // The successful retry is written back to the extrapolated vector, so a later stage that reads
    // its start from there begins at a point known to evaluate.
    EXPECT_EQ(f.xExtra, c.secondTry) << c.unknowns;
    for (double v : f.xSol) EXPECT_EQ(v, 1.0) << c.unknowns;
  }
}

TEST_F(HomotopySolverTest, SingularStartJacobianStillGoesOnToNewton) {
  useStream[LOG_NLS_V] = 1;
  NlsFixture f(1);
  // x^2 + 1 at 0: the Jacobian is zero and the residual is not.
  f.residual = [](const double* x, double* res) { res[0] = x[0] * x[0] + 1.0; };
  // At the start value 0 the derivative 2 * 0 is zero. The equation has no real root either, so
  // the solve has to end with 0 whichever method is tried.
  f.useAnalyticJacobian([](const double* x, double* jac) { jac[0] = 2.0 * x[0]; });
  f.start({0.0});
  std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 0); });
  // The missing message shows that the singular start was noticed, and the next check that Newton
  // was started once regardless. A casual tearing set behaves differently, see
  // CasualTearingSetWithASingularStartFailsAtOnce.
  EXPECT_EQ(count(out, "regular initial point!!!"), 0);
  EXPECT_EQ(count(out, "NEWTON SOLVER STARTED!"), 1);
  EXPECT_EQ(f.points[0], f.points[2]);
}

TEST_F(HomotopySolverTest, NewtonFailureFallsBackToTheHybridSolverAndThenToThreeHomotopyRuns) {
  // With just the homotopy stream switched on, the comparison below stays limited to the three
  // path runs and is not affected by what the Newton and fallback stages would report.
  useStream[LOG_NLS_HOMOTOPY] = 1;
  NlsFixture f(1);
  newtonFailsAtTheJacobian(f, 1);
  f.start({1.0});
  // The value 7 is neither the start point nor a root. If it were still there at the end, or
  // turned up as the start of a run, the checks below would fail.
  f.xSol[0] = 7.0;
  std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 0); });
  // Every Jacobian after the first raises, in the fallback and on each path.
  EXPECT_EQ(
      withoutModelErrors(out),
      "LOG_NLS_HOMOTOPY  | info    | ======================================================\n"
      "LOG_NLS_HOMOTOPY  | info    | Homotopy run:  1\n"
      "LOG_NLS_HOMOTOPY  | info    | STARTING NEWTON HOMOTOPY METHOD; startDirection =    "
      "1.0000000000e+00\n"
      "LOG_NLS_HOMOTOPY  | info    | homotopy parameter lambda = 0\n"
      "LOG_NLS_HOMOTOPY  | info    | Assert, when calculating Jacobian!\n"
      "LOG_NLS_HOMOTOPY  | info    | Homotopy algorithm did not converge\n"
      "LOG_NLS_HOMOTOPY  | info    | ======================================================\n"
      "LOG_NLS_HOMOTOPY  | info    | ======================================================\n"
      "LOG_NLS_HOMOTOPY  | info    | Homotopy run:  2\n"
      "LOG_NLS_HOMOTOPY  | info    | STARTING NEWTON HOMOTOPY METHOD; startDirection =   "
      "-1.0000000000e+00\n"
      "LOG_NLS_HOMOTOPY  | info    | homotopy parameter lambda = 0\n"
      "LOG_NLS_HOMOTOPY  | info    | Assert, when calculating Jacobian!\n"
      "LOG_NLS_HOMOTOPY  | info    | Homotopy algorithm did not converge\n"
      "LOG_NLS_HOMOTOPY  | info    | ======================================================\n"
      "LOG_NLS_HOMOTOPY  | info    | ======================================================\n"
      "LOG_NLS_HOMOTOPY  | info    | Homotopy run:  3\n"
      "LOG_NLS_HOMOTOPY  | info    | STARTING FIXPOINT HOMOTOPY METHOD =    "
      "1.0000000000e+00\n"
      "LOG_NLS_HOMOTOPY  | info    | homotopy parameter lambda = 0\n"
      "LOG_NLS_HOMOTOPY  | info    | Assert, when calculating Jacobian!\n"
      "LOG_NLS_HOMOTOPY  | info    | Homotopy algorithm did not converge\n"
      "LOG_NLS_HOMOTOPY  | info    | ======================================================\n");
  HomotopySolverData* R = f.solver();
  // The function pointers keep the setting of the last run. Runs 1 and 2 follow the Newton
  // homotopy with start direction 1 and -1; run 3 switches to the fixpoint homotopy, so its
  // wrappers are the ones left behind.
  EXPECT_EQ(R->h_function, &wrapper_fvec_homotopy_fixpoint);
  EXPECT_EQ(R->hJac_dh, &wrapper_fvec_homotopy_fixpoint_der);
  // Each run starts from the start point, not from the fallback's xSol.
  EXPECT_EQ(R->x[0], 1.0);
  // The slot must hold this record again once the fallback has finished, because freeHomotopyData
  // and the next solve take the record from there.
  EXPECT_EQ(f.system.solverData, R);
  // The exhausted fallback leaves its last iterate, the start point, in xSol.
  EXPECT_EQ(f.xSol[0], 1.0);
}

// A casual tearing set must give up after the first failure, so neither the hybrid fallback nor a
// homotopy run may follow. The three cases fail at successively later stages, and the number of
// residual calls shows where each one stopped.
TEST_F(HomotopySolverTest, CasualTearingSetIsNeverHandedOn) {
  useStream[LOG_NLS_V] = 1;
  useStream[LOG_NLS_HOMOTOPY] = 1;
  struct Case {
    const char* what;
    int violatedFrom;  // residual call from which the constraint is violated
    bool jacobianRaises;
    int residualCalls;
    // The log line expected for the failing stage, or null where the test looks for no line beyond
    // the general failure message.
    const char* line;
  };
  // Call 1 is the start point and call 2 belongs to Newton, so 1 and 2 place the violation in the
  // respective stage. The value 1000 is far beyond the calls made, which leaves the raising
  // Jacobian as the cause of failure in the third case.
  const Case cases[] = {
      {"constraint violated at the start", 1, false, 1, nullptr},
      {"constraint violated in Newton", 2, false, 2,
       "LOG_NLS_V         | info    | UPS! MUST HANDLE A PROBLEM (Newton method), time :    "
       "5.0000000000e-01"},
      {"Newton fails", 1000, true, 2,
       "LOG_NLS_V         | info    | ### No Solution for the casual tearing set at the first "
       "try! ###"},
  };
  for (const Case& c : cases) {
    NlsFixture f(1);
    newtonFailsAtTheJacobian(f, 1);
    // The helper has installed a Jacobian that raises at its second call. The constraint cases
    // replace it with a working one, so that the constraint alone can end the solve.
    if (!c.jacobianRaises) {
      f.useAnalyticJacobian([](const double* x, double* jac) { jac[0] = 2.0 * x[0]; });
    }
    // A nonzero result means violated. The callback ignores the point and uses the residual
    // counter as a clock, which makes the stage of the violation independent of the values Newton
    // computes.
    f.makeCasualTearingSet(
        [&](const double*, double*) { return f.residualCalls >= c.violatedFrom; });
    f.start({1.0});
    std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 0) << c.what; });
    // An exact count rules out a silent fallback: additional evaluations by the hybrid solver
    // would raise it even if nothing was logged.
    EXPECT_EQ(f.residualCalls, c.residualCalls) << c.what;
    if (c.line != nullptr) {
      EXPECT_TRUE(has(out, c.line)) << c.what << "\n" << out;
    }
    EXPECT_TRUE(has(out, "LOG_NLS_V         | info    | Homotopy solver did not converge!"))
        << c.what;
    // The stream is switched on, so the absence of its lines means that no homotopy run was
    // started.
    EXPECT_EQ(count(out, "LOG_NLS_HOMOTOPY"), 0) << c.what;
  }
}

TEST_F(HomotopySolverTest, CasualTearingSetWithASingularStartFailsAtOnce) {
  NlsFixture f(1);
  f.residual = [](const double*, double* res) { res[0] = 1.0; };
  f.useAnalyticJacobian([](const double*, double* jac) { jac[0] = 0.0; });
  // The constraint is never violated, which leaves the zero Jacobian as the reason for the
  // failure.
  f.makeCasualTearingSet([](const double*, double*) { return 0; });
  f.start({1.0});
  stdoutOf([&] { EXPECT_EQ(f.solve(), 0); });
  // The solve ends after the start point. An ordinary system with a singular start would go on to
  // Newton, but here no further evaluation is allowed.
  EXPECT_EQ(f.residualCalls, 1);
}

TEST_F(HomotopySolverTest, HomotopyRunOfTheModelTriesBothDirectionsAndFails) {
  struct Case {
    // Decides which direction is tried first. The opposite direction has to follow when the first
    // run fails, so the two cases expect the same runs in swapped order.
    bool negativeFirst;
    const char* first;  // direction words of the two path logs
    const char* second;
    const char* firstRun;
    const char* secondRun;
  };
  const Case cases[] = {
      {false, "pos", "neg", "LOG_INIT_HOMOTOPY | info    | startDirection =    1.0000000000e+00\n",
       "LOG_INIT_HOMOTOPY | info    | Try again with startDirection =   -1.0000000000e+00\n"},
      {true, "neg", "pos", "LOG_INIT_HOMOTOPY | info    | startDirection =   -1.0000000000e+00\n",
       "LOG_INIT_HOMOTOPY | info    | Try again with startDirection =    1.0000000000e+00\n"},
  };
  const std::string prefix = testing::TempDir() + "HomotopyRunOfTheModel";
  // Both runs end with the same messages, so the text is built once and appended twice in the
  // expected output. The further hint about restarting in the opposing direction appears just
  // between them.
  const std::string singular =
      "LOG_INIT_HOMOTOPY | info    | homotopy parameter lambda = 0\n"
      "assert            | warning | Homotopy algorithm did not converge.\n"
      "|                 | |       | The system is singular and not solvable.\n"
      "|                 | |       | You can use -lv=LOG_INIT_HOMOTOPY,LOG_NLS_HOMOTOPY to get "
      "more information.\n";
  for (const Case& c : cases) {
    useStream[LOG_INIT_HOMOTOPY] = 1;
    useStream[LOG_ASSERT] = 1;
    // The flag is written in both cases, not just when it is needed, so that no case depends on
    // what an earlier one left behind.
    vux_flag[FLAG_HOM_NEG_START_DIR] = c.negativeFirst ? 1 : 0;
    // Lambda is the system's second iteration variable; the path cannot
    // even start, its tangent is not a number.
    NlsFixture f(2, 1);
    // Both flags are set for a run along the model's own homotopy.
    // PlainSolveOfAHomotopySystemRunsAtLambdaOne sets homSupport alone and gets an ordinary solve.
    f.system.homSupport = 1;
    f.system.homRun = 1;
    // The description stores a bare pointer into the string. The string is declared outside the
    // loop and therefore outlives the fixture that refers to it.
    f.description.modelFilePrefix = prefix.c_str();
    // Returning a value that is not a number, instead of raising, lets the evaluation itself
    // succeed. The failure then shows in the computed tangent and is reported as a singular
    // system.
    f.residual = [](const double*, double* res) { res[0] = std::nan(""); };
    f.start({0.5, 0.0});
    std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 0); });
    // The direction is part of the file name, so the second run does not overwrite the path
    // written by the first.
    const std::string firstLog = prefix + "_nonlinsys0_adaptive_local_homotopy_" + c.first + ".csv";
    const std::string secondLog =
        prefix + "_nonlinsys0_adaptive_local_homotopy_" + c.second + ".csv";
    EXPECT_EQ(out, "LOG_INIT_HOMOTOPY | info    | Homotopy run:  1\n" + std::string(c.firstRun) +
                       "LOG_INIT_HOMOTOPY | info    | The homotopy path will be exported to " +
                       firstLog + ".\n" + singular +
                       "assert            | info    | The homotopy algorithm is started again with "
                       "opposing start direction.\n"
                       "LOG_INIT_HOMOTOPY | info    | Homotopy run:  2\n" +
                       c.secondRun +
                       "LOG_INIT_HOMOTOPY | info    | The homotopy path will be exported to " +
                       secondLog + ".\n" + singular);
    // No start tries and no Newton for the model's own homotopy: per run the
    // start point and the two difference quotients of the tangent.
    EXPECT_EQ(f.residualCalls, 6);
    EXPECT_EQ(f.solver()->initHomotopy, 1);
    // The model's residual already depends on lambda through its last argument, so the plain
    // wrapper serves as the path function. No Newton or fixpoint homotopy is built around it.
    EXPECT_EQ(f.solver()->h_function, &wrapper_fvec);
    // The start point keeps lambda at 0, the beginning of the path, even after both runs have
    // failed.
    EXPECT_EQ(f.solver()->x0[1], 0.0);
    // The solver has written both exports into the temporary directory, so the test deletes them
    // before the next case uses the same names.
    std::remove(firstLog.c_str());
    std::remove(secondLog.c_str());
  }
}

TEST_F(HomotopySolverTest, PlainSolveOfAHomotopySystemRunsAtLambdaOne) {
  NlsFixture f(2, 1);
  // The system supports homotopy but no homotopy run is requested, so lambda is a fixed input and
  // x[0] the single unknown.
  f.system.homSupport = 1;
  // x - 2 * lambda: the root at lambda 1 is 2.
  f.residual = [](const double* x, double* res) { res[0] = x[0] - 2.0 * x[1]; };
  // The start vector says lambda 0, where the root would be 0. Reaching 2 therefore shows that the
  // solver replaced the value by 1.
  f.start({0.0, 0.0});
  EXPECT_EQ(f.solve(), 1);
  EXPECT_NEAR(f.xSol[0], 2.0, 1e-15);
  // This covers the start point and the evaluations for the numerical Jacobian as well. A single
  // evaluation at another lambda would mix two different equations.
  for (const std::vector<double>& p : f.points) EXPECT_EQ(p[1], 1.0);
}

// A mixed system's relation: x > 0.5, written by the model's residual.
void relationFollowsX(NlsFixture& f) {
  // The threshold 0.5 lies between the start value 0 and the root 1, so relation 0 is 0 at the
  // start and 1 at the solution. That change is what makes the mixed-system check ask for another
  // solve.
  f.residual = [&f](const double* x, double* res) {
    f.relations[0] = x[0] > 0.5 ? 1 : 0;
    res[0] = x[0] - 1.0;
  };
  f.useAnalyticJacobian([](const double*, double* jac) { jac[0] = 1.0; });
}

TEST_F(HomotopySolverTest, MixedSystemWhoseSolutionSwitchesARelationIsSolvedOnceMore) {
  struct Case {
    const char* what;
    bool discrete;
    bool mixed;
    int newtonRuns;
  };
  // Solving again requires both conditions. The second and third case each drop one of them and
  // must finish after a single Newton run, although the relation switches there too.
  const Case cases[] = {
      {"mixed system in a discrete call", true, true, 2},
      {"outside a discrete call", false, true, 1},
      {"not a mixed system", true, false, 1},
  };
  for (const Case& c : cases) {
    useStream[LOG_NLS_V] = 1;
    NlsFixture f(1);
    relationFollowsX(f);
    f.system.mixedSystem = c.mixed ? 1 : 0;
    f.state.discreteCall = c.discrete ? 1 : 0;
    f.start({0.0});
    std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 1) << c.what; });
    EXPECT_EQ(f.xSol[0], 1.0) << c.what;
    EXPECT_EQ(count(out, "NEWTON SOLVER STARTED!"), c.newtonRuns) << c.what;
    // The message belongs to the repetition, so it appears once less than Newton runs: once for
    // two runs, not at all for one.
    EXPECT_EQ(count(out, "solve mixed system at time :    5.0000000000e-01\n"), c.newtonRuns - 1)
        << c.what;
    // Only the start point's check speaks of regularity; the re-solve does not.
    EXPECT_EQ(count(out, "regular initial point!!!"), 1) << c.what;
    // Relation 0 is 0 in the saved vector and 1 after the solve, which triggers the second run.
    // That run starts from the solution with the relation already at 1, finds no further change
    // and ends the loop.
    if (c.newtonRuns == 2) {
      EXPECT_NE(out.find("LOG_NLS_V         | info    | Relations Pre vector [4-dim]\n"
                         "|                 | |       | | 0 0 0 0\n"
                         "LOG_NLS_V         | info    | Relations Backup vector [4-dim]\n"
                         "|                 | |       | | 0 0 0 0\n"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find("LOG_NLS_V         | info    | Relations vector [4-dim]\n"
                         "|                 | |       | | 1 0 0 0\n"),
                std::string::npos);
    }
  }
}

TEST_F(HomotopySolverTest, ErrorInTheMixedSystemCheckLeavesTheSolve) {
  NlsFixture f(1);
  f.residual = [&f](const double* x, double* res) {
    // The check evaluates with the solving flag off, after the start try.
    if (f.state.solvingSystem == 0 && f.residualCalls > 1) f.raise();
    res[0] = x[0] - 1.0;
  };
  f.useAnalyticJacobian([](const double*, double* jac) { jac[0] = 1.0; });
  // Both settings are needed for the mixed-system check to run at all; without either of them the
  // residual would not be evaluated with the solving flag off after the start.
  f.system.mixedSystem = 1;
  f.state.discreteCall = 1;
  f.start({0.0});
  // The return value is ignored because the error leaves solve() before a result exists. Here the
  // fixture's escaped flag carries the outcome.
  stdoutOf([&] { f.solve(); });
  EXPECT_TRUE(f.escaped);
  // Leaving through an error must not skip the closing work: the evaluation count still reaches
  // the system, and the next check finds the record still in its slot.
  EXPECT_EQ(f.system.numberOfFEval, static_cast<uint32_t>(f.solver()->numberOfFunctionEvaluations));
  EXPECT_EQ(f.system.solverData, f.solver());
}

TEST_F(HomotopySolverTest, CountersReportedToTheSystemAreRunningTotals) {
  NlsFixture f(1);
  f.residual = [](const double* x, double* res) { res[0] = x[0] * x[0] - 2.0; };
  // No Jacobian is supplied, so the evaluations made for difference quotients have to be part of
  // the totals as well.
  f.start({1.0});
  EXPECT_EQ(f.solve(), 1);
  // Copied by value, because the second solve changes the counters in place.
  const uint32_t evaluations = f.system.numberOfFEval;
  const uint32_t iterations = f.system.numberOfIterations;
  EXPECT_EQ(evaluations, static_cast<uint32_t>(f.residualCalls));
  f.start({3.0});
  EXPECT_EQ(f.solve(), 1);
  EXPECT_GT(f.system.numberOfFEval, evaluations);
  EXPECT_GT(f.system.numberOfIterations, iterations);
  // The fixture's own call counter runs on across both solves. Equality here means that the second
  // solve continued the total instead of reporting just its own evaluations.
  EXPECT_EQ(f.system.numberOfFEval, static_cast<uint32_t>(f.residualCalls));
  EXPECT_EQ(f.system.numberOfIterations, static_cast<uint32_t>(f.solver()->numberOfIterations));
}

TEST_F(HomotopySolverTest, CountersReportedToTheSystemIncludeTheHybridFallback) {
  struct Case {
    const char* what;
    int raisingJacobian;  // the one Jacobian evaluation that raises, or 0 for all after the first
    int solved;
  };
  // Newton's first Jacobian raises, so the fallback always runs.
  const Case cases[] = {{"fallback solves", 2, 1}, {"fallback fails", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NlsFixture f(1);
    f.residual = [](const double* x, double* res) { res[0] = x[0] * x[0] - 2.0; };
    f.useAnalyticJacobian([&f, &c](const double* x, double* jac) {
      if (c.raisingJacobian == 0 ? f.jacobianCalls > 1 : f.jacobianCalls == c.raisingJacobian) {
        f.raise();
      }
      jac[0] = 2.0 * x[0];
    });
    // Starting from 5 instead of 0 tells adding from assigning: a solver that overwrote the
    // counter would lose these 5 and fail the sums below.
    f.system.numberOfFEval = 5;
    f.system.numberOfIterations = 5;
    f.start({1.0});
    stdoutOf([&] { EXPECT_EQ(f.solve(), c.solved); });
    const HomotopySolverData* R = f.solver();
    // Every residual evaluation is either the wrappers' or the fallback's.
    EXPECT_EQ(f.system.numberOfFEval, 5u + static_cast<uint32_t>(f.residualCalls));
    // The record counts just the evaluations made through the solver's wrappers. The difference to
    // the total number of calls is the share of the fallback, so it must be greater than zero.
    EXPECT_LT(R->numberOfFunctionEvaluations, f.residualCalls);
    // The solver's own iterations plus the initial 5 are not enough to explain the total; the
    // iterations of the fallback have to be in it too.
    EXPECT_GT(f.system.numberOfIterations, 5u + static_cast<uint32_t>(R->numberOfIterations));
  }
}

class HomotopyListingsTest : public vux_test::RuntimeTest {};

TEST_F(HomotopyListingsTest, VectorListingsPrintOneLineUnderTheirHeading) {
  useStream[LOG_NLS_V] = 1;
  // Values beyond the default bounds of 1e300 are printed as infinity: 1e301 becomes +INF, while
  // the bound 1e+300 itself is still written as a number in the status listings.
  const double reals[] = {1e301, -1e301, 1.5};
  // The -1 shows that the stored integer is printed as it is and not reduced to 0 or 1.
  const modelica_boolean flags[] = {1, 0, -1};
  const int32_t indexes[] = {2, 0, 11};
  std::string out = stdoutOf([&] {
    debugVectorDouble(LOG_NLS_V, "reals", reals, 3);
    debugVectorBool(LOG_NLS_V, "flags", flags, 3);
    debugVectorInt(LOG_NLS_V, "indexes", indexes, 3);
    // A stream that is off prints nothing.
    debugVectorDouble(LOG_NLS_JAC, "hidden", reals, 3);
  });
  EXPECT_EQ(out,
            "LOG_NLS_V         | info    | reals [3-dim]\n"
            "|                 | |       | | +INF -INF              1.5\n"
            "LOG_NLS_V         | info    | flags [3-dim]\n"
            "|                 | |       | | 1 0 -1\n"
            "LOG_NLS_V         | info    | indexes [3-dim]\n"
            "|                 | |       | | 2 0 11\n");
  EXPECT_EQ(level[LOG_NLS_V], 0);
}

TEST_F(HomotopyListingsTest, MatrixListingsPrintOneLinePerRow) {
  useStream[LOG_NLS_JAC] = 1;
  // 2 x 3 augmented matrix by column.
  const double A[] = {1, 2, 3, 4, -5, 0.5};
  // Position (i, j) of the permuted listing shows entry (indRow[i], indCol[j]) of the matrix. The
  // first one is row 1, column 2, stored at index 1 + 2 * 2 = 5, which is 0.5; the rest of that
  // row is 2 and 4.
  const int32_t indRow[] = {1, 0};
  const int32_t indCol[] = {2, 0, 1};
  std::string out = stdoutOf([&] {
    debugMatrixDouble(LOG_NLS_JAC, "A", A, 2, 3);
    debugMatrixPermutedDouble(LOG_NLS_JAC, "PA", A, 2, 3, indRow, indCol);
  });
  EXPECT_EQ(
      out,
      "LOG_NLS_JAC       | info    | A [2x3-dim]\n"
      "|                 | |       | |                 1                3               -5\n"
      "|                 | |       | |                 2                4              0.5\n"
      "LOG_NLS_JAC       | info    | PA [2x3-dim]\n"
      "|                 | |       | |               0.5                2                4\n"
      "|                 | |       | |                -5                1                3\n");
  EXPECT_EQ(level[LOG_NLS_JAC], 0);
}

// The record of a solve as listings see it: the first unknown at 1.5 with
// scale 1.5 and no bounds, the second (when there is one) at -2 with scale 2
// and bounds -10 and 10, the lambda slot with scale 1.
HomotopySolverData* listed(NlsFixture& f) {
  HomotopySolverData* R = f.solver();
  // The listings run without a solve, so the links to the model data and to the bounds are set by
  // hand. They point into the fixture, which must therefore outlive any use of the record.
  R->data = &f.data;
  R->equationIndex = 33;
  R->minValue = f.min.data();
  R->maxValue = f.max.data();
  R->x[0] = 1.5;
  R->xScaling[0] = 1.5;
  // With a single unknown, index 1 is already the lambda slot and the bounds have no second entry,
  // so nothing may be written for a second unknown.
  if (R->n > 1) {
    R->x[1] = -2.0;
    R->xScaling[1] = 2.0;
    // Writing after the pointer was handed over works because the vector keeps its size; a
    // reallocation would leave minValue dangling.
    f.min[1] = -10.0;
    f.max[1] = 10.0;
  }
  // This comes last and uses index n, the place after the last unknown: 1 for one unknown, 2 for
  // two.
  R->xScaling[R->n] = 1.0;
  return R;
}

TEST_F(HomotopyListingsTest, UnknownsAreNamedFromTheInfoFileWhereItHasNames) {
  struct Case {
    const char* what;
    // Names are matched by position. An unknown beyond the end of the list is printed as a
    // question mark, the same as when there is no file at all.
    std::vector<const char*> names;  // none: no info file
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"no info file",
       {},
       "[ 1]                              ?  =              1.5",
       "[ 2]                              ?  =               -2"},
      {"fewer names than unknowns",
       {"a.b"},
       "[ 1]                            a.b  =              1.5",
       "[ 2]                              ?  =               -2"},
      {"every name",
       {"a.b", "c"},
       "[ 1]                            a.b  =              1.5",
       "[ 2]                              c  =               -2"},
  };
  for (const Case& c : cases) {
    useStream[LOG_NLS_V] = 1;
    NlsFixture f(2);
    // The object exists just in the cases that have names, and it is declared outside the
    // condition so that it lives until the listing has been printed. Its equation number 33 has to
    // agree with the one set by listed().
    std::unique_ptr<InfoFileNames> info;
    if (!c.names.empty()) info = std::make_unique<InfoFileNames>(f.description, 33, c.names);
    HomotopySolverData* R = listed(f);
    std::string out = stdoutOf([&] { printUnknowns(LOG_NLS_V, R); });
    // The first unknown keeps the fixture's default bounds of plus and minus 1e300, the second
    // shows the -10 and 10 set by listed(). The nominal column prints the scaling values.
    EXPECT_EQ(out,
              std::string("LOG_NLS_V         | info    | nls status\n"
                          "|                 | |       | | variables\n"
                          "|                 | |       | | ") +
                  c.first +
                  "\t\t nom =              1.5\t\t min =          -1e+300\t\t max =           "
                  "1e+300\n"
                  "|                 | |       | | " +
                  c.second +
                  "\t\t nom =                2\t\t min =              -10\t\t max =              "
                  " 10\n")
        << c.what;
    EXPECT_EQ(level[LOG_NLS_V], 0) << c.what;
  }
}

TEST_F(HomotopyListingsTest, HomotopyStatusListsLambdaLast) {
  useStream[LOG_NLS_HOMOTOPY] = 1;
  // Plain homotopy: lambda is the homotopy parameter.
  {
    NlsFixture f(2);
    HomotopySolverData* R = listed(f);
    // This listing takes its values from y0 and not from x. The third entry, 0.25, is lambda,
    // which has no bounds here, so its line ends after the nominal value.
    R->y0[0] = 1.5;
    R->y0[1] = -2.0;
    R->y0[2] = 0.25;
    std::string out = stdoutOf([&] { printHomotopyUnknowns(LOG_NLS_HOMOTOPY, R); });
    EXPECT_EQ(
        out,
        "LOG_NLS_HOMOTOPY  | info    | homotopy status\n"
        "|                 | |       | | variables\n"
        "|                 | |       | | [ 1]                              ?  =              "
        "1.5\t\t nom =              1.5\t\t min =          -1e+300\t\t max =           1e+300\n"
        "|                 | |       | | [ 2]                              ?  =               "
        "-2\t\t nom =                2\t\t min =              -10\t\t max =               10\n"
        "|                 | |       | | [ 3]                         LAMBDA  =             "
        "0.25\t\t nom =                1\n");
  }
  // The model's own homotopy: lambda is the system's last unknown.
  {
    // The system has three iteration variables while the solver treats two as unknowns. Lambda
    // therefore has a name in the info file and bounds of its own.
    NlsFixture f(3, 2);
    InfoFileNames names(f.description, 33, {"a.b", "c", "lambda"});
    HomotopySolverData* R = listed(f);
    // This flag alone selects the other form of the last line: the system's name instead of the
    // fixed word LAMBDA, followed by minimum and maximum.
    R->initHomotopy = 1;
    R->y0[0] = 1.5;
    R->y0[1] = -2.0;
    R->y0[2] = 0.25;
    f.min[2] = 0.0;
    f.max[2] = 1.0;
    std::string out = stdoutOf([&] { printHomotopyUnknowns(LOG_NLS_HOMOTOPY, R); });
    EXPECT_TRUE(has(out,
                    "|                 | |       | | [ 3]                         lambda  =     "
                    "        0.25\t\t nom =                1\t\t min =                0\t\t max = "
                    "               1"))
        << out;
  }
}

TEST_F(HomotopyListingsTest, StepListings) {
  useStream[LOG_NLS_V] = 1;
  NlsFixture f(1);
  HomotopySolverData* R = listed(f);
  R->x[0] = 3.0;
  R->x1[0] = 1.0;
  // The listing prints the stored numbers and does not recompute them. The lambda row happens to
  // fit, 0 + 0.2 * 0.5 = 0.1, but the first row does not: 0.25 + 0.2 * 0.25 is 0.3, not the 0.5
  // that is expected.
  R->yPred[0] = 0.5;
  R->yPred[1] = 0.1;
  R->dy0[1] = 0.5;
  R->y0[0] = 0.25;
  R->y0[1] = 0.0;
  R->dy0[0] = 0.25;
  R->tau = 0.2;
  std::string out = stdoutOf([&] { printHomotopyPredictorStep(LOG_NLS_V, R); });
  EXPECT_EQ(
      out,
      "LOG_NLS_V         | info    | predictor status\n"
      "|                 | |       | | variables\n"
      "|                 | |       | | [ 1]                              ?  =              0.5"
      "\t\t dy =             0.25\t\t old =             0.25\t\t tau =              0.2\n"
      "|                 | |       | | [ 2]                         LAMBDA  =              0.1"
      "\t\t dy =              0.5\t\t old =                0\t\t tau =              0.2\n");

  // The Newton listing takes its step from dy0, which the predictor listing also reads, so the
  // change has to wait until that text has been captured. The values form one step: 3 - 2 = 1.
  R->dy0[0] = -2.0;
  out = stdoutOf([&] { printNewtonStep(LOG_NLS_V, R); });
  EXPECT_EQ(
      out,
      "LOG_NLS_V         | info    | newton step\n"
      "|                 | |       | | variables\n"
      "|                 | |       | | [ 1]                              ?  =                1"
      "\t\t step =               -2\t\t old =                3\n");

  // The corrector lists y1, dy1 and the predictor point.
  R->y1[0] = 0.5;
  R->y1[1] = 0.1;
  R->dy1[0] = 0.25;
  R->dy1[1] = 0.5;
  // In the corrector listing the predicted point moves to the "old" column, so it gets the values
  // y0 had before. The rows then equal those of the predictor, and a mixed-up field would show.
  R->yPred[0] = 0.25;
  R->yPred[1] = 0.0;
  out = stdoutOf([&] { printHomotopyCorrectorStep(LOG_NLS_V, R); });
  EXPECT_EQ(
      out,
      "LOG_NLS_V         | info    | corrector status\n"
      "|                 | |       | | variables\n"
      "|                 | |       | | [ 1]                              ?  =              0.5"
      "\t\t dy =             0.25\t\t old =             0.25\t\t tau =              0.2\n"
      "|                 | |       | | [ 2]                         LAMBDA  =              0.1"
      "\t\t dy =              0.5\t\t old =                0\t\t tau =              0.2\n");
}

class HomotopyKernelsTest : public vux_test::RuntimeTest {};

TEST_F(HomotopyKernelsTest, ScalingLeavesEntriesWithoutAUsableScaleUnchanged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double a[] = {6.0, 6.0, 6.0, 6.0};
  // One usable scale, a negative one and two unusable ones. The magnitude counts, so -3 turns 6
  // into 2 and 18; zero and not-a-number leave the 6 as it is, where plain arithmetic would spread
  // infinities or NaN.
  const double scale[] = {2.0, -3.0, 0.0, nan};
  double c[4];
  vecDivScaling(4, a, scale, c);
  EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{3.0, 2.0, 6.0, 6.0}));
  vecMultScaling(4, a, scale, c);
  EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{12.0, 18.0, 6.0, 6.0}));
}

TEST_F(HomotopyKernelsTest, VectorArithmetic) {
  // The entries form a 3-4-5 triangle, so the norms and the normalized vector come out exactly as
  // the literals below: length 5, square 25, normalized 0.6 and -0.8.
  const double a[] = {3.0, -4.0};
  const double b[] = {1.0, 2.0};
  double c[2];
  EXPECT_EQ(vec2Norm(2, a), 5.0);
  EXPECT_EQ(vec2NormSqrd(2, a), 25.0);
  EXPECT_EQ(vecMaxNorm(2, a), 4.0);
  EXPECT_EQ(vecScalarProd(2, a, b), -5.0);
  vecAdd(2, a, b, c);
  EXPECT_EQ(std::vector<double>(c, c + 2), (std::vector<double>{4.0, -2.0}));
  vecDiff(2, a, b, c);
  EXPECT_EQ(std::vector<double>(c, c + 2), (std::vector<double>{2.0, -6.0}));
  // The factor applies to the second vector: 3 + 2 * 1 = 5 and -4 + 2 * 2 = 0.
  vecAddScal(2, a, b, 2.0, c);
  EXPECT_EQ(std::vector<double>(c, c + 2), (std::vector<double>{5.0, 0.0}));
  vecScalarMult(2, a, 0.5, c);
  EXPECT_EQ(std::vector<double>(c, c + 2), (std::vector<double>{1.5, -2.0}));
  // Each vector is followed by its own factor: 2 * 3 - 1 = 5 and 2 * -4 - 2 = -10.
  vecLinearComb(2, a, 2.0, b, -1.0, c);
  EXPECT_EQ(std::vector<double>(c, c + 2), (std::vector<double>{5.0, -10.0}));
  vecNormalize(2, a, c);
  EXPECT_EQ(std::vector<double>(c, c + 2), (std::vector<double>{0.6, -0.8}));
  // The length is 0 here, and dividing by it would give not-a-number; the kernel has to return the
  // zero vector instead.
  const double zero[] = {0.0, 0.0};
  vecNormalize(2, zero, c);
  EXPECT_EQ(std::vector<double>(c, c + 2), (std::vector<double>{0.0, 0.0}));
  // The sign bit flips, also of a zero.
  const double signs[] = {0.0, -1.0};
  vecAddInv(2, signs, c);
  // Comparing values would not do, since -0.0 equals 0.0. The verbose log prints such a zero as
  // "-0", so the sign is visible in expected text.
  EXPECT_TRUE(std::signbit(c[0]));
  EXPECT_EQ(c[1], 1.0);
  // Lengths of 0 or less touch nothing.
  c[0] = 7.0;
  vecConst(0, 1.0, c);
  vecCopy(-1, a, c);
  EXPECT_EQ(c[0], 7.0);
  // An empty vector has norm 0, without any entry being read.
  EXPECT_EQ(vec2Norm(0, a), 0.0);
  EXPECT_EQ(vecMaxNorm(0, a), 0.0);
}

TEST_F(HomotopyKernelsTest, RelationVectorsDifferByTheSumOfTheirChanges) {
  const modelica_boolean a[] = {1, 0, 1, 0};
  const modelica_boolean b[] = {0, 0, 1, 1};
  // The vectors differ at positions 0 and 3, once from 1 to 0 and once from 0 to 1. The result 2
  // shows that changes in opposite directions do not cancel.
  EXPECT_EQ(isNotEqualVectorInt(4, a, b), 2u);
  EXPECT_EQ(isNotEqualVectorInt(4, a, a), 0u);
  modelica_boolean c[4] = {};
  vecCopyBool(4, b, c);
  EXPECT_EQ(isNotEqualVectorInt(4, b, c), 0u);
}

TEST_F(HomotopyKernelsTest, MatrixKernels) {
  // 2 x 3 augmented matrix [1 3 -5; 2 4 0.5] by column.
  const double A[] = {1, 2, 3, 4, -5, 0.5};
  const double b[] = {1.0, -1.0, 2.0};
  double c[2];
  // First row: 1 * 1 + 3 * -1 - 5 * 2 = -12. Second row: 2 * 1 + 4 * -1 + 0.5 * 2 = -1.
  matVecMult(2, 3, A, b, c);
  EXPECT_EQ(std::vector<double>(c, c + 2), (std::vector<double>{-12.0, -1.0}));
  // The magnitude is taken of each product before summing: 1 + 3 + 10 = 14 and 2 + 4 + 1 = 7.
  // Taking it of the finished sums would give 12 and 1.
  matVecMultAbs(2, 3, A, b, c);
  EXPECT_EQ(std::vector<double>(c, c + 2), (std::vector<double>{14.0, 7.0}));
  // This variant uses the square part alone: 1 - 3 = -2 and 2 - 4 = -2. The last column of the
  // matrix and the third entry of the vector have no influence.
  matVecMultBB(2, A, b, c);
  EXPECT_EQ(std::vector<double>(c, c + 2), (std::vector<double>{-2.0, -2.0}));
  matVecMultAbsBB(2, A, b, c);
  EXPECT_EQ(std::vector<double>(c, c + 2), (std::vector<double>{4.0, 6.0}));
  // The nines mark untouched storage. The difference fills the four entries of the square part and
  // leaves the last column at 9.
  double C[6] = {9, 9, 9, 9, 9, 9};
  matDiffBB(2, A, A, C);
  EXPECT_EQ(std::vector<double>(C, C + 6), (std::vector<double>{0, 0, 0, 0, 9, 9}));
  // The sum, unlike the difference, covers the last column too: -5 - 5 = -10 and 0.5 + 0.5 = 1.
  matAddBB(2, A, A, C);
  EXPECT_EQ(std::vector<double>(C, C + 6), (std::vector<double>{2, 4, 6, 8, -10, 1}));
}

TEST_F(HomotopyKernelsTest, OrthogonalBacktraceMatrixAppendsTheTangentAndTheResidual) {
  NlsFixture f(2);
  // hJac 2 x 3 by column, hvec, tangent of 3 entries.
  const double hJac[] = {1, 2, 3, 4, 5, 6};
  const double hvec[] = {7, 8};
  const double tangent[] = {0.1, 0.2, 0.3};
  // Three rows by four columns. Each column of the 2 x 3 Jacobian gets its tangent entry below it,
  // as in 1, 2, 0.1, and the last column is the residual 7, 8 closed by a 0. That 0 asks for a
  // correction orthogonal to the tangent.
  double hJac2[12];
  orthogonalBacktraceMatrix(f.solver(), hJac, hvec, tangent, hJac2, 2, 3);
  EXPECT_EQ(std::vector<double>(hJac2, hJac2 + 12),
            (std::vector<double>{1, 2, 0.1, 3, 4, 0.2, 5, 6, 0.3, 7, 8, 0}));
  double first[] = {1.0};
  double second[] = {2.0};
  double* p = first;
  double* q = second;
  // The pointers trade places and the arrays stay where they are, so two buffers can change roles
  // without copying their contents.
  swapPointer(&p, &q);
  EXPECT_EQ(p, second);
  EXPECT_EQ(q, first);
}

}  // namespace
