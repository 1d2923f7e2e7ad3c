/*
 * Tests the search for the booleans of a mixed system: first the order in which nextVar steps
 * through the flip combinations, then set-up, search, check and release on a fake model. A search
 * test calls initialize(), then pointAtVariables(), then search(), which loads the current and pre
 * values and starts the solver. The solver calls back into solveContinuous, which logs the assumed
 * booleans in trials, and into refresh, which recomputes them through expressions. A trial agrees
 * when they come out unchanged. The tests then compare the logged trials with the solved flag,
 * needToIterate and the printed text.
 */
#include "solvers/mixed_solver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/solvers/fake_model_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/raised_output.h"
#include "util/errors.h"
#include "util/log_stream.h"

using vux_test::stdoutOf;

namespace {

// The first character is element 0, so "100" means that only b[0] is set; n = 0 gives an empty
// string.
std::string bits(const modelica_boolean* b, int64_t n) {
  std::string text;
  for (int64_t i = 0; i < n; ++i) text += b[i] ? '1' : '0';
  return text;
}

// Writes exactly text.size() elements, so the array must be at least that long; elements beyond
// the text keep their old values.
void setBits(modelica_boolean* b, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) b[i] = text[i] == '1';
}

// --- the order of the combinations ---

class MixedSearchOrder : public vux_test::RuntimeTest {};

TEST_F(MixedSearchOrder, ThreeFlagsRunThroughAllCombinationsByNumberOfOnes) {
  modelica_boolean b[3] = {0, 0, 0};
  std::vector<std::string> sequence;
  while (nextVar(b, 3)) sequence.push_back(bits(b, 3));
  EXPECT_EQ(sequence, (std::vector<std::string>{"100", "010", "001", "110", "101", "011", "111"}));
  EXPECT_EQ(bits(b, 3), "111");  // unchanged when none is left
}

TEST_F(MixedSearchOrder, StepsFromOneCombinationToTheNext) {
  struct Case {
    const char* before;
    bool stepped;
    const char* after;
  };
  // Within one number of ones, the rightmost one with a zero behind it moves one place right and
  // the ones after it close up behind it: 1001 becomes 0110. When no one can move, as in 0011, the
  // next combination has one more of them, packed to the left: 1110. All ones, or no flags, is the
  // end.
  const Case cases[] = {
      {"", false, ""},        {"0", true, "1"},       {"1", false, "1"},
      {"001", true, "110"},   {"011", true, "111"},   {"1001", true, "0110"},
      {"1011", true, "0111"}, {"0011", true, "1110"}, {"0101", true, "0011"},
      {"1100", true, "1010"}, {"0111", true, "1111"}, {"10001", true, "01100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    const std::string before = c.before;
    // One spare element keeps data() pointing at real storage for the empty case too.
    std::vector<modelica_boolean> b(before.size() + 1, 0);
    setBits(b.data(), before);
    EXPECT_EQ(nextVar(b.data(), static_cast<int64_t>(before.size())), c.stepped);
    EXPECT_EQ(bits(b.data(), static_cast<int64_t>(before.size())), c.after);
  }
}

// A fake model with mixed systems 50 and 51 of up to 8 booleans. The
// continuous solve records the booleans it was given; the iteration
// expressions recompute them from that assumption.
class MixedSolverTest : public vux_test::RuntimeTest {
 protected:
  // The model callbacks are plain functions that get only the SimulationData, so they reach the
  // running test through this pointer; SetUp sets it before any solver call.
  static MixedSolverTest* self;

  ThreadData td{};
  TimeSlice slice{};
  TimeSlice* slices[1] = {&slice};
  ModelDescription description{};
  SimulationState state{};
  SimulationData data{};
  MixedSystemRecord systems[2]{};
  modelica_boolean vars[8]{};
  modelica_boolean pre[8]{};
  modelica_boolean relations[1]{};
  modelica_boolean relationsPre[1]{};
  vux_test::FakeInfoFile infoFile;
  bool initialized = false;

  std::vector<std::string> trials;  // the assumed booleans of every continuous solve
  std::function<void(modelica_boolean*, int64_t)> expressions;
  // Solves count from 1; 0 means that every solve succeeds.
  int unsolvedFrom = 0;  // the continuous part has no solution from this solve on
  // Makes each continuous solve toggle relations[0], so its value differs before and after every
  // solve.
  bool relationsChange = false;

  void SetUp() override {
    RuntimeTest::SetUp();
    self = this;
    jex_setThreadData(&td);
    td.currentErrorStage = ERROR_SIMULATION;
    useStream[LOG_STDOUT] = 1;
    useStream[LOG_ASSERT] = 1;
    slice.time = 0.5;
    description.nMixedSystems = 1;
    description.nRelations = 1;
    state.mixedMethod = 1;
    state.mixedSystems = systems;
    state.relations = relations;
    state.relationsPre = relationsPre;
    data.timeSlices = slices;
    data.modelDescription = &description;
    data.simulationState = &state;
    for (MixedSystemRecord& system : systems) {
      system.size = 3;
      system.solveContinuousSubsystem = &solveContinuous;
      system.refreshIterationExpressions = &refresh;
    }
    systems[0].equationIndex = 50;
    systems[1].equationIndex = 51;
    expressions = [](modelica_boolean*, int64_t) {};  // the assumption holds
  }

  void TearDown() override {
    if (initialized) {
      // A test may leave the method at 2, for which the release raises instead of freeing.
      state.mixedMethod = 1;
      freeMixedSystems(&data, &td);
    }
    RuntimeTest::TearDown();
  }

  void initialize() {
    // Set before the call, so that TearDown also releases after a set-up that raised halfway.
    initialized = true;
    initializeMixedSystems(&data, &td);
  }

  // Needs initialize() first: the arrays of references exist only between set-up and release, and
  // set-up leaves their entries null. Only system 0 is wired up, the one that search() solves.
  void pointAtVariables() {
    for (int64_t i = 0; i < systems[0].size; ++i) {
      systems[0].iterationVars[i] = &vars[i];
      systems[0].iterationPreVars[i] = &pre[i];
    }
  }

  // Runs a search on system 0 from the current and pre values given.
  std::string search(const std::string& current, const std::string& before) {
    setBits(vars, current);
    setBits(pre, before);
    // The solver returns 0 for a failed search as well; whether it found a solution shows in
    // systems[0].solved.
    return stdoutOf([&] { EXPECT_EQ(solve_mixed_system(&data, &td, 0), 0); });
  }

  std::string raiseOf(const std::function<void()>& body) {
    return vux_test::raisedOutput(&td, body);
  }

  void withInfoFile() {
    infoFile.install(description, 52,
                     {EquationInfo{50, -1, 0, nullptr}, EquationInfo{51, -1, 0, nullptr}});
  }

  static void solveContinuous(SimulationData*) {
    MixedSystemRecord& system = self->systems[0];
    self->trials.push_back(bits(self->vars, system.size));
    const int solve = static_cast<int>(self->trials.size());
    // The trial just logged is included in the count, so with unsolvedFrom = 3 the first two
    // solves report 0 and the third and later ones 255.
    system.continuousStatus = self->unsolvedFrom != 0 && solve >= self->unsolvedFrom ? 255 : 0;
    if (self->relationsChange) self->relations[0] = !self->relations[0];
  }

  // Overwrites the assumed booleans in place, so an expressions function that does nothing counts
  // as agreement.
  static void refresh(SimulationData*) { self->expressions(self->vars, self->systems[0].size); }
};

MixedSolverTest* MixedSolverTest::self = nullptr;

// Changes each boolean, so with at least one of them no assumption can agree with its recomputed
// values.
void negate(modelica_boolean* b, int64_t n) {
  for (int64_t i = 0; i < n; ++i) b[i] = !b[i];
}

// --- set-up and release ---

TEST_F(MixedSolverTest, SetUpLeavesTheReferencesToTheModel) {
  useStream[LOG_NLS] = 1;
  EXPECT_EQ(stdoutOf([&] { initialize(); }),
            "LOG_NLS           | info    | initialize mixed system solvers\n"
            "|                 | |       | | 1 mixed systems\n");
  for (int64_t i = 0; i < 3; ++i) {
    EXPECT_EQ(systems[0].iterationVars[i], nullptr);
    EXPECT_EQ(systems[0].iterationPreVars[i], nullptr);
  }
  ASSERT_NE(systems[0].searchData, nullptr);
  EXPECT_NE(systems[0].searchData->searchState, nullptr);
  EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(freeMixedSystems(&data, &td), 0); }),
            "LOG_NLS           | info    | free mixed system solvers\n");
  // Keeps TearDown from releasing a second time.
  initialized = false;
  EXPECT_EQ(systems[0].iterationVars, nullptr);
  EXPECT_EQ(systems[0].iterationPreVars, nullptr);
  EXPECT_EQ(systems[0].searchData, nullptr);
  EXPECT_EQ(level[LOG_NLS], 0);
}

TEST_F(MixedSolverTest, OnlyTheSearchIsAMixedSolver) {
  state.mixedMethod = 2;
  EXPECT_EQ(raiseOf([&] { initialize(); }),
            "assert            | debug   | unrecognized mixed solver\n");
  EXPECT_EQ(level[LOG_NLS], 0);
  // The release has to run under the valid method, and before the second initialize(), so that
  // nothing from the failed set-up is left behind.
  state.mixedMethod = 1;
  freeMixedSystems(&data, &td);
  initialize();
  pointAtVariables();
  state.mixedMethod = 2;
  EXPECT_EQ(raiseOf([&] { solve_mixed_system(&data, &td, 0); }),
            "assert            | debug   | unrecognized mixed solver\n");
  EXPECT_EQ(raiseOf([&] { freeMixedSystems(&data, &td); }),
            "assert            | debug   | unrecognized mixed solver\n");
  // An unknown method is refused before the continuous part is solved even once.
  EXPECT_TRUE(trials.empty());
}

// The model must point the references at its booleans before a search.
TEST_F(MixedSolverTest, SearchRefusesUnsetReferences) {
  initialize();
  EXPECT_EQ(raiseOf([&] { solve_mixed_system(&data, &td, 0); }),
            "assert            | debug   | The iteration variables of mixed system 50 are not "
            "set.\n");
  pointAtVariables();
  // A single missing reference, here the pre value of the last boolean, is enough for the refusal.
  systems[0].iterationPreVars[2] = nullptr;
  EXPECT_EQ(raiseOf([&] { solve_mixed_system(&data, &td, 0); }),
            "assert            | debug   | The iteration variables of mixed system 50 are not "
            "set.\n");
  EXPECT_TRUE(trials.empty());
}

// --- the search ---

TEST_F(MixedSolverTest, SearchFlipsCombinationsAgainstThePreValuesUntilNoneIsLeft) {
  // During initialization the failed search prints no warning, but it still sets needToIterate.
  for (modelica_boolean initial : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(initial));
    trials.clear();
    initialize();
    pointAtVariables();
    state.initial = initial;
    state.needToIterate = 0;
    // Starts from 1 so that the 0 expected below must come from the search itself.
    systems[0].solved = 1;
    // With pre values 010, flipping 100 gives 110, flipping 010 gives 000, and so on up to 111,
    // which gives 101. That makes one trial of the current values plus seven flips, eight in all.
    // Flipping 101 gives 111 again, so a combination equal to the starting values is tried twice.
    expressions = negate;  // never agrees
    EXPECT_EQ(search("111", "010"),
              initial ? ""
                      : "stdout            | warning | Error solving mixed equation system with "
                        "index 50 at time 5.000000e-01\n");
    // First the current values, then the pre values with 100, 010, ... flipped.
    EXPECT_EQ(trials,
              (std::vector<std::string>{"111", "110", "000", "011", "100", "111", "001", "101"}));
    EXPECT_EQ(systems[0].solved, 0);
    EXPECT_EQ(state.needToIterate, 1);
    // The values at entry are kept even though the trials have overwritten the variables.
    EXPECT_EQ(bits(systems[0].searchData->startValues, 3), "111");
    freeMixedSystems(&data, &td);
    initialized = false;
  }
}

TEST_F(MixedSolverTest, SearchStopsAtTheFirstCombinationThatAgrees) {
  struct Case {
    const char* name;
    int64_t size;
    std::function<void(modelica_boolean*, int64_t)> expressions;
    std::vector<std::string> trials;
  };
  // In the second case the expressions give 100 whatever is assumed, so only the assumption 100
  // agrees. The pre values 010 reach it with the flip 110, the fourth one, hence five trials.
  // Without booleans the single trial has nothing to disagree about.
  const Case cases[] = {
      {"at once", 3, [](modelica_boolean*, int64_t) {}, {"111"}},
      {"after four flips",
       3,
       [](modelica_boolean* b, int64_t) { setBits(b, "100"); },
       {"111", "110", "000", "011", "100"}},
      {"no booleans", 0, [](modelica_boolean*, int64_t) {}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trials.clear();
    systems[0].size = c.size;
    initialize();
    pointAtVariables();
    expressions = c.expressions;
    EXPECT_EQ(search(std::string("111").substr(0, c.size), "010"), "");
    EXPECT_EQ(trials, c.trials);
    EXPECT_EQ(systems[0].solved, 1);
    // The agreeing assumption stays in the model's variables after the search.
    EXPECT_EQ(bits(vars, c.size), c.trials.back());
    EXPECT_EQ(state.needToIterate, 0);
    freeMixedSystems(&data, &td);
    initialized = false;
  }
}

// A continuous part without solution ends the search, unless relations
// have changed in more than 200 trials: 8 booleans, relations that change
// at every solve, two trials per combination.
TEST_F(MixedSolverTest, UnsolvableContinuousPartEndsTheSearchUntilRelationsKeepChanging) {
  struct Case {
    int size;
    bool relationsChange;
    int unsolvedFrom;
    size_t trials;
    modelica_boolean needToIterate;
    const char* out;
  };
  // The last two cases sit on either side of the limit: a failure from solve 101 on ends the
  // search there, while one from solve 102 on is ignored. The search then uses up all
  // combinations, 1 + 255 = 256 trials for 8 booleans. Only this exhausted search warns and sets
  // needToIterate; an unsolvable continuous part ends it silently.
  const Case cases[] = {
      {3, false, 1, 1, 0, ""},
      {3, false, 3, 3, 0, ""},
      {8, true, 101, 101, 0, ""},
      {8, true, 102, 256, 1,
       "stdout            | warning | Error solving mixed equation system with index 50 at time "
       "5.000000e-01\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unsolvedFrom);
    trials.clear();
    systems[0].size = c.size;
    relationsChange = c.relationsChange;
    unsolvedFrom = c.unsolvedFrom;
    state.needToIterate = 0;
    initialize();
    pointAtVariables();
    // No trial may agree, or the search would stop before it reaches the solve under test.
    expressions = negate;
    EXPECT_EQ(search(std::string(c.size, '0'), std::string(c.size, '0')), c.out);
    EXPECT_EQ(trials.size(), c.trials);
    EXPECT_EQ(systems[0].solved, 0);
    EXPECT_EQ(state.needToIterate, c.needToIterate);
    freeMixedSystems(&data, &td);
    initialized = false;
  }
}

// --- the check ---

TEST_F(MixedSolverTest, CheckVisitsAllSystemsAndNamesTheFailingOnes) {
  description.nMixedSystems = 2;
  struct Case {
    const char* name;
    modelica_boolean solved[2];
    int print;
    bool logNls;
    bool allWarnings;
    bool infoFile;
    int result;
    const char* out;
  };
  // The result is 1 however many systems fail. It does not depend on printing, which needs the
  // print argument together with either the LOG_NLS stream or showAllWarnings. Without an info
  // file the equation index is printed as -1.
  const Case cases[] = {
      {"all solved", {1, 1}, 1, true, false, true, 0, ""},
      {"second failed",
       {1, 0},
       1,
       true,
       false,
       true,
       1,
       "LOG_NLS           | warning | mixed system fails: 51 at t=0.5\n"},
      {"both failed",
       {0, 0},
       1,
       true,
       false,
       true,
       1,
       "LOG_NLS           | warning | mixed system fails: 50 at t=0.5\n"
       "LOG_NLS           | warning | mixed system fails: 51 at t=0.5\n"},
      {"quiet", {1, 0}, 0, true, false, true, 1, ""},
      {"stream off", {1, 0}, 1, false, false, true, 1, ""},
      {"all warnings",
       {1, 0},
       1,
       false,
       true,
       true,
       1,
       "LOG_NLS           | warning | mixed system fails: 51 at t=0.5\n"},
      {"no info file",
       {0, 1},
       1,
       true,
       false,
       false,
       1,
       "LOG_NLS           | warning | mixed system fails: -1 at t=0.5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the info file of the previous case, so that the last case really has none.
    description.infoFile = ModelInfoFile{};
    if (c.infoFile) withInfoFile();
    systems[0].solved = c.solved[0];
    systems[1].solved = c.solved[1];
    useStream[LOG_NLS] = c.logNls;
    showAllWarnings = c.allWarnings;
    int result = -1;
    EXPECT_EQ(stdoutOf([&] { result = check_mixed_solutions(&data, c.print); }), c.out);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(level[LOG_NLS], 0);
  }
}

}  // namespace
