#pragma once
// The end of a process that called abort(), for EXPECT_EXIT: SIGABRT on
// POSIX systems; on Windows the C run time ends such a process with code 3.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

namespace vux_test {

// Death-test patterns are regular expressions; the texts they look for are
// written out plainly and escaped here.
inline std::string escapeRegex(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (strchr("\\^$.|?*+()[]{}", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

// The platform's report of a failed assertion in the given source file.
inline std::string assertionReport(const char* file, const char* expression) {
#ifdef _WIN32
  return "Assertion failed: " + escapeRegex(expression) + ", file " + escapeRegex(file) +
         ", line \\d+";
#else
  return escapeRegex(file) + ":[0-9]+: .*Assertion `" + escapeRegex(expression) + "' failed";
#endif
}

inline auto killedByAbort() {
#ifdef _WIN32
  return ::testing::ExitedWithCode(3);
#else
  return ::testing::KilledBySignal(SIGABRT);
#endif
}

}  // namespace vux_test
