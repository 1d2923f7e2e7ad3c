#pragma once
// The end of a process that called abort(), for EXPECT_EXIT: SIGABRT on
// POSIX systems; on Windows the C run time ends such a process with code 3.
#include <gtest/gtest.h>

#include <csignal>

namespace vux_test {

inline auto killedByAbort() {
#ifdef _WIN32
  return ::testing::ExitedWithCode(3);
#else
  return ::testing::KilledBySignal(SIGABRT);
#endif
}

}  // namespace vux_test
