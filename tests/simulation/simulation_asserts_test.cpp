/*
 * Checks the bookkeeping of evaluation contexts and the assertion hooks used during a simulation.
 * ContextTest calls setContext, increaseJacContext and unsetContext on one SimulationState and
 * compares its fields with the printed trace. SimulationAssertTest gives a ThreadData several
 * distinct recovery points and catches the unwinding itself, so a test can see which point a hook
 * chose. Terminate and throw requests leave their message and position in process-wide variables,
 * and the message buffer among them keeps its size from one call to the next.
 */
#include "simulation/simulation_asserts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "simulation/simulation_data.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/log_stream.h"

using vux_test::stdoutOf;

namespace {

class ContextTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // A known starting context, so that a test can tell whether unsetContext went back to it.
    state.currentContext = CONTEXT_ALGEBRAIC;
    data.simulationState = &state;
  }
  SimulationState state{};
  SimulationData data{};
  double time = 0.25;
};

TEST_F(ContextTest, NamesByCode) {
  const char* const expected[] = {
      "context UNKNOWN",
      "context ODE evaluation",
      "context algebraic evaluation",
      "context event search",
      "context jacobian evaluation",
      "context symbolica jacobian evaluation",
  };
  // ASSERT rather than EXPECT, so a table of another size ends the test before the loop indexes
  // it.
  ASSERT_EQ(context_string.size(), 6u);
  for (int i = 0; i < CONTEXT_MAX; ++i) EXPECT_STREQ(context_string[i], expected[i]);
}

TEST_F(ContextTest, JacobianContextCountsColumnsFromZero) {
  // A leftover count from earlier work: ending at 2 after two increases shows that setContext
  // started again from 0.
  state.jacobianColumn = 7;
  useStream[LOG_SOLVER_CONTEXT] = 1;
  std::string out = stdoutOf([&] {
    setContext(&data, &time, CONTEXT_JACOBIAN);
    increaseJacContext(&data);
    increaseJacContext(&data);
    unsetContext(&data);
  });
  // Leaving the context does not clear the column count.
  EXPECT_EQ(state.jacobianColumn, 2);
  EXPECT_EQ(state.currentContext, CONTEXT_ALGEBRAIC);
  EXPECT_EQ(out,
            "LOG_SOLVER_CONTEXT | info    | +++ Set context context jacobian evaluation +++ at "
            "time 0.250000\n"
            "LOG_SOLVER_CONTEXT | info    | +++ Increase Jacobian column context context "
            "jacobian evaluation +++ to 1\n"
            "LOG_SOLVER_CONTEXT | info    | +++ Increase Jacobian column context context "
            "jacobian evaluation +++ to 2\n"
            "LOG_SOLVER_CONTEXT | info    | --- Unset context context jacobian evaluation ---\n");

  // The symbolic Jacobian context resets the count in the same way.
  state.jacobianColumn = 5;
  setContext(&data, &time, CONTEXT_SYM_JACOBIAN);
  EXPECT_EQ(state.jacobianColumn, 0);
}

TEST_F(ContextTest, ColumnsCountOnlyInJacobianContexts) {
  setContext(&data, &time, CONTEXT_ODE);
  state.jacobianColumn = 3;
  // Switched on only after setContext, and the call is still silent: outside the Jacobian contexts
  // it neither counts nor prints.
  useStream[LOG_SOLVER_CONTEXT] = 1;
  EXPECT_EQ(stdoutOf([&] { increaseJacContext(&data); }), "");
  EXPECT_EQ(state.jacobianColumn, 3);
}

TEST_F(ContextTest, UnsetGoesBackOneLevelOnly) {
  // Only one earlier context is remembered. Entering EVENTS overwrites the algebraic start with
  // ODE, so the first unset returns to ODE and the second finds ODE again.
  setContext(&data, &time, CONTEXT_ODE);
  setContext(&data, &time, CONTEXT_EVENTS);
  EXPECT_EQ(state.previousContext, CONTEXT_ODE);
  unsetContext(&data);
  unsetContext(&data);
  EXPECT_EQ(state.currentContext, CONTEXT_ODE);
  EXPECT_EQ(state.previousContext, CONTEXT_ODE);
}

TEST_F(ContextTest, SilentWithTheStreamOff) {
  EXPECT_EQ(stdoutOf([&] {
              setContext(&data, &time, CONTEXT_JACOBIAN);
              increaseJacContext(&data);
              unsetContext(&data);
            }),
            "");
}

class SimulationAssertTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // Separate objects, so the address alone tells which point was chosen.
    td.globalJumpBuffer = &global;
    td.simulationJumpBuffer = &inner;
  }

  // The point an unwinding out of `body` is aimed at.
  template <class Body>
  RecoveryPoint* targetOf(Body&& body) {
    // Catches the unwinding before it reaches a recovery point and reads its target. A body that
    // returns normally gives null, which matches none of the expected points.
    try {
      body();
    } catch (const jex_unwinding& unwinding) {
      return unwinding.target;
    }
    return nullptr;
  }

  // Lets a table of cases name a point; the function below turns the name into the address of the
  // fixture's own object.
  enum class Point { Inner, Global, Jumper };
  RecoveryPoint* point(Point p) {
    switch (p) {
      case Point::Inner:
        return &inner;
      case Point::Global:
        return &global;
      case Point::Jumper:
        return &jumper;
    }
    return nullptr;
  }

  ThreadData td{};
  RecoveryPoint global, inner, jumper;
  const int indexes[2] = {1, 42};
};

TEST_F(SimulationAssertTest, StageDecidesPrintAndTarget) {
  const std::string message = "assert            | error   | T = -3 below 0\n";
  const std::string untreated =
      "assert            | error   | T = -3 below 0\n"
      "assert            | debug   | Untreated assertion has been detected.\n";
  // The integrator stage prints only with LOG_SOLVER on, and the nonlinear solver stage only with
  // LOG_NLS. Event handling and unknown stages aim at the jumper when one is set, otherwise at the
  // global point; event search keeps to the innermost point even with a jumper. Unknown and
  // optimize stages add the line about an untreated assertion.
  struct Case {
    int stage;
    int streamOn;  // LOG_SOLVER or LOG_NLS switched on
    bool withJumper;
    Point target;
    std::string output;
  };
  const Case cases[] = {
      {ERROR_SIMULATION, 0, false, Point::Inner, message},
      {ERROR_INTEGRATOR, 0, false, Point::Inner, ""},
      {ERROR_INTEGRATOR, LOG_SOLVER, false, Point::Inner, message},
      {ERROR_NONLINEARSOLVER, 0, false, Point::Inner, ""},
      {ERROR_NONLINEARSOLVER, LOG_NLS, false, Point::Inner, message},
      {ERROR_NONLINEARSOLVER, LOG_SOLVER, false, Point::Inner, ""},
      {ERROR_EVENTSEARCH, 0, true, Point::Inner, message},
      {ERROR_EVENTHANDLING, 0, false, Point::Global, message},
      {ERROR_EVENTHANDLING, 0, true, Point::Jumper, message},
      {ERROR_UNKNOWN, 0, false, Point::Global, untreated},
      {ERROR_UNKNOWN, 0, true, Point::Jumper, untreated},
      {ERROR_OPTIMIZE, 0, false, Point::Inner, untreated},
  };
  for (const Case& c : cases) {
    // A stream switched on for one case would otherwise stay on and add output to the next.
    vux_test::resetProcessState();
    if (c.streamOn != 0) useStream[c.streamOn] = 1;
    td.currentErrorStage = c.stage;
    td.jex_jumper = c.withJumper ? &jumper : nullptr;
    RecoveryPoint* target = nullptr;
    std::string out = stdoutOf([&] {
      target = targetOf([&] {
        vux_assert_withEquationIndexes(&td, dummyFILE_INFO, indexes, "T = %d below %d", -3, 0);
      });
    });
    EXPECT_EQ(target, point(c.target)) << "stage " << c.stage << " stream " << c.streamOn;
    EXPECT_EQ(out, c.output) << "stage " << c.stage << " stream " << c.streamOn;
    // Raising leaves the stage as it was.
    EXPECT_EQ(td.currentErrorStage, c.stage);
  }
}

TEST_F(SimulationAssertTest, WithoutThreadDataTheCallingThreadsRecordDecides) {
  // A null thread argument makes the hooks use the record registered here, including its stage and
  // its recovery points.
  jex_setThreadData(&td);
  td.currentErrorStage = ERROR_SIMULATION;
  RecoveryPoint* target = nullptr;
  std::string out = stdoutOf([&] {
    target = targetOf([&] { vux_assert_simulation(nullptr, dummyFILE_INFO, "x = %g", 1.5); });
  });
  EXPECT_EQ(target, &inner);
  EXPECT_EQ(out, "assert            | error   | x = 1.5\n");

  td.currentErrorStage = ERROR_UNKNOWN;
  out = stdoutOf([&] {
    target = targetOf(
        [&] { vux_assert_simulation_withEquationIndexes(nullptr, dummyFILE_INFO, indexes, "y"); });
  });
  EXPECT_EQ(target, &global);
  EXPECT_EQ(out,
            "assert            | error   | y\n"
            "assert            | debug   | Untreated assertion has been detected.\n");
}

TEST_F(SimulationAssertTest, InsideAProtectedBlockTheInnermostBlockCatches) {
  td.currentErrorStage = ERROR_NONLINEARSOLVER;
  // Both start as true, so a false can only come from a block that was left by unwinding.
  bool outer = true, innerCompleted = true;
  // Uses real protected blocks instead of targetOf. The nonlinear solver stage aims at the
  // innermost point, so the inner block ends early while the outer one completes.
  outer = jex_protect(&td, Protect::Both, kKeepStage, [&] {
    innerCompleted = jex_protect(&td, Protect::Innermost, kKeepStage,
                                 [&] { vux_assert_simulation(&td, dummyFILE_INFO, "quiet"); });
  });
  EXPECT_TRUE(outer);
  EXPECT_FALSE(innerCompleted);
}

TEST_F(SimulationAssertTest, WarningsPrintOnAssertAndReturn) {
  useStream[LOG_ASSERT] = 1;
  std::string out = stdoutOf([&] {
    // The second line can appear only because this call returns instead of unwinding.
    vux_assert_warning_withEquationIndexes(dummyFILE_INFO, indexes, "x = %d out of range", 4);
    vux_assert_warning_simulation(dummyFILE_INFO, "second");
  });
  EXPECT_EQ(out,
            "assert            | warning | x = 4 out of range\n"
            "assert            | warning | second\n");
  EXPECT_EQ(level[LOG_ASSERT], 0);

  useStream[LOG_ASSERT] = 0;
  EXPECT_EQ(stdoutOf([&] {
              vux_assert_warning_simulation_withEquationIndexes(dummyFILE_INFO, indexes, "x");
            }),
            "");
}

TEST_F(SimulationAssertTest, TerminateRecordsTheRequestAndReturns) {
  const SourceInfo info = {"Plenwick/Corrindel.mo", 12, 3, 12, 40, 1};
  // Nothing is printed and nothing unwinds; the request exists only in terminationTerminate,
  // TermMsg and TermInfo.
  std::string out = stdoutOf([&] { vux_terminate_simulation(info, "stop at %d", 3); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(terminationTerminate, 1);
  EXPECT_STREQ(TermMsg, "stop at 3");
  EXPECT_STREQ(TermInfo.filename, "Plenwick/Corrindel.mo");
  EXPECT_EQ(TermInfo.lineStart, 12);
  EXPECT_EQ(TermInfo.colStart, 3);
  EXPECT_EQ(TermInfo.lineEnd, 12);
  EXPECT_EQ(TermInfo.colEnd, 40);
  EXPECT_EQ(TermInfo.readonly, 1);
}

TEST_F(SimulationAssertTest, ThrowRecordsAndUnwindsToJumperOrGlobal) {
  // Filled beforehand, so the checks below show that the old position is cleared and not merely
  // left empty.
  TermInfo = SourceInfo{"old.mo", 1, 2, 3, 4, 1};
  // The stage plays no part.
  td.currentErrorStage = ERROR_NONLINEARSOLVER;
  RecoveryPoint* target = nullptr;
  std::string out = stdoutOf([&] { target = targetOf([&] { vux_throw_simulation(&td); }); });
  EXPECT_EQ(target, &global);
  EXPECT_EQ(out, "");
  // Unlike a terminate request, a throw does not raise this flag.
  EXPECT_EQ(terminationTerminate, 0);
  EXPECT_STREQ(TermMsg, "Assertion triggered by external C function");
  EXPECT_STREQ(TermInfo.filename, "");
  EXPECT_EQ(TermInfo.lineStart, 0);
  EXPECT_EQ(TermInfo.colEnd, 0);
  EXPECT_EQ(TermInfo.readonly, 0);

  // A jumper takes precedence over the global point, and the null argument below is replaced by
  // the registered record.
  td.jex_jumper = &jumper;
  jex_setThreadData(&td);
  EXPECT_EQ(targetOf([&] { vux_throw_simulation(nullptr); }), &jumper);
}

TEST_F(SimulationAssertTest, TerminationMessageBufferGrowsToFit) {
  setTermMsg_empty_va_list("short %d", 1);
  EXPECT_STREQ(TermMsg, "short 1");
  // The first buffer has at least this size, however short the message.
  EXPECT_EQ(TermMsgSize, 2048u);

  const std::string longText(3000, 'q');
  setTermMsg_empty_va_list("[%s]", longText.c_str());
  EXPECT_EQ(std::string(TermMsg), "[" + longText + "]");
  // The text has 3000 characters plus two brackets. Being too long for 2048, it makes the buffer
  // grow to twice its length plus one, 2 * 3002 + 1 = 6005.
  EXPECT_EQ(TermMsgSize, 2u * 3002u + 1u);

  // The grown buffer is kept.
  setTermMsg_empty_va_list("again");
  EXPECT_STREQ(TermMsg, "again");
  EXPECT_EQ(TermMsgSize, 6005u);
}

TEST_F(SimulationAssertTest, FirstBufferFollowsALongFormat) {
  const std::string format(1500, 'f');
  setTermMsg_empty_va_list("%s", format.c_str());  // measured by the format "%s"
  EXPECT_EQ(TermMsgSize, 2048u);
  // The size rule for a first buffer applies only while there is none, so the one just made has to
  // go.
  vux_test::resetProcessState();

  std::string longFormat = format + "%d";
  // A long format text sizes the first buffer by itself.
  setTermMsg_empty_va_list(longFormat.c_str(), 7);
  // The format has 1500 + 2 = 1502 characters, and 2 * 1502 + 1 = 3005 exceeds the minimum of
  // 2048. The finished message, at 1501 characters, plays no part in this size.
  EXPECT_EQ(TermMsgSize, 2u * 1502u + 1u);
  EXPECT_EQ(std::string(TermMsg), format + "7");
}

using SimulationAssertDeathTest = SimulationAssertTest;

TEST_F(SimulationAssertDeathTest, MissingInnermostPointReportsAndAborts) {
  // The simulation stage aims at the innermost point; without one there is nowhere to unwind to,
  // and the process ends.
  td.simulationJumpBuffer = nullptr;
  td.currentErrorStage = ERROR_SIMULATION;
  // The pattern stops at the equals sign, because the way a null pointer is printed differs
  // between platforms.
  EXPECT_DEATH(vux_assert_simulation(&td, dummyFILE_INFO, "x"),
               "getBestJumpBuffer got simulationJumpBuffer=");
}

}  // namespace
