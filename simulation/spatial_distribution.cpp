/*
 * Transports a profile of unit length by a displacement x without shifting its points: a point
 * stored at p stands at p + x. Each record holds the profile, sorted by position, and a list of
 * its jumps with alternating signs. After allocation and initialization, storeSpatialDistribution
 * adds the inflow point at one end and prunes the other back to unit length. Between stores,
 * spatialDistribution computes both end values and spatialDistributionZeroCrossing an indicator
 * that changes sign when a jump reaches the outflow end; neither changes the record.
 */
#include "simulation/spatial_distribution.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdlib>

#include "simulation/simulation_data.h"
#include "util/errors.h"
#include "util/list.h"
#include "util/log_stream.h"

namespace {

// A point of a profile or of the event list: (position, value or sign).
constexpr uint32_t kPointSize = sizeof(TransportedQuantityData);
// Points are built as two-value literals such as {position, sign}; this guarantees that those two
// doubles fill the whole element, with no padding or further member.
static_assert(kPointSize == 2 * sizeof(double));

// Positions are compared with the machine epsilon, distances x with this.
constexpr double kEps = DBL_EPSILON;
// Also the margin by which a jump must lie beyond the cut before pruning drops it.
constexpr double kXTolerance = 1e-12;

// The result must point into the node itself, because pruneSpatialDistribution moves a point by
// writing through it. The cast holds since both lists are allocated with kPointSize.
TransportedQuantityData* point(DoubleEndedListNode* node) {
  return static_cast<TransportedQuantityData*>(dataDoubleEndedList(node));
}

TransportedQuantityData* firstPoint(DoubleEndedList* list) {
  return static_cast<TransportedQuantityData*>(firstDataDoubleEndedList(list));
}

TransportedQuantityData* lastPoint(DoubleEndedList* list) {
  return static_cast<TransportedQuantityData*>(lastDataDoubleEndedList(list));
}

// The index is not checked; it has to lie between 0 and the allocated count minus one.
SpatialDistributionRecord* recordOf(SimulationData* data, int32_t index) {
  return &data->simulationState->spatialDistributions[index];
}

double currentTime(const SimulationData* data) { return data->timeSlices[0]->time; }

const char* boolText(modelica_boolean value) { return value ? "true" : "false"; }

double signOf(double value) { return value > 0 ? 1.0 : (value < 0 ? -1.0 : 0.0); }

// A store or an evaluation whose x moved against the given direction runs
// in the other direction.
bool movedAgainst(double d, modelica_boolean isPositiveVelocity) {
  return std::fabs(d) > kXTolerance && signOf(d) * (isPositiveVelocity ? 1 : 0) > 0;
}

void printLists(SpatialDistributionRecord* record) {
  doubleEndedListPrint(record->transportedQuantity, LOG_SPATIALDISTR, printTransportedQuantity);
  infoStreamPrint(LOG_SPATIALDISTR, 0, "List of events");
  doubleEndedListPrint(record->events, LOG_SPATIALDISTR, printTransportedQuantity);
}

// va_end has to come before the throw, since vux_throw_function does not return. threadData may be
// null here, as in the calls from the pruning and the outflow search.
[[noreturn]] VUX_PRINTF(2, 3) void stop(ThreadData* threadData, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_errorStreamPrint(LOG_STDOUT, 0, format, args);
  va_end(args);
  vux_throw_function(threadData);
}

// The initialization errors stand under one headline whose level is closed
// before unwinding.
template <class Lines>
[[noreturn]] void stopInitialization(ThreadData* threadData, int32_t index, Lines&& lines) {
  errorStreamPrint(LOG_STDOUT, 1, "Initialization of spatial distribution with index %i failed.",
                   index);
  lines();
  messageClose(LOG_STDOUT);
  vux_throw_function(threadData);
}

// Only reports; the caller carries on with all the counted jumps already passed.
void warnManyEvents(const char* headline, double time, int32_t index, int count) {
  warningStreamPrint(LOG_STDOUT, 1, "%s", headline);
  warningStreamPrint(LOG_STDOUT, 0, "time: %f, spatialDistribution index: %i, number of events: %i",
                     time, index, count);
  messageCloseWarning(LOG_STDOUT);
}

// Both callers divide by the distance from a to b, so equal or swapped points must not get
// through. The negated comparison also rejects a NaN position, which a plain <= 0 would let pass.
void requireIncreasing(const TransportedQuantityData* a, const TransportedQuantityData* b) {
  if (!(b->position - a->position > 0)) {
    throwStreamPrint(nullptr, "interpolateTransportedQuantity: wrong order or same position!");
  }
}

// The walks of the pruning and of the outflow go from the far end of the
// profile towards its start point.
struct Walk {
  // The inflow end: the front for positive velocity, the back otherwise. Both ends are read at
  // construction, so a Walk must be built after the new inflow point is pushed, and farEnd must
  // not be used once the nodes beyond the cut are cleared.
  DoubleEndedListNode* start;
  DoubleEndedListNode* farEnd;
  bool towardsFront;

  Walk(DoubleEndedList* profile, modelica_boolean isPositiveVelocity)
      : start(isPositiveVelocity ? getFirstNodeDoubleEndedList(profile)
                                 : getLastNodeDoubleEndedList(profile)),
        farEnd(isPositiveVelocity ? getLastNodeDoubleEndedList(profile)
                                  : getFirstNodeDoubleEndedList(profile)),
        towardsFront(isPositiveVelocity != 0) {}

  DoubleEndedListNode* step(DoubleEndedListNode* node) const {
    return towardsFront ? getPreviousNodeDoubleEndedList(node) : getNextNodeDoubleEndedList(node);
  }
  // Adding kEps lets a profile pass that is short of unit length only by rounding.
  bool spansLessThanOne() const {
    return std::fabs(point(farEnd)->position - point(start)->position) + kEps < 1;
  }
  // A node exactly one unit away counts as outside: with the start at 0, a node at 1 is not
  // within. It then becomes the node that pruning places on the cut.
  bool withinUnitOfStart(DoubleEndedListNode* node) const {
    return std::fabs(point(node)->position - point(start)->position) + kEps < 1;
  }
  // Where unit length from the start ends.
  double unitEnd() const {
    // A start at -0.25 gives 0.75 when walking towards the front; a start at 1.25 gives 0.25 in
    // the other direction.
    return towardsFront ? point(start)->position + 1 : point(start)->position - 1;
  }
  // Whether the node lies on the start's side of `end`, clear of it.
  bool before(DoubleEndedListNode* node, double end) const {
    return towardsFront ? point(node)->position + kEps < end : point(node)->position - kEps > end;
  }
  // Interpolation between a node and its neighbour on the walk, in list order.
  double interpolate(DoubleEndedListNode* node, DoubleEndedListNode* neighbour,
                     double position) const {
    // On the way to the front the neighbour has the smaller position, on the way to the back the
    // larger one. The arguments are swapped accordingly, because interpolateTransportedQuantity
    // raises on descending points.
    return towardsFront ? interpolateTransportedQuantity(point(neighbour), point(node), position)
                        : interpolateTransportedQuantity(point(node), point(neighbour), position);
  }
};

}  // namespace

// Returns null when there is nothing to allocate. The zeroed memory matters: lastStoredX starts at
// 0, which fits an initial profile from 0 to 1, isInitialized is 0, and a lastEventValue of 0
// means that no jump has left yet.
SpatialDistributionRecord* allocSpatialDistribution(int32_t n) {
  infoStreamPrint(LOG_SPATIALDISTR, 0, "Allocating memory for %i spatial distribution(s).", n);
  if (n <= 0) return nullptr;
  auto* records = static_cast<SpatialDistributionRecord*>(
      calloc(static_cast<size_t>(n), sizeof(SpatialDistributionRecord)));
  if (records == nullptr) throwStreamPrint(nullptr, "out of memory");
  for (int32_t i = 0; i < n; ++i) {
    records[i].distributionIndex = i;
    // The lists raise on exhaustion; what was built so far must not leak.
    try {
      records[i].transportedQuantity = allocDoubleEndedList(kPointSize);
      records[i].events = allocDoubleEndedList(kPointSize);
    } catch (...) {
      // Record i is included because its first list may exist although the second failed.
      freeSpatialDistribution(records, i + 1);
      free(records);
      throw;
    }
  }
  return records;
}

// Releases the lists only; the array of records stays with the caller, as the cleanup in
// allocSpatialDistribution shows.
void freeSpatialDistribution(SpatialDistributionRecord* records, int32_t n) {
  infoStreamPrint(LOG_SPATIALDISTR, 0, "Freeing %i spatial distribution(s).", n);
  if (records == nullptr) return;
  for (int32_t i = 0; i < n; ++i) {
    freeDoubleEndedList(records[i].transportedQuantity);
    freeDoubleEndedList(records[i].events);
    records[i].transportedQuantity = nullptr;
    records[i].events = nullptr;
  }
}

// Needs at least one point, since the last one is read unchecked, and as many values as points.
// The first position must be 0, the last 1, and none may fall. Passing both end checks implies two
// points or more, which the extrapolation in spatialDistribution relies on. These checks run
// before the lists are touched, but three equal positions are found only while pushing, so that
// error leaves a partly filled profile with isInitialized still 0.
void initSpatialDistribution(SimulationData* data, ThreadData* threadData, int32_t index,
                             RealArray initialPoints, RealArray initialValues, int32_t length) {
  SpatialDistributionRecord* record = recordOf(data, index);
  const auto* points = static_cast<const modelica_real*>(initialPoints.data);
  const auto* values = static_cast<const modelica_real*>(initialValues.data);
  const int n = length;
  infoStreamPrint(LOG_SPATIALDISTR, 1, "Initializing spatial distributions (index=%i)", index);

  if (std::fabs(points[0]) > kEps) {
    stopInitialization(threadData, index, [&] {
      errorStreamPrint(LOG_STDOUT, 0, "initialPoints[0] = %e is not zero.", points[0]);
    });
  }
  if (std::fabs(points[n - 1] - 1) > kEps) {
    stopInitialization(threadData, index, [&] {
      errorStreamPrint(LOG_STDOUT, 0, "initialPoints[end] = %e is not one.", points[n - 1]);
    });
  }
  for (int k = 0; k + 1 < n; ++k) {
    if (points[k] > points[k + 1]) {
      stopInitialization(threadData, index, [&] {
        errorStreamPrint(LOG_STDOUT, 0, "initialPoints[%i] > initialPoints[%i]", k, k + 1);
        errorStreamPrint(LOG_STDOUT, 0, "%f > %f", points[k], points[k + 1]);
      });
    }
  }
  if (record->isInitialized) {
    throwStreamPrint(threadData, "SpatialDistribution was allready allocated!");
  }

  // Jumps alternate in sign, starting upwards.
  double sign = 1;
  bool previousWasJump = false;
  for (int k = 1; k < n; ++k) {
    const TransportedQuantityData node = {points[k - 1], values[k - 1]};
    pushBackDoubleEndedList(record->transportedQuantity, &node);
    // Exact equality marks a jump; positions that merely lie close together do not. Points 0, 0.5,
    // 0.5, 1 with values 2, 2, 5, 5 give four profile points and the single event (0.5, +1). A
    // second equality in a row means three points at one position, which is rejected.
    if (points[k - 1] == points[k]) {
      if (previousWasJump) {
        stopInitialization(threadData, index, [&] {
          errorStreamPrint(LOG_STDOUT, 0,
                           "initialPoints[%i] = initialPoints[%i] = initialPoints[%i]", k - 2,
                           k - 1, k);
          errorStreamPrint(LOG_STDOUT, 0,
                           "Only events with one pre-value and one value are allowed.");
        });
      }
      const TransportedQuantityData event = {points[k - 1], sign};
      pushBackDoubleEndedList(record->events, &event);
      sign = -sign;
      previousWasJump = true;
    } else {
      previousWasJump = false;
    }
  }
  // The loop pushes point k - 1 in each pass, so the last point is still missing here.
  const TransportedQuantityData last = {points[n - 1], values[n - 1]};
  pushBackDoubleEndedList(record->transportedQuantity, &last);
  record->isInitialized = 1;
  printLists(record);
  messageClose(LOG_SPATIALDISTR);
  infoStreamPrint(LOG_SPATIALDISTR, 0, "Finished initializing spatial distribution (index=%i)",
                  index);
}

// Adds at most one point at the inflow end and cuts the profile back to unit length at the other.
// From the initial profile, a store with x = 0.2 in positive direction pushes (-0.2, in0) at the
// front and moves the back end from 1 to 0.8.
void storeSpatialDistribution(SimulationData* data, ThreadData* threadData, int32_t index,
                              double in0, double in1, double x,
                              modelica_boolean isPositiveVelocity) {
  SpatialDistributionRecord* record = recordOf(data, index);
  const double time = currentTime(data);
  infoStreamPrint(LOG_SPATIALDISTR, 1, "Calling storeSpatialDistribution (index=%i, time=%e)",
                  index, time);
  infoStreamPrint(LOG_SPATIALDISTR, 0, "spatialDistribution(%f, %f, %f, %s)", in0, in1, x,
                  boolText(isPositiveVelocity));
  printLists(record);

  // Raises before either list is changed, so the profile of the last store survives.
  if (data->simulationState->discreteCall) {
    stop(threadData, "Discrete call of storeSpatialDistribution");
  }

  bool positive = isPositiveVelocity != 0;
  if (movedAgainst(record->lastStoredX - x, isPositiveVelocity)) positive = !positive;

  // The inflow point; at the position of the current end a new value is a jump.
  if (positive) {
    const double position = -x;
    const TransportedQuantityData* first = firstPoint(record->transportedQuantity);
    // If the position has not moved, an equal in0 adds nothing, while a different one becomes a
    // second point at the same position together with an event. Repeating a store with the same
    // arguments therefore adds no further point.
    if (std::fabs(position - first->position) >= kEps) {
      addNewNodeSpatialDistribution(record, true, position, in0, false);
    } else if (std::fabs(first->value - in0) > kEps) {
      addNewNodeSpatialDistribution(record, true, position, in0, true);
    }
  } else {
    // Inflow at the back enters at 1, hence the stored position 1 - x. It grows as x falls: x =
    // -0.2 gives 1.2, which keeps the list ascending.
    const double position = 1 - x;
    const TransportedQuantityData* last = lastPoint(record->transportedQuantity);
    if (std::fabs(position - last->position) >= kEps) {
      addNewNodeSpatialDistribution(record, false, position, in1, false);
    } else if (std::fabs(last->value - in1) > kEps) {
      addNewNodeSpatialDistribution(record, false, position, in1, true);
    }
  }

  // Has to follow the insertion, because the unit length is measured from the new inflow point.
  const int removed = pruneSpatialDistribution(record, positive);
  if (removed > 1) {
    warnManyEvents("Removed more then one event from spatialDistribution. Step size to big!", time,
                   index, removed);
  }
  // Set last, since the direction test above compares x with the value of the previous store.
  record->lastStoredX = x;
  messageClose(LOG_SPATIALDISTR);
}

// Returns the value at the front and writes the one at the back to out1. The outflow side is read
// from the stored profile, the inflow side is estimated from the points nearest to it. A profile
// of at least two points is required.
double spatialDistribution(SimulationData* data, ThreadData* threadData, int32_t index, double in0,
                           double in1, double x, modelica_boolean isPositiveVelocity,
                           double* out1) {
  SpatialDistributionRecord* record = recordOf(data, index);
  DoubleEndedList* profile = record->transportedQuantity;
  const double time = currentTime(data);
  const bool discreteCall = data->simulationState->discreteCall != 0;
  infoStreamPrint(LOG_SPATIALDISTR, 1, "Calling spatialDistribution (index=%i, time=%e)", index,
                  time);
  infoStreamPrint(LOG_SPATIALDISTR, 0, "(out0,out1) = spatialDistribution(%f, %f, %f, %s)", in0,
                  in1, x, boolText(isPositiveVelocity));
  infoStreamPrint(LOG_SPATIALDISTR, 0,
                  "                                     in0        in1        x     "
                  "isPositiveVelocity");
  doubleEndedListPrint(profile, LOG_SPATIALDISTR, printTransportedQuantity);

  const double d = record->lastStoredX - x;
  const bool flipped = movedAgainst(d, isPositiveVelocity);
  const bool positive = flipped ? !isPositiveVelocity : isPositiveVelocity != 0;
  // During an event the displacement has to match the last store to within the tolerance; a larger
  // difference ends the call with an error.
  if (std::fabs(d) > kXTolerance && discreteCall) {
    stop(threadData, "x got reinitialized during an event at time %f. Tolvane can't handle that.",
         time);
  }

  double out0Value;
  double out1Value;
  // Without movement since the last store the ends of the profile are the two boundaries, so their
  // values are the outputs and no walk is needed.
  if (std::fabs(d) < kEps) {
    out0Value = firstPoint(profile)->value;
    out1Value = lastPoint(profile)->value;
  } else {
    double eventValue = 0;
    double outflowValue = 0;
    const int crossed = findOppositeEndSpatialDistribution(record, in0, in1, x, positive,
                                                           &eventValue, &outflowValue);
    if (crossed > 1) {
      warnManyEvents(
          "Need to output more then one event from spatialDistribution. Step size to big!", time,
          index, crossed);
    }
    // Until the event is handled the outflow keeps the value from before the jump.
    if (crossed >= 1 && !discreteCall) {
      infoStreamPrint(LOG_SPATIALDISTR, 0, "Found event in spatial distribution at time %f", time);
      outflowValue = eventValue;
    }
    if (positive) {
      out1Value = outflowValue;
      if (flipped) {
        out0Value = in0;
      } else {
        // Continues the line through the first two points to -x. With (-0.2, 3) and (0, 1), x =
        // 0.3 gives 3 + (-0.1) * (1 - 3) / 0.2 = 4. If the two points form a jump there is no
        // slope, and the outer value, the newest one, is used.
        DoubleEndedListNode* first = getFirstNodeDoubleEndedList(profile);
        const TransportedQuantityData* a = point(first);
        const TransportedQuantityData* b = point(getNextNodeDoubleEndedList(first));
        out0Value = std::fabs(b->position - a->position) < kEps
                        ? a->value
                        : extrapolateTransportedQuantity(a, b, -x);
      }
    } else {
      out0Value = outflowValue;
      if (flipped) {
        out1Value = in1;
      } else {
        // Mirror of the front case: here b is the outer point, so its value is the one taken when
        // the last two points form a jump.
        DoubleEndedListNode* last = getLastNodeDoubleEndedList(profile);
        const TransportedQuantityData* a = point(getPreviousNodeDoubleEndedList(last));
        const TransportedQuantityData* b = point(last);
        out1Value = std::fabs(b->position - a->position) < kEps
                        ? b->value
                        : extrapolateTransportedQuantity(a, b, 1 - x);
      }
    }
  }

  infoStreamPrint(LOG_SPATIALDISTR, 0, "(out0,out1) = (%f, %f)", out0Value, out1Value);
  messageClose(LOG_SPATIALDISTR);
  *out1 = out1Value;
  return out0Value;
}

// Gives an indicator of +1 or -1 from the sign of the jump nearest the outflow end. Signs
// alternate along the list, so each further jump that passes flips it once more.
double spatialDistributionZeroCrossing(SimulationData* data, ThreadData*, int32_t index,
                                       int32_t zeroCrossingIndex, double x,
                                       modelica_boolean isPositiveVelocity) {
  SpatialDistributionRecord* record = recordOf(data, index);
  DoubleEndedList* events = record->events;
  double result;
  if (doubleEndedListLen(events) == 0) {
    // Nothing can leave: the indicator keeps its value.
    result = data->simulationState->zeroCrossingsPre[zeroCrossingIndex];
    infoStreamPrint(LOG_SPATIALDISTR, 0,
                    "List of events for spatialDistributionZeroCrossing(%e) = %e\n", x, result);
    return result;
  }

  // The last event is the first to leave. For a jump (0.5, +1), x = 0.4 puts the outflow at 0.6
  // and the result is -1; at x = 0.6 the outflow is 0.4, the jump has passed and the result is +1.
  if (isPositiveVelocity) {
    const double outflow = 1 - x;
    DoubleEndedListNode* node = getLastNodeDoubleEndedList(events);
    if (point(node)->position < outflow) {
      result = -point(node)->value;
    } else {
      for (;;) {
        const TransportedQuantityData* event = point(node);
        result = event->value;
        if (std::fabs(event->position - outflow) < kEps) {
          result = -event->value;
          break;
        }
        DoubleEndedListNode* next = getPreviousNodeDoubleEndedList(node);
        if (next == nullptr) break;
        // Stops at the passed jump that has an unpassed one next to it. With events (0.3, +1) and
        // (0.5, -1) and the outflow at 0.4 this gives -1. Once pruning has dropped the second
        // event, the branch above negates the first and also gives -1, so a store does not flip
        // the indicator.
        if (point(next)->position < outflow && outflow < event->position) break;
        node = next;
      }
    }
  } else {
    // Here the first event leaves first and the signs are reversed: a jump (0.5, +1) gives +1 at x
    // = -0.4 and -1 at x = -0.6.
    const double outflow = -x;
    DoubleEndedListNode* node = getFirstNodeDoubleEndedList(events);
    if (point(node)->position > outflow) {
      result = point(node)->value;
    } else {
      for (;;) {
        const TransportedQuantityData* event = point(node);
        result = -event->value;
        if (std::fabs(event->position - outflow) < kEps) break;
        DoubleEndedListNode* next = getNextNodeDoubleEndedList(node);
        if (next == nullptr) break;
        if (event->position < outflow && outflow < point(next)->position) break;
        node = next;
      }
    }
  }

  infoStreamPrint(LOG_SPATIALDISTR, 0,
                  "List of events for spatialDistributionZeroCrossing(%e) = %e\n", x, result);
  doubleEndedListPrint(events, LOG_SPATIALDISTR, printTransportedQuantity);
  return result;
}

// Pushes a point, and for a jump also an event, while keeping both lists ascending. The profile
// must not be empty, since its end point is read without a check.
void addNewNodeSpatialDistribution(SpatialDistributionRecord* record, bool atFront, double position,
                                   double value, bool isEvent) {
  const char* end = atFront ? "front" : "back";
  infoStreamPrint(LOG_SPATIALDISTR, 0, "Adding (%e,%e) at %s.", position, value, end);

  const TransportedQuantityData node = {position, value};
  if (atFront) {
    // Only a position strictly inside the profile is refused; an equal one has to pass, because a
    // jump consists of two points at the same position.
    if (position > firstPoint(record->transportedQuantity)->position) {
      throwStreamPrint(nullptr, "New front position is not smaller then previous first node.");
    }
    pushFrontDoubleEndedList(record->transportedQuantity, &node);
  } else {
    if (position < lastPoint(record->transportedQuantity)->position) {
      throwStreamPrint(nullptr, "New end position is not bigger then previous last node.");
    }
    pushBackDoubleEndedList(record->transportedQuantity, &node);
  }

  if (isEvent) {
    // Signs alternate along the list; a jump entering after all earlier ones
    // have left continues from the last one that left.
    double sign;
    const bool noEvents = doubleEndedListLen(record->events) == 0;
    if (atFront) {
      if (noEvents) {
        // Keeps the indicator steady in positive direction. If the last jump to leave had +1, the
        // indicator stands at +1; the new jump gets -1, which spatialDistributionZeroCrossing
        // negates to +1 until the jump reaches the outflow. A zero means none has left yet, and
        // the sequence starts with +1.
        sign = record->lastEventValue == 0 ? 1 : -record->lastEventValue;
      } else {
        const TransportedQuantityData* first = firstPoint(record->events);
        if (first->position < position) {
          throwStreamPrint(nullptr,
                           "New front position is not smaller then previous first event node.");
        }
        sign = -first->value;
      }
    } else {
      if (noEvents) {
        sign = 1;
      } else {
        const TransportedQuantityData* last = lastPoint(record->events);
        if (last->position > position) {
          throwStreamPrint(nullptr,
                           "New end position is not bigger then previous last event node.");
        }
        sign = -last->value;
      }
    }
    const TransportedQuantityData event = {position, sign};
    if (atFront) {
      pushFrontDoubleEndedList(record->events, &event);
    } else {
      pushBackDoubleEndedList(record->events, &event);
    }
    infoStreamPrint(LOG_SPATIALDISTR, 0, "Adding event (%e,%e) at %s.", position, sign, end);
  }
  printLists(record);
}

// Cuts the profile one unit from its inflow point and returns how many jumps the walk met on the
// way. With points at -0.6, 0, 0.5 and 1 in positive direction the cut is at 0.4: the walk stops
// with node at 0.5 and inside at 0, the point at 0.5 is moved to 0.4 with an interpolated value,
// and the point at 1 is removed.
int pruneSpatialDistribution(SpatialDistributionRecord* record,
                             modelica_boolean isPositiveVelocity) {
  DoubleEndedList* profile = record->transportedQuantity;
  const Walk walk(profile, isPositiveVelocity);
  // Checked before anything is changed. Past this point farEnd differs from start, and since the
  // start lies within a unit of itself, the walk finds an inside neighbour at the latest there.
  if (walk.spansLessThanOne()) {
    stop(nullptr,
         "Error for spatialDistribution in function pruneSpatialDistribution.\nThis case should "
         "not be possible. Please open a bug reoprt about it.");
  }

  int crossed = 0;
  DoubleEndedListNode* node = walk.farEnd;
  DoubleEndedListNode* inside = nullptr;
  while (node != walk.start) {
    DoubleEndedListNode* neighbour = walk.step(node);
    // Two neighbours at one position are the two sides of a jump, so the pair counts once.
    if (std::fabs(point(node)->position - point(neighbour)->position) < kEps) ++crossed;
    if (walk.withinUnitOfStart(neighbour)) {
      inside = neighbour;
      break;
    }
    node = neighbour;
  }
  const double cut = walk.unitEnd();
  if (inside != nullptr) {
    // Computed before the node is overwritten, because the interpolation still needs its old
    // position and value. A node that already lies on the cut keeps its value.
    const double value = walk.interpolate(node, inside, cut);
    point(node)->position = cut;
    point(node)->value = value;
    infoStreamPrint(LOG_SPATIALDISTR, 0, "Interpolate at %s", isPositiveVelocity ? "end" : "front");
  }

  infoStreamPrint(LOG_SPATIALDISTR, 0, "Removing nodes %s node %p",
                  isPositiveVelocity ? "after" : "before", static_cast<void*>(node));
  DoubleEndedList* events = record->events;
  if (isPositiveVelocity) {
    // The node on the cut stays as the new end, so the profile keeps at least that node and the
    // inflow point.
    clearAfterNodeDoubleEndedList(profile, node);
    // The outermost events go first, so lastEventValue ends up with the sign of the one that was
    // nearest the cut. An event within the tolerance of the cut stays until a later prune. The
    // signs are +1 or -1, so the cast loses nothing.
    while (doubleEndedListLen(events) > 0 && lastPoint(events)->position > cut + kXTolerance) {
      record->lastEventValue = static_cast<int32_t>(lastPoint(events)->value);
      removeLastDoubleEndedList(events);
    }
  } else {
    clearBeforeNodeDoubleEndedList(profile, node);
    // The same from the other end: the smallest positions leave first, and the margin is
    // subtracted.
    while (doubleEndedListLen(events) > 0 && firstPoint(events)->position < cut - kXTolerance) {
      record->lastEventValue = static_cast<int32_t>(firstPoint(events)->value);
      removeFirstDoubleEndedList(events);
    }
  }
  printLists(record);
  return crossed;
}

// Walks like pruneSpatialDistribution but leaves the lists as they are, so it may be called
// repeatedly between stores. It returns the number of jumps passed; eventValue is written only if
// there is one.
int findOppositeEndSpatialDistribution(SpatialDistributionRecord* record, double in0, double in1,
                                       double x, modelica_boolean isPositiveVelocity,
                                       double* eventValue, double* outflowValue) {
  DoubleEndedList* profile = record->transportedQuantity;
  const Walk walk(profile, isPositiveVelocity);

  // The outflow end lies in the stretch that entered since the last store:
  // every stored jump has left, and the value held is the outflow itself.
  if (isPositiveVelocity) {
    const TransportedQuantityData* first = point(walk.start);
    // True once x has grown by more than a unit since the last store. With the first point at 0, x
    // = 1.2 puts the outflow at -0.2, between the inflow point (-1.2, in0), which is not stored,
    // and the first point.
    if (1 - x < first->position) {
      const TransportedQuantityData inflow = {-x, in0};
      *outflowValue = interpolateTransportedQuantity(&inflow, first, 1 - x);
      *eventValue = *outflowValue;
      return doubleEndedListLen(record->events);
    }
  } else {
    const TransportedQuantityData* last = point(walk.start);
    // Mirror case with in1: with the last point at 1, x = -1.2 puts the outflow at 1.2, between
    // that point and an inflow point at 2.2.
    if (last->position < -x) {
      const TransportedQuantityData inflow = {1 - x, in1};
      *outflowValue = interpolateTransportedQuantity(last, &inflow, -x);
      *eventValue = *outflowValue;
      return doubleEndedListLen(record->events);
    }
  }

  if (walk.spansLessThanOne()) {
    stop(nullptr,
         "Error for spatialDistribution in function findOppositeEndSpatialDistribution.\nThis case "
         "should not be possible. Please open a bug reoprt about it.");
  }

  // A point stored at p lies at p + x, so the outflow end is read at the
  // current x, not where the last store cut the profile.
  const double outflowEnd = isPositiveVelocity ? 1 - x : -x;
  int crossed = 0;
  DoubleEndedListNode* node = walk.farEnd;
  while (node != walk.start) {
    DoubleEndedListNode* neighbour = walk.step(node);
    // Each jump overwrites eventValue, so the one nearest the inflow remains, with the value from
    // its outflow side. For (0, 2), (0.5, 2), (0.5, 5), (1, 5) and x = 0.6 the outflow lies at
    // 0.4: eventValue becomes 5, outflowValue 2, and the result is 1.
    if (std::fabs(point(node)->position - point(neighbour)->position) < kEps) {
      *eventValue = point(node)->value;
      ++crossed;
    }
    // The neighbour must be clear of the outflow end by kEps, so a jump lying exactly on that end
    // is still walked over and counted.
    if (walk.before(neighbour, outflowEnd)) {
      *outflowValue = walk.interpolate(node, neighbour, outflowEnd);
      return crossed;
    }
    node = neighbour;
  }
  // The outflow end lies at the start point itself.
  *outflowValue = point(node)->value;
  return crossed;
}

double interpolateTransportedQuantity(const TransportedQuantityData* a,
                                      const TransportedQuantityData* b, double position) {
  requireIncreasing(a, b);
  return b->value * (position - a->position) / (b->position - a->position) +
         a->value * (b->position - position) / (b->position - a->position);
}

// Starts from a and follows the slope to b, so position may lie on either side of the pair.
double extrapolateTransportedQuantity(const TransportedQuantityData* a,
                                      const TransportedQuantityData* b, double position) {
  requireIncreasing(a, b);
  return a->value + (position - a->position) * (b->value - a->value) / (b->position - a->position);
}

// Passed to doubleEndedListPrint as its callback, hence the untyped data; it suits both lists,
// since events have the same layout as profile points.
void printTransportedQuantity(void* data, int stream, void* node) {
  const auto* item = static_cast<const TransportedQuantityData*>(data);
  infoStreamPrint(stream, 0, "%p: (%e,%e)", node, item->position, item->value);
}
