/*
 * Runs the nonlinear system driver against a small fake model whose residual, static data and
 * Jacobian set-up are static functions that report back to the running fixture. A test sets flags
 * and record fields, calls initialize(), then solves, checks or lists, and compares return codes,
 * record fields and either recorded messages or captured standard output. The residual raises by
 * default, so start values, strategy choice, recovery and printed text can be checked without a
 * converged solution. The end-to-end fixture turns that failure off and skips its tests when
 * set-up left no solver data. Settings that steer set-up must precede initialize(), and clean-up
 * relies on the initialized flag that it sets.
 */
#include "solvers/nonlinear_solver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/model_callbacks.h"
#include "simulation/options.h"
#include "solvers/solver_helpers.h"
#include "solvers/value_history.h"
#include "tests/solvers/fake_model_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/text.h"
#include "util/errors.h"
#include "util/file_util.h"
#include "util/list.h"
#include "util/log_stream.h"

using vux_test::readTextFile;
using vux_test::stdoutOf;

namespace {

// Messages as they reach the sink: "<stream> | <type> | <levels><text>",
// one entry per print. Unlike standard output this does not depend on which
// stream printed before, so the solver's own messages on other streams do
// not change what the driver's look like.
std::vector<std::string>* recordedMessages = nullptr;
// Set through record(). When true, the debug messages of raised errors are kept as well, which a
// test needs if the raise itself is part of the expected sequence.
bool recordDebugMessages = false;

// Stands in for the normal message sink once record() installs it. It takes over the nesting count
// too, since tests expect the levels to be back at 0 after a call.
void recordMessage(int type, int stream, int indentNext, char* text, int /*subline*/,
                   const int* /*indexes*/) {
  // Errors raised by the fixture's residual are printed as "assert" debug
  // messages; how often the solver evaluates is none of the driver's business.
  if (recordDebugMessages || !(stream == LOG_ASSERT && type == LOG_TYPE_DEBUG)) {
    // The text follows one bar per open level: "done" on LOG_NLS at level 1 becomes "LOG_NLS |
    // info | | done".
    std::string line = std::string(LOG_STREAM_NAME[stream]) + " | " + LOG_TYPE_DESC[type] + " | ";
    for (int i = 0; i < level[stream]; ++i) line += "| ";
    recordedMessages->push_back(line + text);
  }
  // Counted even for a message that was filtered out above, because the code that opened the level
  // will close it again regardless. Skipping it would leave the level one too low.
  if (indentNext) level[stream]++;
}

// A residual evaluation as the fixture saw it.
struct Evaluation {
  // The first unknown only, also when the system has two.
  double x0;
  int flag;
  // Whether the state was marked as solving at the moment of the call. The driver changes this
  // mark around some evaluations, so it has to be captured here and not afterwards.
  bool solvingSystem;
  double lambda;
};

// The model functions are plain function pointers and cannot capture anything, so they reach the
// current test through self. The helpers below build, release and rebuild the model; a test only
// changes what differs from the defaults in resetModel().
class NonlinearSolverTest : public vux_test::FakeModelTest {
 protected:
  // Points at the running test. It is set in resetModel(), which therefore has to run before a
  // model function is called.
  static NonlinearSolverTest* self;

  // Both records are wired up for every test, but the driver sees just the first unless a test
  // raises nNonlinearSystems to 2 before initialize().
  NonlinearSystemRecord systems[2]{};
  const char* systemNames[3] = {"x", "y", "z"};
  std::filesystem::path directory;
  // The model description keeps a pointer into this string, so it must not be changed once
  // resetModel() has run.
  std::string prefix;
  // True while there is something for releaseModel() to free. A test that frees the systems itself
  // must clear it, or they would be released twice.
  bool initialized = false;

  // What the fixture's model functions do and saw.
  bool residualFails = true;
  // What constraintResidual() returns after a residual that did not raise; 1 plays a violated
  // constraint and 0 constraints that hold.
  int constraintResult = 0;
  // A nonzero value makes the Jacobian set-up fail, after which the system is expected to have
  // jacobianIndex -1.
  int initJacobianResult = 0;
  // Chosen unlike the history values and xOld used in the tests, so a start value of 7 can only
  // have come from readIterVars().
  double modelValue = 7.0;
  std::vector<Evaluation> evaluations;
  std::vector<int> staticDataFills;
  std::vector<AnalyticJacobian*> initializedJacobians;
  std::vector<std::string> messages;

  // The fake model itself is set up in resetModel() through resetFakeModel(), the same path
  // restart() takes, so both begin from equal defaults.
  void SetUp() override {
    RuntimeTest::SetUp();
    // mkdtemp replaces the trailing X characters in place, which is why this is a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/vux_nls_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    prefix = (directory / "Fixture").string();
    resetModel();
  }

  // The model goes first, while its data and thread data are still in place. The directory follows
  // with any homotopy path logs written into it.
  void TearDown() override {
    releaseModel();
    std::filesystem::remove_all(directory);
    RuntimeTest::TearDown();
  }

  // For tables whose cases each need a fresh model.
  void restart() {
    // Has to come before resetModel(), which overwrites the records with empty ones and would lose
    // the pointers to their vectors, histories and solver data.
    releaseModel();
    vux_test::resetProcessState();
    resetModel();
  }

  // Puts the fixture back to its defaults without freeing anything, so an initialized model must
  // have been released before. It also clears what the callbacks and the message sink collected,
  // so one table case can't see the results of the one before.
  void resetModel() {
    self = this;
    resetFakeModel();
    for (NonlinearSystemRecord& system : systems) system = NonlinearSystemRecord{};
    residualFails = true;
    constraintResult = 0;
    initJacobianResult = 0;
    evaluations.clear();
    staticDataFills.clear();
    initializedJacobians.clear();
    messages.clear();

    description.nNonlinearSystems = 1;
    description.modelFilePrefix = prefix.c_str();
    state.stepSize = 1.0;
    state.nlsMethod = NLS_HOMOTOPY;
    state.nlsLinearSolver = NLS_LS_DEFAULT;
    // One of the contexts in which the history table further down expects solutions to be stored.
    state.currentContext = 2;
    // Different from the 0 and 1 at the ends of a homotopy path, so a test can see that lambda was
    // put back. With it the first residual has its root at 1.5, since 1.5 * 1.5 - 2 - 0.25 = 0.
    state.lambda = 0.25;
    state.nonlinearSystems = systems;
    callbacks.homotopyMode = 1;

    for (NonlinearSystemRecord& system : systems) {
      system.size = 1;
      // No analytic Jacobian. A test that sets an index of 0 or more must also provide the two
      // Jacobian functions, or set-up refuses the system.
      system.jacobianIndex = -1;
      system.evalResidual = &residual;
      system.fillStaticData = &fillStaticData;
      system.readIterVars = &readIterVars;
    }
    // Distinct indexes let messages and the list of static data fills show which system was
    // handled.
    systems[0].equationIndex = 33;
    systems[1].equationIndex = 40;
  }

  // Does nothing when nothing is initialized, so TearDown and restart() can both call it without
  // asking first.
  void releaseModel() {
    if (!initialized) return;
    // Cleared before the release starts, so an error on the way does not lead to a second attempt
    // on half-freed records.
    initialized = false;
    // Also after a test spoiled the method: what can be released is.
    systems[0].method = NLS_HOMOTOPY;
    systems[1].method = NLS_HOMOTOPY;
    // The captured output is thrown away. The protected call keeps an error raised by the release
    // from escaping into the test framework.
    stdoutOf([&] {
      jex_protect(&td, Protect::Both, kKeepStage, [&] { freeNonlinearSystems(&data, &td); });
    });
  }

  // The flag is set only after set-up returned. A test that expects set-up to raise sets it by
  // hand, so that whatever was allocated up to then is still released.
  void initialize() {
    initializeNonlinearSystems(&data, &td);
    initialized = true;
  }

  // The model's info file, naming the variables of equation 33.
  void withInfoFile(int32_t names) {
    // Must be called after the model was reset, as it changes the description. The count decides
    // how many of x, y and z are known; a listing shows "?" for an unknown beyond it.
    infoFile.install(description, 41, {EquationInfo{33, -1, names, systemNames}});
  }

  // From here on messages go to the list and no longer to standard output, so stdoutOf() does not
  // see them. Call it after initialize() when the set-up messages are of no interest; earlier
  // entries are not cleared.
  void record(bool debugToo = false) {
    recordedMessages = &messages;
    recordDebugMessages = debugToo;
    messageFunction = &recordMessage;
  }

  // Passes the address of a single value, so it fits systems of size 1. Tests add solutions in
  // rising time order, which puts the newest first in the list.
  void addSolution(NonlinearSystemRecord& system, double time, double value) {
    addListElement(&system.history, createValueElement(1, time, &value));
  }

  // Runs the driver on system 0. Standard output is kept out of the test's
  // own: the solver evaluates the failing residual as often as it likes.
  int solve() {
    // The driver's results in these tests are 0 for solved and 1 for failed, so a -1 that remains
    // shows that no result was assigned.
    int result = -1;
    stdoutOf([&] { result = solve_nonlinear_system(&data, &td, 0); });
    return result;
  }

  // The number in the name is the position of the system, 0, and not its equation index 33.
  std::string pathLogName() const { return prefix + "_nonlinsys0_equidistant_local_homotopy.csv"; }

  // Notes the evaluation before it can raise, so failing calls are counted too.
  static void residual(ResidualUserData* userData, const double* x, double* res, const int* flag) {
    const SimulationState* s = userData->data->simulationState;
    self->evaluations.push_back(Evaluation{x[0], *flag, s->solvingSystem != 0, s->lambda});
    // Leaves the function by an error, so res keeps its old contents and must not be read after a
    // failed evaluation.
    if (self->residualFails) throwStreamPrint(userData->threadData, "fixture residual fails");
    // x^2 - 2 - lambda = 0, and a second unknown pinned to 1
    res[0] = x[0] * x[0] - 2.0 - s->lambda;
    // The size is read from system 0, so a test with two unknowns has to enlarge that record.
    if (self->systems[0].size > 1) res[1] = x[1] - 1.0;
  }

  // A raise in the residual leaves this function as well, and constraintResult then has no effect.
  static int constraintResidual(ResidualUserData* userData, const double* x, double* res,
                                const int* flag) {
    residual(userData, x, res, flag);
    return self->constraintResult;
  }

  // Called once during set-up and again whenever the static data is updated, so it must cope with
  // a pattern from an earlier call. The bounds and nominal values are written into vectors that
  // set-up has to have allocated by then.
  static void fillStaticData(SimulationData* /*data*/, ThreadData* /*threadData*/,
                             NonlinearSystemRecord* system) {
    self->staticDataFills.push_back(static_cast<int>(system->equationIndex));
    for (int64_t i = 0; i < system->size; ++i) {
      system->nominal[i] = 1.0;
      system->min[i] = -10.0;
      system->max[i] = 10.0;
    }
    // Like the model: the old pattern goes, a new one comes.
    if (system->sparsePattern != nullptr) {
      // Two steps, because the first call is not the one that releases the pattern structure
      // itself; that structure comes from calloc below and is given back with free.
      freeSparsePattern(system->sparsePattern);
      free(system->sparsePattern);
    }
    auto* pattern = static_cast<SparsePattern*>(calloc(1, sizeof(SparsePattern)));
    pattern->columnStarts = static_cast<int32_t*>(calloc(2, sizeof(int32_t)));
    pattern->rowIndexes = static_cast<int32_t*>(calloc(1, sizeof(int32_t)));
    pattern->columnColours = static_cast<int32_t*>(calloc(1, sizeof(int32_t)));
    system->sparsePattern = pattern;
    system->patternAvailable = 'T';
  }

  // The source of start values when the last solution is too old to extrapolate from.
  static void readIterVars(SimulationData* /*data*/, double* x) { x[0] = self->modelValue; }

  // Keeps the address it was given, so a test can check that jacobianIndex 0 led to the first
  // entry of the model's Jacobians.
  static int initJacobian(SimulationData* /*data*/, ThreadData* /*threadData*/,
                          AnalyticJacobian* jacobian) {
    self->initializedJacobians.push_back(jacobian);
    return self->initJacobianResult;
  }

  // Needed only as a valid pointer: set-up insists on it for a system with an analytic Jacobian.
  static int jacobianColumn(SimulationData*, ThreadData*, AnalyticJacobian*, AnalyticJacobian*) {
    return 0;
  }
};

NonlinearSolverTest* NonlinearSolverTest::self = nullptr;

// --- set-up and release ---

TEST_F(NonlinearSolverTest, SetUpAllocatesFillsAndChoosesLapack) {
  // Arbitrary nonzero counts. Set-up is expected to zero the evaluations and iterations but to
  // leave the number of calls at 7.
  systems[0].numberOfFEval = 7;
  systems[0].numberOfIterations = 7;
  systems[0].numberOfCall = 7;
  useStream[LOG_NLS] = 1;
  record();
  initialize();
  NonlinearSystemRecord& system = systems[0];
  for (double* v : {system.xSol, system.xExtra, system.xOld, system.resValues, system.nominal,
                    system.min, system.max}) {
    EXPECT_NE(v, nullptr);
  }
  EXPECT_EQ(system.nominal[0], 1.0);  // filled by the model after allocation
  EXPECT_EQ(staticDataFills, std::vector<int>{33});
  EXPECT_EQ(listLen(system.history.lists[0]), 0);
  EXPECT_EQ(system.lastTimeSolved, 0.0);
  EXPECT_EQ(system.numberOfFEval, 0u);
  EXPECT_EQ(system.numberOfIterations, 0u);
  EXPECT_EQ(system.numberOfCall, 7u);
  EXPECT_EQ(system.method, NLS_HOMOTOPY);
  EXPECT_EQ(state.nlsLinearSolver, NLS_LS_LAPACK);
  EXPECT_EQ(system.linearSolverMethod, NLS_LS_LAPACK);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "LOG_NLS | info | initialize non-linear system solvers",
                          "LOG_NLS | info | | 1 non-linear systems",
                      }));
  // The level that set-up opened for its second message was closed again.
  EXPECT_EQ(level[LOG_NLS], 0);
}

TEST_F(NonlinearSolverTest, SetUpFallsBackToANumericalJacobianWhenItsSetUpFails) {
  // Zero means the Jacobian set-up worked and the index stays 0; one means it failed and the index
  // drops to -1. The index is written anew in every round because of that.
  for (int result : {0, 1}) {
    SCOPED_TRACE(result);
    initJacobianResult = result;
    initializedJacobians.clear();
    systems[0].jacobianIndex = 0;
    systems[0].initJacobian = &initJacobian;
    systems[0].evalJacobianColumn = &jacobianColumn;
    initialize();
    EXPECT_EQ(initializedJacobians, std::vector<AnalyticJacobian*>{&jacobians[0]});
    EXPECT_EQ(systems[0].jacobianIndex, result == 0 ? 0 : -1);
    // Released here since the next round initializes the same records again. Clearing the flag
    // afterwards keeps TearDown from freeing the last round twice.
    freeNonlinearSystems(&data, &td);
    initialized = false;
  }
}

TEST_F(NonlinearSolverTest, SetUpRejectsIncompleteSystems) {
  // Each case breaks one field of an otherwise complete model and names the message set-up must
  // raise for it.
  struct Case {
    const char* message;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"residual function pointer is invalid", [&] { systems[0].evalResidual = nullptr; }},
      {"jacobian function pointer is invalid", [&] { systems[0].jacobianIndex = 0; }},
      {"unrecognized nonlinear solver", [&] { state.nlsMethod = NLS_NEWTON; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    restart();
    // After restart(), which would otherwise overwrite the broken field with its default.
    c.spoil();
    // Set-up raises before initialize() could have set this, yet part of the system may already be
    // allocated. The flag makes the next restart() or TearDown release it.
    initialized = true;
    EXPECT_EQ(raiseOf([&] { initializeNonlinearSystems(&data, &td); }),
              std::string("assert            | debug   | ") + c.message + "\n");
  }
}

TEST_F(NonlinearSolverTest, StaticDataIsRefreshedForEverySystemInOrder) {
  description.nNonlinearSystems = 2;
  initialize();
  useStream[LOG_NLS] = 1;
  record();
  // Drops the fill that set-up itself caused, leaving just those of the update.
  staticDataFills.clear();
  EXPECT_EQ(updateStaticDataOfNonlinearSystems(&data, &td), 0);
  EXPECT_EQ(staticDataFills, (std::vector<int>{33, 40}));
  EXPECT_EQ(messages, std::vector<std::string>{
                          "LOG_NLS | info | update static data of non-linear system solvers"});
  EXPECT_EQ(level[LOG_NLS], 0);
}

TEST_F(NonlinearSolverTest, ReleaseFreesVectorsHistoryAndThePattern) {
  initialize();
  updateStaticDataOfNonlinearSystems(&data, &td);  // a second pattern replaces the first
  addSolution(systems[0], 0.0, 1.0);
  useStream[LOG_NLS] = 1;
  record();
  EXPECT_EQ(freeNonlinearSystems(&data, &td), 0);
  // The explicit call has freed everything, so TearDown must not.
  initialized = false;
  EXPECT_EQ(systems[0].xSol, nullptr);
  EXPECT_EQ(systems[0].max, nullptr);
  EXPECT_EQ(systems[0].history.lists, nullptr);
  EXPECT_EQ(systems[0].sparsePattern, nullptr);
  EXPECT_EQ(systems[0].solverData, nullptr);
  EXPECT_EQ(messages,
            std::vector<std::string>{"LOG_NLS | info | free non-linear system solvers"});
  EXPECT_EQ(level[LOG_NLS], 0);
}

TEST_F(NonlinearSolverTest, ReleaseRejectsAnUnknownMethod) {
  initialize();
  // Changed after set-up, which chooses the method itself and would refuse an unknown one earlier.
  systems[0].method = NLS_HYBRID;
  EXPECT_EQ(raiseOf([&] { freeNonlinearSystems(&data, &td); }),
            "assert            | debug   | unrecognized nonlinear solver\n");
  // The vectors are already gone when the method is refused. The flag is still set, so TearDown
  // restores the method and runs the release once more, which must accept the null pointers.
  EXPECT_EQ(systems[0].xSol, nullptr);
}

// --- start values ---

TEST_F(NonlinearSolverTest, StartValuesComeFromTheHistoryWhileTheLastSolutionIsRecent) {
  struct Case {
    const char* name;
    double time;
    bool withHistory;
    bool casualTearingSet;
    double xSol;
    double xExtra;
    double xOld;
  };
  const Case cases[] = {
      // First solve at time 0: nothing to extrapolate, the model's old values.
      {"empty history", 0.0, false, false, 1.5, 1.5, 1.5},
      // Solutions 1 at time 0 and 2 at time 1, two steps back.
      {"two steps after", 3.0, true, false, 2.0, 4.0, 2.0},
      {"same time", 1.0, true, false, 2.0, 2.0, 2.0},
      // Five steps after the last solution the model's current value.
      {"five steps after", 6.0, true, false, 7.0, 7.0, 1.5},
      {"step back", -3.0, true, false, 1.0, 1.0, 1.0},
      {"casual tearing set", 100.0, true, true, 2.0, 101.0, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    if (c.casualTearingSet) {
      // restart() emptied the records, so these pointers hold for this case alone.
      systems[0].solveStrictTearingSet = [](SimulationData*, ThreadData*) { return 0; };
      systems[0].evalConstraintResidual = &constraintResidual;
    }
    initialize();
    NonlinearSystemRecord& system = systems[0];
    if (c.withHistory) {
      addSolution(system, 0.0, 1.0);
      addSolution(system, 1.0, 2.0);
      // The solutions were added by hand, so the time from which their age is judged has to be set
      // by hand too.
      system.lastTimeSolved = 1.0;
    }
    slice.time = c.time;
    system.xOld[0] = 1.5;  // what the model's equation writes before the call
    // A value no case expects, which shows that the driver really wrote xExtra.
    system.xExtra[0] = -99.0;
    EXPECT_EQ(solve(), 1);
    EXPECT_EQ(system.xSol[0], c.xSol);
    EXPECT_EQ(system.xExtra[0], c.xExtra);
    EXPECT_EQ(system.xOld[0], c.xOld);
    // A failed solve leaves history and solve time alone.
    EXPECT_EQ(listLen(system.history.lists[0]), c.withHistory ? 2 : 0);
    EXPECT_EQ(system.lastTimeSolved, c.withHistory ? 1.0 : 0.0);
    EXPECT_EQ(system.numberOfCall, 1u);
  }
}

TEST_F(NonlinearSolverTest, DiscreteCallEvaluatesTheResidualAtTheStartValuesFirst) {
  initialize();
  addSolution(systems[0], 0.0, 1.0);
  addSolution(systems[0], 1.0, 2.0);
  systems[0].lastTimeSolved = 1.0;
  slice.time = 3.0;
  state.discreteCall = 1;
  // Raised errors stay filtered out here. Otherwise the residual's own debug message would come
  // first and messages[0] would not be the warning.
  record();
  EXPECT_EQ(solve(), 1);
  ASSERT_FALSE(evaluations.empty());
  EXPECT_EQ(evaluations[0].x0, 2.0);  // xSol, the newest solution
  EXPECT_EQ(evaluations[0].flag, 1);  // the system's size
  // The mark is taken off during this first evaluation, although a solve is under way.
  EXPECT_FALSE(evaluations[0].solvingSystem);
  // The evaluation failed, so xExtra keeps the extrapolation.
  EXPECT_EQ(systems[0].xExtra[0], 4.0);
  EXPECT_EQ(systems[0].xSol[0], 2.0);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0],
            "stdout | warning | Non-Linear Solver try to handle a problem with a called assert.");
  EXPECT_EQ(state.solvingSystem, 0);
  EXPECT_EQ(state.noThrowDivZero, 0);
}

TEST_F(NonlinearSolverTest, InnerEquationEvaluatesTheResidualAtTheStartValues) {
  struct Case {
    const char* name;
    bool fails;
    bool casualTearingSet;
    int constraintResult;
    int discrete;
    int result;
    double xExtra;
    const char* out;
  };
  // A successful evaluation copies the start value into xExtra, so -99 becomes 1.5. A violated
  // constraint changes only the result to 0 and the copy still takes place. When the residual
  // raises, the result is also 0, but xExtra keeps -99.
  const Case cases[] = {
      {"evaluates", false, false, 0, 1, 1, 1.5, ""},
      {"outside a discrete call", false, false, 0, 0, 1, 1.5, ""},
      {"violated constraint", false, true, 1, 1, 0, 1.5, ""},
      {"constraints hold", false, true, 0, 1, 1, 1.5, ""},
      {"raises", true, false, 0, 1, 0, -99.0,
       "assert            | debug   | fixture residual fails\n"
       "stdout            | warning | Non-Linear Solver try to handle a problem with a called "
       "assert.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    residualFails = c.fails;
    constraintResult = c.constraintResult;
    if (c.casualTearingSet) {
      systems[0].solveStrictTearingSet = [](SimulationData*, ThreadData*) { return 0; };
      systems[0].evalConstraintResidual = &constraintResidual;
    }
    initialize();
    // With lambda 0.25 this is exactly the root: 2.25 - 2 - 0.25 = 0, the residual checked below.
    systems[0].xSol[0] = 1.5;
    systems[0].xExtra[0] = -99.0;
    // Set beforehand so that the test can tell a restored mark from one that was merely cleared.
    state.solvingSystem = 1;
    RecoveryPoint* outer = td.simulationJumpBuffer;
    ResidualUserData userData{&data, &td, 0};
    int result = -1;
    EXPECT_EQ(stdoutOf([&] { result = updateInnerEquation(&userData, 0, c.discrete); }), c.out);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(systems[0].xExtra[0], c.xExtra);
    ASSERT_EQ(evaluations.size(), 1u);
    EXPECT_EQ(evaluations[0].x0, 1.5);
    // A discrete call takes the mark off for the evaluation; otherwise it stays on as set above.
    EXPECT_EQ(evaluations[0].solvingSystem, c.discrete == 0);
    // A residual that raised has written nothing, so there is no value to compare.
    if (!c.fails) {
      EXPECT_EQ(systems[0].resValues[0], 1.5 * 1.5 - 2.0 - 0.25);
    }
    EXPECT_EQ(state.solvingSystem, 1);
    EXPECT_EQ(td.simulationJumpBuffer, outer);
    EXPECT_EQ(td.currentErrorStage, ERROR_SIMULATION);
  }
}

// --- the solve and its strategies ---

TEST_F(NonlinearSolverTest, ErrorInsideTheSolveIsCaughtAndEverythingRestored) {
  // Local homotopy with adaptive steps. It first solves the system at lambda 0 and switches
  // homSupport off for that, so an error inside leaves the most state to put back.
  callbacks.homotopyMode = 3;
  systems[0].size = 2;
  systems[0].homSupport = 1;
  initialize();
  state.initial = 1;
  vux_flag[FLAG_HOMOTOPY_ON_FIRST_TRY] = 1;
  // After initialize(), which selects the method itself. The error arises only once the solve is
  // running.
  systems[0].method = NLS_HYBRID;  // the solver refuses it inside the solve
  useStream[LOG_INIT_HOMOTOPY] = 1;
  RecoveryPoint outer;
  td.simulationJumpBuffer = &outer;
  // A stale index, to show that the driver writes the system it solves, which is 0.
  state.currentNonlinearSystem = 5;
  // Keeps raised errors, so the list proves where in the sequence the solver refused the method.
  record(true);

  EXPECT_EQ(solve(), 1);
  // The third message is one level deeper on its stream, so the raise happens while a level is
  // open. The level check below shows that recovery closes it.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "LOG_INIT_HOMOTOPY | info | Local homotopy with adaptive step size "
                          "started for nonlinear system 0.",
                          "LOG_INIT_HOMOTOPY | info | homotopy process\n"
                          "---------------------------",
                          "LOG_INIT_HOMOTOPY | info | | solve lambda0-system",
                          "assert | debug | unrecognized nonlinear solver",
                      }));
  EXPECT_EQ(systems[0].solved, 0);
  EXPECT_EQ(systems[0].homSupport, 1);  // back after the lambda0 solve raised
  EXPECT_EQ(level[LOG_INIT_HOMOTOPY], 0);
  EXPECT_EQ(td.currentErrorStage, ERROR_SIMULATION);
  EXPECT_EQ(td.simulationJumpBuffer, &outer);
  EXPECT_EQ(state.lambda, 0.25);
  EXPECT_EQ(state.solvingSystem, 0);
  EXPECT_EQ(state.noThrowDivZero, 0);
  EXPECT_EQ(state.currentNonlinearSystem, 0);
  EXPECT_EQ(systems[0].numberOfCall, 1u);
}

TEST_F(NonlinearSolverTest, HomotopyStrategyFollowsModeAndFirstTrySwitch) {
  const std::string tryPlain =
      "LOG_INIT_HOMOTOPY | info | Try to solve nonlinear initial system 0 without homotopy first.";
  const std::string plainFailed =
      "assert | warning | Failed to solve the initial system 0 without homotopy method.";
  const std::string exported = "LOG_INIT_HOMOTOPY | info | The homotopy path of system 0 will be "
                               "exported to " + pathLogName() + ".";
  const std::string lambdaZero = "LOG_INIT_HOMOTOPY | info | [system 0] homotopy parameter lambda = 0";
  const std::string runPath =
      "LOG_INIT_HOMOTOPY | info | run along the homotopy path and solve the actual system";
  // Ends with "no success" because the fixture's residual fails at lambda 0 already, so the path
  // itself is not entered.
  const std::vector<std::string> adaptive = {
      "LOG_INIT_HOMOTOPY | info | Local homotopy with adaptive step size started for nonlinear "
      "system 0.",
      "LOG_INIT_HOMOTOPY | info | homotopy process\n---------------------------",
      "LOG_INIT_HOMOTOPY | info | | solve lambda0-system",
      "LOG_INIT_HOMOTOPY | info | | solving lambda0-system done with no success\n"
      "---------------------------",
  };
  // Takes the first list by value, as it is extended and returned.
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  struct Case {
    const char* name;
    int mode;
    bool firstTry;
    bool initial;
    bool homSupport;
    int steps;
    std::vector<std::string> messages;
    int lambdaSteps;
    bool homRun;
    // After the path run the solver may print on the same streams.
    bool solverMayAppend;
  };
  // Mode 0 is local with equal steps, 1 global with equal steps, 2 global adaptive and 3 local
  // adaptive. Without the first-try switch, modes 0, 2 and 3 first attempt a plain solve and say
  // so. Modes 1 and 7 start nothing of their own here. Homotopy also stays out when the step count
  // is 0 in mode 0, when initialization is over, or when the system has no homotopy support. In
  // mode 0 the run stops at lambda 0, since the residual fails, yet all 3 steps are counted.
  const Case cases[] = {
      {"local equidistant",
       0, false, true, true, 3,
       {tryPlain,
        "assert | warning | Failed to solve the initial system 0 without homotopy method. The "
        "local homotopy method with equidistant step size is used now.",
        exported, lambdaZero},
       3, false, false},
      {"local equidistant first",
       0, true, true, true, 3,
       {"LOG_INIT_HOMOTOPY | info | Local homotopy with equidistant step size started for "
        "nonlinear system 0.",
        exported, lambdaZero},
       3, false, false},
      {"no lambda steps", 0, false, true, true, 0, {}, 0, false, false},
      {"global equidistant", 1, false, true, true, 3, {}, 0, false, false},
      {"global equidistant first", 1, true, true, true, 3, {}, 0, false, false},
      {"global adaptive", 2, false, true, true, 3, {tryPlain, plainFailed, runPath}, 0, true, true},
      {"global adaptive first", 2, true, true, true, 3, {runPath}, 0, true, true},
      {"local adaptive", 3, false, true, true, 3, join({tryPlain, plainFailed}, adaptive), 0, false,
       false},
      {"local adaptive first", 3, true, true, true, 3, adaptive, 0, false, false},
      {"unknown mode first", 7, true, true, true, 3, {}, 0, false, false},
      {"after initialization", 0, false, false, true, 3, {}, 0, false, false},
      {"no homotopy operator", 0, false, true, false, 3, {}, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    callbacks.homotopyMode = c.mode;
    init_lambda_steps = c.steps;
    vux_flag[FLAG_HOMOTOPY_ON_FIRST_TRY] = c.firstTry ? 1 : 0;
    systems[0].size = 2;
    systems[0].homSupport = c.homSupport;
    initialize();
    state.initial = c.initial;
    // Starts at 10 to show that the steps are added to the count: mode 0 with 3 steps gives 13.
    state.lambdaSteps = 10;
    useStream[LOG_INIT_HOMOTOPY] = 1;
    record();

    EXPECT_EQ(solve(), 1);
    // Only the driver's messages are compared here. The size is asserted first, because resizing a
    // shorter list would fill it up with empty entries.
    if (c.solverMayAppend) {
      ASSERT_GE(messages.size(), c.messages.size());
      messages.resize(c.messages.size());
    }
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(state.lambdaSteps, 10 + c.lambdaSteps);
    EXPECT_EQ(systems[0].homRun, c.homRun);
    EXPECT_EQ(systems[0].homSupport, c.homSupport);
    EXPECT_EQ(systems[0].solved, 0);
    EXPECT_EQ(state.lambda, 0.25);
    EXPECT_EQ(level[LOG_INIT_HOMOTOPY], 0);
    EXPECT_EQ(td.currentErrorStage, ERROR_SIMULATION);
  }
}

TEST_F(NonlinearSolverTest, LocalPathLogNamesTheIterationVariablesAndClosesOnAnError) {
  withInfoFile(1);  // names only the first of the two variables
  callbacks.homotopyMode = 0;
  systems[0].size = 2;
  systems[0].homSupport = 1;
  initialize();
  state.initial = 1;
  vux_flag[FLAG_HOMOTOPY_ON_FIRST_TRY] = 1;
  // Set after initialize(), so that the solve raises at the first lambda value, when the log is
  // open and its header written.
  systems[0].method = NLS_HYBRID;  // raises at the first lambda step
  useStream[LOG_INIT_HOMOTOPY] = 1;
  record();
  EXPECT_EQ(solve(), 1);
  // The header is on disk although the run was cut short, so the file was closed on the way out.
  // There is no row of values, and the second variable, which has no name, appears as "?".
  EXPECT_EQ(readTextFile(pathLogName()), "\"sep=,\"\n\"lambda\",\"x\",\"?\"\n");
  EXPECT_EQ(state.lambdaSteps, 0);  // the run did not end
  EXPECT_EQ(state.lambda, 0.25);
}

TEST_F(NonlinearSolverTest, LocalPathLogOnlyWithItsStreamAndAFittingName) {
  callbacks.homotopyMode = 0;
  systems[0].homSupport = 1;
  initialize();
  state.initial = 1;
  vux_flag[FLAG_HOMOTOPY_ON_FIRST_TRY] = 1;

  // With the stream off no file is written, but the path is still run and its 3 steps are counted.
  EXPECT_EQ(solve(), 1);
  EXPECT_FALSE(std::filesystem::exists(pathLogName()));
  EXPECT_EQ(state.lambdaSteps, 3);

  useStream[LOG_INIT_HOMOTOPY] = 1;
  const std::string longPrefix = (directory / std::string(5000, 'p')).string();
  // Only the pointer is stored, so the long string has to live until the solve is done.
  description.modelFilePrefix = longPrefix.c_str();
  record();
  EXPECT_EQ(solve(), 1);
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[1],
            "LOG_INIT_HOMOTOPY | warning | The homotopy path of system 0 is not exported: its file "
            "name is too long.");

  // The directory in this path was not created, so the name is acceptable but opening the file
  // fails.
  const std::string missing = (directory / "missing" / "Fixture").string();
  description.modelFilePrefix = missing.c_str();
  messages.clear();
  EXPECT_EQ(solve(), 1);
  const std::string name = missing + "_nonlinsys0_equidistant_local_homotopy.csv";
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "LOG_INIT_HOMOTOPY | info | Local homotopy with equidistant step size "
                          "started for nonlinear system 0.",
                          "LOG_INIT_HOMOTOPY | info | The homotopy path of system 0 will be "
                          "exported to " + name + ".",
                          "LOG_INIT_HOMOTOPY | warning | The homotopy path of system 0 is not "
                          "exported: " + name + " cannot be opened.",
                          "LOG_INIT_HOMOTOPY | info | [system 0] homotopy parameter lambda = 0",
                      }));
  // Three solves with 3 steps apiece. A log that can't be written does not stop the homotopy.
  EXPECT_EQ(state.lambdaSteps, 9);
}

TEST_F(NonlinearSolverTest, DriverListsStartValuesOutcomeAndFailure) {
  // The system has size 1, so just the first of the three names shows up in the listing.
  withInfoFile(3);
  initialize();
  // The history is empty at the first solve, so this becomes the start value shown below as 1.5.
  systems[0].xOld[0] = 1.5;
  slice.time = 0.5;
  useStream[LOG_NLS] = 1;
  useStream[LOG_NLS_EXTRAPOLATE] = 1;
  record();
  EXPECT_EQ(solve(), 1);
  const NonlinearSystemRecord& system = systems[0];
  // The counts are read from the record after the solve. How often a solver iterates and evaluates
  // is not fixed here, only that the listing agrees with the record.
  auto counter = [](const char* line, uint32_t value) {
    return std::string("LOG_NLS | info | | | ") + line + std::to_string(value);
  };
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "LOG_NLS_EXTRAPOLATE | info | Nonlinear system 33 dump "
                          "LOG_NLS_EXTRAPOLATE",
                          "LOG_NLS_EXTRAPOLATE | info | | Print all elements",
                          "LOG_NLS_EXTRAPOLATE | info | | | List is empty!",
                          "LOG_NLS | info | ############ Solve nonlinear system 33 at time 0.5 "
                          "############",
                          "LOG_NLS | info | | initial variable values:",
                          "LOG_NLS | info | | | [ 1]                              x  =              "
                          "1.5\t\t nom =                1",
                          "LOG_NLS | info | | Solution status: FAILED",
                          counter(" number of iterations           : ", system.numberOfIterations),
                          counter(" number of function evaluations : ", system.numberOfFEval),
                          counter(" number of jacobian evaluations : ", system.numberOfJEval),
                          "LOG_NLS | info | | | solution values:",
                          "LOG_NLS | info | | | [ 1]                              x  =              "
                          "1.5",
                          "LOG_NLS | warning | nonlinear system 33 fails: at t=0.5",
                      }));
  EXPECT_EQ(level[LOG_NLS], 0);
  EXPECT_EQ(level[LOG_NLS_EXTRAPOLATE], 0);
}

TEST_F(NonlinearSolverTest, SolveNlsRejectsAnUnknownMethod) {
  initialize();
  // These two report 0 when the system was not solved, the opposite sense of the driver, which
  // returns 1 for a failure.
  stdoutOf([&] {
    EXPECT_EQ(solveNLS(&data, &td, 0), 0);
    EXPECT_EQ(solveWithInitHomotopy(&data, &td, 0), 0);
  });
  systems[0].method = NLS_KINSOL;
  // Both functions have the same signature, so one loop can check that each refuses the method by
  // itself.
  for (auto solve : {&solveNLS, &solveWithInitHomotopy}) {
    EXPECT_EQ(raiseOf([&] { solve(&data, &td, 0); }),
              "assert            | debug   | unrecognized nonlinear solver\n");
  }
}

// --- solution checks ---

TEST_F(NonlinearSolverTest, CheckReportsAFailedSystemWithItsIterationVariables) {
  withInfoFile(3);  // x and z are model variables, y is not
  initialize();
  slice.time = 2.5;
  useStream[LOG_NLS] = 1;
  useStream[LOG_INIT] = 1;
  struct Case {
    const char* name;
    modelica_boolean solved;
    int print;
    bool initial;
    int result;
    modelica_boolean solvedAfter;
    const char* out;
  };
  // A state of 2 gives result 2 and is turned into 1, a state of 1 gives 0, and a state of 0 gives
  // 1 and stays. The warning needs the print argument, and the hint about start values comes in
  // addition during initialization. Since y is no model variable, its start and nominal values are
  // shown as "?".
  const Case cases[] = {
      {"to verify", 2, 1, true, 2, 1, ""},
      {"solved", 1, 1, true, 0, 1, ""},
      {"failed, quiet", 0, 0, true, 1, 0, ""},
      {"failed after initialization", 0, 1, false, 1, 0,
       "LOG_NLS           | warning | nonlinear system 33 fails: at t=2.5\n"},
      {"failed in initialization", 0, 1, true, 1, 0,
       "LOG_NLS           | warning | nonlinear system 33 fails: at t=2.5\n"
       "LOG_INIT          | warning | proper start-values for some of the following iteration "
       "variables might help\n"
       "|                 | |       | | [1] Real x(start=1.5, nominal=2)\n"
       "|                 | |       | | [2] Real y(start=?, nominal=?)\n"
       "|                 | |       | | [3] Real z(start=-3, nominal=1000)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one initialized model, and the check can change this field, so it is written
    // before every call.
    systems[0].solved = c.solved;
    state.initial = c.initial;
    int result = -1;
    EXPECT_EQ(stdoutOf([&] { result = check_nonlinear_solution(&data, c.print, 0); }), c.out);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(systems[0].solved, c.solvedAfter);
    EXPECT_EQ(level[LOG_INIT], 0);
  }
  // A verified system checks as solved the next time.
  systems[0].solved = 2;
  EXPECT_EQ(check_nonlinear_solution(&data, 1, 0), 2);
  EXPECT_EQ(check_nonlinear_solution(&data, 1, 0), 0);
}

TEST_F(NonlinearSolverTest, CheckWithoutInfoFileNamesNoVariables) {
  initialize();
  // LOG_NLS stays off, so only the hint on LOG_INIT appears. Its list of variables is empty
  // without names to look up.
  systems[0].solved = 0;
  state.initial = 1;
  useStream[LOG_INIT] = 1;
  EXPECT_EQ(stdoutOf([&] { check_nonlinear_solution(&data, 1, 0); }),
            "LOG_INIT          | warning | proper start-values for some of the following iteration "
            "variables might help\n");
  EXPECT_EQ(level[LOG_INIT], 0);
}

TEST_F(NonlinearSolverTest, ChecksStopAtTheFirstUnsolvedSystem) {
  description.nNonlinearSystems = 2;
  initialize();
  useStream[LOG_NLS] = 1;
  struct Case {
    modelica_boolean first;
    modelica_boolean second;
    int print;
    int result;
    const char* out;
  };
  // When both systems failed, just equation 33 is reported. A first system in state 2 also ends
  // the check: the result is 1, nothing is printed and the failure of equation 40 goes
  // unmentioned.
  const Case cases[] = {
      {1, 1, 1, 0, ""},
      {0, 0, 1, 1, "LOG_NLS           | warning | nonlinear system 33 fails: at t=0\n"},
      {0, 0, 0, 1, ""},
      {1, 0, 1, 1, "LOG_NLS           | warning | nonlinear system 40 fails: at t=0\n"},
      {2, 0, 1, 1, ""},
  };
  for (const Case& c : cases) {
    // The casts make the trace show the flags as numbers, even if their type would print as a
    // character.
    SCOPED_TRACE(testing::Message() << int{c.first} << int{c.second} << c.print);
    systems[0].solved = c.first;
    systems[1].solved = c.second;
    int result = -1;
    EXPECT_EQ(stdoutOf([&] { result = check_nonlinear_solutions(&data, c.print); }), c.out);
    EXPECT_EQ(result, c.result);
  }
}

// --- history bookkeeping ---

TEST_F(NonlinearSolverTest, HistoryKeepsSolutionsOutsideJacobianContexts) {
  struct Case {
    modelica_boolean solved;
    int context;
    std::vector<double> times;
  };
  // Times are listed newest first. Contexts 2 and 3 store a solved system's values at time 5,
  // while 4 and 5 store nothing. State 2 empties the history whatever the context, so in context 5
  // nothing is left at all. An unsolved system leaves the history as it was.
  const Case cases[] = {
      {1, 2, {5.0, 1.0, 0.0}},
      {1, 3, {5.0, 1.0, 0.0}},
      {2, 2, {5.0}},  // to be verified: the earlier solutions go
      {0, 2, {1.0, 0.0}},
      {1, 4, {1.0, 0.0}},
      {2, 5, {}},
  };
  initialize();
  NonlinearSystemRecord& system = systems[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.solved} << " in context " << c.context);
    // The model is kept for all cases, so the history has to be emptied before the two known
    // solutions go in.
    cleanValueList(&system.history, nullptr);
    addSolution(system, 0.0, 0.0);
    addSolution(system, 1.0, 1.0);
    system.solved = c.solved;
    system.xSol[0] = 9.0;
    useStream[LOG_NLS_EXTRAPOLATE] = 1;
    // The function under test closes one level that it did not open itself. Without this line the
    // count would not end at 0.
    level[LOG_NLS_EXTRAPOLATE] = 1;  // the level the driver opened
    stdoutOf([&] { EXPECT_EQ(updateInitialGuessDB(&system, 5.0, c.context), 0); });
    EXPECT_EQ(level[LOG_NLS_EXTRAPOLATE], 0);
    useStream[LOG_NLS_EXTRAPOLATE] = 0;
    std::vector<double> times;
    for (ListNode* n = system.history.lists[0]->first; n != nullptr; n = n->next) {
      times.push_back(static_cast<ValueElement*>(n->data)->time);
    }
    EXPECT_EQ(times, c.times);
  }
}

TEST_F(NonlinearSolverTest, InitialGuessAndEventCleanUpWorkOnTheHistories) {
  description.nNonlinearSystems = 2;
  initialize();
  NonlinearSystemRecord& system = systems[0];
  system.xOld[0] = 1.5;
  // No solutions are stored yet, so the guess falls back to xOld.
  EXPECT_EQ(getInitialGuess(&system, 3.0), 0);
  EXPECT_EQ(system.xSol[0], 1.5);

  // Not on one line on purpose. The guess at time 3 continues the two newest solutions, 2 at time
  // 1 and 4 at time 2, which gives 4 + 2 = 6.
  for (NonlinearSystemRecord* s : {&systems[0], &systems[1]}) {
    addSolution(*s, 0.0, 1.0);
    addSolution(*s, 1.0, 2.0);
    addSolution(*s, 2.0, 4.0);
  }
  EXPECT_EQ(getInitialGuess(&system, 3.0), 0);
  EXPECT_EQ(system.xSol[0], 4.0);
  EXPECT_EQ(system.xOld[0], 4.0);
  EXPECT_EQ(system.xExtra[0], 6.0);

  // For an event at 1.5 the solution at time 2 is dropped as too late and the one at time 0 as no
  // longer needed. What remains is the newest one before the event, in both systems.
  cleanUpOldValueListAfterEvent(&data, 1.5);
  for (NonlinearSystemRecord* s : {&systems[0], &systems[1]}) {
    ASSERT_EQ(listLen(s->history.lists[0]), 1);
    EXPECT_EQ(static_cast<ValueElement*>(listFirstData(s->history.lists[0]))->time, 1.0);
  }
}

// --- listings ---

TEST_F(NonlinearSolverTest, ListingsNameTheVariablesTheInfoFileHolds) {
  withInfoFile(1);
  // Before initialize(), which allocates the vectors for this size.
  systems[0].size = 2;
  initialize();
  NonlinearSystemRecord& system = systems[0];
  system.xSol[0] = 1.25;
  system.xSol[1] = -2.0;
  // Replaces the 1 that fillStaticData() wrote, so the two rows of the listing differ in this
  // column as well.
  system.nominal[1] = 100.0;
  system.solved = 1;
  // Set after initialize(), which would have zeroed the iterations and residual evaluations.
  system.numberOfCall = 2;
  system.numberOfIterations = 5;
  system.numberOfFEval = 9;
  system.numberOfJEval = 3;

  // With the stream off both listings print nothing.
  EXPECT_EQ(stdoutOf([&] {
              printNonLinearInitialInfo(LOG_NLS, &data, &system);
              printNonLinearFinishInfo(LOG_NLS, &data, &system);
            }),
            "");

  useStream[LOG_NLS] = 1;
  const std::string out = stdoutOf([&] {
    printNonLinearSystemSolvingStatistics(&data, 0, LOG_NLS);
    printNonLinearInitialInfo(LOG_NLS, &data, &system);
    printNonLinearFinishInfo(LOG_NLS, &data, &system);
  });
  EXPECT_EQ(out,
            "LOG_NLS           | info    | Non-linear system 33 of size 2 solver statistics:\n"
            "|                 | |       | |  number of calls                : 2\n"
            "|                 | |       | |  number of iterations           : 5\n"
            "|                 | |       | |  number of function evaluations : 9\n"
            "|                 | |       | |  number of jacobian evaluations : 3\n"
            "|                 | |       | |  time of jacobian evaluations   : 0.000000\n"
            "|                 | |       | |  average time per call          : 0.000000\n"
            "|                 | |       | |  total time                     : 0.000000\n"
            "LOG_NLS           | info    | initial variable values:\n"
            "|                 | |       | | [ 1]                              x  =             "
            "1.25\t\t nom =                1\n"
            "|                 | |       | | [ 2]                              ?  =               "
            "-2\t\t nom =              100\n"
            "LOG_NLS           | info    | Solution status: SOLVED\n"
            "|                 | |       | |  number of iterations           : 5\n"
            "|                 | |       | |  number of function evaluations : 9\n"
            "|                 | |       | |  number of jacobian evaluations : 3\n"
            "|                 | |       | | solution values:\n"
            "|                 | |       | | [ 1]                              x  =             "
            "1.25\n"
            "|                 | |       | | [ 2]                              ?  =               "
            "-2\n");
  EXPECT_EQ(level[LOG_NLS], 0);
}

// --- with the Newton and homotopy solver linked in ---

class NonlinearSolverEndToEndTest : public NonlinearSolverTest {
 protected:
  // The flag is cleared after the base set-up, because resetModel() turns the failure on. A test
  // here that used restart() would have to clear it again.
  void SetUp() override {
    NonlinearSolverTest::SetUp();
    residualFails = false;
  }
  // The interim solver of the build keeps no data and solves nothing.
  bool solverLinked() { return systems[0].solverData != nullptr; }
};

TEST_F(NonlinearSolverEndToEndTest, SolvesRecordsAndStartsTheNextSolveFromTheExtrapolation) {
  initialize();
  // Asked after initialize(), since that is when a solver would store its data in the record.
  if (!solverLinked()) GTEST_SKIP() << "the Newton and homotopy solver is not linked yet";
  NonlinearSystemRecord& system = systems[0];
  // The residual is zero at the square root of 2 + lambda, here for lambda 0, 1 and 3.
  const double solutions[3] = {std::sqrt(2.0), std::sqrt(3.0), std::sqrt(5.0)};
  // The value serves as time, as lambda and as index of the expected solution at once.
  for (double time : {0.0, 1.0}) {
    slice.time = time;
    state.lambda = time;
    system.xOld[0] = 1.0;
    ASSERT_EQ(solve(), 0);
    EXPECT_NEAR(system.xSol[0], solutions[static_cast<int>(time)], 1e-10);
    EXPECT_EQ(system.lastTimeSolved, time);
  }
  EXPECT_EQ(listLen(system.history.lists[0]), 2);
  // One step size is 1, so the last solution is two steps old and recent enough to extrapolate.
  // The guess is about 1.732 + 2 * 0.318 = 2.368, near the new root of about 2.236 but different
  // from it.
  slice.time = 3.0;
  state.lambda = 3.0;
  ASSERT_EQ(solve(), 0);
  // The line through the two solutions before, two steps on.
  EXPECT_NEAR(system.xExtra[0], solutions[1] + 2.0 * (solutions[1] - solutions[0]), 1e-9);
  EXPECT_NEAR(system.xSol[0], solutions[2], 1e-10);
}

TEST_F(NonlinearSolverEndToEndTest, EquidistantLocalHomotopyLogsEveryLambdaStep) {
  callbacks.homotopyMode = 0;
  systems[0].homSupport = 1;
  initialize();
  if (!solverLinked()) GTEST_SKIP() << "the Newton and homotopy solver is not linked yet";
  state.initial = 1;
  vux_flag[FLAG_HOMOTOPY_ON_FIRST_TRY] = 1;
  systems[0].xOld[0] = 1.0;
  useStream[LOG_INIT_HOMOTOPY] = 1;
  record();
  EXPECT_EQ(solve(), 0);
  EXPECT_EQ(state.lambdaSteps, 3);
  // The path ends at lambda 1, yet the driver puts the caller's value back.
  EXPECT_EQ(state.lambda, 0.25);
  std::istringstream log(readTextFile(pathLogName()));
  std::string line;
  std::vector<double> lambdas;
  std::getline(log, line);
  EXPECT_EQ(line, "\"sep=,\"");
  std::getline(log, line);
  // No info file is installed, so the variable has no name.
  EXPECT_EQ(line, "\"lambda\",\"?\"");
  // A row holds lambda and the single unknown. The value must be the root for that lambda, so
  // every step was solved and not just the last.
  while (std::getline(log, line)) {
    const size_t comma = line.find(',');
    const double lambda = std::stod(line.substr(0, comma));
    lambdas.push_back(lambda);
    EXPECT_NEAR(std::stod(line.substr(comma + 1)), std::sqrt(2.0 + lambda), 1e-10);
  }
  // Three steps give four rows, as the start at 0 is logged too. The comparison is exact, so the
  // log has to print enough digits to read back the same doubles.
  EXPECT_EQ(lambdas, (std::vector<double>{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}));
}

TEST(NonlinearSolverDeathTest, CsvDataIsNotAvailable) {
  // The call ends the process, so it runs in a child process here and the other tests go on. The
  // text is matched against what the child writes to standard error.
  EXPECT_EXIT(initializeNLScsvData(nullptr, nullptr, 0), testing::ExitedWithCode(EXIT_FAILURE),
              "initializeNLScsvData not implemented for VUX_MINIMAL_RUNTIME");
}

}  // namespace
