#pragma once
// What an operation that must raise an error prints on standard output on
// its way to a recovery point on the given thread data.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/capture.h"
#include "tests/support/process_state.h"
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

// For code that raises with no thread data: the fixture's record is the
// calling thread's, so its errors unwind to recovery points on `td`.
class CallingThreadTest : public RuntimeTest {
 protected:
  ThreadData td{};

  void SetUp() override {
    RuntimeTest::SetUp();
    jex_setThreadData(&td);
  }

  // The message an operation raises, as it appears on standard output.
  std::string errorOf(const std::function<void()>& body) { return raisedOutput(&td, body); }
};

}  // namespace vux_test
