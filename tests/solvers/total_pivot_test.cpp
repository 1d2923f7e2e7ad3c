/*
 * Tests linear solving by elimination with a search for the largest remaining element, from the
 * bare routine on an augmented matrix up to complete solves through the fixture. The fixture tests
 * choose the method and the system first, then call initialize, then solve, and read from calls
 * which model functions were evaluated and in what order. Matrices are given to the fixture by
 * rows, while the routines work on column order with the right-hand side negated. Listings and
 * warnings are compared as full text, so a change of format shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solvers/lapack_solver.h"
#include "solvers/total_pivot_solver.h"
#include "tests/solvers/linear_system_fixture.h"

using vux_test::stdoutOf;

namespace {

class TotalPivotTest : public vux_test::LinearSystemTest {};

// --- the elimination ---

TEST_F(TotalPivotTest, EliminationSolvesWithTotalPivoting) {
  // A system given as n * (n + 1) numbers, together with everything the elimination reports about
  // it: return value, rank, solution, both permutations and the printed text.
  struct Case {
    const char* name;
    int n;
    std::vector<double> Ab;  // column order, the last column is b
    int result;
    int rank;
    // The n unknowns are followed by a 1, the factor that belongs to the b column. The list is
    // empty where no solution is expected.
    std::vector<double> x;
    std::vector<int32_t> indRow;
    // Has one entry more than indRow. The last one stays n in these cases, because the b column is
    // not exchanged with the others.
    std::vector<int32_t> indCol;
    const char* out;
  };
  // In the rank deficient case the pivot is the 4 at (1, 1), so both permutations start with 1.
  // The unknown solved for is 6 / 4 = 1.5 and the other is set to 0. The last two cases enclose
  // the tolerance for a row of zeros: a leftover of 1e-13 still counts as consistent, 1e-11 does
  // not.
  const Case cases[] = {
      // A x = -b
      {"exchanged unknowns", 2, {0, 1, 1, 0, -3, -4}, 0, 2, {4, 3, 1}, {0, 1}, {1, 0, 2}, ""},
      // The largest magnitude 2 stands at (0, 1) and (1, 0): the first wins.
      {"tie", 2, {0.5, 2, 2, 1, -2.5, -3}, 0, 2, {1, 1, 1}, {0, 1}, {1, 0, 2}, ""},
      // Rank 1 with a consistent right-hand side: the free unknown is 0.
      {"rank deficient",
       2,
       {1, 2, 2, 4, -3, -6},
       0,
       1,
       {0, 1.5, 1},
       {1, 0},
       {1, 0, 2},
       "LOG_LS            | warning | Matrix singular!\n"
       "LOG_LS            | info    | rank =  1\n"},
      {"zero",
       2,
       {0, 0, 0, 0, 0, 0},
       0,
       0,
       {0, 0, 1},
       {0, 1},
       {0, 1, 2},
       "LOG_LS            | warning | Matrix singular!\n"
       "LOG_LS            | info    | rank =  0\n"},
      {"small inconsistency",
       1,
       {0, 1e-13},
       0,
       0,
       {0, 1},
       {0},
       {0, 1},
       "LOG_LS            | warning | Matrix singular!\n"
       "LOG_LS            | info    | rank =  0\n"},
      {"inconsistent",
       1,
       {0, 1e-11},
       -1,
       0,
       {},
       {0},
       {0, 1},
       "LOG_LS            | warning | Matrix singular!\n"
       "LOG_LS            | info    | rank =  0\n"
       "LOG_LS            | warning | under-determined linear system not solvable!\n"},
  };
  // With the stream on, the empty texts of the regular cases also prove that a full-rank system is
  // solved without a message.
  useStream[LOG_LS] = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The elimination runs on a copy, so the table keeps its listed values.
    std::vector<double> Ab = c.Ab;
    // The fill values 9 and -1 differ from the expected results, so an entry that is left
    // unwritten is noticed. Both x and indCol need n + 1 places.
    std::vector<double> x(c.n + 1, 9.0);
    std::vector<int32_t> indRow(c.n, -1);
    std::vector<int32_t> indCol(c.n + 1, -1);
    int rank = -1;
    int result = 0;
    EXPECT_EQ(stdoutOf([&] {
                result = solveSystemWithTotalPivotSearchLS(c.n, x.data(), Ab.data(), indRow.data(),
                                                           indCol.data(), &rank);
              }),
              c.out);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(rank, c.rank);
    // After a failure the content of x is left open, but the rank and the permutations are still
    // defined and compared.
    if (result == 0) {
      EXPECT_EQ(x, c.x);
    }
    EXPECT_EQ(indRow, c.indRow);
    EXPECT_EQ(indCol, c.indCol);
  }
}

// --- the solver of the linear systems ---

TEST_F(TotalPivotTest, SolvesADenseSystem) {
  // The method has to be set before initialize, which prepares the system for it.
  state.lsMethod = LS_TOTALPIVOT;
  initialize();
  useStream[LOG_LS] = 1;
  std::vector<double> x(3, 0.0);
  std::string out;
  EXPECT_EQ(solve(x, &out), 0);
  EXPECT_EQ(out,
            "LOG_LS            | info    | Start solving Linear System 40 (size 3) at time 0.5 "
            "with Total Pivot Solver\n");
  EXPECT_EQ(x, (std::vector<double>{1, 2, 2}));
  // A dense system is evaluated once per solve, first the matrix and then the right-hand side.
  EXPECT_EQ(calls, (std::vector<std::string>{"fillMatrix", "fillRhs"}));
}

TEST_F(TotalPivotTest, SingularSystemsFailOnlyWhenInconsistent) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> matrix;
    std::vector<double> rhs;
    int result;
    std::vector<double> x;
    const char* out;
  };
  // The zero system has solutions, so it succeeds and replaces the starting nines by zeros. In the
  // other one the second row is twice the first, which would require 6 where 7 is given: the solve
  // returns 1 and leaves x as it was.
  const Case cases[] = {
      {"zero", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}, 0, {0, 0, 0}, ""},
      {"inconsistent",
       {{1, 2, 0}, {2, 4, 0}, {0, 0, 1}},
       {3, 7, 5},
       1,
       {9, 9, 9},
       "stdout            | warning | Error solving linear system of equations (no. 40) at time "
       "0.500000.\n"
       "stdout            | warning | Solving linear system 40 fails at time 0.5. For more "
       "information use -lv LOG_LS.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    state.lsMethod = LS_TOTALPIVOT;
    matrix = c.matrix;
    rhs = c.rhs;
    initialize();
    std::vector<double> x(3, 9.0);
    std::string out;
    EXPECT_EQ(solve(x, &out), c.result);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(x, c.x);
  }
}

TEST_F(TotalPivotTest, SolvesATornSystemForACorrection) {
  state.lsMethod = LS_TOTALPIVOT;
  matrix = {{2, 0, 1}, {0, 3, 0}, {0, 0, 4}};
  rhs = {4, 6, 8};  // x = (1, 2, 2)
  // Columns 0 and 1 have no row in common and can share a colour, so one evaluation yields both.
  // Column 2 meets column 0 in the first row and needs its own.
  makeTorn(systems[0], {1, 1, 2});
  initialize();
  // Drops whatever was recorded during setup, so that the list below holds the calls of the solve
  // alone.
  calls.clear();
  // From this start the residual A x - b is (-1, -3, -4), which gives the correction (0, 1, 1) and
  // so (1, 2, 2). The residual is evaluated once before the correction and once after it.
  std::vector<double> x = {1, 1, 1};
  EXPECT_EQ(solve(x), 0);
  EXPECT_EQ(x, (std::vector<double>{1, 2, 2}));
  EXPECT_EQ(calls, (std::vector<std::string>{"column 110", "column 001", "residual", "residual"}));
}

// LAPACK gets the negated Jacobian and calls the constant equations first;
// total pivoting takes it as it is.
TEST_F(TotalPivotTest, AnalyticJacobianIsFilledColourByColour) {
  matrix = {{2, 0, 1}, {0, 3, 0}, {0, 0, 4}};
  makeTorn(systems[0], {1, 1, 2});
  initialize();
  struct Case {
    const char* name;
    int (*fill)(SimulationData*, ThreadData*, double*, int);
    std::vector<double> filled;
    std::vector<std::string> calls;
  };
  // The results are in column order: the 1 at row 0, column 2 lands at index 6, as -1 for LAPACK
  // and as 1 for total pivoting.
  const Case cases[] = {
      {"lapack",
       &getAnalyticalJacobianLapack,
       {-2, 0, 0, 0, -3, 0, -1, 0, -4},
       {"constantEquations", "column 110", "column 001"}},
      {"total pivot",
       &getAnalyticalJacobianTotalPivot,
       {2, 0, 0, 0, 3, 0, 1, 0, 4},
       {"column 110", "column 001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    std::vector<double> filled(9, 7.0);  // entries outside the pattern are zeroed
    EXPECT_EQ(c.fill(&data, &td, filled.data(), 0), 0);
    EXPECT_EQ(filled, c.filled);
    EXPECT_EQ(calls, c.calls);
    // The seeds of a colour must be cleared after use, or its columns would be mixed into the next
    // evaluation.
    for (int j = 0; j < 3; ++j) EXPECT_EQ(jacobians[0].seedVector[j], 0.0);
  }
}

TEST_F(TotalPivotTest, VerboseListingShowsEveryStage) {
  state.lsMethod = LS_TOTALPIVOT;
  // The zero in the first place cannot serve as a pivot, so the solution depends on the search.
  matrix = {{0, 2}, {1, 0}};
  rhs = {4, 3};  // x = (3, 2)
  systems[0].size = 2;
  initialize();
  useStream[LOG_LS_V] = 1;
  // The second starting value is finite but beyond the printing limit, so the listing shows it as
  // +INF.
  std::vector<double> x = {0, 1e301};
  std::string out;
  EXPECT_EQ(solve(x, &out), 0);
  // The right-hand side appears negated, as -4 and -3. The matrix looks the same after the
  // elimination because every column has a single non-zero entry, and exchanges are kept in the
  // index arrays instead of moving rows.
  EXPECT_EQ(out,
            "LOG_LS_V          | info    | SCALING [2-dim]\n"
            "|                 | |       | |                 1                2\n"
            "LOG_LS_V          | info    | Old VALUES [2-dim]\n"
            "|                 | |       | |                 0 +INF\n"
            "LOG_LS_V          | info    | ###  0.000000  time to set Matrix A and vector b.\n"
            "LOG_LS_V          | info    | LGS: matrix Ab [2x3-dim]\n"
            "|                 | |       | |             0            2           -4\n"
            "|                 | |       | |             1            0           -3\n"
            "LOG_LS_V          | info    | LGS: matrix Ab manipulated [2x3-dim]\n"
            "|                 | |       | |             0            2           -4\n"
            "|                 | |       | |             1            0           -3\n"
            "LOG_LS_V          | info    | LGS: solution vector x [3-dim]\n"
            "|                 | |       | |                 3                2                1\n"
            "LOG_LS_V          | info    | Solve System: 0.000000\n"
            "LOG_LS_V          | info    | SOLUTION: [3-dim]\n"
            "|                 | |       | |                 3                2                1\n"
            "LOG_LS_V          | info    | Solution x:\n"
            "|                 | |       | | System 40 numVars -1.\n"
            "|                 | |       | | [1] ? = 3\n"
            "|                 | |       | | [2] ? = 2\n");
  EXPECT_EQ(x, (std::vector<double>{3, 2}));
  EXPECT_EQ(level[LOG_LS_V], 0);
}

TEST_F(TotalPivotTest, DebugPrintersFormatTheirValues) {
  useStream[LOG_LS_V] = 1;
  // Values of 2e300 in either direction print as infinities, while 1e300 itself still prints as a
  // number.
  const double vector[] = {2e300, -2e300, 1e300, -0.125};
  const double Ab[] = {1, 2, 3, 4, 5.5, -6e-7};  // 2 x 3, leading dimension 2
  EXPECT_EQ(stdoutOf([&] {
              debugVectorDoubleLS(LOG_LS_V, "v", vector, 4);
              debugMatrixDoubleLS(LOG_LS_V, "m", Ab, 2, 3);
              debugStringLS(LOG_LS_V, "text");
              debugIntLS(LOG_LS_V, "count", 12);
              // This stream is off, so the call must leave no trace in the expected text.
              debugIntLS(LOG_LS, "off", 1);
            }),
            "LOG_LS_V          | info    | v [4-dim]\n"
            "|                 | |       | |  +INF -INF           1e+300           -0.125\n"
            "LOG_LS_V          | info    | m [2x3-dim]\n"
            "|                 | |       | |             1            3          5.5\n"
            "|                 | |       | |             2            4       -6e-07\n"
            "LOG_LS_V          | info    | text\n"
            "LOG_LS_V          | info    | count 12\n");
  EXPECT_EQ(level[LOG_LS_V], 0);
}

TEST_F(TotalPivotTest, VectorHelpersWorkElementWise) {
  const double a[] = {1, -2, 3};
  const double b[] = {-4, 5, -6};
  double out[3];
  // Multiplies by the magnitude of the second vector, so signs come from the first: 1 * 4, -2 * 5,
  // 3 * 6.
  vecMultScalingLS(3, a, b, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{4, -10, 18}));
  // Adds the scaled second vector to the first: 1 + 0.5 * (-4) = -1.
  vecAddScalLS(3, a, b, 0.5, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{-1, 0.5, 0}));
  vecAddLS(3, a, b, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{-3, 3, -3}));
  vecCopyLS(3, b, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{-4, 5, -6}));
  vecConstLS(3, 2.5, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{2.5, 2.5, 2.5}));
  vecScalarMultLS(3, a, -2, out);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{-2, 4, -6}));

  // The rows are visited in exchanged order, so position (0, 0) refers to stored row 1, column 0,
  // which holds -3. The reported indexes are positions in this order and not stored rows.
  const int32_t indRow[] = {1, 0};
  const int32_t indCol[] = {0, 1};
  const double matrix[] = {1, -3, 2, 3};  // column order
  const int n = 2, m = 2, l = 0;
  int row = -1, col = -1;
  double magnitude = 0;
  EXPECT_EQ(getIndicesOfPivotElementLS(&n, &m, &l, matrix, indRow, indCol, &row, &col, &magnitude),
            2);
  // |-3| at position (0, 0) comes first in the permuted rows; 3 ties.
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
  // The size of the pivot is reported without its sign.
  EXPECT_EQ(magnitude, 3.0);
}

}  // namespace
