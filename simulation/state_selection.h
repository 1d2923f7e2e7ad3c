#pragma once
// Dynamic state selection.
struct SimulationData;
struct ThreadData;

// Re-selects the states of every state set; 1 when some set's choice
// changed (or would change, with switchStates 0), else 0.
int stateSelection(SimulationData* data, ThreadData* threadData, int reportError, int switchStates);
