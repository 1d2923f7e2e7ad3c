/*
 * Chooses, for each state set, which candidates act as continuous states. A selection pass
 * evaluates the set's Jacobian into J, lets pivot reorder rowPivot and colPivot, and compares the
 * resulting split of candidates with the previous one. The first nDummyStates entries of colPivot
 * name the dummy states and the rest name the selected states. The choice is also held as 0/1
 * entries in the matrix A among the model's integer variables, so A and colPivot must describe the
 * same split. Initialization must therefore run before the first selection, as it fills both.
 */
#include "simulation/state_sets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "simulation/math-support/pivot.h"
#include "util/errors.h"
#include "util/log_stream.h"

namespace {

// The selection matrix lives among the integer variables, found by id:
// nStates rows of nCandidates entries.
int64_t* selectionMatrix(SimulationData* data, const StateSetRecord* set) {
  // Ids serve as offsets: the distance from the first integer variable's id gives the index of A's
  // first element, which relies on the matrix entries having consecutive ids.
  const ModelDescription* model = data->modelDescription;
  return data->timeSlices[0]->integerValues + (set->A->id - model->intVarDescriptors[0].info.id);
}

// Returns a reference into the current time slice, so assigning to the result changes the
// simulation's variable directly.
double& realValueOf(SimulationData* data, const VarInfo* variable) {
  const ModelDescription* model = data->modelDescription;
  return data->timeSlices[0]->realValues[variable->id - model->realVarDescriptors[0].info.id];
}

const char* nameOf(const VarInfo* variable) {
  // A null name becomes an empty text because the result is passed to a %s format.
  return variable->name != nullptr ? variable->name : "";
}

// One row of the set's Jacobian, each entry followed by a blank.
std::string jacobianRow(const StateSetRecord* set, const AnalyticJacobian* jacobian, int32_t row) {
  std::string line;
  char entry[32];
  for (int32_t j = 0; j < jacobian->columnCount; ++j) {
    // J is stored column by column, so entry (row, j) sits at row + rowCount * j; with 2 rows,
    // entry (1, 2) is J[5].
    snprintf(entry, sizeof entry, "%.5e ", set->J[row + jacobian->rowCount * j]);
    line += entry;
  }
  return line;
}

// Evaluates the set's Jacobian colour by colour into J.
void evaluateJacobian(SimulationData* data, ThreadData* threadData, StateSetRecord* set,
                      AnalyticJacobian* jacobian) {
  const size_t entries =
      static_cast<size_t>(jacobian->columnCount) * static_cast<size_t>(jacobian->rowCount);
  // The loops below write just the positions in the sparsity pattern, so the remaining entries
  // must be cleared here.
  memset(set->J, 0, entries * sizeof(double));
  if (jacobian->constantEquations != nullptr) {
    // Parts that do not depend on the seed are computed once, ahead of all colours.
    jacobian->constantEquations(data, threadData, jacobian, nullptr);
  }
  const SparsePattern* pattern = jacobian->pattern;
  for (int32_t colour = 1; colour <= pattern->colourCount; ++colour) {
    for (int32_t j = 0; j < jacobian->columnCount; ++j) {
      // Columns of one colour must share no row. Then a single evaluation with all their seeds set
      // yields every one of these columns, and each result entry belongs to exactly one of them.
      if (pattern->columnColours[j] == colour) jacobian->seedVector[j] = 1.0;
    }
    set->analyticalJacobianColumn(data, threadData, jacobian, nullptr);
    for (int32_t j = 0; j < jacobian->columnCount; ++j) {
      // The seeds double as the marker for the columns of this colour, which requires seedVector
      // to be all zero when a colour starts.
      if (jacobian->seedVector[j] != 1.0) continue;
      for (int32_t k = pattern->columnStarts[j]; k < pattern->columnStarts[j + 1]; ++k) {
        const int32_t r = pattern->rowIndexes[k];
        set->J[r + jacobian->rowCount * j] = jacobian->resultVector[r];
      }
    }
    for (int32_t j = 0; j < jacobian->columnCount; ++j) {
      // Resetting the seeds keeps this colour's columns out of the next evaluation and leaves the
      // vector zero for the next call.
      if (pattern->columnColours[j] == colour) jacobian->seedVector[j] = 0.0;
    }
  }
}

// Per candidate: 1 when the permutation leaves it a dummy state, 2 when it
// selects it as a state.
std::vector<int> marksOf(const StateSetRecord* set, const int64_t* colPivot) {
  // Marks are indexed by candidate, not by pivot position, so two permutations that differ just in
  // the order within a group give equal marks. With 3 candidates and 1 dummy state, colPivot {2,
  // 1, 0} and {2, 0, 1} both give {2, 2, 1}.
  std::vector<int> marks(static_cast<size_t>(set->nCandidates), 0);
  for (int64_t i = 0; i < set->nCandidates; ++i) {
    marks[static_cast<size_t>(colPivot[i])] = i < set->nDummyStates ? 1 : 2;
  }
  return marks;
}

// Stores the new choice in A and copies the chosen candidates into the states.
void switchToNewStates(SimulationData* data, StateSetRecord* set, const std::vector<int>& marks,
                       double time) {
  infoStreamPrint(LOG_DSS, 1, "select new states at time %f", time);
  int64_t* A = selectionMatrix(data, set);
  memset(A, 0, static_cast<size_t>(set->nStates * set->nCandidates) * sizeof(int64_t));
  // Selected candidates fill the rows of A in ascending candidate order, whatever their pivot
  // order: marks {2, 1, 2} set A(0, 0) and A(1, 2). k stays below nStates as long as nCandidates
  // is nStates plus nDummyStates.
  int64_t k = 0;
  for (int64_t l = 0; l < set->nCandidates; ++l) {
    if (marks[static_cast<size_t>(l)] != 2) continue;
    infoStreamPrint(LOG_DSS, 0, "select %s", nameOf(set->statesCandidates[l]));
    A[k * set->nCandidates + l] = 1;
    realValueOf(data, set->states[k]) = realValueOf(data, set->statesCandidates[l]);
    k += 1;
  }
  messageClose(LOG_DSS);
}

}  // namespace

void initializeStateSetJacobians(SimulationData* data, ThreadData* threadData) {
  SimulationState* state = data->simulationState;
  for (int32_t i = 0; i < data->modelDescription->nStateSets; ++i) {
    StateSetRecord* set = &state->stateSets[i];
    AnalyticJacobian* jacobian = &state->analyticJacobians[set->jacobianIndex];
    // A nonzero return means the Jacobian could not be set up.
    if (set->initialAnalyticalJacobian(data, threadData, jacobian) != 0) {
      throwStreamPrint(threadData, "can not initialze Jacobians for dynamic state selection");
    }
  }
  initializeStateSetPivoting(data);
}

void initializeStateSetPivoting(SimulationData* data) {
  for (int32_t i = 0; i < data->modelDescription->nStateSets; ++i) {
    StateSetRecord* set = &data->simulationState->stateSets[i];
    int64_t* A = selectionMatrix(data, set);
    memset(A, 0, static_cast<size_t>(set->nStates * set->nCandidates) * sizeof(int64_t));
    for (int64_t j = 0; j < set->nDummyStates; ++j) set->rowPivot[j] = j;
    // The reversed order puts the last candidates in the dummy positions, which agrees with the A
    // written below. With 3 candidates and 1 dummy state, colPivot is {2, 1, 0}: candidate 2 is
    // the dummy, and candidates 0 and 1 are the states.
    for (int64_t j = 0; j < set->nCandidates; ++j) set->colPivot[j] = set->nCandidates - 1 - j;
    for (int64_t k = 0; k < set->nStates; ++k) A[k * set->nCandidates + k] = 1;
  }
}

void freeStateSetData(SimulationData* data) {
  for (int32_t i = 0; i < data->modelDescription->nStateSets; ++i) {
    StateSetRecord* set = &data->simulationState->stateSets[i];
    // Frees the pointer arrays, not the VarInfo records they point to.
    free(const_cast<VarInfo**>(set->states));
    free(const_cast<VarInfo**>(set->statesCandidates));
    free(set->rowPivot);
    free(set->colPivot);
    free(set->J);
    // With the pointers cleared, a repeated call does nothing, since free accepts null.
    set->states = nullptr;
    set->statesCandidates = nullptr;
    set->rowPivot = nullptr;
    set->colPivot = nullptr;
    set->J = nullptr;
  }
}

void printStateSelectionInfo(SimulationData* data, const StateSetRecord* set) {
  if (!useStream[LOG_DSS]) return;
  infoStreamPrint(LOG_DSS, 1, "Select %ld states from %ld candidates.",
                  static_cast<long>(set->nStates), static_cast<long>(set->nCandidates));
  for (int64_t l = 0; l < set->nCandidates; ++l) {
    infoStreamPrint(LOG_DSS, 0, "[%ld] candidate %s", static_cast<long>(l + 1),
                    nameOf(set->statesCandidates[l]));
  }
  messageClose(LOG_DSS);

  infoStreamPrint(LOG_DSS, 1, "Selected states");
  const int64_t* A = selectionMatrix(data, set);
  for (int64_t k = 0; k < set->nStates; ++k) {
    for (int64_t l = 0; l < set->nCandidates; ++l) {
      // Candidates are numbered from 1 here, matching the list printed above.
      if (A[k * set->nCandidates + l] == 1) {
        infoStreamPrint(LOG_DSS, 0, "[%ld] %s", static_cast<long>(l + 1),
                        nameOf(set->statesCandidates[l]));
      }
    }
  }
  messageClose(LOG_DSS);
}

int stateSelectionSet(SimulationData* data, ThreadData* threadData, int reportError,
                      int switchStates, int64_t setIndex, int globalRes) {
  StateSetRecord* set = &data->simulationState->stateSets[setIndex];
  AnalyticJacobian* jacobian = &data->simulationState->analyticJacobians[set->jacobianIndex];
  const double time = data->timeSlices[0]->time;
  const size_t nCandidates = static_cast<size_t>(set->nCandidates);
  const size_t nDummyStates = static_cast<size_t>(set->nDummyStates);

  // pivot overwrites both permutations in place, so copies are kept for the comparison and for
  // restoring them.
  const std::vector<int64_t> oldColPivot(set->colPivot, set->colPivot + nCandidates);
  const std::vector<int64_t> oldRowPivot(set->rowPivot, set->rowPivot + nDummyStates);

  if (useStream[LOG_DSS]) {
    infoStreamPrint(LOG_DSS, 1, "StateSelection Set %ld at time = %f", static_cast<long>(setIndex),
                    time);
    printStateSelectionInfo(data, set);
    messageClose(LOG_DSS);
  }

  evaluateJacobian(data, threadData, set, jacobian);

  if (useStream[LOG_DSS_JAC]) {
    infoStreamPrint(LOG_DSS_JAC, 1, "jacobian %dx%d [id: %d]", jacobian->rowCount,
                    jacobian->columnCount, static_cast<int>(set->jacobianIndex));
    for (int32_t i = 0; i < jacobian->rowCount; ++i) {
      infoStreamPrint(LOG_DSS_JAC, 0, "%s", jacobianRow(set, jacobian, i).c_str());
    }
    messageClose(LOG_DSS_JAC);
  }

  const int singular =
      pivot(set->J, set->nDummyStates, set->nCandidates, set->rowPivot, set->colPivot);
  if (reportError && singular != 0) {
    warningStreamPrint(LOG_DSS, 1, "jacobian %dx%d [id: %ld]", jacobian->rowCount,
                       jacobian->columnCount, static_cast<long>(set->jacobianIndex));
    for (int32_t i = 0; i < jacobian->rowCount; ++i) {
      warningStreamPrint(LOG_DSS, 0, "%s", jacobianRow(set, jacobian, i).c_str());
    }
    for (int64_t l = 0; l < set->nCandidates; ++l) {
      warningStreamPrint(LOG_DSS, 0, "%s", nameOf(set->statesCandidates[l]));
    }
    messageCloseWarning(LOG_DSS);
    throwStreamPrint(threadData,
                     "Error, singular Jacobian for dynamic state selection at time %f\nUse -lv "
                     "LOG_DSS_JAC to get the Jacobian",
                     time);
  }

  // Comparing marks instead of permutations means a mere reordering among the states or among the
  // dummies does not count as a change.
  const std::vector<int> newMarks = marksOf(set, set->colPivot);
  const std::vector<int> oldMarks = marksOf(set, oldColPivot.data());
  int result = globalRes;
  if (newMarks != oldMarks) {
    if (switchStates) switchToNewStates(data, set, newMarks, time);
    result = 1;
  }

  // A trial run puts the old permutations back, so colPivot keeps matching A, which was not
  // touched. When switching is on but the marks are equal, the new order stays; A is still right
  // because it does not depend on pivot order.
  if (!switchStates) {
    std::copy(oldColPivot.begin(), oldColPivot.end(), set->colPivot);
    std::copy(oldRowPivot.begin(), oldRowPivot.end(), set->rowPivot);
  }
  return result;
}

int stateSelection(SimulationData* data, ThreadData* threadData, int reportError,
                   int switchStates) {
  int result = 0;
  for (int64_t i = 0; i < data->modelDescription->nStateSets; ++i) {
    // The result so far is passed through each call, so a 1 from an earlier set survives later
    // sets without a change. When switching, a later set's Jacobian is evaluated after earlier
    // sets have copied their values.
    result = stateSelectionSet(data, threadData, reportError, switchStates, i, result);
  }
  return result;
}
