/*
 * Checks how a raised error finds its recovery point and what is restored on the way there.
 * getBestJumpBuffer chooses among three references in a ThreadData according to its error stage,
 * and jex_protect installs a point, runs a body and tells by its result whether the body finished.
 * The tests set those fields by hand or nest protected blocks, then look at the result, the fields
 * and the captured text. A call that is given a null record needs one installed for its thread by
 * jex_setThreadData.
 */
#include "util/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/text.h"

using vux_test::kNullPointerPattern;
using vux_test::stderrOf;
using vux_test::stdoutOf;

namespace {

class ErrorsTest : public vux_test::RuntimeTest {
 protected:
  ThreadData td{};
  // The selection tests use these as distinct addresses to compare. The barrier test also aims an
  // unwind at global, which has no protected block behind it.
  RecoveryPoint global, inner, jumper, outerGlobal, outerInner;
};

TEST_F(ErrorsTest, InnermostPointWinsInTheSolverStages) {
  // In these stages simulationJumpBuffer must win even though a global point is set too.
  for (int stage : {ERROR_SIMULATION, ERROR_INTEGRATOR, ERROR_NONLINEARSOLVER, ERROR_EVENTSEARCH,
                    ERROR_OPTIMIZE}) {
    td.globalJumpBuffer = &global;
    td.simulationJumpBuffer = &inner;
    td.currentErrorStage = stage;
    EXPECT_EQ(getBestJumpBuffer(&td), &inner) << "stage " << stage;
  }
}

TEST_F(ErrorsTest, OtherStagesPreferJumperThenGlobal) {
  td.globalJumpBuffer = &global;
  td.simulationJumpBuffer = &inner;
  // None of these stage numbers may select simulationJumpBuffer, although it is set throughout.
  for (int stage : {0, 5, 17}) {
    td.currentErrorStage = stage;
    // Cleared in each round because the previous round left it pointing at jumper.
    td.jex_jumper = nullptr;
    EXPECT_EQ(getBestJumpBuffer(&td), &global);
    td.jex_jumper = &jumper;
    EXPECT_EQ(getBestJumpBuffer(&td), &jumper);
  }
}

TEST_F(ErrorsTest, ThrowInsideSolverStageReachesInnermostBlock) {
  // A global point stays set during the throw, so ending up in the protected block shows that the
  // innermost one was chosen.
  td.globalJumpBuffer = &global;
  std::string out;
  bool completed = true;
  out = stdoutOf([&] {
    completed = jex_protect(&td, Protect::Innermost, ERROR_NONLINEARSOLVER,
                            [&] { throwStreamPrint(&td, "failed %d", 7); });
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(out, "assert            | debug   | failed 7\n");
  // Restored on the unwound path.
  EXPECT_EQ(td.simulationJumpBuffer, nullptr);
  EXPECT_EQ(td.globalJumpBuffer, &global);
  // td started zero-initialised, so this is the stage from before the block; ERROR_NONLINEARSOLVER
  // was in force only inside it.
  EXPECT_EQ(td.currentErrorStage, ERROR_UNKNOWN);
}

TEST_F(ErrorsTest, ThrowPrintsOnAssertEvenWhenSwitchedOff) {
  // A precondition of the test: with the stream on, an ungated message would look the same as a
  // gated one.
  ASSERT_EQ(useStream[LOG_ASSERT], 0);
  std::string out = stdoutOf([&] {
    jex_protect(&td, Protect::Both, kKeepStage, [&] { throwStreamPrint(&td, "x"); });
  });
  EXPECT_EQ(out, "assert            | debug   | x\n");
}

TEST_F(ErrorsTest, NormalPathRestoresReferencesAndStage) {
  td.globalJumpBuffer = &outerGlobal;
  td.simulationJumpBuffer = &outerInner;
  td.currentErrorStage = ERROR_SIMULATION;
  // Filled inside the body, because the references have their old values again once jex_protect
  // returns.
  RecoveryPoint* seenInner = nullptr;
  RecoveryPoint* seenGlobal = nullptr;
  int seenStage = 0;
  bool completed = jex_protect(&td, Protect::Both, ERROR_INTEGRATOR, [&] {
    seenInner = td.simulationJumpBuffer;
    seenGlobal = td.globalJumpBuffer;
    seenStage = td.currentErrorStage;
  });
  EXPECT_TRUE(completed);
  // Protect::Both stores one point in both references, and that point differs from the outer one
  // it hides.
  EXPECT_EQ(seenInner, seenGlobal);
  EXPECT_NE(seenInner, &outerInner);
  EXPECT_EQ(seenStage, ERROR_INTEGRATOR);
  EXPECT_EQ(td.simulationJumpBuffer, &outerInner);
  EXPECT_EQ(td.globalJumpBuffer, &outerGlobal);
  EXPECT_EQ(td.currentErrorStage, ERROR_SIMULATION);
}

// An unwinding aimed at an outer point passes the inner block, which still
// restores its references on the way.
TEST_F(ErrorsTest, UnwindingForAnOuterPointPassesInnerBlocks) {
  bool outerCompleted = true, innerCompleted = true;
  RecoveryPoint* innerSeenByOuter = nullptr;
  // The outer block sets both references and the inner one replaces just simulationJumpBuffer, so
  // globalJumpBuffer still names the outer point when the inner body unwinds.
  outerCompleted = jex_protect(&td, Protect::Both, kKeepStage, [&] {
    RecoveryPoint* outerPoint = td.simulationJumpBuffer;
    innerCompleted = jex_protect(&td, Protect::Innermost, kKeepStage, [&] {
      // Assertions go to the outermost point directly.
      jex_unwind_global(&td);
    });
    // Not reached, because the unwind leaves the outer body from inside the nested call. That is
    // why innerSeenByOuter is still null below.
    innerSeenByOuter = outerPoint;
  });
  EXPECT_FALSE(outerCompleted);
  EXPECT_TRUE(innerCompleted);  // never assigned: the inner block did not catch
  EXPECT_EQ(innerSeenByOuter, nullptr);
  EXPECT_EQ(td.simulationJumpBuffer, nullptr);
  EXPECT_EQ(td.globalJumpBuffer, nullptr);
}

TEST_F(ErrorsTest, ThrowWithoutThreadDataUsesTheCallingThreadsRecord) {
  jex_setThreadData(&td);
  bool completed = true;
  stdoutOf([&] {
    // The block protects td while the throw gets null, so they meet only if the throw looks up the
    // installed record.
    completed = jex_protect(&td, Protect::Both, kKeepStage, [] { throwStreamPrint(nullptr, "e"); });
  });
  EXPECT_FALSE(completed);
}

TEST_F(ErrorsTest, ThreadDataKeyHoldsOneRecordPerThread) {
  // Through the platform's POSIX threads (winpthreads on Windows).
  jex_setThreadData(&td);
  ThreadData first{};
  ThreadData second{};
  ThreadData* seenByFirst = nullptr;
  ThreadData* seenBySecond = nullptr;
  // Starts non-null, so that the null expected later must come from the new thread's own lookup.
  ThreadData* seenAtStart = &td;
  std::thread a([&] {
    seenAtStart = jex_threadData();
    jex_setThreadData(&first);
    seenByFirst = jex_threadData();
  });
  // Joining before the next thread starts, and before the results are read, lets these plain
  // pointers be shared without a lock.
  a.join();
  std::thread b([&] {
    jex_setThreadData(&second);
    seenBySecond = jex_threadData();
  });
  b.join();
  EXPECT_EQ(seenAtStart, nullptr);  // a new thread holds none
  EXPECT_EQ(seenByFirst, &first);
  EXPECT_EQ(seenBySecond, &second);
  EXPECT_EQ(jex_threadData(), &td);
}

TEST_F(ErrorsTest, DefaultAssertPrintsPositionAndUnwindsToGlobal) {
  jex_setThreadData(&td);
  // The four numbers print in order as 1:2-3:4, and the last member picks the word: 0 gives
  // writable here, 1 gives readonly in the next test.
  SourceInfo info = {"m.mo", 1, 2, 3, 4, 0};
  bool completed = true;
  std::string err = stderrOf([&] {
    // Both references name this block's point, so the assert lands here whichever of them it
    // follows.
    completed = jex_protect(&td, Protect::Both, ERROR_NONLINEARSOLVER,
                            [&] { vux_assert(nullptr, info, "x = %g", 2.5); });
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(err, "[m.mo:1:2-3:4:writable]Modelica Assert: x = 2.5!\n");
}

TEST_F(ErrorsTest, DefaultWarningAndTerminateHooks) {
  SourceInfo info = {"m.mo", 1, 2, 3, 4, 1};
  // The warning hook returns to its caller and needs no protected block, unlike vux_terminate and
  // vux_throw below, which unwind.
  std::string err = stderrOf([&] { vux_assert_warning(info, "low %d", 3); });
  EXPECT_EQ(err, "[m.mo:1:2-3:4:readonly]Warning, assertion triggered: low 3!\n");

  jex_setThreadData(&td);
  bool completed = true;
  err = stderrOf([&] {
    completed = jex_protect(&td, Protect::Both, kKeepStage, [&] { vux_terminate(info, "stop"); });
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(err, "[m.mo:1:2-3:4:readonly]Modelica Terminate: stop!\n");

  completed = jex_protect(&td, Protect::Both, kKeepStage, [&] { vux_throw(nullptr); });
  EXPECT_FALSE(completed);
}

TEST_F(ErrorsTest, OutOfMemoryGoesThroughTheAssertHook) {
  jex_setThreadData(&td);
  bool completed = true;
  std::string err = stderrOf([&] {
    // The call takes no record and no position, so the text shows an empty file name and zeros.
    // The assert hook appends an exclamation mark to the one already in the message, which gives
    // two.
    completed = jex_protect(&td, Protect::Both, kKeepStage, [] { jex_do_out_of_memory(); });
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(err, "[:0:0-0:0:writable]Modelica Assert: Out of memory!!\n");
}

TEST_F(ErrorsTest, KeyIsCreatedOncePerProcess) {
  // Both calls must report success but leave one key: a record stored under the first key could
  // not be found through a second one.
  EXPECT_EQ(jex_init_nogc(), 0);
  pthread_key_t first = jex_thread_data_key;
  EXPECT_EQ(jex_init_nogc(), 0);
  EXPECT_EQ(jex_thread_data_key, first);
  jex_setThreadData(&td);
  EXPECT_EQ(jex_threadData(), &td);
}

TEST_F(ErrorsTest, CallbackBarrierParksAndRethrows) {
  td.globalJumpBuffer = &global;
  CallbackBarrier barrier;
  // The return type is spelled out because the body leaves by unwinding and has no return
  // statement to deduce it from. run stops the unwind and gives back the fallback -1.
  int code = barrier.run(-1, [&]() -> int { jex_unwind_global(&td); });
  EXPECT_EQ(code, -1);
  EXPECT_TRUE(barrier.failed());
  // A parked unwind does not block later callbacks: the body still runs and its own 5 comes back.
  EXPECT_EQ(barrier.run(-1, [] { return 5; }), 5);
  td.globalJumpBuffer = nullptr;
  bool completed = jex_protect(&td, Protect::Both, kKeepStage, [&] {
    RecoveryPoint* mine = td.globalJumpBuffer;
    CallbackBarrier inner;
    // run ends normally with the unwind parked, and rethrowIfParked then sends it on to mine, the
    // point of the surrounding block.
    inner.run(-1, [&]() -> int { jex_unwind(mine); });
    inner.rethrowIfParked();
  });
  EXPECT_FALSE(completed);
}

using ErrorsDeathTest = ErrorsTest;

// A solver stage requires simulationJumpBuffer, and a global point is no substitute. GoogleTest
// runs the dying statement in a child process and schedules suites named with DeathTest first.
TEST_F(ErrorsDeathTest, MissingInnermostPointReportsAndAborts) {
  td.globalJumpBuffer = &global;
  td.currentErrorStage = ERROR_SIMULATION;
  // The null pointer is matched by a pattern because its printed form is left to the C library.
  EXPECT_DEATH(throwStreamPrint(&td, "x"),
               "getBestJumpBuffer got simulationJumpBuffer=" + kNullPointerPattern);
}

TEST_F(ErrorsDeathTest, MissingGlobalPointReportsAndAborts) {
  EXPECT_DEATH(throwStreamPrint(&td, "x"),
               "getBestJumpBuffer got jex_jumper=" + kNullPointerPattern +
                   ", globalJumpBuffer=" + kNullPointerPattern);
}

TEST_F(ErrorsDeathTest, RaiseWithoutAnyThreadDataAborts) {
  // The report names jex_jumper, so an absent record is treated like one whose stage lies outside
  // the solver group.
  EXPECT_DEATH(throwStreamPrint(nullptr, "x"), "getBestJumpBuffer got jex_jumper=");
}

TEST_F(ErrorsDeathTest, DefaultHooksWithoutGlobalPointAbort) {
  SourceInfo info = {"", 0, 0, 0, 0, 0};
  // The hook prints its own message before it looks for a point, so the text appears although the
  // process then aborts.
  EXPECT_DEATH(vux_assert(&td, info, "a"), "Modelica Assert: a!");
  EXPECT_DEATH(vux_terminate(info, "t"), "Modelica Terminate: t!");
  EXPECT_DEATH(vux_throw(&td), "globalJumpBuffer=" + kNullPointerPattern);
}

TEST_F(ErrorsDeathTest, JexInitEndsTheProcess) {
  // Exit code 1 distinguishes an orderly exit from the aborts above. The parentheses and the full
  // stop are escaped because the text is a regular expression.
  EXPECT_EXIT(jex_init(), ::testing::ExitedWithCode(1),
              "Error: called jex_init \\(requesting garbage collection\\) when VUX was compiled "
              "with a minimal runtime system\\.");
}

}  // namespace
