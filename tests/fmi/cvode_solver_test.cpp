/*
 * Exercises the CVODE wrapper from configuration through stepping to teardown against a two-state
 * fake model whose exact solution is known. The fixture wires plain structs into one simulation
 * record, so its pointers must be in place before create() hands them to the solver. A step then
 * runs from stepTo() into cvode_solver_fmi_step, CVODE, the wrapper's callbacks and finally the
 * fake model functions, which record what they saw in the file-scope probe. Results are judged by
 * comparing states with the analytic curve, captured output with expected text, and CVODE's
 * counters with the configured limits. Error tests also check that the context, error stage and
 * recovery points are put back.
 */
#include "fmi/cvode_solver.h"

#include <cvode/cvode.h>
#include <gtest/gtest.h>
#include <nvector/nvector_serial.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>

#include "fmi/cosim_solver.h"
#include "simulation/model_callbacks.h"
#include "simulation/options.h"
#include "simulation/simulation_asserts.h"
#include "simulation/simulation_data.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"

namespace {

// The fake model: dx0/dt = -x0 / 5.7 and dx1/dt = x0 / 5.7, so
// x0(t) = x0(t0) e^(-(t - t0) / 5.7) and x0 + x1 stays constant.
constexpr double kTau = 5.7;

// Exact x0 after `elapsed` time units from `start`. For example decayed(300, 0.5) is 300
// e^(-0.0877), about 274.8.
double decayed(double start, double elapsed) { return start * std::exp(-elapsed / kTau); }

// Raise fails through throwStreamPrint and Assert through the assertion hook. They are kept apart
// because they unwind differently, and the right-hand side has to catch both.
enum class Failure { None, Raise, Assert };

// What the fake model saw, and how it is told to fail.
struct ModelProbe {
  // The context and stage fields start at -1 and keep it until the matching callback has run, so a
  // callback that was not reached is not mistaken for one that ran in context or stage 0.
  int odeCalls = 0;
  int contextInOde = -1;
  int stageInOde = -1;
  int contextInRoots = -1;
  int stageInRoots = -1;
  int jacobianInits = 0;
  AnalyticJacobian* jacobianSeen = nullptr;
  bool jacobianInitRaises = false;
  Failure failure = Failure::None;
  // Has an effect only while `failure` is set. With the default 0.0 the very first evaluation
  // fails; with 1.5 the model works until CVODE tries a time of 1.5 or more.
  double failFrom = 0.0;  // the ODE fails from this time on
};

// File-scope because the model callbacks are plain functions with no argument to carry test data.
// SetUp resets it, so counts do not leak from one test into the next.
ModelProbe probe;

// Reads the states from slots 0 and 1 and writes their derivatives to slots 2 and 3. Context and
// stage are recorded before the failure check, so tests can read them even when the function does
// not return.
int decayODE(SimulationData* data, ThreadData* threadData) {
  ++probe.odeCalls;
  probe.contextInOde = data->simulationState->currentContext;
  probe.stageInOde = threadData->currentErrorStage;
  TimeSlice* slice = data->timeSlices[0];
  // The slice time is the time CVODE is evaluating at, as the right-hand side sets it before the
  // call. Trial evaluations ahead of the last accepted step can therefore trigger the failure too.
  if (probe.failure != Failure::None && slice->time >= probe.failFrom) {
    if (probe.failure == Failure::Raise) {
      throwStreamPrint(threadData, "model failed at time %g", slice->time);
    }
    // Reached for Failure::Assert alone, since throwStreamPrint unwinds and does not return here.
    vux_assert(threadData, dummyFILE_INFO, "wall temperature out of range");
  }
  double* v = slice->realValues;
  // The two derivatives are opposite, which keeps x0 + x1 at 580 with the fixture's start values.
  // At x0 = 300 they are about -52.6 and +52.6.
  v[2] = -v[0] / kTau;
  v[3] = v[0] / kTau;
  return 0;
}

// Counts the call and keeps the pointer before it may raise, so both are known after a failed
// creation as well.
int initialJacobianA(SimulationData*, ThreadData* threadData, AnalyticJacobian* jacobian) {
  ++probe.jacobianInits;
  probe.jacobianSeen = jacobian;
  if (probe.jacobianInitRaises) throwStreamPrint(threadData, "no Jacobian");
  return 0;
}

int zeroCrossingEquations(SimulationData*, ThreadData*) { return 0; }

// The single crossing function is time - 2, negative before t = 2 and positive after it, so an
// integration from 0 past 2 meets exactly one root. It does not depend on the states.
int zeroCrossings(SimulationData* data, ThreadData* threadData, double* gout) {
  probe.contextInRoots = data->simulationState->currentContext;
  probe.stageInRoots = threadData->currentErrorStage;
  gout[0] = data->timeSlices[0]->time - 2.0;
  return 0;
}

// Owns the whole simulation record as members and connects them by pointer. TearDown releases the
// solver while those members are still alive, which matters because the solver's state vector
// points into values_.
class CvodeSolverTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    probe = ModelProbe{};
    slice_.realValues = values_.data();
    slices_[0] = &slice_;
    // With the tolerance of 1e-6 below, a nominal of 300 gives an absolute tolerance of 3e-4. The
    // bound of 3e-3 used by several stepping tests is ten times that.
    descriptors_[0].nominal = 300.0;
    descriptors_[1].nominal = 300.0;
    model_.realVarDescriptors = descriptors_.data();
    model_.nStates = 2;
    // Two states followed by their two derivatives, matching the slots the fake model functions
    // use.
    model_.nRealVars = 4;
    model_.nZeroCrossings = 1;
    state_.startTime = 0.0;
    state_.tolerance = 1e-6;
    // The resting value. Tests look for it after a call to prove that the solver put the context
    // back after switching it for a callback.
    state_.currentContext = CONTEXT_ALGEBRAIC;
    state_.analyticJacobians = jacobians_.data();
    callbacks_.functionODE = decayODE;
    callbacks_.initialAnalyticJacobianA = initialJacobianA;
    // Index 1 of the two Jacobians, not 0, so that a wrapper ignoring the index would hand over
    // the wrong element and be noticed.
    callbacks_.jacobianIndexA = 1;
    callbacks_.function_ZeroCrossingsEquations = zeroCrossingEquations;
    callbacks_.function_ZeroCrossings = zeroCrossings;
    data_.timeSlices = slices_.data();
    data_.modelDescription = &model_;
    data_.simulationState = &state_;
    data_.callbacks = &callbacks_;
    threadData_.simulationData = &data_;
    jex_setThreadData(&threadData_);
    solverInfo_.cvodeData = &cvode_;
  }

  void TearDown() override {
    // Releases whatever a test left, also after a failed creation.
    useStream[LOG_SOLVER_V] = 0;
    // Also runs when a test has already released the solver or did not create one, so
    // deinitialization has to accept a cleared or zero-initialized record.
    cvode_solver_deinitial(&cvode_);
    RuntimeTest::TearDown();
  }

  // The default isFMI = 1 leaves CVODE's root finding off. Passing 0 turns it on unless the
  // noRootFinding flag is given.
  int create(int isFMI = 1) {
    return cvode_solver_initial(&data_, &threadData_, &solverInfo_, &cvode_, isFMI);
  }

  // One CVODE sub-interval with the co-simulation step's bookkeeping around
  // it: states into the buffer, and on success the new time and states.
  int stepTo(double target) {
    // The step takes its states from this buffer and returns them in it, so changes a test made to
    // values_ have to be copied in first.
    buffer_ = {values_[0], values_[1]};
    const int result =
        cvode_solver_fmi_step(&data_, &threadData_, &solverInfo_, target, buffer_.data());
    // After a failure nothing is copied back and didEventStep keeps its value. After a success the
    // flag is cleared, so one event causes one restart and the next step continues the running
    // integration.
    if (result == 0) {
      slice_.time = target;
      values_[0] = buffer_[0];
      values_[1] = buffer_[1];
      solverInfo_.didEventStep = 0;
    }
    return result;
  }

  // Runs `body` under an outermost recovery point; false when an error
  // reached it.
  template <class Body>
  bool protectedRun(Body&& body) {
    return jex_protect(&threadData_, Protect::Both, kKeepStage, body);
  }

  // Start states 300 and 280, then the two derivative slots.
  std::array<double, 4> values_{300.0, 280.0, 0.0, 0.0};
  std::array<double, 2> buffer_{};
  TimeSlice slice_{};
  std::array<TimeSlice*, 1> slices_{};
  std::array<RealVarDescriptor, 4> descriptors_{};
  ModelDescription model_{};
  SimulationState state_{};
  std::array<AnalyticJacobian, 2> jacobians_{};
  ModelCallbacks callbacks_{};
  SimulationData data_{};
  ThreadData threadData_{};
  CoSimSolverInfo solverInfo_{};
  // Value-initialized, so the pointers are null before create() and TearDown can pass the record
  // to the deinitializer in tests that only call cvodeGetConfig.
  CvodeSolverData cvode_{};
};

// ---------------------------------------------------------------------------
// Configuration

TEST_F(CvodeSolverTest, CreationWithDefaultsReportsItsConfiguration) {
  useStream[LOG_SOLVER] = 1;
  useStream[LOG_SOLVER_V] = 1;
  int result = -1;
  // `result` starts at -1, which cannot be mistaken for success if the call inside the capture
  // does not complete. The expected text fixes both the wording and the order of the report.
  const std::string output = vux_test::stdoutOf([&] { result = create(); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(output,
            "LOG_SOLVER_V      | info    | ### Start initialize of CVODE solver ###\n"
            "LOG_SOLVER        | info    | CVODE linear multistep method CV_BDF\n"
            "LOG_SOLVER        | info    | CVODE maximum integration order CV_ITER_NEWTON\n"
            "LOG_SOLVER        | info    | CVODE use equidistant time grid YES\n"
            "LOG_SOLVER        | info    | CVODE Using relative error tolerance 1.000000e-06\n"
            "LOG_SOLVER        | info    | CVODE Using dense internal linear solver "
            "SUNLinSol_Dense.\n"
            "LOG_SOLVER        | info    | CVODE Use internal dense numeric jacobian method.\n"
            "LOG_SOLVER        | info    | CVODE uses internal root finding method NO\n"
            "LOG_SOLVER        | info    | CVODE maximum absolut step size 0\n"
            "LOG_SOLVER        | info    | CVODE initial step size is set automatically\n"
            "LOG_SOLVER        | info    | CVODE maximum integration order 5\n"
            "LOG_SOLVER        | info    | CVODE maximum number of nonlinear convergence failures "
            "permitted during one step 10\n"
            "LOG_SOLVER        | info    | CVODE BDF stability limit detection algorithm OFF\n"
            "LOG_SOLVER_V      | info    | ### Finished initialize of CVODE solver successfully "
            "###\n");

  EXPECT_EQ(cvode_.multistepMethod, CVODE_LMM_BDF);
  EXPECT_EQ(cvode_.iterationKind, CV_ITER_NEWTON);
  EXPECT_EQ(cvode_.internalSteps, 0);
  EXPECT_EQ(cvode_.jacobianMethod, JAC_INTERNAL_NUMERICAL);
  EXPECT_EQ(cvode_.minStepSize, 1e-12);
  // Zero means no upper limit on the step to CVODE. Zero for the initial step below likewise
  // leaves the choice to CVODE.
  EXPECT_EQ(cvode_.maxStepSize, 0.0);
  EXPECT_EQ(cvode_.initialStepSize, 0.0);
  // The highest order CVODE supports for BDF; for Adams it is 12.
  EXPECT_EQ(cvode_.maxOrder, 5);
  EXPECT_EQ(cvode_.maxConvergenceFailures, 10);
  EXPECT_EQ(cvode_.stabilityLimitDetection, 0);
  EXPECT_EQ(cvode_.rootFindingOn, 0);
  EXPECT_EQ(solverInfo_.rootFinding, 0);
  // Creation only prepares the solver. The first step initializes it from the time and states it
  // finds then, which lets tests change both after create().
  EXPECT_EQ(cvode_.isInitialized, 0);
  EXPECT_EQ(cvode_.stateCount, 2);
  // The Newton iteration works with the dense linear solver, so the fixed-point solver and its
  // vector are not created.
  EXPECT_EQ(cvode_.fixedPointSolver, nullptr);
  EXPECT_EQ(cvode_.fixedPointVector, nullptr);
  // The state vector wraps the current time slice; it does not copy it.
  EXPECT_EQ(N_VGetArrayPointer(cvode_.stateVector), values_.data());
  // The Jacobian A is prepared at the model's index, once.
  EXPECT_EQ(probe.jacobianInits, 1);
  EXPECT_EQ(probe.jacobianSeen, &jacobians_[1]);
}

// The tolerance is the magnitude of the nominal, with a floor of 1e-32, times the relative
// tolerance. A nominal of -50 gives 5e-5, and a nominal of 0 gives 1e-38 and not an absolute
// tolerance of exactly zero.
TEST_F(CvodeSolverTest, AbsoluteTolerancesScaleTheNominalMagnitude) {
  descriptors_[0].nominal = -50.0;
  descriptors_[1].nominal = 0.0;
  create();
  const double* tolerances = N_VGetArrayPointer(cvode_.absoluteTolerances);
  // Exact comparison works because the expected value is formed by the same multiplication.
  EXPECT_EQ(tolerances[0], 50.0 * 1e-6);
  EXPECT_EQ(tolerances[1], 1e-32 * 1e-6);
}

TEST_F(CvodeSolverTest, AbsoluteToleranceOfTheDefaultNominal) {
  create();
  const double* tolerances = N_VGetArrayPointer(cvode_.absoluteTolerances);
  EXPECT_EQ(tolerances[0], 300.0 * 1e-6);
  EXPECT_EQ(tolerances[1], 300.0 * 1e-6);
}

// One row of flags and the configuration they must lead to. An expected value can depend on
// several inputs: the default iteration and the maximum order follow from the multistep method,
// and root finding from isFMI together with noRootFinding.
struct ConfigCase {
  const char* multistep;  // flag values; null: not given
  const char* iteration;
  const char* initialStep;
  bool noRootFinding;
  int isFMI;
  int32_t expectedMethod;
  int32_t expectedIteration;
  int32_t expectedMaxOrder;
  double expectedInitialStep;
  int32_t expectedRootFinding;
};

// Sets presence and value together. A null value clears the flag, so one table row does not
// inherit what the row before it had set.
void setFlag(int flag, const char* value) {
  vux_flag[flag] = value != nullptr ? 1 : 0;
  vux_flagValue[flag] = value;
}

TEST_F(CvodeSolverTest, ConfigurationFollowsTheFlags) {
  // CV_ADAMS alone selects fixed-point iteration, but an explicit iteration flag wins over that
  // default. An initial step of 1e-13 is accepted although it lies below the minimum step of
  // 1e-12; the limit for refusal is lower, as 1e-14 raises in UnusableFlagValuesRaise. The last
  // two rows show that root finding needs isFMI = 0 and no noRootFinding flag.
  const ConfigCase cases[] = {
      {nullptr, nullptr, nullptr, false, 1, CVODE_LMM_BDF, CV_ITER_NEWTON, 5, 0.0, 0},
      {"CV_ADAMS", nullptr, nullptr, false, 1, CVODE_LMM_ADAMS, CV_ITER_FIXED_POINT, 12, 0.0, 0},
      {"CV_ADAMS", "CV_ITER_NEWTON", nullptr, false, 1, CVODE_LMM_ADAMS, CV_ITER_NEWTON, 12, 0.0,
       0},
      {"CV_BDF", "CV_ITER_FIXED_POINT", nullptr, false, 1, CVODE_LMM_BDF, CV_ITER_FIXED_POINT, 5,
       0.0, 0},
      {nullptr, nullptr, "0.25", false, 1, CVODE_LMM_BDF, CV_ITER_NEWTON, 5, 0.25, 0},
      {nullptr, nullptr, "1e-13", false, 1, CVODE_LMM_BDF, CV_ITER_NEWTON, 5, 1e-13, 0},
      {nullptr, nullptr, nullptr, false, 0, CVODE_LMM_BDF, CV_ITER_NEWTON, 5, 0.0, 1},
      {nullptr, nullptr, nullptr, true, 0, CVODE_LMM_BDF, CV_ITER_NEWTON, 5, 0.0, 0},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.multistep ? c.multistep : "-") << " " << (c.iteration ? c.iteration : "-")
                 << " " << (c.initialStep ? c.initialStep : "-") << " noRootFinding "
                 << c.noRootFinding << " isFMI " << c.isFMI);
    setFlag(FLAG_CVODE_LINEAR_MULTISTEP_METHOD, c.multistep);
    setFlag(FLAG_CVODE_NONLINEAR_SOLVER_ITERATION, c.iteration);
    setFlag(FLAG_INITIAL_STEP_SIZE, c.initialStep);
    vux_flag[FLAG_NO_ROOT_FINDING] = c.noRootFinding ? 1 : 0;
    // Values no configuration leaves behind.
    CvodeSolverData config{};
    // Each value differs from the one expected below, so the checks prove that cvodeGetConfig
    // writes these fields itself, including those whose result is 0.
    config.internalSteps = 1;
    config.jacobianMethod = JAC_SYMBOLICAL;
    config.minStepSize = 7.0;
    config.maxStepSize = 7.0;
    config.initialStepSize = 7.0;
    config.maxConvergenceFailures = 7;
    config.stabilityLimitDetection = 1;
    config.rootFindingOn = 7;

    // Called directly and not through create(), so no CVODE objects come into being and the local
    // record needs no release.
    cvodeGetConfig(&config, &threadData_, c.isFMI);

    EXPECT_EQ(config.multistepMethod, c.expectedMethod);
    EXPECT_EQ(config.iterationKind, c.expectedIteration);
    EXPECT_EQ(config.maxOrder, c.expectedMaxOrder);
    EXPECT_EQ(config.initialStepSize, c.expectedInitialStep);
    EXPECT_EQ(config.rootFindingOn, c.expectedRootFinding);
    EXPECT_EQ(config.internalSteps, 0);
    EXPECT_EQ(config.jacobianMethod, JAC_INTERNAL_NUMERICAL);
    EXPECT_EQ(config.minStepSize, 1e-12);
    EXPECT_EQ(config.maxStepSize, 0.0);
    EXPECT_EQ(config.maxConvergenceFailures, 10);
    EXPECT_EQ(config.stabilityLimitDetection, 0);
  }
}

// Neither the unusual method pairing nor the ignored flags stop the configuration: the info lines
// still report CV_ADAMS with CV_ITER_NEWTON as requested. The warning about the pairing comes
// before those lines, while the grid and Jacobian warnings appear where their setting is handled.
TEST_F(CvodeSolverTest, IgnoredAndIllMatchedFlagsWarnOnTheSolverStream) {
  useStream[LOG_SOLVER] = 1;
  setFlag(FLAG_CVODE_LINEAR_MULTISTEP_METHOD, "CV_ADAMS");
  setFlag(FLAG_CVODE_NONLINEAR_SOLVER_ITERATION, "CV_ITER_NEWTON");
  vux_flag[FLAG_NO_EQUIDISTANT_TIME_GRID] = 1;
  setFlag(FLAG_JACOBIAN, "coloredSymbolical");
  CvodeSolverData config{};
  const std::string output = vux_test::stdoutOf([&] { cvodeGetConfig(&config, &threadData_, 1); });
  EXPECT_EQ(
      output,
      "LOG_SOLVER        | warning | Combination of CV_ADAMS and CV_ITER_NEWTON not "
      "recommended.\n"
      "LOG_SOLVER        | warning | Use simflags cvodeLinearMultistepMethod and "
      "cvodeNonlinearSolverIteration to set.\n"
      "LOG_SOLVER        | warning | Use (CV_BDF, CV_NEWTON) for stiff problems (Default) "
      "or\n"
      "LOG_SOLVER        | warning | Use (CV_ADAMS, CV_FUNCTIONAL) for nonstiff problems.\n"
      "LOG_SOLVER        | info    | CVODE linear multistep method CV_ADAMS\n"
      "LOG_SOLVER        | info    | CVODE maximum integration order CV_ITER_NEWTON\n"
      "LOG_SOLVER        | warning | Ignoring user supplied flag \"noEquidistantTimeGrid\", "
      "using equidistant time grid.\n"
      "LOG_SOLVER        | info    | CVODE use equidistant time grid YES\n"
      "LOG_SOLVER        | warning | Ignoring user supplied flag \"coloredSymbolical\", using "
      "internal dense Jacobian of CVODE.\n");
}

TEST_F(CvodeSolverTest, WarningsNeedTheSolverStreamOrAllWarnings) {
  setFlag(FLAG_CVODE_LINEAR_MULTISTEP_METHOD, "CV_BDF");
  setFlag(FLAG_CVODE_NONLINEAR_SOLVER_ITERATION, "CV_ITER_FIXED_POINT");
  CvodeSolverData config{};
  EXPECT_EQ(vux_test::stdoutOf([&] { cvodeGetConfig(&config, &threadData_, 1); }), "");
  // Lets warnings through while the solver stream stays off. The info lines remain hidden, so just
  // the four warning lines about the pairing appear.
  showAllWarnings = 1;
  EXPECT_EQ(vux_test::stdoutOf([&] { cvodeGetConfig(&config, &threadData_, 1); }),
            "LOG_SOLVER        | warning | Combination of CV_BDF and CV_ITER_FIXED_POINT not "
            "recommended.\n"
            "LOG_SOLVER        | warning | Use simflags cvodeLinearMultistepMethod and "
            "cvodeNonlinearSolverIteration to set.\n"
            "LOG_SOLVER        | warning | Use (CV_BDF, CV_NEWTON) for stiff problems (Default) "
            "or\n"
            "LOG_SOLVER        | warning | Use (CV_ADAMS, CV_FUNCTIONAL) for nonstiff problems.\n");
}

// `output` is the complete text up to the raise, so it also shows how far the configuration got
// before it stopped.
struct ConfigErrorCase {
  int flag;
  const char* value;
  const char* output;
};

TEST_F(CvodeSolverTest, UnusableFlagValuesRaise) {
  // A bad method or iteration fails before the first info line, while a bad step size fails after
  // the method, iteration and grid have been reported. The nan row needs a check that NaN cannot
  // pass: ordered comparisons with NaN are false, so a plain `step < limit` would let it through.
  const ConfigErrorCase cases[] = {
      {FLAG_CVODE_LINEAR_MULTISTEP_METHOD, "CV_FOO",
       "LOG_SOLVER        | warning | Unrecognized linear multistep method CV_FOO for CVODE, "
       "current options are:\n"
       "|                 | |       | | CV_ADAMS [Adams-Moulton linear multistep method. Use "
       "together with CV_ITER_FIXED_POINT for nonstiff problems.]\n"
       "|                 | |       | | CV_BDF [BDF linear multistep method. Use together with "
       "CV_ITER_NEWTON for stiff problems. Default option.]\n"
       "assert            | debug   | Unrecognized linear multistep method CV_FOO for CVODE.\n"},
      {FLAG_CVODE_NONLINEAR_SOLVER_ITERATION, "CV_FUNCTIONAL",
       "LOG_SOLVER        | warning | Unrecognized type of nonlinear solver iteration "
       "CV_FUNCTIONAL for CVODE, current options are:\n"
       "|                 | |       | | CV_ITER_FIXED_POINT [Nonlinear system solution through "
       "fixed-point iterations]\n"
       "|                 | |       | | CV_ITER_NEWTON [Nonlinear system solution through Newton "
       "iterations]\n"
       "assert            | debug   | Unrecognized type of nonlinear solver iteration "
       "CV_FUNCTIONAL for CVODE.\n"},
      {FLAG_INITIAL_STEP_SIZE, "1e-14",
       "LOG_SOLVER        | info    | CVODE linear multistep method CV_BDF\n"
       "LOG_SOLVER        | info    | CVODE maximum integration order CV_ITER_NEWTON\n"
       "LOG_SOLVER        | info    | CVODE use equidistant time grid YES\n"
       "assert            | debug   | Selected initial step size 1.000000e-14 is too small.\n"},
      {FLAG_INITIAL_STEP_SIZE, "nan",
       "LOG_SOLVER        | info    | CVODE linear multistep method CV_BDF\n"
       "LOG_SOLVER        | info    | CVODE maximum integration order CV_ITER_NEWTON\n"
       "LOG_SOLVER        | info    | CVODE use equidistant time grid YES\n"
       "assert            | debug   | Selected initial step size nan is too small.\n"},
      {FLAG_INITIAL_STEP_SIZE, "-1",
       "LOG_SOLVER        | info    | CVODE linear multistep method CV_BDF\n"
       "LOG_SOLVER        | info    | CVODE maximum integration order CV_ITER_NEWTON\n"
       "LOG_SOLVER        | info    | CVODE use equidistant time grid YES\n"
       "assert            | debug   | Selected initial step size -1.000000e+00 is too small.\n"},
  };
  for (const ConfigErrorCase& c : cases) {
    SCOPED_TRACE(c.value);
    // Clears the flags, streams and other process-wide state left by the previous row. The solver
    // stream and the thread data must therefore be set again before the next call.
    vux_test::resetProcessState();
    useStream[LOG_SOLVER] = 1;
    jex_setThreadData(&threadData_);
    setFlag(c.flag, c.value);
    CvodeSolverData config{};
    // Starts as true, so a false afterwards shows that the error really unwound to the recovery
    // point in protectedRun.
    bool completed = true;
    const std::string output = vux_test::stdoutOf(
        [&] { completed = protectedRun([&] { cvodeGetConfig(&config, &threadData_, 1); }); });
    EXPECT_FALSE(completed);
    EXPECT_EQ(output, c.output);
    // The list of options is printed at a deeper nesting level. The raise must not leave that
    // level open, or later messages on the stream would come out indented.
    EXPECT_EQ(level[LOG_SOLVER], 0);
  }
}

TEST_F(CvodeSolverTest, CreationStoppedHalfWayLeavesARecordTeardownReleases) {
  probe.jacobianInitRaises = true;
  bool completed = true;
  vux_test::stdoutOf([&] { completed = protectedRun([&] { create(); }); });
  EXPECT_FALSE(completed);
  // Shows that the linear solver existed when the Jacobian initialization raised, so there is
  // something to release in a record that was not completed.
  EXPECT_NE(cvode_.linearSolver, nullptr);
  // TearDown will deinitialize the same record again, which relies on the pointers having been
  // reset to null here.
  EXPECT_EQ(cvode_solver_deinitial(&cvode_), 0);
  EXPECT_EQ(cvode_.cvodeMemory, nullptr);
  EXPECT_EQ(cvode_.linearSolver, nullptr);
  EXPECT_EQ(cvode_.userData, nullptr);
}

// ---------------------------------------------------------------------------
// Stepping

class CvodeStepTest : public CvodeSolverTest, public testing::WithParamInterface<const char*> {};

TEST_P(CvodeStepTest, StepsFollowTheAnalyticSolution) {
  setFlag(FLAG_CVODE_LINEAR_MULTISTEP_METHOD, GetParam());
  create();
  // Switched on after create(), so the creation report stays out of the captured text and a single
  // re-initialization line is left to compare.
  useStream[LOG_SOLVER] = 1;
  const std::string output = vux_test::stdoutOf([&] {
    for (int k = 1; k <= 10; ++k) {
      const double target = 0.5 * k;
      SCOPED_TRACE(target);
      // A failed ASSERT leaves only the lambda, so the checks after the capture still run.
      ASSERT_EQ(stepTo(target), 0);
      EXPECT_EQ(solverInfo_.solverTime, target);
      EXPECT_NEAR(values_[0], decayed(300.0, target), 3e-3);
      // The sum of the states stays at 580. At t = 5, x0 is about 124.8 and x1 about 455.2.
      EXPECT_NEAR(values_[1], 580.0 - decayed(300.0, target), 3e-3);
    }
  });
  // Only the first call re-initializes.
  EXPECT_EQ(output, "LOG_SOLVER        | info    | Re-initialized CVODE Solver\n");
  EXPECT_EQ(cvode_.isInitialized, 1);
  EXPECT_EQ(state_.currentContext, CONTEXT_ALGEBRAIC);
  EXPECT_EQ(threadData_.currentErrorStage, 0);
}

INSTANTIATE_TEST_SUITE_P(Methods, CvodeStepTest, testing::Values("CV_BDF", "CV_ADAMS"));

TEST_F(CvodeSolverTest, EventStepReinitializesFromTheChangedStates) {
  create();
  // Two ordinary steps first, so the integrator is running when the event comes. On a first step
  // it would initialize anyway and the test would prove nothing about events.
  ASSERT_EQ(stepTo(1.0), 0);
  ASSERT_EQ(stepTo(2.0), 0);
  const double wall = values_[1];
  // The event iteration changed the first state.
  values_[0] = 100.0;
  // Without this flag the integrator would continue with the history of the old curve. With it, it
  // starts again at t = 2 from x0 = 100.
  solverInfo_.didEventStep = 1;
  useStream[LOG_SOLVER] = 1;
  const std::string output = vux_test::stdoutOf([&] { ASSERT_EQ(stepTo(4.0), 0); });
  EXPECT_EQ(output, "LOG_SOLVER        | info    | Re-initialized CVODE Solver\n");
  // Two time units after the event x0 is 100 e^(-2 / 5.7), about 70.4. x1 gains the 29.6 that x0
  // has lost, counted from its value before the event.
  EXPECT_NEAR(values_[0], decayed(100.0, 2.0), 1e-3);
  EXPECT_NEAR(values_[1], wall + 100.0 - decayed(100.0, 2.0), 1e-3);
}

// A freshly started integrator cannot take an interval of a rounding unit or
// two; the step passes it with the states as they are and starts on the
// next interval, from the new time. A running integrator takes it.
TEST_F(CvodeSolverTest, FreshStartPassesAnIntervalTooShortToStartOn) {
  create();
  // Near 1000 neighbouring doubles lie about 1.1e-13 apart, which makes an interval of one
  // rounding unit far shorter than any step the solver could start with.
  slice_.time = 1000.0;
  const double passed = std::nextafter(1000.0, 2000.0);
  const auto twoUnitsOn = [](double t) {
    return std::nextafter(std::nextafter(t, 2000.0), 2000.0);
  };
  useStream[LOG_SOLVER] = 1;
  // The rows form one sequence: each starts at the time and states the row before it reached.
  // `initialized` is the expected isInitialized after the step, and it decides whether the next
  // row has to print the re-initialization line.
  const struct {
    const char* what;
    bool restart;
    double target;
    std::string output;
    int32_t initialized;
  } kCases[] = {
      {"the first interval, one rounding unit", false, passed, "", 0},
      {"then a whole interval", false, passed + 1.0,
       "LOG_SOLVER        | info    | Re-initialized CVODE Solver\n", 1},
      {"one rounding unit while running", false, std::nextafter(passed + 1.0, 2000.0), "", 1},
      {"two rounding units after an event", true, twoUnitsOn(passed + 1.0), "", 0},
      {"then a whole interval again", false, passed + 2.0,
       "LOG_SOLVER        | info    | Re-initialized CVODE Solver\n", 1},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    const double from = slice_.time;
    const std::array<double, 2> before = {values_[0], values_[1]};
    // In the last row no event is flagged, yet the solver starts anew, because the short interval
    // before it left isInitialized at 0.
    solverInfo_.didEventStep = test.restart ? 1 : 0;
    int result = -1;
    const std::string output = vux_test::stdoutOf([&] { result = stepTo(test.target); });
    ASSERT_EQ(result, 0);
    EXPECT_EQ(output, test.output);
    EXPECT_EQ(solverInfo_.solverTime, test.target);
    EXPECT_EQ(cvode_.isInitialized, test.initialized);
    // An interval that was passed over must leave the states bit for bit as they were, so the
    // comparison is exact. Otherwise x0 must have decayed from its value at the start of this row.
    if (test.initialized == 0) {
      EXPECT_EQ(values_[0], before[0]);
      EXPECT_EQ(values_[1], before[1]);
    } else {
      EXPECT_NEAR(values_[0], decayed(before[0], test.target - from), 3e-3);
    }
  }
}

TEST_F(CvodeSolverTest, RightHandSideThatRaisesFailsTheStep) {
  create();
  probe.failure = Failure::Raise;
  // A stage other than the default, so the check after the step can tell a restored stage from one
  // that was reset to 0.
  threadData_.currentErrorStage = ERROR_SIMULATION;
  int result = 0;
  bool completed = false;
  RecoveryPoint* inner = nullptr;
  RecoveryPoint* outer = nullptr;
  std::string output;
  // CVODE reports failures on stderr itself. Capturing that keeps it out of the test log.
  vux_test::stderrOf([&] {
    output = vux_test::stdoutOf([&] {
      completed = protectedRun([&] {
        // The recovery points protectedRun has set up. The right-hand side installs its own during
        // an evaluation and must put these back even when the model raises, or a later error would
        // jump into a frame that has already returned.
        inner = threadData_.simulationJumpBuffer;
        outer = threadData_.globalJumpBuffer;
        result = stepTo(2.0);
        EXPECT_EQ(threadData_.simulationJumpBuffer, inner);
        EXPECT_EQ(threadData_.globalJumpBuffer, outer);
      });
    });
  });
  // The error was turned into a return code inside the callback and did not unwind through CVODE's
  // own frames up to protectedRun.
  EXPECT_TRUE(completed);
  EXPECT_EQ(result, -1);
  // -8 is CVODE's CV_RHSFUNC_FAIL, an unrecoverable failure of the right-hand side, so CVODE gives
  // up at once and does not retry with a smaller step.
  EXPECT_EQ(output,
            "assert            | debug   | model failed at time 0\n"
            "fmi2DoStep: ##CVODE## -8 error occurred at time = 0.\n");
  EXPECT_EQ(probe.stageInOde, ERROR_INTEGRATOR);
  EXPECT_EQ(threadData_.currentErrorStage, ERROR_SIMULATION);
  EXPECT_EQ(state_.currentContext, CONTEXT_ALGEBRAIC);
}

TEST_F(CvodeSolverTest, AssertionInTheRightHandSideFailsTheStep) {
  // The assertion hook unwinds to the outermost point, which the right-hand
  // side must have taken over.
  create();
  probe.failure = Failure::Assert;
  int result = 0;
  bool completed = false;
  std::string output;
  // The assertion text goes to stderr, so that stream is kept here. On stdout only the step
  // driver's own line is expected.
  const std::string errors = vux_test::stderrOf([&] {
    output = vux_test::stdoutOf([&] { completed = protectedRun([&] { result = stepTo(2.0); }); });
  });
  EXPECT_TRUE(completed);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(output, "fmi2DoStep: ##CVODE## -8 error occurred at time = 0.\n");
  EXPECT_NE(errors.find("Modelica Assert: wall temperature out of range!"), std::string::npos);
  EXPECT_EQ(state_.currentContext, CONTEXT_ALGEBRAIC);
}

TEST_F(CvodeSolverTest, RightHandSideFailingLaterFailsTheStepAtTheLastReachedTime) {
  create();
  ASSERT_EQ(stepTo(1.0), 0);
  probe.failure = Failure::Raise;
  // The step from 1 to 3 can begin normally and fails once CVODE evaluates at 1.5 or later.
  probe.failFrom = 1.5;
  int result = 0;
  std::string output;
  vux_test::stderrOf(
      [&] { output = vux_test::stdoutOf([&] { protectedRun([&] { result = stepTo(3.0); }); }); });
  EXPECT_EQ(result, -1);
  std::smatch match;
  const std::regex line("fmi2DoStep: ##CVODE## -8 error occurred at time = ([0-9.e+-]+)\\.\n$");
  ASSERT_TRUE(std::regex_search(output, match, line)) << output;
  const double reached = std::stod(match[1]);
  // The message names the last time the integrator reached, which depends on its step choice. It
  // cannot lie before the start of the interval at 1, nor at or beyond 1.5, where evaluations
  // fail.
  EXPECT_GE(reached, 1.0);
  EXPECT_LT(reached, 1.5);
}

TEST_F(CvodeSolverTest, RefusedStopTimeFailsWithoutMessage) {
  create();
  ASSERT_EQ(stepTo(2.0), 0);
  int result = 0;
  std::string output;
  // The target lies behind the time already reached. CVODE refuses such a stop time, and the step
  // returns before it gets to the integration whose failure it would report.
  vux_test::stderrOf([&] { output = vux_test::stdoutOf([&] { result = stepTo(1.0); }); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(output, "");
}

TEST_F(CvodeSolverTest, RootFoundCountsAsFailedStep) {
  useStream[LOG_SOLVER] = 1;
  // isFMI = 0 switches root finding on, which the co-simulation configuration leaves off.
  const std::string creation = vux_test::stdoutOf([&] { create(0); });
  EXPECT_EQ(cvode_.rootFindingOn, 1);
  EXPECT_EQ(solverInfo_.rootFinding, 1);
  EXPECT_NE(creation.find("LOG_SOLVER        | info    | CVODE uses internal root finding "
                          "method YES\n"),
            std::string::npos);
  useStream[LOG_SOLVER] = 0;
  int result = 0;
  const std::string output = vux_test::stdoutOf([&] { result = stepTo(5.0); });
  EXPECT_EQ(result, -1);
  std::smatch match;
  // 2 is CVODE's CV_ROOT_RETURN. It is not an error to CVODE, but the step driver reports it like
  // one, because the interval ended at the root and not at the target of 5.
  const std::regex line("^fmi2DoStep: ##CVODE## 2 error occurred at time = ([0-9.e+-]+)\\.\n$");
  ASSERT_TRUE(std::regex_search(output, match, line)) << output;
  EXPECT_NEAR(std::stod(match[1]), 2.0, 1e-6);
  EXPECT_EQ(probe.stageInRoots, ERROR_EVENTSEARCH);
  EXPECT_EQ(probe.contextInRoots, CONTEXT_EVENTS);
}

// ---------------------------------------------------------------------------
// The integrator's limits, read back through CVODE's own counters

// A fast oscillator: far more than 1000 steps to the end of a second.
int oscillatorODE(SimulationData* data, ThreadData*) {
  // An angular frequency of 1e4 gives a period of about 6.3e-4, so one second holds roughly 1600
  // oscillations and 1000 steps cannot cover it.
  double* v = data->timeSlices[0]->realValues;
  v[2] = 1e4 * v[1];
  v[3] = -1e4 * v[0];
  return 0;
}

// x0' = x0^2 blows up at t = 1 for x0(0) = 1: the steps shrink until the
// error test fails at the smallest one allowed.
int blowUpODE(SimulationData* data, ThreadData*) {
  double* v = data->timeSlices[0]->realValues;
  // The exact solution is 1 / (1 - t): 10 at t = 0.9 and 1000 at t = 0.999.
  v[2] = v[0] * v[0];
  v[3] = 0.0;
  return 0;
}

// x0' = -1 / t from 0 up and 1 / t below: from x0 = 0 the corrector equation
// of the first step has no solution, whatever the step, and Newton's
// iterates (the Jacobian of a step function is 0) jump between +1 and -1,
// never closer and never farther apart.
int noSolutionODE(SimulationData* data, ThreadData*) {
  const double t = data->timeSlices[0]->time;
  double* v = data->timeSlices[0]->realValues;
  // The first evaluation is at t = 0, where 1 / t cannot be formed, so a size of 1 is used there.
  const double size = t > 0.0 ? 1.0 / t : 1.0;
  // A first step of h = 0.01 from 0 looks for x = h * f(h, x), and f is -100 or +100 there. Any x
  // >= 0 leads to -1 and any x < 0 to +1, so no x satisfies it. A smaller h changes nothing, since
  // h * (1 / h) stays 1.
  v[2] = v[0] >= 0.0 ? -size : size;
  v[3] = 0.0;
  return 0;
}

// Drives CVODE into one of its limits: the sub-interval fails, and the flag
// CVODE gave is read from the line the step driver prints.
class CvodeLimitTest : public CvodeSolverTest {
 protected:
  int flagOfFailedStepTo(double target) {
    int result = 0;
    std::string output;
    vux_test::stderrOf([&] { output = vux_test::stdoutOf([&] { result = stepTo(target); }); });
    EXPECT_EQ(result, -1);
    std::smatch match;
    const std::regex line("^fmi2DoStep: ##CVODE## (-?[0-9]+) error occurred at time = .*\\.\n$");
    // ASSERT macros need a function returning void, so a mismatch is recorded by hand. The 0
    // returned then equals CV_SUCCESS and matches none of the flags the tests expect.
    if (!std::regex_search(output, match, line)) {
      ADD_FAILURE() << output;
      return 0;
    }
    return std::stoi(match[1]);
  }
};

TEST_F(CvodeLimitTest, OneCallTakesAtMost1000Steps) {
  callbacks_.functionODE = oscillatorODE;
  values_ = {300.0, 0.0, 0.0, 0.0};
  create();
  EXPECT_EQ(flagOfFailedStepTo(1.0), CV_TOO_MUCH_WORK);
  long steps = 0;
  ASSERT_EQ(CVodeGetNumSteps(cvode_.cvodeMemory, &steps), CV_SUCCESS);
  // The counter runs from the initialization, and this was the first and only call, so it equals
  // the number of steps that call took.
  EXPECT_EQ(steps, 1000);
}

TEST_F(CvodeLimitTest, StepsShrinkNoFurtherThanTheMinimumStep) {
  callbacks_.functionODE = blowUpODE;
  values_ = {1.0, 0.0, 0.0, 0.0};
  create();
  // The target lies beyond the blow-up at t = 1, so the integrator cannot get there by accepting
  // larger errors.
  EXPECT_EQ(flagOfFailedStepTo(2.0), CV_ERR_FAILURE);
  double step = 0.0;
  ASSERT_EQ(CVodeGetCurrentStep(cvode_.cvodeMemory, &step), CV_SUCCESS);
  // The value is the minStepSize that cvodeGetConfig sets, read back from CVODE to show that it
  // was passed on.
  EXPECT_EQ(step, 1e-12);
}

// Every corrector solve fails: each takes the 5 Newton iterations allowed,
// and the step gives up after 10 of them. A given first step keeps the ten
// quartered steps far above the minimum one.
TEST_F(CvodeLimitTest, EachStepAllowsTenSolvesOfFiveNewtonIterations) {
  callbacks_.functionODE = noSolutionODE;
  // A convergence failure cuts the step to a quarter. Even after nine cuts 0.01 is still about
  // 3.8e-8, far above 1e-12, so the limit on failures ends the step and not the minimum step size.
  setFlag(FLAG_INITIAL_STEP_SIZE, "0.01");
  values_ = {0.0, 0.0, 0.0, 0.0};
  create();
  EXPECT_EQ(flagOfFailedStepTo(1.0), CV_CONV_FAILURE);
  long iterations = 0;
  long failedSolves = 0;
  long steps = -1;
  ASSERT_EQ(CVodeGetNumNonlinSolvIters(cvode_.cvodeMemory, &iterations), CV_SUCCESS);
  ASSERT_EQ(CVodeGetNumNonlinSolvConvFails(cvode_.cvodeMemory, &failedSolves), CV_SUCCESS);
  ASSERT_EQ(CVodeGetNumSteps(cvode_.cvodeMemory, &steps), CV_SUCCESS);
  EXPECT_EQ(failedSolves, 10);
  // Ten failed solves of five iterations each.
  EXPECT_EQ(iterations, 50);
  // No step was accepted. `steps` starts at -1, so the 0 must have come from CVODE.
  EXPECT_EQ(steps, 0);
}

// ---------------------------------------------------------------------------
// Callbacks

TEST_F(CvodeSolverTest, RightHandSideEvaluatesAtTheVectorItIsGiven) {
  create();
  // Created in the solver's context, so both vectors have to be destroyed before TearDown releases
  // that context.
  N_Vector y = N_VNew_Serial(2, cvode_.context);
  N_Vector ydot = N_VNew_Serial(2, cvode_.context);
  N_VGetArrayPointer(y)[0] = 10.0;
  N_VGetArrayPointer(y)[1] = 20.0;
  useStream[LOG_SOLVER_V] = 1;
  int result = -2;
  const std::string output =
      vux_test::stdoutOf([&] { result = cvodeRightHandSideODEFunction(1.5, y, ydot, &cvode_); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(output,
            "LOG_SOLVER_V      | info    | ### eval cvodeRightHandSideODEFunction ###\n"
            "|                 | |       | | y at time=1.500000\n"
            "|                 | |       | | | y[0] = 1.000000e+01\n"
            "|                 | |       | | | y[1] = 2.000000e+01\n"
            "|                 | |       | | ydot at time=1.500000\n"
            "|                 | |       | | | ydot[0] = -1.754386e+00\n"
            "|                 | |       | | | ydot[1] = 1.754386e+00\n");
  EXPECT_EQ(level[LOG_SOLVER_V], 0);
  EXPECT_EQ(N_VGetArrayPointer(ydot)[0], -10.0 / kTau);
  EXPECT_EQ(N_VGetArrayPointer(ydot)[1], 10.0 / kTau);
  // The model's states and time are those of the evaluation.
  EXPECT_EQ(values_[0], 10.0);
  EXPECT_EQ(values_[1], 20.0);
  EXPECT_EQ(slice_.time, 1.5);
  // During the evaluation the model sees the integrator's context and stage. Afterwards both are
  // back at the values from before the call.
  EXPECT_EQ(probe.contextInOde, CONTEXT_ODE);
  EXPECT_EQ(probe.stageInOde, ERROR_INTEGRATOR);
  EXPECT_EQ(state_.currentContext, CONTEXT_ALGEBRAIC);
  EXPECT_EQ(threadData_.currentErrorStage, 0);
  N_VDestroy_Serial(y);
  N_VDestroy_Serial(ydot);
}

TEST_F(CvodeSolverTest, RootFunctionEvaluatesTheZeroCrossings) {
  create();
  N_Vector y = N_VNew_Serial(2, cvode_.context);
  double roots[1] = {0.0};
  useStream[LOG_SOLVER_V] = 1;
  int result = -2;
  // The fake crossing depends on time alone, so the test chooses no states for y. At t = 0.7 the
  // result is 0.7 - 2.0 = -1.3.
  const std::string output =
      vux_test::stdoutOf([&] { result = rootsFunctionCVODE(0.7, y, roots, &cvode_); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(output, "LOG_SOLVER_V      | info    | ### eval rootsFunctionCVODE ###\n");
  EXPECT_EQ(level[LOG_SOLVER_V], 0);
  EXPECT_EQ(roots[0], 0.7 - 2.0);
  EXPECT_EQ(slice_.time, 0.7);
  EXPECT_EQ(probe.contextInRoots, CONTEXT_EVENTS);
  EXPECT_EQ(probe.stageInRoots, ERROR_EVENTSEARCH);
  EXPECT_EQ(state_.currentContext, CONTEXT_ALGEBRAIC);
  EXPECT_EQ(threadData_.currentErrorStage, 0);
  N_VDestroy_Serial(y);
}

// ---------------------------------------------------------------------------
// Stand-alone step driver

TEST_F(CvodeSolverTest, StandAloneStepAdvancesTheTimeSlice) {
  create();
  std::array<uint32_t, 5> statistics{};
  solverInfo_.solverStatistics = statistics.data();
  solverInfo_.solverStepSize = 0.5;
  // A sample event waits at 0.25, inside the first step from 0 to 0.5.
  state_.sampleEventPending = 1;
  state_.nextSampleEvent = 0.25;
  useStream[LOG_SOLVER] = 1;
  int result = -2;
  // This driver works on the time slice itself, so stepTo() and its buffer are not involved and
  // the new time is read straight from slice_.
  std::string output =
      vux_test::stdoutOf([&] { result = cvode_solver_step(&data_, &threadData_, &solverInfo_); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(output,
            "LOG_SOLVER        | info    | Re-initialized CVODE Solver\n"
            "LOG_SOLVER        | info    | ##CVODE## new step from 0 to 0.5\n"
            "|                 | |       | | ##CVODE## step done to time = 0.5\n"
            "LOG_SOLVER        | info    | ##CVODE## Finished Integrator step.\n");
  EXPECT_EQ(slice_.time, 0.5);
  EXPECT_NEAR(values_[0], decayed(300.0, 0.5), 3e-3);
  // The pending sample lies behind the reached time: still pending.
  EXPECT_EQ(state_.sampleEventPending, 1);
  EXPECT_GE(statistics[0], 1u);
  EXPECT_GE(statistics[1], statistics[0]);

  // The second step ends at 1.0, before this sample, so the pending mark is cleared. After the
  // first step it stayed, as 0.5 was already past 0.25.
  state_.nextSampleEvent = 10.0;
  useStream[LOG_SOLVER] = 0;
  useStream[LOG_SOLVER_V] = 1;
  output =
      vux_test::stdoutOf([&] { result = cvode_solver_step(&data_, &threadData_, &solverInfo_); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(slice_.time, 1.0);
  EXPECT_EQ(state_.sampleEventPending, 0);
  // The counters depend on CVODE's step choice, so the pattern accepts any digits. It is anchored
  // at the end only, because other verbose lines precede the statistics.
  const std::regex stats(
      "LOG_SOLVER_V      \\| info    \\| ### CVODEStats ###\n"
      "\\|                 \\| \\|       \\| \\|  ## Cumulative number of nonlinear iterations "
      "performed: [0-9]+\n"
      "\\|                 \\| \\|       \\| \\|  ## Cumulative number of nonlinear convergence "
      "failures that have occurred: [0-9]+\n"
      "\\|                 \\| \\|       \\| \\|  ## Suggested scaling factor for user "
      "tolerances: [0-9.e+-]+\n"
      "\\|                 \\| \\|       \\| \\|  ## Number of calls made to the linear solver "
      "setup function: [0-9]+\n$");
  EXPECT_TRUE(std::regex_search(output, stats)) << output;
}

TEST_F(CvodeSolverTest, StandAloneStepRefusesATinyStep) {
  create();
  // Filled with 9 so that a 0 afterwards proves the statistics were written.
  std::array<uint32_t, 5> statistics{9, 9, 9, 9, 9};
  solverInfo_.solverStatistics = statistics.data();
  solverInfo_.solverStepSize = 1e-14;
  threadData_.currentErrorStage = ERROR_SIMULATION;
  useStream[LOG_SOLVER] = 1;
  int result = -2;
  const std::string output =
      vux_test::stdoutOf([&] { result = cvode_solver_step(&data_, &threadData_, &solverInfo_); });
  // The error raised for the tiny step is caught inside the driver, which still prints its closing
  // line and returns -1. The slice time stays at 0.
  EXPECT_EQ(result, -1);
  EXPECT_EQ(output,
            "LOG_SOLVER        | info    | Re-initialized CVODE Solver\n"
            "assert            | debug   | ##CVODE## Desired step to small!\n"
            "LOG_SOLVER        | info    | ##CVODE## Finished Integrator step.\n");
  EXPECT_EQ(slice_.time, 0.0);
  EXPECT_EQ(threadData_.currentErrorStage, ERROR_SIMULATION);
  // The test set no recovery point of its own, so null has to be back. A pointer left here would
  // lead into the driver's finished frame.
  EXPECT_EQ(threadData_.simulationJumpBuffer, nullptr);
  // Statistics are collected after a failure too.
  EXPECT_EQ(statistics[0], 0u);
}

// ---------------------------------------------------------------------------
// Teardown

TEST_F(CvodeSolverTest, TeardownReleasesEverythingAndKeepsTheWrappedStates) {
  // Adams selects the fixed-point iteration by default, which adds objects to release that a
  // Newton configuration does not have.
  setFlag(FLAG_CVODE_LINEAR_MULTISTEP_METHOD, "CV_ADAMS");  // with the fixed-point solver
  create();
  EXPECT_NE(cvode_.fixedPointSolver, nullptr);
  ASSERT_EQ(stepTo(1.0), 0);
  useStream[LOG_SOLVER_V] = 1;
  int result = -2;
  const std::string output = vux_test::stdoutOf([&] { result = cvode_solver_deinitial(&cvode_); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(output,
            "LOG_SOLVER_V      | info    | ### Finished deinitialization of CVODE solver "
            "successfully ###\n");
  EXPECT_EQ(cvode_.cvodeMemory, nullptr);
  EXPECT_EQ(cvode_.stateVector, nullptr);
  EXPECT_EQ(cvode_.fixedPointSolver, nullptr);
  EXPECT_EQ(cvode_.context, nullptr);
  // The arrays the state vector wrapped belong to their owners.
  EXPECT_NEAR(buffer_[0], decayed(300.0, 1.0), 3e-3);
  // stepTo() copied the buffer into values_, so exact equality shows that the release neither
  // freed nor changed the wrapped array.
  EXPECT_EQ(values_[0], buffer_[0]);
}

}  // namespace
