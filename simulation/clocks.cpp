/*
 * Keeps a model's clocks ticking from a timer list sorted by time. initSynchronous lets the model
 * fill its base clocks, checks them and queues a first timer for the periodic ones.
 * handleTimersFMI pops due timers: a base timer goes through handleBaseClock, which queues the
 * next base tick and the sub-clock ticks of the interval just begun, while a sub-clock timer runs
 * that sub-clock's equations. The activation counts in the shared SimulationState decide which
 * ticks come next, so a tick must be counted once.
 */
#include "simulation/clocks.h"

#include "simulation/model_callbacks.h"
#include "simulation/simulation_data.h"
#include "util/errors.h"
#include "util/list.h"
#include "util/log_stream.h"
#include "util/rational.h"

namespace {

// Timers due this close after the given time still fire.
constexpr double kTimerTolerance = 1e-14;

// The list must not be empty: callers test listLen first, and copy the timer before they pop its
// node.
const SyncTimer& firstTimer(LinkedList* timerList) {
  return *static_cast<const SyncTimer*>(listFirstData(timerList));
}

bool isOneOverOne(RATIONAL r) { return r.m == 1 && r.n == 1; }

// Only sub-clocks that name an integration method belong to continuous
// partitions; a missing or empty text means none.
bool namesSolverMethod(const SubClock& subClock) {
  return subClock.solverMethod != nullptr && subClock.solverMethod[0] != '\0';
}

// Raises at the first broken rule. It has to run after the model has filled the clocks and before
// any tick is scheduled, as handleBaseClock needs positive factors to leave its loop.
void checkSubClocks(ThreadData* threadData, const BaseClock& baseClock) {
  for (int32_t j = 0; j < baseClock.nSubClocks; ++j) {
    const SubClock& subClock = baseClock.subClocks[j];
    if (namesSolverMethod(subClock)) {
      throwStreamPrint(threadData, "Continuous clocked systems aren't supported yet.");
    }
    // Rounding down takes any negative shift to -1 or less, so -1/3 is caught while 1/3 passes.
    if (floorRat(subClock.shift) < 0) {
      throwStreamPrint(threadData,
                       "Shift of sub-clock is negative. Sub-clocks aren't allowed to fire before "
                       "base-clock.");
    }
    if (baseClock.isEventClock && subClock.factor.n != 1) {
      throwStreamPrint(threadData,
                       "Factor of sub-clock of event-clock is not an integer, this is not "
                       "allowed.");
    }
    // A factor that is not positive never leaves the current base interval:
    // the scheduling of its ticks would not end.
    if (subClock.factor.m <= 0) {
      throwStreamPrint(threadData, "Factor of sub-clock is not positive, this is not allowed.");
    }
  }
}

// A periodic clock's next tick must not be due yet when it is inserted;
// otherwise the timer loop fires it again at once and never ends.
void checkInterval(ThreadData* threadData, long baseIndex, const BaseClock& baseClock,
                   double time) {
  // The negated comparison makes a NaN interval raise too. Both sums round at the size of `time`,
  // so an interval too small to move it is also caught: at time 1000, an interval of 1e-14 leaves
  // both sides at 1000.
  if (!(time + baseClock.interval > time + kTimerTolerance)) {
    throwStreamPrint(threadData,
                     "Base-clock %li has interval %g at time %g: its next tick would already be "
                     "due. A periodic clock needs a positive interval.",
                     baseIndex, baseClock.interval, time);
  }
}

}  // namespace

void initSynchronous(SimulationData* data, ThreadData* threadData, double startTime) {
  const ModelCallbacks* callbacks = data->callbacks;
  SimulationState* state = data->simulationState;
  const int32_t nBaseClocks = data->modelDescription->nBaseClocks;

  // The model's set-up takes no start time: the clocks start at startTime
  // through their first timers below. A model without it has no clocks.
  if (callbacks->function_initSynchronous != nullptr) {
    callbacks->function_initSynchronous(data, threadData);
  }

  for (int32_t i = 0; i < nBaseClocks; ++i) checkSubClocks(threadData, state->baseClocks[i]);

  // A repeated initialization starts the clocks over instead of adding a
  // second set of timers.
  if (state->timerList != nullptr) listClear(state->timerList);
  for (int32_t i = 0; i < nBaseClocks; ++i) {
    BaseClock& baseClock = state->baseClocks[i];
    // The interval is tested right below, so the model's update for this clock has to come first.
    callbacks->function_updateSynchronous(data, threadData, i);
    if (!baseClock.isEventClock) {
      checkInterval(threadData, i, baseClock, startTime);
      const SyncTimer timer{i, -1, SYNC_BASE_CLOCK, startTime};
      // All first timers share startTime, so pushing to the front keeps the list sorted; among
      // them the clock with the highest index fires first.
      listPushFront(state->timerList, &timer);
    }
  }

  printClocks(state->baseClocks, nBaseClocks);
}

// Numbers clocks from 1, whereas the activation messages further down print indexes from 0. Each
// line that opens a block needs its own messageClose.
void printClocks(const BaseClock* baseClocks, int32_t nBaseClocks) {
  if (!useStream[LOG_SYNCHRONOUS]) return;
  infoStreamPrint(LOG_SYNCHRONOUS, 1, "Initialized synchronous timers.");
  infoStreamPrint(LOG_SYNCHRONOUS, 0, "Number of base clocks: %i", nBaseClocks);
  for (int32_t i = 0; i < nBaseClocks; ++i) {
    const BaseClock& baseClock = baseClocks[i];
    infoStreamPrint(LOG_SYNCHRONOUS, 1, "Base clock %i", i + 1);
    if (baseClock.isEventClock) {
      infoStreamPrint(LOG_SYNCHRONOUS, 0, "is event clock");
    } else {
      if (baseClock.intervalCounter != -1) {
        infoStreamPrint(LOG_SYNCHRONOUS, 0, "intervalCounter/resolution = : %i/%i",
                        baseClock.intervalCounter, baseClock.resolution);
      }
      infoStreamPrint(LOG_SYNCHRONOUS, 0, "interval: %e", baseClock.interval);
    }
    infoStreamPrint(LOG_SYNCHRONOUS, 0, "Number of sub-clocks: %i", baseClock.nSubClocks);
    for (int32_t j = 0; j < baseClock.nSubClocks; ++j) {
      const SubClock& subClock = baseClock.subClocks[j];
      infoStreamPrint(LOG_SYNCHRONOUS, 1, "Sub-clock %i of base clock %i", j + 1, i + 1);
      infoStreamPrint(LOG_SYNCHRONOUS, 0, "shift: %ld/%ld", static_cast<long>(subClock.shift.m),
                      static_cast<long>(subClock.shift.n));
      infoStreamPrint(LOG_SYNCHRONOUS, 0, "factor: %ld/%ld", static_cast<long>(subClock.factor.m),
                      static_cast<long>(subClock.factor.n));
      infoStreamPrint(LOG_SYNCHRONOUS, 0, "solverMethod: %s",
                      namesSolverMethod(subClock) ? subClock.solverMethod : "none");
      infoStreamPrint(LOG_SYNCHRONOUS, 0, "holdEvents: %s", subClock.holdEvents ? "true" : "false");
      messageClose(LOG_SYNCHRONOUS);
    }
    messageClose(LOG_SYNCHRONOUS);
  }
  messageClose(LOG_SYNCHRONOUS);
}

void insertTimer(LinkedList* timerList, const SyncTimer& timer) {
  auto timeOf = [](const ListNode* node) {
    if (node->data == nullptr) throwStreamPrint(nullptr, "invalid timerList node");
    return static_cast<const SyncTimer*>(node->data)->activationTime;
  };
  // Only a strictly earlier timer goes before the head. Otherwise the walk below stops at the last
  // node that is not later: in 1, 2, 2, 3 a new 2 lands before the 3.
  if (listLen(timerList) == 0 || timer.activationTime < timeOf(listFirstNode(timerList))) {
    listPushFront(timerList, &timer);
    return;
  }
  ListNode* node = listFirstNode(timerList);
  while (node->next != nullptr && timeOf(node->next) <= timer.activationTime) node = node->next;
  listInsert(timerList, node, &timer);
}

modelica_boolean handleBaseClock(SimulationData* data, ThreadData* threadData, long baseIndex,
                                 double time) {
  SimulationState* state = data->simulationState;
  const ModelCallbacks* callbacks = data->callbacks;
  const int32_t index = static_cast<int32_t>(baseIndex);

  // During initialization nothing is counted and no equations run; the tick is queued at the start
  // time instead.
  if (state->initial) {
    insertTimer(state->timerList, SyncTimer{index, -1, SYNC_BASE_CLOCK, state->startTime});
    return 0;
  }

  BaseClock& baseClock = state->baseClocks[baseIndex];
  const int32_t n = baseClock.activationCount;
  baseClock.activationCount = n + 1;
  if (!baseClock.isEventClock) {
    // Saved before function_updateSynchronous can replace the interval further down.
    baseClock.previousInterval = baseClock.interval;
  } else if (n > 0) {
    // The first tick of an event clock has no earlier one to measure from, so previousInterval
    // keeps its value then.
    baseClock.previousInterval = time - baseClock.lastActivationTime;
  }
  baseClock.lastActivationTime = time;

  modelica_boolean ticked = 0;
  int32_t firstScheduled = 0;
  SubClock& first = baseClock.subClocks[0];
  // Such a sub-clock ticks together with the base clock, so it runs at once and needs no timer.
  // The scheduling loop below starts behind it, as its tick is already counted here.
  if (first.shift.m == 0 && isOneOverOne(first.factor)) {
    first.activationCount += 1;
    first.previousInterval = baseClock.previousInterval;
    first.lastActivationTime = time;
    callbacks->function_equationsSynchronous(data, threadData, baseIndex, 0);
    ticked = 1;
    firstScheduled = 1;
  }

  if (baseClock.isEventClock) {
    infoStreamPrint(LOG_SYNCHRONOUS, 0, "Activated event-clock %li at time %f", baseIndex, time);
  } else {
    callbacks->function_updateSynchronous(data, threadData, baseIndex);
    checkInterval(threadData, baseIndex, baseClock, time);
    insertTimer(state->timerList, SyncTimer{index, -1, SYNC_BASE_CLOCK, time + baseClock.interval});
    infoStreamPrint(LOG_SYNCHRONOUS, 0, "Activated base-clock %li at time %f", baseIndex, time);
  }

  // The ticks that fall into this base interval; later ones follow from
  // later base ticks.
  for (int32_t j = firstScheduled; j < baseClock.nSubClocks; ++j) {
    const SubClock& subClock = baseClock.subClocks[j];
    // Position of the sub-clock's next tick, in base intervals from this base tick. With shift 1/2
    // and factor 3/2, n = 0 gives 1/2; n = 1, after one activation, gives 1/2 - 1 + 3/2 = 1, so
    // nothing is queued; n = 2 gives 0.
    RATIONAL r = addRat(subRat(subClock.shift, int2Rat(n)),
                        mulRat(int2Rat(subClock.activationCount), subClock.factor));
    // Positions from 0 up to but not including 1 belong to this interval: shift 0 with factor 1/2
    // queues 0 and 1/2 and stops at 1. The activation count rises only when these timers fire.
    while (floorRat(r) == 0) {
      insertTimer(state->timerList,
                  SyncTimer{index, j, SYNC_SUB_CLOCK, rat2Real(r) * baseClock.interval + time});
      r = addRat(r, subClock.factor);
    }
  }
  return ticked;
}

int handleTimersFMI(SimulationData* data, ThreadData* threadData, double time,
                    int* nextTimerDefined, double* nextTimerActivationTime) {
  SimulationState* state = data->simulationState;
  LinkedList* timerList = state->timerList;
  *nextTimerDefined = 0;
  int result = 0;
  if (timerList == nullptr || listLen(timerList) == 0) return 0;

  // The head is read anew each round because a base tick can queue timers that are due at once,
  // such as a sub-clock tick at position 0.
  while (firstTimer(timerList).activationTime <= time + kTimerTolerance) {
    const SyncTimer timer = firstTimer(timerList);
    listPopFront(timerList);
    BaseClock& baseClock = state->baseClocks[timer.baseIndex];

    if (timer.type == SYNC_SUB_CLOCK) {
      SubClock& subClock = baseClock.subClocks[timer.subIndex];
      subClock.activationCount += 1;
      subClock.previousInterval = time - subClock.lastActivationTime;
      subClock.lastActivationTime = time;
      data->callbacks->function_equationsSynchronous(data, threadData, timer.baseIndex,
                                                     timer.subIndex);
      if (subClock.holdEvents) {
        infoStreamPrint(LOG_SYNCHRONOUS, 0,
                        "Activated sub-clock (%i,%i) which triggered event at time %f",
                        timer.baseIndex, timer.subIndex, time);
        result = 2;
      } else {
        infoStreamPrint(LOG_SYNCHRONOUS, 0, "Activated sub-clock (%i,%i) at time %f",
                        timer.baseIndex, timer.subIndex, time);
        result = 1;
      }
    } else if (timer.type == SYNC_BASE_CLOCK) {
      // Passes the timer's own time rather than `time`, so the next base tick is counted from the
      // planned instant and the tolerance does not shift the clock's grid.
      const modelica_boolean ticked =
          handleBaseClock(data, threadData, timer.baseIndex, timer.activationTime);
      result = (ticked == 1 && baseClock.subClocks[0].holdEvents) ? 2 : 1;
    }

    // With no timer left there is no next one to report.
    if (listLen(timerList) == 0) {
      *nextTimerDefined = 0;
      // Leaves here because the loop condition would read the head of an empty list.
      break;
    }
    *nextTimerActivationTime = firstTimer(timerList).activationTime;
    *nextTimerDefined = 1;
  }
  return result;
}

void checkForSynchronous(SimulationData* data, double currentTime, double* stepSize) {
  LinkedList* timerList = data->simulationState->timerList;
  if (timerList == nullptr || listLen(timerList) == 0) return;
  const double next = firstTimer(timerList).activationTime;
  // A timer already past is left alone, as it would give a negative step. From time 1.0 with step
  // 0.1, a timer at 1.05 cuts the step to 0.05.
  if (next >= currentTime && next <= currentTime + *stepSize + kTimerTolerance) {
    *stepSize = next - currentTime;
  }
}

// `timer` must point to a SyncTimer; `node` is only printed, as an address that tells entries
// apart.
void printSyncTimer(void* timer, int stream, void* node) {
  const auto* t = static_cast<const SyncTimer*>(timer);
  switch (t->type) {
    case SYNC_SUB_CLOCK:
      infoStreamPrint(stream, 0, "%p: (base_idx: %i, sub_idx: %i, type: %s, activationTime: %e)",
                      node, t->baseIndex, t->subIndex, "sub-clock", t->activationTime);
      break;
    case SYNC_BASE_CLOCK:
      infoStreamPrint(stream, 0, "%p: (base_idx :%i, type: %s, activationTime: %e)", node,
                      t->baseIndex, "base-clock", t->activationTime);
      break;
    default:
      infoStreamPrint(stream, 0, "%p: ERROR: Unknown type", node);
      break;
  }
}
