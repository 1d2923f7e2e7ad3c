#pragma once
// Process-wide run-time state (stream switches, hooks, thread data, pool)
// must not leak from one test into another: fixtures reset it on both ends.
#include <gtest/gtest.h>

namespace vux_test {

// Puts every process-wide switch and hook of the run time back to its state
// at load time.
void resetProcessState();

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }
};

}  // namespace vux_test
