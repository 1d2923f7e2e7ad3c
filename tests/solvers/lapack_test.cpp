#include "solvers/lapack.h"

#include <gtest/gtest.h>

namespace {

TEST(Lapack, SolvesADenseSystem) {
  // [2 1; 1 3] x = [3; 5], column order.
  double a[] = {2, 1, 1, 3};
  double b[] = {3, 5};
  int n = 2, nrhs = 1, info = -99, ipiv[2];
  dgesv_(&n, &nrhs, a, &n, ipiv, b, &n, &info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(b[0], 0.8, 1e-15);
  EXPECT_NEAR(b[1], 1.4, 1e-15);
}

// An illegal argument must come back as info < 0 instead of ending the process.
TEST(Lapack, IllegalArgumentIsReportedNotFatal) {
  double a[1] = {1}, b[1] = {1};
  int n = -1, nrhs = 1, lda = 1, info = 0, ipiv[1];
  dgesv_(&n, &nrhs, a, &lda, ipiv, b, &lda, &info);
  EXPECT_EQ(info, -1);
}

}  // namespace
