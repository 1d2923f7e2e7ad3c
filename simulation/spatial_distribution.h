#pragma once
// The run-time side of the spatialDistribution operator: a quantity
// transported along [0, 1], kept per operator as a profile of (position,
// value) points and a list of its jumps. Positions are stored relative to the
// travelled distance x (a stored point p lies at p + x), so transport itself
// moves nothing; a store adds the inflow point and drops what left.
#include <cstdint>

#include "simulation/system_records.h"
#include "util/base_types.h"
#include "util/real_array.h"

struct SimulationData;
struct ThreadData;

// One item of either list: (position, value) in the profile, (position,
// sign) in the event list.
struct TransportedQuantityData {
  double position;
  double value;
};

// n records from the C heap, record i numbered i with two empty point lists;
// none for n = 0.
SpatialDistributionRecord* allocSpatialDistribution(int32_t n);
// Releases the point lists of each record; the array itself belongs to
// deInitializeDataStruc.
void freeSpatialDistribution(SpatialDistributionRecord* records, int32_t n);

// Fills the lists of record `index` from `length` points with their values;
// a repeated position is a jump.
void initSpatialDistribution(SimulationData* data, ThreadData* threadData, int32_t index,
                             RealArray initialPoints, RealArray initialValues, int32_t length);
// After an accepted step: adds the inflow point and drops what left.
void storeSpatialDistribution(SimulationData* data, ThreadData* threadData, int32_t index,
                              double in0, double in1, double x,
                              modelica_boolean isPositiveVelocity);
// The values leaving at both ends for the current x: returns out0, writes out1.
double spatialDistribution(SimulationData* data, ThreadData* threadData, int32_t index, double in0,
                           double in1, double x, modelica_boolean isPositiveVelocity, double* out1);
// The event indicator: changes sign whenever a jump leaves at the outflow end.
double spatialDistributionZeroCrossing(SimulationData* data, ThreadData* threadData, int32_t index,
                                       int32_t zeroCrossingIndex, double x,
                                       modelica_boolean isPositiveVelocity);

// Adds a point at one end, with a jump event when asked.
void addNewNodeSpatialDistribution(SpatialDistributionRecord* record, bool atFront, double position,
                                   double value, bool isEvent);
// Cuts the profile to unit length from its start point; returns the number of
// jumps cut off.
int pruneSpatialDistribution(SpatialDistributionRecord* record,
                             modelica_boolean isPositiveVelocity);
// The value at the outflow end and the value held before the last jump
// crossed; returns the number of jumps crossed.
int findOppositeEndSpatialDistribution(SpatialDistributionRecord* record, double in0, double in1,
                                       double x, modelica_boolean isPositiveVelocity,
                                       double* eventValue, double* outflowValue);

// Both need a.position < b.position.
double interpolateTransportedQuantity(const TransportedQuantityData* a,
                                      const TransportedQuantityData* b, double position);
double extrapolateTransportedQuantity(const TransportedQuantityData* a,
                                      const TransportedQuantityData* b, double position);
// List print callback: one info line per point, with its node.
void printTransportedQuantity(void* data, int stream, void* node);
