/*
 * Solves a dense linear system on a working copy [A | b] that belongs to the thread, and reads the
 * unknowns back through the row and column permutations. Allocation has to come first;
 * solveTotalPivot then loads the matrix and the right-hand column, runs the elimination and writes
 * the result to the caller's x. The buffers are reused from solve to solve until they are freed. A
 * torn system is solved as a correction of the old x, any other directly.
 */
#include "solvers/total_pivot_solver.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "solvers/linear_solver.h"
#include "solvers/solver_helpers.h"
#include "util/errors.h"
#include "util/log_stream.h"

namespace {

// A dependent row whose right-hand side exceeds this makes the system
// inconsistent.
constexpr double kInconsistencyTolerance = 1e-12;
// Beyond these magnitudes a listed value is shown as an infinity.
constexpr double kInfinityBound = 1e300;

// A count of zero or less still asks for one element, since malloc(0) may return null and would be
// taken for exhausted memory. No constructor runs, so T must be a plain type.
template <class T>
T* newArray(int64_t count, bool zeroed) {
  const size_t n = static_cast<size_t>(count > 0 ? count : 1);
  void* data = zeroed ? calloc(n, sizeof(T)) : malloc(n * sizeof(T));
  if (data == nullptr) throwStreamPrint(nullptr, "out of memory");
  return static_cast<T*>(data);
}

void zero(double* values, int64_t count) {
  memset(values, 0, sizeof(double) * static_cast<size_t>(count));
}

double euclideanNorm(const double* values, int64_t count) {
  double sum = 0.0;
  for (int64_t i = 0; i < count; ++i) sum += values[i] * values[i];
  return std::sqrt(sum);
}

void appendFormatted(std::string& line, const char* format, double value)
    __attribute__((format(printf, 2, 0)));

void appendFormatted(std::string& line, const char* format, double value) {
  char entry[64];
  snprintf(entry, sizeof entry, format, value);
  line += entry;
}

}  // namespace

int allocateTotalPivotData(int64_t n, LinearSystemThreadData* threadData) {
  auto* solver = newArray<TotalPivotSolverData>(1, true);
  // Owned by the thread's record from here on, so an allocation failing
  // below leaves nothing that freeTotalPivotData cannot release.
  threadData->totalPivotData = solver;
  // Column n starts at entry n * n and holds the right-hand side: for n = 3 the array has 12
  // entries and b begins at entry 9.
  solver->Ab = newArray<double>(n * (n + 1), true);
  solver->work = newArray<double>(n, false);
  solver->x = newArray<double>(n + 1, true);
  solver->indRow = newArray<int32_t>(n, true);
  solver->indCol = newArray<int32_t>(n + 1, true);
  return 0;
}

int freeTotalPivotData(LinearSystemThreadData* threadData) {
  TotalPivotSolverData* solver = threadData->totalPivotData;
  if (solver == nullptr) return 0;
  free(solver->Ab);
  free(solver->work);
  free(solver->x);
  free(solver->indRow);
  free(solver->indCol);
  free(solver);
  threadData->totalPivotData = nullptr;
  return 0;
}

int getAnalyticalJacobianTotalPivot(SimulationData* data, ThreadData* threadData, double* matrix,
                                    int sysNumber) {
  LinearSystemRecord& system = linearSystemOf(data, sysNumber);
  // Clears the n * n matrix part and leaves the right-hand column alone, so that nothing of an
  // earlier elimination remains where the Jacobian stores no entry.
  zero(matrix, system.size * system.size);
  storeJacobianByColours(data, threadData, system, matrix, false);
  return 0;
}

int getIndicesOfPivotElementLS(const int* n, const int* m, const int* l, const double* A,
                               const int32_t* indRow, const int32_t* indCol, int* pRow, int* pCol,
                               double* absMax) {
  findTotalPivot(*n, *m, *l, A, indRow, indCol, pRow, pCol, absMax);
  return *n;
}

int solveSystemWithTotalPivotSearchLS(int n, double* x, double* Ab, int32_t* indRow,
                                      int32_t* indCol, int* rank) {
  // Column order: with n = 3, row 1 of column 2 is entry 1 + 2 * 3 = 7. The column is widened
  // first so that the product does not overflow 32 bits.
  const auto at = [&](int32_t r, int32_t c) -> double& {
    return Ab[r + static_cast<int64_t>(c) * n];
  };
  *rank = n;
  for (int i = 0; i < n; ++i) indRow[i] = i;
  for (int c = 0; c <= n; ++c) indCol[c] = c;

  for (int i = 0; i < n; ++i) {
    int pivotRow = i;
    int pivotCol = i;
    double best = 0.0;
    // The column bound is n, not n + 1, which keeps the right-hand side from being chosen as a
    // pivot and leaves indCol[n] at n.
    getIndicesOfPivotElementLS(&n, &n, &i, Ab, indRow, indCol, &pivotRow, &pivotCol, &best);
    // The search covers all remaining positions, so a maximum this small means that the
    // coefficients still left count as zero and i is the rank. The threshold is absolute, not
    // relative to the size of the entries.
    if (best < DBL_EPSILON) {
      *rank = i;
      warningStreamPrint(LOG_LS, 0, "Matrix singular!");
      debugIntLS(LOG_LS, "rank = ", *rank);
      break;
    }
    eliminateBelowPivot(n, Ab, indRow, indCol, i, pivotRow, pivotCol);
  }
  debugMatrixDoubleLS(LOG_LS_V, "LGS: matrix Ab manipulated", Ab, n, n + 1);

  for (int i = n - 1; i >= 0; --i) {
    const int32_t r = indRow[i];
    const double b = at(r, n);
    // Past the rank the left side counts as zero, so the row demands b = 0. Within the tolerance
    // its unknown is free; otherwise the call ends with x only partly written.
    if (i >= *rank) {
      if (std::fabs(b) > kInconsistencyTolerance) {
        warningStreamPrint(LOG_LS, 0, "under-determined linear system not solvable!");
        return -1;
      }
      x[indCol[i]] = 0.0;
    } else {
      double sum = 0.0;
      // The unknowns used here are already known, as i runs downwards. A last row with coefficient
      // 2 and b = -6 gives 6 / 2 = 3; a row above it with coefficient 1 on that unknown, pivot 4
      // and b = -11 gives (11 - 3) / 4 = 2.
      for (int k = n - 1; k > i; --k) sum += at(r, indCol[k]) * x[indCol[k]];
      x[indCol[i]] = (-b - sum) / at(r, indCol[i]);
    }
  }
  // With this entry the augmented matrix times x is A x + b, which is zero for a solution.
  x[n] = 1.0;
  debugVectorDoubleLS(LOG_LS_V, "LGS: solution vector x", x, n + 1);
  return 0;
}

int solveTotalPivot(SimulationData* data, ThreadData* threadData, int sysNumber, double* x) {
  LinearSystemRecord& system = linearSystemOf(data, sysNumber);
  LinearSystemThreadData& thread = linearSystemThreadData(system);
  TotalPivotSolverData& solver = *thread.totalPivotData;
  const int n = static_cast<int>(system.size);
  const int64_t matrixSize = system.size * system.size;
  const int equationIndex = static_cast<int>(system.equationIndex);
  const double time = data->timeSlices[0]->time;
  const bool torn = system.method == kTornLinearSystem;

  const int indexes[2] = {1, equationIndex};
  infoStreamPrintWithEquationIndexes(
      LOG_LS, 0, indexes,
      "Start solving Linear System %d (size %d) at time %g with Total Pivot Solver", equationIndex,
      n, time);
  debugVectorDoubleLS(LOG_LS_V, "SCALING", system.nominal, n);
  debugVectorDoubleLS(LOG_LS_V, "Old VALUES", x, n);

  ResidualUserData userData{data, threadData, 0};
  const int residualFlag = 0;
  double* rhs = solver.Ab + matrixSize;
  if (torn) {
    if (system.jacobianIndex != -1) {
      getAnalyticalJacobianTotalPivot(data, threadData, solver.Ab, sysNumber);
    }
    // The residual at the old x serves as b, so the solve yields a Newton step: for 2x - 6 at x =
    // 1 the residual is -4, the correction 4 / 2 = 2 and the new x 3.
    system.evalResidual(&userData, x, rhs, &residualFlag);
  } else {
    // The matrix is assembled in a buffer of its own and then copied, because the elimination
    // overwrites Ab. Clearing it first makes entries the callback does not write read as zero.
    zero(thread.matrixA, matrixSize);
    system.fillMatrix(data, threadData, &system);
    memcpy(solver.Ab, thread.matrixA, sizeof(double) * static_cast<size_t>(matrixSize));
    system.fillRhs(data, threadData, &system);
    // Negated because the elimination solves A x = -b.
    for (int i = 0; i < n; ++i) rhs[i] = -thread.vectorB[i];
  }

  infoStreamPrint(LOG_LS_V, 0, "###  %f  time to set Matrix A and vector b.", 0.0);
  debugMatrixDoubleLS(LOG_LS_V, "LGS: matrix Ab", solver.Ab, n, n + 1);

  int rank = 0;
  const int status = solveSystemWithTotalPivotSearchLS(n, solver.x, solver.Ab, solver.indRow,
                                                       solver.indCol, &rank);
  infoStreamPrint(LOG_LS_V, 0, "Solve System: %f", 0.0);
  if (status != 0) {
    warningStreamPrint(LOG_STDOUT, 0,
                       "Error solving linear system of equations (no. %d) at time %f.",
                       equationIndex, time);
    return 0;
  }
  debugVectorDoubleLS(LOG_LS_V, "SOLUTION:", solver.x, n + 1);

  if (torn) {
    // The solution is a correction of the old values.
    for (int i = 0; i < n; ++i) x[i] += solver.x[i];
    system.evalResidual(&userData, x, solver.work, &residualFlag);
  } else {
    memcpy(x, solver.x, sizeof(double) * static_cast<size_t>(n));
  }

  if (useStream[LOG_LS_V]) {
    const EquationInfo equation = linearSystemEquation(data, system);
    if (torn) {
      infoStreamPrint(LOG_LS_V, 1,
                      "Residual Norm %.15g of solution x:", euclideanNorm(solver.work, n));
    } else {
      infoStreamPrint(LOG_LS_V, 1, "Solution x:");
    }
    infoStreamPrint(LOG_LS_V, 0, "System %d numVars %d.", equationIndex,
                    static_cast<int>(equation.numVar));
    for (int i = 0; i < n; ++i) {
      infoStreamPrint(LOG_LS_V, 0, "[%d] %s = %g", i + 1, equationVariableName(equation, i), x[i]);
    }
    messageClose(LOG_LS_V);
  }
  return 1;
}

void debugMatrixDoubleLS(int stream, const char* text, const double* matrix, int rows, int cols) {
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s [%dx%d-dim]", text, rows, cols);
  // The stride is the leading dimension: cols is rows + 1 for [A | b].
  const int64_t stride = cols - 1;
  for (int i = 0; i < rows; ++i) {
    std::string line;
    for (int j = 0; j < cols; ++j) appendFormatted(line, " %12.4g", matrix[i + j * stride]);
    infoStreamPrint(stream, 0, "%s", line.c_str());
  }
  messageClose(stream);
}

void debugVectorDoubleLS(int stream, const char* text, const double* vector, int count) {
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s [%d-dim]", text, count);
  std::string line;
  for (int i = 0; i < count; ++i) {
    if (vector[i] < -kInfinityBound) {
      line += " -INF";
    } else if (vector[i] > kInfinityBound) {
      line += " +INF";
    } else {
      appendFormatted(line, " %16.8g", vector[i]);
    }
  }
  infoStreamPrint(stream, 0, "%s", line.c_str());
  messageClose(stream);
}

void debugStringLS(int stream, const char* text) {
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s", text);
  messageClose(stream);
}

void debugIntLS(int stream, const char* text, int value) {
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "%s %d", text, value);
  messageClose(stream);
}

void vecMultScalingLS(int n, const double* a, const double* b, double* out) {
  for (int i = 0; i < n; ++i) out[i] = std::fabs(b[i]) * a[i];
}

// Each element is read before it is written, so out may be a or b itself.
void vecAddScalLS(int n, const double* a, const double* b, double s, double* out) {
  for (int i = 0; i < n; ++i) out[i] = a[i] + s * b[i];
}

void vecAddLS(int n, const double* a, const double* b, double* out) {
  for (int i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

void vecCopyLS(int n, const double* source, double* destination) {
  // A negative n is caught before the cast, which would turn it into a huge size. The two ranges
  // must not overlap.
  memcpy(destination, source, sizeof(double) * static_cast<size_t>(n > 0 ? n : 0));
}

void vecConstLS(int n, double value, double* out) {
  for (int i = 0; i < n; ++i) out[i] = value;
}

void vecScalarMultLS(int n, const double* a, double s, double* out) {
  for (int i = 0; i < n; ++i) out[i] = a[i] * s;
}
