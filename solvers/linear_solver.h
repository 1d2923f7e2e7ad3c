#pragma once
// The run-time side of the model's linear systems: per-thread work storage,
// the choice of the dense solver, the solve driver that the generated
// equations call, the solution checks and the release.
//
// A system is named by its index in `linearSystems` in calls and by its
// `equationIndex` in messages.
#include "simulation/simulation_data.h"

struct ThreadData;

// `method` of a torn system: a correction is solved for from the residual and
// the analytic Jacobian.
inline constexpr int64_t kTornLinearSystem = 1;

int initializeLinearSystems(SimulationData* data, ThreadData* threadData);
// Refreshes the bounds and nominal values of every linear system; returns 0.
int updateStaticDataOfLinearSystems(SimulationData* data, ThreadData* threadData);
int freeLinearSystems(SimulationData* data, ThreadData* threadData);

// Solves system `sysNumber`; x holds the n unknowns of the model (start
// values in, solution out). 0 solved, 1 failed, 2 solved by the strict
// tearing set.
int solve_linear_system(SimulationData* data, ThreadData* threadData, int sysNumber, double* x);

// 0 solved, 1 failed (reported when printFailingSystems is set), 2 solved by
// the strict tearing set (the mark is cleared).
int check_linear_solution(SimulationData* data, int printFailingSystems, int sysNumber);
// 1 when some linear system is unsolved or marked to be verified again,
// else 0; stops at the first such system.
int check_linear_solutions(SimulationData* data, int printFailingSystems);

// The element setters that the model's fill functions call.
void setAElement(int row, int col, double value, int nth, LinearSystemRecord* system);
void setBElement(int row, double value, LinearSystemRecord* system);

// 0, or -1 when the C heap has no room.
int allocLinSystThreadData(LinearSystemRecord* system);
void freeLinSystThreadData(LinearSystemRecord* system);

void printLinearSystemSolvingStatistics(SimulationData* data, int sysNumber, int stream);

// Shared by the dense solvers.
LinearSystemRecord& linearSystemOf(SimulationData* data, int sysNumber);
LinearSystemThreadData& linearSystemThreadData(LinearSystemRecord& system);
EquationInfo linearSystemEquation(SimulationData* data, const LinearSystemRecord& system);
// Stores the system's analytic Jacobian, or its negative, into the dense
// column-major matrix, evaluating the columns of one colour together.
void storeJacobianByColours(SimulationData* data, ThreadData* threadData,
                            LinearSystemRecord& system, double* matrix, bool negate);
