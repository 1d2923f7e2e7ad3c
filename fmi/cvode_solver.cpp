/*
 * Integrates the model's states with CVODE for co-simulation. Creation turns the simulation flags
 * into a configuration, then builds the SUNDIALS objects into one CvodeSolverData record, which
 * teardown empties again. A step points the state vector at the caller's array, restarts CVODE
 * after an event or before its first step, sets the stop time and calls CVode. CVode calls back
 * into the model, which reads and writes time slice 0, so that slice is shared by the steps and
 * the callbacks. Exceptions raised in a callback wait in a barrier until CVode has returned, and a
 * thread-local pointer tells the vector operations which record is integrating.
 */
#include "fmi/cvode_solver.h"

#include <cvode/cvode.h>
#include <cvode/cvode_ls.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunnonlinsol/sunnonlinsol_fixedpoint.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fmi/cosim_solver.h"
#include "fmi/sundials_error.h"
#include "simulation/model_callbacks.h"
#include "simulation/options.h"
#include "simulation/simulation_asserts.h"
#include "simulation/simulation_data.h"
#include "util/errors.h"
#include "util/log_stream.h"

namespace {

// What the callbacks need besides the record. The barrier holds any exception
// that a callback must not let cross CVODE's frames until CVODE has returned.
struct CvodeUserData {
  SimulationData* data;
  ThreadData* threadData;
  CallbackBarrier barrier;
};

// The record holds this as an untyped pointer. It is null before creation gets that far and after
// teardown, and the cast keeps it null, so the delete in cvode_solver_deinitial works on a
// half-built record.
CvodeUserData* userDataOf(CvodeSolverData* cvodeData) {
  return static_cast<CvodeUserData*>(cvodeData->userData);
}

// A flag can be set without carrying a value. The callers hand the result to strcmp and strtod,
// neither of which accepts a null pointer.
const char* flagValue(int flag) {
  const char* value = vux_flagValue[flag];
  return value != nullptr ? value : "";
}

// An index outside the table yields entry 0. The name goes into error messages about a bad kind,
// so the kind itself cannot be relied on to index the table.
const char* iterationName(int32_t kind) {
  return kind >= 0 && kind < CV_ITER_MAX ? CVODE_ITER_NAME[kind] : CVODE_ITER_NAME[0];
}

const char* jacobianName(int32_t method) {
  return method >= 0 && method < JAC_MAX ? JACOBIAN_METHOD[method] : JACOBIAN_METHOD[0];
}

// Puts the evaluation context and the log level of a callback back also when
// something other than a run-time error leaves it.
class CallbackScope {
 public:
  CallbackScope(SimulationData* data, int context) : data_(data), context_(context) {}
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
  // Unsets the context only while it is still the one this callback works in; a different current
  // context is left alone. The messageClose pairs with the indented line each callback prints just
  // before it creates the scope, so a callback that dropped either one would leave the log nesting
  // unbalanced.
  ~CallbackScope() {
    if (data_->simulationState->currentContext == context_) unsetContext(data_);
    messageClose(LOG_SOLVER_V);
  }

 private:
  SimulationData* data_;
  int context_;
};

// The record whose integrator runs on this thread, for the vector operations
// below, which CVODE hands nothing but vectors. Per thread, and set only while
// CVode runs.
thread_local CvodeSolverData* integrating = nullptr;

// Saves the previous pointer instead of resetting to null, so a CVode call nested in another on
// the same thread gives the outer record back. The destructor also runs when an exception leaves
// the block.
class IntegratingScope {
 public:
  explicit IntegratingScope(CvodeSolverData* cvodeData) : previous_(integrating) {
    integrating = cvodeData;
  }
  IntegratingScope(const IntegratingScope&) = delete;
  IntegratingScope& operator=(const IntegratingScope&) = delete;
  ~IntegratingScope() { integrating = previous_; }

 private:
  CvodeSolverData* previous_;
};

// The difference-quotient Jacobian wraps each column of the matrix in an
// empty vector that it clones from its work vector and destroys again at
// every Jacobian. These two operations, copied into every vector CVODE
// clones from the state vector, lend it the record's spare instead.
N_Vector cloneEmptyFromRecord(N_Vector w) {
  CvodeSolverData* cvodeData = integrating;
  // The spare can be out only once at a time and has a fixed length. A second request before the
  // first is returned, a vector of another length, a missing spare or a call outside CVode gets an
  // ordinary heap clone instead.
  if (cvodeData != nullptr && cvodeData->spareEmptyVector != nullptr && !cvodeData->spareLent &&
      NV_LENGTH_S(w) == NV_LENGTH_S(cvodeData->spareEmptyVector)) {
    cvodeData->spareLent = 1;
    return cvodeData->spareEmptyVector;
  }
  return N_VCloneEmpty_Serial(w);
}

void destroyIntoRecord(N_Vector v) {
  CvodeSolverData* cvodeData = integrating;
  // Pointer identity tells the spare from ordinary clones. The spare must not be freed here,
  // because the record still owns it and lends it again for the next column wrapper.
  if (cvodeData != nullptr && v == cvodeData->spareEmptyVector) {
    // Back as it was lent: empty.
    NV_DATA_S(v) = nullptr;
    cvodeData->spareLent = 0;
    return;
  }
  N_VDestroy_Serial(v);
}

// CVODE refuses to start on an interval shorter than two rounding units of
// its times ("tout too close to t0"). Near t = 0 the times give no scale and
// its first-step estimate underflows on intervals far below a second, so
// there the unit of one second counts. Over such an interval the states
// move by far less than the tolerance.
bool tooShortToStart(double from, double to) {
  // Worked numbers: from 0 to 1e-16 the scale is 1 and the limit about 4.4e-16, so the interval is
  // too short. At t = 43800 the limit grows to about 1.9e-11, so an interval of 1e-11 is too short
  // there, while one of 1e-9 is not.
  const double scale = std::fmax(1.0, std::fmax(std::fabs(from), std::fabs(to)));
  return std::fabs(to - from) < 2.0 * DBL_EPSILON * scale;
}

void logVector(const char* name, double time, const double* values, int32_t count) {
  // Leaves before any formatting, since this runs twice in every right-hand side evaluation.
  if (!useStream[LOG_SOLVER_V]) return;
  infoStreamPrint(LOG_SOLVER_V, 1, "%s at time=%f", name, time);
  for (int32_t i = 0; i < count; ++i) {
    infoStreamPrint(LOG_SOLVER_V, 0, "%s[%ld] = %e", name, static_cast<long>(i), values[i]);
  }
  messageClose(LOG_SOLVER_V);
}

}  // namespace

// Fills the configuration fields of the record from the simulation flags and touches no CVODE
// object, so it has to run before CVodeCreate and the CVodeSet calls that read those fields. The
// multistep method is settled first because the default iteration and the maximum order follow
// from it. A value that matches no known name raises an error rather than falling back to a
// default.
void cvodeGetConfig(CvodeSolverData* cvodeData, ThreadData* threadData, int isFMI) {
  if (vux_flag[FLAG_CVODE_LINEAR_MULTISTEP_METHOD]) {
    const char* value = flagValue(FLAG_CVODE_LINEAR_MULTISTEP_METHOD);
    if (strcmp(value, CVODE_LMM_NAME[CVODE_LMM_ADAMS]) == 0) {
      cvodeData->multistepMethod = CVODE_LMM_ADAMS;
    } else if (strcmp(value, CVODE_LMM_NAME[CVODE_LMM_BDF]) == 0) {
      cvodeData->multistepMethod = CVODE_LMM_BDF;
    } else {
      warningStreamPrint(
          LOG_SOLVER, 1,
          "Unrecognized linear multistep method %s for CVODE, current options are:", value);
      for (int i = CVODE_LMM_ADAMS; i < CVODE_LMM_MAX; ++i) {
        warningStreamPrint(LOG_SOLVER, 0, "%s [%s]", CVODE_LMM_NAME[i], CVODE_LMM_DESC[i]);
      }
      // The list of options is closed before the throw, since nothing after the throw would close
      // its log level.
      messageCloseWarning(LOG_SOLVER);
      throwStreamPrint(threadData, "Unrecognized linear multistep method %s for CVODE.", value);
    }
  } else {
    cvodeData->multistepMethod = CVODE_LMM_BDF;
  }

  if (vux_flag[FLAG_CVODE_NONLINEAR_SOLVER_ITERATION]) {
    const char* value = flagValue(FLAG_CVODE_NONLINEAR_SOLVER_ITERATION);
    if (strcmp(value, CVODE_ITER_NAME[CV_ITER_FIXED_POINT]) == 0) {
      cvodeData->iterationKind = CV_ITER_FIXED_POINT;
    } else if (strcmp(value, CVODE_ITER_NAME[CV_ITER_NEWTON]) == 0) {
      cvodeData->iterationKind = CV_ITER_NEWTON;
    } else {
      warningStreamPrint(
          LOG_SOLVER, 1,
          "Unrecognized type of nonlinear solver iteration %s for CVODE, current options are:",
          value);
      for (int i = CV_ITER_FIXED_POINT; i < CV_ITER_MAX; ++i) {
        warningStreamPrint(LOG_SOLVER, 0, "%s [%s]", CVODE_ITER_NAME[i], CVODE_ITER_DESC[i]);
      }
      messageCloseWarning(LOG_SOLVER);
      throwStreamPrint(threadData, "Unrecognized type of nonlinear solver iteration %s for CVODE.",
                       value);
    }
  } else {
    // Without a flag the iteration follows the method: Adams gets the fixed-point iteration, BDF
    // gets Newton. Setting only the multistep flag to Adams therefore changes both choices and
    // avoids the warning below.
    cvodeData->iterationKind =
        cvodeData->multistepMethod == CVODE_LMM_ADAMS ? CV_ITER_FIXED_POINT : CV_ITER_NEWTON;
  }

  // An unusual pairing is only warned about. Both fields keep what the user chose, and creation
  // goes on with them.
  if ((cvodeData->multistepMethod == CVODE_LMM_ADAMS &&
       cvodeData->iterationKind != CV_ITER_FIXED_POINT) ||
      (cvodeData->multistepMethod == CVODE_LMM_BDF && cvodeData->iterationKind != CV_ITER_NEWTON)) {
    warningStreamPrint(LOG_SOLVER, 0, "Combination of %s and %s not recommended.",
                       CVODE_LMM_NAME[cvodeData->multistepMethod],
                       CVODE_ITER_NAME[cvodeData->iterationKind]);
    warningStreamPrint(LOG_SOLVER, 0, "Use simflags %s and %s to set.",
                       FLAG_NAME[FLAG_CVODE_LINEAR_MULTISTEP_METHOD],
                       FLAG_NAME[FLAG_CVODE_NONLINEAR_SOLVER_ITERATION]);
    warningStreamPrint(LOG_SOLVER, 0, "Use (CV_BDF, CV_NEWTON) for stiff problems (Default) or");
    warningStreamPrint(LOG_SOLVER, 0, "Use (CV_ADAMS, CV_FUNCTIONAL) for nonstiff problems.");
  }

  infoStreamPrint(LOG_SOLVER, 0, "CVODE linear multistep method %s",
                  CVODE_LMM_NAME[cvodeData->multistepMethod]);
  infoStreamPrint(LOG_SOLVER, 0, "CVODE maximum integration order %s",
                  CVODE_ITER_NAME[cvodeData->iterationKind]);

  // Output always follows the equidistant time grid.
  if (vux_flag[FLAG_NO_EQUIDISTANT_TIME_GRID]) {
    warningStreamPrint(LOG_SOLVER, 0,
                       "Ignoring user supplied flag \"%s\", using equidistant time grid.",
                       FLAG_NAME[FLAG_NO_EQUIDISTANT_TIME_GRID]);
  }
  cvodeData->internalSteps = 0;
  infoStreamPrint(LOG_SOLVER, 0, "CVODE use equidistant time grid %s", "YES");

  if (vux_flag[FLAG_JACOBIAN]) {
    warningStreamPrint(
        LOG_SOLVER, 0,
        "Ignoring user supplied flag \"%s\", using internal dense Jacobian of CVODE.",
        flagValue(FLAG_JACOBIAN));
  }
  // The only Jacobian method ever assigned here. The branches for other methods in
  // cvode_solver_initial are guards that this configuration does not reach.
  cvodeData->jacobianMethod = JAC_INTERNAL_NUMERICAL;

  // CVODE reads a maximum step of 0 as no upper limit, so the stop time set before each CVode call
  // is what bounds a step.
  cvodeData->maxStepSize = 0.0;
  cvodeData->minStepSize = 1e-12;

  if (vux_flag[FLAG_INITIAL_STEP_SIZE]) {
    // strtod returns 0 for text that does not start with a number, so such a value fails the check
    // below like any other step that is too small. Zero cannot be requested by flag either: it is
    // kept for the case without a flag, where CVODE estimates the first step itself.
    cvodeData->initialStepSize = strtod(flagValue(FLAG_INITIAL_STEP_SIZE), nullptr);
    // Written so that NaN is refused too.
    if (!(cvodeData->initialStepSize >= 1e-13)) {
      throwStreamPrint(threadData, "Selected initial step size %e is too small.",
                       cvodeData->initialStepSize);
    }
  } else {
    cvodeData->initialStepSize = 0.0;
  }

  // 12 and 5 are the highest orders CVODE has for Adams and BDF. CVodeSetMaxOrd refuses an order
  // above what the method allows, so these must change together with the method.
  switch (cvodeData->multistepMethod) {
    case CVODE_LMM_ADAMS:
      cvodeData->maxOrder = 12;
      break;
    case CVODE_LMM_BDF:
      cvodeData->maxOrder = 5;
      break;
    default:
      throwStreamPrint(threadData,
                       "Unrecognized linear multistep method. Can't set maximum order.");
  }

  cvodeData->maxConvergenceFailures = 10;
  cvodeData->stabilityLimitDetection = 0;
  // Any nonzero isFMI turns root finding off whatever the flag says. The co-simulation set-up
  // passes 1, so rootsFunctionCVODE is not registered there.
  cvodeData->rootFindingOn = (!isFMI && !vux_flag[FLAG_NO_ROOT_FINDING]) ? 1 : 0;
}

// Builds the integrator step by step, storing each object in the record as soon as it exists. The
// record must come in zeroed: when a step raises an error, cvode_solver_deinitial releases what is
// non-null and skips the rest. The result is 0 on the one normal way out; failures leave through
// throwStreamPrint. The order matters, because CVodeInit needs the state vector, and most later
// settings need the CVODE memory.
int cvode_solver_initial(SimulationData* data, ThreadData* threadData, CoSimSolverInfo* solverInfo,
                         CvodeSolverData* cvodeData, int isFMI) {
  // Every SUNDIALS object below is created with this context, so it comes first here and is freed
  // last in cvode_solver_deinitial.
  checkReturnFlag_SUNDIALS(SUNContext_Create(nullptr, &cvodeData->context), SUNDIALS_GENERIC_FLAG,
                           "SUNContext_Create");
  SUNContext context = cvodeData->context;

  infoStreamPrint(LOG_SOLVER_V, 0, "### Start initialize of CVODE solver ###");

  // Allocated with new because the barrier is a C++ object, while the record itself is raw host
  // memory that runs no constructors. The matching delete is in cvode_solver_deinitial.
  cvodeData->userData = new (std::nothrow) CvodeUserData{data, threadData, {}};
  if (cvodeData->userData == nullptr) throwStreamPrint(threadData, "Out of memory.");
  // Stays 0 after a successful creation too. The first step then re-initializes CVODE with the
  // time and states of that moment, which may differ from the start values given to CVodeInit
  // below.
  cvodeData->isInitialized = 0;

  cvodeGetConfig(cvodeData, threadData, isFMI);

  const ModelDescription* model = data->modelDescription;
  const SimulationState* state = data->simulationState;
  cvodeData->stateCount = model->nStates;
  const int32_t n = cvodeData->stateCount;
  // Wraps the first n real values of time slice 0 without copying or owning them. Each step
  // function points the vector at its own array before it integrates.
  cvodeData->stateVector = N_VMake_Serial(n, data->timeSlices[0]->realValues, context);
  if (cvodeData->stateVector == nullptr) {
    throwStreamPrint(threadData, "SUNDIALS_ERROR: N_VMake_Serial failed - returned NULL pointer.");
  }
  // Before CVodeInit clones its vectors from this one.
  cvodeData->stateVector->ops->nvcloneempty = cloneEmptyFromRecord;
  cvodeData->stateVector->ops->nvdestroy = destroyIntoRecord;
  // Calls the serial function directly, since this vector is the spare that the replaced operation
  // lends out. A null result is no error: cloneEmptyFromRecord then uses ordinary clones.
  cvodeData->spareEmptyVector = N_VCloneEmpty_Serial(cvodeData->stateVector);
  cvodeData->spareLent = 0;

  cvodeData->cvodeMemory = CVodeCreate(cvodeData->multistepMethod, context);
  if (cvodeData->cvodeMemory == nullptr) {
    throwStreamPrint(threadData, "CVODE_ERROR: CVodeCreate failed - returned NULL pointer.");
  }
  void* memory = cvodeData->cvodeMemory;
  checkReturnFlag_SUNDIALS(
      CVodeInit(memory, cvodeRightHandSideODEFunction, state->startTime, cvodeData->stateVector),
      SUNDIALS_CV_FLAG, "CVodeInit");

  // The host's tolerance is not used: CVODE integrates to the model's own.
  auto* tolerances = static_cast<double*>(malloc(sizeof(double) * static_cast<size_t>(n)));
  if (tolerances == nullptr) throwStreamPrint(threadData, "Out of memory.");
  for (int32_t i = 0; i < n; ++i) {
    // Each state's absolute tolerance is its nominal size times the relative tolerance. A nominal
    // of 300 with tolerance 1e-6 gives 3e-4. The floor of 1e-32 covers a nominal of 0, which gives
    // 1e-38 instead of 0; with a zero tolerance CVODE could not form an error weight for a state
    // that is itself 0.
    tolerances[i] = fmax(fabs(model->realVarDescriptors[i].nominal), 1e-32) * state->tolerance;
  }
  cvodeData->absoluteTolerances = N_VMake_Serial(n, tolerances, context);
  if (cvodeData->absoluteTolerances == nullptr) {
    // No field of the record points to the array yet, so teardown could not find it. Once the
    // vector exists, cvode_solver_deinitial frees the array through it.
    free(tolerances);
    throwStreamPrint(threadData, "SUNDIALS_ERROR: N_VMake_Serial failed - returned NULL pointer.");
  }
  checkReturnFlag_SUNDIALS(
      CVodeSVtolerances(memory, state->tolerance, cvodeData->absoluteTolerances), SUNDIALS_CV_FLAG,
      "CVodeSVtolerances");
  infoStreamPrint(LOG_SOLVER, 0, "CVODE Using relative error tolerance %e", state->tolerance);

  // CVODE hands the callbacks the whole record, not the CvodeUserData inside it. They cast to
  // CvodeSolverData first and reach the model through userDataOf.
  checkReturnFlag_SUNDIALS(CVodeSetUserData(memory, cvodeData), SUNDIALS_CV_FLAG,
                           "CVodeSetUserData");

  cvodeData->templateVector = N_VNew_Serial(n, context);

  if (cvodeData->jacobianMethod != JAC_COLORED_NUMERICAL &&
      cvodeData->jacobianMethod != JAC_INTERNAL_NUMERICAL) {
    throwStreamPrint(threadData, "##CVODE## Unknown linear solver method %s for CVODE.",
                     jacobianName(cvodeData->jacobianMethod));
  }

  cvodeData->denseMatrix = SUNDenseMatrix(n, n, context);
  // A failed vector or matrix leaves linearSolver null, so the single check below catches a
  // failure of any of the three.
  if (cvodeData->templateVector != nullptr && cvodeData->denseMatrix != nullptr) {
    cvodeData->linearSolver =
        SUNLinSol_Dense(cvodeData->templateVector, cvodeData->denseMatrix, context);
  }
  if (cvodeData->linearSolver == nullptr) {
    throwStreamPrint(threadData, "##CVODE## SUNLinSol_Dense failed.");
  }
  // Attached for the fixed-point iteration as well, which does not solve with it.
  // cvode_save_statistics asks for the Jacobian count in either case, and CVODE answers that only
  // when a linear solver is attached. CVodeSetJacFn further down needs it for the same reason.
  checkReturnFlag_SUNDIALS(
      CVodeSetLinearSolver(memory, cvodeData->linearSolver, cvodeData->denseMatrix),
      SUNDIALS_CVLS_FLAG, "CVodeSetLinearSolver");
  infoStreamPrint(LOG_SOLVER, 0, "CVODE Using dense internal linear solver SUNLinSol_Dense.");

  // Prepared for the model's sake; CVODE keeps its own difference quotients.
  ModelCallbacks* callbacks = data->callbacks;
  callbacks->initialAnalyticJacobianA(
      data, threadData, &data->simulationState->analyticJacobians[callbacks->jacobianIndexA]);

  switch (cvodeData->jacobianMethod) {
    case JAC_COLORED_NUMERICAL:
      throwStreamPrint(threadData, "##CVODE## Linear solver method %s not implemented yet!",
                       JACOBIAN_METHOD[JAC_COLORED_NUMERICAL]);
    case JAC_INTERNAL_NUMERICAL:
      // A null function selects CVODE's built-in difference quotients. They call the right-hand
      // side once more for each state, so a model with 2 states costs 2 extra evaluations per
      // Jacobian.
      checkReturnFlag_SUNDIALS(CVodeSetJacFn(memory, nullptr), SUNDIALS_CVLS_FLAG, "CVodeSetJacFn");
      infoStreamPrint(LOG_SOLVER, 0, "CVODE Use internal dense numeric jacobian method.");
      break;
    default:
      throwStreamPrint(threadData, "##CVODE## Unknown linear solver method %s.",
                       jacobianName(cvodeData->jacobianMethod));
  }

  switch (cvodeData->iterationKind) {
    case CV_ITER_NEWTON:
      break;  // CVODE's own Newton iteration
    case CV_ITER_MAX:
      throwStreamPrint(threadData, "##CVODE## Non-linear solver method not set.");
    case CV_ITER_FIXED_POINT:
      cvodeData->fixedPointVector = N_VNew_Serial(n, context);
      if (cvodeData->fixedPointVector != nullptr) {
        // The second argument is the number of acceleration vectors, here one per state.
        cvodeData->fixedPointSolver =
            SUNNonlinSol_FixedPoint(cvodeData->fixedPointVector, n, context);
      }
      if (cvodeData->fixedPointSolver == nullptr) {
        throwStreamPrint(threadData, "##CVODE## SUNNonlinSol_FixedPoint failed.");
      }
      checkReturnFlag_SUNDIALS(CVodeSetNonlinearSolver(memory, cvodeData->fixedPointSolver),
                               SUNDIALS_CV_FLAG, "CVodeSetNonlinearSolver");
      break;
    default:
      throwStreamPrint(threadData, "##CVODE## Unknown non-linear solver method %s.",
                       iterationName(cvodeData->iterationKind));
  }

  if (cvodeData->rootFindingOn) {
    solverInfo->rootFinding = 1;
    checkReturnFlag_SUNDIALS(CVodeRootInit(memory, model->nZeroCrossings, rootsFunctionCVODE),
                             SUNDIALS_CV_FLAG, "CVodeRootInit");
  }
  infoStreamPrint(LOG_SOLVER, 0, "CVODE uses internal root finding method %s",
                  solverInfo->rootFinding ? "YES" : "NO");

  checkReturnFlag_SUNDIALS(CVodeSetMinStep(memory, cvodeData->minStepSize), SUNDIALS_CV_FLAG,
                           "CVodeSetMinStep");
  checkReturnFlag_SUNDIALS(CVodeSetMaxStep(memory, cvodeData->maxStepSize), SUNDIALS_CV_FLAG,
                           "CVodeSetMaxStep");
  infoStreamPrint(LOG_SOLVER, 0, "CVODE maximum absolut step size %g", cvodeData->maxStepSize);

  checkReturnFlag_SUNDIALS(CVodeSetInitStep(memory, cvodeData->initialStepSize), SUNDIALS_CV_FLAG,
                           "CVodeSetInitStep");
  if (cvodeData->initialStepSize == 0.0) {
    infoStreamPrint(LOG_SOLVER, 0, "CVODE initial step size is set automatically");
  } else {
    infoStreamPrint(LOG_SOLVER, 0, "CVODE initial step size %g", cvodeData->initialStepSize);
  }

  checkReturnFlag_SUNDIALS(CVodeSetMaxOrd(memory, cvodeData->maxOrder), SUNDIALS_CV_FLAG,
                           "CVodeSetMaxOrd");
  infoStreamPrint(LOG_SOLVER, 0, "CVODE maximum integration order %d", cvodeData->maxOrder);

  checkReturnFlag_SUNDIALS(CVodeSetMaxConvFails(memory, cvodeData->maxConvergenceFailures),
                           SUNDIALS_CV_FLAG, "CVodeSetMaxConvFails");
  infoStreamPrint(LOG_SOLVER, 0,
                  "CVODE maximum number of nonlinear convergence failures permitted during one "
                  "step %d",
                  cvodeData->maxConvergenceFailures);

  checkReturnFlag_SUNDIALS(CVodeSetStabLimDet(memory, cvodeData->stabilityLimitDetection),
                           SUNDIALS_CV_FLAG, "CVodeSetStabLimDet");
  infoStreamPrint(LOG_SOLVER, 0, "CVODE BDF stability limit detection algorithm %s",
                  cvodeData->stabilityLimitDetection ? "ON" : "OFF");

  checkReturnFlag_SUNDIALS(CVodeSetMaxNonlinIters(memory, 5), SUNDIALS_CV_FLAG,
                           "CVodeSetMaxNonlinIters");
  checkReturnFlag_SUNDIALS(CVodeSetMaxErrTestFails(memory, 100), SUNDIALS_CV_FLAG,
                           "CVodeSetMaxErrTestFails");
  // The limit counts internal steps within one CVode call. If 1000 do not reach the target, CVode
  // returns an error flag and the step function reports failure, so a long communication step over
  // fast dynamics can fail here although each internal step succeeded.
  checkReturnFlag_SUNDIALS(CVodeSetMaxNumSteps(memory, 1000), SUNDIALS_CV_FLAG,
                           "CVodeSetMaxNumSteps");

  infoStreamPrint(LOG_SOLVER_V, 0, "### Finished initialize of CVODE solver successfully ###");
  return 0;
}

// Restarts CVODE from solverTime and the contents of the state vector, dropping the step history
// and keeping the options set at creation. The caller must first point the vector at the current
// states and set solverTime, or the integration resumes from stale values.
int cvode_solver_reinit(SimulationData* /*data*/, ThreadData* /*threadData*/,
                        CoSimSolverInfo* solverInfo, CvodeSolverData* cvodeData) {
  infoStreamPrint(LOG_SOLVER, 0, "Re-initialized CVODE Solver");
  checkReturnFlag_SUNDIALS(
      CVodeReInit(cvodeData->cvodeMemory, solverInfo->solverTime, cvodeData->stateVector),
      SUNDIALS_CV_FLAG, "CVodeReInit");
  return 0;
}

int cvode_solver_deinitial(CvodeSolverData* cvodeData) {
  // Also releases a record whose creation stopped half-way.
  if (cvodeData->stateVector != nullptr) N_VDestroy_Serial(cvodeData->stateVector);
  if (cvodeData->spareEmptyVector != nullptr) N_VDestroy_Serial(cvodeData->spareEmptyVector);
  // The vector only wraps the malloc'd array, so destroying it does not free the array. The
  // pointer has to be fetched before the vector is gone.
  if (cvodeData->absoluteTolerances != nullptr) {
    free(N_VGetArrayPointer(cvodeData->absoluteTolerances));
    N_VDestroy_Serial(cvodeData->absoluteTolerances);
  }
  if (cvodeData->templateVector != nullptr) N_VDestroy_Serial(cvodeData->templateVector);
  if (cvodeData->denseMatrix != nullptr) SUNMatDestroy(cvodeData->denseMatrix);
  if (cvodeData->linearSolver != nullptr) SUNLinSolFree(cvodeData->linearSolver);
  if (cvodeData->fixedPointVector != nullptr) N_VDestroy_Serial(cvodeData->fixedPointVector);
  if (cvodeData->fixedPointSolver != nullptr) SUNNonlinSolFree(cvodeData->fixedPointSolver);
  // Destroys the vectors CVODE cloned from the state vector, through destroyIntoRecord. No CVode
  // call of this record is running now, so they take the ordinary serial path.
  CVodeFree(&cvodeData->cvodeMemory);
  delete userDataOf(cvodeData);
  // Clearing the fields makes a second call find nothing left to release.
  cvodeData->stateVector = nullptr;
  cvodeData->spareEmptyVector = nullptr;
  cvodeData->spareLent = 0;
  cvodeData->absoluteTolerances = nullptr;
  cvodeData->templateVector = nullptr;
  cvodeData->denseMatrix = nullptr;
  cvodeData->linearSolver = nullptr;
  cvodeData->fixedPointVector = nullptr;
  cvodeData->fixedPointSolver = nullptr;
  cvodeData->userData = nullptr;
  infoStreamPrint(LOG_SOLVER_V, 0,
                  "### Finished deinitialization of CVODE solver successfully ###");
  if (cvodeData->context != nullptr) SUNContext_Free(&cvodeData->context);
  cvodeData->context = nullptr;
  return 0;
}

// Copies CVODE's trial states and time into time slice 0, evaluates the model there and hands the
// derivatives back. CVODE also calls this for points it later rejects, so after CVode returns the
// slice may hold a trial point rather than the accepted solution. A failure returns -1, which
// CVODE treats as unrecoverable: it ends the call instead of retrying with a smaller step, as it
// would for a positive value.
int cvodeRightHandSideODEFunction(sunrealtype time, N_Vector y, N_Vector ydot, void* userData) {
  auto* cvodeData = static_cast<CvodeSolverData*>(userData);
  CvodeUserData* user = userDataOf(cvodeData);
  return user->barrier.run(-1, [&]() -> int {
    SimulationData* data = user->data;
    ThreadData* threadData = user->threadData;
    infoStreamPrint(LOG_SOLVER_V, 1, "### eval cvodeRightHandSideODEFunction ###");
    // The context is set only from the algebraic one, so a context already established by an outer
    // evaluation is not replaced.
    if (data->simulationState->currentContext == CONTEXT_ALGEBRAIC) {
      setContext(data, &time, CONTEXT_ODE);
    }
    const CallbackScope scope(data, CONTEXT_ODE);
    TimeSlice* slice = data->timeSlices[0];
    slice->time = time;

    const int32_t n = cvodeData->stateCount;
    const bool completed = jex_protect(threadData, Protect::Both, ERROR_INTEGRATOR, [&] {
      const double* states = N_VGetArrayPointer(y);
      double* derivatives = N_VGetArrayPointer(ydot);
      // With cvode_solver_step the state vector wraps the slice's own real values, so CVODE may
      // pass that same array. memcpy must not be given overlapping memory.
      if (states != slice->realValues) {
        memcpy(slice->realValues, states, sizeof(double) * static_cast<size_t>(n));
      }
      logVector("y", time, states, n);
      data->callbacks->functionODE(data, threadData);
      // The derivatives follow the states in the real values.
      for (int32_t i = 0; i < n; ++i) derivatives[i] = slice->realValues[n + i];
      logVector("ydot", time, derivatives, n);
    });
    return completed ? 0 : -1;
  });
}

// Leaves the state vector unread: the zero crossings are computed from the slice's real values,
// which cvode_solver_step gives CVODE as the storage of that vector. The equations run before the
// crossing functions, which fill rootValues.
int rootsFunctionCVODE(sunrealtype time, N_Vector /*y*/, sunrealtype* rootValues, void* userData) {
  auto* cvodeData = static_cast<CvodeSolverData*>(userData);
  CvodeUserData* user = userDataOf(cvodeData);
  return user->barrier.run(-1, [&]() -> int {
    SimulationData* data = user->data;
    ThreadData* threadData = user->threadData;
    infoStreamPrint(LOG_SOLVER_V, 1, "### eval rootsFunctionCVODE ###");
    if (data->simulationState->currentContext == CONTEXT_ALGEBRAIC) {
      setContext(data, &time, CONTEXT_EVENTS);
    }
    const CallbackScope scope(data, CONTEXT_EVENTS);
    const bool completed = jex_protect(threadData, Protect::Both, ERROR_EVENTSEARCH, [&] {
      data->timeSlices[0]->time = time;
      data->callbacks->function_ZeroCrossingsEquations(data, threadData);
      data->callbacks->function_ZeroCrossings(data, threadData, rootValues);
    });
    return completed ? 0 : -1;
  });
}

// Advances the states from the slice's time to target. On entry `states` holds the start values,
// and on success the solution at target is in the same array. The slice's time is not set to
// target here, so that stays with the caller. The result is 0 or -1, and an exception parked by a
// callback is thrown again from here.
int cvode_solver_fmi_step(SimulationData* data, ThreadData* threadData, CoSimSolverInfo* solverInfo,
                          double target, double* states) {
  CvodeSolverData* cvodeData = solverInfo->cvodeData;
  solverInfo->solverTime = data->timeSlices[0]->time;
  N_VSetArrayPointer(states, cvodeData->stateVector);

  const bool restart = solverInfo->didEventStep || !cvodeData->isInitialized;
  // What a fresh start cannot take is passed with the states as they are;
  // the start waits for the next interval, from the new time.
  if (restart && tooShortToStart(solverInfo->solverTime, target)) {
    solverInfo->solverTime = target;
    // The next call must restart even when no event is flagged then, because CVODE's own time is
    // still the old one.
    cvodeData->isInitialized = 0;
    return 0;
  }
  if (restart) {
    cvode_solver_reinit(data, threadData, solverInfo, cvodeData);
    cvodeData->isInitialized = 1;
  }

  // Set anew for each call, since CVODE drops a stop time once it is reached. It keeps CVODE from
  // stepping past target and evaluating the model there. The restart above has to come first:
  // CVODE rejects a stop time that lies behind its current time, which could happen after a jump
  // back.
  if (CVodeSetStopTime(cvodeData->cvodeMemory, target) < 0) return -1;

  int flag;
  {
    const IntegratingScope scope(cvodeData);
    flag = CVode(cvodeData->cvodeMemory, target, cvodeData->stateVector, &solverInfo->solverTime,
                 CV_NORMAL);
  }
  // Comes after CVode's frames are gone and before the flag is judged, so the caller gets the
  // original exception and not just a CVODE failure code.
  userDataOf(cvodeData)->barrier.rethrowIfParked();

  // Reaching the stop time counts as success because it equals target. Any other flag, including a
  // positive one such as a root return, is reported as an error.
  if ((flag == CV_SUCCESS || flag == CV_TSTOP_RETURN) && solverInfo->solverTime >= target) {
    return 0;
  }
  printWholeLine("fmi2DoStep: ##CVODE## %d error occurred at time = %.15g.", flag,
                 solverInfo->solverTime);
  return -1;
}

// Stand-alone counterpart of cvode_solver_fmi_step: it integrates in place on the slice's real
// values, takes its start from solverTime rather than from the slice, and accepts a stop at a
// root. The result is 0 for a finished step or a root, CVODE's flag for another outcome, and -1
// when a run-time error cuts the step short.
int cvode_solver_step(SimulationData* data, ThreadData* threadData, CoSimSolverInfo* solverInfo) {
  CvodeSolverData* cvodeData = solverInfo->cvodeData;
  N_VSetArrayPointer(data->timeSlices[0]->realValues, cvodeData->stateVector);

  if (solverInfo->didEventStep || !cvodeData->isInitialized) {
    cvode_solver_reinit(data, threadData, solverInfo, cvodeData);
    cvodeData->isInitialized = 1;
  }

  // Keeps this value if the protected block is left early by a run-time error.
  int result = -1;
  jex_protect(threadData, Protect::Innermost, ERROR_INTEGRATOR, [&] {
    if (solverInfo->solverStepSize < 1e-13) {
      throwStreamPrint(threadData, "##CVODE## Desired step to small!");
    }
    const double stopTime = solverInfo->solverTime + solverInfo->solverStepSize;
    checkReturnFlag_SUNDIALS(CVodeSetStopTime(cvodeData->cvodeMemory, stopTime), SUNDIALS_CV_FLAG,
                             "CVodeSetStopTime");
    infoStreamPrint(LOG_SOLVER, 1, "##CVODE## new step from %.15g to %.15g", solverInfo->solverTime,
                    stopTime);
    int flag;
    {
      const IntegratingScope scope(cvodeData);
      flag = CVode(cvodeData->cvodeMemory, stopTime, cvodeData->stateVector,
                   &solverInfo->solverTime, CV_NORMAL);
    }
    userDataOf(cvodeData)->barrier.rethrowIfParked();
    if ((flag == CV_SUCCESS || flag == CV_TSTOP_RETURN) && solverInfo->solverTime >= stopTime) {
      infoStreamPrint(LOG_SOLVER, 0, "##CVODE## step done to time = %.15g", solverInfo->solverTime);
      result = 0;
    } else if (flag == CV_ROOT_RETURN) {
      infoStreamPrint(LOG_SOLVER, 0, "##CVODE## root found at time = %.15g",
                      solverInfo->solverTime);
      result = 0;
    } else {
      infoStreamPrint(LOG_STDOUT, 0, "##CVODE## %d error occurred at time = %.15g", flag,
                      solverInfo->solverTime);
      result = flag;
    }
    messageClose(LOG_SOLVER);
    // The callbacks leave the time of their last evaluation in the slice, so the time actually
    // reached is written back.
    data->timeSlices[0]->time = solverInfo->solverTime;
  });

  SimulationState* state = data->simulationState;
  // The step may have ended before the sample event, for example at a root. With the next sample
  // at 6 and the integrator stopped at 5, the event is not due yet, so its pending mark is
  // removed.
  if (state->sampleEventPending && state->nextSampleEvent > solverInfo->solverTime) {
    state->sampleEventPending = 0;
  }
  cvode_save_statistics(cvodeData->cvodeMemory, solverInfo->solverStatistics, threadData);
  infoStreamPrint(LOG_SOLVER, 0, "##CVODE## Finished Integrator step.");
  return result;
}

// Writes five counters, in order: internal steps, right-hand side evaluations, Jacobian
// evaluations, error test failures and nonlinear convergence failures. CVODE counts from its last
// re-initialization, so the numbers start over after an event. `counters` must have room for all
// five.
void cvode_save_statistics(void* cvodeMemory, uint32_t* counters, ThreadData* /*threadData*/) {
  long value = 0;
  checkReturnFlag_SUNDIALS(CVodeGetNumSteps(cvodeMemory, &value), SUNDIALS_CV_FLAG,
                           "CVodeGetNumSteps");
  counters[0] = static_cast<uint32_t>(value);
  checkReturnFlag_SUNDIALS(CVodeGetNumRhsEvals(cvodeMemory, &value), SUNDIALS_CV_FLAG,
                           "CVodeGetNumRhsEvals");
  counters[1] = static_cast<uint32_t>(value);
  checkReturnFlag_SUNDIALS(CVodeGetNumJacEvals(cvodeMemory, &value), SUNDIALS_CVLS_FLAG,
                           "CVodeGetNumJacEvals");
  counters[2] = static_cast<uint32_t>(value);
  checkReturnFlag_SUNDIALS(CVodeGetNumErrTestFails(cvodeMemory, &value), SUNDIALS_CV_FLAG,
                           "CVodeGetNumErrTestFails");
  counters[3] = static_cast<uint32_t>(value);
  checkReturnFlag_SUNDIALS(CVodeGetNumNonlinSolvConvFails(cvodeMemory, &value), SUNDIALS_CV_FLAG,
                           "CVodeGetNumNonlinSolvConvFails");
  counters[4] = static_cast<uint32_t>(value);

  // What follows is only logged, so the extra queries are skipped when the verbose stream is off.
  if (!useStream[LOG_SOLVER_V]) return;
  long iterations = 0;
  long convergenceFailures = 0;
  checkReturnFlag_SUNDIALS(CVodeGetNonlinSolvStats(cvodeMemory, &iterations, &convergenceFailures),
                           SUNDIALS_CV_FLAG, "CVodeGetNonlinSolvStats");
  double scaleFactor = 0.0;
  checkReturnFlag_SUNDIALS(CVodeGetTolScaleFactor(cvodeMemory, &scaleFactor), SUNDIALS_CV_FLAG,
                           "CVodeGetTolScaleFactor");
  long setups = 0;
  checkReturnFlag_SUNDIALS(CVodeGetNumLinSolvSetups(cvodeMemory, &setups), SUNDIALS_CV_FLAG,
                           "CVodeGetNumLinSolvSetups");
  infoStreamPrint(LOG_SOLVER_V, 1, "### CVODEStats ###");
  infoStreamPrint(LOG_SOLVER_V, 0, " ## Cumulative number of nonlinear iterations performed: %ld",
                  iterations);
  infoStreamPrint(LOG_SOLVER_V, 0,
                  " ## Cumulative number of nonlinear convergence failures that have occurred: %ld",
                  convergenceFailures);
  infoStreamPrint(LOG_SOLVER_V, 0, " ## Suggested scaling factor for user tolerances: %g",
                  scaleFactor);
  infoStreamPrint(LOG_SOLVER_V, 0,
                  " ## Number of calls made to the linear solver setup function: %ld", setups);
  messageClose(LOG_SOLVER_V);
}
