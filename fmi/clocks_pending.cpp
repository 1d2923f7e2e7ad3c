// Stand-in for the timer handling of the synchronous clocks until the clock
// subsystem provides it: without clocks no timer is ever due.
#include "fmi/fmu_events.h"

int handleTimersFMI(SimulationData*, ThreadData*, double, int* nextTimerDefined, double*) {
  *nextTimerDefined = 0;
  return 0;
}
