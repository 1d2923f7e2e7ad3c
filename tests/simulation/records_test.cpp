#include <gtest/gtest.h>

#include <type_traits>

#include "simulation/model_callbacks.h"
#include "simulation/simulation_data.h"
#include "util/errors.h"

namespace {

// The records are plain data: the host's zero-filling allocator and byte
// copies of the snapshots rely on it.
TEST(Records, ArePlainData) {
  EXPECT_TRUE(std::is_trivial_v<SimulationData>);
  EXPECT_TRUE(std::is_trivial_v<TimeSlice>);
  EXPECT_TRUE(std::is_trivial_v<ModelDescription>);
  EXPECT_TRUE(std::is_trivial_v<SimulationState>);
  EXPECT_TRUE(std::is_trivial_v<ModelCallbacks>);
  EXPECT_TRUE(std::is_trivial_v<ThreadData>);
  EXPECT_TRUE(std::is_trivial_v<NonlinearSystemRecord>);
  EXPECT_TRUE(std::is_standard_layout_v<ModelCallbacks>);
}

}  // namespace
