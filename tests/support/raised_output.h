#pragma once
// What an operation that must raise an error prints on standard output on
// its way to a recovery point on the given thread data.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/capture.h"
#include "util/errors.h"

namespace vux_test {

template <class Body>
std::string raisedOutput(ThreadData* threadData, Body&& body) {
  bool completed = true;
  std::string out =
      stdoutOf([&] { completed = jex_protect(threadData, Protect::Both, kKeepStage, body); });
  EXPECT_FALSE(completed) << "no error was raised";
  return out;
}

}  // namespace vux_test
