/*
 * Prepares, solves, checks and releases the linear equation systems of a simulation model.
 * initializeLinearSystems has to run first: it gives each system one work slot per thread, sets up
 * the Jacobian of a torn system, settles sparse against dense and allocates what the dense method
 * needs. solve_linear_system then hands a system to LAPACK, to total pivoting, or to LAPACK with a
 * fallback, and leaves the outcome in `solved`, which the check functions read. The choice of
 * method lies in the simulation state shared by all systems, and freeLinearSystems goes by that
 * same choice when it releases the storage.
 */
#include "solvers/linear_solver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "simulation/model_info.h"
#include "simulation/options.h"
#include "solvers/lapack_solver.h"
#include "solvers/scoped_override.h"
#include "solvers/solver_helpers.h"
#include "solvers/total_pivot_solver.h"
#include "util/errors.h"
#include "util/log_stream.h"

namespace {

constexpr const char* kUmfpackMissing =
    "VUX is compiled without UMFPACK, if you want use umfpack please compile VUX with UMFPACK.";
constexpr const char* kSparseUnknown = "unrecognized sparse linear solver (%d)";
constexpr const char* kDenseUnknown = "unrecognized dense linear solver (%d)";

double currentTime(const SimulationData* data) { return data->timeSlices[0]->time; }

// The values start at zero. At least one element is requested, so a system of size 0 still gets a
// real pointer, and null can only mean that memory ran out. updateStaticDataOfLinearSystems
// depends on this when it takes a null array for a missing set-up.
double* newDoubles(ThreadData* threadData, int64_t count) {
  auto* values = static_cast<double*>(
      calloc(static_cast<size_t>(std::max<int64_t>(count, 1)), sizeof(double)));
  if (values == nullptr) throwStreamPrint(threadData, "Out of memory");
  return values;
}

// Takes the pointer by reference so that it can be cleared: releasing the same field twice, or one
// that was never allocated, does nothing.
void releaseDoubles(double*& values) {
  free(values);
  values = nullptr;
}

// One slot per possible thread, all zeroed. The null pointers let freeLinearSystems tell what a
// broken-off set-up never reached. A failed allocation comes back as null, and the caller decides
// whether to throw or to return an error code.
LinearSystemThreadData* newThreadData() {
  return static_cast<LinearSystemThreadData*>(
      calloc(static_cast<size_t>(vux_get_max_threads()), sizeof(LinearSystemThreadData)));
}

// A torn system is solved from its analytic Jacobian; without one it cannot
// be solved at all, so a missing entry fails like a failing set-up.
void setUpTornJacobian(SimulationData* data, ThreadData* threadData, LinearSystemRecord& system) {
  // An index of -1 stands for a system without an analytic Jacobian. A Jacobian that is announced
  // but has no column function gets its own message, before any slot of analyticJacobians is
  // touched.
  if (system.jacobianIndex != -1 && system.evalJacobianColumn == nullptr) {
    throwStreamPrint(threadData, "jacobian function pointer is invalid");
  }
  AnalyticJacobian* jacobian = system.jacobianIndex != -1
                                   ? &data->simulationState->analyticJacobians[system.jacobianIndex]
                                   : nullptr;
  // The order of the tests matters: initJacobian is called only when both the Jacobian and the
  // function exist, and the pattern is looked at only after that call has reported success with 0.
  // On failure the index is reset to -1, so the record no longer claims a Jacobian.
  if (jacobian == nullptr || system.initJacobian == nullptr ||
      system.initJacobian(data, threadData, jacobian) != 0 || jacobian->pattern == nullptr) {
    system.jacobianIndex = -1;
    throwStreamPrint(threadData, "Failed to initialize the jacobian for torn linear system %d.",
                     static_cast<int>(system.equationIndex));
  }
  // The density test in chooseSparseSolver reads this count, so for a torn system this function
  // has to run before it.
  system.nonZeroCount = jacobian->pattern->nonZeroCount;
  system.threadData[0].jacobian = jacobian;
}

// Which thresholds made some system sparse. One instance is passed through the whole set-up loop
// and its flags are only ever raised, so the advice on the runtime flags is printed once and not
// per system.
struct SparseHints {
  bool density = false;
  bool size = false;
};

// Marks a system as sparse when its density lies below the maximum or its size above the minimum;
// either is enough, and both comparisons are strict. With limits of 0.2 and 1000, a system of size
// 10 with 15 nonzeros has density 15 / 100 = 0.15 and is marked for density alone, while one of
// size 2000 with density 0.5 is marked for size alone.
void chooseSparseSolver(LinearSystemRecord& system, int sysNumber, SparseHints& hints) {
  const int64_t n = system.size;
  const double density = static_cast<double>(system.nonZeroCount) / static_cast<double>(n * n);
  system.useSparseSolver = 0;
  if (linearSparseSolverMaxDensity > density) {
    system.useSparseSolver = 1;
    if (linearSparseSolverMinSize < n) {
      infoStreamPrint(LOG_STDOUT, 0,
                      "Using sparse solver for linear system %d,\nbecause density of %.3f remains "
                      "under threshold of %.3f\nand size of %d exceeds threshold of %d.",
                      sysNumber, density, linearSparseSolverMaxDensity, static_cast<int>(n),
                      linearSparseSolverMinSize);
      hints.density = true;
      hints.size = true;
    } else {
      infoStreamPrint(LOG_STDOUT, 0,
                      "Using sparse solver for linear system %d,\nbecause density of %.3f remains "
                      "under threshold of %.3f.",
                      sysNumber, density, linearSparseSolverMaxDensity);
      hints.density = true;
    }
  } else if (linearSparseSolverMinSize < n) {
    system.useSparseSolver = 1;
    infoStreamPrint(LOG_STDOUT, 0,
                    "Using sparse solver for linear system %d,\nbecause size of %d exceeds "
                    "threshold of %d.",
                    sysNumber, static_cast<int>(n), linearSparseSolverMinSize);
    hints.size = true;
  }
}

// No sparse solver is built in: the default one falls back on the dense ones.
void settleSparseSolver(SimulationState* state, ThreadData* threadData,
                        LinearSystemRecord& system) {
  if (system.useSparseSolver != 1) return;
  switch (state->lssMethod) {
    case LSS_DEFAULT: {
      const int indexes[2] = {1, static_cast<int>(system.equationIndex)};
      infoStreamPrintWithEquationIndexes(
          LOG_STDOUT, 0, indexes,
          "The simulation runtime does not have access to sparse solvers. Defaulting to a dense "
          "linear system solver instead.");
      // Clearing the mark is what sends the system down the dense path: solve_linear_system and
      // freeLinearSystems both throw for a system that still carries it.
      system.useSparseSolver = 0;
      return;
    }
    case LSS_KLU:
    case LSS_UMFPACK:
      throwStreamPrint(threadData,
                       "VUX is compiled without UMFPACK, if you want use klu or umfpack please "
                       "compile VUX with UMFPACK.");
    case LSS_LIS:
      throwStreamPrint(threadData, "VUX is compiled without sparse linear solver Lis.");
    default:
      throwStreamPrint(threadData, kSparseUnknown, static_cast<int>(state->lssMethod));
  }
}

void setUpDenseSolver(SimulationState* state, ThreadData* threadData, LinearSystemRecord& system) {
  const int method = state->lsMethod;
  // The method is checked before anything is allocated, so an unsupported one leaves no dense
  // storage behind.
  if (method != LS_LAPACK && method != LS_TOTALPIVOT && method != LS_DEFAULT) {
    if (method == LS_UMFPACK) throwStreamPrint(threadData, "%s", kUmfpackMissing);
    throwStreamPrint(threadData, kDenseUnknown, method);
  }
  // The model's fill functions write matrix and right-hand side through these two pointers, which
  // keeps the storage layout known to the setters alone.
  system.setAElement = &setAElement;
  system.setBElement = &setBElement;
  for (int t = 0; t < vux_get_max_threads(); ++t) {
    LinearSystemThreadData& thread = system.threadData[t];
    thread.matrixA = newDoubles(threadData, system.size * system.size);
    // The two conditions overlap on purpose: LS_DEFAULT passes both and gets both work spaces,
    // because solveWithDefaultMethod may turn to total pivoting after LAPACK has failed. The
    // switch in freeLinearSystems mirrors this choice and has to change along with it.
    if (method != LS_TOTALPIVOT) allocateLapackData(system.size, &thread);
    if (method != LS_LAPACK) allocateTotalPivotData(system.size, &thread);
  }
}

void printSparseHint(const SparseHints& hints) {
  if (hints.density && hints.size) {
    infoStreamPrint(LOG_STDOUT, 0,
                    "The maximum density and the minimal system size for using sparse solvers "
                    "can be\nspecified using the runtime flags '<-lssMaxDensity=value>' and "
                    "'<-lssMinSize=value>'.");
  } else if (hints.density) {
    infoStreamPrint(LOG_STDOUT, 0,
                    "The maximum density for using sparse solvers can be specified\nusing the "
                    "runtime flag '<-lssMaxDensity=value>'.");
  } else if (hints.size) {
    infoStreamPrint(LOG_STDOUT, 0,
                    "The minimal system size for using sparse solvers can be specified\nusing "
                    "the runtime flag '<-lssMinSize=value>'.");
  }
}

// LAPACK first; when it fails, the strict tearing set of a casual one, or
// else total pivoting.
int solveWithDefaultMethod(SimulationData* data, ThreadData* threadData, int sysNumber, double* x) {
  LinearSystemRecord& system = linearSystemOf(data, sysNumber);
  if (solveLapack(data, threadData, sysNumber, x) != 0) {
    // A success ends the row of failures, so the next fallback is announced on stdout again.
    system.defaultSolverFailed = 0;
    return 1;
  }
  // A system with a strict tearing set never reaches total pivoting: if the strict set fails too,
  // the result is 0. Its success is reported as 2 rather than 1, and check_linear_solution passes
  // that on to the caller.
  if (system.solveStrictTearingSet != nullptr) {
    if (useStream[LOG_DT]) {
      infoStreamPrint(LOG_DT, 1, "%s",
                      "Solving the casual tearing set failed! Now the strict tearing set is used.");
      messageClose(LOG_DT);
    }
    if (system.solveStrictTearingSet(data, threadData) != 0) {
      system.defaultSolverFailed = 0;
      return 2;
    }
    system.defaultSolverFailed = 1;
    return 0;
  }
  // Only the first fallback in a row is worth a word on stdout.
  warningStreamPrint(system.defaultSolverFailed ? LOG_LS : LOG_STDOUT, 0,
                     "The default linear solver fails, the fallback solver with total pivoting is "
                     "started at time %f. That might raise performance issues, for more "
                     "information use -lv LOG_LS.",
                     currentTime(data));
  const int result = solveTotalPivot(data, threadData, sysNumber, x);
  // Set even when total pivoting succeeds, since it records the failure of LAPACK. If LAPACK fails
  // in three calls running, the first warning goes to LOG_STDOUT and the next two to LOG_LS.
  system.defaultSolverFailed = 1;
  return result;
}

}  // namespace

LinearSystemRecord& linearSystemOf(SimulationData* data, int sysNumber) {
  return data->simulationState->linearSystems[sysNumber];
}

// Picks the slot by the number of the calling thread, so threads working on the same system fill
// separate matrices and right-hand sides. The reference must not be handed to another thread.
LinearSystemThreadData& linearSystemThreadData(LinearSystemRecord& system) {
  return system.threadData[vux_get_thread_num()];
}

EquationInfo linearSystemEquation(SimulationData* data, const LinearSystemRecord& system) {
  return modelInfoGetEquation(&data->modelDescription->infoFile,
                              static_cast<int>(system.equationIndex));
}

// Seeds all columns of one colour with 1, evaluates once and shares the result out by the sparsity
// pattern. This works only if columns of one colour have no row in common, since otherwise a
// result entry would be the sum of several columns. Say columns 0 (rows 0 and 1) and 2 (row 2) of
// a 3-by-3 system share a colour: one evaluation gives matrix[0], matrix[1] and matrix[3 * 2 + 2]
// = matrix[8]. Entries outside the pattern are not written, so the matrix must already hold zeros
// there.
void storeJacobianByColours(SimulationData* data, ThreadData* threadData,
                            LinearSystemRecord& system, double* matrix, bool negate) {
  LinearSystemThreadData& thread = linearSystemThreadData(system);
  AnalyticJacobian* jacobian = thread.jacobian;
  const SparsePattern* pattern = jacobian->pattern;
  // Colours count from 1, so a column coloured 0 would never be evaluated.
  for (int32_t colour = 1; colour <= pattern->colourCount; ++colour) {
    for (int32_t j = 0; j < jacobian->columnCount; ++j) {
      if (pattern->columnColours[j] == colour) jacobian->seedVector[j] = 1.0;
    }
    system.evalJacobianColumn(data, threadData, jacobian, thread.parentJacobian);
    for (int32_t j = 0; j < jacobian->columnCount; ++j) {
      // The seed doubles as the mark of the columns in this evaluation. The exact comparison holds
      // because the seed was assigned as 1.0 and not computed.
      if (jacobian->seedVector[j] != 1.0) continue;
      for (int32_t k = pattern->columnStarts[j]; k < pattern->columnStarts[j + 1]; ++k) {
        const int32_t row = pattern->rowIndexes[k];
        const double value = jacobian->resultVector[row];
        matrix[static_cast<int64_t>(jacobian->rowCount) * j + row] = negate ? -value : value;
      }
    }
    // The seeds go back to zero before the next colour; a leftover 1 would add its column to the
    // next evaluation.
    for (int32_t j = 0; j < jacobian->columnCount; ++j) {
      if (pattern->columnColours[j] == colour) jacobian->seedVector[j] = 0.0;
    }
  }
}

int initializeLinearSystems(SimulationData* data, ThreadData* threadData) {
  const ModelDescription* description = data->modelDescription;
  SimulationState* state = data->simulationState;
  infoStreamPrint(LOG_LS, 1, "initialize linear system solvers");
  LevelCloser closer(LOG_LS);
  infoStreamPrint(LOG_LS, 0, "%ld linear systems", static_cast<long>(description->nLinearSystems));

  SparseHints hints;
  for (int32_t i = 0; i < description->nLinearSystems; ++i) {
    LinearSystemRecord& system = state->linearSystems[i];
    system.threadData = newThreadData();
    if (system.threadData == nullptr) throwStreamPrint(threadData, "Out of memory");
    // The right-hand side is needed whatever the dense method, so it is allocated here, while the
    // matrix waits for setUpDenseSolver.
    for (int t = 0; t < vux_get_max_threads(); ++t) {
      system.threadData[t].vectorB = newDoubles(threadData, system.size);
    }
    system.totalTime = 0.0;
    system.defaultSolverFailed = 0;

    // Comes before the sparse choice because it supplies the nonzero count of a torn system.
    if (system.method == kTornLinearSystem) setUpTornJacobian(data, threadData, system);
    chooseSparseSolver(system, i, hints);

    system.nominal = newDoubles(threadData, system.size);
    system.min = newDoubles(threadData, system.size);
    system.max = newDoubles(threadData, system.size);
    // The model's function receives the record once its nominal, min and max arrays exist;
    // updateStaticDataOfLinearSystems later calls it again on the same arrays.
    if (system.fillStaticData != nullptr) system.fillStaticData(data, threadData, &system);

    // Must precede the dense set-up: it either turns a sparse mark into the dense fallback or
    // throws, so every system that gets past it is a dense one.
    settleSparseSolver(state, threadData, system);
    setUpDenseSolver(state, threadData, system);
  }
  printSparseHint(hints);
  return 0;
}

int updateStaticDataOfLinearSystems(SimulationData* data, ThreadData* threadData) {
  infoStreamPrint(LOG_LS_V, 1, "update static data of linear system solvers");
  LevelCloser closer(LOG_LS_V);
  for (int32_t i = 0; i < data->modelDescription->nLinearSystems; ++i) {
    LinearSystemRecord& system = data->simulationState->linearSystems[i];
    // Only the arrays' presence is tested here; they are made in initializeLinearSystems, which
    // therefore has to come first.
    if (system.nominal == nullptr || system.min == nullptr || system.max == nullptr) {
      throwStreamPrint(threadData,
                       "Static data of Linear system not initialized for linear system %i", i);
    }
    if (system.fillStaticData != nullptr) system.fillStaticData(data, threadData, &system);
  }
  return 0;
}

// Releases by the current lsMethod, so that setting must not change between set-up and release, or
// work space of the other method would be missed.
int freeLinearSystems(SimulationData* data, ThreadData* threadData) {
  const SimulationState* state = data->simulationState;
  infoStreamPrint(LOG_LS_V, 1, "free linear system solvers");
  LevelCloser closer(LOG_LS_V);
  for (int32_t i = 0; i < data->modelDescription->nLinearSystems; ++i) {
    LinearSystemRecord& system = state->linearSystems[i];
    releaseDoubles(system.nominal);
    releaseDoubles(system.min);
    releaseDoubles(system.max);
    // A set-up cut short by an error leaves part of the storage unmade.
    const int threads = system.threadData != nullptr ? vux_get_max_threads() : 0;
    // Read while the slots still exist, as the Jacobian is reached through slot 0, where
    // setUpTornJacobian stored it.
    if (system.method == kTornLinearSystem && threads > 0 &&
        system.threadData[0].jacobian != nullptr) {
      freeAnalyticJacobian(system.threadData[0].jacobian);
    }
    for (int t = 0; t < threads; ++t) releaseDoubles(system.threadData[t].vectorB);
    if (system.useSparseSolver == 1) {
      if (state->lssMethod == LSS_UMFPACK) throwStreamPrint(threadData, "%s", kUmfpackMissing);
      throwStreamPrint(threadData, kSparseUnknown, static_cast<int>(state->lssMethod));
    }
    for (int t = 0; t < threads; ++t) {
      LinearSystemThreadData& thread = system.threadData[t];
      switch (state->lsMethod) {
        case LS_LAPACK:
          releaseDoubles(thread.matrixA);
          freeLapackData(&thread);
          break;
        case LS_TOTALPIVOT:
          releaseDoubles(thread.matrixA);
          freeTotalPivotData(&thread);
          break;
        case LS_DEFAULT:
          releaseDoubles(thread.matrixA);
          freeLapackData(&thread);
          freeTotalPivotData(&thread);
          break;
        case LS_UMFPACK:
          throwStreamPrint(threadData, "%s", kUmfpackMissing);
        default:
          throwStreamPrint(threadData, kDenseUnknown, static_cast<int>(state->lsMethod));
      }
    }
    // Comes last, since the slots hold the pointers released above. It also clears the array
    // pointer, so a second call counts 0 threads and skips the per-thread part.
    freeLinSystThreadData(&system);
  }
  return 0;
}

int solve_linear_system(SimulationData* data, ThreadData* threadData, int sysNumber, double* x) {
  SimulationState* state = data->simulationState;
  LinearSystemRecord& system = linearSystemOf(data, sysNumber);
  // Divisions by zero in the model only warn while a linear system is solved;
  // afterwards the model's own setting holds again, also after an error.
  ScopedOverride noThrow(state->noThrowDivZero, 1);

  if (system.useSparseSolver == 1) {
    if (state->lssMethod == LSS_LIS || state->lssMethod == LSS_KLU ||
        state->lssMethod == LSS_UMFPACK) {
      throwStreamPrint(threadData, "%s", kUmfpackMissing);
    }
    throwStreamPrint(threadData, kSparseUnknown, static_cast<int>(state->lssMethod));
  }

  int result = 0;
  switch (state->lsMethod) {
    case LS_LAPACK:
      result = solveLapack(data, threadData, sysNumber, x);
      break;
    case LS_TOTALPIVOT:
      result = solveTotalPivot(data, threadData, sysNumber, x);
      break;
    case LS_DEFAULT:
      result = solveWithDefaultMethod(data, threadData, sysNumber, x);
      break;
    case LS_UMFPACK:
      throwStreamPrint(threadData, "%s", kUmfpackMissing);
    default:
      throwStreamPrint(threadData, kDenseUnknown, static_cast<int>(state->lsMethod));
  }
  // Has to be stored before the check, which reads it and turns the meaning round: a result of 1
  // is returned as 0, 0 as 1, and 2 stays 2. The field must be able to hold 2, not just true and
  // false.
  system.solved = static_cast<modelica_boolean>(result);
  system.numberOfCall += 1;
  return check_linear_solution(data, 1, sysNumber);
}

int check_linear_solution(SimulationData* data, int printFailingSystems, int sysNumber) {
  LinearSystemRecord& system = linearSystemOf(data, sysNumber);
  // The mark is good for one report. The first check returns 2 and lowers it to 1, so a second
  // check of the same solution returns 0.
  if (system.solved == 2) {
    system.solved = 1;
    return 2;
  }
  if (system.solved == 1) return 0;
  if (!printFailingSystems) return 1;

  const int indexes[2] = {1, static_cast<int>(system.equationIndex)};
  warningStreamPrintWithEquationIndexes(
      LOG_STDOUT, 1, indexes,
      "Solving linear system %d fails at time %g. For more information use -lv LOG_LS.",
      static_cast<int>(system.equationIndex), currentTime(data));
  // Every unknown is listed, named or not.
  const EquationInfo equation = linearSystemEquation(data, system);
  // The size and the number of names can differ, so the longer one sets the count and neither
  // unknowns nor names are dropped.
  const int64_t count = std::max<int64_t>(system.size, equation.numVar);
  for (int64_t i = 0; i < count; ++i) {
    const char* name = equationVariableName(equation, i);
    // The model's variables are searched only for a name that is really there; for the other
    // entries a null variable is passed along with the substitute name.
    const bool named =
        i < equation.numVar && equation.vars != nullptr && equation.vars[i] != nullptr;
    warnRealVariableStart(LOG_LS, i + 1, name,
                          named ? findRealVariable(data->modelDescription, name) : nullptr);
  }
  messageCloseWarning(LOG_STDOUT);
  return 1;
}

int check_linear_solutions(SimulationData* data, int printFailingSystems) {
  for (int32_t i = 0; i < data->modelDescription->nLinearSystems; ++i) {
    // A system solved by its strict tearing set gives 2 and so counts as open here, but the check
    // has cleared its mark and the next pass accepts it. Failing systems behind the first open one
    // are not reported in this pass.
    if (check_linear_solution(data, printFailingSystems, i) != 0) return 1;
  }
  return 0;
}

void setAElement(int row, int col, double value, int /*nth*/, LinearSystemRecord* system) {
  // Column-major, the layout storeJacobianByColours also writes: in a system of size 3, row 1 of
  // column 2 lands at 1 + 2 * 3 = 7. Indexes count from 0 and are not checked.
  linearSystemThreadData(*system).matrixA[row + col * system->size] = value;
}

void setBElement(int row, double value, LinearSystemRecord* system) {
  linearSystemThreadData(*system).vectorB[row] = value;
}

int allocLinSystThreadData(LinearSystemRecord* system) {
  system->threadData = newThreadData();
  return system->threadData != nullptr ? 0 : -1;
}

// Frees only the array of slots. The buffers the slots point to must have been released before, as
// freeLinearSystems does.
void freeLinSystThreadData(LinearSystemRecord* system) {
  free(system->threadData);
  system->threadData = nullptr;
}

void printLinearSystemSolvingStatistics(SimulationData* data, int sysNumber, int stream) {
  const LinearSystemRecord& system = linearSystemOf(data, sysNumber);
  // Density is given in percent here, whereas chooseSparseSolver compares a fraction: 25 nonzeros
  // in a system of size 10 print as 25.00 %.
  infoStreamPrint(stream, 1,
                  "Linear system %d with (size = %d, nonZeroElements = %d, density = %.2f %%) "
                  "solver statistics:",
                  static_cast<int>(system.equationIndex), static_cast<int>(system.size),
                  static_cast<int>(system.nonZeroCount),
                  100.0 * static_cast<double>(system.nonZeroCount) /
                      static_cast<double>(system.size * system.size));
  infoStreamPrint(stream, 0, " number of calls                : %ld",
                  static_cast<long>(system.numberOfCall));
  infoStreamPrint(stream, 0, " average time per call          : %g",
                  system.totalTime / system.numberOfCall);
  infoStreamPrint(stream, 0, " time of jacobian evaluations   : %g", system.jacobianTime);
  infoStreamPrint(stream, 0, " total time                     : %g", system.totalTime);
  messageClose(stream);
}
