/*
 * Follows a solution curve from lambda = 0, starting at the caller's x, to lambda = 1, whose point
 * is written back to x. Each round takes a tangent at y0, predicts a point along it and corrects
 * that point by Newton steps in y1. y0 moves only when a step is accepted, so a rejected one is
 * retried from the same place with another tau. The vectors live in the solver data and some
 * change meaning within a round, which makes the order of the phases matter. Failures leave
 * through reportFailure.
 */
#include "solvers/homotopy_path.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "simulation/model_callbacks.h"
#include "simulation/model_info.h"
#include "simulation/options.h"
#include "simulation/simulation_data.h"
#include "solvers/homotopy_kernels.h"
#include "solvers/homotopy_linear.h"
#include "solvers/solver_helpers.h"
#include "util/errors.h"
#include "util/file_util.h"
#include "util/log_stream.h"

namespace {

using H = HomotopySolverData;

constexpr const char* kSeparator = "======================================================";
constexpr const char* kNotConverged = "Homotopy algorithm did not converge";
// Room for the path log's name and its terminating zero.
constexpr size_t kLogNameBuffer = 4096;
// A tangent whose lambda entry is smaller does not limit the step.
constexpr double kFlatLambda = 1e-8;

// The comma-separated path of the model's own homotopy, written while
// LOG_INIT_HOMOTOPY is on; closed on every path out of the run.
class PathLog {
 public:
  // Each early return leaves file_ null, which turns row and close into no-ops, so an export that
  // cannot start does not stop the homotopy.
  PathLog(H* R, const double* x) {
    if (!R->initHomotopy || !useStream[LOG_INIT_HOMOTOPY]) return;
    SimulationData* data = R->data;
    const char* prefix = data->modelDescription->modelFilePrefix;
    if (prefix == nullptr) prefix = "";
    const bool global = data->callbacks != nullptr && data->callbacks->homotopyMode == 2;
    const char* mode = global ? "global" : "local";
    const char* direction = R->startDirection > 0 ? "pos" : "neg";
    char name[kLogNameBuffer];
    int length;
    if (vux_flag[FLAG_OUTPUT_PATH]) {
      const char* path = vux_flagValue[FLAG_OUTPUT_PATH];
      length = snprintf(name, sizeof name, "%s/%s_nonlinsys%d_adaptive_%s_homotopy_%s.csv",
                        path != nullptr ? path : "", prefix, R->sysNumber, mode, direction);
    } else {
      length = snprintf(name, sizeof name, "%s_nonlinsys%d_adaptive_%s_homotopy_%s.csv", prefix,
                        R->sysNumber, mode, direction);
    }
    // A cut name would write somewhere else than asked: no log instead.
    if (length < 0 || static_cast<size_t>(length) >= sizeof name) {
      warningStreamPrint(LOG_INIT_HOMOTOPY, 0,
                         "The homotopy path of system %d is not exported: its file name is too "
                         "long.",
                         R->sysNumber);
      return;
    }
    infoStreamPrint(LOG_INIT_HOMOTOPY, 0, "The homotopy path will be exported to %s.", name);
    file_ = vux_fopen(name, "wt");
    if (file_ == nullptr) {
      warningStreamPrint(LOG_INIT_HOMOTOPY, 0,
                         "The homotopy path of system %d is not exported: %s cannot be opened.",
                         R->sysNumber, name);
      return;
    }
    n_ = static_cast<int>(R->n);
    const EquationInfo equation =
        modelInfoGetEquation(&data->modelDescription->infoFile, R->equationIndex);
    fprintf(file_, "\"sep=%s\"\n\"lambda\"", kComma);
    for (int i = 0; i < n_; ++i)
      fprintf(file_, "%s\"%s\"", kComma, equationVariableName(equation, i));
    fprintf(file_, "\n");
    // The start row is written by hand because x has just the n unknowns, while row expects lambda
    // in slot n.
    fprintf(file_, "0.0");
    for (int i = 0; i < n_; ++i) fprintf(file_, "%s%.16g", kComma, x[i]);
    fprintf(file_, "\n");
  }
  PathLog(const PathLog&) = delete;
  PathLog& operator=(const PathLog&) = delete;
  ~PathLog() { close(); }

  // One accepted point: lambda, then the unknowns.
  void row(const double* y) {
    if (file_ == nullptr) return;
    fprintf(file_, "%.16g", y[n_]);
    for (int i = 0; i < n_; ++i) fprintf(file_, "%s%.16g", kComma, y[i]);
    fprintf(file_, "\n");
  }

  // Clearing file_ makes a second close harmless, such as the destructor's after an explicit one.
  void close() {
    if (file_ != nullptr) fclose(file_);
    file_ = nullptr;
  }

 private:
  static constexpr const char* kComma = ",";
  FILE* file_ = nullptr;
  int n_ = 0;
};

// Tries, Lambda and Steps are detected at the top of the main loop, Jacobian and Singular while
// computing the tangent, Predictor while shortening the predicted step, and IncrementZero when a
// rejected step shows no bend.
enum class Failure { Tries, Lambda, Steps, Jacobian, Singular, Predictor, IncrementZero };

// The state of the run that the failure reports read.
struct RunState {
  // The step planned for the next try; tauEffective is the step actually used, after the cap at
  // lambda 1 and any shortening in the predictor.
  double tau;
  double tauEffective;
  bool tried;  // some predictor was tried
  // Failed tries from the present y0. An accepted step sets it back to 0, and a tau that can
  // shrink no further sets it to the maximum at once.
  int tries;
  int numSteps;
  int maxLambdaSteps;
};

// When the model's own homotopy fails, the user gets a warning on LOG_ASSERT with flags to try;
// otherwise short messages go to the solver's stream.
void reportFailure(H* R, Failure failure, const RunState& run) {
  const double lambda = R->y0[R->n];
  if (R->initHomotopy) {
    switch (failure) {
      case Failure::Tries:
        // Equal values mean the last shortening changed nothing, so tau sits at its floor and the
        // try limit was forced. The tried flag excludes a run that stops before its first
        // predictor, where both values still equal tauStart.
        if (run.tried && run.tau == run.tauEffective) {
          warningStreamPrint(
              LOG_ASSERT, 0,
              "Homotopy algorithm did not converge.\nNo solution for current step size tau found "
              "and tau cannot be decreased any further.\nYou can set the minimum step size tau "
              "with:\n\t-homTauMin=<value>\nYou can also try to allow more newton steps in the "
              "corrector step with:\n\t-homMaxNewtonSteps=<value>\nor change the tolerance for "
              "the solution with:\n\t-homHEps=<value>\nYou can also try to use another backtrace "
              "stategy in the corrector step with:\n\t-homBacktraceStrategy=<fix|orthogonal>\nYou "
              "can use -lv=LOG_INIT_HOMOTOPY,LOG_NLS_HOMOTOPY to get more information.");
        } else {
          warningStreamPrint(
              LOG_ASSERT, 0,
              "Homotopy algorithm did not converge.\nThe maximum number of tries for one lambda "
              "is reached (%d).\nYou can change the number of tries with:\n\t-homMaxTries=<value>"
              "\nYou can also try to allow more newton steps in the corrector step with:\n\t"
              "-homMaxNewtonSteps=<value>\nor change the tolerance for the solution with:\n\t"
              "-homHEps=<value>\nYou can also try to use another backtrace stategy in the "
              "corrector step with:\n\t-homBacktraceStrategy=<fix|orthogonal>\nYou can use "
              "-lv=LOG_INIT_HOMOTOPY,LOG_NLS_HOMOTOPY to get more information.",
              run.tries);
        }
        break;
      case Failure::Lambda:
        warningStreamPrint(LOG_ASSERT, 0,
                           "Homotopy algorithm did not converge.\nlambda is smaller than -1: "
                           "lambda=%g\nYou can use -lv=LOG_INIT_HOMOTOPY,LOG_NLS_HOMOTOPY to get "
                           "more information.",
                           lambda);
        break;
      case Failure::Steps:
        warningStreamPrint(
            LOG_ASSERT, 0,
            "Homotopy algorithm did not converge.\nThe maximum number of lambda steps is reached "
            "(%d).\nYou can change the maximum number of lambda steps with:\n\t"
            "-homMaxLambdaSteps=<value>\nYou can also try to influence the step size tau with "
            "the following flags:\n\t-homTauDecFac=<value>\n\t-homTauDecFacPredictor=<value>\n\t"
            "-homTauIncFac=<value>\n\t-homTauIncThreshold=<value>\n\t-homTauMax=<value>\n\t"
            "-homTauMin=<value>\n\t-homTauStart=<value>\nor you can also set the threshold for "
            "accepting the current bending with:\n\t-homAdaptBend=<value>\nYou can also try to "
            "use another backtrace stategy in the corrector step with:\n\t"
            "-homBacktraceStrategy=<fix|orthogonal>\nYou can use "
            "-lv=LOG_INIT_HOMOTOPY,LOG_NLS_HOMOTOPY to get more information.",
            run.maxLambdaSteps);
        break;
      case Failure::Jacobian:
        warningStreamPrint(LOG_ASSERT, 0,
                           "Homotopy algorithm did not converge.\nIt was not possible to "
                           "calculate the jacobian.\nYou can use "
                           "-lv=LOG_INIT_HOMOTOPY,LOG_NLS_HOMOTOPY to get more information.");
        break;
      case Failure::Singular:
        warningStreamPrint(LOG_ASSERT, 0,
                           "Homotopy algorithm did not converge.\nThe system is singular and not "
                           "solvable.\nYou can use -lv=LOG_INIT_HOMOTOPY,LOG_NLS_HOMOTOPY to get "
                           "more information.");
        break;
      case Failure::Predictor:
        warningStreamPrint(
            LOG_ASSERT, 0,
            "Homotopy algorithm did not converge.\nThe step size tau cannot be decreased "
            "anymore and current tau=%g already failed.\nYou can influence the calculation of "
            "tau with the following flags:\n\t-homTauDecFac=<value>\n\t"
            "-homTauDecFacPredictor=<value>\n\t-homTauIncFac=<value>\n\t"
            "-homTauIncThreshold=<value>\n\t-homTauMax=<value>\n\t-homTauMin=<value>\n\t"
            "-homTauStart=<value>\nYou can also set the threshold for accepting the current "
            "bending with:\n\t-homAdaptBend=<value>\nYou can use "
            "-lv=LOG_INIT_HOMOTOPY,LOG_NLS_HOMOTOPY to get more information.",
            run.tauEffective);
        break;
      case Failure::IncrementZero:
        warningStreamPrint(LOG_ASSERT, 0,
                           "Homotopy algorithm did not converge.\nThe value specifying the "
                           "bending of the homotopy curve is smaller than DBL_EPSILON (increment "
                           "zero).\nYou can use -lv=LOG_INIT_HOMOTOPY,LOG_NLS_HOMOTOPY to get "
                           "more information.");
        break;
    }
  } else {
    switch (failure) {
      case Failure::Tries:
        solverMessageInt(LOG_NLS_HOMOTOPY,
                         "Homotopy algorithm did not converge: iter = ", run.tries);
        break;
      case Failure::Lambda:
        solverMessageReal(LOG_NLS_HOMOTOPY,
                          "Homotopy algorithm did not converge: lambda = ", lambda);
        break;
      case Failure::Steps:
        solverMessageInt(LOG_NLS_HOMOTOPY,
                         "Homotopy algorithm did not converge: numSteps = ", run.numSteps);
        break;
      case Failure::Jacobian:
        solverMessage(LOG_NLS_HOMOTOPY, "Assert, when calculating Jacobian!");
        solverMessage(LOG_NLS_HOMOTOPY, kNotConverged);
        break;
      case Failure::Singular:
        solverMessage(LOG_NLS_HOMOTOPY, "System singular and not solvable!");
        solverMessage(LOG_NLS_HOMOTOPY, kNotConverged);
        break;
      case Failure::Predictor:
        solverMessage(LOG_NLS_HOMOTOPY,
                      "Assert, because tau cannot be decreased anymore and current tau already "
                      "failed!");
        solverMessage(LOG_NLS_HOMOTOPY, kNotConverged);
        break;
      case Failure::IncrementZero:
        solverMessage(LOG_NLS_HOMOTOPY, "\nINCREMENT ZERO: Homotopy algorithm did not converge\n");
        break;
    }
  }
  solverMessage(LOG_NLS_HOMOTOPY, kSeparator);
  // Just these three failures set info; after the others it keeps the value it had before the run.
  if (failure == Failure::Jacobian || failure == Failure::Singular ||
      failure == Failure::Predictor) {
    R->info = -1;
  }
}

// "homotopy parameter lambda = %g" as a plain line.
void printLambda(const H* R) {
  infoStreamPrint(R->initHomotopy ? LOG_INIT_HOMOTOPY : LOG_NLS_HOMOTOPY, 0,
                  "homotopy parameter lambda = %g", R->y0[R->n]);
}

// The homotopy function at y into hvec under a recovery point; false when
// the model raised.
bool evaluateH(H* R, double* y) {
  return jex_protect(R->threadData, Protect::Innermost, kKeepStage,
                     [&] { R->h_function(R, y, R->hvec); });
}

}  // namespace

// The settings are read at call time and passed by position, so their order must match the fields
// of HomotopyTuning.
HomotopyTuning homotopyTuning() {
  return HomotopyTuning{homMaxNewtonSteps,
                        homMaxTries,
                        homBacktraceStrategy,
                        homTauStart,
                        homTauMax,
                        homTauMin,
                        homHEps,
                        homAdaptBend,
                        homTauDecreasingFactor,
                        homTauDecreasingFactorPredictor,
                        homTauIncreasingFactor,
                        homTauIncreasingThreshold,
                        homMaxLambdaSteps};
}

void homotopyAlgorithm(HomotopySolverData* R, double* x) {
  homotopyAlgorithm(R, x, homotopyTuning());
}

// On success x gets the unknowns and info becomes 1. On failure x is left untouched, so the caller
// still has its start values. The y and dy vectors in the solver data are work space with a slot
// for lambda at index n, and they are overwritten in either case.
void homotopyAlgorithm(HomotopySolverData* R, double* x, const HomotopyTuning& tuning) {
  const int n = static_cast<int>(R->n);
  const int m = static_cast<int>(R->m);
  const double tauMax = tuning.tauMax;
  const double tauMin = tuning.tauMin;
  const double adaptBend = tuning.adaptBend;
  // A maxLambdaSteps of 0 selects the solver's own iteration limit.
  RunState run{tuning.tauStart,
               tuning.tauStart,
               false,
               0,
               0,
               tuning.maxLambdaSteps != 0 ? tuning.maxLambdaSteps : R->maxNumberOfIterations};
  bool orthogonal = tuning.backtraceStrategy == HOM_BACK_STRAT_ORTHOGONAL;
  int32_t pos = -1;
  int32_t rank = 0;
  int initialStep = 1;
  double lastBend = 0.0;

  // Start.
  PathLog log(R, x);
  vecCopy(n, x, R->y0);
  R->y0[n] = 0.0;
  // No earlier tangent exists yet, so dy2 starts as a vector along lambda; its sign, from
  // startDirection, decides which way the first tangent points.
  vecConst(n, 0.0, R->dy2);
  R->dy2[n] = R->startDirection;
  printHomotopyUnknowns(LOG_NLS_V, R);
  // The start point's residual for the Jacobians; an error shows up there.
  evaluateH(R, R->y0);

  auto fail = [&](Failure failure) { reportFailure(R, failure, run); };

  // This test comes before the limits, so reaching lambda 1 with the last permitted step still
  // counts as success. Lambda may fall on the way, since the curve can turn back, but not below
  // -1.
  while (R->y0[n] < 1.0) {
    const double lambda = R->y0[n];
    printLambda(R);
    if (run.tries >= tuning.maxTries) return fail(Failure::Tries);
    if (lambda < -1.0) return fail(Failure::Lambda);
    if (run.numSteps >= run.maxLambdaSteps) return fail(Failure::Steps);

    // Tangent; a retry keeps the previous one.
    if (run.tries == 0) {
      const bool evaluated = jex_protect(R->threadData, Protect::Innermost, kKeepStage, [&] {
        R->hJac_dh(R, R->y0, R->hJac);
        debugMatrixDouble(LOG_NLS_JAC, "Jacobian hJac:", R->hJac, n, n + 1);
        // Row scaling leaves the kernel unchanged but brings the pivots to a size that the
        // solver's absolute singularity bound can judge.
        scaleMatrixRows(n, m, R->hJac);
        debugMatrixDouble(LOG_NLS_JAC, "Jacobian hJac after scaling:", R->hJac, n, n + 1);
        // A negative pos asks for a kernel vector. The free column returned by the solve is later
        // the coordinate that the fixed strategy holds.
        pos = -1;
      });
      if (!evaluated) return fail(Failure::Jacobian);
      if (solveSystemWithTotalPivotSearch(n, R->dy0, R->hJac, R->indRow, R->indCol, &pos, &rank,
                                          R->casualTearingSet) == -1) {
        return fail(Failure::Singular);
      }
      // The solve works in scaled unknowns; multiplying by xScaling makes the tangent fit y0, to
      // which it is added.
      vecMultScaling(m, R->dy0, R->xScaling, R->dy0);
      debugVectorDouble(LOG_NLS_HOMOTOPY, "tangent vector with original scaling:", R->dy0, m);
      solverMessageReal(LOG_NLS_HOMOTOPY,
                        "length of tangent vector with original scaling: ", vec2Norm(m, R->dy0));
      const double sp = vecScalarProd(m, R->dy0, R->dy2);
      solverMessageReal(LOG_NLS_HOMOTOPY, "scalar product ", sp);
      // A kernel vector has no preferred sign, so it is turned to agree with the last direction.
      // With startDirection 1 and a first lambda entry of -0.5 the product is -0.5 and the tangent
      // is flipped. A product near 0 decides nothing at the start, and there a startDirection of
      // -1 picks the flipped one.
      if (sp < 0.0 ||
          (std::fabs(sp) < DBL_EPSILON && initialStep == 1 && R->startDirection == -1.0)) {
        solverMessageInt(LOG_NLS_HOMOTOPY, "initialStep = ", initialStep);
        solverMessageInt(LOG_NLS_HOMOTOPY,
                         "solverData->startDirection = ", static_cast<int>(R->startDirection));
        debugVectorDouble(LOG_NLS_HOMOTOPY, "step:", R->dy0, m);
        vecAddInv(m, R->dy0, R->dy0);
        debugVectorDouble(LOG_NLS_HOMOTOPY, "corrected step:", R->dy0, m);
      }
      run.tauEffective = run.tau;
      // A step along increasing lambda ends at lambda 1 at the latest.
      if (std::fabs(R->dy0[n]) > kFlatLambda) {
        // With lambda = 0.75 and a tangent entry of 0.5 the cap is 0.25 / 0.5 = 0.5, and the
        // prediction lands on 1. The magnitude is used, so steps that lower lambda are limited as
        // well.
        run.tauEffective = std::fmin(run.tau, (1.0 - lambda) / std::fabs(R->dy0[n]));
      }
    } else {
      run.tauEffective = run.tau;
    }

    // Predictor: shorter steps while the model raises at the predicted point.
    run.tried = true;
    // Each round starts from y0 again, so a failed point leaves no trace in y1. With a factor of 2
    // a step of 0.4 is followed by 0.2, then 0.1, as long as it stays above tauMin.
    for (;;) {
      vecAddScal(m, R->y0, R->dy0, run.tauEffective, R->y1);
      const bool evaluated = jex_protect(R->threadData, Protect::Innermost, kKeepStage, [&] {
        debugVectorDouble(LOG_NLS_HOMOTOPY, "y1 (predictor step):", R->y1, m);
        R->h_function(R, R->y1, R->hvec);
        debugVectorDouble(LOG_NLS_HOMOTOPY, "hvec (predictor step):", R->hvec, n);
      });
      if (evaluated) break;
      solverMessage(LOG_NLS_HOMOTOPY, "Assert, when calculating function value!");
      solverMessage(LOG_NLS_HOMOTOPY, "--- decreasing step size tau in predictor step!");
      solverMessageReal(LOG_NLS_HOMOTOPY, "old tau =", run.tauEffective);
      run.tauEffective = run.tauEffective / tuning.decreasingFactorPredictor;
      solverMessageReal(LOG_NLS_HOMOTOPY, "new tau =", run.tauEffective);
      // Written with a negation so that a NaN step ends the loop as well.
      if (!(run.tauEffective > tauMin)) return fail(Failure::Predictor);
    }
    vecCopy(m, R->y1, R->y2);
    // The corrector moves y1 from here on, while yPred keeps the prediction for measuring the
    // bend.
    vecCopy(m, R->y1, R->yPred);
    // No residual scaling exists for this point yet, so the first convergence test sees the plain
    // residual in both places.
    vecCopy(n, R->hvec, R->hScaled);
    R->tau = run.tauEffective;
    printHomotopyPredictorStep(LOG_NLS_HOMOTOPY, R);
    solverMessage(LOG_NLS_HOMOTOPY, "Newton iteration for corrector step begins!");

    // Corrector set-up: the last step holds lambda at 1 and solves tightly.
    double eps = tuning.hEps;
    if (R->yPred[n] == 1.0) {
      solverMessage(LOG_NLS_HOMOTOPY,
                    "Force '-homBacktraceStrategy=fix' and fix lambda, because this is the last "
                    "step!");
      solverMessageReal(LOG_NLS_HOMOTOPY, "Set tolerance homHEps to newtonFTol =", newtonFTol);
      // Column n belongs to lambda. Fixing it keeps lambda at 1 through the corrections, so the
      // point reached belongs to the end of the path; the orthogonal strategy would let lambda
      // move and is switched off.
      pos = n;
      eps = newtonFTol;
      orthogonal = false;
    } else if (orthogonal) {
      solverMessage(LOG_NLS_HOMOTOPY,
                    "Using backtrace strategy orthogonal to the tangent vector! To change this "
                    "use: '-homBacktraceStrategy=fix'");
    }
    if (!orthogonal) {
      solverMessage(LOG_NLS_HOMOTOPY,
                    "Using backtrace strategy with one fixed coordinate! To change this use: "
                    "'-homBacktraceStrategy=orthogonal'");
    }

    // Corrector iteration.
    bool accepted = false;
    // Separates a raise by the model from slow convergence, because the bend is not measured after
    // a raise.
    bool evalFailed = false;
    for (int j = 0; j < tuning.maxNewtonSteps; ++j) {
      solverMessageInt(LOG_NLS_HOMOTOPY, "Iteration: ", j + 1);
      // Tested before each Newton step, so a prediction already close enough is accepted with no
      // correction. Either the plain or the scaled residual may satisfy eps.
      if (vec2Norm(n, R->hvec) < eps || vec2Norm(n, R->hScaled) < eps) {
        solverMessage(LOG_NLS_HOMOTOPY, "step accepted!");
        accepted = true;
        break;
      }
      const bool derived = jex_protect(R->threadData, Protect::Innermost, kKeepStage, [&] {
        R->hJac_dh(R, R->y1, R->hJac);
        debugMatrixDouble(LOG_NLS_JAC, "Jacobian hJac:", R->hJac, n, n + 1);
        if (orthogonal) {
          orthogonalBacktraceMatrix(R, R->hJac, R->hvec, R->dy0, R->hJac2, n, m);
          debugMatrixDouble(LOG_NLS_JAC,
                            "Enhanced Jacobian hJac2 (orthogonal backtrace strategy):", R->hJac2,
                            n + 1, n + 2);
        }
      });
      if (!derived) {
        solverMessage(LOG_NLS_HOMOTOPY,
                      "step NOT accepted, because hJac_dh could not be calculated!");
        evalFailed = true;
        break;
      }
      // Has to come before hvec overwrites a column and before the rows are scaled, as it sums the
      // magnitudes in each row of the original Jacobian, weighted by the entries of ones.
      matVecMultAbs(n, m, R->hJac, R->ones, R->resScaling);
      debugVectorDouble(LOG_NLS_HOMOTOPY, "residuum scaling of function h:", R->resScaling, n);

      int solved;
      if (!orthogonal) {
        debugVectorDouble(LOG_NLS_HOMOTOPY,
                          "copy vector hvec to column 'pos' of the jacobian:", R->hvec, n);
        // The coordinate at pos may not move, so its column is not needed and carries the
        // right-hand side instead. Solving for -hvec then gives a Newton step in the remaining n
        // coordinates.
        vecCopy(n, R->hvec, R->hJac + static_cast<ptrdiff_t>(pos) * n);
        scaleMatrixRows(n, m, R->hJac);
        solved = solveSystemWithTotalPivotSearch(n, R->dy1, R->hJac, R->indRow, R->indCol, &pos,
                                                 &rank, R->casualTearingSet);
        // The solver puts 1 there as the factor of the right-hand side. It is no change of the
        // coordinate and would shift the fixed value if it were added to y1.
        if (solved != -1) R->dy1[pos] = 0.0;
      } else {
        scaleMatrixRows(n + 1, n + 2, R->hJac2);
        // The right-hand side is the extra last column. dy1 therefore receives n + 2 entries, of
        // which the first m are the step and the last is the factor 1.
        pos = n + 1;
        solved = solveSystemWithTotalPivotSearch(n + 1, R->dy1, R->hJac2, R->indRow, R->indCol,
                                                 &pos, &rank, R->casualTearingSet);
      }
      // Unlike a raise, this leaves evalFailed false, so the bend is still measured from however
      // far y1 has come.
      if (solved == -1) {
        solverMessage(LOG_NLS_HOMOTOPY,
                      "step NOT accepted, because solveSystemWithTotalPivotSearch failed!");
        break;
      }
      vecMultScaling(m, R->dy1, R->xScaling, R->dy1);
      debugVectorDouble(LOG_NLS_HOMOTOPY, "solution (original scaling):", R->dy1, m);
      vecAdd(m, R->y1, R->dy1, R->y2);
      vecCopy(m, R->y2, R->y1);
      debugVectorDouble(LOG_NLS_HOMOTOPY, "new y in newton:", R->y1, m);

      // hvec must match the new y1 before the next convergence test and the next right-hand side.
      if (!evaluateH(R, R->y1)) {
        solverMessage(LOG_NLS_HOMOTOPY,
                      "step NOT accepted, because h_function could not be calculated!");
        evalFailed = true;
        break;
      }
      // Divides each residual by its row's Jacobian sum, so equations of different magnitude weigh
      // alike: 0.01 with a row sum of 100 counts as 0.0001.
      vecDivScaling(n, R->hvec, R->resScaling, R->hScaled);
      debugVectorDouble(LOG_NLS_HOMOTOPY, "function values:", R->hvec, n);
      debugVectorDouble(LOG_NLS_HOMOTOPY, "scaled function values:", R->hScaled, n);
      solverMessage(LOG_NLS_HOMOTOPY, "error measurements:");
      solverMessageReal(LOG_NLS_HOMOTOPY, "delta_x        =", vec2Norm(m, R->dy1));
      solverMessageReal(LOG_NLS_HOMOTOPY, "error_h        =", vec2Norm(n, R->hvec));
      solverMessageReal(LOG_NLS_HOMOTOPY, "error_h_scaled =", vec2Norm(n, R->hScaled));
      solverMessageReal(LOG_NLS_HOMOTOPY, "hEps           =", eps);
    }
    solverMessage(LOG_NLS_HOMOTOPY, "Newton iteration for corrector step finished!");

    // Bend: how far the corrector had to pull the predicted point back.
    double bend = lastBend;
    if (!evalFailed) {
      // dy1 and dy2 change meaning here: they become the whole correction and the whole predicted
      // move, in place of the last Newton step and the previous tangent.
      vecDiff(m, R->y1, R->yPred, R->dy1);
      vecDiff(m, R->yPred, R->y0, R->dy2);
      printHomotopyCorrectorStep(LOG_NLS_HOMOTOPY, R);
      const double predictorLength = vec2Norm(m, R->dy2);
      const double correctorLength = vec2Norm(m, R->dy1);
      solverMessageReal(LOG_NLS_HOMOTOPY, "vector length of predictor step =", predictorLength);
      solverMessageReal(LOG_NLS_HOMOTOPY, "vector length of corrector step =", correctorLength);
      // A correction of length 0.1 on a prediction of length 0.5 gives 0.2; the closer the
      // prediction was to the curve, the smaller the value.
      bend = correctorLength / predictorLength;
      solverMessageReal(LOG_NLS_HOMOTOPY, "bend  =", bend);
      solverMessageReal(LOG_NLS_HOMOTOPY, "adaptBend  =", adaptBend);
    }

    // Decision.
    if (accepted && !(bend > adaptBend)) {
      // With adaptBend 0.5 and a threshold of 10, a bend below 0.05 lengthens the next step, one
      // up to 0.5 keeps it and a larger one rejects the step. Growth starts from the step really
      // used, not from the planned one, and ends at tauMax.
      if (bend < adaptBend / tuning.increasingThreshold) {
        solverMessage(LOG_NLS_HOMOTOPY, "--- increasing step size tau in corrector step!");
        solverMessageReal(LOG_NLS_HOMOTOPY, "old tau =", run.tauEffective);
        run.tau = std::fmin(run.tauEffective * tuning.increasingFactor, tauMax);
        solverMessageReal(LOG_NLS_HOMOTOPY, "new tau =", run.tau);
      } else {
        run.tau = run.tauEffective;
      }
      // After the start this is the only place where y0 moves. dy2 then takes the tangent again,
      // since the predicted move had overwritten it, and the next tangent is oriented by it.
      vecCopy(m, R->y1, R->y0);
      vecCopy(m, R->dy0, R->dy2);
      solverMessage(LOG_NLS_HOMOTOPY,
                    "Successfull homotopy step!\n"
                    "======================================================");
      run.numSteps += 1;
      printHomotopyUnknowns(LOG_NLS_HOMOTOPY, R);
      log.row(R->y0);
      run.tries = 0;
      initialStep = 0;
    } else {
      // A corrector cut short by the model measured no bend: the try only
      // says the step was too long, never that the path stands still.
      if (!evalFailed && bend < DBL_EPSILON) return fail(Failure::IncrementZero);
      if (!evalFailed) {
        solverMessage(LOG_NLS_HOMOTOPY,
                      "The relation between the vector length of corrector step and predictor "
                      "step is too big:");
        solverMessageReal(LOG_NLS_HOMOTOPY, "bend/adaptBend  =", bend / adaptBend);
      }
      solverMessage(LOG_NLS_HOMOTOPY, "--- decreasing step size tau in corrector step!");
      solverMessageReal(LOG_NLS_HOMOTOPY, "old tau =", run.tauEffective);
      // tauMin is the floor. With a factor of 2 and a floor of 0.1, a step of 0.4 becomes 0.2,
      // while 0.1 stays 0.1.
      run.tau = std::fmax(run.tauEffective / tuning.decreasingFactor, tauMin);
      solverMessageReal(LOG_NLS_HOMOTOPY, "new tau =", run.tau);
      // Repeating the same step from the same point would gain nothing, so the counter jumps to
      // its limit and the next pass reports Tries.
      if (run.tau == run.tauEffective) {
        run.tries = tuning.maxTries;
      } else {
        run.tries += 1;
      }
    }
    if (!evalFailed) lastBend = bend;
  }

  printLambda(R);
  // y1 equals y0 here, because the loop ends just after an accepted step copied it. Only the n
  // unknowns go back, without lambda.
  vecCopy(n, R->y1, x);
  solverMessage(LOG_NLS_HOMOTOPY, "HOMOTOPY ALGORITHM SUCCEEDED");
  if (R->initHomotopy) {
    R->data->simulationState->lambdaSteps += run.numSteps;
    solverMessageInt(LOG_INIT_HOMOTOPY,
                     "Total number of lambda steps for this homotopy loop:", run.numSteps);
  }
  solverMessage(LOG_NLS_HOMOTOPY, kSeparator);
  R->info = 1;
}
