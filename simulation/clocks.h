#pragma once
// Synchronous clocks: base clocks with sub-clocks at exact rational shifts
// and factors of the base interval. Pending ticks wait in the timer list of
// the simulation state, earliest first.
#include <cstdint>

#include "simulation/system_records.h"
#include "util/base_types.h"

struct SimulationData;
struct ThreadData;
struct LinkedList;

// Sets the clocks up at the start time: the model's clock set-up, the checks
// of every sub-clock, the first interval of each base clock and a first timer
// for every periodic one. Raises for a clock this run time cannot run.
void initSynchronous(SimulationData* data, ThreadData* threadData, double startTime);

// Describes all clocks on LOG_SYNCHRONOUS.
void printClocks(const BaseClock* baseClocks, int32_t nBaseClocks);

// Inserts a copy behind the last timer that is not later, so timers of equal
// time keep the order of their insertion.
void insertTimer(LinkedList* timerList, const SyncTimer& timer);

// One tick of base clock `baseIndex` at `time`: counts it, runs sub-clock 0
// when it ticks with the base clock, and schedules the next base tick and the
// sub-clock ticks of this interval. 1 when sub-clock 0 ticked, else 0.
modelica_boolean handleBaseClock(SimulationData* data, ThreadData* threadData, long baseIndex,
                                 double time);

// Fires every timer due at `time` (within 1e-14) in list order. The result
// is that of the last timer fired: 2 when it asks for an event iteration, 1
// otherwise, 0 when none fired. The next pending timer's time is reported
// through the two out arguments.
int handleTimersFMI(SimulationData* data, ThreadData* threadData, double time,
                    int* nextTimerDefined, double* nextTimerActivationTime);

// Shortens an integrator step so that it ends on the next timer when that
// timer falls within the step.
void checkForSynchronous(SimulationData* data, double currentTime, double* stepSize);

// One timer as an info line on `stream`; a list printer for printList.
void printSyncTimer(void* timer, int stream, void* node);
