#pragma once
// The Newton and homotopy solver of nonlinear systems (method "homotopy").
#include <cstddef>
#include <cstdint>

struct SimulationData;
struct ThreadData;

// Creates the solver record for a system of n unknowns into *slot; 0 on success.
int allocateHomotopyData(uint64_t n, void** slot);
// Releases everything the record in *slot holds (not the record's owner slot).
int freeHomotopyData(void** slot);
// Solves system sysNumber from its start values; 1 solved, 0 failed.
int solveHomotopy(SimulationData* data, ThreadData* threadData, int sysNumber);
