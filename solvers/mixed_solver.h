#pragma once
// Mixed discrete/continuous systems of the model, solved by search: assume
// values for the boolean unknowns, solve the continuous part, recompute the
// booleans and accept when they agree; otherwise flip another combination of
// them against their pre values.
//
// The model points `iterationVars` and `iterationPreVars` of each system at
// its boolean variables and their pre values before a solve; the set-up
// leaves them null and a search over a null reference is refused.
#include <cstdint>

#include "simulation/simulation_data.h"

struct ThreadData;

struct MixedSearchData {
  modelica_boolean* assumedValues;
  modelica_boolean* foundValues;
  modelica_boolean* startValues;
  modelica_boolean* searchState;  // 1: flipped against the pre value
};

int initializeMixedSystems(SimulationData* data, ThreadData* threadData);
int freeMixedSystems(SimulationData* data, ThreadData* threadData);

// Sets `solved` of system `sysNumber` from a search; returns 0.
int solve_mixed_system(SimulationData* data, ThreadData* threadData, int sysNumber);
// 1 when some mixed system is unsolved, else 0; every system is visited.
int check_mixed_solutions(SimulationData* data, int printFailingSystems);

int allocateMixedSearchData(int64_t size, MixedSearchData** searchData);
// Frees the arrays; the record stays.
int freeMixedSearchData(MixedSearchData** searchData);

// Steps to the next of the 2^n combinations: by number of ones, fewest
// first, and from left to right within one number; false when none is left.
bool nextVar(modelica_boolean* b, int64_t n);
// 1 solved, 0 failed.
int solveMixedSearch(SimulationData* data, int sysNumber);
