/*
 * Supplies the Newton and homotopy iterations with residuals and Jacobians by calling the model
 * through the system record that sysNumber selects. The residual wrappers evaluate the model and
 * count the call; the Jacobian wrapper chooses between coloured analytic columns and one-sided
 * differences, both multiplied by xScaling. The homotopy functions blend the model residual with a
 * simpler start problem, take lambda from y[n] and leave the plain residual in f1. The differences
 * reuse a residual already stored in f1 or hvec, so a residual evaluation at the same point has to
 * come before a Jacobian.
 */
#include "solvers/homotopy_wrappers.h"

#include <algorithm>
#include <cmath>

#include "simulation/simulation_data.h"
#include "solvers/homotopy_kernels.h"
#include "util/log_stream.h"

namespace {

NonlinearSystemRecord& systemOf(HomotopySolverData* R) {
  return R->data->simulationState->nonlinearSystems[R->sysNumber];
}

// Forward-difference step factor: about the square root of the unit roundoff.
constexpr double kDifferenceStep = 6.664001874625056e-8;

// Puts a perturbed entry back also when the residual raises.
class RestoreEntry {
 public:
  RestoreEntry(double* entry, double value) : entry_(entry), value_(value) {}
  RestoreEntry(const RestoreEntry&) = delete;
  RestoreEntry& operator=(const RestoreEntry&) = delete;
  ~RestoreEntry() { *entry_ = value_; }

 private:
  double* entry_;
  double value_;
};

// Largest |entry| over the n x n block.
double blockMaxNorm(int n, const double* A) {
  double largest = 0.0;
  for (int k = 0; k < n * n; ++k) largest = std::max(largest, std::fabs(A[k]));
  return largest;
}

// Compares the Jacobian in J with forward differences at x.
void jacobianTest(HomotopySolverData* R, double* x, const double* J) {
  const int n = static_cast<int>(R->n);
  double* D = R->fJacTest;
  getNumericalJacobianHomotopy(R, x, D);
  matDiffBB(n, J, D, D);
  solverMessageReal(LOG_NLS_JAC_TEST,
                    "error between analytical and numerical jacobian = ", blockMaxNorm(n, D));
  // A zero entry of J keeps its absolute difference, as there is nothing to divide by. An entry of
  // 4 with a difference of 0.2 becomes 0.05.
  for (int k = 0; k < n * n; ++k) {
    if (J[k] != 0.0) D[k] = D[k] / std::fabs(J[k]);
  }
  solverMessageReal(LOG_NLS_JAC_TEST, "relative error between analytical and numerical jacobian = ",
                    blockMaxNorm(n, D));
}

}  // namespace

int wrapper_fvec(HomotopySolverData* R, double* x, double* res) {
  ResidualUserData userData{R->data, R->threadData, R->sysNumber};
  const int flag = 0;
  systemOf(R).evalResidual(&userData, x, res, &flag);
  R->numberOfFunctionEvaluations += 1;
  return 0;
}

int wrapper_fvec_constraints(HomotopySolverData* R, double* x, double* res) {
  NonlinearSystemRecord& system = systemOf(R);
  if (system.evalConstraintResidual == nullptr) {
    // A tearing set without its constraint residual has no constraint to violate.
    return wrapper_fvec(R, x, res);
  }
  ResidualUserData userData{R->data, R->threadData, R->sysNumber};
  const int flag = 0;
  const int violated = system.evalConstraintResidual(&userData, x, res, &flag);
  R->numberOfFunctionEvaluations += 1;
  return violated;
}

int wrapper_fvec_der(HomotopySolverData* R, double* x, double* jac) {
  NonlinearSystemRecord& system = systemOf(R);
  if (system.jacobianIndex == -1) {
    getNumericalJacobianHomotopy(R, x, jac);
  } else {
    getAnalyticalJacobianHomotopy(R, jac);
  }
  if (useStream[LOG_NLS_JAC_TEST]) jacobianTest(R, x, jac);
  system.numberOfJEval += 1;
  return 0;
}

// There is no x argument: the columns are taken at the values the model holds from its last
// residual evaluation.
int getAnalyticalJacobianHomotopy(HomotopySolverData* R, double* jac) {
  NonlinearSystemRecord& system = systemOf(R);
  AnalyticJacobian& A = R->data->simulationState->analyticJacobians[system.jacobianIndex];
  const SparsePattern& pattern = *A.pattern;
  const int n = static_cast<int>(R->n);
  // Every column the caller reads: lambda's too when it is an unknown.
  const int columns = R->initHomotopy ? n + 1 : n;

  // The loops below write pattern entries only, so the others must be zero beforehand.
  vecConst(n * columns, 0.0, jac);
  if (A.constantEquations != nullptr) A.constantEquations(R->data, R->threadData, &A, nullptr);

  // Columns of one colour share no row, so one evaluation with all their seeds at 1 yields them
  // together, and the pattern's row indexes tell which result belongs to which column.
  for (int colour = 1; colour <= pattern.colourCount; ++colour) {
    for (int j = 0; j < A.columnCount; ++j) {
      if (pattern.columnColours[j] == colour) A.seedVector[j] = 1.0;
    }
    system.evalJacobianColumn(R->data, R->threadData, &A, nullptr);
    for (int j = 0; j < A.columnCount; ++j) {
      if (A.seedVector[j] == 1.0 && j < columns) {
        for (int k = pattern.columnStarts[j]; k < pattern.columnStarts[j + 1]; ++k) {
          const int r = pattern.rowIndexes[k];
          jac[j * A.rowCount + r] = A.resultVector[r] * R->xScaling[j];
        }
      }
      if (pattern.columnColours[j] == colour) A.seedVector[j] = 0.0;
    }
  }
  return 0;
}

int getNumericalJacobianHomotopy(HomotopySolverData* R, double* x, double* jac) {
  const int n = static_cast<int>(R->n);
  int columns = n;
  HomotopyResidualFunction function = R->residualFunc;
  const double* base = R->f1;
  if (R->initHomotopy) {
    columns = static_cast<int>(R->m);
    function = R->h_function;
    base = R->hvec;
  } else if (R->casualTearingSet) {
    function = R->constraintResidualFunc;
  }

  // base is read, not evaluated here: f1, or hvec under homotopy, must already hold the residual
  // at the unperturbed x.
  for (int i = 0; i < columns; ++i) {
    const double v = x[i];
    // The step grows with the entry but never vanishes: about 6.7e-8 at v = 0 and 6.7e-7 at v = 9.
    double delta = (std::fabs(v) + 1.0) * kDifferenceStep;
    // Step away from the upper bound.
    if (!(R->maxValue[i] > v + delta)) delta = -delta;
    RestoreEntry restore(&x[i], v);
    x[i] = v + delta;
    function(R, x, R->f2);
    for (int j = 0; j < n; ++j) {
      // Multiplying by xScaling gives the derivative by the scaled unknown: a slope of 2 with a
      // scaling of 100 is stored as 200.
      jac[j + i * n] = (R->f2[j] - base[j]) * ((1.0 / delta) * R->xScaling[i]);
    }
  }
  return 0;
}

int wrapper_fvec_homotopy_newton(HomotopySolverData* R, double* y, double* h) {
  const int n = static_cast<int>(R->n);
  const double lambda = y[n];
  wrapper_fvec(R, y, R->f1);
  // At lambda = 0 the start point solves h = 0, because f1 equals fx0 there; at lambda = 1 only
  // the model residual is left. fx0 must be filled before the first call.
  for (int i = 0; i < n; ++i) h[i] = R->f1[i] - (1.0 - lambda) * R->fx0[i];
  return 0;
}

int wrapper_fvec_homotopy_newton_der(HomotopySolverData* R, double* y, double* jac) {
  const int n = static_cast<int>(R->n);
  wrapper_fvec_der(R, y, jac);
  // The lambda column: h contains -(1 - lambda) * fx0, whose derivative by lambda is fx0 itself.
  vecCopy(n, R->fx0, jac + static_cast<ptrdiff_t>(n) * n);
  return 0;
}

int wrapper_fvec_homotopy_fixpoint(HomotopySolverData* R, double* y, double* h) {
  const int n = static_cast<int>(R->n);
  const double lambda = y[n];
  wrapper_fvec(R, y, R->f1);
  // At lambda = 0 the root is x0, at lambda = 1 it is a root of the model; 0.5 weighs the two
  // parts equally.
  for (int i = 0; i < n; ++i) h[i] = (y[i] - R->x0[i]) * (1.0 - lambda) + R->f1[i] * lambda;
  return 0;
}

int wrapper_fvec_homotopy_fixpoint_der(HomotopySolverData* R, double* y, double* jac) {
  const int n = static_cast<int>(R->n);
  const double lambda = y[n];
  wrapper_fvec_der(R, y, jac);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) jac[i + j * n] *= lambda;
    jac[i + i * n] += 1.0 - lambda;
    jac[n * n + i] = R->f1[i] - (y[i] - R->x0[i]);
  }
  return 0;
}
