/*
 * Solves mixed systems, in which Boolean iteration variables and a continuous subsystem depend on
 * each other, by trying out Boolean combinations. initializeMixedSystems allocates the reference
 * arrays and the search buffers, and the model then has to set the references before
 * solve_mixed_system is called. Each trial solves the continuous part with assumed Boolean values,
 * re-evaluates them and accepts the trial when they come out unchanged; otherwise nextVar supplies
 * the next combination. The outcome is kept in `solved`, where check_mixed_solutions finds it.
 */
#include "solvers/mixed_solver.h"

#include <cstdlib>

#include "simulation/events.h"
#include "simulation/model_info.h"
#include "util/errors.h"
#include "util/log_stream.h"

namespace {

// `mixedMethod` of the search, the only mixed solver there is.
constexpr int kMixedSearch = 1;
// Continuous status of a continuous part without solution.
constexpr unsigned char kContinuousUnsolved = 255;
// After this many trials with changing relations the continuous status no
// longer ends the search.
constexpr int kRelationTrials = 200;

void requireSearchMethod(const SimulationData* data, ThreadData* threadData) {
  if (data->simulationState->mixedMethod != kMixedSearch) {
    throwStreamPrint(threadData, "unrecognized mixed solver");
  }
}

// Zeroed, so that a reference the model never set is still null and requireIterationReferences can
// detect it.
modelica_boolean** newReferences(ThreadData* threadData, int64_t size) {
  auto* references = static_cast<modelica_boolean**>(
      calloc(static_cast<size_t>(size > 0 ? size : 1), sizeof(modelica_boolean*)));
  if (references == nullptr) throwStreamPrint(threadData, "Out of memory");
  return references;
}

// The model points the references at its variables; a search must not read
// through one it left unset.
void requireIterationReferences(const MixedSystemRecord& system) {
  bool complete = system.iterationVars != nullptr && system.iterationPreVars != nullptr;
  for (int64_t i = 0; complete && i < system.size; ++i) {
    complete = system.iterationVars[i] != nullptr && system.iterationPreVars[i] != nullptr;
  }
  if (!complete) {
    throwStreamPrint(nullptr, "The iteration variables of mixed system %d are not set.",
                     static_cast<int>(system.equationIndex));
  }
}

void readIterationVars(const MixedSystemRecord& system, modelica_boolean* values) {
  for (int64_t i = 0; i < system.size; ++i) values[i] = *system.iterationVars[i];
}

bool sameValues(const modelica_boolean* a, const modelica_boolean* b, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

int initializeMixedSystems(SimulationData* data, ThreadData* threadData) {
  infoStreamPrint(LOG_NLS, 1, "initialize mixed system solvers");
  LevelCloser closer(LOG_NLS);
  infoStreamPrint(LOG_NLS, 0, "%ld mixed systems",
                  static_cast<long>(data->modelDescription->nMixedSystems));
  for (int32_t i = 0; i < data->modelDescription->nMixedSystems; ++i) {
    MixedSystemRecord& system = data->simulationState->mixedSystems[i];
    system.iterationVars = newReferences(threadData, system.size);
    system.iterationPreVars = newReferences(threadData, system.size);
    // Checked inside the loop, so an unknown method goes unnoticed here in a model without mixed
    // systems.
    requireSearchMethod(data, threadData);
    allocateMixedSearchData(system.size, &system.searchData);
  }
  return 0;
}

int freeMixedSystems(SimulationData* data, ThreadData* threadData) {
  infoStreamPrint(LOG_NLS, 1, "free mixed system solvers");
  LevelCloser closer(LOG_NLS);
  for (int32_t i = 0; i < data->modelDescription->nMixedSystems; ++i) {
    MixedSystemRecord& system = data->simulationState->mixedSystems[i];
    // Only the array of references is freed; the variables they point to belong to the model.
    free(system.iterationVars);
    system.iterationVars = nullptr;
    free(system.iterationPreVars);
    system.iterationPreVars = nullptr;
    requireSearchMethod(data, threadData);
    if (system.searchData != nullptr) {
      // This releases the four buffers but not the structure holding them, which is why that is
      // freed separately afterwards.
      freeMixedSearchData(&system.searchData);
      free(system.searchData);
      system.searchData = nullptr;
    }
  }
  return 0;
}

// Returns 0 even when the search fails; callers learn of a failure through `solved`, for instance
// from check_mixed_solutions.
int solve_mixed_system(SimulationData* data, ThreadData* threadData, int sysNumber) {
  requireSearchMethod(data, threadData);
  MixedSystemRecord& system = data->simulationState->mixedSystems[sysNumber];
  system.solved = static_cast<modelica_boolean>(solveMixedSearch(data, sysNumber));
  return 0;
}

int check_mixed_solutions(SimulationData* data, int printFailingSystems) {
  int result = 0;
  for (int32_t i = 0; i < data->modelDescription->nMixedSystems; ++i) {
    const MixedSystemRecord& system = data->simulationState->mixedSystems[i];
    // Goes on after a failure, so one pass can report all failing systems, unlike
    // check_linear_solutions, which stops at the first.
    if (system.solved != 0) continue;
    result = 1;
    if (printFailingSystems && (useStream[LOG_NLS] || showAllWarnings)) {
      const EquationInfo equation = modelInfoGetEquation(&data->modelDescription->infoFile,
                                                         static_cast<int>(system.equationIndex));
      warningStreamPrint(LOG_NLS, 1, "mixed system fails: %d at t=%g",
                         static_cast<int>(equation.id), data->timeSlices[0]->time);
      // Under the warning's own gate, which showAllWarnings also opens.
      messageCloseWarning(LOG_NLS);
    }
  }
  return result;
}

int allocateMixedSearchData(int64_t size, MixedSearchData** searchData) {
  // Zeroed, so buffers not yet made are null and can be passed to free if a later allocation
  // fails.
  auto* search = static_cast<MixedSearchData*>(calloc(1, sizeof(MixedSearchData)));
  if (search == nullptr) throwStreamPrint(nullptr, "allocationHybrdData() failed!");
  // Held by the system from here on, so freeMixedSearchData can release
  // whatever was made before a failure below.
  *searchData = search;
  const size_t n = static_cast<size_t>(size > 0 ? size : 1);
  for (modelica_boolean** array :
       {&search->assumedValues, &search->foundValues, &search->startValues, &search->searchState}) {
    *array = static_cast<modelica_boolean*>(malloc(n));
    if (*array == nullptr) throwStreamPrint(nullptr, "allocationHybrdData() failed!");
  }
  return 0;
}

int freeMixedSearchData(MixedSearchData** searchData) {
  MixedSearchData* search = *searchData;
  if (search == nullptr) return 0;
  for (modelica_boolean** array :
       {&search->assumedValues, &search->foundValues, &search->startValues, &search->searchState}) {
    free(*array);
    *array = nullptr;
  }
  return 0;
}

// Steps through the combinations by rising number of ones, and within one number moves the ones
// from left to right. For n = 3 the order is 000, 100, 010, 001, 110, 101, 011, 111, after which
// it returns false and leaves b as it is. With n = 0 it returns false at once.
bool nextVar(modelica_boolean* b, int64_t n) {
  int64_t ones = 0;
  int64_t last = -1;
  for (int64_t i = 0; i < n; ++i) {
    if (b[i]) {
      ++ones;
      last = i;
    }
  }
  if (ones == n) return false;
  if (ones == 0) {
    b[0] = 1;
    return true;
  }
  if (last < n - 1) {
    b[last] = 0;
    b[last + 1] = 1;
    return true;
  }
  // The last one sits at the end: the rightmost one that can still move
  // moves, and the ones behind it close up behind it.
  int64_t onesRight = 1;
  // onesRight counts the ones from the end up to the current position. For 10011 the scan passes
  // the two at the end, finds the one at 0 free to move and has onesRight = 2, so positions 1 to 3
  // are set and the result is 01110.
  for (int64_t p = n - 2; p >= 0; --p) {
    if (b[p] && !b[p + 1]) {
      b[p] = 0;
      for (int64_t q = p + 1; q < n; ++q) b[q] = q <= p + onesRight + 1 ? 1 : 0;
      return true;
    }
    if (b[p]) ++onesRight;
  }
  // All packed at the end: the first combination with one more one.
  for (int64_t i = 0; i < n; ++i) b[i] = i < ones + 1 ? 1 : 0;
  return true;
}

// Returns 1 when a consistent combination is found, else 0. The first trial takes the variables as
// they stand and nextVar yields at most 2^n - 1 more, so a system of size 3 ends after 8 trials at
// the latest.
int solveMixedSearch(SimulationData* data, int sysNumber) {
  SimulationState* state = data->simulationState;
  MixedSystemRecord& system = state->mixedSystems[sysNumber];
  requireIterationReferences(system);
  MixedSearchData& search = *system.searchData;
  const int64_t n = system.size;

  for (int64_t i = 0; i < n; ++i) search.searchState[i] = 0;
  readIterationVars(system, search.startValues);
  readIterationVars(system, search.assumedValues);
  int trials = 0;
  for (;;) {
    system.solveContinuousSubsystem(data);
    system.refreshIterationExpressions(data);
    readIterationVars(system, search.foundValues);
    const unsigned char status = system.continuousStatus;

    bool statusCounts = true;
    // A round with changed relations advances `trials` here and again before the next trial, so by
    // 2. If the relations change every round, the test sees 0, 2, 4 and so on, and the unsolved
    // status is first ignored in round 102, at 202. In a round without changes the status counts
    // however many trials there were.
    if (checkRelations(data)) {
      updateRelationsPre(data);
      system.refreshIterationExpressions(data);
      statusCounts = trials <= kRelationTrials;
      ++trials;
    }
    if (statusCounts && status == kContinuousUnsolved) return 0;
    // Found equal to assumed means that the Boolean and the continuous part agree. A system of
    // size 0 passes in its first round.
    if (sameValues(search.foundValues, search.assumedValues, n)) return 1;

    if (!nextVar(search.searchState, n)) {
      if (!state->initial) {
        warningStreamPrint(LOG_STDOUT, 0,
                           "Error solving mixed equation system with index %d at time %e",
                           static_cast<int>(system.equationIndex), data->timeSlices[0]->time);
      }
      // Set during initialisation too, where only the warning is held back.
      state->needToIterate = 1;
      return 0;
    }
    // A one in searchState means the opposite of the variable's pre value, not the value true:
    // with pre values 1, 0 and state 0, 1 the variables become 1, 1. Combinations close to the pre
    // values are therefore tried first.
    for (int64_t i = 0; i < n; ++i) {
      const modelica_boolean pre = *system.iterationPreVars[i];
      *system.iterationVars[i] = search.searchState[i] ? !pre : pre;
    }
    ++trials;
    // Taken before the next solve, because the model's refresh may overwrite the variables and the
    // comparison needs the values that went in.
    readIterationVars(system, search.assumedValues);
  }
}
