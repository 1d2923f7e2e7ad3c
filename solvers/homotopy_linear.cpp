/*
 * Solves the solver's dense linear systems, either by elimination with total pivoting or through
 * LAPACK. The elimination keeps its row and column order in indRow and indCol, and later reads go
 * through both. linearSolverWrapper picks the method for a Newton step, while path tracking calls
 * the pivot search directly, since only that one can return a kernel vector. Both methods
 * overwrite A.
 */
#include "solvers/homotopy_linear.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "simulation/options.h"
#include "solvers/homotopy_kernels.h"
#include "solvers/lapack.h"
#include "solvers/solver_helpers.h"
#include "util/log_stream.h"

// The last column is divided too, so each row stays the same equation, but it does not count
// towards the maximum. With m = 3 the row (2, -8, 4) becomes (0.25, -1, 0.5); a row of zeros is
// divided by 1.
void scaleMatrixRows(int n, int m, double* A) {
  const int ld = m - 1;
  for (int r = 0; r < n; ++r) {
    double largest = 0.0;
    for (int c = 0; c < m - 1; ++c) {
      if (std::fabs(A[r + c * ld]) > largest) largest = std::fabs(A[r + c * ld]);
    }
    if (largest <= 0.0) largest = 1.0;
    for (int c = 0; c < m; ++c) A[r + c * ld] = A[r + c * ld] / largest;
  }
}

int getIndicesOfPivotElement(const int32_t* n, const int32_t* m, const int32_t* l, const double* A,
                             const int32_t* indRow, const int32_t* indCol, int32_t* pivotRow,
                             int32_t* pivotCol, double* absMax) {
  findTotalPivot(*n, *m, *l, A, indRow, indCol, pivotRow, pivotCol, absMax);
  return 0;
}

namespace {

void casualTearingNote() {
  solverMessage(LOG_DT,
                "The determinant of the casual tearing set is vanishing, let's fail if this is not "
                "the solution...");
}

}  // namespace

int solveSystemWithTotalPivotSearch(int n, double* x, double* A, int32_t* indRow, int32_t* indCol,
                                    int32_t* pos, int32_t* rank, int casual) {
  auto at = [&](int row, int col) -> double& { return A[row + col * n]; };
  const bool freeColumn = *pos < 0;

  debugMatrixDouble(LOG_NLS_JAC, "Linear System Matrix [Jac res]:", A, n, n + 1);
  debugVectorDouble(LOG_NLS_JAC, "vector b:", A + static_cast<ptrdiff_t>(n) * n, n);

  *rank = n;
  for (int i = 0; i < n; ++i) indRow[i] = i;
  for (int c = 0; c <= n; ++c) indCol[c] = c;

  // All n + 1 columns compete when *pos is negative, and the one left in slot n becomes the free
  // one. With n = 3 and *pos = 1, indCol becomes (0, 3, 2, 1) and width 3, so column 1 waits in
  // slot n.
  int32_t width = n + 1;
  if (*pos >= 0) {
    // The chosen column is the right-hand side and takes no part in the search.
    indCol[n] = *pos;
    indCol[*pos] = n;
    width = n;
  }

  const int32_t rows = n;
  for (int32_t i = 0; i < n; ++i) {
    int32_t pivotRow = i;
    int32_t pivotCol = i;
    double best = 0.0;
    getIndicesOfPivotElement(&rows, &width, &i, A, indRow, indCol, &pivotRow, &pivotCol, &best);
    // The pivot is the largest entry left, so if it is negligible the remaining rows are too, and
    // the rank is i. The bound is absolute, which suits rows scaled beforehand by scaleMatrixRows.
    if (best < DBL_EPSILON) {
      *rank = i;
      warningStreamPrint(LOG_NLS_V, 0, "Matrix singular!");
      solverMessageInt(LOG_NLS_V, "rank = ", *rank);
      solverMessageInt(LOG_NLS_V, "position = ", *pos);
      break;
    }
    eliminateBelowPivot(n, A, indRow, indCol, i, pivotRow, pivotCol);
  }

  double det = 1.0;
  // Row and column swaps are not counted, so only the magnitude of det is meaningful.
  for (int i = 0; i < n; ++i) det *= at(indRow[i], indCol[i]);

  debugMatrixPermutedDouble(LOG_NLS_JAC, "Linear System Matrix [Jac res] after decomposition", A, n,
                            n + 1, indRow, indCol);
  solverMessageReal(LOG_NLS_JAC, "Determinant = ", det);
  if (std::isnan(det)) {
    warningStreamPrint(LOG_NLS_V, 0, "Jacobian determinant is NaN.");
    return -1;
  }

  int result = 0;
  if (casual && std::fabs(det) < 1e-9) {
    casualTearingNote();
    result = 1;
  }

  for (int i = n - 1; i >= 0; --i) {
    const int r = indRow[i];
    const double b = at(r, indCol[n]);
    if (i >= *rank) {
      // Past the rank the left side is practically zero, so the row holds only if its right-hand
      // side is as well; the unknown is then free and set to 0.
      if (std::fabs(b) > 1e-6) {
        warningStreamPrint(LOG_NLS_V, 0, "under-determined linear system not solvable!");
        return -1;
      }
      x[indCol[i]] = 0.0;
    } else {
      double sum = 0.0;
      for (int k = n - 1; k > i; --k) sum += at(r, indCol[k]) * x[indCol[k]];
      // The minus sign gives A x = -b: a pivot of 2 with b = 6 and sum = 0 yields -3.
      x[indCol[i]] = (-b - sum) / at(r, indCol[i]);
    }
  }
  // The column in slot n enters with factor 1; in free-column mode this fixes the length of the
  // kernel vector.
  x[indCol[n]] = 1.0;

  debugVectorInt(LOG_NLS_V, "indRow:", indRow, n);
  debugVectorInt(LOG_NLS_V, "indCol:", indCol, n + 1);
  debugVectorDouble(LOG_NLS_V, "vector x (solution):", x, n + 1);

  if (freeColumn) {
    *pos = indCol[n];
    solverMessageInt(LOG_NLS_V, "position of largest value = ", *pos);
  }
  return result;
}

namespace {

constexpr const char* kAsterisks = "******************************************************";

int lapackStep(int n, double* x, double* A, int32_t* indRow, int casual) {
  const int order = n;
  const int rightHandSides = 1;
  int info = 0;
  // dgesv_ replaces A by its LU factors, x by the solution of A x = b and indRow by the row
  // pivots. The diagonal product below is therefore the determinant up to its sign, and x is
  // negated at the end to match A x = -b.
  dgesv_(&order, &rightHandSides, A, &order, indRow, x, &order, &info);

  double det = 1.0;
  for (int i = 0; i < n; ++i) det *= A[i + i * n];
  debugMatrixDouble(LOG_NLS_JAC, "Linear system matrix [Jac res] after decomposition:", A, n,
                    n + 1);
  solverMessageReal(LOG_NLS_JAC, "Determinant = ", det);

  if (info != 0) {
    solverMessage(LOG_NLS_V, "Linear lapack solver failed!!!");
    solverMessage(LOG_NLS_V, kAsterisks);
    return -1;
  }
  if (casual && std::fabs(det) < 1e-9) {
    casualTearingNote();
    return 1;
  }
  vecAddInv(n, x, x);
  return 0;
}

}  // namespace

int linearSolverWrapper(int n, double* x, double* A, int32_t* indRow, int32_t* indCol, int32_t* pos,
                        int32_t* rank, int method, int casual) {
  debugMatrixDouble(LOG_NLS_JAC, "Linear System Matrix [Jac res]:", A, n, n + 1);
  debugVectorDouble(LOG_NLS_JAC, "vector b:", x, n);

  int result = 0;
  switch (method) {
    case NLS_LS_LAPACK:
      result = lapackStep(n, x, A, indRow, casual);
      break;
    case NLS_LS_TOTALPIVOT:
      result = solveSystemWithTotalPivotSearch(n, x, A, indRow, indCol, pos, rank, casual);
      if (result == -1) {
        solverMessage(LOG_NLS_V, "Linear total pivot solver failed!!!");
        solverMessage(LOG_NLS_V, kAsterisks);
      } else if (result != 1) {
        result = 0;
      }
      break;
    default:
      throwStreamPrint(nullptr, "Non-Linear solver try to run with a unknown linear solver (%d).",
                       method);
  }

  if (useStream[LOG_NLS_JAC]) {
    // Checks the solve against the matrix as it now stands (the factors, for
    // LAPACK).
    std::vector<double> test(static_cast<size_t>(n > 0 ? n : 1));
    debugVectorDouble(LOG_NLS_JAC, "solution:", x, n);
    matVecMultBB(n, A, x, test.data());
    debugVectorDouble(LOG_NLS_JAC, "test solution:", test.data(), n);
    solverMessageReal(LOG_NLS_JAC, "error of linear system = ", vec2Norm(n, test.data()));
  }
  return result;
}
