#include "solvers/homotopy_solver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "simulation/options.h"
#include "simulation/simulation_data.h"
#include "solvers/homotopy_kernels.h"
#include "solvers/homotopy_linear.h"
#include "solvers/homotopy_path.h"
#include "solvers/homotopy_wrappers.h"
#include "solvers/hybrid_solver.h"
#include "solvers/newton_iteration.h"
#include "util/errors.h"
#include "util/log_stream.h"

namespace {

using H = HomotopySolverData;

constexpr const char* kAllocationFailed = "allocationHomotopyData() failed!";
constexpr const char* kSeparator = "======================================================";
constexpr const char* kDashes = "------------------------------------------------------";

// Every vector and matrix of the record with its length for n unknowns; the
// corrector's vectors grow with the backtrace strategy.
template <class Visit>
void forEachVector(int64_t n, Visit visit) {
  const int64_t m = n + 1;
  const int64_t strategy = homBacktraceStrategy;
  visit(&H::resScaling, n);
  visit(&H::fScaled, n);
  visit(&H::hScaled, n);
  visit(&H::dxScaled, n);
  visit(&H::xScaling, m);
  visit(&H::f1, n);
  visit(&H::f2, n);
  visit(&H::x, m);
  visit(&H::x0, m);
  visit(&H::xStart, n);
  visit(&H::x1, m);
  visit(&H::fx0, n);
  visit(&H::fJac, n * m);
  visit(&H::fJacx0, n * m);
  visit(&H::fJacTest, n * m);
  visit(&H::y0, m);
  visit(&H::y1, m);
  visit(&H::y2, m);
  visit(&H::yPred, m);
  visit(&H::dy0, m);
  visit(&H::dy1, n + strategy);
  visit(&H::dy2, m);
  visit(&H::hvec, n);
  visit(&H::hJac, n * m);
  visit(&H::hJac2, (n + 2) * m);
  visit(&H::ones, m);
  visit(&H::indRow, n + strategy - 1);
  visit(&H::indCol, n + strategy);
}

void releaseVectors(H* R) {
  forEachVector(R->n, [R](auto field, int64_t) {
    free(R->*field);
    R->*field = nullptr;
  });
}

struct RecordRelease {
  void operator()(H* R) const {
    releaseVectors(R);
    freeHybrdData(&R->hybridData);
    free(R);
  }
};

NonlinearSystemRecord& systemOf(SimulationData* data, int sysNumber) {
  return data->simulationState->nonlinearSystems[sysNumber];
}

// Absolute row sums of the Jacobian block of fJac.
void residualScaling(H* R) {
  matVecMultAbsBB(static_cast<int>(R->n), R->fJac, R->ones, R->resScaling);
}

// The residual and Jacobian at point into f1 and fJac, the residual also as
// fJac's last column. False when a casual tearing set's constraint is
// violated. Errors of the model reach the caller's recovery point.
bool evaluatePoint(H* R, double* point) {
  const int n = static_cast<int>(R->n);
  if (R->casualTearingSet) {
    if (R->constraintResidualFunc(R, point, R->f1) != 0) return false;
  } else {
    R->residualFunc(R, point, R->f1);
  }
  R->jacobianFunc(R, point, R->fJac);
  vecCopy(n, R->f1, R->fJac + static_cast<ptrdiff_t>(n) * n);
  return true;
}

// Row scaling and the total pivot solve of the augmented fJac into dy0;
// false for a singular Jacobian.
bool pivotStep(H* R) {
  const int n = static_cast<int>(R->n);
  residualScaling(R);
  debugVectorDouble(LOG_NLS_JAC, "residuum scaling:", R->resScaling, n);
  scaleMatrixRows(n, static_cast<int>(R->m), R->fJac);
  int32_t pos = n;
  int32_t rank = 0;
  return solveSystemWithTotalPivotSearch(n, R->dy0, R->fJac, R->indRow, R->indCol, &pos, &rank,
                                         R->casualTearingSet) != -1;
}

// The pivot step of a point whose regularity decides how the solve goes on.
bool regularJacobian(H* R) {
  const bool regular = pivotStep(R);
  if (regular) solverMessage(LOG_NLS_V, "regular initial point!!!");
  return regular;
}

// Hands the system record to the hybrid solver's state for one call and puts
// the Newton/homotopy state back on every path.
class HybridSlot {
 public:
  HybridSlot(NonlinearSystemRecord& system, H* R) : system_(system), own_(system.solverData) {
    system_.solverData = R->hybridData;
  }
  HybridSlot(const HybridSlot&) = delete;
  HybridSlot& operator=(const HybridSlot&) = delete;
  ~HybridSlot() { system_.solverData = own_; }

 private:
  NonlinearSystemRecord& system_;
  void* own_;
};

// Work that ends every solve, also one left by an error: the relation copy
// goes, and the system's counters gain what this solve added to the
// record's running totals. Adding, not copying, keeps what the hybrid
// fallback added to them during the solve.
class SolveEnd {
 public:
  SolveEnd(NonlinearSystemRecord& system, H* R)
      : system_(system),
        R_(R),
        evaluations_(R->numberOfFunctionEvaluations),
        iterations_(R->numberOfIterations) {}
  SolveEnd(const SolveEnd&) = delete;
  SolveEnd& operator=(const SolveEnd&) = delete;
  ~SolveEnd() {
    free(relationsBackup);
    system_.numberOfFEval += static_cast<uint32_t>(R_->numberOfFunctionEvaluations - evaluations_);
    system_.numberOfIterations += static_cast<uint32_t>(R_->numberOfIterations - iterations_);
  }
  modelica_boolean* relationsBackup = nullptr;

 private:
  NonlinearSystemRecord& system_;
  H* R_;
  const int32_t evaluations_;
  const int32_t iterations_;
};

}  // namespace

int allocateHomotopyData(uint64_t n, void** slot) {
  std::unique_ptr<H, RecordRelease> R(static_cast<H*>(calloc(1, sizeof(H))));
  if (!R) throwStreamPrint(nullptr, "%s", kAllocationFailed);
  R->n = static_cast<int64_t>(n);
  R->m = R->n + 1;
  R->xTolSquared = newtonXTol * newtonXTol;
  R->fTolSquared = newtonFTol * newtonFTol;
  R->numberOfIterations = 0;
  R->numberOfFunctionEvaluations = 0;
  R->maxNumberOfIterations = static_cast<int32_t>(100 * R->n);

  bool complete = true;
  forEachVector(R->n, [&](auto field, int64_t count) {
    using Element = std::remove_pointer_t<std::remove_reference_t<decltype(R.get()->*field)>>;
    // At least one element, so that an empty vector is told from a failure.
    const size_t elements = static_cast<size_t>(count > 0 ? count : 1);
    R.get()->*field = static_cast<Element*>(calloc(elements, sizeof(Element)));
    if (R.get()->*field == nullptr) complete = false;
  });
  if (!complete) throwStreamPrint(nullptr, "%s", kAllocationFailed);

  allocateHybrdData(static_cast<int>(n), &R->hybridData);
  *slot = R.release();
  return 0;
}

int freeHomotopyData(void** slot) {
  if (slot == nullptr || *slot == nullptr) return 0;
  H* R = static_cast<H*>(*slot);
  releaseVectors(R);
  freeHybrdData(&R->hybridData);
  return 0;
}

int solveHomotopy(SimulationData* data, ThreadData* threadData, int sysNumber) {
  NonlinearSystemRecord& s = systemOf(data, sysNumber);
  H* R = static_cast<H*>(s.solverData);
  SimulationState* state = data->simulationState;
  const int n = static_cast<int>(R->n);
  const int m = static_cast<int>(R->m);
  const int nRelations = data->modelDescription->nRelations;
  const bool discrete = state->discreteCall != 0;

  // Set-up.
  const int32_t N0 = R->numberOfFunctionEvaluations;
  R->casualTearingSet = s.solveStrictTearingSet != nullptr ? 1 : 0;
  R->initHomotopy = s.homRun;
  SolveEnd end(s, R);
  end.relationsBackup =
      static_cast<modelica_boolean*>(malloc(static_cast<size_t>(nRelations > 0 ? nRelations : 1)));
  R->residualFunc = wrapper_fvec;
  R->constraintResidualFunc = wrapper_fvec_constraints;
  R->jacobianFunc = wrapper_fvec_der;
  R->data = data;
  R->threadData = threadData;
  R->sysNumber = sysNumber;
  R->equationIndex = static_cast<int32_t>(s.equationIndex);
  R->mixedSystem = s.mixedSystem;
  R->timeValue = data->timeSlices[0]->time;
  R->minValue = s.min;
  R->maxValue = s.max;
  R->info = 0;
  vecConst(m, 1.0, R->ones);

  const bool casual = R->casualTearingSet != 0;
  const bool mixed = R->mixedSystem != 0;
  auto keepRelations = [&] {
    if (nRelations > 0)
      memcpy(end.relationsBackup, state->relations, static_cast<size_t>(nRelations));
  };
  auto failed = [&] {
    solverMessage(LOG_NLS_V, "Homotopy solver did not converge!");
    return 0;
  };
  if (end.relationsBackup == nullptr) return failed();

  solverMessage(LOG_NLS_V, kDashes);
  solverMessage(LOG_NLS_V,
                R->initHomotopy
                    ? "SOLVING HOMOTOPY INITIALIZATION PROBLEM WITH THE HOMOTOPY SOLVER"
                    : "SOLVING NON-LINEAR SYSTEM USING MIXED SOLVER (Newton/Homotopy solver)");
  solverMessageInt(LOG_NLS_V, "EQUATION NUMBER:", R->equationIndex);
  solverMessageReal(LOG_NLS_V, "TIME:", R->timeValue);
  solverMessageInt(LOG_NLS_V, "number of function calls (so far!): ", N0);

  // Start values, and the vector the fallback starts from.
  double* V = discrete ? s.xSol : s.xExtra;
  vecCopy(n, V, R->xStart);
  debugVectorDouble(LOG_NLS_V, discrete ? "System values" : "System extrapolation", R->xStart, n);
  vecCopy(n, R->xStart, R->x0);

  // A system whose lambda is its last iteration variable, solved plainly, is
  // solved at lambda 1.
  const double lambdaEntry = s.homSupport && !R->initHomotopy && s.size > n ? 1.0 : 0.0;
  R->x0[n] = lambdaEntry;
  R->x[n] = lambdaEntry;
  R->x1[n] = lambdaEntry;

  for (int i = 0; i < n; ++i) R->xScaling[i] = std::fmax(std::fabs(R->x0[i]), s.nominal[i]);
  R->xScaling[n] = 1.0;
  debugVectorDouble(LOG_NLS_V, "Nominal values", s.nominal, n);
  debugVectorDouble(LOG_NLS_V, "Scaling values", R->xScaling, m);

  // Start tries: the start point, then perturbed by 1% and 10%.
  if (!R->initHomotopy) {
    bool evaluated = false;
    bool regular = false;
    for (int t = 0; t < 3; ++t) {
      debugVectorDouble(LOG_NLS_V, "x0", R->x0, n);
      if (discrete) state->solvingSystem = 0;
      bool violated = false;
      bool tryRegular = false;
      const bool completed = jex_protect(threadData, Protect::Innermost, kKeepStage, [&] {
        if (mixed) keepRelations();
        if (!evaluatePoint(R, R->x0)) {
          violated = true;
          return;
        }
        vecCopy(n * m, R->fJac, R->fJacx0);
        if (mixed) keepRelations();
        tryRegular = regularJacobian(R);
        evaluated = true;
      });
      if (violated) return failed();
      if (completed) regular = tryRegular;
      if (regular) break;
      if (casual) return failed();
      if (t == 2) break;
      const double factor = t == 0 ? 0.01 : 0.1;
      solverMessage(LOG_NLS_V, t == 0 ? "assert handling:\t vary initial guess by +1%."
                                      : "assert handling:\t vary initial guess by +10%.");
      for (int i = 0; i < n; ++i) {
        R->x0[i] = R->xStart[i] + factor * i * R->xScaling[i] / n;
      }
    }
    state->solvingSystem = 1;
    vecCopy(n, R->x0, R->x);
    vecCopy(n, R->f1, R->fx0);
    if (!evaluated) return failed();
  }

  // Newton, its fallback and the homotopy runs.
  int r = 0;
  bool skipNewton = false;
  bool restartAllowed = true;
  for (;;) {
    if (!skipNewton && !R->initHomotopy) {
      vecCopy(n, R->x, V);
      newtonAlgorithm(R, R->x);
      if (R->info == -1) {
        if (casual) {
          if (useStream[LOG_NLS_V]) {
            infoStreamPrint(LOG_NLS_V, 0, "%s",
                            "### No Solution for the casual tearing set at the first try! ###");
          }
          return failed();
        }
        HybridSlot hybrid(s, R);
        R->info = solveHybrd(data, threadData, sysNumber);
        vecCopy(n, s.xSol, R->x);
      }
    }

    if (R->info == 1) {
      // A solution that switched relations of a mixed system is redone once
      // from the start point.
      if (mixed && discrete && restartAllowed) {
        debugVectorBool(LOG_NLS_V, "Relations Pre vector", state->relationsPre, nRelations);
        debugVectorBool(LOG_NLS_V, "Relations Backup vector", end.relationsBackup, nRelations);
        state->solvingSystem = 0;
        if (casual) {
          if (R->constraintResidualFunc(R, R->x, R->f1) != 0) return failed();
        } else {
          R->residualFunc(R, R->x, R->f1);
        }
        debugVectorBool(LOG_NLS_V, "Relations vector", state->relations, nRelations);
        if (isNotEqualVectorInt(nRelations, state->relations, end.relationsBackup) > 0) {
          vecCopy(n, R->x0, R->x);
          vecCopy(n, R->fx0, R->f1);
          vecCopy(n * m, R->fJacx0, R->fJac);
          pivotStep(R);
          restartAllowed = false;
          solverMessageReal(LOG_NLS_V, "solve mixed system at time : ", R->timeValue);
          r = 0;
          continue;
        }
      }

      solverMessage(LOG_NLS_V, "SYSTEM SOLVED");
      solverMessageInt(LOG_NLS_V, "homotopy method:          ", r);
      solverMessageInt(LOG_NLS_V,
                       "number of function calls: ", R->numberOfFunctionEvaluations - N0);
      printUnknowns(LOG_NLS_V, R);
      solverMessage(LOG_NLS_V, kDashes);
      vecCopy(n, R->x, s.xSol);
      debugVectorDouble(LOG_NLS_V, "Solution", R->x, n);
      state->solvingSystem = 0;
      return 1;
    }

    // Three runs made and their last end point did not solve it either.
    if (r >= 3) return failed();
    vecCopy(n, R->x0, R->x);
    solverMessage(LOG_NLS_HOMOTOPY, kSeparator);

    const bool negativeFirst = vux_flag[FLAG_HOM_NEG_START_DIR] != 0;
    if (R->initHomotopy) {
      // The model's own homotopy: its residual along lambda, both directions.
      if (r == 2) return failed();
      R->h_function = wrapper_fvec;
      R->hJac_dh = wrapper_fvec_der;
      if (r == 0) {
        R->startDirection = negativeFirst ? -1.0 : 1.0;
        solverMessageInt(LOG_INIT_HOMOTOPY, "Homotopy run: ", 1);
        solverMessageReal(LOG_INIT_HOMOTOPY, "startDirection = ", R->startDirection);
      } else {
        R->startDirection = negativeFirst ? 1.0 : -1.0;
        infoStreamPrint(LOG_ASSERT, 0,
                        "The homotopy algorithm is started again with opposing start direction.");
        solverMessageInt(LOG_INIT_HOMOTOPY, "Homotopy run: ", 2);
        solverMessageReal(LOG_INIT_HOMOTOPY, "Try again with startDirection = ", R->startDirection);
      }
    } else if (r < 2) {
      R->h_function = wrapper_fvec_homotopy_newton;
      R->hJac_dh = wrapper_fvec_homotopy_newton_der;
      R->startDirection = r == 0 ? 1.0 : -1.0;
      solverMessageInt(LOG_NLS_HOMOTOPY, "Homotopy run: ", r + 1);
      solverMessageReal(LOG_NLS_HOMOTOPY,
                        "STARTING NEWTON HOMOTOPY METHOD; startDirection = ", R->startDirection);
    } else {
      R->h_function = wrapper_fvec_homotopy_fixpoint;
      R->hJac_dh = wrapper_fvec_homotopy_fixpoint_der;
      R->startDirection = 1.0;
      solverMessageInt(LOG_NLS_HOMOTOPY, "Homotopy run: ", 3);
      solverMessageReal(LOG_NLS_HOMOTOPY, "STARTING FIXPOINT HOMOTOPY METHOD = ", 1.0);
    }
    homotopyAlgorithm(R, R->x);
    ++r;

    if (R->info <= 0) {
      skipNewton = true;
      if (r == 3) return failed();
      continue;
    }
    if (R->initHomotopy) {
      vecCopy(n, R->x, s.xSol);
      debugVectorDouble(LOG_NLS_V, "Solution", R->x, n);
      return 1;
    }

    // The end point of the path counts only with a regular Jacobian; Newton
    // then polishes it.
    bool violated = false;
    bool regular = false;
    jex_protect(threadData, Protect::Innermost, kKeepStage, [&] {
      if (!evaluatePoint(R, R->x)) {
        violated = true;
        return;
      }
      regular = regularJacobian(R);
    });
    if (violated || !regular) return failed();
    skipNewton = false;
  }
}
