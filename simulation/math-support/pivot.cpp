/*
 * Brings a matrix to upper triangular form as seen through two permutations. Each step of pivot
 * asks maxsearch for the largest remaining entry, swaps permutation entries if needed, then clears
 * the column below the pivot.
 */
#include "simulation/math-support/pivot.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A new pivot must beat the current one by this factor; otherwise the
// current choice stays, and states do not flip between near-equal choices.
constexpr double kKeepPivotFactor = 1.125;

}  // namespace

int maxsearch(const double* M, int64_t start, int64_t n, int64_t m, const int64_t* rowPivot,
              const int64_t* colPivot, int64_t* maxRow, int64_t* maxCol, double* maxAbsValue) {
  int64_t bestRow = -1;
  int64_t bestCol = -1;
  double best = 0.0;
  for (int64_t r = start; r < n; ++r) {
    for (int64_t c = start; c < m; ++c) {
      const double value = std::fabs(M[rowPivot[r] + n * colPivot[c]]);
      // The strict comparison keeps the first of equal entries and passes over zeros and NaN.
      if (value > best) {
        best = value;
        bestRow = r;
        bestCol = c;
      }
    }
  }
  if (bestRow < 0) return -1;
  *maxRow = bestRow;
  *maxCol = bestCol;
  *maxAbsValue = best;
  return 0;
}

int pivot(double* M, int64_t n, int64_t m, int64_t* rowPivot, int64_t* colPivot) {
  auto at = [&](int64_t r, int64_t c) -> double& { return M[rowPivot[r] + n * colPivot[c]]; };
  const int64_t steps = std::min(n, m);
  for (int64_t i = 0; i < steps; ++i) {
    const double current = std::fabs(at(i, i));
    int64_t row = 0;
    int64_t col = 0;
    double largest = 0.0;
    if (maxsearch(M, i, n, m, rowPivot, colPivot, &row, &col, &largest) != 0) return -1;
    // With a current pivot of 4 the limit is 4.5: a 4.4 elsewhere is ignored, a 4.6 is swapped in.
    // A zero pivot loses to any nonzero entry, so q below is not zero.
    if (largest > kKeepPivotFactor * current) {
      std::swap(rowPivot[i], rowPivot[row]);
      std::swap(colPivot[i], colPivot[col]);
    }
    const double q = at(i, i);
    for (int64_t k = i + 1; k < n; ++k) {
      const double g = at(k, i);
      if (g == 0.0) continue;
      at(k, i) = 0.0;
      for (int64_t l = i + 1; l < m; ++l) {
        at(k, l) += at(i, l) * (-g / q);
      }
    }
  }
  return 0;
}
