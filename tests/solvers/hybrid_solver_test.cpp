/*
 * Checks the hybrid solver built on MINPACK that the Newton and homotopy solver falls back to. One
 * test goes through the whole solver to see the fallback take over; most others install the
 * fallback's state with FallbackSlot and call solveHybrd, and some call the MINPACK callback
 * directly. They cover the chain of restarts, the retries after a model error, scaling, counters
 * and the flags that must be restored. Much of the behaviour is read from the log, so message
 * texts and their order are part of what is checked.
 */
#include "solvers/hybrid_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/options.h"
#include "solvers/homotopy_solver.h"
#include "tests/solvers/homotopy_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/text.h"
#include "util/errors.h"
#include "util/log_stream.h"

using vux_test::InfoFileNames;
using vux_test::NlsFixture;
using vux_test::count;
using vux_test::linesWith;
using vux_test::stdoutOf;

namespace {

class HybridSolverTest : public vux_test::RuntimeTest {};

// Hands the system to the fallback's state, as the Newton and homotopy
// solver does for the duration of its call, and takes it back.
class FallbackSlot {
 public:
  explicit FallbackSlot(NlsFixture& f) : f_(f), own_(f.solver()), hybrid_(own_->hybridData) {
    f_.system.solverData = hybrid_;
  }
  // A copy would hand the system back when it is destroyed, while the first slot is still in use.
  FallbackSlot(const FallbackSlot&) = delete;
  FallbackSlot& operator=(const FallbackSlot&) = delete;
  ~FallbackSlot() { f_.system.solverData = own_; }
  HybrdSolverData* operator->() const { return hybrid_; }

  // solveHybrd under a recovery point of the caller.
  int solve() {
    // Stays -1 if an error escapes, which differs from both results, 1 for solved and 0 for not
    // solved.
    int solved = -1;
    // escaped becomes true when an error gets past the solver's own handling and reaches this
    // recovery point.
    f_.escaped = !jex_protect(&f_.threadData, Protect::Innermost, kKeepStage,
                              [&] { solved = solveHybrd(&f_.data, &f_.threadData, 0); });
    return solved;
  }

 private:
  NlsFixture& f_;
  // Has to stay declared ahead of hybrid_, whose initializer reads it.
  HomotopySolverData* own_;
  HybrdSolverData* hybrid_;
};

TEST_F(HybridSolverTest, CreationSizesTheTriangleAsMinpackRequires) {
  HybrdSolverData* H = nullptr;
  ASSERT_EQ(allocateHybrdData(3, &H), 0);
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(H->n, 3);
  // MINPACK keeps the upper triangle of the QR factor packed, n * (n + 1) / 2 entries: 3 * 4 / 2 =
  // 6 for three unknowns.
  EXPECT_EQ(H->lr, 6);
  EXPECT_EQ(H->ldfjac, 3);
  EXPECT_EQ(H->useXScaling, 1);
  EXPECT_EQ(H->xtol, 1e-12);
  EXPECT_EQ(H->epsfcn, 1e-12);
  EXPECT_EQ(H->maxfev, 30000);
  // The band widths are n - 1, which tells MINPACK that the Jacobian is full rather than banded.
  EXPECT_EQ(H->ml, 2);
  EXPECT_EQ(H->mu, 2);
  EXPECT_EQ(H->mode, 1);
  EXPECT_EQ(H->factor, 100.0);
  EXPECT_EQ(H->nprint, -1);
  // The matrices have room for n * (n + 1) = 12 entries and the vectors for n + 1 = 4, one column
  // and one slot more than the unknowns need.
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(H->fjac[k], 0.0);
    EXPECT_EQ(H->fjacobian[k], 0.0);
  }
  for (int k = 0; k < 4; ++k) EXPECT_EQ(H->x[k], 0.0);
  EXPECT_EQ(freeHybrdData(&H), 0);
  EXPECT_EQ(H, nullptr);
  // Freeing clears the caller's pointer, and a second call on the null pointer still succeeds.
  EXPECT_EQ(freeHybrdData(&H), 0);
}

TEST_F(HybridSolverTest, FallbackSolvesWhereDampedNewtonGetsStuck) {
  useStream[LOG_NLS_V] = 1;
  NlsFixture f(1);
  InfoFileNames names(f.description, 33, {"x"});
  // x^2 - 1 from 0: the derivative vanishes, so Newton cannot move, while the
  // trust region of the hybrid method takes a step all the same.
  f.residual = [](const double* x, double* res) { res[0] = x[0] * x[0] - 1.0; };
  f.useAnalyticJacobian([](const double* x, double* jac) { jac[0] = 2.0 * x[0]; });
  f.start({0.0});
  // Differs from the start value so that the printed table shows which of the two lands in the
  // "old" row.
  f.xOld[0] = 0.25;
  std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), 1); });

  EXPECT_EQ(f.xSol[0], 1.0);
  const size_t stuck =
      out.find("LOG_NLS_V         | info    | Warning: newton solver gets stuck!!!\n");
  const size_t hybrid = out.find(
      "LOG_NLS_V         | info    | Start solving non-linear system >>33<< using Hybrd solver at "
      "time 0.5\n"
      "|                 | |       | | 1. x = 0.000000\n"
      "|                 | |       | | |     nominal = 1.000000\n"
      "|                 | |       | | | old = 0.250000\n"
      "|                 | |       | | | extrapolated = 0.000000\n");
  const size_t solution = out.find(
      "LOG_NLS_V         | info    | solution for NLS 33 at t=0.5\n"
      "|                 | |       | | [1] x = 1\n"
      "LOG_NLS_V         | info    | SYSTEM SOLVED\n"
      "LOG_NLS_V         | info    | homotopy method:           0\n");
  ASSERT_NE(stuck, std::string::npos) << out;
  ASSERT_NE(hybrid, std::string::npos) << out;
  ASSERT_NE(solution, std::string::npos) << out;
  // Positions in the captured text prove the order: Newton gives up, the hybrid solver starts, and
  // then the solution is printed.
  EXPECT_LT(stuck, hybrid);
  EXPECT_LT(hybrid, solution);
  // The hybrid solver succeeds on its first run, so neither a homotopy run nor a restart may
  // appear in the log.
  EXPECT_EQ(count(out, "Homotopy run:"), 0);
  EXPECT_EQ(count(out, "iteration making no progress"), 0);
  // The system was lent to the fallback's state during the call and has to point at its own record
  // again.
  EXPECT_EQ(f.system.solverData, f.solver());
  // The fallback leaves its state as a call finds it.
  EXPECT_EQ(f.solver()->hybridData->factor, 100.0);
  EXPECT_EQ(f.solver()->hybridData->mode, 1);
}

TEST_F(HybridSolverTest, RestartChainRunsInTheOrderOfItsTableAndGivesUp) {
  const std::vector<std::string> firstGroup = {
      "LOG_NLS_V         | info    |  - iteration making no progress:\t decreasing initial step "
      "bound to 10.000000.",
      "LOG_NLS_V         | info    |  - iteration making no progress:\t decreasing initial step "
      "bound to 1.000000.",
      "LOG_NLS_V         | info    |  - iteration making no progress:\t decreasing initial step "
      "bound to 0.100000.",
      "LOG_NLS_V         | info    | iteration making no progress:\t vary solution point by 1%.",
      "LOG_NLS_V         | info    | iteration making no progress:\t try old values as scaling "
      "factors.",
      "LOG_NLS_V         | info    | iteration making no progress:\t try without scaling at all.",
  };
  const std::string discontinuous =
      "LOG_NLS_V         | info    |  - iteration making no progress:\t try to solve a "
      "discontinuous system.";
  const std::string oldValues =
      "LOG_NLS_V         | info    |  - iteration making no progress:\t use old values instead "
      "extrapolated.";
  struct Case {
    const char* what;
    bool discrete;
    bool initial;
    int restarts;
  };
  // The discrete call logs 335 - 293 = 42 lines more, one for each pass through the first group.
  // The 42 passes of six restarts make 252; the other 41 lie between passes and include the five
  // tolerance reductions.
  const Case cases[] = {
      {"continuous", false, false, 293},
      // Every pass of the first group adds the discontinuous try.
      {"discrete call", true, false, 335},
      {"initialization", false, true, 293},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useStream[LOG_NLS_V] = 1;
    useStream[LOG_NLS] = 1;
    NlsFixture f(1);
    InfoFileNames names(f.description, 33, {"x"});
    // x^2 + 1 has no root.
    f.residual = [](const double* x, double* res) { res[0] = x[0] * x[0] + 1.0; };
    f.useAnalyticJacobian([](const double* x, double* jac) { jac[0] = 2.0 * x[0]; });
    // The discrete flag adds a restart to each pass, while the initial flag leaves the chain alone
    // and silences the final warning.
    f.state.discreteCall = c.discrete ? 1 : 0;
    f.state.initial = c.initial ? 1 : 0;
    f.start({1.0});
    FallbackSlot hybrid(f);
    std::string out = stdoutOf([&] { EXPECT_EQ(hybrid.solve(), 0); });

    std::vector<std::string> chain = linesWith(out, "iteration making no progress");
    std::vector<std::string> expected = firstGroup;
    if (c.discrete) expected.push_back(discontinuous);
    // The expected start of the chain is one full pass, the switch to the old values, and a second
    // pass, which shows that the switch begins the group again.
    expected.push_back(oldValues);
    expected.insert(expected.end(), firstGroup.begin(), firstGroup.end());
    // Guards the iterator arithmetic below, which would run past the end of a shorter chain.
    ASSERT_GT(chain.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.begin() + expected.size()), expected);
    EXPECT_EQ(static_cast<int>(chain.size()), c.restarts);
    EXPECT_EQ(chain.back(), c.discrete ? discontinuous : firstGroup.back());
    // Each reduction loosens the tolerance tenfold from the 1e-12 set at creation; after 1e-7 the
    // solver gives up.
    EXPECT_EQ(linesWith(out, "reduce the tolerance slightly"),
              (std::vector<std::string>{
                  "LOG_NLS_V         | info    |  - iteration making no progress:\t reduce the "
                  "tolerance slightly to 1.000000e-11.",
                  "LOG_NLS_V         | info    |  - iteration making no progress:\t reduce the "
                  "tolerance slightly to 1.000000e-10.",
                  "LOG_NLS_V         | info    |  - iteration making no progress:\t reduce the "
                  "tolerance slightly to 1.000000e-09.",
                  "LOG_NLS_V         | info    |  - iteration making no progress:\t reduce the "
                  "tolerance slightly to 1.000000e-08.",
                  "LOG_NLS_V         | info    |  - iteration making no progress:\t reduce the "
                  "tolerance slightly to 1.000000e-07.",
              }));
    EXPECT_NE(out.find("LOG_NLS_V         | info    | ### No Solution! ###\n"
                       "|                 | |       |  after " +
                       std::to_string(c.restarts) + " restarts\n"),
              std::string::npos);
    // A failure during initialization is not reported here as a warning, so the count is 0 in that
    // case.
    EXPECT_EQ(count(out,
                    "LOG_NLS           | warning | Error solving nonlinear system 33 at time "
                    "0.5\n"),
              c.initial ? 0 : 1);
    // MINPACK's own step bound and mode come back; the scaling stays as the
    // last restart left it.
    EXPECT_EQ(hybrid->factor, 100.0);
    EXPECT_EQ(hybrid->mode, 1);
    EXPECT_EQ(hybrid->useXScaling, 0);
    // The system's counter started at zero, so it has to match the fixture's own count of model
    // calls over all restarts.
    EXPECT_EQ(f.system.numberOfFEval, static_cast<uint32_t>(f.residualCalls));
    EXPECT_GT(f.system.numberOfIterations, 0u);
    EXPECT_FALSE(f.escaped);
  }
}

TEST_F(HybridSolverTest, StartAtTheRootIsAcceptedAfterOneRunAndCounted) {
  NlsFixture f(1);
  f.residual = [](const double* x, double* res) { res[0] = x[0] - 1.0; };
  f.useAnalyticJacobian([](const double*, double* jac) { jac[0] = 1.0; });
  f.start({1.0});
  FallbackSlot hybrid(f);
  // Non-zero counters show whether the solver adds to them or overwrites them.
  f.system.numberOfFEval = 7;
  f.system.numberOfIterations = 3;
  EXPECT_EQ(hybrid.solve(), 1);
  EXPECT_EQ(f.xSol[0], 1.0);
  // MINPACK's evaluations and the one at the accepted point, added to what
  // the system counted before.
  EXPECT_EQ(f.system.numberOfFEval, 7u + static_cast<uint32_t>(f.residualCalls));
  EXPECT_EQ(f.system.numberOfIterations, 3u + static_cast<uint32_t>(hybrid->nfev));
  EXPECT_EQ(hybrid->numberOfResidualCalls, f.residualCalls);
}

TEST_F(HybridSolverTest, DiscreteCallMeasuresTheUnscaledSolutionAndUpdatesThePreRelations) {
  NlsFixture f(1);
  std::vector<double> unscaledSeen;
  f.residual = [&f, &unscaledSeen](const double* x, double* res) {
    // Records just the evaluations made with the solving flag off, which leaves out those MINPACK
    // asks for while the flag is on.
    if (f.state.solvingSystem == 0) unscaledSeen.push_back(x[0]);
    f.relations[0] = x[0] > 2.0 ? 1 : 0;
    res[0] = x[0] - 3.0;
  };
  f.useAnalyticJacobian([](const double*, double* jac) { jac[0] = 1.0; });
  // With a nominal value of 10, MINPACK works on x / 10, so the root 3 appears to it as 0.3.
  f.nominal[0] = 10.0;
  f.state.discreteCall = 1;
  f.state.solvingSystem = 1;
  f.start({1.0});
  FallbackSlot hybrid(f);
  EXPECT_EQ(hybrid.solve(), 1);
  EXPECT_NEAR(f.xSol[0], 3.0, 1e-12);
  // The residual at the run's end point, with the solving flag off and the
  // unknowns taken as they are (scaled by 10 they would read 30): once for
  // the relations, once to accept the point.
  ASSERT_GE(unscaledSeen.size(), 2u);
  // The last two entries are the ones meant; the size check above keeps the index size() - 2 from
  // wrapping around.
  EXPECT_NEAR(unscaledSeen[unscaledSeen.size() - 2], 3.0, 1e-12);
  EXPECT_NEAR(unscaledSeen.back(), 3.0, 1e-12);
  // The relation x > 2 is true at the root, and the evaluation there has to reach the previous
  // values as well.
  EXPECT_EQ(f.relationsPre[0], 1);
  // Scaling is switched off for the check of the end point and has to be on again afterwards.
  EXPECT_EQ(hybrid->useXScaling, 1);
}

TEST_F(HybridSolverTest, AssertionInTheFallbackIsReportedOnceAndRetriedFromTheOldValues) {
  struct Case {
    const char* what;
    bool initial;
    std::string warning;
  };
  const std::string advice =
      "|                 | |       | | The non-linear solver tries to solve the problem that could "
      "take some time.\n"
      "|                 | |       | | It could help to provide better start-values for the "
      "iteration variables.\n"
      "|                 | |       | | For more information simulate with -lv LOG_NLS_V\n";
  const Case cases[] = {
      {"during the simulation", false,
       "stdout            | warning | While solving non-linear system an assertion failed at time "
       "0.5.\n" +
           advice},
      {"during initialization", true,
       "stdout            | warning | While solving non-linear system an assertion failed during "
       "initialization.\n" +
           advice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useStream[LOG_STDOUT] = 1;
    NlsFixture f(1);
    f.residual = [&f](const double* x, double* res) {
      // The first evaluation fails and later ones succeed, so exactly one retry is needed.
      if (f.residualCalls == 1) f.raise();
      res[0] = x[0] - 1.0;
    };
    f.useAnalyticJacobian([](const double*, double* jac) { jac[0] = 1.0; });
    f.state.initial = c.initial ? 1 : 0;
    f.start({3.0});
    // Differs from the start value 3, so the recorded points tell which of the two the retry used.
    f.xOld[0] = 2.0;
    FallbackSlot hybrid(f);
    std::string out = stdoutOf([&] { EXPECT_EQ(hybrid.solve(), 1); });
    // Comparing the whole output also proves that the warning appears once and that nothing else
    // is printed.
    EXPECT_EQ(out, "assert            | debug   | model error\n" + c.warning);
    EXPECT_EQ(f.xSol[0], 1.0);
    // The retry starts from the old values, and a run that then succeeds
    // makes its point the old values.
    ASSERT_GE(f.points.size(), 2u);
    EXPECT_EQ(f.points[0][0], 3.0);
    EXPECT_EQ(f.points[1][0], 2.0);
    EXPECT_EQ(f.xOld[0], 1.0);
  }
}

TEST_F(HybridSolverTest, AssertionsThatKeepFailingAllowOneRetryMoreThanUnknowns) {
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    useStream[LOG_STDOUT] = 1;
    useStream[LOG_NLS_V] = 1;
    NlsFixture f(n);
    // No point is ever accepted, so the solver runs through its retries and has to return 0 by
    // itself.
    f.residual = [&f](const double*, double*) { f.raise(); };
    f.start(std::vector<double>(static_cast<size_t>(n), 1.0));
    FallbackSlot hybrid(f);
    std::string out = stdoutOf([&] { EXPECT_EQ(hybrid.solve(), 0); });
    std::vector<std::string> retries;
    // One unknown allows two retries and two unknowns allow three; the exact list also fails on a
    // retry too many.
    for (int k = 1; k <= n + 1; ++k) {
      retries.push_back(
          "LOG_NLS_V         | info    |  - try to handle a problem with a called assert vary "
          "initial value a bit. (Retry: " +
          std::to_string(k) + ")");
    }
    EXPECT_EQ(linesWith(out, "try to handle a problem with a called assert"), retries);
    // The warning is given for the first failure and not repeated by the retries.
    EXPECT_EQ(count(out, "| While solving non-linear system an assertion failed"), 1);
    EXPECT_EQ(count(out, "After assertions failed"), 0);
    EXPECT_FALSE(f.escaped);
  }
}

TEST_F(HybridSolverTest, PointRefusedOnceMinpackIsDoneEndsAfterItsRetries) {
  struct Case {
    const char* what;
    bool discrete;
  };
  for (const Case& c : {Case{"continuous", false}, Case{"discrete call", true}}) {
    SCOPED_TRACE(c.what);
    useStream[LOG_NLS_V] = 1;
    NlsFixture f(1);
    // MINPACK reaches the root of x - 1 and never sees the model raise (its
    // difference quotients step past the root); the evaluation at the root
    // with the solving flag off always does. Retried from the root, MINPACK
    // ends there again without an error.
    f.residual = [&f](const double* x, double* res) {
      // Both conditions are needed: the flag spares MINPACK's own evaluations, and the narrow
      // window spares the difference quotients, which also run with the flag off.
      if (f.state.solvingSystem == 0 && std::fabs(x[0] - 1.0) < 1e-9) f.raise();
      res[0] = x[0] - 1.0;
    };
    f.state.discreteCall = c.discrete ? 1 : 0;
    f.start({3.0});
    f.xOld[0] = 2.0;
    FallbackSlot hybrid(f);
    std::string out = stdoutOf([&] { EXPECT_EQ(hybrid.solve(), 0); });
    // The same limit of n + 1 applies to a point refused after MINPACK has finished: two retries
    // for one unknown. Without a limit here the loop would never end, as each retry reaches the
    // same root.
    EXPECT_EQ(linesWith(out, "try to handle a problem with a called assert"),
              (std::vector<std::string>{
                  "LOG_NLS_V         | info    |  - try to handle a problem with a called assert "
                  "vary initial value a bit. (Retry: 1)",
                  "LOG_NLS_V         | info    |  - try to handle a problem with a called assert "
                  "vary initial value a bit. (Retry: 2)",
              }));
    // The message follows a MINPACK run without an error, so it appears even though the point is
    // refused afterwards.
    EXPECT_GT(count(out,
                    "| After assertions failed, found a solution for which assertions did "
                    "not fail.\n"),
              0);
    EXPECT_EQ(count(out, "| ### No Solution! ###\n"), 1);
    EXPECT_FALSE(f.escaped);
  }
}

TEST_F(HybridSolverTest, AnalyticAndNumericalJacobianAgreeOnTheUnknownsMinpackSees) {
  struct Case {
    const char* what;
    int useXScaling;
    double scale[2];
  };
  const Case cases[] = {
      {"scaled unknowns", 1, {4.0, 0.25}},
      {"unscaled unknowns", 0, {1.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Row 0 holds the numerical Jacobian and row 1 the analytic one, indexed by the loop variable.
    double jacobians[2][4] = {};
    for (int analytic = 0; analytic < 2; ++analytic) {
      NlsFixture f(2);
      std::vector<bool> solvingSeen;
      f.residual = [&f, &solvingSeen](const double* x, double* res) {
        solvingSeen.push_back(f.state.solvingSystem != 0);
        res[0] = x[0] * x[0] + x[1] - 3.0;
        res[1] = x[0] * x[1] - 1.0;
      };
      if (analytic) {
        f.useAnalyticJacobian([](const double* x, double* jac) {
          jac[0] = 2.0 * x[0];
          jac[1] = x[1];
          jac[2] = 1.0;
          jac[3] = x[0];
        });
      }
      FallbackSlot hybrid(f);
      hybrid->useXScaling = c.useXScaling;
      hybrid->xScalefactors[0] = c.scale[0];
      hybrid->xScalefactors[1] = c.scale[1];
      // No solve runs in this test, so the flag is set by hand to make its switching visible.
      f.state.solvingSystem = 1;
      // The point (2, 0.5) as MINPACK sees it.
      const double x[2] = {2.0 / c.scale[0], 0.5 / c.scale[1]};
      double fvec[2];
      const int n = 2;
      const int residualFlag = 1;
      const int jacobianFlag = 2;
      // The last member is the number of the system, the same 0 that FallbackSlot passes to
      // solveHybrd.
      ResidualUserData user{&f.data, &f.threadData, 0};
      // The residual request comes first, so fvec holds the residual at this point before the
      // Jacobian is asked for.
      wrapper_fvec_hybrj(&n, x, fvec, hybrid->fjac, &hybrid->ldfjac, &residualFlag, &user);
      // The model has to see the unscaled point. With scales 4 and 0.25, MINPACK passes (0.5, 2)
      // and the model gets (2, 0.5).
      EXPECT_EQ(f.points.back(), (std::vector<double>{2.0, 0.5}));
      EXPECT_EQ(fvec[0], 1.5);
      EXPECT_EQ(fvec[1], 0.0);
      // Forgets the residual request, so the flags checked below come from the Jacobian request
      // alone.
      solvingSeen.clear();
      wrapper_fvec_hybrj(&n, x, fvec, hybrid->fjac, &hybrid->ldfjac, &jacobianFlag, &user);
      for (int k = 0; k < 4; ++k) {
        jacobians[analytic][k] = hybrid->fjac[k];
        EXPECT_EQ(hybrid->fjacobian[k], hybrid->fjac[k]) << k;
      }
      EXPECT_EQ(f.system.numberOfJEval, 1u);
      // The solving flag is off while the Jacobian is taken, back afterwards.
      ASSERT_FALSE(solvingSeen.empty());
      for (bool solving : solvingSeen) EXPECT_FALSE(solving);
      EXPECT_EQ(f.state.solvingSystem, 1);
    }
    // d res / d (x / scale) at (2, 0.5), column by column.
    const double expected[4] = {4.0 * c.scale[0], 0.5 * c.scale[0], 1.0 * c.scale[1],
                                2.0 * c.scale[1]};
    for (int k = 0; k < 4; ++k) {
      // The analytic entries have to match to rounding, while difference quotients get a relative
      // tolerance. No expected entry is zero, so that tolerance never collapses to nothing.
      EXPECT_DOUBLE_EQ(jacobians[1][k], expected[k]) << k;
      EXPECT_NEAR(jacobians[0][k], expected[k], 1e-5 * std::fabs(expected[k])) << k;
    }
  }
}

TEST_F(HybridSolverTest, ResidualRequestsHandTheModelTheLambdaSlotAndOtherRequestsRaise) {
  for (int useXScaling : {1, 0}) {
    SCOPED_TRACE(useXScaling);
    // Lambda is the system's second iteration variable, held at 1.
    NlsFixture f(2, 1);
    f.system.homSupport = 1;
    f.residual = [](const double* x, double* res) { res[0] = x[0] - 2.0 * x[1]; };
    // Lambda starts at 0 here, which would put the root at 0. The solver has to use 1 instead,
    // giving x[0] = 2 * 1 = 2.
    f.start({0.5, 0.0});
    FallbackSlot hybrid(f);
    hybrid->useXScaling = useXScaling;
    EXPECT_EQ(hybrid.solve(), 1);
    EXPECT_NEAR(f.xSol[0], 2.0, 1e-12);
    ASSERT_FALSE(f.points.empty());
    // Every evaluation is checked, not just the last, since a wrong lambda along the way would
    // mean solving another system.
    for (const std::vector<double>& point : f.points) EXPECT_EQ(point[1], 1.0);
  }

  NlsFixture f(1);
  f.residual = [](const double* x, double* res) { res[0] = x[0]; };
  FallbackSlot hybrid(f);
  const int n = 1;
  // Neither the residual request 1 nor the Jacobian request 2; the message ends with this number.
  const int iflag = 3;
  double x = 0.0;
  double fvec = 0.0;
  ResidualUserData user{&f.data, &f.threadData, 0};
  // Starts as true, so the check below can pass just when jex_protect reports the error.
  bool completed = true;
  std::string out = stdoutOf([&] {
    completed = jex_protect(&f.threadData, Protect::Innermost, kKeepStage, [&] {
      wrapper_fvec_hybrj(&n, &x, &fvec, hybrid->fjac, &hybrid->ldfjac, &iflag, &user);
    });
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(out,
            "assert            | debug   | Well, this is embarrasing. The non-linear solver should "
            "never call this case.3\n");
}

}  // namespace
