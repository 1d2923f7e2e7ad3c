/*
 * Drives the linear solver interface through its whole life cycle: set-up, refresh of static data,
 * solving, checking the result, statistics and release. The fixture plays the model. Tests change
 * its matrix, rhs and systems, call into the solver, then compare the returned code, the exact log
 * text, the recorded model callbacks and the state left in the system record. State carries over
 * between calls until restart(), so table-driven tests either restart for each case or depend on
 * the order of their steps. Settings that the set-up would reject are applied after initialize()
 * when the solve or the release is the subject.
 */
#include "solvers/linear_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "simulation/simulation_asserts.h"
#include "solvers/lapack_solver.h"
#include "solvers/total_pivot_solver.h"
#include "tests/solvers/linear_system_fixture.h"

using vux_test::stdoutOf;

namespace {

// Gives the shared fixture a suite name of its own. The model state, the callback records and
// helpers such as restart(), initialize(), solve() and raiseOf() come from the base class.
class LinearSolverTest : public vux_test::LinearSystemTest {};

// --- set-up, static data and release ---

TEST_F(LinearSolverTest, SetUpPreparesTheStorageOfTheChosenDenseSolver) {
  // The two flags tell which per-thread storage must exist after the set-up. LS_DEFAULT needs
  // both, because it starts with LAPACK and may fall back on total pivoting in the middle of a
  // run.
  struct Case {
    int lsMethod;
    bool lapack;
    bool totalPivot;
  };
  const Case cases[] = {
      {LS_LAPACK, true, false},
      {LS_TOTALPIVOT, false, true},
      {LS_DEFAULT, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lsMethod);
    restart();
    state.lsMethod = c.lsMethod;
    // Stale values from an imagined earlier run; the zeros expected further down hold only if the
    // set-up resets both fields itself.
    systems[0].defaultSolverFailed = 1;
    systems[0].totalTime = 3.0;
    useStream[LOG_LS] = 1;
    EXPECT_EQ(stdoutOf([&] { initialize(); }),
              "LOG_LS            | info    | initialize linear system solvers\n"
              "|                 | |       | | 1 linear systems\n");
    // The nested line of the message opens an indentation level. Back at 0 means it was closed
    // again, otherwise all later output of this stream would be indented.
    EXPECT_EQ(level[LOG_LS], 0);
    const LinearSystemRecord& system = systems[0];
    ASSERT_NE(system.threadData, nullptr);
    const LinearSystemThreadData& thread = system.threadData[0];
    EXPECT_NE(thread.vectorB, nullptr);
    EXPECT_NE(thread.matrixA, nullptr);
    // Compares presence with the flag in both directions, so storage allocated for a method that
    // was not chosen fails the test as well.
    EXPECT_EQ(thread.lapackData != nullptr, c.lapack);
    EXPECT_EQ(thread.totalPivotData != nullptr, c.totalPivot);
    EXPECT_EQ(system.setAElement, &setAElement);
    EXPECT_EQ(system.setBElement, &setBElement);
    // The fill callback ran exactly once, and it recorded the equation index 40, not the position
    // 0 of the system.
    EXPECT_EQ(staticDataFills, std::vector<int>{40});
    EXPECT_EQ(system.nominal[2], 3.0);  // filled by the model after allocation
    EXPECT_EQ(system.useSparseSolver, 0);
    EXPECT_EQ(system.defaultSolverFailed, 0);
    EXPECT_EQ(system.totalTime, 0.0);
  }
}

// No sparse solver is built in: a system that qualifies for one is solved
// densely after saying so, and one hint follows all systems.
TEST_F(LinearSolverTest, SparseCandidatesAreAnnouncedAndSolvedDensely) {
  // Density is nonZeros / size², and a system qualifies when it lies below 0.2 or when size
  // exceeds 1000. For size 3, 3 entries give 3/9 = 0.333 and no message, while 1 entry gives
  // 0.111. For size 1001, 1001 entries give about 0.001 and 1001 * 1001 entries give 1, which
  // leaves size as the sole reason.
  struct Case {
    const char* name;
    int64_t size[2];
    int64_t nonZeros[2];
    int systemCount;
    const char* out;
  };
  // The closing hint depends on the reasons gathered over all systems. In the last case system 0
  // qualifies by density and system 1 by size, so the single hint names both flags although
  // neither system met both conditions.
  const Case cases[] = {
      {"density 1/3", {3, 3}, {3, 3}, 1, ""},
      {"density 1/9",
       {3, 3},
       {1, 1},
       1,
       "stdout            | info    | Using sparse solver for linear system 0,\n"
       "|                 | |       | because density of 0.111 remains under threshold of 0.200.\n"
       "stdout            | info    | The simulation runtime does not have access to sparse "
       "solvers. Defaulting to a dense linear system solver instead.\n"
       "stdout            | info    | The maximum density for using sparse solvers can be "
       "specified\n"
       "|                 | |       | using the runtime flag '<-lssMaxDensity=value>'.\n"},
      {"sparse and large",
       {1001, 3},
       {1001, 3},
       1,
       "stdout            | info    | Using sparse solver for linear system 0,\n"
       "|                 | |       | because density of 0.001 remains under threshold of 0.200\n"
       "|                 | |       | and size of 1001 exceeds threshold of 1000.\n"
       "stdout            | info    | The simulation runtime does not have access to sparse "
       "solvers. Defaulting to a dense linear system solver instead.\n"
       "stdout            | info    | The maximum density and the minimal system size for using "
       "sparse solvers can be\n"
       "|                 | |       | specified using the runtime flags '<-lssMaxDensity=value>' "
       "and '<-lssMinSize=value>'.\n"},
      {"dense and large",
       {1001, 3},
       {1001 * 1001, 3},
       1,
       "stdout            | info    | Using sparse solver for linear system 0,\n"
       "|                 | |       | because size of 1001 exceeds threshold of 1000.\n"
       "stdout            | info    | The simulation runtime does not have access to sparse "
       "solvers. Defaulting to a dense linear system solver instead.\n"
       "stdout            | info    | The minimal system size for using sparse solvers can be "
       "specified\n"
       "|                 | |       | using the runtime flag '<-lssMinSize=value>'.\n"},
      {"one of each",
       {3, 1001},
       {1, 1001 * 1001},
       2,
       "stdout            | info    | Using sparse solver for linear system 0,\n"
       "|                 | |       | because density of 0.111 remains under threshold of 0.200.\n"
       "stdout            | info    | The simulation runtime does not have access to sparse "
       "solvers. Defaulting to a dense linear system solver instead.\n"
       "stdout            | info    | Using sparse solver for linear system 1,\n"
       "|                 | |       | because size of 1001 exceeds threshold of 1000.\n"
       "stdout            | info    | The simulation runtime does not have access to sparse "
       "solvers. Defaulting to a dense linear system solver instead.\n"
       "stdout            | info    | The maximum density and the minimal system size for using "
       "sparse solvers can be\n"
       "|                 | |       | specified using the runtime flags '<-lssMaxDensity=value>' "
       "and '<-lssMinSize=value>'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    state.lsMethod = LS_TOTALPIVOT;  // the smaller storage for the large systems
    // Both records are filled below in every case, but the set-up visits just the first
    // systemCount of them.
    description.nLinearSystems = c.systemCount;
    for (int k = 0; k < 2; ++k) {
      systems[k].size = c.size[k];
      systems[k].nonZeroCount = c.nonZeros[k];
    }
    EXPECT_EQ(stdoutOf([&] { initialize(); }), c.out);
    // Back at 0 after the announcement: later solve and release calls choose their branch by this
    // flag, and a 1 would send them to a sparse solver that is not built in.
    EXPECT_EQ(systems[0].useSparseSolver, 0);
    EXPECT_EQ(systems[1].useSparseSolver, 0);
  }
  // Solved densely.
  restart();
  // Understates the entries on purpose: 1/9 is below the density threshold, so the system is
  // announced as sparse while the real matrix stays regular and has the solution (1, 2, 2).
  systems[0].nonZeroCount = 1;
  stdoutOf([&] { initialize(); });
  std::vector<double> x(3, 0.0);
  EXPECT_EQ(solve(x), 0);
  EXPECT_EQ(x, (std::vector<double>{1, 2, 2}));
}

// Each case spoils one setting between restart() and the set-up, which must then raise with the
// given message. raiseOf() returns the text printed on the way, so the comparison also proves that
// nothing else was logged.
TEST_F(LinearSolverTest, SetUpRejectsUnavailableSolversAndBrokenTornSystems) {
  struct Case {
    const char* message;
    std::function<void()> spoil;
    // Compared for torn systems alone. A Jacobian that could not be initialized leaves -1, whereas
    // a missing column function is noticed while the index is still 0.
    int64_t jacobianIndexAfter = -1;
  };
  // lssMethod matters only for a system that qualifies as sparse, hence the entry count of 1,
  // which gives a density of 1/9.
  const auto sparse = [&](int lssMethod) {
    systems[0].nonZeroCount = 1;
    state.lssMethod = lssMethod;
  };
  const Case cases[] = {
      {"VUX is compiled without sparse linear solver Lis.", [&] { sparse(LSS_LIS); }},
      {"VUX is compiled without UMFPACK, if you want use klu or umfpack please compile VUX with "
       "UMFPACK.",
       [&] { sparse(LSS_KLU); }},
      {"VUX is compiled without UMFPACK, if you want use klu or umfpack please compile VUX with "
       "UMFPACK.",
       [&] { sparse(LSS_UMFPACK); }},
      {"unrecognized sparse linear solver (0)", [&] { sparse(LSS_NONE); }},
      {"VUX is compiled without UMFPACK, if you want use umfpack please compile VUX with UMFPACK.",
       [&] { state.lsMethod = LS_UMFPACK; }},
      {"unrecognized dense linear solver (2)", [&] { state.lsMethod = LS_LIS; }},
      {"jacobian function pointer is invalid",
       [&] {
         makeTorn(systems[0], {1, 1, 2});
         systems[0].evalJacobianColumn = nullptr;
       },
       0},
      {"Failed to initialize the jacobian for torn linear system 40.",
       [&] {
         makeTorn(systems[0], {1, 1, 2});
         initJacobianResult = 1;
       }},
      // A torn system without a Jacobian entry cannot be solved either.
      {"Failed to initialize the jacobian for torn linear system 40.",
       [&] {
         makeTorn(systems[0], {1, 1, 2});
         systems[0].jacobianIndex = -1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    restart();
    // The sparse cases would otherwise print their announcement on this stream ahead of the
    // assertion and break the exact comparison.
    useStream[LOG_STDOUT] = 0;
    c.spoil();
    // Set by hand because the set-up is called directly here and is left by a raise instead of a
    // normal return.
    initialized = true;
    EXPECT_EQ(raiseOf([&] { initializeLinearSystems(&data, &td); }),
              std::string("assert            | debug   | ") + c.message + "\n");
    // The raise leaves the set-up in the middle, yet the LOG_LS block it opened must be closed.
    EXPECT_EQ(level[LOG_LS], 0);
    if (systems[0].method == kTornLinearSystem) {
      EXPECT_EQ(systems[0].jacobianIndex, c.jacobianIndexAfter);
    }
  }
}

// The matrix has the four entries 2, 1, 3 and 4, and the set-up must take that count from the
// sparsity pattern. The numbers passed to makeTorn() are column colours: columns 0 and 1 share
// colour 1 because they have no row in common, while column 2 meets column 0 in row 0 and needs a
// colour of its own.
TEST_F(LinearSolverTest, TornSystemTakesItsNonZerosFromTheJacobianPattern) {
  matrix = {{2, 0, 1}, {0, 3, 0}, {0, 0, 4}};
  makeTorn(systems[0], {1, 1, 2});
  initialize();
  EXPECT_EQ(calls, std::vector<std::string>{"initJacobian"});
  EXPECT_EQ(systems[0].jacobianIndex, 0);
  EXPECT_EQ(systems[0].nonZeroCount, 4);
  // The thread data points to the model's Jacobian record and holds no copy, so what the solver
  // writes there, such as the seed vector, is visible through jacobians[0].
  EXPECT_EQ(systems[0].threadData[0].jacobian, &jacobians[0]);
}

TEST_F(LinearSolverTest, StaticDataIsRefreshedInOrderAndRequiresTheSetUp) {
  description.nLinearSystems = 2;
  initialize();
  // The set-up has already filled each system once; clearing the record leaves just the fills of
  // the refresh.
  staticDataFills.clear();
  useStream[LOG_LS_V] = 1;
  EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(updateStaticDataOfLinearSystems(&data, &td), 0); }),
            "LOG_LS_V          | info    | update static data of linear system solvers\n");
  EXPECT_EQ(staticDataFills, (std::vector<int>{40, 41}));
  EXPECT_EQ(level[LOG_LS_V], 0);

  // Takes away one of the arrays that the set-up allocates. The null pointer marks the static data
  // as not initialized, and freeing the array first keeps the test from leaking it.
  free(systems[1].min);
  systems[1].min = nullptr;
  staticDataFills.clear();
  // The message names the position 1, not the equation index 41. System 0 is refreshed before the
  // raise, as the single fill of 40 shows, so a failed refresh leaves the systems before the
  // broken one updated.
  EXPECT_EQ(raiseOf([&] { updateStaticDataOfLinearSystems(&data, &td); }),
            "LOG_LS_V          | info    | update static data of linear system solvers\n"
            "assert            | debug   | Static data of Linear system not initialized for "
            "linear system 1\n");
  EXPECT_EQ(staticDataFills, std::vector<int>{40});
  EXPECT_EQ(level[LOG_LS_V], 0);
}

// Pairs a dense system with a torn one, so the release must handle both kinds in one pass and also
// clear the Jacobian that belongs to the torn system.
TEST_F(LinearSolverTest, ReleaseFreesEverythingIncludingTheTornJacobian) {
  description.nLinearSystems = 2;
  matrix = {{2, 0, 1}, {0, 3, 0}, {0, 0, 4}};
  makeTorn(systems[1], {1, 1, 2});
  initialize();
  useStream[LOG_LS_V] = 1;
  EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(freeLinearSystems(&data, &td), 0); }),
            "LOG_LS_V          | info    | free linear system solvers\n");
  // The storage was released by the call above, so the fixture must no longer regard the systems
  // as set up.
  initialized = false;
  for (const LinearSystemRecord& system : systems) {
    EXPECT_EQ(system.nominal, nullptr);
    EXPECT_EQ(system.min, nullptr);
    EXPECT_EQ(system.max, nullptr);
    EXPECT_EQ(system.threadData, nullptr);
  }
  EXPECT_EQ(jacobians[0].seedVector, nullptr);
  EXPECT_EQ(jacobians[0].pattern, nullptr);
  EXPECT_EQ(level[LOG_LS_V], 0);
}

// The settings are spoiled after a valid set-up, which would itself reject them. The number in an
// "unrecognized" message is the value of the method constant: KLU is 3 in both the sparse and the
// dense enumeration.
TEST_F(LinearSolverTest, ReleaseRejectsUnavailableSolvers) {
  struct Case {
    const char* message;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"VUX is compiled without UMFPACK, if you want use umfpack please compile VUX with UMFPACK.",
       [&] {
         systems[0].useSparseSolver = 1;
         state.lssMethod = LSS_UMFPACK;
       }},
      {"unrecognized sparse linear solver (3)",
       [&] {
         systems[0].useSparseSolver = 1;
         state.lssMethod = LSS_KLU;
       }},
      {"VUX is compiled without UMFPACK, if you want use umfpack please compile VUX with UMFPACK.",
       [&] { state.lsMethod = LS_UMFPACK; }},
      {"unrecognized dense linear solver (3)", [&] { state.lsMethod = LS_KLU; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    restart();
    initialize();
    c.spoil();
    EXPECT_EQ(raiseOf([&] { freeLinearSystems(&data, &td); }),
              std::string("assert            | debug   | ") + c.message + "\n");
    // The order matters to anyone handling the raise: nominal is already gone when the method is
    // rejected, so the system cannot be used again without a new set-up.
    EXPECT_EQ(systems[0].nominal, nullptr);  // released before the method check
  }
}

// --- LAPACK ---

TEST_F(LinearSolverTest, LapackSolvesADenseSystem) {
  // Chooses LAPACK explicitly, so the test does not pass through the default method and its
  // fallback. The fixture's system is 2·x1 = 2, x1 + 4·x2 = 9, 5·x3 = 10.
  state.lsMethod = LS_LAPACK;
  initialize();
  useStream[LOG_LS] = 1;
  std::vector<double> x(3, 0.0);
  std::string out;
  EXPECT_EQ(solve(x, &out), 0);
  EXPECT_EQ(out,
            "LOG_LS            | info    | Start solving Linear System 40 (size 3) at time 0.5 "
            "with Lapack Solver\n");
  EXPECT_EQ(x, (std::vector<double>{1, 2, 2}));
  EXPECT_EQ(systems[0].solved, 1);
  EXPECT_EQ(systems[0].numberOfCall, 1u);
  EXPECT_EQ(calls, (std::vector<std::string>{"fillMatrix", "fillRhs"}));
}

// While a symbolic Jacobian is evaluated column by column the matrix stays;
// from the second column on only the right-hand side is filled.
TEST_F(LinearSolverTest, LapackReusesItsFactorsForLaterJacobianColumns) {
  // The solution reveals which matrix was used. The loop factors M, then doubles both the matrix
  // and the right-hand side. Reused factors of M give the doubled solution (2, 4, 4), for example
  // 2 + 4·4 = 18 in the second row; a refilled matrix gives (1, 2, 2) again.
  state.lsMethod = LS_LAPACK;
  initialize();
  std::vector<double> x(3, 0.0);
  solve(x);
  struct Case {
    int context;
    int column;
    std::vector<std::string> calls;
    std::vector<double> x;
  };
  // Reuse needs both conditions, the symbolic Jacobian context and a column above 0. The second
  // case breaks the column condition and the third the context, and each of them must fill the
  // matrix again.
  const Case cases[] = {
      {CONTEXT_SYM_JACOBIAN, 1, {"fillRhs"}, {2, 4, 4}},
      {CONTEXT_SYM_JACOBIAN, 0, {"fillMatrix", "fillRhs"}, {1, 2, 2}},
      {CONTEXT_JACOBIAN, 1, {"fillMatrix", "fillRhs"}, {1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context * 10 + c.column);
    matrix = {{2, 0, 0}, {1, 4, 0}, {0, 0, 5}};
    solve(x);                                     // factors of this matrix
    matrix = {{4, 0, 0}, {2, 8, 0}, {0, 0, 10}};  // twice the matrix
    rhs = {4, 18, 20};
    state.currentContext = c.context;
    state.jacobianColumn = c.column;
    calls.clear();
    EXPECT_EQ(solve(x), 0);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(x, c.x);
    // Back to a plain solve before the next case. With the symbolic context and column 1 still
    // set, its first solve would skip the matrix and keep old factors.
    state.currentContext = CONTEXT_ALGEBRAIC;
    state.jacobianColumn = 0;
    rhs = {2, 9, 10};
  }
}

// The second row is twice the first. Partial pivoting moves the 2 of row two to the top, the
// multiplier becomes 0.5, and the next pivot is 2 - 0.5·4 = 0. The factorization stops being
// usable there, which the printed matrix shows with its 0.5 below and 0 on the diagonal.
TEST_F(LinearSolverTest, LapackReportsASingularMatrix) {
  state.lsMethod = LS_LAPACK;
  matrix = {{1, 2, 0}, {2, 4, 0}, {0, 0, 1}};
  rhs = {1, 2, 3};
  initialize();
  useStream[LOG_LS] = 1;
  std::vector<double> x = {7, 8, 9};
  std::string out;
  EXPECT_EQ(solve(x, &out), 1);
  EXPECT_EQ(out,
            "LOG_LS            | info    | Start solving Linear System 40 (size 3) at time 0.5 "
            "with Lapack Solver\n"
            "LOG_LS            | warning | Failed to solve linear system of equations (no. 40) at "
            "time 0.500000, system is singular for U[3, 3].\n"
            "LOG_LS            | info    | Matrix U\n"
            "|                 | |       | |          2          4          0 \n"
            "|                 | |       | |        0.5          0          0 \n"
            "|                 | |       | |          0          0          1 \n"
            "LOG_LS            | info    | Output vector x\n"
            "|                 | |       | | [ 1]                    1\n"
            "|                 | |       | | [ 2]                    2\n"
            "|                 | |       | | [ 3]                    3\n"
            "stdout            | warning | Solving linear system 40 fails at time 0.5. For more "
            "information use -lv LOG_LS.\n"
            "LOG_LS            | warning | [1] Real ?(start=?, nominal=?)\n"
            "LOG_LS            | warning | [2] Real ?(start=?, nominal=?)\n"
            "LOG_LS            | warning | [3] Real ?(start=?, nominal=?)\n");
  // The caller's vector keeps its start values on this failure. The "Output vector x" in the log
  // is the work vector, which still holds the right-hand side 1, 2, 3.
  EXPECT_EQ(x, (std::vector<double>{7, 8, 9}));
  EXPECT_EQ(systems[0].solved, 0);
  EXPECT_EQ(level[LOG_LS], 0);
  EXPECT_EQ(level[LOG_STDOUT], 0);
}

// LAPACK reports an illegal argument through our xerbla_ as a negative
// info: a system whose order has become 0 has a leading dimension below 1.
TEST_F(LinearSolverTest, LapackReportsAnIllegalArgument) {
  state.lsMethod = LS_LAPACK;
  initialize();
  // The order is changed after the set-up, so storage for three unknowns exists. LAPACK requires a
  // leading dimension of at least max(1, n) = 1, and that is argument 4 of dgesv, hence info = -4.
  systems[0].size = 0;
  useStream[LOG_LS] = 1;
  std::vector<double> x(3, 0.0);
  std::string out;
  EXPECT_EQ(solve(x, &out), 1);
  // The original order is restored before the system is used for anything else.
  systems[0].size = 3;
  EXPECT_EQ(out,
            "LOG_LS            | info    | Start solving Linear System 40 (size 0) at time 0.5 "
            "with Lapack Solver\n"
            "LOG_LS            | warning | Error solving linear system of equations (no. 40) at "
            "time 0.500000. Argument -4 illegal.\n"
            "stdout            | warning | Solving linear system 40 fails at time 0.5. For more "
            "information use -lv LOG_LS.\n");
  EXPECT_EQ(systems[0].threadData[0].lapackData->info, -4);
}

// Covers the verbose listing. Two names for three unknowns make the last solution line print "?"
// instead of reading past the name list, while the value itself is still shown.
TEST_F(LinearSolverTest, LapackListsTheSolutionWithTheNamesOfTheInfoFile) {
  state.lsMethod = LS_LAPACK;
  withInfoFile(2);  // fewer names than unknowns
  initialize();
  useStream[LOG_LS_V] = 1;
  std::vector<double> x = {0, 0, 0.5};
  std::string out;
  EXPECT_EQ(solve(x, &out), 0);
  EXPECT_EQ(out,
            "LOG_LS_V          | info    | ###  0.000000  time to set Matrix A and vector b.\n"
            "LOG_LS_V          | info    | Vector old x\n"
            "|                 | |       | | [ 1]                    0\n"
            "|                 | |       | | [ 2]                    0\n"
            "|                 | |       | | [ 3]                  0.5\n"
            "LOG_LS_V          | info    | Matrix A\n"
            "|                 | |       | |          2          0          0 \n"
            "|                 | |       | |          1          4          0 \n"
            "|                 | |       | |          0          0          5 \n"
            "LOG_LS_V          | info    | Vector b\n"
            "|                 | |       | | [ 1]                    2\n"
            "|                 | |       | | [ 2]                    9\n"
            "|                 | |       | | [ 3]                   10\n"
            "LOG_LS_V          | info    | Solve System: 0.000000\n"
            "LOG_LS_V          | info    | Solution x:\n"
            "|                 | |       | | System 40 numVars 2.\n"
            "|                 | |       | | [1] x = 1\n"
            "|                 | |       | | [2] y = 2\n"
            "|                 | |       | | [3] ? = 2\n");
  EXPECT_EQ(level[LOG_LS_V], 0);
}

// A torn system is solved for a correction to the start vector. At (1, 1, 1) the product A·x is
// (3, 3, 4), so (1, 3, 4) is lacking from the right-hand side; solving for that gives the step (0,
// 1, 1) and the result (1, 2, 2).
TEST_F(LinearSolverTest, LapackSolvesATornSystemForACorrection) {
  state.lsMethod = LS_LAPACK;
  matrix = {{2, 0, 1}, {0, 3, 0}, {0, 0, 4}};
  rhs = {4, 6, 8};  // x = (1, 2, 2)
  makeTorn(systems[0], {1, 1, 2});
  initialize();
  calls.clear();
  std::vector<double> x = {1, 1, 1};
  EXPECT_EQ(solve(x), 0);
  EXPECT_EQ(x, (std::vector<double>{1, 2, 2}));
  // Three columns take two evaluations: seed 110 covers the columns of colour 1 together and 001
  // covers the last. The first residual supplies the right-hand side of the correction, the second
  // checks the corrected point.
  EXPECT_EQ(calls, (std::vector<std::string>{"constantEquations", "column 110", "column 001",
                                             "residual", "residual"}));
  // Seeds must be cleared after each colour; one left over would mix its column into the next
  // evaluation.
  for (int j = 0; j < 3; ++j) EXPECT_EQ(jacobians[0].seedVector[j], 0.0);
}

// The residual bends away from the Jacobian's line: after the correction
// from 0 to 1 it is left at exactly the curvature.
TEST_F(LinearSolverTest, TornSystemFailsWhenTheCorrectedResidualIsTooLarge) {
  // With a 1x1 matrix of 1 and a right-hand side of 1, the step from 0 lands on 1, where the
  // residual equals curvature. A norm of 1e-4 is still accepted and 2e-4 is rejected, which places
  // the tolerance between them.
  struct Case {
    double curvature;
    int result;
    const char* out;
  };
  const Case cases[] = {
      {0.0, 0, ""},
      {1e-4, 0, ""},
      {2e-4, 1,
       "LOG_LS            | warning | Failed to solve linear system of equations (no. 40) at "
       "time 0.500000. Residual norm is 0.0002.\n"
       "stdout            | warning | Solving linear system 40 fails at time 0.5. For more "
       "information use -lv LOG_LS.\n"
       "LOG_LS            | warning | [1] Real ?(start=?, nominal=?)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.curvature);
    restart();
    state.lsMethod = LS_LAPACK;
    matrix = {{1}};
    rhs = {1};
    makeTorn(systems[0], {1});
    curvature = c.curvature;
    initialize();
    showAllWarnings = 1;  // the warnings of LOG_LS without its info lines
    std::vector<double> x = {0};
    std::string out;
    EXPECT_EQ(solve(x, &out), c.result);
    EXPECT_EQ(out, c.out);
    // Holds for the failing case too: the correction is written to x before the residual check, so
    // a return of 1 does not mean that x is unchanged.
    EXPECT_EQ(x, std::vector<double>{1});
  }
  // A residual that is not a number fails as well.
  restart();
  state.lsMethod = LS_LAPACK;
  matrix = {{1}};
  rhs = {1};
  makeTorn(systems[0], {1});
  // NaN compares false with every number, so a plain "norm greater than limit" test would accept
  // it. The solver has to reject it explicitly.
  curvature = std::nan("");
  initialize();
  std::vector<double> x = {1};
  EXPECT_EQ(solve(x), 1);
}

// --- the default method and its fallbacks ---

TEST_F(LinearSolverTest, DefaultMethodFallsBackOnTotalPivoting) {
  // Set up once for all steps, because defaultSolverFailed must survive from one solve to the
  // next. The steps build on each other and cannot be reordered.
  initialize();
  const char* fallbackWarning =
      "stdout            | warning | The default linear solver fails, the fallback solver with "
      "total pivoting is started at time 0.500000. That might raise performance issues, for "
      "more information use -lv LOG_LS.\n";
  const std::vector<std::vector<double>> singular = {{1, 2, 0}, {2, 4, 0}, {0, 0, 1}};
  const std::vector<std::vector<double>> regular = {{2, 0, 0}, {1, 4, 0}, {0, 0, 5}};
  // The warning appears when LAPACK fails while defaultSolverFailed is 0, and the flag then
  // silences repeats. A LAPACK success clears it, so the failure in the last step warns again. For
  // the singular matrix the largest pivot is the 4 in column two, which gives x2 = 6/4 = 1.5 with
  // x1 left free at 0.
  struct Step {
    const char* name;
    std::vector<std::vector<double>> matrix;
    std::vector<double> rhs;
    std::string out;
    std::vector<double> x;
    modelica_boolean failedAfter;
  };
  // Singular but consistent: total pivoting sets the free unknown to 0.
  const Step steps[] = {
      {"first fallback", singular, {3, 6, 5}, fallbackWarning, {0, 1.5, 5}, 1},
      {"second fallback", singular, {3, 6, 5}, "", {0, 1.5, 5}, 1},
      {"lapack again", regular, {2, 9, 10}, "", {1, 2, 2}, 0},
      {"fallback after success", singular, {3, 6, 5}, fallbackWarning, {0, 1.5, 5}, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    matrix = s.matrix;
    rhs = s.rhs;
    // Start values that differ from every expected result, so the 0 of the free unknown must
    // really have been written.
    std::vector<double> x = {9, 9, 9};
    std::string out;
    EXPECT_EQ(solve(x, &out), 0);
    EXPECT_EQ(out, s.out);
    EXPECT_EQ(x, s.x);
    EXPECT_EQ(systems[0].defaultSolverFailed, s.failedAfter);
  }
}

TEST_F(LinearSolverTest, DefaultMethodTriesTheStrictTearingSetOfACasualOne) {
  // strictResult is 1 when the strict set succeeds, the reverse of the solver's own convention,
  // where 0 is success. A success there makes the solve return 2 instead of 0, which tells the
  // caller that the strict set supplied the solution; a failure gives 1 and marks the default
  // solver as failed.
  struct Case {
    int strictResult;
    int result;
    modelica_boolean failedAfter;
    const char* out;
  };
  const Case cases[] = {
      {1, 2, 0,
       "LOG_DT            | info    | Solving the casual tearing set failed! Now the strict "
       "tearing set is used.\n"},
      {0, 1, 1,
       "LOG_DT            | info    | Solving the casual tearing set failed! Now the strict "
       "tearing set is used.\n"
       "stdout            | warning | Solving linear system 40 fails at time 0.5. For more "
       "information use -lv LOG_LS.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strictResult);
    restart();
    matrix = {{1, 2, 0}, {2, 4, 0}, {0, 0, 1}};
    withStrictTearingSet(systems[0], c.strictResult);
    initialize();
    useStream[LOG_DT] = 1;
    std::vector<double> x(3, 0.0);
    std::string out;
    EXPECT_EQ(solve(x, &out), c.result);
    EXPECT_EQ(out, c.out);
    // One fill of the matrix, one of the right-hand side, then the strict set: it is tried after
    // the LAPACK attempt without filling the system again.
    EXPECT_EQ(calls, (std::vector<std::string>{"fillMatrix", "fillRhs", "strictTearingSet"}));
    EXPECT_EQ(systems[0].defaultSolverFailed, c.failedAfter);
    // The check of the solve has already cleared the mark.
    EXPECT_EQ(systems[0].solved, c.result == 2 ? 1 : 0);
    EXPECT_EQ(level[LOG_DT], 0);
  }
}

// The solve has its own method check with its own wording: Lis and KLU are both answered with the
// UMFPACK message here, though the set-up words them differently. All cases share one set-up made
// with valid settings.
TEST_F(LinearSolverTest, SolveRejectsUnavailableSolvers) {
  struct Case {
    const char* message;
    std::function<void()> spoil;
  };
  const auto sparse = [&](int lssMethod) {
    systems[0].useSparseSolver = 1;
    state.lssMethod = lssMethod;
  };
  const char* umfpack =
      "VUX is compiled without UMFPACK, if you want use umfpack please compile VUX with UMFPACK.";
  const Case cases[] = {
      {umfpack, [&] { sparse(LSS_LIS); }},
      {umfpack, [&] { sparse(LSS_KLU); }},
      {umfpack, [&] { sparse(LSS_UMFPACK); }},
      {"unrecognized sparse linear solver (1)", [&] { sparse(LSS_DEFAULT); }},
      {umfpack, [&] { state.lsMethod = LS_UMFPACK; }},
      {"unrecognized dense linear solver (0)", [&] { state.lsMethod = LS_NONE; }},
  };
  initialize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // There is no restart() in this loop, so the three settings a case may change are put back
    // first; otherwise a sparse flag left from an earlier case would hide the dense ones.
    state.lsMethod = LS_DEFAULT;
    state.lssMethod = LSS_DEFAULT;
    systems[0].useSparseSolver = 0;
    c.spoil();
    std::vector<double> x(3, 0.0);
    EXPECT_EQ(raiseOf([&] { solve_linear_system(&data, &td, 0, x.data()); }),
              std::string("assert            | debug   | ") + c.message + "\n");
  }
}

// Divisions by zero only warn while the model fills the system; the model's
// own setting is back afterwards, also when the fill raises.
TEST_F(LinearSolverTest, SolveRestoresNoThrowDivZero) {
  initialize();
  for (modelica_boolean before : {0, 1}) {
    for (bool raises : {false, true}) {
      SCOPED_TRACE(std::to_string(before) + (raises ? " raising" : " solving"));
      state.noThrowDivZero = before;
      fillMatrixRaises = raises;
      // Collects the value of noThrowDivZero that the model sees during the fill. It must be 1
      // even when the model's own setting is 0.
      noThrowSeen.clear();
      std::vector<double> x(3, 0.0);
      if (raises) {
        raiseOf([&] { solve_linear_system(&data, &td, 0, x.data()); });
      } else {
        EXPECT_EQ(solve(x), 0);
      }
      EXPECT_EQ(noThrowSeen, std::vector<modelica_boolean>{1});
      // Checked after the raising runs as well. A setting left at 1 would turn later divisions by
      // zero in the model into mere warnings.
      EXPECT_EQ(state.noThrowDivZero, before);
    }
  }
}

// --- solution checks ---

TEST_F(LinearSolverTest, CheckReportsAFailedSystemWithItsUnknowns) {
  withInfoFile(2);  // x is a model variable, y is not, the third has no name
  initialize();
  useStream[LOG_LS] = 1;
  // The mark is 1 for solved, 0 for failed and 2 for solved but still to be verified, while the
  // result is 0, 1 and 2 respectively. Reading a 2 turns the mark into 1, so a second check of the
  // same system would report plain success.
  struct Case {
    const char* name;
    modelica_boolean solved;
    int print;
    int result;
    modelica_boolean solvedAfter;
    const char* out;
  };
  const Case cases[] = {
      {"to verify", 2, 1, 2, 1, ""},
      {"solved", 1, 1, 0, 1, ""},
      {"failed, quiet", 0, 0, 1, 0, ""},
      {"failed", 0, 1, 1, 0,
       "stdout            | warning | Solving linear system 40 fails at time 0.5. For more "
       "information use -lv LOG_LS.\n"
       "LOG_LS            | warning | [1] Real x(start=1.5, nominal=2)\n"
       "LOG_LS            | warning | [2] Real y(start=?, nominal=?)\n"
       "LOG_LS            | warning | [3] Real ?(start=?, nominal=?)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    systems[0].solved = c.solved;
    int result = -1;
    EXPECT_EQ(stdoutOf([&] { result = check_linear_solution(&data, c.print, 0); }), c.out);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(systems[0].solved, c.solvedAfter);
    EXPECT_EQ(level[LOG_STDOUT], 0);
  }
}

// The systems are checked in order and the first non-zero result ends the pass with a return of 1.
TEST_F(LinearSolverTest, ChecksOfAllSystemsStopAtTheFirstThatIsNotSolved) {
  description.nLinearSystems = 2;
  initialize();
  const char* failed40 =
      "stdout            | warning | Solving linear system 40 fails at time 0.5. For more "
      "information use -lv LOG_LS.\n";
  const char* failed41 =
      "stdout            | warning | Solving linear system 41 fails at time 0.5. For more "
      "information use -lv LOG_LS.\n";
  struct Case {
    modelica_boolean solved[2];
    int result;
    modelica_boolean solvedAfter[2];
    const char* out;
  };
  // With {0, 0} just system 40 is reported. With {2, 0} the first system ends the pass although it
  // did not fail: its mark becomes 1, system 41 is never looked at and nothing is printed.
  const Case cases[] = {
      {{1, 1}, 0, {1, 1}, ""},
      {{1, 0}, 1, {1, 0}, failed41},
      {{0, 0}, 1, {0, 0}, failed40},
      {{2, 0}, 1, {1, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.solved[0]) + std::to_string(c.solved[1]));
    systems[0].solved = c.solved[0];
    systems[1].solved = c.solved[1];
    int result = -1;
    EXPECT_EQ(stdoutOf([&] { result = check_linear_solutions(&data, 1); }), c.out);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(systems[0].solved, c.solvedAfter[0]);
    EXPECT_EQ(systems[1].solved, c.solvedAfter[1]);
  }
}

// Runs without a set-up, since the report reads the counters and sizes in the record. Density is 3
// entries out of 3·3, printed as 33.33 %, and the average is the total time divided by the 4
// calls.
TEST_F(LinearSolverTest, StatisticsListCallsAndTimes) {
  systems[0].nonZeroCount = 3;
  systems[0].numberOfCall = 4;
  useStream[LOG_STATS] = 1;
  EXPECT_EQ(stdoutOf([&] { printLinearSystemSolvingStatistics(&data, 0, LOG_STATS); }),
            "LOG_STATS         | info    | Linear system 40 with (size = 3, nonZeroElements = 3, "
            "density = 33.33 %) solver statistics:\n"
            "|                 | |       | |  number of calls                : 4\n"
            "|                 | |       | |  average time per call          : 0\n"
            "|                 | |       | |  time of jacobian evaluations   : 0\n"
            "|                 | |       | |  total time                     : 0\n");
  EXPECT_EQ(level[LOG_STATS], 0);
}

}  // namespace
