#pragma once
// The run-time side of the model's nonlinear systems: set-up and release of
// their work vectors, start-value history and solver data, the solve driver
// that the generated equations call, and the solution checks.
//
// A system is named by its index in `nonlinearSystems` (sysNumber) in calls
// and by its `equationIndex` in messages.
#include "simulation/simulation_data.h"

struct ThreadData;

// Number of equidistant lambda steps of the local (and the initialization
// driver's global) homotopy.
extern int init_lambda_steps;

int initializeNonlinearSystems(SimulationData* data, ThreadData* threadData);
int updateStaticDataOfNonlinearSystems(SimulationData* data, ThreadData* threadData);
// Also releases the sparsity pattern that the model attached to each system.
int freeNonlinearSystems(SimulationData* data, ThreadData* threadData);

// 0 solved, 1 failed, 2 solved but to be verified again. The model writes
// the iteration variables' current values into `xOld` before the call and
// takes the solution from `xSol` after a 0.
int solve_nonlinear_system(SimulationData* data, ThreadData* threadData, int sysNumber);

// 0 solved, 1 failed (reported when printFailingSystems is set), 2 to be
// verified again (the mark is cleared).
int check_nonlinear_solution(SimulationData* data, int printFailingSystems, int sysNumber);
// 1 at the first system whose check is not 0; later systems are not checked.
int check_nonlinear_solutions(SimulationData* data, int printFailingSystems);

// Evaluates the residual at `xSol` under its own recovery point and copies
// `xSol` into `xExtra`; 1 when the evaluation ended normally without a
// violated constraint.
int updateInnerEquation(ResidualUserData* userData, int sysNumber, int discrete);
// Start values from the history alone.
int getInitialGuess(NonlinearSystemRecord* system, double time);
// Records the last solution in the history; also closes the history's log
// level that the solve driver opened.
int updateInitialGuessDB(NonlinearSystemRecord* system, double time, int context);

int solveNLS(SimulationData* data, ThreadData* threadData, int sysNumber);
int solveWithInitHomotopy(SimulationData* data, ThreadData* threadData, int sysNumber);
void cleanUpOldValueListAfterEvent(SimulationData* data, double time);

void printNonLinearSystemSolvingStatistics(SimulationData* data, int sysNumber, int stream);
void printNonLinearInitialInfo(int stream, SimulationData* data, NonlinearSystemRecord* system);
void printNonLinearFinishInfo(int stream, SimulationData* data, NonlinearSystemRecord* system);

// Not available in this run time: reports so and ends the process.
[[noreturn]] void initializeNLScsvData(SimulationData* data, ThreadData* threadData,
                                       int sysNumber);
