/*
 * Drives the initialization through a fake model whose callbacks do no mathematics: they record
 * their name, the phase, lambda, the homotopy mode and the x they start from. The fixture builds
 * the record, points the callbacks at itself and runs the driver under a recovery point. The tests
 * then compare the recorded sequence, the log text and the state left behind with exact expected
 * values. The `equations` hook lets a test write values or raise an error in the middle of a
 * solve. Record contents set by a test are lost in a rebuild, so they have to be set after it. The
 * last tests call the sample, listing and log file helpers directly.
 */
#include "solvers/initialization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/model_callbacks.h"
#include "simulation/options.h"
#include "simulation/simulation_data.h"
#include "simulation/simulation_data_ops.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/file_util.h"
#include "util/log_stream.h"
#include "util/modelica_string.h"

using vux_test::stdoutOf;

namespace {

// One call of the fake model, with the phase it saw.
struct Call {
  // Callbacks with an argument worth checking put it into the name, as in "updateRelations(1)".
  std::string name;
  // Whether `state.initial` was non-zero at the moment of the call, not at the end of the run.
  bool initial;
  // Needed by the vector comparisons in EXPECT_EQ and by std::find; the phase takes part, so the
  // right call in the wrong phase counts as different.
  bool operator==(const Call&) const = default;
};

// Makes a failed comparison of call lists readable. It has to stay in the namespace of Call, where
// GoogleTest's printer finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Call& call) {
  return os << "{" << call.name << ", " << (call.initial ? "initial" : "-") << "}";
}

// The shape of a fake model's record.
struct Shape {
  int32_t nStates = 2;
  // At most 5, because build() indexes tables of five entries with it. States come first, then
  // derivatives, then the rest.
  int32_t nRealVars = 5;
  // For integers, booleans and strings build() describes element 0 only, so a count above 1 would
  // leave the further elements without the fake model's names and start values.
  int32_t nIntVars = 1;
  int32_t nBoolVars = 1;
  int32_t nStringVars = 1;
  // The entries of `md.samples` are not filled by build(); a test that asks for samples writes
  // them after the rebuild.
  int32_t nSamples = 0;
};

// A fake model: by default states x and y with their derivatives, one
// further real z, one integer, one boolean, one string, one real parameter
// and one nonlinear system (number 33). Every model function records itself
// in `calls`; the initial equations also record the lambda, the homotopy mode
// and the value of x they start from, and then run `equations`.
class InitializationTest : public vux_test::RuntimeTest {
 protected:
  // The callbacks are lambdas without captures, so they reach the running test's fixture through
  // this pointer.
  static InitializationTest* current;

  void SetUp() override {
    RuntimeTest::SetUp();
    // Has to be set before the driver runs, since the recording callbacks dereference it without a
    // check.
    current = this;
    useStream[LOG_STDOUT] = 1;
    useStream[LOG_ASSERT] = 1;
    td.currentErrorStage = ERROR_SIMULATION;

    // The default for the tests; those about other strategies overwrite it before they run the
    // driver. The driver may change it during a run, which is why the initial equations record it.
    callbacks.homotopyMode = 1;
    callbacks.initialNonLinearSystem = [](int, NonlinearSystemRecord* systems) {
      systems[0].size = 1;
      systems[0].equationIndex = 33;
      systems[0].jacobianIndex = -1;
      // Recorded so that the call lists show the static data being filled before the first solve.
      systems[0].fillStaticData = [](SimulationData*, ThreadData*, NonlinearSystemRecord*) {
        current->record("fillStaticData");
      };
    };
    // Present, so the record leaves the descriptors' literal names alone.
    callbacks.read_input_fmu = [](ModelDescription*, SimulationState*) {};
    callbacks.updateBoundParameters = [](SimulationData*, ThreadData*) {
      return current->record("updateBoundParameters");
    };
    callbacks.updateBoundVariableAttributes = [](SimulationData*, ThreadData*) {
      return current->record("updateBoundVariableAttributes");
    };
    callbacks.function_initSpatialDistribution = [](SimulationData*, ThreadData*) {
      return current->record("initSpatialDistribution");
    };
    // Lambda, mode and x are stored before the hook runs, so a solve that raises still leaves its
    // entry in all three vectors and in `calls`.
    callbacks.functionInitialEquations = [](SimulationData* d, ThreadData* t) {
      current->lambdas.push_back(d->simulationState->lambda);
      current->modes.push_back(d->callbacks->homotopyMode);
      current->startsOfX.push_back(d->timeSlices[0]->realValues[0]);
      current->record("initialEquations");
      // The hook is empty unless a test sets it, and calling an empty std::function would throw
      // std::bad_function_call.
      if (current->equations) current->equations(d, t);
      return 0;
    };
    callbacks.functionRemovedInitialEquations = [](SimulationData*, ThreadData*) {
      current->record("removedInitialEquations");
      // Returned in place of record()'s 0 so that a test can follow a non-zero value out to the
      // driver's result.
      return current->removedResult;
    };
    callbacks.functionDAE = [](SimulationData*, ThreadData*) { return current->record("DAE"); };
    callbacks.function_updateRelations = [](SimulationData*, ThreadData*, int evalZeroCross) {
      return current->record("updateRelations(" + std::to_string(evalZeroCross) + ")");
    };
    callbacks.function_ZeroCrossings = [](SimulationData*, ThreadData*, double*) {
      return current->record("zeroCrossings");
    };
    callbacks.function_initSample = [](SimulationData*, ThreadData*) {
      current->record("initSample");
    };
    callbacks.function_storeDelayed = [](SimulationData*, ThreadData*) {
      return current->record("storeDelayed");
    };
    callbacks.function_storeSpatialDistribution = [](SimulationData*, ThreadData*) {
      return current->record("storeSpatialDistribution");
    };
    callbacks.checkForAsserts = [](SimulationData*, ThreadData*) {
      return current->record("checkForAsserts");
    };

    // Comes last because the record is built around a pointer to the callbacks, which must be
    // filled in by then.
    build(Shape{});
  }

  void TearDown() override {
    release();
    current = nullptr;
    RuntimeTest::TearDown();
  }

  // A record of the given shape, with start attributes and current values
  // that differ from them.
  void build(const Shape& shape) {
    // Overwriting these drops the pointers to the arrays of an earlier record, so release() has to
    // come first, as rebuild() does it. It also clears whatever a test had set in them.
    md = ModelDescription{};
    state = SimulationState{};
    md.modelFilePrefix = "Fake_Model";
    md.nStates = shape.nStates;
    md.nRealVars = shape.nRealVars;
    md.nIntVars = shape.nIntVars;
    md.nBoolVars = shape.nBoolVars;
    md.nStringVars = shape.nStringVars;
    md.nSamples = shape.nSamples;
    md.nRealParams = 1;
    md.nNonlinearSystems = 1;
    // The record holds the addresses of the fixture's own members, so a later change to `md`,
    // `state` or `callbacks` in a test reaches the driver directly.
    data = SimulationData{nullptr, nullptr, &md, &state, &callbacks};
    // The counts must be in place before this call, and the descriptor and value arrays written
    // below can be used only after it.
    initializeDataStruc(&data, &td);
    built = true;

    const char* names[5] = {"x", "y", "der(x)", "der(y)", "z"};
    // Start and current values differ in every row, so one look at a value tells where it came
    // from: x is 1 if the start value was taken and 7 if the interface's value was kept.
    const double starts[5] = {1.0, 2.0, 0.0, 0.0, 5.0};
    const double nominals[5] = {1.0, 10.0, 1.0, 1.0, 100.0};
    const double values[5] = {7.0, 8.0, 0.5, 0.25, 9.0};
    // A shape with fewer reals takes the front of the tables. With one real and no states, x is
    // listed as an ordinary variable.
    for (int i = 0; i < md.nRealVars; ++i) {
      md.realVarDescriptors[i].info.name = names[i];
      md.realVarDescriptors[i].start = starts[i];
      md.realVarDescriptors[i].nominal = nominals[i];
      x()[i] = values[i];
    }
    if (md.nIntVars > 0) {
      md.intVarDescriptors[0].info.name = "n";
      md.intVarDescriptors[0].start = 3;
      data.timeSlices[0]->integerValues[0] = -6;
    }
    if (md.nBoolVars > 0) {
      md.boolVarDescriptors[0].info.name = "on";
      // The current value is left as set up, which the solution listing shows as false, so here
      // too start and current value differ.
      md.boolVarDescriptors[0].start = 1;
    }
    if (md.nStringVars > 0) {
      md.stringVarDescriptors[0].info.name = "mode";
      md.stringVarDescriptors[0].start = "idle";
      assignRecordString(&data.timeSlices[0]->stringValues[0], jex_mk_scon("busy"));
    }
    md.realParamDescriptors[0].info.name = "p";
    md.realParamDescriptors[0].start = 4.0;
    md.realParamDescriptors[0].fixed = 1;
    // Differs from the start value 4, which shows whether a run took the parameters' start values
    // as well.
    state.realParameters[0] = -1.0;
  }

  // The flag makes a second call do nothing, so the record's storage is not released twice.
  void release() {
    if (built) deInitializeDataStruc(&data);
    built = false;
  }

  // The callbacks and the recorded vectors survive this; only the record and its descriptions are
  // replaced.
  void rebuild(const Shape& shape) {
    release();
    build(shape);
  }

  // Returns 0 so that a callback can hand the result straight on as its own success value.
  int record(const std::string& name) {
    calls.push_back({name, state.initial != 0});
    return 0;
  }

  // The start system of the homotopy, recorded like the initial equations.
  void provideLambda0System() {
    // Until this is called the callback stays null, which is the case of a model without a start
    // system. The recorded system neither runs `equations` nor writes variables, so the values it
    // finds remain as they are.
    callbacks.functionInitialEquations_lambda0 = [](SimulationData* d, ThreadData*) {
      current->lambdas.push_back(d->simulationState->lambda);
      current->modes.push_back(d->callbacks->homotopyMode);
      current->startsOfX.push_back(d->timeSlices[0]->realValues[0]);
      return current->record("lambda0Equations");
    };
  }

  // Runs the driver as the interface does: under a recovery point of its own
  // with error stage 1. False when an error left the driver.
  bool run(const char* method, int* result) {
    // `*result` is written only when the driver returns. After a raised error it still holds the
    // caller's value, which is why the tests start it at -99.
    return jex_protect(&td, Protect::Both, ERROR_SIMULATION,
                       [&] { *result = initialization(&data, &td, method, ""); });
  }

  // Current real values.
  double* x() { return data.timeSlices[0]->realValues; }
  // Looked up on each use, because a rebuild replaces the array behind it. A setting such as
  // `homSupport` is lost in that rebuild.
  NonlinearSystemRecord& system() { return state.nonlinearSystems[0]; }

  ModelDescription md{};
  SimulationState state{};
  // Value-initialized, so a callback that no set-up assigns is null and not an arbitrary address.
  ModelCallbacks callbacks{};
  SimulationData data{};
  ThreadData td{};
  // True while `data` holds storage that release() must give back.
  bool built = false;

  std::vector<Call> calls;
  // This and the next two vectors grow together, one entry for each solve, whether by the start
  // system or by the initial equations. Entry i of each belongs to the same solve.
  std::vector<double> lambdas;
  std::vector<int> modes;
  std::vector<double> startsOfX;
  // Runs inside the initial equations. Left empty, the equations change nothing and the solution
  // is the set of values they started from.
  std::function<void(SimulationData*, ThreadData*)> equations;
  int removedResult = 0;
};

InitializationTest* InitializationTest::current = nullptr;

// Everything after the initial equations, in the order the driver runs it.
const std::vector<Call> kAfterEquations = {
    {"removedInitialEquations", true},
    {"updateRelations(1)", true},  // event iteration
    {"DAE", true},
    {"zeroCrossings", true},
    {"initSample", false},
    {"storeDelayed", false},
    {"storeSpatialDistribution", false},
    {"updateRelations(1)", false},
    {"checkForAsserts", false},
};

// Takes `a` by value, so a braced list can be passed for the part that differs and extended in
// place.
std::vector<Call> concat(std::vector<Call> a, const std::vector<Call>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(InitializationTest, FmiSolvesTheInitialEquationsFromTheCurrentValues) {
  useStream[LOG_INIT] = 1;
  int result = -99;
  const std::string out = stdoutOf([&] { ASSERT_TRUE(run("fmi", &result)); });

  EXPECT_EQ(result, 0);
  EXPECT_EQ(out,
            "LOG_INIT          | info    | ### START INITIALIZATION ###\n"
            "LOG_INIT          | info    | initialization method: symbolic        [solves the "
            "initialization problem symbolically - default]\n"
            "LOG_INIT          | info    | ### END INITIALIZATION ###\n");
  // The first four calls come before the initialization phase is switched on, hence false. From
  // the equations through the zero crossings it is on, and the sample set-up and what follows run
  // with it off again.
  EXPECT_EQ(calls, concat({{"updateBoundParameters", false},
                           {"updateBoundVariableAttributes", false},
                           {"initSpatialDistribution", false},
                           {"fillStaticData", false},
                           {"initialEquations", true}},
                          kAfterEquations));
  // "fmi" keeps the values the interface set; no start values are taken.
  EXPECT_EQ(startsOfX, std::vector<double>{7.0});
  EXPECT_EQ(state.realParameters[0], -1.0);
  // A single solve at lambda 1 is the full problem, without a homotopy path.
  EXPECT_EQ(lambdas, std::vector<double>{1.0});
  EXPECT_EQ(state.initial, 0);
  EXPECT_EQ(state.lambdaSteps, 0);
  // Homotopy mode 1 turns the switch on, also without a homotopy system.
  EXPECT_EQ(vux_flag[FLAG_HOMOTOPY_ON_FIRST_TRY], 1);
  // Pre values and the older slices hold the initial solution.
  for (int i = 0; i < 5; ++i) {
    // The fake equations change nothing, so x is 7 in the pre values and in both older slices, not
    // just in the current one.
    EXPECT_EQ(state.realPre[i], x()[i]) << i;
    EXPECT_EQ(data.timeSlices[1]->realValues[i], x()[i]) << i;
    EXPECT_EQ(data.timeSlices[2]->realValues[i], x()[i]) << i;
  }
}

TEST_F(InitializationTest, MethodChoosesStartValuesAndSolving) {
  struct Case {
    const char* method;
    bool fromStartValues;
    bool solves;
  };
  // The empty method behaves as "symbolic". "none" also takes the start values but runs neither
  // the equations nor the removed ones.
  const Case cases[] = {
      {"fmi", false, true},
      {"", true, true},
      {"symbolic", true, true},
      {"none", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    calls.clear();
    // Without fresh values a case would begin with the x = 1 that the case before it left, and
    // keeping could not be told from resetting.
    rebuild(Shape{});
    int result = -99;
    stdoutOf([&] { ASSERT_TRUE(run(c.method, &result)); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(x()[0], c.fromStartValues ? 1.0 : 7.0);
    EXPECT_EQ(x()[4], c.fromStartValues ? 5.0 : 9.0);
    EXPECT_EQ(state.realParameters[0], c.fromStartValues ? 4.0 : -1.0);
    const bool solved =
        std::find(calls.begin(), calls.end(), Call{"initialEquations", true}) != calls.end();
    const bool removed =
        std::find(calls.begin(), calls.end(), Call{"removedInitialEquations", true}) != calls.end();
    EXPECT_EQ(solved, c.solves);
    EXPECT_EQ(removed, c.solves);
    // The closing steps run for "none" as well. The extra parentheses are needed because the
    // preprocessor would take the comma inside the braces as an argument separator.
    EXPECT_EQ(calls.back(), (Call{"checkForAsserts", false}));
  }
}

TEST_F(InitializationTest, ResultOfTheRemovedInitialEquationsIsTheResult) {
  // A non-zero result of this callback is passed back to the caller as a value; it raises no
  // error.
  removedResult = 5;
  int result = -99;
  ASSERT_TRUE(run("fmi", &result));
  EXPECT_EQ(result, 5);
}

TEST_F(InitializationTest, UnknownMethodWarnsAndRaises) {
  int result = -99;
  const std::string out = stdoutOf([&] { EXPECT_FALSE(run("magic", &result)); });
  EXPECT_EQ(out,
            "stdout            | warning | unrecognized option -iim magic\n"
            "stdout            | warning | current options are:\n"
            "stdout            | warning | | none            [sets all variables to their start "
            "values and skips the initialization process]\n"
            "stdout            | warning | | symbolic        [solves the initialization problem "
            "symbolically - default]\n"
            "assert            | debug   | see last warning\n");
  EXPECT_EQ(result, -99);
  // The method is judged only after the set-up calls, so those are recorded, while no solve is and
  // the phase stays off.
  EXPECT_EQ(calls, (std::vector<Call>{{"updateBoundParameters", false},
                                      {"updateBoundVariableAttributes", false},
                                      {"initSpatialDistribution", false},
                                      {"fillStaticData", false}}));
  EXPECT_EQ(state.initial, 0);
}

TEST_F(InitializationTest, UnsolvedNonlinearSystemGivesMinusTwoAfterAllSteps) {
  struct Case {
    const char* what;
    modelica_boolean solvedByEquations;
    int result;
    modelica_boolean solvedAfter;
  };
  // Both 0 and 2 make the result -2. The difference shows afterwards: a 2 has become 1, while a 0
  // stays.
  const Case cases[] = {
      {"failed", 0, -2, 0},
      {"to be verified again", 2, -2, 1},
      {"solved", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    // Sets the flag from within the equations, because the driver sets it to 1 before they run and
    // would overwrite a value given earlier.
    equations = [&](SimulationData*, ThreadData*) { system().solved = c.solvedByEquations; };
    int result = -99;
    stdoutOf([&] { ASSERT_TRUE(run("fmi", &result)); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(system().solved, c.solvedAfter);
    // The failed check ends nothing early.
    ASSERT_GE(calls.size(), kAfterEquations.size());
    // Compares only the tail, which must be complete and in order even when the result is -2.
    EXPECT_EQ(std::vector<Call>(calls.end() - kAfterEquations.size(), calls.end()),
              kAfterEquations);
  }
}

TEST_F(InitializationTest, SolvedFlagsStartAtOne) {
  system().solved = 0;
  int result = -99;
  // "none" runs no equations that could touch the flag, so the 1 found afterwards was set by the
  // driver itself.
  ASSERT_TRUE(run("none", &result));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(system().solved, 1);
}

TEST_F(InitializationTest, HomotopyStrategies) {
  struct Case {
    const char* what;
    int32_t mode;
    modelica_boolean homSupport;
    bool noHomotopyOnFirstTry;
    bool plainSolveFails;  // the first solve at lambda 1 raises
    std::vector<double> lambdas;
    std::vector<int> modes;
    // 3 for a completed equidistant path, which counts the steps after lambda 0. It stays 0 for a
    // plain solve and for the adaptive path.
    int lambdaSteps;
    int homotopyOnFirstTryAfter;
  };
  // Compared exactly, so these must be formed as the same quotients that the path uses; a rounded
  // decimal would not match.
  const double third = 1.0 / 3.0;
  const double twoThirds = 2.0 / 3.0;
  // In the fourth row the try at lambda 1 fails and the path 0, 1/3, 2/3, 1 follows, five solves
  // in all. In the mode 2 row the plain try runs with the mode set to 1 for its duration; then the
  // start system and one solve of the initial equations follow, both at lambda 0 in mode 2.
  const Case cases[] = {
      {"mode 1 without homotopy system", 1, 0, false, false, {1.0}, {1}, 0, 1},
      {"mode 1 goes straight to the global homotopy",
       1,
       1,
       false,
       false,
       {0.0, third, twoThirds, 1.0},
       {1, 1, 1, 1},
       3,
       1},
      {"first try succeeds", 1, 1, true, false, {1.0}, {1}, 0, 0},
      {"first try fails, equidistant global homotopy follows",
       1,
       1,
       true,
       true,
       {1.0, 0.0, third, twoThirds, 1.0},
       {1, 1, 1, 1, 1},
       3,
       1},
      {"mode 2: plain try, then the adaptive path",
       2,
       1,
       false,
       true,
       {1.0, 0.0, 0.0},
       {1, 2, 2},
       0,
       1},
      {"local mode 0 solves once", 0, 1, false, false, {1.0}, {0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The driver turns this flag on itself, and the cases share one record, so a case would
    // otherwise inherit it from the one before.
    vux_flag[FLAG_HOMOTOPY_ON_FIRST_TRY] = 0;
    vux_flag[FLAG_NO_HOMOTOPY_ON_FIRST_TRY] = c.noHomotopyOnFirstTry;
    callbacks.homotopyMode = c.mode;
    system().homSupport = c.homSupport;
    lambdas.clear();
    modes.clear();
    provideLambda0System();
    bool failedOnce = false;
    equations = [&](SimulationData* d, ThreadData* t) {
      // The global path ends with a solve at lambda 1 too. `failedOnce` limits the error to the
      // first one, so that the path can finish.
      if (c.plainSolveFails && !failedOnce && d->simulationState->lambda == 1.0) {
        failedOnce = true;
        throwStreamPrint(t, "no convergence");
      }
    };
    int result = -99;
    stdoutOf([&] { ASSERT_TRUE(run("fmi", &result)); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(lambdas, c.lambdas);
    EXPECT_EQ(modes, c.modes);
    EXPECT_EQ(state.lambdaSteps, c.lambdaSteps);
    EXPECT_EQ(vux_flag[FLAG_HOMOTOPY_ON_FIRST_TRY], c.homotopyOnFirstTryAfter);
    // The mode that the plain try changed must be back, or the next run would follow a different
    // strategy.
    EXPECT_EQ(callbacks.homotopyMode, c.mode);
    EXPECT_EQ(state.initial, 0);
  }
}

TEST_F(InitializationTest, FailedFirstTryStartsTheHomotopyFromStartValues) {
  vux_flag[FLAG_NO_HOMOTOPY_ON_FIRST_TRY] = 1;
  system().homSupport = 1;
  provideLambda0System();
  bool failedOnce = false;
  equations = [&](SimulationData* d, ThreadData* t) {
    // Written before the error is raised. If the homotopy went on from what the failed try left,
    // the start system would see -50 and not the start value 1.
    d->timeSlices[0]->realValues[0] = -50.0;
    if (!failedOnce) {
      failedOnce = true;
      throwStreamPrint(t, "no convergence");
    }
  };
  int result = -99;
  const std::string out = stdoutOf([&] { ASSERT_TRUE(run("fmi", &result)); });
  EXPECT_EQ(out,
            "assert            | debug   | no convergence\n"
            "assert            | warning | Failed to solve the initialization problem without "
            "homotopy method. If homotopy is available the homotopy method is used now.\n");
  // The try saw the interface's x; the start system sees the start value.
  ASSERT_EQ(startsOfX.size(), 5u);
  EXPECT_EQ(startsOfX[0], 7.0);
  EXPECT_EQ(startsOfX[1], 1.0);
  // After the failed try the bound parameters and attributes are computed a second time, since the
  // return to start values has overwritten them. This time the phase is already on.
  const std::vector<Call> expectedStart = {
      {"updateBoundParameters", false},
      {"updateBoundVariableAttributes", false},
      {"initSpatialDistribution", false},
      {"fillStaticData", false},
      {"initialEquations", true},
      {"updateBoundParameters", true},
      {"updateBoundVariableAttributes", true},
      {"lambda0Equations", true},
  };
  ASSERT_GE(calls.size(), expectedStart.size());
  EXPECT_EQ(std::vector<Call>(calls.begin(), calls.begin() + expectedStart.size()), expectedStart);
}

TEST_F(InitializationTest, MissingStartSystemUsesTheInitialEquationsAtLambdaZero) {
  system().homSupport = 1;
  useStream[LOG_INIT_HOMOTOPY] = 1;
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/vux-init-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  vux_flag[FLAG_OUTPUT_PATH] = 1;
  // The flag keeps only a pointer, so `dir` has to live until the driver has returned.
  vux_flagValue[FLAG_OUTPUT_PATH] = dir;
  int result = -99;
  const std::string out = stdoutOf([&] { ASSERT_TRUE(run("fmi", &result)); });
  // Reached also when the assertion in the lambda fails, since that leaves only the lambda. `dir`
  // still holds the name needed for the expected text.
  std::filesystem::remove_all(dir);

  EXPECT_EQ(lambdas, (std::vector<double>{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}));
  const std::string path = std::string(dir) + "/Fake_Model_equidistant_global_homotopy.csv";
  EXPECT_EQ(out,
            "LOG_INIT_HOMOTOPY | info    | Homotopy mode 1: the global homotopy solves the "
            "initialization problem on the first try. Use -noHomotopyOnFirstTry to try without "
            "homotopy first.\n"
            "LOG_INIT_HOMOTOPY | info    | Global homotopy with equidistant step size started.\n"
            "LOG_INIT_HOMOTOPY | info    | The homotopy path will be exported to " +
                path +
                ".\n"
                "LOG_INIT_HOMOTOPY | info    | homotopy process\n"
                "|                 | |       | ---------------------------\n"
                "|                 | |       | | homotopy parameter lambda = 0\n"
                "|                 | warning | | No initialEquation_lambda0 was generated. Using "
                "normal initial equation system with lambda=0 instead.\n"
                "|                 | info    | | homotopy parameter lambda = 0 done\n"
                "|                 | |       | | ---------------------------\n"
                "|                 | |       | | homotopy parameter lambda = 0.333333\n"
                "|                 | |       | | homotopy parameter lambda = 0.333333 done\n"
                "|                 | |       | | ---------------------------\n"
                "|                 | |       | | homotopy parameter lambda = 0.666667\n"
                "|                 | |       | | homotopy parameter lambda = 0.666667 done\n"
                "|                 | |       | | ---------------------------\n"
                "|                 | |       | | homotopy parameter lambda = 1\n"
                "|                 | |       | | homotopy parameter lambda = 1 done\n"
                "|                 | |       | | ---------------------------\n");
  // The nested log blocks were all closed; a level left above 0 would indent later messages.
  EXPECT_EQ(level[LOG_INIT_HOMOTOPY], 0);
}

TEST_F(InitializationTest, GlobalHomotopyPathIsLogged) {
  system().homSupport = 1;
  provideLambda0System();
  equations = [](SimulationData* d, ThreadData*) {
    double* x = d->timeSlices[0]->realValues;
    // Ties x to lambda, so in each row after the first the first two columns must agree.
    x[0] = d->simulationState->lambda;
    x[1] = 2.0;
    x[2] = x[3] = x[4] = 0.0;
  };
  useStream[LOG_INIT_HOMOTOPY] = 1;
  char dir[] = "/tmp/vux-init-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  vux_flag[FLAG_OUTPUT_PATH] = 1;
  vux_flagValue[FLAG_OUTPUT_PATH] = dir;
  int result = -99;
  stdoutOf([&] { ASSERT_TRUE(run("fmi", &result)); });

  // The start system writes nothing, so its row holds the interface's values.
  std::stringstream text;
  {
    // Closed before the removal: Windows removes no open file.
    std::ifstream file(std::string(dir) + "/Fake_Model_equidistant_global_homotopy.csv");
    text << file.rdbuf();
  }
  std::filesystem::remove_all(dir);
  EXPECT_EQ(text.str(),
            "\"lambda\",\"x\",\"y\",\"der(x)\",\"der(y)\",\"z\"\n"
            "0,7,8,0.5,0.25,9\n"
            "0.3333333333333333,0.3333333333333333,2,0,0,0\n"
            "0.6666666666666666,0.6666666666666666,2,0,0,0\n"
            "1,1,2,0,0,0\n");
}

TEST_F(InitializationTest, GlobalHomotopyLogWithANameThatDoesNotFitIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "the directories of a name that long lie beyond the 260 characters that the "
                  "C++ library's file streams reach on Windows";
#endif
  system().homSupport = 1;
  provideLambda0System();
  useStream[LOG_INIT_HOMOTOPY] = 1;
  char dir[] = "/tmp/vux-init-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // A prefix under which the name, cut to its buffer, would end as
  // "<dir>/<prefix>_equidistant": an unrelated file that must stay as it is.
  const std::string cutSuffix = "_equidistant";
  // The cut name fills the buffer but for its terminator. Taking off the 12 characters of the
  // suffix leaves the length of directory, slash and prefix together.
  const size_t cutPrefixLength = HOMOTOPY_LOG_PATH_SIZE - 1 - cutSuffix.size();
  std::string prefix;
  // Built from directory levels of 200 characters, because file systems limit the length of a
  // single name. The loop ends once at most 250 characters are left for the file part.
  while (strlen(dir) + 1 + prefix.size() + 250 < cutPrefixLength) {
    prefix += std::string(200, 'd') + "/";
  }
  std::filesystem::create_directories(std::string(dir) + "/" + prefix);
  // Pads the prefix so that directory, slash and prefix have exactly `cutPrefixLength` characters.
  // One more or less and the cut name would miss the unrelated file.
  prefix += std::string(cutPrefixLength - strlen(dir) - 1 - prefix.size(), 'f');
  const std::string unrelated = std::string(dir) + "/" + prefix + cutSuffix;
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // driver runs.
  std::ofstream(unrelated) << "unrelated\n";
  // Borrows the string's buffer, so `prefix` must not change or go away from here on.
  md.modelFilePrefix = prefix.c_str();
  vux_flag[FLAG_OUTPUT_PATH] = 1;
  vux_flagValue[FLAG_OUTPUT_PATH] = dir;

  int result = -99;
  const std::string out = stdoutOf([&] { ASSERT_TRUE(run("fmi", &result)); });
  std::stringstream text;
  text << std::ifstream(unrelated).rdbuf();
  std::filesystem::remove_all(dir);

  EXPECT_EQ(text.str(), "unrelated\n");
  // Losing the log does not stop the path; all four solves take place.
  EXPECT_EQ(lambdas, (std::vector<double>{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}));
  EXPECT_NE(out.find("LOG_INIT_HOMOTOPY | info    | Global homotopy with equidistant step size "
                     "started.\n"
                     "LOG_INIT_HOMOTOPY | warning | The homotopy path is not exported: its file "
                     "name is too long.\n"
                     "LOG_INIT_HOMOTOPY | info    | homotopy process\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("will be exported"), std::string::npos);
}

TEST_F(InitializationTest, FailingGlobalHomotopyRaisesAndRestoresThePhase) {
  system().homSupport = 1;
  provideLambda0System();
  // A value that the path does not use, so finding it afterwards proves that it was restored.
  state.lambda = 0.75;
  equations = [](SimulationData* d, ThreadData* t) {
    // Lets the solves at 0 and 1/3 pass and stops the one at 2/3, so the path breaks off in the
    // middle.
    if (d->simulationState->lambda > 0.5) throwStreamPrint(t, "residual not finite");
  };
  int result = -99;
  const std::string out = stdoutOf([&] { EXPECT_FALSE(run("fmi", &result)); });
  // Two errors appear: the one from the equations, which the path catches, and the driver's own,
  // which leaves it.
  EXPECT_EQ(out,
            "assert            | debug   | residual not finite\n"
            "assert            | error   | Failed to solve the initialization problem with global "
            "homotopy with equidistant step size.\n"
            "assert            | debug   | Unable to solve initialization problem.\n");
  EXPECT_EQ(lambdas, (std::vector<double>{0.0, 1.0 / 3.0, 2.0 / 3.0}));
  EXPECT_EQ(state.lambdaSteps, 0);
  // Later evaluations must not run as if still initializing.
  EXPECT_EQ(state.initial, 0);
  EXPECT_EQ(state.lambda, 0.75);
  // The path's own recovery point is gone; a pointer left behind would lead a later error into a
  // stack frame that no longer exists.
  EXPECT_EQ(td.simulationJumpBuffer, nullptr);
  EXPECT_EQ(calls.back(), (Call{"initialEquations", true}));
}

TEST_F(InitializationTest, FailingAdaptivePathPropagates) {
  callbacks.homotopyMode = 2;
  system().homSupport = 1;
  provideLambda0System();
  useStream[LOG_INIT_HOMOTOPY] = 1;
  // Fails on each call, so both the plain try and the first solve of the initial equations on the
  // adaptive path raise.
  equations = [](SimulationData*, ThreadData* t) { throwStreamPrint(t, "no convergence"); };
  int result = -99;
  const std::string out = stdoutOf([&] { EXPECT_FALSE(run("fmi", &result)); });
  EXPECT_EQ(out,
            "LOG_INIT_HOMOTOPY | info    | Try to solve the initialization problem without "
            "homotopy first.\n"
            "assert            | debug   | no convergence\n"
            "assert            | warning | Failed to solve the initialization problem without "
            "homotopy method. If homotopy is available the homotopy method is used now.\n"
            "LOG_INIT_HOMOTOPY | info    | Global homotopy with adaptive step size started.\n"
            "LOG_INIT_HOMOTOPY | info    | homotopy process\n"
            "|                 | |       | ---------------------------\n"
            "|                 | |       | | solve simplified lambda0-DAE\n"
            "|                 | |       | | solving simplified lambda0-DAE done\n"
            "|                 | |       | | ---------------------------\n"
            "assert            | debug   | no convergence\n");
  EXPECT_EQ(modes, (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(callbacks.homotopyMode, 2);
  // Back at 0 although the error left from within the homotopy's log block.
  EXPECT_EQ(level[LOG_INIT_HOMOTOPY], 0);
  EXPECT_EQ(state.initial, 0);
  EXPECT_EQ(state.lambda, 1.0);
}

// Without homotopy support there is nothing to fall back on, so the error of the only solve leaves
// the driver unchanged and without a second message.
TEST_F(InitializationTest, ErrorInTheInitialEquationsPropagatesWithThePhaseRestored) {
  state.lambda = 0.5;
  equations = [](SimulationData*, ThreadData* t) {
    throwStreamPrint(t, "Solving non-linear system 33 failed at time=0.");
  };
  int result = -99;
  const std::string out = stdoutOf([&] { EXPECT_FALSE(run("fmi", &result)); });
  EXPECT_EQ(out, "assert            | debug   | Solving non-linear system 33 failed at time=0.\n");
  EXPECT_EQ(result, -99);
  EXPECT_EQ(state.initial, 0);
  EXPECT_EQ(state.lambda, 0.5);
  EXPECT_EQ(calls.back(), (Call{"initialEquations", true}));
}

TEST_F(InitializationTest, SampleTimesFromTheStartTime) {
  struct Case {
    double startTime;
    double expected0;
    double expected1;
    double nextEvent;
  };
  // Sample 0 starts at 0, sample 1 at 0.5, both with interval 1.
  const Case cases[] = {
      {0.3, 1.0, 0.5, 0.5},
      {0.0, 0.0, 0.5, 0.0},  // a start at the start time itself
      {0.5, 1.0, 0.5, 0.5},
      {2.25, 3.0, 2.5, 2.5},
  };
  rebuild(Shape{.nSamples = 2});
  // Index, start and interval, written after the rebuild because it replaces `md`.
  md.samples[0] = {0, 0.0, 1.0};
  md.samples[1] = {1, 0.5, 1.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startTime);
    calls.clear();
    initSample(&data, &td, c.startTime, 100.0);
    EXPECT_EQ(calls, (std::vector<Call>{{"initSample", false}}));
    EXPECT_EQ(state.nextSampleTimes[0], c.expected0);
    EXPECT_EQ(state.nextSampleTimes[1], c.expected1);
    EXPECT_EQ(state.nextSampleEvent, c.nextEvent);
  }
}

TEST_F(InitializationTest, DriverComputesSampleTimesFromTheStartTime) {
  rebuild(Shape{.nSamples = 2});
  md.samples[0] = {0, 0.0, 1.0};
  md.samples[1] = {1, 0.5, 1.0};
  // Set after the rebuild, which clears `state`. With 0.3 the sample at 0 has passed, so its next
  // time is 1.
  state.startTime = 0.3;
  int result = -99;
  ASSERT_TRUE(run("fmi", &result));
  EXPECT_EQ(state.nextSampleTimes[0], 1.0);
  EXPECT_EQ(state.nextSampleTimes[1], 0.5);
  EXPECT_EQ(state.nextSampleEvent, 0.5);
}

TEST_F(InitializationTest, NoSamplesGiveNoNextSampleEvent) {
  // A leftover value that must be replaced even when there are no samples. The check uses isnan
  // because NaN compares unequal even to itself.
  state.nextSampleEvent = 4.0;
  int result = -99;
  ASSERT_TRUE(run("fmi", &result));
  EXPECT_TRUE(std::isnan(state.nextSampleEvent));
}

TEST_F(InitializationTest, SolutionListing) {
  useStream[LOG_SOTI] = 1;
  // Pre values are set by hand, as the listing is called without an initialization before it.
  // Those not set here, such as y's, are listed as 0.
  state.realPre[0] = 6.5;
  state.integerPre[0] = 2;
  state.booleanPre[0] = 1;
  assignRecordString(&state.stringPre[0], jex_mk_scon("idle"));
  const std::string out = stdoutOf([&] { dumpInitialSolution(&data); });
  // The numbers run on through states, derivatives and other reals, from 1 to 5, and start again
  // at 1 for each other type.
  EXPECT_EQ(out,
            "LOG_SOTI          | info    | ### SOLUTION OF THE INITIALIZATION ###\n"
            "|                 | |       | | states variables\n"
            "|                 | |       | | | [1] Real x(start=1, nominal=1) = 7 (pre: 6.5)\n"
            "|                 | |       | | | [2] Real y(start=2, nominal=10) = 8 (pre: 0)\n"
            "|                 | |       | | derivatives variables\n"
            "|                 | |       | | | [3] Real der(x) = 0.5 (pre: 0)\n"
            "|                 | |       | | | [4] Real der(y) = 0.25 (pre: 0)\n"
            "|                 | |       | | other real variables\n"
            "|                 | |       | | | [5] Real z(start=5, nominal=100) = 9 (pre: 0)\n"
            "|                 | |       | | integer variables\n"
            "|                 | |       | | | [1] Integer n(start=3) = -6 (pre: 2)\n"
            "|                 | |       | | boolean variables\n"
            "|                 | |       | | | [1] Boolean on(start=true) = false (pre: true)\n"
            "|                 | |       | | string variables\n"
            "|                 | |       | | | [1] String mode(start=\"idle\") = \"busy\" (pre: "
            "\"idle\")\n");
  EXPECT_EQ(level[LOG_SOTI], 0);
}

TEST_F(InitializationTest, ListingWithoutStatesOrOtherKinds) {
  useStream[LOG_SOTI] = 1;
  // A group without members is left out together with its heading.
  rebuild(Shape{.nStates = 0, .nRealVars = 1, .nIntVars = 0, .nBoolVars = 0, .nStringVars = 0});
  const std::string out = stdoutOf([&] { dumpInitialSolution(&data); });
  EXPECT_EQ(out,
            "LOG_SOTI          | info    | ### SOLUTION OF THE INITIALIZATION ###\n"
            "|                 | |       | | other real variables\n"
            "|                 | |       | | | [1] Real x(start=1, nominal=1) = 7 (pre: 0)\n");
}

TEST_F(InitializationTest, ParameterListingOnlyOnItsStream) {
  const std::string quiet = stdoutOf([&] { dumpInitialSolution(&data); });
  EXPECT_EQ(quiet, "");
  useStream[LOG_INIT_V] = 1;
  const std::string out = stdoutOf([&] { dumpInitialSolution(&data); });
  // Shows the current value -1 next to the start value 4, so the two cannot be confused.
  EXPECT_EQ(out,
            "LOG_INIT_V        | info    | parameter values\n"
            "|                 | |       | | real parameters\n"
            "|                 | |       | | | [1] parameter Real p(start=4, fixed=true) = -1\n");
}

TEST_F(InitializationTest, HomotopyLogFilePath) {
  useStream[LOG_INIT_HOMOTOPY] = 1;
  // The call passes no length, so the buffer has to have this size.
  char buffer[HOMOTOPY_LOG_PATH_SIZE];
  bool fits = false;
  std::string out = stdoutOf([&] { fits = homotopy_log_file_path(buffer, "suffix.csv", &md); });
  EXPECT_TRUE(fits);
  EXPECT_STREQ(buffer, "Fake_Model_suffix.csv");
  EXPECT_EQ(out,
            "LOG_INIT_HOMOTOPY | info    | The homotopy path will be exported to "
            "Fake_Model_suffix.csv.\n");

  vux_flag[FLAG_OUTPUT_PATH] = 1;
  vux_flagValue[FLAG_OUTPUT_PATH] = "results/run";
  stdoutOf([&] { homotopy_log_file_path(buffer, "suffix.csv", &md); });
  EXPECT_STREQ(buffer, "results/run/Fake_Model_suffix.csv");

  // The prefix alone is as long as the whole buffer, which leaves no room even for the terminator.
  const std::string longPrefix(HOMOTOPY_LOG_PATH_SIZE, 'p');
  md.modelFilePrefix = longPrefix.c_str();
  out = stdoutOf([&] { fits = homotopy_log_file_path(buffer, "suffix.csv", &md); });
  EXPECT_FALSE(fits);
  // A refused name leaves an empty string, not the path from the call before and not a cut one.
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(out,
            "LOG_INIT_HOMOTOPY | warning | The homotopy path is not exported: its file name is too "
            "long.\n");
}

TEST_F(InitializationTest, UnwritableHomotopyLogRaises) {
  const std::string out = stdoutOf([&] {
    EXPECT_FALSE(jex_protect(&td, Protect::Both, ERROR_SIMULATION, [&] {
      // The directory does not exist, so the file cannot be opened. That raises an error, unlike a
      // name that is too long, which only gives a warning.
      log_homotopy_lambda_vars(&data, &td, "/nonexistent-dir/log.csv", ",", 0.5, 0);
    }));
  });
  EXPECT_EQ(out, "assert            | debug   | Could not write to `/nonexistent-dir/log.csv`.\n");
}

}  // namespace
