#pragma once
// Powell-hybrid fallback solver of nonlinear systems.
struct SimulationData;
struct ThreadData;
struct HybrdSolverData;

// Creates the solver state for n unknowns into *out; 0 on success.
int allocateHybrdData(int n, HybrdSolverData** out);
// Releases the state in *out and the record itself; 0.
int freeHybrdData(HybrdSolverData** out);
// Solves system sysNumber, finding its state in the record's `solverData`;
// 1 solved (solution in `xSol`), 0 not solved.
int solveHybrd(SimulationData* data, ThreadData* threadData, int sysNumber);
