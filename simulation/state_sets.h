#pragma once
// Dynamic state sets: the set-up of their Jacobians and pivots at
// construction, and their release. The selection itself (evaluating a set's
// Jacobian, pivoting, switching states) comes with the models that declare
// state sets.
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
