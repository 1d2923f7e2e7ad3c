/*
 * Looks for a zero of the residual by Newton steps that are cut back when the error does not
 * shrink enough. A pass scales the step dy0, evaluates the residual at the trial point x1, damps
 * the step with a quadratic and then a cubic model, and tests for convergence. If it goes on, x1
 * becomes x, the Jacobian is rebuilt there and the new residual becomes the next right-hand side.
 * All passes share the arrays of HomotopySolverData and overwrite them in place, so the order of
 * the steps matters. An error raised by the model leads to a shorter first step or to failure.
 */
#include "solvers/newton_iteration.h"

#include <cmath>

#include "simulation/simulation_data.h"
#include "solvers/homotopy_kernels.h"
#include "solvers/homotopy_linear.h"
#include "util/errors.h"
#include "util/log_stream.h"

namespace {

constexpr const char* kAsterisks = "******************************************************";
constexpr const char* kProblem = "UPS! MUST HANDLE A PROBLEM (Newton method), time : ";
constexpr const char* kNotConverged = "NEWTON SOLVER DID ---NOT--- CONVERGE TO A SOLUTION!!!";
// Smallest damping factor of the line search.
constexpr double kMinLambda = 1e-4;

enum class Trial { Evaluated, Violated, Raised };

// The residual at the trial point x1 into f1, under a recovery point of its own.
Trial evaluateTrial(HomotopySolverData* R) {
  // Set inside the protected call and read after it, so it has to live outside the lambda; it is
  // not looked at when the model raised.
  bool violated = false;
  const bool completed = jex_protect(R->threadData, Protect::Innermost, kKeepStage, [&] {
    if (R->casualTearingSet) {
      violated = R->constraintResidualFunc(R, R->x1, R->f1) != 0;
    } else {
      R->residualFunc(R, R->x1, R->f1);
    }
  });
  if (!completed) return Trial::Raised;
  return violated ? Trial::Violated : Trial::Evaluated;
}

// x1 := x + lambda * dy0
void trialPoint(HomotopySolverData* R, const double* x, double lambda) {
  vecAddScal(static_cast<int>(R->n), x, R->dy0, lambda, R->x1);
}

// Absolute row sums of the Jacobian block.
void residualScaling(HomotopySolverData* R) {
  const int n = static_cast<int>(R->n);
  matVecMultAbsBB(n, R->fJac, R->ones, R->resScaling);
}

void fail(HomotopySolverData* R) { R->info = -1; }

void failNotConverged(HomotopySolverData* R) {
  R->info = -1;
  solverMessage(LOG_NLS_V, kNotConverged);
  solverMessage(LOG_NLS_V, kAsterisks);
}

// The residual at a damped point; a point that violates the constraints or
// at which the model raises ends the iteration.
bool dampedTrialEvaluated(HomotopySolverData* R, const double* x, double lambda) {
  trialPoint(R, x, lambda);
  const Trial trial = evaluateTrial(R);
  if (trial == Trial::Violated) {
    fail(R);
    return false;
  }
  if (trial == Trial::Raised) {
    solverMessageReal(LOG_NLS_V, kProblem, R->timeValue);
    fail(R);
    return false;
  }
  return true;
}

}  // namespace

void newtonAlgorithm(HomotopySolverData* R, double* x) {
  const int n = static_cast<int>(R->n);
  const int m = static_cast<int>(R->m);
  const int linearSolver = R->data->simulationState->nlsLinearSolver;
  int32_t pos = n;
  int32_t rank = 0;
  int countNegativeSteps = 0;
  int numberOfSmallSteps = 0;

  solverMessage(LOG_NLS_V, kAsterisks);
  solverMessageInt(LOG_NLS_V, "NEWTON SOLVER STARTED! equation number: ", R->equationIndex);
  solverMessageInt(LOG_NLS_V, "maximum number of function evaluation: ", R->maxNumberOfIterations);
  printUnknowns(LOG_NLS_V, R);

  R->info = 0;
  // Errors are squared norms throughout: e is plain, es has the residuals divided by their row
  // sums. The tolerances are squared to match, and the log lines take the root. The caller's f1
  // supplies the start, so the residual at x is not evaluated again.
  double e = vec2NormSqrd(n, R->f1);
  vecDivScaling(n, R->f1, R->resScaling, R->fScaled);
  double es = vec2NormSqrd(n, R->fScaled);

  for (int l = 0;; ++l) {
    solverMessageInt(LOG_NLS_V, "Iteration:", l + 1);

    int ls = 0;
    // The first pass uses the dy0 the caller prepared. From the second on, dy0 goes in as the
    // right-hand side left by the previous pass and comes out as the step.
    if (l >= 1) {
      ls = linearSolverWrapper(n, R->dy0, R->fJac, R->indRow, R->indCol, &pos, &rank, linearSolver,
                               R->casualTearingSet);
      if (ls == -1) {
        failNotConverged(R);
        return;
      }
    }
    // Up to here dy0 is in scaled unknowns; this brings it into the units of x, which must happen
    // before it is added to x.
    vecMultScaling(m, R->dy0, R->xScaling, R->dy0);
    vecAdd(n, x, R->dy0, R->x1);
    printNewtonStep(LOG_NLS_V, R);

    // First trial: shrink the step while the model raises at the trial point.
    double lambda1 = 1.0;
    for (;;) {
      if (lambda1 != 1.0) trialPoint(R, x, lambda1);
      const Trial trial = evaluateTrial(R);
      if (trial == Trial::Violated) {
        solverMessageReal(LOG_NLS_V, kProblem, R->timeValue);
        fail(R);
        return;
      }
      if (trial == Trial::Evaluated) break;
      solverMessageReal(LOG_NLS_V, "Assert of Newton step: lambda1 =", lambda1);
      if (!(lambda1 > kMinLambda)) break;
      // The lengths run 1, 0.655, 0.429 and so on. The 22nd cut gives about 9.1e-5, which lies
      // below kMinLambda and fails after the loop.
      lambda1 = 0.655 * lambda1;
    }
    if (lambda1 < kMinLambda) {
      solverMessageReal(LOG_NLS_V, kProblem, R->timeValue);
      fail(R);
      return;
    }

    // Slope of the squared error at step length 0: it is 2 f'J dy, and J dy = -f for a Newton step
    // makes that -2e.
    const double g = -2.0 * e;
    const double e1 = vec2NormSqrd(n, R->f1);
    vecDivScaling(n, R->f1, R->resScaling, R->f2);
    const double e1s = vec2NormSqrd(n, R->f2);
    solverMessageReal(LOG_NLS_V, "Need to damp, grad_f = ", g);
    solverMessageReal(LOG_NLS_V, "Need to damp, error_f = ", std::sqrt(e));
    solverMessageReal(LOG_NLS_V, "Need to damp this!! lambda1 = ", lambda1);
    solverMessageReal(LOG_NLS_V, "Need to damp, error_f1 = ", std::sqrt(e1));
    solverMessageReal(LOG_NLS_V, "Need to damp, forced error = ", e + 0.1 * lambda1 * g);

    // The bound equals e * (1 - 0.2 * lambda1), so a full step has to cut the squared error by a
    // fifth. Missing it rejects the step only if the scaled error misses its own fifth as well and
    // both starting errors are still above 1e-12.
    const bool firstRejected =
        e1 > e + 0.1 * lambda1 * g && es > 1e-12 && e > 1e-12 && e1s > es - 0.2 * lambda1 * es;
    if (firstRejected) {
      // Second trial: minimum of the quadratic through e, g and e1.
      double lambda2 = -lambda1 * lambda1 * g / (2.0 * (e1 - e - g * lambda1));
      // With e = 1, lambda1 = 1 and e1 = 4, g is -2 and lambda2 = 2 / (2 * 5) = 0.2. A rejected e1
      // keeps the denominator positive. An infinite e1 gives 0, and the negated test lifts that,
      // like a NaN, to the minimum.
      if (!(lambda2 >= kMinLambda)) lambda2 = kMinLambda;
      solverMessageReal(LOG_NLS_V, "Need to damp this!! lambda2 = ", lambda2);
      if (!dampedTrialEvaluated(R, x, lambda2)) return;
      const double e2 = vec2NormSqrd(n, R->f1);
      solverMessageReal(LOG_NLS_V, "Need to damp, error_f2 = ", std::sqrt(e2));

      if (e2 > e + 0.1 * lambda2 * g) {
        // Third trial: minimum of the cubic through e, g, e1 and e2, taken as is.
        const double r1 = e1 - g * lambda1 - e;
        const double r2 = e2 - g * lambda2 - e;
        // The cubic is e + g*t + b*t^2 + a*t^3. Continuing the example with e2 = 1 at 0.2, r1 = 5
        // and r2 = 0.4 give a = -6.25 and b = 11.25, so d = 89.06 and lambda = 2 / (11.25 + 9.44),
        // about 0.097.
        const double a =
            (r1 / (lambda1 * lambda1) - r2 / (lambda2 * lambda2)) / (lambda1 - lambda2);
        const double b =
            (-lambda2 * r1 / (lambda1 * lambda1) + lambda1 * r2 / (lambda2 * lambda2)) /
            (lambda1 - lambda2);
        double lambda = 0.0;
        if (a == 0.0) {
          lambda = -g / (2.0 * b);
        } else {
          const double d = b * b - 3.0 * a * g;
          // The cubic has no minimum when d is not positive, so half the first length is tried
          // instead.
          if (d <= 0.0) {
            lambda = 0.5 * lambda1;
          } else if (b <= 0.0) {
            lambda = (std::sqrt(d) - b) / (3.0 * a);
          } else {
            // The same root as in the branch above, rewritten so that two positive numbers are
            // added; subtracting them would lose digits when a is small.
            lambda = -g / (b + std::sqrt(d));
          }
        }
        if (!(lambda >= kMinLambda)) lambda = kMinLambda;
        solverMessageReal(LOG_NLS_V, "Need to damp this!! lambda = ", lambda);
        if (!dampedTrialEvaluated(R, x, lambda)) return;
        solverMessageReal(LOG_NLS_V,
                          "Need to damp, error_f1 = ", std::sqrt(vec2NormSqrd(n, R->f1)));
      }
    }

    // The accepted step; its measures use the full, undamped step.
    vecDivScaling(n, R->f1, R->resScaling, R->fScaled);
    debugVectorDouble(LOG_NLS_V, "function values:", R->f1, n);
    debugVectorDouble(LOG_NLS_V, "scaled function values:", R->fScaled, n);
    vecDivScaling(n, R->dy0, R->xScaling, R->dxScaled);
    const double dx = vec2NormSqrd(n, R->dy0);
    const double dxs = vec2NormSqrd(n, R->dxScaled);
    const double eNew = vec2NormSqrd(n, R->f1);
    const double esNew = vec2NormSqrd(n, R->fScaled);

    // On squared errors a factor of 10 means the norm grew more than about 3.2 times. Good steps
    // do not reset the count: the 21st such step ends the iteration.
    if (eNew > 10.0 * e) countNegativeSteps += 1;
    solverMessage(LOG_NLS_V, "error measurements:");
    solverMessageReal(LOG_NLS_V, "delta_x        =", std::sqrt(dx));
    solverMessageReal(LOG_NLS_V, "delta_x_scaled =", std::sqrt(dxs));
    solverMessageReal(LOG_NLS_V, "newtonXTol          =", std::sqrt(R->xTolSquared));
    solverMessageReal(LOG_NLS_V, "error_f        =", std::sqrt(eNew));
    solverMessageReal(LOG_NLS_V, "error_f_scaled =", std::sqrt(esNew));
    solverMessageReal(LOG_NLS_V, "newtonFTol          =", std::sqrt(R->fTolSquared));

    if (countNegativeSteps >= 21) {
      solverMessageInt(LOG_NLS_V, "UPS! Something happened, NegativeSteps = ", countNegativeSteps);
      fail(R);
      return;
    }
    // Both the residual and the step have to be small, but each may pass in either its plain or
    // its scaled measure.
    if ((eNew < R->fTolSquared || esNew < R->fTolSquared) &&
        (dxs < R->xTolSquared || dx < R->xTolSquared)) {
      R->info = 1;
      if (eNew >= e) {
        solverMessage(LOG_NLS_V,
                      "Note: newton solver rejected last x because previous was as good");
      } else {
        vecCopy(n, R->x1, x);
      }
      solverMessage(LOG_NLS_V, "NEWTON SOLVER DID CONVERGE TO A SOLUTION!!!");
      printUnknowns(LOG_NLS_V, R);
      solverMessage(LOG_NLS_V, kAsterisks);
      R->numberOfIterations += l + 1;
      return;
    }
    // With this result from the linear solver the step counts only if it has just passed the
    // convergence test above.
    if (ls == 1) {
      fail(R);
      solverMessage(LOG_DT, "It is not the solution.");
      return;
    }
    // l starts at 0, so a limit of 10 stops in the 11th pass.
    if (l >= R->maxNumberOfIterations) {
      warningStreamPrint(LOG_NLS_V, 0,
                         "Warning: maximal number of iteration reached but no root found");
      failNotConverged(R);
      R->numberOfIterations += l + 1;
      return;
    }
    const bool tinyStep = dx < R->xTolSquared || dxs < R->xTolSquared;
    // The factor applies to squares: with a tolerance of 1e-8, steps from 1e-8 up to 1e-6 count as
    // small. They need not be consecutive.
    if (!tinyStep && (dx < 1e4 * R->xTolSquared || dxs < 1e4 * R->xTolSquared)) {
      numberOfSmallSteps += 1;
    }
    if (tinyStep || numberOfSmallSteps >= 21) {
      // A stalled iteration still counts as solved while the residual norm is below 1000 times its
      // tolerance.
      if (eNew < 1e6 * R->fTolSquared || esNew < 1e6 * R->fTolSquared) {
        R->info = 1;
        solverMessage(LOG_NLS_V, "NEWTON SOLVER DID CONVERGE TO A SOLUTION WITH LESS ACCURACY!!!");
        printUnknowns(LOG_NLS_V, R);
        solverMessage(LOG_NLS_V, kAsterisks);
      } else {
        solverMessage(LOG_NLS_V, "Warning: newton solver gets stuck!!!");
        failNotConverged(R);
      }
      R->numberOfIterations += l + 1;
      return;
    }

    // Next iteration from the accepted point.
    const bool jacobianDone = jex_protect(R->threadData, Protect::Innermost, kKeepStage, [&] {
      vecCopy(n, R->x1, x);
      R->jacobianFunc(R, x, R->fJac);
    });
    if (!jacobianDone) {
      fail(R);
      solverMessage(LOG_NLS_V, "UPS! assert when calculating Jacobian!!!");
      return;
    }
    // The residual becomes the column after the n by n block before the rows are scaled, so that
    // both sides of the linear system get the same factors. The row sums must be taken from the
    // unscaled block, because they also scale the next residual.
    vecCopy(n, R->f1, R->fJac + static_cast<ptrdiff_t>(n) * n);
    residualScaling(R);
    debugVectorDouble(LOG_NLS_JAC, "residuum scaling:", R->resScaling, n);
    scaleMatrixRows(n, m, R->fJac);
    vecCopy(n, R->fJac + static_cast<ptrdiff_t>(n) * n, R->dy0);
    e = eNew;
    es = esNew;
  }
}
