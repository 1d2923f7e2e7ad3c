#pragma once
// Synchronous clocks and their timers.
struct SimulationData;
struct ThreadData;

// Sets up the base clocks and their first timers at the start time.
void initSynchronous(SimulationData* data, ThreadData* threadData, double startTime);
