/*
 * Solves one nonlinear system with MINPACK's hybrj and, when a run fails, starts it again from
 * other points, scalings, step bounds and tolerances. solveHybrd scales the start point and runs
 * hybrj, whose callback goes through wrapper_fvec_hybrj to the model's residual or Jacobian;
 * afterwards it unscales the iterate, measures the residual and accepts or restarts. The work
 * vectors and settings live in the record allocated by allocateHybrdData, which the callback finds
 * again through the system's solverData, so that pointer must be set before solving. Model errors
 * are parked while hybrj is on the stack and raised again once it has returned.
 */
#include "solvers/hybrid_solver.h"

#include <cminpack.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "simulation/events.h"
#include "simulation/model_info.h"
#include "simulation/simulation_data.h"
#include "solvers/scoped_override.h"
#include "solvers/solver_helpers.h"
#include "util/errors.h"
#include "util/log_stream.h"

namespace {

using D = HybrdSolverData;

constexpr const char* kAllocationFailed = "allocationHybrdData() failed!";
constexpr const char* kCalledAssert =
    "Non-Linear Solver try to handle a problem with a called assert.";
constexpr double kStartTolerance = 1e-12;
// Smallest residual scale, so that a zero Jacobian column divides by something.
constexpr double kMinResidualScaling = 1e-16;

// Every vector of the record with its length for n unknowns.
template <class Visit>
void forEachVector(int n, Visit visit) {
  // Allocation and release both walk this list, so a vector added here is covered by both. It has
  // to be a double pointer of the record.
  const int64_t count = n;
  visit(&D::resScaling, count);
  visit(&D::xScalefactors, count);
  visit(&D::fvecScaled, count);
  // The three vectors of unknowns have one entry more than n, the slot for the homotopy parameter.
  visit(&D::x, count + 1);
  visit(&D::xPerturbed, count + 1);
  visit(&D::xUnscaled, count + 1);
  visit(&D::fvec, count);
  visit(&D::fvecPerturbed, count);
  visit(&D::diag, count);
  visit(&D::unusedWork, count);
  visit(&D::fjac, count * (count + 1));
  visit(&D::fjacobian, count * (count + 1));
  // MINPACK stores the upper triangle packed by rows: 6 entries for n = 3.
  visit(&D::r, count * (count + 1) / 2);
  visit(&D::qtf, count);
  visit(&D::wa1, count);
  visit(&D::wa2, count);
  visit(&D::wa3, count);
  visit(&D::wa4, count);
}

void releaseRecord(D* H) {
  if (H == nullptr) return;
  // The lengths play no part here. Vectors that were never allocated are null, which free()
  // accepts, so a half-built record can be released too.
  forEachVector(H->n, [H](auto field, int64_t) { free(H->*field); });
  free(H);
}

struct RecordRelease {
  void operator()(D* H) const { releaseRecord(H); }
};

void copyValues(int n, const double* from, double* to) {
  // Copies the n unknowns only; the homotopy slot at index n keeps its value.
  for (int i = 0; i < n; ++i) to[i] = from[i];
}

// The larger of |x| and the nominal value; a NaN operand is passed over.
double scaleOf(double x, double nominal) { return std::fmax(std::fabs(x), nominal); }

void listVector(int stream, const char* heading, const double* v, int n) {
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s", heading);
  for (int i = 0; i < n; ++i) infoStreamPrint(stream, 0, "[%2d] %20.12g", i, v[i]);
  messageClose(stream);
}

EquationInfo equationOf(SimulationData* data, const NonlinearSystemRecord& system) {
  return modelInfoGetEquation(&data->modelDescription->infoFile,
                              static_cast<int>(system.equationIndex));
}

// The solver flag is off while the Jacobian is taken, and back afterwards
// also when the model raises.
class SolvingSystemPaused {
 public:
  explicit SolvingSystemPaused(SimulationState& state)
      : state_(state), wasSet_(state.solvingSystem != 0) {
    // The flag is touched only if it was set, so a Jacobian taken with the flag already off leaves
    // it off.
    if (wasSet_) state_.solvingSystem = 0;
  }
  SolvingSystemPaused(const SolvingSystemPaused&) = delete;
  SolvingSystemPaused& operator=(const SolvingSystemPaused&) = delete;
  ~SolvingSystemPaused() {
    if (wasSet_) state_.solvingSystem = 1;
  }

 private:
  SimulationState& state_;
  bool wasSet_;
};

void evaluateResidual(ResidualUserData* user, const NonlinearSystemRecord& system, D* H, int n,
                      const double* x, double* fvec, const int* iflag) {
  // The model reads the homotopy parameter slot after the n unknowns, which
  // MINPACK's own trial vectors lack: it always gets the record's copy.
  if (H->useXScaling) {
    // x stays as hybrj handed it over; the product goes to a separate vector whose entry n already
    // holds the homotopy slot set by solveHybrd.
    for (int i = 0; i < n; ++i) H->xUnscaled[i] = x[i] * H->xScalefactors[i];
  } else {
    copyValues(n, x, H->xUnscaled);
  }
  if (useStream[LOG_NLS_RES]) {
    infoStreamPrint(LOG_NLS_RES, 0, "-- residual function call %d -- scaling = %d", H->nfev,
                    H->useXScaling);
    listVector(LOG_NLS_RES, "x vector (scaled)", x, n);
    listVector(LOG_NLS_RES, "x vector", H->xUnscaled, n);
  }
  system.evalResidual(user, H->xUnscaled, fvec, iflag);
  if (useStream[LOG_NLS_RES]) {
    listVector(LOG_NLS_RES, "residuals", fvec, n);
    infoStreamPrint(LOG_NLS_RES, 0, "-- end of residual function call %d --", H->nfev);
  }
  // Reached only when the model returned, so an evaluation that raises is not counted.
  H->numberOfResidualCalls += 1;
}

void numericalJacobian(ResidualUserData* user, const NonlinearSystemRecord& system, D* H, int n,
                       const double* x, const double* fvec, double* fjac, int ldfjac) {
  // With epsfcn at 1e-12 the base step h is 1e-6.
  const double h = std::sqrt(H->epsfcn);
  const int residualFlag = 1;
  const EquationInfo equation =
      useStream[LOG_NLS_JAC] ? equationOf(user->data, system) : modelInfoGetDummyEquation();
  copyValues(n, x, H->xPerturbed);
  for (int j = 0; j < n; ++j) {
    const double xj = x[j];
    // The step is relative for large unknowns and bounded below by h: xj = 50 gives 5e-5, xj = 0.2
    // gives 1e-6. The residual term matters only when fvec[j] is enormous, being multiplied by
    // 1e-12.
    double d = std::fmax(h, h * std::fmax(std::fabs(xj), std::fabs(H->epsfcn * fvec[j])));
    // The step follows the sign of the residual with the same index; a negative or NaN residual
    // steps downwards.
    if (!(fvec[j] >= 0.0)) d = -d;
    // The step that the floating-point sum actually makes.
    d = (xj + d) - xj;
    H->xPerturbed[j] = xj + d;
    infoStreamPrint(LOG_NLS_JAC, 0, "%d. %s = %f (delta_hh = %f)", j + 1,
                    equationVariableName(equation, j), H->xPerturbed[j], d);
    // Going through the wrapper applies the same unscaling as an ordinary residual call. The
    // perturbed entry is thus the unknown hybrj iterates on, and the quotient needs no extra
    // column scale, unlike the analytic columns.
    wrapper_fvec_hybrj(&n, H->xPerturbed, H->fvecPerturbed, fjac, &ldfjac, &residualFlag, user);
    for (int i = 0; i < n; ++i) {
      const double derivative = (H->fvecPerturbed[i] - fvec[i]) * (1.0 / d);
      fjac[j * ldfjac + i] = derivative;
      // A second copy is kept because hybrj overwrites fjac with its orthogonal factor, while
      // solveHybrd needs the plain derivatives after the run.
      H->fjacobian[j * n + i] = derivative;
    }
    H->xPerturbed[j] = xj;
  }
}

void analyticJacobian(ResidualUserData* user, const NonlinearSystemRecord& system, D* H, int n,
                      const double* x, double* fjac, int ldfjac) {
  SimulationData* data = user->data;
  ThreadData* threadData = user->threadData;
  // The model's Jacobian belongs to the point of its last residual; the
  // residual goes to the work vector, MINPACK's stays untouched.
  const int residualFlag = 1;
  wrapper_fvec_hybrj(&n, x, H->fvecPerturbed, fjac, &ldfjac, &residualFlag, user);
  // Only pattern entries are filled in below, so entries left from an earlier Jacobian have to be
  // cleared in both copies.
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      fjac[j * ldfjac + i] = 0.0;
      H->fjacobian[j * n + i] = 0.0;
    }
  }

  AnalyticJacobian& A = data->simulationState->analyticJacobians[system.jacobianIndex];
  const SparsePattern& pattern = *A.pattern;
  if (A.constantEquations != nullptr) A.constantEquations(data, threadData, &A, nullptr);
  // Columns of one colour have no row in common, so one evaluation with all their seeds set
  // delivers them together. A tridiagonal pattern, for example, needs three colours however large
  // n is.
  for (int colour = 1; colour <= pattern.colourCount; ++colour) {
    for (int k = 0; k < A.columnCount; ++k) {
      if (pattern.columnColours[k] == colour) A.seedVector[k] = 1.0;
    }
    system.evalJacobianColumn(data, threadData, &A, nullptr);
    for (int k = 0; k < A.columnCount; ++k) {
      // Columns from n on do not belong to the unknowns hybrj iterates on, and its matrix has no
      // room for them.
      if (A.seedVector[k] != 1.0 || k >= n) continue;
      // MINPACK differentiates with respect to the unknowns it iterates on.
      const double columnScale = H->useXScaling ? H->xScalefactors[k] : 1.0;
      for (int at = pattern.columnStarts[k]; at < pattern.columnStarts[k + 1]; ++at) {
        const int r = pattern.rowIndexes[at];
        if (r >= n) continue;
        // Chain rule for x = scale * z: a derivative of 3 by x with a scale of 200 is 600 by z.
        const double derivative = A.resultVector[r] * columnScale;
        fjac[k * ldfjac + r] = derivative;
        H->fjacobian[k * n + r] = derivative;
      }
    }
    // The seeds are cleared after all columns of the colour have been read, because the loop above
    // recognises its columns by a seed of 1.
    for (int k = 0; k < A.columnCount; ++k) {
      if (pattern.columnColours[k] == colour) A.seedVector[k] = 0.0;
    }
  }
}

void evaluateJacobian(ResidualUserData* user, NonlinearSystemRecord& system, D* H, int n,
                      const double* x, const double* fvec, double* fjac, int ldfjac) {
  // Covers the residual evaluations made inside either Jacobian as well, since they run before
  // this object is destroyed.
  SolvingSystemPaused paused(*user->data->simulationState);
  infoStreamPrint(LOG_NLS_RES, 0, "-- begin calculating jacobian --");
  if (system.jacobianIndex == -1) {
    numericalJacobian(user, system, H, n, x, fvec, fjac, ldfjac);
  } else {
    analyticJacobian(user, system, H, n, x, fjac, ldfjac);
  }
  infoStreamPrint(LOG_NLS_RES, 0, "-- end calculating jacobian --");
  if (useStream[LOG_NLS_RES] && useStream[LOG_NLS_JAC]) {
    infoStreamPrint(LOG_NLS_JAC, 1, "jacobian matrix [%dx%d]", n, n);
    for (int m = 0; m < n; ++m) {
      std::string line;
      char entry[64];
      for (int k = 0; k < n; ++k) {
        snprintf(entry, sizeof entry, "%20.12g ", fjac[m * ldfjac + k]);
        line += entry;
      }
      infoStreamPrint(LOG_NLS_JAC, 0, "%s", line.c_str());
    }
    messageClose(LOG_NLS_JAC);
  }
  // Counts finished Jacobians; one left by a model error does not get here.
  system.numberOfJEval += 1;
}

// What MINPACK calls: the by-reference wrapper behind a barrier, so that an
// unwinding stops here and hybrj ends on the negative result.
struct HybrjCall {
  ResidualUserData userData;
  CallbackBarrier barrier;
};

int hybrjCallback(void* p, int n, const double* x, double* fvec, double* fjac, int ldfjac,
                  int iflag) {
  auto* call = static_cast<HybrjCall*>(p);
  // hybrj is C code that an error must not unwind through. The barrier keeps the error and returns
  // -1, and a negative result makes hybrj stop and return to solveHybrd, which raises the error
  // again.
  return call->barrier.run(-1, [&] {
    wrapper_fvec_hybrj(&n, x, fvec, fjac, &ldfjac, &iflag, &call->userData);
    return 0;
  });
}

void printStatus(SimulationData* data, const D* H, int equationIndex, const int* nfunc,
                 const double* xerror, const double* xerror_scaled) {
  if (!useStream[LOG_NLS_V]) return;
  const EquationInfo equation =
      modelInfoGetEquation(&data->modelDescription->infoFile, equationIndex);
  infoStreamPrint(LOG_NLS_V, 1, "nls status");
  infoStreamPrint(LOG_NLS_V, 1, "variables");
  for (int i = 0; i < H->n; ++i) {
    infoStreamPrint(LOG_NLS_V, 0,
                    "[%ld] %s  = %.20e\n - scaling factor internal = %.16e\n - scaling factor "
                    "external = %.16e",
                    static_cast<long>(i + 1), equationVariableName(equation, i), H->x[i],
                    H->diag[i], H->xScalefactors[i]);
  }
  messageClose(LOG_NLS_V);
  infoStreamPrint(LOG_NLS_V, 1, "functions");
  for (int i = 0; i < H->n; ++i) {
    infoStreamPrint(LOG_NLS_V, 0, "res[%ld] = %.20e [scaling factor = %.16e]",
                    static_cast<long>(i + 1), H->fvec[i], H->resScaling[i]);
  }
  messageClose(LOG_NLS_V);
  infoStreamPrint(LOG_NLS_V, 1, "statistics");
  infoStreamPrint(LOG_NLS_V, 0, "nfunc = %d\nerror = %.20e\nerror_scaled = %.20e", *nfunc, *xerror,
                  *xerror_scaled);
  messageClose(LOG_NLS_V);
  // Closes the outer "nls status" block; the call before it closed "statistics".
  messageClose(LOG_NLS_V);
}

// The residual at the record's iterate as it stands, unscaled, under a
// recovery point; false when the model raised.
bool residualAtIterate(ThreadData* threadData, ResidualUserData* user, D* H) {
  // The unknowns are taken as they are; the scaling comes back on every path.
  ScopedOverride unscaled(H->useXScaling, 0);
  const int n = H->n;
  const int residualFlag = 1;
  return jex_protect(threadData, Protect::Innermost, kKeepStage, [&] {
    wrapper_fvec_hybrj(&n, H->x, H->fvec, H->fjac, &H->ldfjac, &residualFlag, user);
  });
}

// Work that ends every call, also one left by an error of another recovery
// point: the step bound and mode come back, the system learns the counts.
class CallEnd {
 public:
  // nfunc is held by reference, so the destructor sees its final value. The variable must
  // therefore be declared before this object and outlive it.
  CallEnd(NonlinearSystemRecord& system, D* H, const int& nfunc)
      : system_(system), H_(H), initialFactor_(H->factor), nfunc_(nfunc) {}
  CallEnd(const CallEnd&) = delete;
  CallEnd& operator=(const CallEnd&) = delete;
  ~CallEnd() {
    H_->factor = initialFactor_;
    H_->mode = 1;
    // Both totals are added to the system's running counts: the residual calls made through the
    // record, and the evaluations hybrj reported over the runs.
    system_.numberOfFEval += static_cast<uint32_t>(H_->numberOfResidualCalls);
    system_.numberOfIterations += static_cast<uint32_t>(nfunc_);
  }
  double initialFactor() const { return initialFactor_; }

 private:
  NonlinearSystemRecord& system_;
  D* H_;
  double initialFactor_;
  const int& nfunc_;
};

}  // namespace

int allocateHybrdData(int n, HybrdSolverData** out) {
  // calloc leaves the vector pointers null, so if a later allocation fails, the deleter can
  // release whatever exists so far.
  std::unique_ptr<D, RecordRelease> H(static_cast<D*>(calloc(1, sizeof(D))));
  if (!H) throwStreamPrint(nullptr, "%s", kAllocationFailed);
  H->n = n;
  bool complete = true;
  forEachVector(n, [&](auto field, int64_t count) {
    // At least one element, so that an empty vector is told from a failure.
    const size_t elements = static_cast<size_t>(count > 0 ? count : 1);
    H.get()->*field = static_cast<double*>(calloc(elements, sizeof(double)));
    // The walk goes on after a failure and the outcome is checked once afterwards.
    if (H.get()->*field == nullptr) complete = false;
  });
  if (!complete) throwStreamPrint(nullptr, "%s", kAllocationFailed);

  H->unused1 = 0;
  H->useXScaling = 1;
  H->xtol = 1e-12;
  // The budget of one run, not of the whole restart chain: 30000 residual evaluations for n = 3.
  H->maxfev = 10000 * n;
  H->ml = n - 1;
  H->mu = n - 1;
  // Read by the numerical Jacobian, which takes the square root of it as its relative step.
  H->epsfcn = 1e-12;
  H->mode = 1;
  H->factor = 100.0;
  // A value that is not positive keeps hybrj from making its printing calls with iflag 0, which
  // wrapper_fvec_hybrj would reject.
  H->nprint = -1;
  H->ldfjac = n;
  // MINPACK rejects a smaller triangle as improper input.
  H->lr = n * (n + 1) / 2;
  H->unused2 = 0;
  H->numberOfResidualCalls = 0;
  *out = H.release();
  return 0;
}

int freeHybrdData(HybrdSolverData** out) {
  // Both a null slot and an empty one are accepted. The slot is emptied at the end, so a repeated
  // call finds nothing to release.
  if (out == nullptr) return 0;
  releaseRecord(*out);
  *out = nullptr;
  return 0;
}

void wrapper_fvec_hybrj(const int* n, const double* x, double* fvec, double* fjac,
                        const int* ldfjac, const int* iflag, void* userData) {
  auto* user = static_cast<ResidualUserData*>(userData);
  // The record is looked up on each call because MINPACK passes only the user pointer through.
  // userData must point to a ResidualUserData.
  NonlinearSystemRecord& system = user->data->simulationState->nonlinearSystems[user->sysNumber];
  D* H = static_cast<D*>(system.solverData);
  // MINPACK's convention: 1 asks for the residual in fvec, 2 for the Jacobian in fjac, and the
  // other array is to be left alone.
  switch (*iflag) {
    case 1:
      evaluateResidual(user, system, H, *n, x, fvec, iflag);
      break;
    case 2:
      evaluateJacobian(user, system, H, *n, x, fvec, fjac, *ldfjac);
      break;
    default:
      throwStreamPrint(nullptr,
                       "Well, this is embarrasing. The non-linear solver should never call this "
                       "case.%d",
                       *iflag);
  }
}

int solveHybrd(SimulationData* data, ThreadData* threadData, int sysNumber) {
  // Returns 1 with the solution in xSol, or 0 after the last restart has failed. Three counters
  // nest: retries runs through step bounds and scalings, retries2 changes the starting point and
  // begins retries anew, and retries3 changes the internal scaling or the tolerance and begins
  // both anew. Retries after a model error have their own counter and come before this chain.
  SimulationState* state = data->simulationState;
  NonlinearSystemRecord& s = state->nonlinearSystems[sysNumber];
  D* H = static_cast<D*>(s.solverData);
  const int n = H->n;
  const int equationIndex = static_cast<int>(s.equationIndex);
  const int indexes[2] = {1, equationIndex};
  const double time = data->timeSlices[0]->time;
  const bool discrete = state->discreteCall != 0;
  // A pointer, not a copy: in a discrete call, writing to xSol further down also moves the point
  // that later restarts begin from.
  const double* start = discrete ? s.xSol : s.xExtra;
  const int nRelations = data->modelDescription->nRelations;
  ResidualUserData user{data, threadData, sysNumber};

  // 1.
  int nfunc = 0;
  CallEnd end(s, H, nfunc);
  const double initialFactor = end.initialFactor();
  double localTolerance = kStartTolerance;
  int continuous = 1;
  int retries = 0;
  int retries2 = 0;
  int retries3 = 0;
  int assertRetries = 0;
  int restarts = 0;
  bool assertPending = false;
  bool assertReported = false;
  bool restoreRelations = false;
  // The model refused the point the last run ended on.
  bool refusedAfterRun = false;
  double xerror = 0.0;
  double xerror_scaled = 0.0;
  H->numberOfResidualCalls = 0;
  std::vector<modelica_boolean> relationsBackup(
      static_cast<size_t>(nRelations > 0 ? nRelations : 0));

  // 2.
  const double slot = s.homSupport ? 1.0 : 0.0;
  H->x[n] = slot;
  H->xPerturbed[n] = slot;
  H->xUnscaled[n] = slot;
  if (useStream[LOG_NLS_V]) {
    const EquationInfo equation = equationOf(data, s);
    infoStreamPrintWithEquationIndexes(
        LOG_NLS_V, 1, indexes,
        "Start solving non-linear system >>%d<< using Hybrd solver at time %g", equationIndex,
        time);
    for (int i = 0; i < n; ++i) {
      infoStreamPrint(LOG_NLS_V, 1, "%d. %s = %f", i + 1, equationVariableName(equation, i),
                      s.xSol[i]);
      infoStreamPrint(LOG_NLS_V, 0, "    nominal = %f\nold = %f\nextrapolated = %f", s.nominal[i],
                      s.xOld[i], s.xExtra[i]);
      messageClose(LOG_NLS_V);
    }
    messageClose(LOG_NLS_V);
  }

  // 3.
  copyValues(n, start, H->x);

  auto status = [&] { printStatus(data, H, equationIndex, &nfunc, &xerror, &xerror_scaled); };
  // Every restart of the chain counts the evaluations of the run it ends.
  auto restart = [&] {
    nfunc += H->nfev;
    ++restarts;
  };

  for (;;) {
    // 4.1 - 4.3
    for (int i = 0; i < n; ++i) H->xScalefactors[i] = scaleOf(H->x[i], s.nominal[i]);
    listVector(LOG_NLS_V, "scaling factors x vector", H->xScalefactors, n);
    listVector(LOG_NLS_V, "Iteration variable values", H->x, n);
    if (H->useXScaling) {
      for (int i = 0; i < n; ++i) H->x[i] = (1.0 / H->xScalefactors[i]) * H->x[i];
      listVector(LOG_NLS_V, "Iteration variable values (scaled)", H->x, n);
    }

    // 4.4 One MINPACK run; an error of the model inside it stops the run.
    state->solvingSystem = static_cast<modelica_boolean>(continuous);
    // Built anew for each run, so an error parked in an earlier run cannot be raised again.
    HybrjCall call{user, {}};
    const bool completed = jex_protect(threadData, Protect::Innermost, kKeepStage, [&] {
      H->info = hybrj(&hybrjCallback, &call, n, H->x, H->fvec, H->fjac, H->ldfjac, H->xtol,
                      H->maxfev, H->diag, H->mode, H->factor, H->nprint, &H->nfev, &H->njev, H->r,
                      H->lr, H->qtf, H->wa1, H->wa2, H->wa3, H->wa4);
      // Raises the parked error only now that hybrj has returned, and still inside the recovery
      // point, so completed becomes false.
      call.barrier.rethrowIfParked();
    });
    if (completed) {
      if (assertPending) {
        infoStreamPrint(LOG_NLS_V, 0,
                        "After assertions failed, found a solution for which assertions did not "
                        "fail.");
        // The point reached becomes the old values, so later restarts from xOld begin where the
        // model could be evaluated. hybrj's iterate is still scaled here and is unscaled on the
        // way.
        for (int i = 0; i < n; ++i) {
          s.xOld[i] = H->useXScaling ? H->x[i] * H->xScalefactors[i] : H->x[i];
        }
      }
      assertPending = false;
      // A run back at a point the model refuses once MINPACK is done renews
      // no retries; otherwise the retries would never end.
      if (!refusedAfterRun) assertRetries = 0;
      refusedAfterRun = false;
    } else {
      // The warning is given once per call, however many runs fail this way.
      if (!assertReported) {
        if (state->initial) {
          warningStreamPrint(LOG_STDOUT, 1,
                             "While solving non-linear system an assertion failed during "
                             "initialization.");
        } else {
          warningStreamPrint(LOG_STDOUT, 1,
                             "While solving non-linear system an assertion failed at time %g.",
                             time);
        }
        warningStreamPrint(LOG_STDOUT, 0,
                           "The non-linear solver tries to solve the problem that could take "
                           "some time.");
        warningStreamPrint(LOG_STDOUT, 0,
                           "It could help to provide better start-values for the iteration "
                           "variables.");
        if (!useStream[LOG_NLS_V]) {
          warningStreamPrint(LOG_STDOUT, 0, "For more information simulate with -lv LOG_NLS_V");
        }
        messageCloseWarning(LOG_STDOUT);
      }
      H->info = -1;
      // An error of 1 lies far above the largest tolerance of 1e-7, so the failed run cannot be
      // accepted; the test further down then turns info into 4 and leads to a restart.
      xerror = 1.0;
      xerror_scaled = 1.0;
      assertReported = true;
      assertPending = true;
    }

    // 4.5 - 4.6
    state->solvingSystem = static_cast<modelica_boolean>(1 - continuous);
    // Done after failed runs too. Everything from here to the next scaling step reads H->x in the
    // model's own units.
    if (H->useXScaling) {
      for (int i = 0; i < n; ++i) H->x[i] = H->x[i] * H->xScalefactors[i];
    }
    if (H->info == 0) {
      printErrorEqSyst(3, equationOf(data, s), time);
    }

    // 4.7 The norms of the plain and the scaled residual.
    bool measured = H->info != -1;
    if (measured && discrete) {
      // The measured residual then comes from an evaluation with the flag off, not from hybrj's
      // last one. updateRelationsPre follows even if the model raises.
      state->solvingSystem = 0;
      if (!residualAtIterate(threadData, &user, H)) {
        warningStreamPrint(LOG_STDOUT, 0, "%s", kCalledAssert);
        H->info = -1;
        xerror = 1.0;
        xerror_scaled = 1.0;
        assertPending = true;
        refusedAfterRun = true;
      }
      updateRelationsPre(data);
      measured = H->info != -1;
    }
    if (measured) {
      for (int i = 0; i < n; ++i) {
        double largest = kMinResidualScaling;
        for (int k = 0; k < n; ++k)
          largest = std::fmax(largest, std::fabs(H->fjacobian[i * n + k]));
        H->resScaling[i] = largest;
        // For example, a residual of 1e-8 with a scale of 1e4 counts as 1e-12 and just meets the
        // first tolerance.
        H->fvecScaled[i] = (1.0 / H->resScaling[i]) * H->fvec[i];
      }
      if (useStream[LOG_NLS_V]) {
        infoStreamPrint(LOG_NLS_V, 1, "scaling factors for residual vector");
        for (int i = 0; i < n; ++i) {
          infoStreamPrint(LOG_NLS_V, 1, "scaled residual [%d] : %.20e", i, H->fvecScaled[i]);
          infoStreamPrint(LOG_NLS_V, 0, "scaling factor [%d] : %.20e", i, H->resScaling[i]);
          messageClose(LOG_NLS_V);
        }
        messageClose(LOG_NLS_V);
      }
      if (useStream[LOG_NLS_JAC]) {
        infoStreamPrint(LOG_NLS_JAC, 1, "jacobian matrix [%dx%d]", n, n);
        for (int m = 0; m < n; ++m) {
          std::string line;
          char entry[64];
          for (int k = 0; k < n; ++k) {
            snprintf(entry, sizeof entry, "%10g ", H->fjacobian[m * n + k]);
            line += entry;
          }
          infoStreamPrint(LOG_NLS_JAC, 0, "%s", line.c_str());
        }
        messageClose(LOG_NLS_JAC);
      }
      xerror_scaled = enorm(n, H->fvecScaled);
      xerror = enorm(n, H->fvec);
    }

    // 4.8 - 4.9
    if (restoreRelations && xerror > localTolerance && xerror_scaled > localTolerance) {
      for (int i = 0; i < nRelations; ++i) state->relationsPre[i] = relationsBackup[i];
      restoreRelations = false;
    }
    // hybrj's own verdict is not enough: even info 1 becomes 4, which means a restart, while both
    // norms exceed the tolerance.
    if (H->info <= 3 && xerror > localTolerance && xerror_scaled > localTolerance) H->info = 4;

    // 4.10 Accepted once the residual at the unscaled point evaluates.
    if (localTolerance >= xerror_scaled || localTolerance >= xerror || H->info == 1) {
      nfunc += H->nfev;
      if (useStream[LOG_NLS_V]) {
        const EquationInfo equation = equationOf(data, s);
        infoStreamPrintWithEquationIndexes(LOG_NLS_V, 1, indexes, "solution for NLS %d at t=%g",
                                           equationIndex, time);
        for (int i = 0; i < n; ++i) {
          infoStreamPrint(LOG_NLS_V, 0, "[%d] %s = %g", i + 1, equationVariableName(equation, i),
                          H->x[i]);
        }
        messageClose(LOG_NLS_V);
      }
      copyValues(n, H->x, s.xSol);
      if (residualAtIterate(threadData, &user, H)) return 1;
      warningStreamPrint(LOG_STDOUT, 0, "%s", kCalledAssert);
      H->info = 4;
      xerror = 1.0;
      xerror_scaled = 1.0;
      assertPending = true;
      refusedAfterRun = true;
    }

    // 4.11
    if (H->info != 4 && H->info != 5) break;

    // 4.12 Vary the old values a little while assertions keep failing.
    if (assertPending && assertRetries <= n) {
      copyValues(n, s.xOld, H->x);
      if (assertRetries == 0) {
        for (int i = 0; i < n; ++i) {
          // An unknown whose xSol is exactly zero starts from its nominal value instead, in case
          // zero itself makes the model fail, as a division would.
          if (s.xSol[i] == 0.0) {
            s.xSol[i] = s.nominal[i];
            H->x[i] = s.nominal[i];
          }
        }
      } else {
        H->x[assertRetries - 1] += 0.01 * s.nominal[assertRetries - 1];
      }
      nfunc += H->nfev;
      assertRetries += 1;
      infoStreamPrint(
          LOG_NLS_V, 0,
          " - try to handle a problem with a called assert vary initial value a bit. (Retry: %d)",
          assertRetries);
      status();
      continue;
    }

    // 4.13 The restart chain.
    if (retries <= 2) {
      copyValues(n, start, H->x);
      H->factor = H->factor / 10.0;
      retries += 1;
      restart();
      infoStreamPrint(LOG_NLS_V, 0,
                      " - iteration making no progress:\t decreasing initial step bound to %f.",
                      H->factor);
      status();
    } else if (retries == 3) {
      // Goes on from where the last run ended instead of returning to the start point, and gives
      // hybrj its full step bound again.
      for (int i = 0; i < n; ++i) H->x[i] += 0.01 * s.nominal[i];
      H->factor = initialFactor;
      retries += 1;
      restart();
      infoStreamPrint(LOG_NLS_V, 0, "iteration making no progress:\t vary solution point by 1%%.");
      status();
    } else if (retries == 4) {
      copyValues(n, start, H->x);
      for (int i = 0; i < n; ++i) H->xScalefactors[i] = scaleOf(s.xOld[i], s.nominal[i]);
      retries += 1;
      restart();
      infoStreamPrint(LOG_NLS_V, 0,
                      "iteration making no progress:\t try old values as scaling factors.");
      status();
    } else if (retries == 5) {
      copyValues(n, start, H->x);
      // From here hybrj iterates on the plain unknowns; a later stage of the chain switches the
      // scaling on again.
      H->useXScaling = 0;
      for (int i = 0; i < n; ++i) H->xScalefactors[i] = scaleOf(H->x[i], s.nominal[i]);
      retries += 1;
      restart();
      infoStreamPrint(LOG_NLS_V, 0, "iteration making no progress:\t try without scaling at all.");
      status();
    } else if (retries == 6 && discrete) {
      copyValues(n, s.xOld, H->x);
      // Saved before the run because updateRelationsPre may change them during the attempt; they
      // are put back if it misses the tolerance.
      for (int i = 0; i < nRelations; ++i) relationsBackup[i] = state->relationsPre[i];
      continuous = 0;
      restoreRelations = true;
      // 7 matches no branch on retries, so the next failure moves on to the retries2 stages.
      retries = 7;
      restart();
      infoStreamPrint(LOG_NLS_V, 0,
                      " - iteration making no progress:\t try to solve a discontinuous system.");
      status();
    } else if (retries2 == 0) {
      // The old values serve for one run only. With retries back at 0, the next failure shrinks
      // the step bound and returns to start; the other retries2 stages work the same way.
      copyValues(n, s.xOld, H->x);
      H->useXScaling = 1;
      H->factor = initialFactor;
      continuous = 1;
      retries2 = 1;
      retries = 0;
      restart();
      infoStreamPrint(LOG_NLS_V, 0,
                      " - iteration making no progress:\t use old values instead extrapolated.");
      status();
    } else if (retries2 == 1) {
      // A relative shift, so an unknown that starts at zero stays at zero.
      for (int i = 0; i < n; ++i) H->x[i] = start[i] * 1.01;
      retries2 = 2;
      retries = 0;
      restart();
      infoStreamPrint(LOG_NLS_V, 0,
                      " - iteration making no progress:\t vary initial point by adding 1%%.");
      status();
    } else if (retries2 == 2) {
      for (int i = 0; i < n; ++i) H->x[i] = start[i] * 0.99;
      retries2 = 3;
      retries = 0;
      restart();
      infoStreamPrint(LOG_NLS_V, 0,
                      " - iteration making no progress:\t vary initial point by -1%%.");
      status();
    } else if (retries2 == 3) {
      copyValues(n, s.nominal, H->x);
      retries2 = 4;
      retries = 0;
      restart();
      infoStreamPrint(LOG_NLS_V, 0,
                      " - iteration making no progress:\t try scaling factor as initial point.");
      status();
    } else if (retries2 == 4 && !assertPending) {
      copyValues(n, start, H->x);
      for (int i = 0; i < n; ++i) {
        // In mode 2 hybrj takes diag as given and rejects entries that are not positive, hence the
        // lower limit.
        H->diag[i] = std::fmax(std::fabs(H->resScaling[i]), kMinResidualScaling);
      }
      H->mode = 2;
      assertPending = false;
      retries2 = 5;
      retries = 0;
      restart();
      infoStreamPrint(LOG_NLS_V, 0,
                      " - iteration making no progress:\t try with own scaling factors.");
      status();
    } else if (retries3 == 0) {
      copyValues(n, start, H->x);
      // Ones together with mode 2 turn off hybrj's own variable scaling. The mode stays in force
      // while both inner counters run through their stages again.
      for (int i = 0; i < n; ++i) H->diag[i] = 1.0;
      H->useXScaling = 1;
      H->mode = 2;
      retries3 = 1;
      retries2 = 0;
      retries = 0;
      restart();
      infoStreamPrint(LOG_NLS_V, 0,
                      " - iteration making no progress:\t disable solver internal scaling.");
      status();
    } else if (retries3 <= 5) {
      copyValues(n, start, H->x);
      H->factor = initialFactor;
      H->mode = 1;
      // Up to five times, so the tolerance goes from 1e-12 to at most 1e-7, each value with a full
      // pass of the inner stages. It is local, and the next call begins at 1e-12 again.
      localTolerance = localTolerance * 10.0;
      retries3 += 1;
      retries2 = 0;
      retries = 0;
      restart();
      infoStreamPrint(LOG_NLS_V, 0,
                      " - iteration making no progress:\t reduce the tolerance slightly to %e.",
                      localTolerance);
      status();
    } else {
      break;
    }
  }

  // 5. Give up.
  if (H->info >= 2 && H->info <= 5) {
    // During initialization the failure is left to the return value and this message is not
    // printed.
    if (!state->initial) printErrorEqSyst(0, equationOf(data, s), time);
    if (useStream[LOG_NLS_V]) {
      infoStreamPrint(LOG_NLS_V, 0, "### No Solution! ###\n after %d restarts", restarts);
      printStatus(data, H, equationIndex, &nfunc, &xerror, &xerror_scaled);
    }
    // xSol receives the last iterate although it is no solution, so the caller has to go by the
    // return value and not by xSol.
    copyValues(n, H->x, s.xSol);
  }
  return 0;
}
