#pragma once
// Linear algebraic systems of the model.
struct SimulationData;
struct ThreadData;

// Refreshes the bounds and nominal values of every linear system; returns 0.
int updateStaticDataOfLinearSystems(SimulationData* data, ThreadData* threadData);
// 1 when some linear system is unsolved or marked to be verified again,
// else 0.
int check_linear_solutions(SimulationData* data, int printFailingSystems);
