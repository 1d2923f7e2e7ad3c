/*
 * Exercises the linear algebra behind a Newton or homotopy step: the total pivot solve, its pivot
 * search, the wrapper that chooses between total pivot and LAPACK, and the row scaling. The
 * matrices are augmented ones, [A | f] stored by column, and a solve is expected to return the x
 * with A x = -f. Return codes separate the outcomes: 0 for solved, -1 for failed, and 1 for solved
 * with a vanishing determinant in a casual tearing set. The diagnostics count as behaviour too: a
 * test enables a log stream first, captures stdout around the call and compares the text, so a
 * reworded message breaks tests here.
 */
#include "solvers/homotopy_linear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "simulation/options.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/log_stream.h"

using vux_test::stdoutOf;

namespace {

class HomotopyLinearTest : public vux_test::RuntimeTest {};

// Workspace of one total pivot solve of an n x (n + 1) augmented matrix.
struct PivotSolve {
  // The fill value -7 is none of the expected results, so an entry of x that the solve fails to
  // write shows up in the comparison. The index vectors start as zeros and need no set-up, since
  // the solve fills in the permutations itself.
  explicit PivotSolve(int n, std::vector<double> matrix)
      : n(n),
        A(std::move(matrix)),
        x(static_cast<size_t>(n) + 1, -7.0),
        indRow(static_cast<size_t>(n)),
        indCol(static_cast<size_t>(n) + 1) {}
  // A position of n keeps the right-hand side column out of the pivoting and fixes its factor at
  // 1. A negative position lets the solve pick the free column, which it then writes back to pos.
  int run(int32_t position, int casual = 0) {
    pos = position;
    return solveSystemWithTotalPivotSearch(n, x.data(), A.data(), indRow.data(), indCol.data(),
                                           &pos, &rank, casual);
  }
  int n;
  std::vector<double> A;  // by column, right-hand side last
  // Holds n + 1 entries because the solve treats [A | f] x = 0 as one homogeneous system: the last
  // entry is the factor of the right-hand side column.
  std::vector<double> x;
  std::vector<int32_t> indRow, indCol;
  int32_t pos = 0;
  // No solve can have rank -1, so a rank that was never written is noticed.
  int32_t rank = -1;
};

// The two-unknown case checks by hand: 2 * 0.8 + 1.4 = 3 and 0.8 + 3 * 1.4 = 5, the negated last
// column.
TEST_F(HomotopyLinearTest, TotalPivotSolvesAugmentedSystems) {
  struct Case {
    const char* what;
    int n;
    std::vector<double> A;
    std::vector<double> x;  // (solution, 1)
  };
  // In the permuted case the pivots are 3 at (2, 0), 2 at (1, 2) and 1 at (0, 1), so the result is
  // right only if the row and column exchanges are undone when x is written.
  const Case cases[] = {
      // [a | b] with a != 0: x = -b / a.
      {"one unknown", 1, {4.0, 2.0}, {-0.5, 1.0}},
      // [2 1; 1 3] x = -[-3; -5]
      {"two unknowns", 2, {2.0, 1.0, 1.0, 3.0, -3.0, -5.0}, {0.8, 1.4, 1.0}},
      // Pivots off the diagonal: [0 1 0; 0 0 2; 3 0 0] x = [1; 4; 9].
      {"permuted", 3, {0, 0, 3, 1, 0, 0, 0, 2, 0, -1, -4, -9}, {3.0, 1.0, 2.0, 1.0}},
  };
  for (const Case& c : cases) {
    PivotSolve solve(c.n, c.A);
    EXPECT_EQ(solve.run(c.n), 0) << c.what;
    EXPECT_EQ(solve.rank, c.n) << c.what;
    EXPECT_EQ(solve.pos, c.n) << c.what;
    for (size_t i = 0; i < c.x.size(); ++i) EXPECT_NEAR(solve.x[i], c.x[i], 1e-15) << c.what;
  }
}

// A rank of 0 is not a failure in itself: 0 * x = 0 holds for any x, so the solve warns, returns 0
// and sets the unknown to 0.
TEST_F(HomotopyLinearTest, ZeroMatrixWithZeroRightHandSideSolvesWithFreeUnknownsAtZero) {
  useStream[LOG_NLS_V] = 1;
  PivotSolve solve(1, {0.0, 0.0});
  std::string out = stdoutOf([&] { EXPECT_EQ(solve.run(1), 0); });
  EXPECT_EQ(solve.rank, 0);
  EXPECT_EQ(solve.x[0], 0.0);
  EXPECT_EQ(solve.x[1], 1.0);
  EXPECT_EQ(out,
            "LOG_NLS_V         | warning | Matrix singular!\n"
            "LOG_NLS_V         | info    | rank =  0\n"
            "LOG_NLS_V         | info    | position =  1\n"
            "LOG_NLS_V         | info    | indRow: [1-dim]\n"
            "|                 | |       | | 0\n"
            "LOG_NLS_V         | info    | indCol: [2-dim]\n"
            "|                 | |       | | 0 1\n"
            "LOG_NLS_V         | info    | vector x (solution): [2-dim]\n"
            "|                 | |       | |                0                1\n");
  // Each indented block of the output must be closed again, or later messages on this stream would
  // be printed nested.
  EXPECT_EQ(level[LOG_NLS_V], 0);
}

// Same matrix as in the zero case, but 0 * x = -1e-3 has no solution. The output ends with the
// warning, before the index vectors and x are printed.
TEST_F(HomotopyLinearTest, InconsistentRightHandSideOfASingularMatrixFails) {
  useStream[LOG_NLS_V] = 1;
  PivotSolve solve(1, {0.0, 1e-3});
  std::string out = stdoutOf([&] { EXPECT_EQ(solve.run(1), -1); });
  EXPECT_EQ(out,
            "LOG_NLS_V         | warning | Matrix singular!\n"
            "LOG_NLS_V         | info    | rank =  0\n"
            "LOG_NLS_V         | info    | position =  1\n"
            "LOG_NLS_V         | warning | under-determined linear system not solvable!\n");
}

TEST_F(HomotopyLinearTest, RankDeficientConsistentSystemKeepsTheFreeUnknownAtZero) {
  // [1 2; 2 4] x = [3; 6]: the pivot 4 leaves x[0] free.
  PivotSolve solve(2, {1.0, 2.0, 2.0, 4.0, -3.0, -6.0});
  // Subtracting half of row 1 from row 0 gives 1 - 0.5 * 2 = 0 and, on the right, -3 + 0.5 * 6 =
  // 0. The remaining row is empty but consistent, hence rank 1 and success, with x[1] = 6 / 4. The
  // -6 is larger than the pivot 4 but is no candidate, as position 2 reserves its column.
  EXPECT_EQ(solve.run(2), 0);
  EXPECT_EQ(solve.rank, 1);
  EXPECT_EQ(solve.x[0], 0.0);
  EXPECT_DOUBLE_EQ(solve.x[1], 1.5);
}

TEST_F(HomotopyLinearTest, NegativePositionYieldsAKernelVectorAndReportsTheFreeColumn) {
  // [1 0 | 0; 0 0 | 1]: the largest remaining entry is in column 2, so
  // column 1 stays free.
  useStream[LOG_NLS_V] = 1;
  PivotSolve solve(2, {1.0, 0.0, 0.0, 0.0, 0.0, 1.0});
  std::string out = stdoutOf([&] { EXPECT_EQ(solve.run(-1), 0); });
  // After the pivot 1 at (0, 0), row 1 offers 0 in column 1 and 1 in column 2. Column 2 becomes
  // the pivot, so the free column 1 gets the factor 1 and the other two entries come out as 0. The
  // rank is full although the left 2 x 2 part is singular, because here the last column takes part
  // in the pivoting.
  EXPECT_EQ(solve.pos, 1);
  EXPECT_EQ(solve.rank, 2);
  EXPECT_EQ(solve.x[0], 0.0);
  EXPECT_EQ(solve.x[1], 1.0);
  EXPECT_EQ(solve.x[2], 0.0);
  EXPECT_NE(out.find("LOG_NLS_V         | info    | position of largest value =  1\n"),
            std::string::npos)
      << out;
}

// The tie rule matters because it fixes the elimination order, and with it which unknown stays
// free in a singular system.
TEST_F(HomotopyLinearTest, PivotSearchTakesTheFirstStrictlyLargestEntry) {
  struct Case {
    const char* what;
    std::vector<double> A;  // 2 x 3 by column
    int32_t row, col;
  };
  const Case cases[] = {
      // The start position (0, 0) wins every tie.
      {"diagonal tie", {2, 2, 2, 2, 2, 2}, 0, 0},
      // Row-major order over the sub-matrix: (0, 2) before (1, 0).
      {"first in row order", {1, 3, 1, 1, 3, 1}, 0, 2},
      {"single largest", {1, 1, 1, 5, 1, 1}, 1, 1},
  };
  for (const Case& c : cases) {
    // With m = 3 the last column competes as well, and l = 0 searches the whole matrix. The
    // permutations are identities, so the positions found can be read directly as row and column
    // numbers.
    const int32_t n = 2, m = 3, l = 0;
    const int32_t indRow[] = {0, 1};
    const int32_t indCol[] = {0, 1, 2};
    int32_t row = -1, col = -1;
    double largest = -1.0;
    EXPECT_EQ(
        getIndicesOfPivotElement(&n, &m, &l, c.A.data(), indRow, indCol, &row, &col, &largest), 0);
    EXPECT_EQ(row, c.row) << c.what;
    EXPECT_EQ(col, c.col) << c.what;
  }
}

// For one unknown the determinant is the matrix entry itself. The NaN has to end the solve with -1
// and this single warning, rather than spread into x.
TEST_F(HomotopyLinearTest, NanDeterminantFails) {
  useStream[LOG_NLS_V] = 1;
  PivotSolve solve(1, {std::numeric_limits<double>::quiet_NaN(), 1.0});
  std::string out = stdoutOf([&] { EXPECT_EQ(solve.run(1), -1); });
  EXPECT_EQ(out, "LOG_NLS_V         | warning | Jacobian determinant is NaN.\n");
}

// The last argument, 1, marks the casual tearing set. The return value 1 tells the caller that x
// was computed but deserves suspicion, which neither 0 nor -1 would express.
TEST_F(HomotopyLinearTest, VanishingDeterminantOfACasualTearingSetIsReportedButSolved) {
  useStream[LOG_DT] = 1;
  struct Case {
    const char* what;
    int method;
    double expected;  // LAPACK leaves its solution unnegated
  };
  const Case cases[] = {
      {"total pivot", NLS_LS_TOTALPIVOT, -2.0},
      {"lapack", NLS_LS_LAPACK, 2.0},
  };
  for (const Case& c : cases) {
    std::vector<double> A = {1e-10, 2e-10};
    // The right-hand side is given twice, here for LAPACK and in the last column of A for the
    // total pivot search. That yields 2e-10 / 1e-10 = 2 for LAPACK and -2 for total pivot.
    std::vector<double> x = {2e-10, 0.0};
    std::vector<int32_t> indRow(1), indCol(2);
    int32_t pos = 1, rank = 0;
    std::string out = stdoutOf([&] {
      EXPECT_EQ(linearSolverWrapper(1, x.data(), A.data(), indRow.data(), indCol.data(), &pos,
                                    &rank, c.method, 1),
                1)
          << c.what;
    });
    EXPECT_DOUBLE_EQ(x[0], c.expected) << c.what;
    EXPECT_EQ(out,
              "LOG_DT            | info    | The determinant of the casual tearing set is "
              "vanishing, let's fail if this is not the solution...\n")
        << c.what;
  }
}

TEST_F(HomotopyLinearTest, LinearStepSolvesWithEitherMethod) {
  // [4 1 0; 1 3 1; 0 1 2] x = [1; 2; 3], right-hand side scaled as f = -b.
  const std::vector<double> A = {4, 1, 0, 1, 3, 1, 0, 1, 2, -1, -2, -3};
  // Check of the first row: 4 * 2/9 + 1/9 = 1. Without the casual flag both methods must agree in
  // sign, so the LAPACK result is negated on this path.
  const double expected[] = {2.0 / 9.0, 1.0 / 9.0, 13.0 / 9.0};
  for (int method : {NLS_LS_TOTALPIVOT, NLS_LS_LAPACK}) {
    // Each method gets a fresh copy, since the solver may overwrite the matrix, as a LAPACK
    // factorisation does.
    std::vector<double> matrix = A;
    // LAPACK takes the right-hand side in x; the total pivot search reads
    // column n and only writes x.
    std::vector<double> x = {-1, -2, -3, 0};
    std::vector<int32_t> indRow(3), indCol(4);
    int32_t pos = 3, rank = 0;
    EXPECT_EQ(linearSolverWrapper(3, x.data(), matrix.data(), indRow.data(), indCol.data(), &pos,
                                  &rank, method, 0),
              0)
        << method;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], expected[i], 1e-15) << method;
  }
}

// 0 * x = -1 is unsolvable for both methods. The total pivot search logs its own findings first,
// and the wrapper then adds the line naming the solver that failed.
TEST_F(HomotopyLinearTest, FailedLinearStepsReportTheirSolver) {
  useStream[LOG_NLS_V] = 1;
  struct Case {
    int method;
    std::vector<double> A;
    const char* out;
  };
  const Case cases[] = {
      {NLS_LS_LAPACK,
       {0.0, 1.0},
       "LOG_NLS_V         | info    | Linear lapack solver failed!!!\n"
       "LOG_NLS_V         | info    | ******************************************************\n"},
      {NLS_LS_TOTALPIVOT,
       {0.0, 1.0},
       "LOG_NLS_V         | warning | Matrix singular!\n"
       "LOG_NLS_V         | info    | rank =  0\n"
       "LOG_NLS_V         | info    | position =  1\n"
       "LOG_NLS_V         | warning | under-determined linear system not solvable!\n"
       "LOG_NLS_V         | info    | Linear total pivot solver failed!!!\n"
       "LOG_NLS_V         | info    | ******************************************************\n"},
  };
  for (const Case& c : cases) {
    std::vector<double> A = c.A;
    std::vector<double> x = {1.0, 0.0};
    std::vector<int32_t> indRow(1), indCol(2);
    int32_t pos = 1, rank = 0;
    std::string out = stdoutOf([&] {
      EXPECT_EQ(linearSolverWrapper(1, x.data(), A.data(), indRow.data(), indCol.data(), &pos,
                                    &rank, c.method, 0),
                -1);
    });
    EXPECT_EQ(out, c.out) << c.method;
  }
}

TEST_F(HomotopyLinearTest, UnknownLinearSolverRaises) {
  ThreadData threadData{};
  threadData.currentErrorStage = ERROR_NONLINEARSOLVER;
  // The wrapper has no thread data parameter, so the record must be registered as the current one
  // before the call for the raised error to reach the recovery point below.
  jex_setThreadData(&threadData);
  useStream[LOG_ASSERT] = 1;
  std::vector<double> A = {1.0, 1.0};
  std::vector<double> x = {1.0, 0.0};
  std::vector<int32_t> indRow(1), indCol(2);
  int32_t pos = 1, rank = 0;
  bool completed = true;
  // An unsupported method leaves through the error mechanism instead of a return code, so
  // jex_protect reports false.
  std::string out = stdoutOf([&] {
    completed = jex_protect(&threadData, Protect::Innermost, kKeepStage, [&] {
      linearSolverWrapper(1, x.data(), A.data(), indRow.data(), indCol.data(), &pos, &rank,
                          NLS_LS_DEFAULT, 0);
    });
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(out,
            "assert            | debug   | Non-Linear solver try to run with a unknown linear "
            "solver (1).\n");
}

TEST_F(HomotopyLinearTest, VerificationOutputChecksTheSolveAndLeavesTheLevel) {
  useStream[LOG_NLS_JAC] = 1;
  std::vector<double> A = {2.0, -4.0};
  std::vector<double> x = {0.0, 0.0};
  std::vector<int32_t> indRow(1), indCol(2);
  int32_t pos = 1, rank = 0;
  std::string out = stdoutOf([&] {
    EXPECT_EQ(linearSolverWrapper(1, x.data(), A.data(), indRow.data(), indCol.data(), &pos, &rank,
                                  NLS_LS_TOTALPIVOT, 0),
              0);
  });
  // 2 x - 4 = 0 gives x = 2; the printed test solution is the matrix times that, 2 * 2 = 4.
  EXPECT_EQ(x[0], 2.0);
  EXPECT_EQ(out,
            "LOG_NLS_JAC       | info    | Linear System Matrix [Jac res]: [1x2-dim]\n"
            "|                 | |       | |                 2               -4\n"
            "LOG_NLS_JAC       | info    | vector b: [1-dim]\n"
            "|                 | |       | |                0\n"
            "LOG_NLS_JAC       | info    | Linear System Matrix [Jac res]: [1x2-dim]\n"
            "|                 | |       | |                 2               -4\n"
            "LOG_NLS_JAC       | info    | vector b: [1-dim]\n"
            "|                 | |       | |               -4\n"
            "LOG_NLS_JAC       | info    | Linear System Matrix [Jac res] after decomposition "
            "[1x2-dim]\n"
            "|                 | |       | |                 2               -4\n"
            "LOG_NLS_JAC       | info    | Determinant =    2.0000000000e+00\n"
            "LOG_NLS_JAC       | info    | solution: [1-dim]\n"
            "|                 | |       | |                2\n"
            "LOG_NLS_JAC       | info    | test solution: [1-dim]\n"
            "|                 | |       | |                4\n"
            "LOG_NLS_JAC       | info    | error of linear system =    4.0000000000e+00\n");
  EXPECT_EQ(level[LOG_NLS_JAC], 0);
}

TEST_F(HomotopyLinearTest, RowScalingDividesByTheLargestMatrixEntryOfEachRow) {
  // Rows (2 -8 1 | 100), (0 0 0 | 5), (1 0.5 -4 | 7): the right-hand side is
  // divided but does not choose the factor; a zero row stays as it is.
  std::vector<double> A = {2, 0, 1, -8, 0, 0.5, 1, 0, -4, 100, 5, 7};
  // Works in place on 3 rows and 4 columns, the fourth being the right-hand side. Row 0 is divided
  // by 8, not by 100, and row 2 by 4, not by 7; row 1 has no nonzero matrix entry to divide by, so
  // its 5 survives.
  scaleMatrixRows(3, 4, A.data());
  // Exact comparison is possible because the divisors 8 and 4 are powers of two, which makes these
  // divisions free of rounding.
  const std::vector<double> expected = {0.25, 0, 0.25, -1, 0, 0.125, 0.125, 0, -1, 12.5, 5, 1.75};
  EXPECT_EQ(A, expected);
}

}  // namespace
