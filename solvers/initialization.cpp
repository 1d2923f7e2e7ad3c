/*
 * Drives a model from its start values to a solved initial state and then sets up samples,
 * relations and clocks. Control goes from initialization through runInitialization to
 * symbolic_initialization, which solves the initial equations either plainly or along a homotopy
 * path, with lambda running from 0 (simplified system) to 1 (actual system). The solving steps
 * share `lambda` and `initial` in the simulation state, and lambda has to be set before the
 * equation callbacks run. Failures travel in two ways: unsolved systems become a negative result
 * code, while errors unwind to the caller.
 */
#include "solvers/initialization.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "simulation/clocks.h"
#include "simulation/events.h"
#include "simulation/model_callbacks.h"
#include "simulation/options.h"
#include "simulation/relations.h"
#include "simulation/simulation_data.h"
#include "simulation/simulation_data_ops.h"
#include "simulation/state_sets.h"
#include "solvers/linear_solver.h"
#include "solvers/mixed_solver.h"
#include "solvers/nonlinear_solver.h"
#include "solvers/scoped_override.h"
#include "util/errors.h"
#include "util/file_util.h"
#include "util/log_stream.h"
#include "util/modelica_string.h"

namespace {

constexpr const char* kGlobalHomotopyLogSuffix = "equidistant_global_homotopy.csv";

const char* boolText(modelica_boolean b) { return b ? "true" : "false"; }

// A string slot that was never filled holds no string.
const char* textOf(modelica_string s) { return s != nullptr ? jex_string_data(s) : ""; }

// Solves at whatever lambda the state holds at the moment, so callers set it first. The plain
// solve, the equidistant steps and the adaptive path all end up here.
void solveInitialEquations(SimulationData* data, ThreadData* threadData) {
  data->callbacks->functionInitialEquations(data, threadData);
}

// The start system of the homotopy, at lambda 0.
void solveLambda0System(SimulationData* data, ThreadData* threadData) {
  // The lambda 0 callback is optional. The fallback below gives the same start system only because
  // both homotopy drivers set lambda to 0 before they call this function.
  if (data->callbacks->functionInitialEquations_lambda0 != nullptr) {
    data->callbacks->functionInitialEquations_lambda0(data, threadData);
    return;
  }
  warningStreamPrint(LOG_INIT_HOMOTOPY, 0,
                     "No initialEquation_lambda0 was generated. Using normal initial equation "
                     "system with lambda=0 instead.");
  solveInitialEquations(data, threadData);
}

// After a failed try the homotopy starts again from the start values.
void resetToStartValues(SimulationData* data, ThreadData* threadData) {
  // The reset comes before the two update callbacks, because setting all parameters to their start
  // values afterwards would undo the bound values just computed.
  setAllParamsToStart(data);
  setAllVarsToStart(data);
  data->callbacks->updateBoundParameters(data, threadData);
  data->callbacks->updateBoundVariableAttributes(data, threadData);
}

// Solves the initial equations plainly at lambda 1; false when an error ended
// the try.
bool tryWithoutHomotopy(SimulationData* data, ThreadData* threadData, int32_t mode) {
  // In adaptive mode the solve driver would follow the path; the try is plain.
  ScopedOverride override(data->callbacks->homotopyMode, mode == 2 ? 1 : mode);
  // An error aimed at the innermost recovery point ends the lambda and comes back as false instead
  // of unwinding further. Lambda then stays at 1, which does no harm because both homotopy drivers
  // set their own value before solving.
  return jex_protect(threadData, Protect::Innermost, kKeepStage, [&] {
    data->simulationState->lambda = 1.0;
    infoStreamPrint(LOG_INIT_HOMOTOPY, 0,
                    "Try to solve the initialization problem without homotopy first.");
    solveInitialEquations(data, threadData);
  });
}

// Walks lambda from 0 to 1 in init_lambda_steps equal steps, each solve starting from the values
// the previous one left in the model. With 3 steps there are four solves, at lambda 0, 1/3, 2/3
// and 1. The step size is not adapted: the first solve that fails ends the whole walk and is
// raised to the caller as an error.
void equidistantGlobalHomotopy(SimulationData* data, ThreadData* threadData) {
  SimulationState* state = data->simulationState;
  infoStreamPrint(LOG_INIT_HOMOTOPY, 0, "Global homotopy with equidistant step size started.");

  char fileName[HOMOTOPY_LOG_PATH_SIZE] = {};
  // The stream is tested first, so no path is built and no message about it appears when homotopy
  // logging is off.
  const bool logPath =
      useStream[LOG_INIT_HOMOTOPY] != 0 &&
      homotopy_log_file_path(fileName, kGlobalHomotopyLogSuffix, data->modelDescription);
  // The header call opens the file for writing from scratch, dropping rows of an earlier run; the
  // calls in the loop append to it. It comes before the message block opens, so an error here
  // leaves no block to close.
  if (logPath) log_homotopy_lambda_vars(data, threadData, fileName, ",", 0.0, 1);

  infoStreamPrint(LOG_INIT_HOMOTOPY, 1, "homotopy process\n---------------------------");
  bool solved = false;
  try {
    solved = jex_protect(threadData, Protect::Innermost, kKeepStage, [&] {
      // The bound is inclusive, so that the last solve is the one at lambda 1, the actual problem.
      for (int k = 0; k <= init_lambda_steps; ++k) {
        // The cast prevents an integer division, which would give 0 for every k below the last.
        // symbolic_initialization comes here only with at least one step, so the divisor is not
        // zero.
        state->lambda = std::fmin(1.0, static_cast<double>(k) / init_lambda_steps);
        infoStreamPrint(LOG_INIT_HOMOTOPY, 0, "homotopy parameter lambda = %g", state->lambda);
        if (k == 0) {
          solveLambda0System(data, threadData);
        } else {
          solveInitialEquations(data, threadData);
        }
        infoStreamPrint(LOG_INIT_HOMOTOPY, 0,
                        "homotopy parameter lambda = %g done\n---------------------------",
                        state->lambda);
        if (logPath) {
          log_homotopy_lambda_vars(data, threadData, fileName, ",", state->lambda, 0);
        }
      }
    });
  } catch (...) {
    // An unwinding aimed further out (an assertion) passes through.
    messageClose(LOG_INIT_HOMOTOPY);
    throw;
  }
  // Counts steps, not solves, and only for a completed walk: 3 steps add 3 although four systems
  // were solved. runInitialization sets the counter to 0 beforehand.
  if (solved) state->lambdaSteps += init_lambda_steps;
  messageClose(LOG_INIT_HOMOTOPY);
  // The message block is already closed here, so the error is not nested under the homotopy
  // output.
  if (!solved) {
    errorStreamPrint(LOG_ASSERT, 0,
                     "Failed to solve the initialization problem with global homotopy with "
                     "equidistant step size.");
    throwStreamPrint(threadData, "Unable to solve initialization problem.");
  }
}

// Each homotopy system follows its own path inside the solve driver.
void adaptiveGlobalHomotopy(SimulationData* data, ThreadData* threadData) {
  infoStreamPrint(LOG_INIT_HOMOTOPY, 0, "Global homotopy with adaptive step size started.");
  infoStreamPrint(LOG_INIT_HOMOTOPY, 1, "homotopy process\n---------------------------");
  try {
    // Both solves below start with lambda at 0. There is no loop over lambda here, and no failure
    // is turned into a flag: an error closes the message block and goes on to the caller.
    data->simulationState->lambda = 0.0;
    infoStreamPrint(LOG_INIT_HOMOTOPY, 0, "solve simplified lambda0-DAE");
    solveLambda0System(data, threadData);
    infoStreamPrint(LOG_INIT_HOMOTOPY, 0,
                    "solving simplified lambda0-DAE done\n---------------------------");
    solveInitialEquations(data, threadData);
  } catch (...) {
    messageClose(LOG_INIT_HOMOTOPY);
    throw;
  }
  messageClose(LOG_INIT_HOMOTOPY);
}

// Maps the method option to an index into INIT_METHOD_NAME and INIT_METHOD_DESC. The empty string
// and "fmi" are handled before the table search and both mean symbolic; other names must match a
// table entry exactly, including case. An unknown name lists the choices and raises, so there is
// no return value for it.
int chooseMethod(ThreadData* threadData, const char* method) {
  if (method[0] == '\0' || strcmp(method, "fmi") == 0) return IIM_SYMBOLIC;
  for (int m = IIM_NONE; m < IIM_MAX; ++m) {
    if (strcmp(method, INIT_METHOD_NAME[m]) == 0) return m;
  }
  warningStreamPrint(LOG_STDOUT, 0, "unrecognized option -iim %s", method);
  warningStreamPrint(LOG_STDOUT, 0, "current options are:");
  for (int m = IIM_NONE; m < IIM_MAX; ++m) {
    warningStreamPrint(LOG_STDOUT, 0, "| %-15s [%s]", INIT_METHOD_NAME[m], INIT_METHOD_DESC[m]);
  }
  throwStreamPrint(threadData, "see last warning");
}

// Gives each system a solved mark before the solve, so that one which the initial equations do not
// evaluate, or all of them with method none, does not carry a stale failure into the checks of
// runInitialization.
void markAllSystemsSolved(SimulationData* data) {
  const ModelDescription* md = data->modelDescription;
  SimulationState* state = data->simulationState;
  for (int i = 0; i < md->nNonlinearSystems; ++i) state->nonlinearSystems[i].solved = 1;
  for (int i = 0; i < md->nLinearSystems; ++i) state->linearSystems[i].solved = 1;
  for (int i = 0; i < md->nMixedSystems; ++i) state->mixedSystems[i].solved = 1;
}

// Finds for each sample its first instant at or after startTime, and the earliest of them as the
// next event. The arithmetic relies on a positive interval.
void computeSampleTimes(SimulationData* data, double startTime) {
  const ModelDescription* md = data->modelDescription;
  SimulationState* state = data->simulationState;
  if (md->nSamples <= 0) {
    // NaN stands for no sample event: any ordering comparison with it is false, so it cannot
    // appear to be due.
    state->nextSampleEvent = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  for (int i = 0; i < md->nSamples; ++i) {
    const SampleDescriptor& sample = md->samples[i];
    double next = sample.start;
    // A sample that starts later keeps its own start. Otherwise whole intervals are added until
    // startTime is reached: start 0, interval 2 and startTime 5 give ceil(2.5) = 3 intervals,
    // hence 6. With startTime 6 the result is also 6, so an instant that falls on startTime is
    // kept.
    if (!(sample.start > startTime)) {
      next =
          sample.start + std::ceil((startTime - sample.start) / sample.interval) * sample.interval;
    }
    state->nextSampleTimes[i] = next;
  }
  // There is at least one sample at this point, because the case without samples returned above.
  state->nextSampleEvent = state->nextSampleTimes[0];
  for (int i = 1; i < md->nSamples; ++i) {
    if (state->nextSampleTimes[i] < state->nextSampleEvent) {
      state->nextSampleEvent = state->nextSampleTimes[i];
    }
  }
}

void printRealVariable(const SimulationData* data, int i) {
  const RealVarDescriptor& d = data->modelDescription->realVarDescriptors[i];
  infoStreamPrint(LOG_SOTI, 0, "[%ld] Real %s(start=%g, nominal=%g) = %g (pre: %g)",
                  static_cast<long>(i + 1), d.info.name, d.start, d.nominal,
                  data->timeSlices[0]->realValues[i], data->simulationState->realPre[i]);
}

// Relies on the order of the real variables: states first, then as many derivatives, then the
// rest. With 2 states and 5 real variables, entries 0 and 1 are states, 2 and 3 derivatives, and 4
// is another variable. Each heading opens a nesting level that needs its own messageClose, and
// empty groups print no heading.
void printSolution(const SimulationData* data) {
  const ModelDescription* md = data->modelDescription;
  const SimulationState* state = data->simulationState;
  const TimeSlice* slice = data->timeSlices[0];
  infoStreamPrint(LOG_SOTI, 1, "### SOLUTION OF THE INITIALIZATION ###");
  if (md->nStates > 0) {
    infoStreamPrint(LOG_SOTI, 1, "states variables");
    for (int i = 0; i < md->nStates; ++i) printRealVariable(data, i);
    messageClose(LOG_SOTI);

    infoStreamPrint(LOG_SOTI, 1, "derivatives variables");
    for (int i = md->nStates; i < 2 * md->nStates; ++i) {
      infoStreamPrint(LOG_SOTI, 0, "[%ld] Real %s = %g (pre: %g)", static_cast<long>(i + 1),
                      md->realVarDescriptors[i].info.name, slice->realValues[i], state->realPre[i]);
    }
    messageClose(LOG_SOTI);
  }
  if (md->nRealVars > 2 * md->nStates) {
    infoStreamPrint(LOG_SOTI, 1, "other real variables");
    for (int i = 2 * md->nStates; i < md->nRealVars; ++i) printRealVariable(data, i);
    messageClose(LOG_SOTI);
  }
  if (md->nIntVars > 0) {
    infoStreamPrint(LOG_SOTI, 1, "integer variables");
    for (int i = 0; i < md->nIntVars; ++i) {
      infoStreamPrint(
          LOG_SOTI, 0, "[%ld] Integer %s(start=%" PRId64 ") = %" PRId64 " (pre: %" PRId64 ")",
          static_cast<long>(i + 1), md->intVarDescriptors[i].info.name,
          md->intVarDescriptors[i].start, slice->integerValues[i], state->integerPre[i]);
    }
    messageClose(LOG_SOTI);
  }
  if (md->nBoolVars > 0) {
    infoStreamPrint(LOG_SOTI, 1, "boolean variables");
    for (int i = 0; i < md->nBoolVars; ++i) {
      infoStreamPrint(LOG_SOTI, 0, "[%ld] Boolean %s(start=%s) = %s (pre: %s)",
                      static_cast<long>(i + 1), md->boolVarDescriptors[i].info.name,
                      boolText(md->boolVarDescriptors[i].start), boolText(slice->booleanValues[i]),
                      boolText(state->booleanPre[i]));
    }
    messageClose(LOG_SOTI);
  }
  if (md->nStringVars > 0) {
    infoStreamPrint(LOG_SOTI, 1, "string variables");
    for (int i = 0; i < md->nStringVars; ++i) {
      infoStreamPrint(LOG_SOTI, 0, "[%ld] String %s(start=\"%s\") = \"%s\" (pre: \"%s\")",
                      static_cast<long>(i + 1), md->stringVarDescriptors[i].info.name,
                      md->stringVarDescriptors[i].start, textOf(slice->stringValues[i]),
                      textOf(state->stringPre[i]));
    }
    messageClose(LOG_SOTI);
  }
  messageClose(LOG_SOTI);
}

// Runs the whole sequence once. A negative result does not stop it: the event preparations below
// are still carried out and the code is returned at the end. Errors leave by unwinding, and
// initialization then puts `initial` and `lambda` back.
int runInitialization(SimulationData* data, ThreadData* threadData, const char* method,
                      const char* initFile) {
  SimulationState* state = data->simulationState;
  ModelCallbacks* callbacks = data->callbacks;

  state->lambdaSteps = 0;
  infoStreamPrint(LOG_INIT, 0, "### START INITIALIZATION ###");

  // With "fmi" the values already in the model are kept as the starting point instead of being
  // replaced by the start values.
  if (strcmp(method, "fmi") != 0) {
    setAllParamsToStart(data);
    setAllVarsToStart(data);
  }
  // A null pointer and an empty string both count as no file.
  if (initFile == nullptr || initFile[0] == '\0') {
    callbacks->updateBoundParameters(data, threadData);
    callbacks->updateBoundVariableAttributes(data, threadData);
  }

  callbacks->function_initSpatialDistribution(data, threadData);
  updateStaticDataOfLinearSystems(data, threadData);
  updateStaticDataOfNonlinearSystems(data, threadData);

  const int initMethod = chooseMethod(threadData, method);
  infoStreamPrint(LOG_INIT, 0, "initialization method: %-15s [%s]", INIT_METHOD_NAME[initMethod],
                  INIT_METHOD_DESC[initMethod]);

  // The flag stays set through the solve, the checks, the discrete update and the state selection,
  // and is cleared only after them.
  state->initial = 1;
  markAllSystemsSolved(data);

  int result = 0;
  if (initMethod != IIM_NONE) {
    result = symbolic_initialization(data, threadData);
  }

  // The first failing kind decides the code and replaces the result of the symbolic
  // initialization. If a nonlinear and a linear system both failed, the caller sees -2 only.
  if (check_nonlinear_solutions(data, 1) != 0) {
    result = -2;
  } else if (check_linear_solutions(data, 1) != 0) {
    result = -3;
  } else if (check_mixed_solutions(data, 1) != 0) {
    result = -4;
  }

  // Must come before storePreValues below, or the pre column of the listing would merely repeat
  // the solution.
  dumpInitialSolution(data);
  infoStreamPrint(LOG_INIT, 0, "### END INITIALIZATION ###");

  overwriteOldSimulationData(data);
  storePreValues(data);
  updateDiscreteSystem(data, threadData);
  saveZeroCrossings(data, threadData);

  // The second call is made only when the first one returns 1, and the warning needs both to do
  // so.
  if (stateSelection(data, threadData, 0, 1) == 1 && stateSelection(data, threadData, 1, 1) == 1) {
    warningStreamPrint(LOG_STDOUT, 0,
                       "Cannot initialize the dynamic state selection in an unique way. Use -lv "
                       "LOG_DSS to see the switching state set.");
  }

  // From here on the callbacks run as in normal simulation, no longer as part of the
  // initialization.
  state->initial = 0;

  initSample(data, threadData, state->startTime, state->stopTime);

  callbacks->function_storeDelayed(data, threadData);
  callbacks->function_storeSpatialDistribution(data, threadData);
  callbacks->function_updateRelations(data, threadData, 1);

  initSynchronous(data, threadData, state->startTime);
  printRelations(data, LOG_EVENTS);
  printZeroCrossings(data, LOG_EVENTS);

  // An error raised here still unwinds through initialization, in which case the result code does
  // not reach the caller.
  callbacks->checkForAsserts(data, threadData);
  return result;
}

}  // namespace

// Wraps runInitialization to keep the two state fields consistent on failure. Only `initial` and
// `lambda` are put back; variables and parameters keep what the failed attempt left in them. After
// a normal return `initial` is 0 and lambda is what the solve ended with.
int initialization(SimulationData* data, ThreadData* threadData, const char* method,
                   const char* initFile) {
  SimulationState* state = data->simulationState;
  const modelica_boolean initialOnEntry = state->initial;
  const double lambdaOnEntry = state->lambda;
  try {
    return runInitialization(data, threadData, method, initFile);
  } catch (const jex_unwinding&) {
    // Later evaluations must not run as if the failed attempt were still on.
    state->initial = initialOnEntry;
    state->lambda = lambdaOnEntry;
    throw;
  }
}

// Chooses between the plain solve and a homotopy, optionally trying the plain way first. A return
// means that the initial equations were solved without an error, since a failed plain solve
// outside the protected try and a failed homotopy both unwind.
int symbolic_initialization(SimulationData* data, ThreadData* threadData) {
  const ModelDescription* md = data->modelDescription;
  SimulationState* state = data->simulationState;
  ModelCallbacks* callbacks = data->callbacks;

  bool homotopySystems = false;
  // One system with homotopy support is enough to make the homotopy worthwhile.
  for (int i = 0; i < md->nNonlinearSystems; ++i) {
    if (state->nonlinearSystems[i].homSupport) homotopySystems = true;
  }

  const int32_t mode = callbacks->homotopyMode;
  // Mode 1 goes straight to the homotopy unless the user chose otherwise. The flag is global, so
  // it stays set for later initializations too.
  if (mode == 1 && !vux_flag[FLAG_HOMOTOPY_ON_FIRST_TRY] &&
      !vux_flag[FLAG_NO_HOMOTOPY_ON_FIRST_TRY]) {
    vux_flag[FLAG_HOMOTOPY_ON_FIRST_TRY] = 1;
    infoStreamPrint(LOG_INIT_HOMOTOPY, 0,
                    "Homotopy mode 1: the global homotopy solves the initialization problem on "
                    "the first try. Use -%s to try without homotopy first.",
                    FLAG_NAME[FLAG_NO_HOMOTOPY_ON_FIRST_TRY]);
  }

  storePreValues(data);
  overwriteOldSimulationData(data);

  // Only mode 1 depends on the step count: with 0 steps it falls back to the plain solve, while
  // mode 2 ignores the count. Other modes solve plainly, whatever the systems support.
  const bool useHomotopy = homotopySystems && (mode == 2 || (mode == 1 && init_lambda_steps >= 1));
  if (!useHomotopy) {
    state->lambda = 1.0;
    solveInitialEquations(data, threadData);
  } else {
    bool solved = false;
    if (!vux_flag[FLAG_HOMOTOPY_ON_FIRST_TRY]) {
      solved = tryWithoutHomotopy(data, threadData, mode);
      if (!solved) {
        warningStreamPrint(LOG_ASSERT, 0,
                           "Failed to solve the initialization problem without homotopy method. "
                           "If homotopy is available the homotopy method is used now.");
        // Setting the flag makes the next initialization skip the plain try that has just failed.
        vux_flag[FLAG_HOMOTOPY_ON_FIRST_TRY] = 1;
        // The failed try may have left half-solved values, which would be a poor start for the
        // lambda 0 system.
        resetToStartValues(data, threadData);
      }
    }
    if (!solved) {
      if (callbacks->homotopyMode == 1) {
        equidistantGlobalHomotopy(data, threadData);
      } else if (mode == 2) {
        adaptiveGlobalHomotopy(data, threadData);
      }
    }
  }

  storeRelations(data);
  return callbacks->functionRemovedInitialEquations(data, threadData);
}

void initSample(SimulationData* data, ThreadData* threadData, double startTime,
                double /*stopTime*/) {
  // computeSampleTimes reads the sample descriptors, so the model's own set-up has to run before
  // it.
  data->callbacks->function_initSample(data, threadData);
  computeSampleTimes(data, startTime);
}

void dumpInitialSolution(SimulationData* data) {
  if (useStream[LOG_INIT_V]) printParameters(data, LOG_INIT_V);
  if (useStream[LOG_SOTI]) printSolution(data);
}

// Opens and closes the file on each call, so the rows of finished steps are on disk even if a
// later step fails. Header and rows walk the real variables in the same order, which keeps the
// columns aligned, and the separator precedes each variable so that no line ends with one. The
// lambda argument is ignored for the header.
void log_homotopy_lambda_vars(SimulationData* data, ThreadData* threadData, const char* fileName,
                              const char* separator, double lambda, int header) {
  FILE* file = vux_fopen(fileName, header ? "wt" : "at");
  if (file == nullptr) {
    throwStreamPrint(threadData, "Could not write to `%s`.", fileName);
  }
  const ModelDescription* md = data->modelDescription;
  if (header) {
    fputs("\"lambda\"", file);
    for (int i = 0; i < md->nRealVars; ++i) {
      fprintf(file, "%s\"%s\"", separator, md->realVarDescriptors[i].info.name);
    }
  } else {
    fprintf(file, "%.16g", lambda);
    for (int i = 0; i < md->nRealVars; ++i) {
      fprintf(file, "%s%.16g", separator, data->timeSlices[0]->realValues[i]);
    }
  }
  fputs("\n", file);
  fclose(file);
}

// The caller's buffer must have HOMOTOPY_LOG_PATH_SIZE bytes, as the size is not passed. When the
// function returns false the buffer holds an empty string.
bool homotopy_log_file_path(char* buffer, const char* suffix,
                            const ModelDescription* modelDescription) {
  int length;
  if (vux_flag[FLAG_OUTPUT_PATH]) {
    length = snprintf(buffer, HOMOTOPY_LOG_PATH_SIZE, "%s/%s_%s", vux_flagValue[FLAG_OUTPUT_PATH],
                      modelDescription->modelFilePrefix, suffix);
  } else {
    length = snprintf(buffer, HOMOTOPY_LOG_PATH_SIZE, "%s_%s", modelDescription->modelFilePrefix,
                      suffix);
  }
  // A cut name would write somewhere else than asked: no log instead.
  if (length < 0 || static_cast<size_t>(length) >= HOMOTOPY_LOG_PATH_SIZE) {
    buffer[0] = '\0';
    warningStreamPrint(LOG_INIT_HOMOTOPY, 0,
                       "The homotopy path is not exported: its file name is too long.");
    return false;
  }
  infoStreamPrint(LOG_INIT_HOMOTOPY, 0, "The homotopy path will be exported to %s.", buffer);
  return true;
}
