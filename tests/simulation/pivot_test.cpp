#include "simulation/math-support/pivot.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Vec = std::vector<double>;
using Perm = std::vector<int64_t>;

// A matrix with its permutations; entries column by column.
struct Pivoted {
  int64_t n;
  int64_t m;
  Vec M;
  Perm rows;
  Perm cols;

  int run() { return pivot(M.data(), n, m, rows.data(), cols.data()); }
};

TEST(PivotTest, ClearlyLargerPivotReplacesTheCurrentOneOthersDoNot) {
  struct Case {
    const char* what;
    double second;
    Perm cols;
  };
  // The current pivot is 0.5 in column 0; a new one must exceed 1.125 * 0.5.
  const Case cases[] = {
      {"clearly larger", 0.6, {1, 0}},
      {"larger within the margin", 0.55, {0, 1}},
      {"exactly at the margin", 0.5625, {0, 1}},
      {"larger in magnitude only", -0.6, {1, 0}},
  };
  for (const Case& c : cases) {
    Pivoted p{1, 2, {0.5, c.second}, {0}, {0, 1}};
    EXPECT_EQ(p.run(), 0) << c.what;
    EXPECT_EQ(p.cols, c.cols) << c.what;
    EXPECT_EQ(p.rows, Perm{0}) << c.what;
  }
}

TEST(PivotTest, EliminatesThroughThePermutations) {
  // Rows (1 2) and (3 4): the 4 becomes the first pivot, then the row of the
  // 1 is reduced by half the row of the 4; the entries do not move.
  Pivoted p{2, 2, {1.0, 3.0, 2.0, 4.0}, {0, 1}, {0, 1}};
  EXPECT_EQ(p.run(), 0);
  EXPECT_EQ(p.rows, (Perm{1, 0}));
  EXPECT_EQ(p.cols, (Perm{1, 0}));
  EXPECT_EQ(p.M, (Vec{-0.5, 3.0, 0.0, 4.0}));
}

TEST(PivotTest, ZeroRemainderEndsWithMinusOne) {
  // Rank 1: the first step still pivots and eliminates, the second finds
  // nothing left.
  Pivoted rank1{2, 2, {1.0, 2.0, 2.0, 4.0}, {0, 1}, {0, 1}};
  EXPECT_EQ(rank1.run(), -1);
  EXPECT_EQ(rank1.rows, (Perm{1, 0}));
  EXPECT_EQ(rank1.cols, (Perm{1, 0}));
  EXPECT_EQ(rank1.M, (Vec{0.0, 2.0, 0.0, 4.0}));

  Pivoted zero{2, 3, Vec(6, 0.0), {1, 0}, {2, 1, 0}};
  EXPECT_EQ(zero.run(), -1);
  EXPECT_EQ(zero.rows, (Perm{1, 0}));
  EXPECT_EQ(zero.cols, (Perm{2, 1, 0}));
}

TEST(PivotTest, MaxsearchFindsTheFirstLargestFromTheStartPosition) {
  // Rows (5 -7 7) and (0 1 -7), searched through swapped column positions.
  const Vec M = {5.0, 0.0, -7.0, 1.0, 7.0, -7.0};
  const Perm rows = {0, 1};
  const Perm cols = {2, 1, 0};
  struct Case {
    int64_t start;
    int64_t row, col;
    double value;
  };
  const Case cases[] = {
      // Positions (0, 0) and (0, 1) both hold 7 in magnitude: the first wins.
      {0, 0, 0, 7.0},
      {1, 1, 1, 1.0},
  };
  for (const Case& c : cases) {
    int64_t row = -1;
    int64_t col = -1;
    double value = 0.0;
    EXPECT_EQ(maxsearch(M.data(), c.start, 2, 3, rows.data(), cols.data(), &row, &col, &value), 0);
    EXPECT_EQ(row, c.row) << "start " << c.start;
    EXPECT_EQ(col, c.col) << "start " << c.start;
    EXPECT_EQ(value, c.value) << "start " << c.start;
  }

  const Vec zeros(6, 0.0);
  int64_t row = 9;
  int64_t col = 9;
  double value = 9.0;
  EXPECT_EQ(maxsearch(zeros.data(), 0, 2, 3, rows.data(), cols.data(), &row, &col, &value), -1);
  EXPECT_EQ(row, 9);
  EXPECT_EQ(col, 9);
  EXPECT_EQ(value, 9.0);
}

}  // namespace
