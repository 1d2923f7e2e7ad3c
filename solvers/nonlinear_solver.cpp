/*
 * Drives the nonlinear systems of a model: sets up their records, solves one on request, judges
 * the result and frees the memory. A solve picks start values from the history or the model, then
 * tries a plain solve, a homotopy or both under a recovery point, and stores the solution for
 * later extrapolation. The outcome travels in `solved`, which is 0 for failed, 1 for solved and 2
 * for a special success that restarts the history and is reported once. The initialization must
 * run before a solve, since it allocates the vectors, the history and the solver's own data.
 */
#include "solvers/nonlinear_solver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "simulation/model_callbacks.h"
#include "simulation/model_info.h"
#include "simulation/options.h"
#include "solvers/homotopy_solver.h"
#include "solvers/scoped_override.h"
#include "solvers/solver_helpers.h"
#include "solvers/value_history.h"
#include "util/errors.h"
#include "util/file_util.h"
#include "util/list.h"
#include "util/log_stream.h"

// Number of lambda intervals, not of solves: 3 gives the four solves at 0, 1/3, 2/3 and 1. Zero or
// less turns the equidistant homotopy off, and a mode 0 system then gets a single plain solve.
int init_lambda_steps = 3;

namespace {

// Contexts from here on evaluate Jacobians; their solutions are not kept.
constexpr int kFirstJacobianContext = 4;
// The start values come from the history while the last solution lies
// closer than this many steps.
constexpr double kHistorySteps = 5.0;
constexpr size_t kPathLogNameBuffer = 4096;

// The counter lines that the statistics and the finish listing share.
void printCounters(int stream, const NonlinearSystemRecord& system) {
  infoStreamPrint(stream, 0, " number of iterations           : %ld",
                  static_cast<long>(system.numberOfIterations));
  infoStreamPrint(stream, 0, " number of function evaluations : %ld",
                  static_cast<long>(system.numberOfFEval));
  infoStreamPrint(stream, 0, " number of jacobian evaluations : %ld",
                  static_cast<long>(system.numberOfJEval));
}

// Returns a reference into the state's array, so changes reach the shared record. The index has to
// be a valid zero-based system number; it is not the equation index that the messages print.
NonlinearSystemRecord& systemOf(SimulationData* data, int sysNumber) {
  return data->simulationState->nonlinearSystems[sysNumber];
}

double currentTime(const SimulationData* data) { return data->timeSlices[0]->time; }

EquationInfo equationInfoOf(SimulationData* data, const NonlinearSystemRecord& system) {
  return modelInfoGetEquation(&data->modelDescription->infoFile,
                              static_cast<int>(system.equationIndex));
}

void copyVector(double* target, const double* source, int64_t size) {
  memcpy(target, source, sizeof(double) * static_cast<size_t>(size));
}

// The values start at zero. A size of 0 still asks for one element, so that a null result can only
// mean that memory ran out.
double* newVector(ThreadData* threadData, int64_t size) {
  auto* vector = static_cast<double*>(calloc(static_cast<size_t>(size > 0 ? size : 1),
                                             sizeof(double)));
  if (vector == nullptr) throwStreamPrint(threadData, "out of memory");
  return vector;
}

// Takes the pointer by reference and clears it, which makes a repeated release harmless.
void releaseVector(double*& vector) {
  free(vector);
  vector = nullptr;
}

// One solver is supported. The solve, set-up and release functions call this before they rely on
// solverData belonging to it.
void requireHomotopyMethod(ThreadData* threadData, const NonlinearSystemRecord& system) {
  if (system.method != NLS_HOMOTOPY) {
    throwStreamPrint(threadData, "unrecognized nonlinear solver");
  }
}

// Reduces the solver's result to 0 or 1, so a value of 2 in `solved` does not come from here. An
// error raised in the solver passes through to the caller's recovery point, and the caller's
// assignment to `solved` is then skipped.
modelica_boolean solveOnce(SimulationData* data, ThreadData* threadData, int sysNumber) {
  requireHomotopyMethod(threadData, systemOf(data, sysNumber));
  return solveHomotopy(data, threadData, sysNumber) != 0 ? 1 : 0;
}

// Start values: from the history while the last solution is recent (always
// for a casual tearing set), otherwise the model's current values. Outside a
// discrete call the solver starts from xExtra, so it gets the start values
// also where the history has nothing to extrapolate from.
void chooseStartValues(SimulationData* data, NonlinearSystemRecord& system, double time) {
  // A system counts as a casual tearing set when it has a strict set to fall back on; this one
  // pointer decides it throughout.
  const bool casualTearingSet = system.solveStrictTearingSet != nullptr;
  // With a step size of 0.01 and a last solution at 1.00, a solve at 1.04 uses the history, while
  // one at 1.20 reads the model's variables.
  if (casualTearingSet ||
      std::fabs(time - system.lastTimeSolved) < kHistorySteps * data->simulationState->stepSize) {
    printValuesListTimes(&system.history);
    // getValues fills both xExtra and xOld from the history. With an empty history xOld still
    // holds what an earlier call left there, and that serves for both start vectors.
    if (listLen(system.history.lists[0]) > 0) {
      getValues(&system.history, time, system.xExtra, system.xOld);
      copyVector(system.xSol, system.xOld, system.size);
    } else {
      copyVector(system.xSol, system.xOld, system.size);
      copyVector(system.xExtra, system.xSol, system.size);
    }
  } else {
    // The model writes its current values straight into xSol, which then has to be copied because
    // the solver may start from either vector.
    system.readIterVars(data, system.xSol);
    copyVector(system.xExtra, system.xSol, system.size);
  }
}

// The comma-separated path of the equidistant local homotopy, kept only
// while LOG_INIT_HOMOTOPY is on; closed on every path out of the run.
class LocalHomotopyLog {
 public:
  // Every early return leaves file_ null, which turns addRow and the destructor into no-ops. The
  // solve itself therefore goes on without the log.
  LocalHomotopyLog(SimulationData* data, int sysNumber, const NonlinearSystemRecord& system) {
    if (!useStream[LOG_INIT_HOMOTOPY]) return;
    const char* prefix = data->modelDescription->modelFilePrefix;
    char name[kPathLogNameBuffer];
    const int length = snprintf(name, sizeof name, "%s_nonlinsys%d_equidistant_local_homotopy.csv",
                                prefix != nullptr ? prefix : "", sysNumber);
    // A cut name would write somewhere else than asked: no log instead.
    if (length < 0 || static_cast<size_t>(length) >= sizeof name) {
      warningStreamPrint(LOG_INIT_HOMOTOPY, 0,
                         "The homotopy path of system %d is not exported: its file name is too "
                         "long.",
                         sysNumber);
      return;
    }
    infoStreamPrint(LOG_INIT_HOMOTOPY, 0, "The homotopy path of system %d will be exported to %s.",
                    sysNumber, name);
    file_ = vux_fopen(name, "wt");
    if (file_ == nullptr) {
      warningStreamPrint(LOG_INIT_HOMOTOPY, 0,
                         "The homotopy path of system %d is not exported: %s cannot be opened.",
                         sysNumber, name);
      return;
    }
    const EquationInfo equation = equationInfoOf(data, system);
    // The first line tells spreadsheet programs which separator is used. The heading then has
    // lambda followed by the unknowns in the order in which addRow writes their values.
    fprintf(file_, "\"sep=%s\"\n%s", kSeparator, "\"lambda\"");
    for (int64_t i = 0; i < system.size; ++i) {
      fprintf(file_, "%s\"%s\"", kSeparator, equationVariableName(equation, i));
    }
    fprintf(file_, "\n");
  }
  // Two copies would close the same file twice, so copying is ruled out.
  LocalHomotopyLog(const LocalHomotopyLog&) = delete;
  LocalHomotopyLog& operator=(const LocalHomotopyLog&) = delete;
  ~LocalHomotopyLog() {
    if (file_ != nullptr) fclose(file_);
  }

  void addRow(double lambda, const double* values, int64_t size) {
    if (file_ == nullptr) return;
    fprintf(file_, "%.16g", lambda);
    for (int64_t i = 0; i < size; ++i) fprintf(file_, "%s%.16g", kSeparator, values[i]);
    fprintf(file_, "\n");
  }

 private:
  static constexpr const char* kSeparator = ",";
  FILE* file_ = nullptr;
};

// Modes 2 and 3: lambda becomes an unknown of the solver, which follows the
// model's homotopy path; mode 3 first solves the system at lambda 0.
void solveAlongHomotopyPath(SimulationData* data, ThreadData* threadData, int sysNumber,
                            int mode) {
  NonlinearSystemRecord& system = systemOf(data, sysNumber);
  // Both modes start at lambda 0. The caller's value comes back through SolveScope when the driver
  // returns.
  data->simulationState->lambda = 0.0;
  if (mode == 3) {
    infoStreamPrint(LOG_INIT_HOMOTOPY, 0,
                    "Local homotopy with adaptive step size started for nonlinear system %d.",
                    sysNumber);
    infoStreamPrint(LOG_INIT_HOMOTOPY, 1, "homotopy process\n---------------------------");
    // Closes the log level opened by the line above when this block ends, also when the solve
    // raises, so the path messages below are not nested in it.
    LevelCloser closer(LOG_INIT_HOMOTOPY);
    infoStreamPrint(LOG_INIT_HOMOTOPY, 0, "solve lambda0-system");
    {
      // The lambda0 system is the system without its homotopy operator; the
      // flag comes back also when the solve raises.
      ScopedOverride lambda0(system.homSupport, 0);
      system.solved = solveOnce(data, threadData, sysNumber);
    }
    infoStreamPrint(LOG_INIT_HOMOTOPY, 0,
                    "solving lambda0-system done with%s success\n---------------------------",
                    system.solved ? "" : " no");
  }
  // Mode 2 goes straight to the path. In mode 3 `solved` now holds the result of the lambda 0
  // solve, and without that solution the path has no starting point.
  if (mode == 2 || system.solved) {
    infoStreamPrint(LOG_INIT_HOMOTOPY, 0, "run along the homotopy path and solve the actual system");
    // Set after the lambda 0 solve, which must run without it. It stays set until the next
    // runSolveStrategy clears it.
    system.homRun = 1;
    system.solved = solveOnce(data, threadData, sysNumber);
  }
}

// Mode 0: solve at lambda 0, 1/s, ..., 1, each from the solution before.
void solveWithEquidistantLocalHomotopy(SimulationData* data, ThreadData* threadData,
                                       int sysNumber, bool homotopyOnFirstTry) {
  SimulationState* state = data->simulationState;
  NonlinearSystemRecord& system = systemOf(data, sysNumber);
  // The flag changes the message only: either homotopy was asked for at once or a plain solve has
  // just failed.
  if (homotopyOnFirstTry) {
    infoStreamPrint(LOG_INIT_HOMOTOPY, 0,
                    "Local homotopy with equidistant step size started for nonlinear system %d.",
                    sysNumber);
  } else {
    warningStreamPrint(LOG_ASSERT, 0,
                       "Failed to solve the initial system %d without homotopy method. The local "
                       "homotopy method with equidistant step size is used now.",
                       sysNumber);
  }
  LocalHomotopyLog log(data, sysNumber, system);
  for (int k = 0; k <= init_lambda_steps; ++k) {
    // The cast prevents integer division, which would give 0 for every k below the last. The
    // caller ensures that the divisor is positive.
    state->lambda = std::min(1.0, static_cast<double>(k) / init_lambda_steps);
    infoStreamPrint(LOG_INIT_HOMOTOPY, 0, "[system %d] homotopy parameter lambda = %g", sysNumber,
                    state->lambda);
    system.solved = solveOnce(data, threadData, sysNumber);
    // A failure at any lambda fails the whole system, even if smaller values were solved: `solved`
    // is 0 at this point and the solution at lambda 1 was not reached.
    if (!system.solved) break;
    if (useStream[LOG_INIT_HOMOTOPY]) {
      infoStreamPrint(LOG_INIT_HOMOTOPY, 0,
                      "[system %d] homotopy parameter lambda = %g done\n---------------------------",
                      sysNumber, state->lambda);
      // Rows are written for solved points alone, so after a failure the file ends at the last
      // lambda that worked.
      log.addRow(state->lambda, system.xSol, system.size);
    }
  }
  state->lambdaSteps += init_lambda_steps;
}

// The solves of one driver call; runs under the driver's recovery point.
void runSolveStrategy(SimulationData* data, ThreadData* threadData, int sysNumber) {
  SimulationState* state = data->simulationState;
  NonlinearSystemRecord& system = systemOf(data, sysNumber);
  // Cleared before the first attempt, so that an error raised there reads as a failure and not as
  // the success of an earlier call.
  system.solved = 0;
  system.homRun = 0;
  const int mode = data->callbacks->homotopyMode;
  // Homotopy is used just during initialization and for systems that support it; any other solve
  // is a plain one.
  const bool homotopySystem = state->initial && system.homSupport;
  const bool homotopyOnFirstTry = vux_flag[FLAG_HOMOTOPY_ON_FIRST_TRY] != 0;
  // For modes 0 to 3 exactly one of the next three flags holds. Mode 1 is plain, modes 2 and 3
  // follow a path, and mode 0 is equidistant if it has steps and plain otherwise.
  const bool plainFirst = !homotopySystem || mode == 1 || (mode == 0 && init_lambda_steps <= 0);
  const bool path = homotopySystem && (mode == 2 || mode == 3);
  const bool equidistant = homotopySystem && mode == 0 && init_lambda_steps > 0;

  bool followPath = false;
  // Skips the plain attempt. For a mode 0 system followPath stays false and `solved` stays 0,
  // which leads to the equidistant homotopy at the end.
  if (homotopyOnFirstTry && !plainFirst) {
    followPath = path;
  } else {
    if (!plainFirst) {
      infoStreamPrint(LOG_INIT_HOMOTOPY, 0,
                      "Try to solve nonlinear initial system %d without homotopy first.",
                      sysNumber);
    }
    // A plain system has this one attempt. For the others it is a cheap first try, and homotopy
    // follows if it fails.
    system.solved = solveOnce(data, threadData, sysNumber);
    if (!system.solved && path) {
      if (!homotopyOnFirstTry) {
        warningStreamPrint(LOG_ASSERT, 0,
                           "Failed to solve the initial system %d without homotopy method.",
                           sysNumber);
      }
      followPath = true;
    }
  }
  if (followPath) solveAlongHomotopyPath(data, threadData, sysNumber, mode);
  // Reached with `solved` at 0 either because the plain attempt failed or because it was skipped.
  // A system that follows a path does not get here, as the two flags exclude each other.
  if (equidistant && !system.solved) {
    solveWithEquidistantLocalHomotopy(data, threadData, sysNumber, homotopyOnFirstTry);
  }
}

// What the driver changes in the simulation state for the duration of a
// solve comes back also when an unwinding aimed at an outer point passes.
class SolveScope {
 public:
  // Of the values touched here lambda alone is saved, because the homotopy runs overwrite it. The
  // two flags are cleared at the end, and currentNonlinearSystem keeps the number of this system.
  SolveScope(SimulationState* state, int sysNumber) : state_(state), lambda_(state->lambda) {
    state_->currentNonlinearSystem = sysNumber;
    state_->solvingSystem = 1;
    state_->noThrowDivZero = 1;
  }
  SolveScope(const SolveScope&) = delete;
  SolveScope& operator=(const SolveScope&) = delete;
  ~SolveScope() {
    state_->solvingSystem = 0;
    state_->noThrowDivZero = 0;
    state_->lambda = lambda_;
  }

 private:
  SimulationState* state_;
  double lambda_;
};

}  // namespace

// Builds each record in a fixed order: check the callbacks, settle the Jacobian, allocate the
// vectors, let the model fill in its static data, then choose the method and allocate the solver's
// data. A missing callback, a lack of memory or an unknown method raises and does not return an
// error code.
int initializeNonlinearSystems(SimulationData* data, ThreadData* threadData) {
  const ModelDescription* description = data->modelDescription;
  SimulationState* state = data->simulationState;
  infoStreamPrint(LOG_NLS, 1, "initialize non-linear system solvers");
  infoStreamPrint(LOG_NLS, 0, "%ld non-linear systems",
                  static_cast<long>(description->nNonlinearSystems));
  // Resolved before the loop, because each record copies the setting.
  if (state->nlsLinearSolver == NLS_LS_DEFAULT) {
    state->nlsLinearSolver = NLS_LS_LAPACK;
  }
  for (int32_t i = 0; i < description->nNonlinearSystems; ++i) {
    NonlinearSystemRecord& system = state->nonlinearSystems[i];
    system.numberOfFEval = 0;
    system.numberOfIterations = 0;
    // A casual tearing set may lack the plain residual, since updateInnerEquation evaluates its
    // constraint residual instead.
    if (system.evalResidual == nullptr && system.solveStrictTearingSet == nullptr) {
      throwStreamPrint(threadData, "residual function pointer is invalid");
    }
    // An index of -1 means that the system has no analytic Jacobian. With any other index the
    // column function is required, while a missing or failing initializer merely switches back to
    // -1.
    if (system.jacobianIndex != -1) {
      if (system.evalJacobianColumn == nullptr) {
        throwStreamPrint(threadData, "jacobian function pointer is invalid");
      }
      // Without a working analytic Jacobian the solver differentiates
      // numerically.
      if (system.initJacobian == nullptr ||
          system.initJacobian(data, threadData,
                              &state->analyticJacobians[system.jacobianIndex]) != 0) {
        system.jacobianIndex = -1;
      }
    }
    // The vectors are allocated before fillStaticData runs, because that callback receives the
    // whole record.
    system.xSol = newVector(threadData, system.size);
    system.xExtra = newVector(threadData, system.size);
    system.xOld = newVector(threadData, system.size);
    system.resValues = newVector(threadData, system.size);
    system.nominal = newVector(threadData, system.size);
    system.min = newVector(threadData, system.size);
    system.max = newVector(threadData, system.size);
    system.history = allocValueList(1);
    system.lastTimeSolved = 0.0;
    if (system.fillStaticData != nullptr) {
      system.fillStaticData(data, threadData, &system);
    }
    system.method = state->nlsMethod;
    system.linearSolverMethod = state->nlsLinearSolver;
    requireHomotopyMethod(threadData, system);
    // In the adaptive modes lambda is the system's last iteration variable,
    // which the path following handles itself.
    const int mode = data->callbacks->homotopyMode;
    // A system of size 4 in an adaptive mode gets solver data for 3 unknowns, whereas its vectors
    // keep all 4 entries.
    uint64_t unknowns = static_cast<uint64_t>(system.size);
    if (system.homSupport && (mode == 2 || mode == 3)) unknowns -= 1;
    allocateHomotopyData(unknowns, &system.solverData);
  }
  messageClose(LOG_NLS);
  return 0;
}

// Runs the same optional callback as the set-up, but on existing records: vectors, history and
// solver data are not allocated again.
int updateStaticDataOfNonlinearSystems(SimulationData* data, ThreadData* threadData) {
  infoStreamPrint(LOG_NLS, 1, "update static data of non-linear system solvers");
  for (int32_t i = 0; i < data->modelDescription->nNonlinearSystems; ++i) {
    NonlinearSystemRecord& system = data->simulationState->nonlinearSystems[i];
    if (system.fillStaticData != nullptr) {
      system.fillStaticData(data, threadData, &system);
    }
  }
  messageClose(LOG_NLS);
  return 0;
}

// Counterpart of initializeNonlinearSystems. Released pointers are set to null, and the history is
// freed with the same count of 1 with which it was allocated.
int freeNonlinearSystems(SimulationData* data, ThreadData* threadData) {
  infoStreamPrint(LOG_NLS, 1, "free non-linear system solvers");
  for (int32_t i = 0; i < data->modelDescription->nNonlinearSystems; ++i) {
    NonlinearSystemRecord& system = data->simulationState->nonlinearSystems[i];
    releaseVector(system.xSol);
    releaseVector(system.xExtra);
    releaseVector(system.xOld);
    releaseVector(system.resValues);
    releaseVector(system.nominal);
    releaseVector(system.min);
    releaseVector(system.max);
    freeValueList(&system.history, 1);
    // The model builds a new pattern at every static-data fill and releases
    // the one before; the last one goes with the system.
    if (system.sparsePattern != nullptr) {
      freeSparsePattern(system.sparsePattern);
      free(system.sparsePattern);
      system.sparsePattern = nullptr;
    }
    // Checked before solverData is touched, because the release below fits the data of this one
    // solver only.
    requireHomotopyMethod(threadData, system);
    if (system.solverData != nullptr) {
      // freeHomotopyData gets the address of the pointer and may change it, so the address of the
      // record is kept aside for the final free.
      void* record = system.solverData;
      freeHomotopyData(&system.solverData);
      free(record);
      system.solverData = nullptr;
    }
  }
  messageClose(LOG_NLS);
  return 0;
}

// Returns what check_nonlinear_solution finds: 0 solved, 1 failed, 2 for the special success. The
// order matters: start values come before the solve, the history is updated while `solved` can
// still be 2, and the check, which turns 2 into 1, comes last.
int solve_nonlinear_system(SimulationData* data, ThreadData* threadData, int sysNumber) {
  SimulationState* state = data->simulationState;
  NonlinearSystemRecord& system = systemOf(data, sysNumber);
  const double time = currentTime(data);
  SolveScope scope(state, sysNumber);

  // Opens a log level that updateInitialGuessDB closes, so the two calls belong together.
  infoStreamPrint(LOG_NLS_EXTRAPOLATE, 1, "Nonlinear system %ld dump LOG_NLS_EXTRAPOLATE",
                  static_cast<long>(system.equationIndex));
  chooseStartValues(data, system, time);
  // In a discrete call the residual is evaluated once at the start values before the solve. Its
  // result is ignored; if the model raises, updateInnerEquation catches it and the solve goes
  // ahead.
  if (state->discreteCall) {
    ResidualUserData userData{data, threadData, sysNumber};
    updateInnerEquation(&userData, sysNumber, 1);
  }

  infoStreamPrint(LOG_NLS, 1, "############ Solve nonlinear system %ld at time %g ############",
                  static_cast<long>(system.equationIndex), time);
  if (useStream[LOG_NLS]) {
    printNonLinearInitialInfo(LOG_NLS, data, &system);
  }

  // An error inside leaves `solved` as the last completed solve set it.
  jex_protect(threadData, Protect::Innermost, ERROR_NONLINEARSOLVER,
              [&] { runSolveStrategy(data, threadData, sysNumber); });

  updateInitialGuessDB(&system, time, state->currentContext);
  // A failed solve keeps the old time. If failures go on, the distance grows until
  // chooseStartValues turns from the history to the model's values.
  if (system.solved == 1) {
    system.lastTimeSolved = time;
  }
  printNonLinearFinishInfo(LOG_NLS, data, &system);
  messageClose(LOG_NLS);
  // Failed solves count too.
  system.numberOfCall += 1;
  return check_nonlinear_solution(data, 1, sysNumber);
}

int updateInitialGuessDB(NonlinearSystemRecord* system, double time, int context) {
  const bool keep = system->solved == 1 || system->solved == 2;
  // A solution marked 2 drops the older entries first, so later extrapolation starts from this
  // solution alone. A plain 1 adds to what is there.
  if (system->solved == 2 && listLen(system->history.lists[0]) > 0) {
    cleanValueList(&system->history, nullptr);
  }
  // Contexts 0 to 3 store their solution. From 4 on the values belong to a Jacobian evaluation and
  // would distort the extrapolation.
  if (keep && context < kFirstJacobianContext) {
    addListElement(&system->history, createValueElement(static_cast<uint32_t>(system->size), time,
                                                        system->xSol));
  }
  messageClose(LOG_NLS_EXTRAPOLATE);
  return 0;
}

// Evaluates the residual at xSol without iterating. Returns 1 when the evaluation completed and no
// constraint was violated, and 0 when one was violated or the model raised.
int updateInnerEquation(ResidualUserData* userData, int sysNumber, int discrete) {
  SimulationState* state = userData->data->simulationState;
  NonlinearSystemRecord& system = systemOf(userData->data, sysNumber);
  // For a discrete evaluation the model must not see itself as inside a solve. The flag goes back
  // to 1 below, also after an error, because the caller is still in the middle of one.
  if (discrete) state->solvingSystem = 0;

  int success = 0;
  int violated = 0;
  const bool completed = jex_protect(userData->threadData, Protect::Innermost, kKeepStage, [&] {
    const int size = static_cast<int>(system.size);
    if (system.solveStrictTearingSet != nullptr) {
      violated = system.evalConstraintResidual(userData, system.xSol, system.resValues, &size);
    } else {
      system.evalResidual(userData, system.xSol, system.resValues, &size);
      violated = 0;
    }
    // Reached after a violated constraint as well, but not after a raised error, which leaves
    // xExtra as it was.
    copyVector(system.xExtra, system.xSol, system.size);
    success = violated == 0;
  });
  if (!completed) {
    success = 0;
    violated = 0;
    warningStreamPrint(LOG_STDOUT, 0,
                       "Non-Linear Solver try to handle a problem with a called assert.");
  }

  if (discrete) state->solvingSystem = 1;
  return success;
}

// Like the history branch of chooseStartValues but without its test of age. With an empty history
// xSol still comes from the previous xOld, and xExtra is left alone.
int getInitialGuess(NonlinearSystemRecord* system, double time) {
  printValuesListTimes(&system->history);
  if (listLen(system->history.lists[0]) > 0) {
    getValues(&system->history, time, system->xExtra, system->xOld);
  }
  copyVector(system->xSol, system->xOld, system->size);
  return 0;
}

int check_nonlinear_solution(SimulationData* data, int printFailingSystems, int sysNumber) {
  NonlinearSystemRecord& system = systemOf(data, sysNumber);
  // The 2 is reported once: this call turns it into 1, so the next check of the same system
  // returns 0.
  if (system.solved == 2) {
    system.solved = 1;
    return 2;
  }
  if (system.solved == 1) return 0;
  if (!printFailingSystems) return 1;

  const int indexes[2] = {1, static_cast<int>(system.equationIndex)};
  warningStreamPrintWithEquationIndexes(LOG_NLS, 0, indexes, "nonlinear system %d fails: at t=%g",
                                        static_cast<int>(system.equationIndex),
                                        currentTime(data));
  // The hints on start values are given during initialization alone, where they are what the
  // iteration begins from.
  if (data->simulationState->initial) {
    warningStreamPrint(LOG_INIT, 1,
                       "proper start-values for some of the following iteration variables might "
                       "help");
    const EquationInfo equation = equationInfoOf(data, system);
    // Stops at once when the equation has no list of variables, and passes over entries without a
    // name. The printed numbers start at 1 and still count the skipped entries.
    for (int32_t j = 0; j < equation.numVar && equation.vars != nullptr; ++j) {
      const char* name = equation.vars[j];
      if (name == nullptr) continue;
      warnRealVariableStart(LOG_INIT, j + 1, name, findRealVariable(data->modelDescription, name));
    }
    messageCloseWarning(LOG_INIT);
  }
  return 1;
}

// Stops at the first system whose check is not 0, so later ones are neither checked nor reported.
// A system still at 2 counts here as well, and that check changes it to 1.
int check_nonlinear_solutions(SimulationData* data, int printFailingSystems) {
  for (int32_t i = 0; i < data->modelDescription->nNonlinearSystems; ++i) {
    if (check_nonlinear_solution(data, printFailingSystems, i) != 0) return 1;
  }
  return 0;
}

// Calls the solver directly and hands back its raw result. Start values, recovery point, history
// and `solved` remain the caller's concern, unlike in solve_nonlinear_system.
int solveNLS(SimulationData* data, ThreadData* threadData, int sysNumber) {
  requireHomotopyMethod(threadData, systemOf(data, sysNumber));
  return solveHomotopy(data, threadData, sysNumber);
}

int solveWithInitHomotopy(SimulationData* data, ThreadData* threadData, int sysNumber) {
  requireHomotopyMethod(threadData, systemOf(data, sysNumber));
  return solveHomotopy(data, threadData, sysNumber);
}

// Prunes the histories by the event time and leaves xOld and lastTimeSolved alone. If a history
// ends up empty, chooseStartValues falls back on xOld.
void cleanUpOldValueListAfterEvent(SimulationData* data, double time) {
  for (int32_t i = 0; i < data->modelDescription->nNonlinearSystems; ++i) {
    cleanValueListbyTime(&data->simulationState->nonlinearSystems[i].history, time);
  }
}

void printNonLinearSystemSolvingStatistics(SimulationData* data, int sysNumber, int stream) {
  const NonlinearSystemRecord& system = systemOf(data, sysNumber);
  infoStreamPrint(stream, 1, "Non-linear system %d of size %d solver statistics:",
                  static_cast<int>(system.equationIndex), static_cast<int>(system.size));
  infoStreamPrint(stream, 0, " number of calls                : %ld",
                  static_cast<long>(system.numberOfCall));
  printCounters(stream, system);
  infoStreamPrint(stream, 0, " time of jacobian evaluations   : %f", system.jacobianTime);
  // numberOfCall includes failed solves, so the average covers them too.
  infoStreamPrint(stream, 0, " average time per call          : %f",
                  system.totalTime / system.numberOfCall);
  infoStreamPrint(stream, 0, " total time                     : %f", system.totalTime);
  messageClose(stream);
}

void printNonLinearInitialInfo(int stream, SimulationData* data, NonlinearSystemRecord* system) {
  // Returns before the equation is looked up, which spares that work when the stream is off.
  if (!useStream[stream]) return;
  const EquationInfo equation = equationInfoOf(data, *system);
  infoStreamPrint(stream, 1, "initial variable values:");
  for (int64_t i = 0; i < system->size; ++i) {
    infoStreamPrint(stream, 0, "[%2ld] %30s  = %16.8g\t\t nom = %16.8g", static_cast<long>(i + 1),
                    equationVariableName(equation, i), system->xSol[i], system->nominal[i]);
  }
  messageClose(stream);
}

void printNonLinearFinishInfo(int stream, SimulationData* data, NonlinearSystemRecord* system) {
  if (!useStream[stream]) return;
  const EquationInfo equation = equationInfoOf(data, *system);
  // Any nonzero value prints as solved, including a 2 that the check has not yet turned into 1.
  infoStreamPrint(stream, 1, "Solution status: %s", system->solved ? "SOLVED" : "FAILED");
  printCounters(stream, *system);
  infoStreamPrint(stream, 0, "solution values:");
  for (int64_t i = 0; i < system->size; ++i) {
    infoStreamPrint(stream, 0, "[%2ld] %30s  = %16.8g", static_cast<long>(i + 1),
                    equationVariableName(equation, i), system->xSol[i]);
  }
  messageClose(stream);
}

void initializeNLScsvData(SimulationData* /*data*/, ThreadData* /*threadData*/,
                          int /*sysNumber*/) {
  fputs("initializeNLScsvData not implemented for VUX_MINIMAL_RUNTIME\n", stderr);
  exit(EXIT_FAILURE);
}
