/*
 * Runs homotopyAlgorithm on systems small enough to follow by hand and checks the end point, the
 * status in info, the step sizes, the log text and the exported path. All tests but the last have
 * preparePath fill the solver record and then call the algorithm directly; the last goes through
 * f.solve(), so that the Newton runs around the path are covered too. The residual has to be set
 * before preparePath, which evaluates it at the start for the Newton and fixed-point homotopies.
 * Log streams have to be switched on before the run, because the tests read steps and failure
 * reasons back from the captured output.
 */
#include "solvers/homotopy_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/model_callbacks.h"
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
using vux_test::linesWith;
using vux_test::readTextFile;
using vux_test::stdoutOf;
using vux_test::withoutModelErrors;

namespace {

class HomotopyPathTest : public vux_test::RuntimeTest {};

// Newton and FixedPoint deform the system's residual from the start point with an artificial
// lambda. Model takes the residual as it is, because there lambda is already one of the system's
// own variables.
enum class Homotopy { Newton, FixedPoint, Model };

// The record as solveHomotopy leaves it before a path run from `start`.
HomotopySolverData* preparePath(NlsFixture& f, Homotopy kind, const std::vector<double>& start,
                                double direction = 1.0) {
  // The arrays belong to the record that the fixture hands out and are only filled here. n counts
  // the unknowns without lambda, so index n is the slot for lambda.
  HomotopySolverData* R = f.solver();
  const int n = static_cast<int>(R->n);
  R->data = &f.data;
  R->threadData = &f.threadData;
  R->sysNumber = 0;
  R->equationIndex = 33;
  R->timeValue = 0.5;
  R->minValue = f.system.min;
  R->maxValue = f.system.max;
  R->residualFunc = wrapper_fvec;
  R->constraintResidualFunc = wrapper_fvec_constraints;
  R->jacobianFunc = wrapper_fvec_der;
  R->info = 0;
  vecConst(static_cast<int>(R->m), 1.0, R->ones);
  // start must hold at least n values, since it is indexed without a check. The scale is the
  // larger of the start's magnitude and the nominal value, so a start of 0 falls back to the
  // nominal: -2 with a nominal of 1 gives 2, and 0 gives 1.
  for (int i = 0; i < n; ++i) {
    R->x0[i] = start[i];
    R->x[i] = start[i];
    R->xScaling[i] = std::fmax(std::fabs(start[i]), f.nominal[i]);
  }
  // Lambda runs from 0 to 1 and so needs no scaling.
  R->xScaling[n] = 1.0;
  // The sign picks which way along the curve the first step goes: with x = 2 lambda, 1.0 leads to
  // lambda 0.1 after the first step and -1.0 to -0.1.
  R->startDirection = direction;
  R->initHomotopy = kind == Homotopy::Model ? 1 : 0;
  switch (kind) {
    case Homotopy::Newton:
      R->h_function = wrapper_fvec_homotopy_newton;
      R->hJac_dh = wrapper_fvec_homotopy_newton_der;
      break;
    case Homotopy::FixedPoint:
      R->h_function = wrapper_fvec_homotopy_fixpoint;
      R->hJac_dh = wrapper_fvec_homotopy_fixpoint_der;
      break;
    case Homotopy::Model:
      R->h_function = wrapper_fvec;
      R->hJac_dh = wrapper_fvec_der;
      break;
  }
  // The artificial homotopies need the residual at the start, which is -4 for 2x - 4 from 0. It is
  // kept in fx0 as well as in f1. The model's own homotopy is left out, as its functions are the
  // plain residual and Jacobian wrappers.
  if (kind != Homotopy::Model) {
    wrapper_fvec(R, R->x0, R->f1);
    vecCopy(n, R->f1, R->fx0);
  }
  // Cleared last, so that the evaluation at the start just above does not show up in the recorded
  // points or counters of the run itself.
  f.points.clear();
  f.residualCalls = 0;
  f.jacobianCalls = 0;
  return R;
}

bool endsWith(const std::string& out, const std::string& tail) {
  // The size test has to come first: the subtraction is unsigned and would wrap for an output
  // shorter than the tail, and compare throws when its position is past the end.
  return out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0;
}

// 2x - 4: under the Newton homotopy from 0 the path is the line x = 2 lambda.
void linearModel(NlsFixture& f) {
  f.residual = [](const double* x, double* res) { res[0] = 2.0 * x[0] - 4.0; };
  f.useAnalyticJacobian([](const double*, double* jac) { jac[0] = 2.0; });
}

// x^2 - 4 from 1: a curved path to the root 2.
void squareModel(NlsFixture& f) {
  // Setting x^2 - 4 equal to -3 (1 - lambda) gives x = sqrt(1 + 3 lambda), which is 1 at lambda 0
  // and 2 at lambda 1.
  f.residual = [](const double* x, double* res) { res[0] = x[0] * x[0] - 4.0; };
  f.useAnalyticJacobian([](const double* x, double* jac) { jac[0] = 2.0 * x[0]; });
}

// Closes the log of a run on success and on failure alike, so the expected tails end with it.
constexpr const char* kSeparatorLine =
    "LOG_NLS_HOMOTOPY  | info    | ======================================================\n";

TEST_F(HomotopyPathTest, NewtonHomotopyOfALinearSystemDoublesTauAndEndsExactlyAtOne) {
  useStream[LOG_NLS_HOMOTOPY] = 1;
  NlsFixture f(1);
  linearModel(f);
  HomotopySolverData* R = preparePath(f, Homotopy::Newton, {0.0});
  std::string out = stdoutOf([&] { homotopyAlgorithm(R, R->x); });

  EXPECT_EQ(R->info, 1);
  EXPECT_NEAR(R->x[0], 2.0, 1e-14);
  // Lambda advances by half of tau on this line: steps of 0.2, 0.4 and 0.8 lead to 0.1, 0.3 and
  // 0.7. A full fourth step of 1.6 would reach 1.5, so only the remaining 0.3 is taken.
  EXPECT_EQ(linesWith(out, "homotopy parameter lambda = "),
            (std::vector<std::string>{
                "LOG_NLS_HOMOTOPY  | info    | homotopy parameter lambda = 0",
                "LOG_NLS_HOMOTOPY  | info    | homotopy parameter lambda = 0.1",
                "LOG_NLS_HOMOTOPY  | info    | homotopy parameter lambda = 0.3",
                "LOG_NLS_HOMOTOPY  | info    | homotopy parameter lambda = 0.7",
                "LOG_NLS_HOMOTOPY  | info    | homotopy parameter lambda = 1",
            }));
  // Every corrector is accepted at its first test with bend 0; the fourth
  // step is cut to end at lambda 1 and then corrects with lambda held.
  EXPECT_EQ(count(out, "| bend  =   0.0000000000e+00\n"), 4);
  EXPECT_EQ(count(out, "| Iteration:  2\n"), 0);
  // Tau is doubled after each accepted step, starting from 0.2. The last value is smaller than the
  // one before it because the shortened step of 0.6 is what gets doubled to 1.2.
  EXPECT_EQ(linesWith(out, "new tau ="),
            (std::vector<std::string>{
                "LOG_NLS_HOMOTOPY  | info    | new tau =   4.0000000000e-01",
                "LOG_NLS_HOMOTOPY  | info    | new tau =   8.0000000000e-01",
                "LOG_NLS_HOMOTOPY  | info    | new tau =   1.6000000000e+00",
                "LOG_NLS_HOMOTOPY  | info    | new tau =   1.2000000000e+00",
            }));
  // The record keeps the tau of the step that was really taken, 0.3 of lambda at half of tau per
  // step, and not the doubled value printed after it.
  EXPECT_NEAR(R->tau, 0.6, 1e-15);
  EXPECT_EQ(linesWith(out, "Force '-homBacktraceStrategy=fix'"),
            (std::vector<std::string>{
                "LOG_NLS_HOMOTOPY  | info    | Force '-homBacktraceStrategy=fix' and fix lambda, "
                "because this is the last step!"}));
  EXPECT_TRUE(endsWith(out,
                       "LOG_NLS_HOMOTOPY  | info    | homotopy parameter lambda = 1\n"
                       "LOG_NLS_HOMOTOPY  | info    | HOMOTOPY ALGORITHM SUCCEEDED\n" +
                           std::string(kSeparatorLine)))
      << out;
}

TEST_F(HomotopyPathTest, FixedPointHomotopyReachesLambdaOne) {
  NlsFixture f(2);
  f.residual = [](const double* x, double* res) {
    res[0] = x[0] * x[0] + x[1] * x[1] - 4.0;
    res[1] = x[0] - x[1];
  };
  // The matrix is stored column by column: the first two entries are the derivatives of both
  // residuals by x[0], the last two those by x[1].
  f.useAnalyticJacobian([](const double* x, double* jac) {
    jac[0] = 2.0 * x[0];
    jac[1] = 1.0;
    jac[2] = 2.0 * x[1];
    jac[3] = -1.0;
  });
  HomotopySolverData* R = preparePath(f, Homotopy::FixedPoint, {1.0, 0.5});
  homotopyAlgorithm(R, R->x);
  EXPECT_EQ(R->info, 1);
  // With two unknowns, index 2 of the path point is lambda. The comparison is exact because the
  // last step holds lambda at 1 while it corrects the unknowns.
  EXPECT_EQ(R->y0[2], 1.0);
  // The path from this start ends at the root (-sqrt 2, -sqrt 2).
  EXPECT_NEAR(R->x[0], R->x[1], 1e-12);
  EXPECT_NEAR(R->x[0] * R->x[0] + R->x[1] * R->x[1], 4.0, 1e-12);
}

TEST_F(HomotopyPathTest, RejectedCorrectorKeepsThePointAndTheTangentAndShrinksTau) {
  useStream[LOG_NLS_HOMOTOPY] = 1;
  NlsFixture f(1);
  // A steep atan: the path turns sharply near its end.
  f.residual = [](const double* x, double* res) { res[0] = std::atan(10.0 * (x[0] - 1.0)); };
  f.useAnalyticJacobian([](const double* x, double* jac) {
    const double u = 10.0 * (x[0] - 1.0);
    jac[0] = 10.0 / (1.0 + u * u);
  });
  HomotopySolverData* R = preparePath(f, Homotopy::Newton, {-2.0});
  std::string out = stdoutOf([&] { homotopyAlgorithm(R, R->x); });
  EXPECT_EQ(R->info, 1);
  EXPECT_NEAR(R->x[0], 1.0, 1e-12);

  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  const std::string rejected =
      "LOG_NLS_HOMOTOPY  | info    | The relation between the vector length of corrector step "
      "and predictor step is too big:";
  // Finds the first rejection. The lines after it are addressed by offset: the decision to shrink
  // at 2, the old tau at 3, the new tau at 4 and the retry from 5 on. Without a rejection, at
  // stops at lines.size() and the assertion below ends the test before an offset is used.
  size_t at = 0;
  while (at < lines.size() && lines[at] != rejected) ++at;
  ASSERT_LT(at + 4, lines.size()) << out;
  EXPECT_EQ(lines[at + 2],
            "LOG_NLS_HOMOTOPY  | info    | --- decreasing step size tau in corrector step!");
  // Takes the number after the equals sign; atof skips the padding blanks in front of it.
  const double oldTau = std::atof(lines[at + 3].substr(lines[at + 3].find('=') + 1).c_str());
  const double newTau = std::atof(lines[at + 4].substr(lines[at + 4].find('=') + 1).c_str());
  // A rejected corrector divides tau by 10, unlike a predictor failure, which halves it. The
  // tolerance is relative to the old tau because both values were read back from text printed with
  // ten decimals.
  EXPECT_NEAR(newTau, oldTau / 10.0, 1e-10 * oldTau);

  // The retry starts from the same point along the same tangent.
  std::string lambdaBefore;
  // Keeps the last lambda printed before the rejection, which belongs to the point where the
  // failed step began. Seeing the same line again at the retry shows that the point was not
  // advanced.
  for (size_t k = 0; k < at; ++k) {
    if (lines[k].find("homotopy parameter lambda = ") != std::string::npos) lambdaBefore = lines[k];
  }
  size_t retry = at + 5;
  ASSERT_LT(retry, lines.size());
  EXPECT_EQ(lines[retry], lambdaBefore);
  // Looks only at the lines up to the next corrector. A tangent printed in that stretch would mean
  // it had been computed anew instead of reused.
  for (size_t k = retry; k < lines.size(); ++k) {
    if (lines[k].find("Newton iteration for corrector step begins!") != std::string::npos) break;
    EXPECT_EQ(lines[k].find("tangent vector with original scaling:"), std::string::npos) << k;
  }
}

TEST_F(HomotopyPathTest, FailuresEndTheRunWithTheirMessages) {
  // Left by the solver driver before the run; only some failures change it.
  constexpr int kUntouched = 0;
  struct Case {
    const char* what;
    std::function<void(NlsFixture&)> model;
    double start;
    double direction;
    int maxSteps;  // the record's iteration limit, which bounds the steps
    int info;
    std::string tail;
  };
  // 1e6 (x^2 - 4): no predictor point down to the smallest step is close
  // enough to the path to be accepted before the corrector differentiates.
  auto steep = [](NlsFixture& f) {
    f.residual = [](const double* x, double* res) { res[0] = 1e6 * (x[0] * x[0] - 4.0); };
  };
  // With atTheStart the model raises at the first Jacobian, so no tangent can be formed. Without
  // it the Jacobian works while the last recorded point is still the start 1.0 and raises once the
  // predictor has moved away. The fixture is captured by reference and has to outlive the
  // callback.
  auto jacobianRaising = [steep](NlsFixture& f, bool atTheStart) {
    steep(f);
    f.useAnalyticJacobian([&f, atTheStart](const double* x, double* jac) {
      if (atTheStart || f.points.back()[0] != 1.0) f.raise();
      jac[0] = 2e6 * x[0];
    });
  };
  auto jacobianNaN = [](NlsFixture& f) {
    squareModel(f);
    f.useAnalyticJacobian([](const double*, double* jac) { jac[0] = std::nan(""); });
  };
  // From 3 the tangent's free coordinate is lambda, which the corrector then
  // holds while it solves with the Jacobian.
  auto jacobianNaNAwayFromTheStart = [](NlsFixture& f) {
    // At 3 the residual is 5, so the tangent obeys 6 dx + 5 dlambda = 0 and lambda changes more
    // than x. The Jacobian stays finite exactly at 3, which lets that tangent be computed before
    // the corrector meets the NaN.
    squareModel(f);
    f.useAnalyticJacobian(
        [](const double* x, double* jac) { jac[0] = x[0] != 3.0 ? std::nan("") : 2.0 * x[0]; });
  };
  // The first two cases fail while the first tangent is formed and set info to -1; the other four
  // fail later and leave it as it was. With the linear model, two steps end at lambda 0.3, where
  // the limit of 2 stops the run. In the negative direction lambda goes through -0.1, -0.3 and
  // -0.7 to -1.5, the first value below -1.
  const Case cases[] = {
      {"no Jacobian at the start", [&](NlsFixture& f) { jacobianRaising(f, true); }, 1.0, 1.0, 100,
       -1,
       "LOG_NLS_HOMOTOPY  | info    | Assert, when calculating Jacobian!\n"
       "LOG_NLS_HOMOTOPY  | info    | Homotopy algorithm did not converge\n" +
           std::string(kSeparatorLine)},
      {"a tangent that is not a number", jacobianNaN, 1.0, 1.0, 100, -1,
       "LOG_NLS_HOMOTOPY  | info    | System singular and not solvable!\n"
       "LOG_NLS_HOMOTOPY  | info    | Homotopy algorithm did not converge\n" +
           std::string(kSeparatorLine)},
      {"too many steps", linearModel, 0.0, 1.0, 2, kUntouched,
       "LOG_NLS_HOMOTOPY  | info    | homotopy parameter lambda = 0.3\n"
       "LOG_NLS_HOMOTOPY  | info    | Homotopy algorithm did not converge: numSteps =  2\n" +
           std::string(kSeparatorLine)},
      {"lambda below -1", linearModel, 0.0, -1.0, 100, kUntouched,
       "LOG_NLS_HOMOTOPY  | info    | homotopy parameter lambda = -1.5\n"
       "LOG_NLS_HOMOTOPY  | info    | Homotopy algorithm did not converge: lambda =   "
       "-1.5000000000e+00\n" +
           std::string(kSeparatorLine)},
      // A corrector cut short by the model shortens the step; it does not
      // count as a path that stands still.
      {"no Jacobian in the corrector", [&](NlsFixture& f) { jacobianRaising(f, false); }, 1.0, 1.0,
       100, kUntouched,
       "LOG_NLS_HOMOTOPY  | info    | homotopy parameter lambda = 0\n"
       "LOG_NLS_HOMOTOPY  | info    | Homotopy algorithm did not converge: iter =  10\n" +
           std::string(kSeparatorLine)},
      {"a corrector that cannot move", jacobianNaNAwayFromTheStart, 3.0, 1.0, 100, kUntouched,
       "LOG_NLS_HOMOTOPY  | info    | \n"
       "|                 | |       | INCREMENT ZERO: Homotopy algorithm did not converge\n" +
           std::string(kSeparatorLine)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useStream[LOG_NLS_HOMOTOPY] = 1;
    NlsFixture f(1);
    c.model(f);
    HomotopySolverData* R = preparePath(f, Homotopy::Newton, {c.start}, c.direction);
    R->maxNumberOfIterations = c.maxSteps;
    // Set explicitly, so that a case expecting this value shows that the algorithm did not write
    // info.
    R->info = kUntouched;
    std::string out = stdoutOf([&] { homotopyAlgorithm(R, R->x); });
    EXPECT_EQ(R->info, c.info);
    EXPECT_TRUE(endsWith(out, c.tail)) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    EXPECT_EQ(count(out, "HOMOTOPY ALGORITHM SUCCEEDED"), 0);
    // The caller's vector is also the output argument, so a failed run must leave the start in it
    // and not a point from partway along the path.
    EXPECT_EQ(R->x[0], c.start);
  }
}

TEST_F(HomotopyPathTest, PredictorHalvesTauWhileTheModelRaises) {
  useStream[LOG_NLS_HOMOTOPY] = 1;
  NlsFixture f(1);
  f.residual = [&f](const double* x, double* res) {
    // The path from 1 climbs towards 2, so predictor points lie above 1 and raise, while the start
    // itself can still be evaluated. The analytic Jacobian below never raises, so the first
    // tangent is available.
    if (x[0] > 1.0) f.raise();
    res[0] = x[0] * x[0] - 4.0;
  };
  f.useAnalyticJacobian([](const double* x, double* jac) { jac[0] = 2.0 * x[0]; });
  HomotopySolverData* R = preparePath(f, Homotopy::Newton, {1.0});
  std::string out = stdoutOf([&] { homotopyAlgorithm(R, R->x); });
  EXPECT_EQ(R->info, -1);
  // 0.2 halved until it is no longer above the smallest step 1e-4.
  const std::vector<std::string> halved = linesWith(out, "new tau =");
  // Ten halvings give 0.2 / 1024 = 1.953125e-4, still above 1e-4. The eleventh gives 9.765625e-5,
  // and after that tau may not shrink again.
  ASSERT_EQ(halved.size(), 11u);
  EXPECT_EQ(halved.front(), "LOG_NLS_HOMOTOPY  | info    | new tau =   1.0000000000e-01");
  EXPECT_EQ(halved.back(), "LOG_NLS_HOMOTOPY  | info    | new tau =   9.7656250000e-05");
  EXPECT_EQ(count(out, "| Assert, when calculating function value!\n"), 11);
  EXPECT_EQ(count(out, "| --- decreasing step size tau in predictor step!\n"), 11);
  EXPECT_TRUE(endsWith(out,
                       "LOG_NLS_HOMOTOPY  | info    | Assert, because tau cannot be decreased "
                       "anymore and current tau already failed!\n"
                       "LOG_NLS_HOMOTOPY  | info    | Homotopy algorithm did not converge\n" +
                           std::string(kSeparatorLine)));
}

// The model's own homotopy: lambda is the system's second iteration variable.
struct ModelCase {
  const char* what;
  std::function<void(NlsFixture&)> model;
  double direction;
  int maxSteps;
  bool neverAccepted;  // a corrector tolerance of 0, with this smallest tau
  double tauMin;
  std::string warning;
};

// Here a failure has to reach the user without the homotopy log: only the assert stream is
// switched on, and each case expects one warning with the reason and the command-line flags that
// may help.
TEST_F(HomotopyPathTest, FailuresOfTheModelsOwnHomotopyAreWarnings) {
  auto line = [](NlsFixture& f) {
    f.residual = [](const double* x, double* res) { res[0] = x[0] - 2.0 * x[1]; };
  };
  // The path is x = 2 lambda + lambda^2. Its bend keeps the predictor, which follows the tangent,
  // off the path, so the corrector has real work to do; on the straight model the predictor
  // already lands on the path.
  auto curved = [](NlsFixture& f) {
    f.residual = [](const double* x, double* res) { res[0] = x[0] - 2.0 * x[1] - x[1] * x[1]; };
  };
  // The text blocks below are shared by several cases and joined in the order in which they are
  // printed. They are compared in full, so changing the wording of one block affects each case
  // that uses it.
  const std::string more =
      "|                 | |       | You can use -lv=LOG_INIT_HOMOTOPY,LOG_NLS_HOMOTOPY to get "
      "more information.\n";
  const std::string backtrace =
      "|                 | |       | You can also try to use another backtrace stategy in the "
      "corrector step with:\n"
      "|                 | |       | \t-homBacktraceStrategy=<fix|orthogonal>\n";
  const std::string newtonSteps =
      "|                 | |       | You can also try to allow more newton steps in the corrector "
      "step with:\n"
      "|                 | |       | \t-homMaxNewtonSteps=<value>\n"
      "|                 | |       | or change the tolerance for the solution with:\n"
      "|                 | |       | \t-homHEps=<value>\n";
  const std::string tauFlags =
      "|                 | |       | \t-homTauDecFac=<value>\n"
      "|                 | |       | \t-homTauDecFacPredictor=<value>\n"
      "|                 | |       | \t-homTauIncFac=<value>\n"
      "|                 | |       | \t-homTauIncThreshold=<value>\n"
      "|                 | |       | \t-homTauMax=<value>\n"
      "|                 | |       | \t-homTauMin=<value>\n"
      "|                 | |       | \t-homTauStart=<value>\n";
  // The first two cases differ only in the smallest tau. With homTauMin the shrinking tau hits its
  // limit before ten tries are used up; with 0 it can keep shrinking, so the limit of ten tries
  // ends the run.
  const ModelCase cases[] = {
      {"tau at its smallest", curved, 1.0, 100, true, homTauMin,
       "assert            | warning | Homotopy algorithm did not converge.\n"
       "|                 | |       | No solution for current step size tau found and tau cannot "
       "be decreased any further.\n"
       "|                 | |       | You can set the minimum step size tau with:\n"
       "|                 | |       | \t-homTauMin=<value>\n" +
           newtonSteps + backtrace + more},
      {"too many tries", curved, 1.0, 100, true, 0.0,
       "assert            | warning | Homotopy algorithm did not converge.\n"
       "|                 | |       | The maximum number of tries for one lambda is reached (10).\n"
       "|                 | |       | You can change the number of tries with:\n"
       "|                 | |       | \t-homMaxTries=<value>\n" +
           newtonSteps + backtrace + more},
      {"lambda below -1", line, -1.0, 100, false, homTauMin,
       "assert            | warning | Homotopy algorithm did not converge.\n"
       "|                 | |       | lambda is smaller than -1: lambda=-1.5\n" +
           more},
      {"too many steps", line, 1.0, 1, false, homTauMin,
       "assert            | warning | Homotopy algorithm did not converge.\n"
       "|                 | |       | The maximum number of lambda steps is reached (1).\n"
       "|                 | |       | You can change the maximum number of lambda steps with:\n"
       "|                 | |       | \t-homMaxLambdaSteps=<value>\n"
       "|                 | |       | You can also try to influence the step size tau with the "
       "following flags:\n" +
           tauFlags +
           "|                 | |       | or you can also set the threshold for accepting the "
           "current bending with:\n"
           "|                 | |       | \t-homAdaptBend=<value>\n" +
           backtrace + more},
      {"no Jacobian",
       [](NlsFixture& f) {
         // No analytic Jacobian is set, so derivatives come from differences of the residual.
         // Raising wherever x differs from 0 makes the shifted evaluation in x fail while the
         // start itself still works.
         f.residual = [&f](const double* x, double* res) {
           if (x[0] != 0.0) f.raise();
           res[0] = x[0] - 2.0 * x[1];
         };
       },
       1.0, 100, false, homTauMin,
       "assert            | warning | Homotopy algorithm did not converge.\n"
       "|                 | |       | It was not possible to calculate the jacobian.\n" +
           more},
      {"the model raises at every predictor point",
       [](NlsFixture& f) {
         // The threshold lies just above lambda 0, so the start and the small shifts for its
         // derivatives are accepted. Predictor points lie beyond it: even the smallest tau,
         // 9.77e-5, moves lambda by about 4.9e-5.
         f.residual = [&f](const double* x, double* res) {
           if (x[1] > 1e-6) f.raise();
           res[0] = x[0] - 2.0 * x[1];
         };
       },
       1.0, 100, false, homTauMin,
       "assert            | warning | Homotopy algorithm did not converge.\n"
       "|                 | |       | The step size tau cannot be decreased anymore and current "
       "tau=9.76563e-05 already failed.\n"
       "|                 | |       | You can influence the calculation of tau with the following "
       "flags:\n" +
           tauFlags +
           "|                 | |       | You can also set the threshold for accepting the "
           "current bending with:\n"
           "|                 | |       | \t-homAdaptBend=<value>\n" +
           more},
      {"a corrector that cannot move",
       [](NlsFixture& f) {
         // Returns NaN instead of raising, so the predictor accepts the point and the failure only
         // appears in the corrector, as an increment of zero.
         f.residual = [](const double* x, double* res) {
           res[0] = x[1] > 1e-6 ? std::nan("") : x[0] - 2.0 * x[1];
         };
       },
       1.0, 100, false, homTauMin,
       "assert            | warning | Homotopy algorithm did not converge.\n"
       "|                 | |       | The value specifying the bending of the homotopy curve is "
       "smaller than DBL_EPSILON (increment zero).\n" +
           more},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.what);
    useStream[LOG_ASSERT] = 1;
    // The system has two variables, x and lambda, but one residual. The solver's n is therefore 1,
    // and preparePath gets a single start value.
    NlsFixture f(2, 1);
    f.system.homSupport = 1;
    f.system.homRun = 1;
    c.model(f);
    HomotopySolverData* R = preparePath(f, Homotopy::Model, {0.0}, c.direction);
    R->maxNumberOfIterations = c.maxSteps;
    HomotopyTuning tuning = homotopyTuning();
    // With a tolerance of 0 the corrector on the curved model never counts as converged, which
    // forces the rejections these two cases need. The other cases run with the unchanged tuning.
    if (c.neverAccepted) {
      tuning.hEps = 0.0;
      tuning.tauMin = c.tauMin;
    }
    // An arbitrary count from earlier runs; a failed path must not add its steps to it.
    f.state.lambdaSteps = 5;
    std::string out = stdoutOf([&] { homotopyAlgorithm(R, R->x, tuning); });
    EXPECT_EQ(withoutModelErrors(out), c.warning);
    EXPECT_EQ(f.state.lambdaSteps, 5);
  }
}

// Checks the file name, the rows and the step count of the exported path. Without the output path
// flag the name is built from the prefix alone, without a callback record the mode is local, and
// the sign of the direction selects pos or neg.
TEST_F(HomotopyPathTest, ModelsOwnHomotopyWritesItsPathLog) {
  const std::filesystem::path directory =
      std::filesystem::path(testing::TempDir()) / "homotopy_path_log";
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  const std::string outputPath = directory.string();
  const std::string prefix = (directory / "Fixture").string();
  struct Case {
    const char* what;
    bool outputPathFlag;
    int homotopyMode;  // -1: no callback record
    double direction;
    std::string name;
    std::vector<double> lambdas;  // of the accepted steps
    bool succeeds;
  };
  // The second case fails, but its last row is still there: the step to -1.5 is accepted and
  // written before lambda is found to be below -1.
  const Case cases[] = {
      {"output path, global mode",
       true,
       2,
       1.0,
       outputPath + "/Fixture_nonlinsys0_adaptive_global_homotopy_pos.csv",
       {0.1, 0.3, 0.7, 1.0},
       true},
      {"prefix only, local mode, negative direction",
       false,
       -1,
       -1.0,
       prefix + "_nonlinsys0_adaptive_local_homotopy_neg.csv",
       {-0.1, -0.3, -0.7, -1.5},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useStream[LOG_INIT_HOMOTOPY] = 1;
    NlsFixture f(2, 1);
    // Supplies the column titles. The index 33 has to match the equationIndex set in preparePath,
    // under which the variable names are looked up.
    InfoFileNames names(f.description, 33, {"x", "lambda"});
    f.system.homSupport = 1;
    f.system.homRun = 1;
    f.residual = [](const double* x, double* res) { res[0] = x[0] - 2.0 * x[1]; };
    ModelCallbacks callbacks{};
    if (c.homotopyMode >= 0) {
      callbacks.homotopyMode = c.homotopyMode;
      f.data.callbacks = &callbacks;
    }
    // The description and the flag value hold bare pointers into prefix and outputPath, which are
    // declared outside the loop so that they stay valid during each run.
    f.description.modelFilePrefix = c.outputPathFlag ? "Fixture" : prefix.c_str();
    vux_flag[FLAG_OUTPUT_PATH] = c.outputPathFlag ? 1 : 0;
    vux_flagValue[FLAG_OUTPUT_PATH] = c.outputPathFlag ? outputPath.c_str() : nullptr;
    f.state.lambdaSteps = 5;
    HomotopySolverData* R = preparePath(f, Homotopy::Model, {0.0}, c.direction);
    std::string out = stdoutOf([&] { homotopyAlgorithm(R, R->x); });

    EXPECT_EQ(R->info, c.succeeds ? 1 : 0);
    // The separator, the header and the start row, then one row per step on
    // the line x = 2 lambda.
    std::istringstream log(readTextFile(c.name));
    std::vector<std::string> rows;
    for (std::string row; std::getline(log, row);) rows.push_back(row);
    // Asserted before the rows are indexed: three leading rows and four steps make seven.
    ASSERT_EQ(rows.size(), 3 + c.lambdas.size());
    EXPECT_EQ(rows[0], "\"sep=,\"");
    EXPECT_EQ(rows[1], "\"lambda\",\"x\"");
    EXPECT_EQ(rows[2], "0.0,0");
    for (size_t k = 0; k < c.lambdas.size(); ++k) {
      const std::string& row = rows[3 + k];
      const size_t comma = row.find(',');
      ASSERT_NE(comma, std::string::npos) << row;
      const double lambda = std::atof(row.substr(0, comma).c_str());
      // Compared as numbers with a tolerance, because the accumulated steps need not print exactly
      // like 0.3 or 0.7.
      EXPECT_NEAR(lambda, c.lambdas[k], 1e-8) << row;
      EXPECT_NEAR(std::atof(row.substr(comma + 1).c_str()), 2.0 * lambda, 1e-8) << row;
    }
    const std::vector<std::string> lines = linesWith(out, "LOG_INIT_HOMOTOPY");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(
        lines.front(),
        "LOG_INIT_HOMOTOPY | info    | The homotopy path will be exported to " + c.name + ".");
    if (c.succeeds) {
      EXPECT_EQ(lines.back(),
                "LOG_INIT_HOMOTOPY | info    | Total number of lambda steps for this homotopy "
                "loop: 4");
      // Only a successful path adds its steps to the running total: 5 + 4 = 9.
      EXPECT_EQ(f.state.lambdaSteps, 9);
    } else {
      EXPECT_EQ(f.state.lambdaSteps, 5);
    }
  }
  std::filesystem::remove_all(directory);
}

TEST_F(HomotopyPathTest, PathLogWithANameThatDoesNotFitIsRefused) {
  useStream[LOG_INIT_HOMOTOPY] = 1;
  NlsFixture f(2, 1);
  f.system.homSupport = 1;
  f.system.homRun = 1;
  f.residual = [](const double* x, double* res) { res[0] = x[0] - 2.0 * x[1]; };
  // 4100 characters on top of the temporary directory make the name too long for the solver to
  // accept.
  const std::string prefix = testing::TempDir() + std::string(4100, 'p');
  f.description.modelFilePrefix = prefix.c_str();
  HomotopySolverData* R = preparePath(f, Homotopy::Model, {0.0});
  std::string out = stdoutOf([&] { homotopyAlgorithm(R, R->x); });
  // Losing the log must not cost the solution: the path is still followed to lambda 1, and only
  // the export is dropped, with a warning.
  EXPECT_EQ(R->info, 1);
  const std::vector<std::string> lines = linesWith(out, "LOG_INIT_HOMOTOPY");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            "LOG_INIT_HOMOTOPY | warning | The homotopy path of system 0 is not exported: its "
            "file name is too long.");
  EXPECT_EQ(count(out, "will be exported"), 0);
}

// Corrector vectors for the orthogonal strategy: one more equation and one
// more column than the fixed coordinate needs.
void sizeForOrthogonalCorrector(HomotopySolverData* R) {
  // Must run after the record exists and before the algorithm starts, since the old buffers are
  // released and their contents lost. The new ones come from calloc, like memory that free can
  // release later. For n = 1 this gives two row and three column indices, matching the 2x3 matrix
  // of the orthogonal corrector.
  const size_t n = static_cast<size_t>(R->n);
  free(R->dy1);
  free(R->indRow);
  free(R->indCol);
  R->dy1 = static_cast<double*>(calloc(n + 2, sizeof(double)));
  R->indRow = static_cast<int32_t*>(calloc(n + 1, sizeof(int32_t)));
  R->indCol = static_cast<int32_t*>(calloc(n + 2, sizeof(int32_t)));
}

TEST_F(HomotopyPathTest, OrthogonalCorrectorSolvesTheJacobianWithTheTangentCondition) {
  useStream[LOG_NLS_HOMOTOPY] = 1;
  // The enhanced matrix is printed on the Jacobian stream and not on the homotopy stream, so both
  // are needed for the counts below.
  useStream[LOG_NLS_JAC] = 1;
  NlsFixture f(1);
  squareModel(f);
  HomotopySolverData* R = preparePath(f, Homotopy::Newton, {1.0});
  sizeForOrthogonalCorrector(R);
  HomotopyTuning tuning = homotopyTuning();
  tuning.backtraceStrategy = HOM_BACK_STRAT_ORTHOGONAL;
  std::string out = stdoutOf([&] { homotopyAlgorithm(R, R->x, tuning); });
  EXPECT_EQ(R->info, 1);
  EXPECT_NEAR(R->x[0], 2.0, 1e-12);
  const int orthogonal = count(out,
                               "| Using backtrace strategy orthogonal to the tangent vector! To "
                               "change this use: '-homBacktraceStrategy=fix'\n");
  EXPECT_GT(orthogonal, 0);
  EXPECT_GT(count(out, "| Enhanced Jacobian hJac2 (orthogonal backtrace strategy): [2x3-dim]\n"),
            0);
  // Only the last step holds lambda.
  EXPECT_EQ(count(out,
                  "| Using backtrace strategy with one fixed coordinate! To change this use: "
                  "'-homBacktraceStrategy=orthogonal'\n"),
            count(out,
                  "| Force '-homBacktraceStrategy=fix' and fix lambda, because this is the "
                  "last step!\n"));
}

TEST_F(HomotopyPathTest, EndPointOfAPathCountsOnlyWhenRegularAndIsPolishedByNewton) {
  struct Case {
    const char* what;
    bool endPointDifferentiable;
    int solved;
    int newtonRuns;
  };
  const Case cases[] = {
      {"regular end point", true, 1, 2},
      {"the model raises at the end point", false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    useStream[LOG_NLS_V] = 1;
    useStream[LOG_NLS_HOMOTOPY] = 1;
    NlsFixture f(1);
    HomotopySolverData* R = f.solver();
    // Newton loses its second Jacobian and the fallback every evaluation;
    // the Newton homotopy finds the root. After a path reported success the
    // model is differentiated only at the end point.
    f.residual = [&f, R](const double* x, double* res) {
      if (f.system.solverData == R->hybridData) f.raise();
      res[0] = x[0] * x[0] - 4.0;
    };
    f.useAnalyticJacobian([&f, &c, R](const double* x, double* jac) {
      // Stops the first Newton run at its second Jacobian, which sends the driver on to the
      // homotopy. The count belongs to the whole solve, so the later Jacobians of the path and the
      // polishing run are not affected.
      if (f.jacobianCalls == 2) f.raise();
      // info becomes 1 only when the path has reached lambda 1, so the path itself is undisturbed
      // and the failure falls on the check of its end point.
      if (!c.endPointDifferentiable && R->info == 1) f.raise();
      jac[0] = 2.0 * x[0];
    });
    f.start({1.0});
    std::string out = stdoutOf([&] { EXPECT_EQ(f.solve(), c.solved); });
    EXPECT_EQ(count(out, "| Homotopy run:  1\n"), 1);
    EXPECT_EQ(count(out, "| Homotopy run:  2\n"), 0);
    // The path succeeds in both cases, so what decides the result is the end point. When it is
    // regular, a second Newton run starts from it and the regular point message appears twice,
    // once for the start and once for the end; otherwise Newton is not started again and the solve
    // reports failure.
    EXPECT_EQ(count(out, "| HOMOTOPY ALGORITHM SUCCEEDED\n"), 1);
    EXPECT_EQ(count(out, "| NEWTON SOLVER STARTED! equation number:  33\n"), c.newtonRuns);
    if (c.solved) {
      EXPECT_NEAR(f.xSol[0], 2.0, 1e-12);
      EXPECT_EQ(count(out, "| regular initial point!!!\n"), 2);
      EXPECT_EQ(count(out, "LOG_NLS_V         | info    | homotopy method:           1\n"), 1);
    } else {
      EXPECT_EQ(count(out, "| regular initial point!!!\n"), 1);
      EXPECT_EQ(count(out, "LOG_NLS_V         | info    | Homotopy solver did not converge!\n"), 1);
    }
  }
}

}  // namespace
