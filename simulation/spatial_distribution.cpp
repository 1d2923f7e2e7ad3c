#include "simulation/spatial_distribution.h"

#include <cstdlib>

#include "util/list.h"
#include "util/log_stream.h"

namespace {

// A point of a profile or of the event list: (position, value or sign).
constexpr uint32_t kPointSize = 2 * sizeof(double);

}  // namespace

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
      freeSpatialDistribution(records, i + 1);
      free(records);
      throw;
    }
  }
  return records;
}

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
