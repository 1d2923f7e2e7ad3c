#pragma once
// Records of the spatialDistribution operator. Only their allocation and
// release live here so far; the operator itself (initial profile, store,
// outflow, zero crossing) comes with the models that use it.
#include <cstdint>

#include "simulation/system_records.h"

// n records from the C heap, record i numbered i with two empty point lists;
// none for n = 0.
SpatialDistributionRecord* allocSpatialDistribution(int32_t n);
// Releases the point lists of each record; the array itself belongs to
// deInitializeDataStruc.
void freeSpatialDistribution(SpatialDistributionRecord* records, int32_t n);
