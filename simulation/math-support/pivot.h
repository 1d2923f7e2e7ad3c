#pragma once
// Full-pivoting Gaussian elimination for the dynamic state selection. The
// matrix M has n rows and m columns stored column by column (entry (i, j) at
// i + n * j) and is addressed through the row and column permutations; the
// entries themselves never move.
#include <cstdint>

// Eliminates in place for min(n, m) steps, swapping a pivot in only when it
// is clearly larger than the current one, so the current choice of states is
// kept while it is still good enough. 0 when every step found a pivot, -1 as
// soon as the remaining part is zero.
int pivot(double* M, int64_t n, int64_t m, int64_t* rowPivot, int64_t* colPivot);

// The largest absolute entry over row and column positions from `start` on;
// the first largest with rows outer and columns inner wins. 0 with the two
// positions and the value set, -1 (outputs untouched) when all are zero.
int maxsearch(const double* M, int64_t start, int64_t n, int64_t m, const int64_t* rowPivot,
              const int64_t* colPivot, int64_t* maxRow, int64_t* maxCol, double* maxAbsValue);
