#pragma once
// Dynamic state selection. A state set names candidates of which `nStates`
// serve as continuous states; the choice follows the regular part of the
// set's Jacobian, found by full pivoting that prefers the current choice.
#include "simulation/simulation_data.h"

struct ThreadData;

// Sets up each set's analytic Jacobian, then the starting choice of states;
// raises when a Jacobian cannot be set up.
void initializeStateSetJacobians(SimulationData* data, ThreadData* threadData);
// Every set starts with state k as candidate k.
void initializeStateSetPivoting(SimulationData* data);
// Releases the arrays that the model allocated into each set; the set array
// itself belongs to deInitializeDataStruc.
void freeStateSetData(SimulationData* data);

// Re-selects the states of every set in order; 1 when some set's choice
// changed (or, with switchStates 0, would change), else 0. With reportError
// a singular set Jacobian raises; with switchStates the new choice is stored
// and the chosen candidates' values are copied into the states, without it
// the stored choice stays as it was.
int stateSelection(SimulationData* data, ThreadData* threadData, int reportError, int switchStates);
// One set; 1 when its choice changed, else `globalRes` (the result so far).
int stateSelectionSet(SimulationData* data, ThreadData* threadData, int reportError,
                      int switchStates, int64_t setIndex, int globalRes);
// The candidates and the current choice of a set on LOG_DSS.
void printStateSelectionInfo(SimulationData* data, const StateSetRecord* set);
