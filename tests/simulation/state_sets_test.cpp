#include "simulation/state_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "simulation/simulation_data.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/log_stream.h"

using vux_test::stdoutOf;

namespace {

// Two state sets over hand-made variables. Set 0 picks one state s from the
// candidates a and b (one dummy-derivative row); set 1 picks one state t from
// p, q and r (two rows, columns p and q share a colour). Every Jacobian entry
// comes from `truth`, so a test decides the regular part and thereby the
// choice. The selection matrices sit behind an unrelated integer, and the ids
// do not start at 0, so that addressing by id is exercised.
class StateSetsTest : public vux_test::RuntimeTest {
 public:
  static StateSetsTest* current;

  enum Real { S, A, B, T, P, Q, R, kReals };

  void SetUp() override {
    RuntimeTest::SetUp();
    current = this;

    const char* names[kReals] = {"s", "a", "b", "t", "p", "q", "r"};
    for (int i = 0; i < kReals; ++i) {
      realDescriptors[i].info.id = 100 + i;
      realDescriptors[i].info.name = names[i];
    }
    const char* intNames[6] = {"n", "A0[1,1]", "A0[1,2]", "A1[1,1]", "A1[1,2]", "A1[1,3]"};
    for (int i = 0; i < 6; ++i) {
      intDescriptors[i].info.id = 200 + i;
      intDescriptors[i].info.name = intNames[i];
    }
    md.realVarDescriptors = realDescriptors;
    md.intVarDescriptors = intDescriptors;

    slice.time = 0.5;
    slice.realValues = reals;
    slice.integerValues = integers;

    // Set 0: Jacobian 3, one row, columns a and b in colours 1 and 2.
    setUpSet(sets[0], jacobians[3], pattern0, 2, 1, &intDescriptors[1], states0, candidates0,
             rowPivot0, colPivot0, J0, seeds0, results0, 3);
    states0[0] = &realDescriptors[S].info;
    candidates0[0] = &realDescriptors[A].info;
    candidates0[1] = &realDescriptors[B].info;

    // Set 1: Jacobian 1, rows 0 and 1; p only in row 0, q only in row 1, so
    // both take colour 1; r in both rows takes colour 2.
    setUpSet(sets[1], jacobians[1], pattern1, 3, 1, &intDescriptors[3], states1, candidates1,
             rowPivot1, colPivot1, J1, seeds1, results1, 1);
    states1[0] = &realDescriptors[T].info;
    candidates1[0] = &realDescriptors[P].info;
    candidates1[1] = &realDescriptors[Q].info;
    candidates1[2] = &realDescriptors[R].info;

    state.stateSets = sets;
    state.analyticJacobians = jacobians;
    data.timeSlices = slices;
    data.modelDescription = &md;
    data.simulationState = &state;
    startChoices();
  }

  // Both sets start with their first candidates; only set 0 is selected
  // unless a test says otherwise.
  void startChoices() {
    StateSetRecord* selected = state.stateSets;
    state.stateSets = sets;
    md.nStateSets = 2;
    initializeStateSetPivoting(&data);
    md.nStateSets = 1;
    state.stateSets = selected;
  }

  // Values, choices and Jacobians as after set-up, for the next case.
  void restart() {
    const double startReals[kReals] = {1.0, 10.0, 20.0, 2.0, 30.0, 40.0, 50.0};
    std::copy(startReals, startReals + kReals, reals);
    startChoices();
    for (auto& jacobian : truth) {
      for (auto& row : jacobian) std::fill(row, row + 3, 0.0);
    }
    calls.clear();
  }

  void setUpSet(StateSetRecord& set, AnalyticJacobian& jacobian, SparsePattern& pattern,
                int64_t nCandidates, int64_t nStates, const IntVarDescriptor* matrix,
                const VarInfo** states, const VarInfo** candidates, int64_t* rowPivot,
                int64_t* colPivot, double* J, double* seeds, double* results,
                int64_t jacobianIndex) {
    set.nCandidates = nCandidates;
    set.nStates = nStates;
    set.nDummyStates = nCandidates - nStates;
    set.A = &matrix->info;
    set.rowPivot = rowPivot;
    set.colPivot = colPivot;
    set.J = J;
    set.states = states;
    set.statesCandidates = candidates;
    set.analyticalJacobianColumn = column;
    set.jacobianIndex = jacobianIndex;
    jacobian.columnCount = static_cast<int32_t>(nCandidates);
    jacobian.rowCount = static_cast<int32_t>(nCandidates - nStates);
    jacobian.pattern = &pattern;
    jacobian.seedVector = seeds;
    jacobian.resultVector = results;
  }

  // The coloured column of the Jacobian: every structural entry of every
  // seeded column.
  static int column(SimulationData*, ThreadData*, AnalyticJacobian* jacobian,
                    AnalyticJacobian* parent) {
    const int index = static_cast<int>(jacobian - current->jacobians);
    std::string seeds;
    for (int32_t j = 0; j < jacobian->columnCount; ++j) {
      seeds += jacobian->seedVector[j] == 1.0 ? '1' : '0';
    }
    current->calls.push_back("column " + std::to_string(index) + " seeds " + seeds +
                             (parent == nullptr ? "" : " with parent"));
    const SparsePattern* pattern = jacobian->pattern;
    for (int32_t r = 0; r < jacobian->rowCount; ++r) jacobian->resultVector[r] = NAN;
    for (int32_t j = 0; j < jacobian->columnCount; ++j) {
      if (jacobian->seedVector[j] != 1.0) continue;
      for (int32_t k = pattern->columnStarts[j]; k < pattern->columnStarts[j + 1]; ++k) {
        const int32_t r = pattern->rowIndexes[k];
        jacobian->resultVector[r] = current->truth[index][r][j];
      }
    }
    return 0;
  }

  int64_t selected0() const { return integers[1] == 1 ? A : integers[2] == 1 ? B : -1; }

  RealVarDescriptor realDescriptors[kReals]{};
  IntVarDescriptor intDescriptors[6]{};
  double reals[kReals] = {1.0, 10.0, 20.0, 2.0, 30.0, 40.0, 50.0};
  int64_t integers[6] = {7, 0, 0, 0, 0, 0};
  TimeSlice slice{};
  TimeSlice* slices[1] = {&slice};

  int32_t columnStarts0[3] = {0, 1, 2};
  int32_t rowIndexes0[2] = {0, 0};
  int32_t colours0[2] = {1, 2};
  SparsePattern pattern0{columnStarts0, rowIndexes0, nullptr, colours0, 2, 2};
  int32_t columnStarts1[4] = {0, 1, 2, 4};
  int32_t rowIndexes1[4] = {0, 1, 0, 1};
  int32_t colours1[3] = {1, 1, 2};
  SparsePattern pattern1{columnStarts1, rowIndexes1, nullptr, colours1, 4, 2};

  // truth[jacobian][row][column]
  double truth[4][2][3]{};
  AnalyticJacobian jacobians[4]{};
  StateSetRecord sets[2]{};
  const VarInfo* states0[1]{};
  const VarInfo* candidates0[2]{};
  int64_t rowPivot0[1]{};
  int64_t colPivot0[2]{};
  double J0[2]{};
  double seeds0[2]{};
  double results0[1]{};
  const VarInfo* states1[1]{};
  const VarInfo* candidates1[3]{};
  int64_t rowPivot1[2]{};
  int64_t colPivot1[3]{};
  double J1[6]{};
  double seeds1[3]{};
  double results1[2]{};

  ModelDescription md{};
  SimulationState state{};
  SimulationData data{};
  ThreadData td{};
  std::vector<std::string> calls;
};

StateSetsTest* StateSetsTest::current = nullptr;

TEST_F(StateSetsTest, StateSwitchesOnlyForAClearlyBetterPivot) {
  // The row of set 0 is (da, db); with state a the pivot is db, and the
  // state switches to b once |da| exceeds 1.125 |db|.
  struct Case {
    double da, db;
    int switched;
  };
  const Case cases[] = {
      {1.0, 1.0, 0}, {0.5, 1.0, 0}, {1.125, 1.0, 0}, {1.2, 1.0, 1}, {-1.2, 1.0, 1},
  };
  for (const Case& c : cases) {
    restart();
    truth[3][0][0] = c.da;
    truth[3][0][1] = c.db;
    EXPECT_EQ(stateSelection(&data, &td, 1, 1), c.switched) << c.da;
    EXPECT_EQ(selected0(), c.switched ? B : A) << c.da;
    EXPECT_EQ(integers[1] + integers[2], 1) << c.da;
    EXPECT_EQ(reals[S], c.switched ? 20.0 : 1.0) << c.da;
    EXPECT_EQ(colPivot0[1], c.switched ? 1 : 0) << c.da;
    EXPECT_EQ(integers[0], 7);
  }
}

TEST_F(StateSetsTest, CurrentChoiceIsPreferredAfterASwitch) {
  truth[3][0][0] = 1.2;
  truth[3][0][1] = 1.0;
  ASSERT_EQ(stateSelection(&data, &td, 1, 1), 1);
  ASSERT_EQ(selected0(), B);
  EXPECT_EQ(stateSelection(&data, &td, 1, 1), 0);

  // Now b's entry is larger, yet not by the margin: b stays.
  truth[3][0][0] = 1.0;
  truth[3][0][1] = 1.1;
  EXPECT_EQ(stateSelection(&data, &td, 1, 1), 0);
  EXPECT_EQ(selected0(), B);

  reals[B] = 25.0;
  truth[3][0][1] = 1.2;
  EXPECT_EQ(stateSelection(&data, &td, 1, 1), 1);
  EXPECT_EQ(selected0(), A);
  EXPECT_EQ(reals[S], 10.0);
}

TEST_F(StateSetsTest, CheckWithoutSwitchingReportsButKeepsTheChoice) {
  truth[3][0][0] = 1.2;
  truth[3][0][1] = 1.0;
  EXPECT_EQ(stateSelection(&data, &td, 1, 0), 1);
  EXPECT_EQ(selected0(), A);
  EXPECT_EQ(reals[S], 1.0);
  EXPECT_EQ(colPivot0[0], 1);
  EXPECT_EQ(colPivot0[1], 0);
  EXPECT_EQ(rowPivot0[0], 0);

  // The stored choice is still the old one, so the switch happens now.
  EXPECT_EQ(stateSelection(&data, &td, 1, 1), 1);
  EXPECT_EQ(selected0(), B);
}

TEST_F(StateSetsTest, ColouredColumnsFillTheJacobianOfALargerSet) {
  // Set 1 alone, starting with state p (r, then q are the dummies).
  struct Case {
    const char* what;
    double rows[2][3];
    int switched;
    std::vector<double> eliminated;  // J after the pivoting
  };
  const Case cases[] = {
      // p's 2 beats r's pivot 1: p and q become dummies and r the state.
      {"switch to r", {{2.0, 0.0, 1.0}, {0.0, 2.0, 1.0}}, 1, {2.0, 0.0, 0.0, 2.0, 1.0, 1.0}},
      // r's 4 stays the first pivot and is eliminated from the second row.
      {"keep p", {{1.0, 0.0, 4.0}, {0.0, 1.0, 2.0}}, 0, {1.0, -0.5, 0.0, 1.0, 4.0, 0.0}},
  };
  state.stateSets = &sets[1];
  jacobians[1].constantEquations = [](SimulationData*, ThreadData*, AnalyticJacobian* jacobian,
                                      AnalyticJacobian* parent) {
    current->calls.push_back("constant " + std::to_string(jacobian - current->jacobians) +
                             (parent == nullptr ? "" : " with parent"));
    return 0;
  };
  for (const Case& c : cases) {
    restart();
    for (int r = 0; r < 2; ++r) std::copy(c.rows[r], c.rows[r] + 3, truth[1][r]);

    EXPECT_EQ(stateSelection(&data, &td, 1, 1), c.switched) << c.what;
    EXPECT_EQ(calls,
              (std::vector<std::string>{"constant 1", "column 1 seeds 110", "column 1 seeds 001"}))
        << c.what;
    EXPECT_EQ(std::vector<double>(J1, J1 + 6), c.eliminated) << c.what;
    EXPECT_EQ(std::vector<int64_t>(integers + 3, integers + 6),
              c.switched ? (std::vector<int64_t>{0, 0, 1}) : (std::vector<int64_t>{1, 0, 0}))
        << c.what;
    EXPECT_EQ(reals[T], c.switched ? 50.0 : 2.0) << c.what;
    for (int j = 0; j < 3; ++j) EXPECT_EQ(seeds1[j], 0.0) << c.what;
  }
}

TEST_F(StateSetsTest, EverySetIsSelectedAndAnyChangeCounts) {
  // Set 1 keeps p (r's entries lead, its pivots stay); set 0 before it
  // decides the result.
  for (const double da : {1.2, 1.0}) {
    restart();
    md.nStateSets = 2;
    truth[1][0][0] = 1.0;
    truth[1][0][2] = 2.0;
    truth[1][1][1] = 1.0;
    truth[1][1][2] = 2.0;
    truth[3][0][0] = da;
    truth[3][0][1] = 1.0;
    EXPECT_EQ(stateSelection(&data, &td, 1, 1), da == 1.2 ? 1 : 0) << da;
    EXPECT_EQ(calls, (std::vector<std::string>{"column 3 seeds 10", "column 3 seeds 01",
                                               "column 1 seeds 110", "column 1 seeds 001"}))
        << da;
    EXPECT_EQ(integers[3], 1) << da;
    EXPECT_EQ(reals[T], 2.0) << da;
  }

  md.nStateSets = 0;
  calls.clear();
  EXPECT_EQ(stateSelection(&data, &td, 1, 1), 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(StateSetsTest, SingularJacobianRaisesOnlyWhenErrorsAreReported) {
  useStream[LOG_ASSERT] = 1;
  useStream[LOG_DSS] = 1;
  bool completed = true;
  const std::string out = stdoutOf([&] {
    completed =
        jex_protect(&td, Protect::Both, kKeepStage, [&] { stateSelection(&data, &td, 1, 1); });
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(out,
            "LOG_DSS           | info    | StateSelection Set 0 at time = 0.500000\n"
            "|                 | |       | | Select 1 states from 2 candidates.\n"
            "|                 | |       | | | [1] candidate a\n"
            "|                 | |       | | | [2] candidate b\n"
            "|                 | |       | | Selected states\n"
            "|                 | |       | | | [1] a\n"
            "LOG_DSS           | warning | jacobian 1x2 [id: 3]\n"
            "|                 | |       | | 0.00000e+00 0.00000e+00 \n"
            "|                 | |       | | a\n"
            "|                 | |       | | b\n"
            "assert            | debug   | Error, singular Jacobian for dynamic state selection "
            "at time 0.500000\n"
            "|                 | |       | Use -lv LOG_DSS_JAC to get the Jacobian\n");

  // Unreported, the failed pivoting just leaves the choice as it was.
  restart();
  useStream[LOG_DSS] = 0;
  int result = -1;
  const std::string quiet = stdoutOf([&] { result = stateSelection(&data, &td, 0, 1); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(selected0(), A);
  EXPECT_EQ(colPivot0[0], 1);
  EXPECT_EQ(colPivot0[1], 0);
}

TEST_F(StateSetsTest, SelectionIsLoggedOnDssAndTheJacobianOnDssJac) {
  useStream[LOG_DSS] = 1;
  useStream[LOG_DSS_JAC] = 1;
  truth[3][0][0] = 1.2;
  truth[3][0][1] = 1.0;
  const std::string out = stdoutOf([&] { stateSelection(&data, &td, 1, 1); });
  EXPECT_EQ(out,
            "LOG_DSS           | info    | StateSelection Set 0 at time = 0.500000\n"
            "|                 | |       | | Select 1 states from 2 candidates.\n"
            "|                 | |       | | | [1] candidate a\n"
            "|                 | |       | | | [2] candidate b\n"
            "|                 | |       | | Selected states\n"
            "|                 | |       | | | [1] a\n"
            "LOG_DSS_JAC       | info    | jacobian 1x2 [id: 3]\n"
            "|                 | |       | | 1.20000e+00 1.00000e+00 \n"
            "LOG_DSS           | info    | select new states at time 0.500000\n"
            "|                 | |       | | select b\n");
}

}  // namespace
