/*
 * Solves the model's dense linear systems by LU factorization with LAPACK. allocateLapackData
 * hangs the solver state on the thread's record, solveLapack uses it for each solve, and
 * freeLapackData releases it. A torn system is solved for a correction to the old values and then
 * checked by its residual; other systems are solved for the unknowns directly. The matrix and
 * right-hand side belong to the thread's record and are overwritten by LAPACK, and the factors
 * left there can serve the following solves.
 */
#include "solvers/lapack_solver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "simulation/simulation_asserts.h"
#include "solvers/lapack.h"
#include "solvers/linear_solver.h"
#include "util/errors.h"
#include "util/log_stream.h"

namespace {

// Above this Euclidean norm the corrected point of a torn system is no solution.
constexpr double kResidualTolerance = 1e-4;

void zero(double* values, int64_t count) {
  memset(values, 0, sizeof(double) * static_cast<size_t>(count));
}

// The residual norm is used for torn systems only; other callers pass a placeholder 0.
void printSolution(SimulationData* data, const LinearSystemRecord& system, const double* x,
                   bool torn, double residualNorm) {
  if (!useStream[LOG_LS_V]) return;
  const EquationInfo equation = linearSystemEquation(data, system);
  if (torn) {
    infoStreamPrint(LOG_LS_V, 1, "Residual Norm %.15g of solution x:", residualNorm);
  } else {
    infoStreamPrint(LOG_LS_V, 1, "Solution x:");
  }
  infoStreamPrint(LOG_LS_V, 0, "System %d numVars %d.", static_cast<int>(system.equationIndex),
                  static_cast<int>(equation.numVar));
  for (int64_t i = 0; i < system.size; ++i) {
    infoStreamPrint(LOG_LS_V, 0, "[%d] %s = %.15g", static_cast<int>(i + 1),
                    equationVariableName(equation, i), x[i]);
  }
  messageClose(LOG_LS_V);
}

}  // namespace

// calloc leaves each pointer null until it is filled. Until the record takes ownership, a failure
// has to free by hand what was obtained so far.
int allocateLapackData(int64_t n, LinearSystemThreadData* threadData) {
  auto* solver = static_cast<LapackSolverData*>(calloc(1, sizeof(LapackSolverData)));
  if (solver == nullptr)
    throwStreamPrint(nullptr, "Could not allocate data for linear solver lapack.");
  // At least one element is requested, because calloc may return null for zero elements and that
  // would be taken for a lack of memory.
  solver->ipiv = static_cast<int*>(calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(int)));
  if (solver->ipiv == nullptr) {
    free(solver);
    throwStreamPrint(nullptr, "Could not allocate data for linear solver lapack.");
  }
  // Owned by the thread's record from here on, so a failing helper below
  // leaves nothing behind that freeLapackData cannot release.
  threadData->lapackData = solver;
  solver->nrhs = 1;
  const auto size = static_cast<uint32_t>(n);
  // Only `work` gets storage of its own. The other three are made without data, and solveLapack
  // attaches the arrays of the current call to them.
  solver->work = _vux_allocateVectorData(size);
  solver->x = _vux_createVector(size, nullptr);
  solver->b = _vux_createVector(size, nullptr);
  solver->A = _vux_createMatrix(size, size, nullptr);
  return 0;
}

// Does nothing when there is no solver state, and clears the pointer afterwards, so a repeated
// call is harmless.
int freeLapackData(LinearSystemThreadData* threadData) {
  LapackSolverData* solver = threadData->lapackData;
  if (solver == nullptr) return 0;
  free(solver->ipiv);
  // `work` came with its own data and needs the matching release; x, b and A are wrappers around
  // arrays that belong to others.
  _vux_deallocateVectorData(solver->work);
  _vux_destroyVector(solver->x);
  _vux_destroyVector(solver->b);
  _vux_destroyMatrix(solver->A);
  free(solver);
  threadData->lapackData = nullptr;
  return 0;
}

int getAnalyticalJacobianLapack(SimulationData* data, ThreadData* threadData, double* matrix,
                                int sysNumber) {
  LinearSystemRecord& system = linearSystemOf(data, sysNumber);
  LinearSystemThreadData& thread = linearSystemThreadData(system);
  AnalyticJacobian* jacobian = thread.jacobian;
  // Starts from zeros, so an entry that the coloured pass does not store counts as zero and not as
  // a leftover of the last factorization.
  zero(matrix, system.size * system.size);
  if (jacobian->constantEquations != nullptr) {
    jacobian->constantEquations(data, threadData, jacobian, thread.parentJacobian);
  }
  storeJacobianByColours(data, threadData, system, matrix, true);
  return 0;
}

// On entry x holds the old values, on success the solution; returns 1 or 0. For a torn system b is
// the residual at the old point and the solution of A d = b is added to it, so A has to be the
// negated derivative. With residual 2x - 6 and x = 1, b is -4 and A is -2, which gives d = 2 and
// the root x = 3.
int solveLapack(SimulationData* data, ThreadData* threadData, int sysNumber, double* x) {
  const SimulationState* state = data->simulationState;
  LinearSystemRecord& system = linearSystemOf(data, sysNumber);
  LinearSystemThreadData& thread = linearSystemThreadData(system);
  LapackSolverData& solver = *thread.lapackData;
  const int n = static_cast<int>(system.size);
  const int equationIndex = static_cast<int>(system.equationIndex);
  const double time = data->timeSlices[0]->time;
  const bool torn = system.method == kTornLinearSystem;

  const int indexes[2] = {1, equationIndex};
  infoStreamPrintWithEquationIndexes(
      LOG_LS, 0, indexes, "Start solving Linear System %d (size %d) at time %g with Lapack Solver",
      equationIndex, n, time);

  // While a symbolic Jacobian is evaluated column by column the matrix stays
  // the same: the factors of the first column serve the others.
  const bool reuseFactors =
      state->currentContext == CONTEXT_SYM_JACOBIAN && state->jacobianColumn > 0;

  // The wrappers share storage with these arrays. The torn branch below depends on it: the sum
  // written to solver.x is read back through x by evalResidual.
  _vux_setVectorData(solver.x, x);
  _vux_setVectorData(solver.b, thread.vectorB);
  _vux_setMatrixData(solver.A, thread.matrixA);

  ResidualUserData userData{data, threadData, 0};
  const int residualFlag = 1;
  if (torn) {
    // When factors are reused, matrixA still holds the LU factors from the earlier dgesv_ call,
    // and refilling it would destroy them.
    if (!reuseFactors && system.jacobianIndex != -1) {
      getAnalyticalJacobianLapack(data, threadData, thread.matrixA, sysNumber);
    }
    // Keeps the old point, which the correction is added to after the solve.
    _vux_copyVector(solver.work, solver.x);
    system.evalResidual(&userData, solver.work->data, thread.vectorB, &residualFlag);
  } else {
    if (!reuseFactors) {
      zero(thread.matrixA, system.size * system.size);
      system.fillMatrix(data, threadData, &system);
    }
    // Needed on each call, even with reused factors, because the LAPACK routines overwrite vectorB
    // with the solution.
    system.fillRhs(data, threadData, &system);
  }

  infoStreamPrint(LOG_LS_V, 0, "###  %f  time to set Matrix A and vector b.", 0.0);
  // Printed before the solve, which overwrites both. With reused factors, "Matrix A" shows those
  // factors and not the original matrix.
  if (useStream[LOG_LS_V]) {
    _vux_printVector(solver.x, "Vector old x", LOG_LS_V);
    _vux_printMatrix(solver.A, "Matrix A", LOG_LS_V);
    _vux_printVector(solver.b, "Vector b", LOG_LS_V);
  }

  if (reuseFactors) {
    // Solves with the stored factors and pivots without factorizing again. "N" selects the matrix
    // as it is, not transposed, and the final 1 is the hidden length of that string.
    dgetrs_("N", &n, &solver.nrhs, thread.matrixA, &n, solver.ipiv, thread.vectorB, &n,
            &solver.info, 1);
  } else {
    // Factorizes in place: the factors stay in matrixA and the row exchanges in ipiv, where a
    // later dgetrs_ call finds them. The solution replaces vectorB.
    dgesv_(&n, &solver.nrhs, thread.matrixA, &n, solver.ipiv, thread.vectorB, &n, &solver.info);
  }
  infoStreamPrint(LOG_LS_V, 0, "Solve System: %f", 0.0);

  // A negative info names an illegal argument by its negated position. On this return and the next
  // one x still holds the old values.
  if (solver.info < 0) {
    warningStreamPrint(LOG_LS, 0,
                       "Error solving linear system of equations (no. %d) at time %f. Argument %d "
                       "illegal.",
                       equationIndex, time, solver.info);
    return 0;
  }
  // A positive info means that the factorization met a pivot of exactly zero, so no solution was
  // computed.
  if (solver.info > 0) {
    warningStreamPrint(LOG_LS, 0,
                       "Failed to solve linear system of equations (no. %d) at time %f, system is "
                       "singular for U[%d, %d].",
                       equationIndex, time, solver.info + 1, solver.info + 1);
    if (useStream[LOG_LS]) {
      _vux_printMatrix(solver.A, "Matrix U", LOG_LS);
      _vux_printVector(solver.b, "Output vector x", LOG_LS);
    }
    return 0;
  }

  int result = 1;
  double residualNorm = 0.0;
  if (torn) {
    // The solution is a correction of the old values.
    _vux_addVectorVector(solver.x, solver.work, solver.b);
    // The old point is no longer needed once the sum is formed, so `work` can take the residual at
    // the new point.
    system.evalResidual(&userData, x, solver.work->data, &residualFlag);
    residualNorm = _vux_euclideanVectorNorm(solver.work);
    // NaN needs its own test, because comparing it with the tolerance gives false. Unlike the
    // failures above, a rejection here leaves the corrected point in x.
    if (residualNorm > kResidualTolerance || std::isnan(residualNorm)) {
      warningStreamPrint(LOG_LS, 0,
                         "Failed to solve linear system of equations (no. %d) at time %f. "
                         "Residual norm is %.15g.",
                         equationIndex, time, residualNorm);
      result = 0;
    }
  } else {
    _vux_copyVector(solver.x, solver.b);
  }
  printSolution(data, system, x, torn, residualNorm);
  return result;
}
