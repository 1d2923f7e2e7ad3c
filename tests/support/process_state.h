#pragma once
// Process-wide run-time state (stream switches, hooks, thread data, pool,
// option switches, report-once flags) must not leak from one test into
// another: fixtures reset it on both ends.
#include <gtest/gtest.h>

namespace vux_test {

// Puts every process-wide switch and hook of the run time back to its state
// at load time: the core's own, then every reset registered below.
void resetProcessState();

// Registers a reset of some subsystem's process-wide state; use
// VUX_TEST_RESET in a file of tests/support/ next to the others.
struct ResetRegistration {
  ResetRegistration(const char* name, void (*reset)());
};

#define VUX_TEST_RESET_CONCAT2(a, b) a##b
#define VUX_TEST_RESET_CONCAT(a, b) VUX_TEST_RESET_CONCAT2(a, b)
#define VUX_TEST_RESET(name)                                                                 \
  static void VUX_TEST_RESET_CONCAT(vuxTestReset_, name)();                                  \
  static const ::vux_test::ResetRegistration VUX_TEST_RESET_CONCAT(vuxTestResetReg_, name)(  \
      #name, &VUX_TEST_RESET_CONCAT(vuxTestReset_, name));                                   \
  static void VUX_TEST_RESET_CONCAT(vuxTestReset_, name)()

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { resetProcessState(); }
  void TearDown() override { resetProcessState(); }
};

}  // namespace vux_test
