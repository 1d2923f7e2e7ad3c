/*
 * Checks the stream log by its exact printed text: most tests switch a stream on through
 * useStream, print inside stdoutOf and compare the captured output character for character. A
 * message passes a gate first, then gets a stream column, a type column and one bar for each open
 * level of its stream. A nonzero second argument opens a level for the messages that follow, and a
 * close call takes it back. What the columns show also depends on the message before, so the order
 * of calls within a test is part of what it checks. Other tests cover switching logging off and on
 * again, behaviour per thread, position and equation system texts, and the name tables.
 */
#include "util/log_stream.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/capture.h"
#include "tests/support/process_state.h"

using vux_test::stdoutOf;

namespace {

// Tests change globals such as useStream and level and mostly leave them changed, and some expect
// a stream to be off without setting it. They count on the base fixture for a known starting
// state.
class LogStreamTest : public vux_test::RuntimeTest {};

// The stream name is padded to 17 characters and the type to 7. At level 0 the second message
// repeats both, although stream and type are the same as before.
TEST_F(LogStreamTest, LineFormatShowsStreamAndTypeColumns) {
  useStream[LOG_NLS] = 1;
  std::string out = stdoutOf([] {
    infoStreamPrint(LOG_NLS, 0, "first %d", 1);
    infoStreamPrint(LOG_NLS, 0, "second");
  });
  EXPECT_EQ(out,
            "LOG_NLS           | info    | first 1\n"
            "LOG_NLS           | info    | second\n");
}

// "open" itself is printed at level 0 and only then raises the level to 1. The next line, from the
// same stream, has a bar in place of the name, and a bar in place of the type as long as that does
// not change either: "careful" is a warning, so its type is written out. The close prints nothing,
// and "after" is back at level 0 with full columns.
TEST_F(LogStreamTest, OpenLevelShowsBarsAndIndentation) {
  useStream[LOG_NLS] = 1;
  std::string out = stdoutOf([] {
    infoStreamPrint(LOG_NLS, 1, "open");
    infoStreamPrint(LOG_NLS, 0, "inside");
    warningStreamPrint(LOG_NLS, 0, "careful");
    messageClose(LOG_NLS);
    infoStreamPrint(LOG_NLS, 0, "after");
  });
  EXPECT_EQ(out,
            "LOG_NLS           | info    | open\n"
            "|                 | |       | | inside\n"
            "|                 | warning | | careful\n"
            "LOG_NLS           | info    | after\n");
  EXPECT_EQ(level[LOG_NLS], 0);
}

// The LOG_LS line breaks the run, so "back" must write out both its name and its type, though
// LOG_NLS last printed an info too. Its single bar of indentation comes from the level of LOG_NLS,
// which is still 1.
TEST_F(LogStreamTest, OtherStreamInBetweenShowsNamesAgainButKeepsIndentation) {
  useStream[LOG_NLS] = 1;
  useStream[LOG_LS] = 1;
  std::string out = stdoutOf([] {
    infoStreamPrint(LOG_NLS, 1, "open");
    infoStreamPrint(LOG_LS, 0, "elsewhere");
    infoStreamPrint(LOG_NLS, 0, "back");
  });
  EXPECT_EQ(out,
            "LOG_NLS           | info    | open\n"
            "LOG_LS            | info    | elsewhere\n"
            "LOG_NLS           | info    | | back\n");
}

// "b" is a continuation line and stays at the level its message started with, so it has no extra
// bar. The newline that ends "c\n" adds no empty line. Each message raises the level once however
// many lines it has: two opening messages give level 2, and "d" has two bars.
TEST_F(LogStreamTest, MultiLineMessagesContinueWithBarsAndOpenOneLevel) {
  useStream[LOG_NLS] = 1;
  std::string out = stdoutOf([] {
    infoStreamPrint(LOG_NLS, 1, "a\nb");
    infoStreamPrint(LOG_NLS, 1, "c\n");
    infoStreamPrint(LOG_NLS, 0, "d");
  });
  EXPECT_EQ(out,
            "LOG_NLS           | info    | a\n"
            "|                 | |       | b\n"
            "|                 | |       | | c\n"
            "|                 | |       | | | d\n");
  EXPECT_EQ(level[LOG_NLS], 2);
}

TEST_F(LogStreamTest, EmptyTextIsOneEmptyLine) {
  useStream[LOG_STDOUT] = 1;
  EXPECT_EQ(stdoutOf([] { infoStreamPrint(LOG_STDOUT, 0, "%s", ""); }),
            "stdout            | info    | \n");
}

// The limit counts the message text alone: the columns come on top of the 2047 characters, and the
// line still ends with its newline.
TEST_F(LogStreamTest, LongMessagesAreCutAt2047Characters) {
  useStream[LOG_UTIL] = 1;
  std::string text(3000, 'x');
  std::string out = stdoutOf([&] { infoStreamPrint(LOG_UTIL, 0, "%s", text.c_str()); });
  EXPECT_EQ(out, "LOG_UTIL          | info    | " + std::string(2047, 'x') + "\n");
}

// Two opens and one close on a stream that is off must all be ignored. If only the opens counted,
// the level would end at 2, and if only the close did, at -1. lastStream must stay LOG_LS too, or
// the next LOG_LS line would show its columns as if another stream had printed in between.
TEST_F(LogStreamTest, InactiveStreamLeavesNoTrace) {
  useStream[LOG_LS] = 1;
  std::string out = stdoutOf([] {
    infoStreamPrint(LOG_LS, 0, "seen");
    infoStreamPrint(LOG_NLS, 1, "unseen");
    infoStreamPrintWithEquationIndexes(LOG_NLS, 1, nullptr, "unseen");
    messageClose(LOG_NLS);
  });
  EXPECT_EQ(out, "LOG_LS            | info    | seen\n");
  EXPECT_EQ(level[LOG_NLS], 0);
  EXPECT_EQ(lastStream, LOG_LS);
  EXPECT_EQ(lastType[LOG_NLS], 0);
}

// The va_ forms, called the way their callers do.
void viaArgumentList(void (*print)(int, int, const char*, va_list), int stream, const char* format,
                     ...) {
  // The list is started and ended here, around a single call, because a va_list that a callee has
  // read from cannot be used again. The fixed 0 means that no level is opened.
  va_list args;
  va_start(args, format);
  print(stream, 0, format, args);
  va_end(args);
}

// Same as above for the signature that also takes equation indexes; null is passed for them.
void viaArgumentListWithIndexes(void (*print)(int, int, const int*, const char*, va_list),
                                int stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  print(stream, 0, nullptr, format, args);
  va_end(args);
}

// A text that cannot be read: formatting it as %s ends the process.
const char* const kUnreadable = reinterpret_cast<const char*>(std::uintptr_t{1});

using LogStreamDeathTest = LogStreamTest;

// A closed gate must not even format: neither the sink is called nor the
// arguments read.
TEST_F(LogStreamDeathTest, ClosedGateFormatsNothing) {
  // The sink is a plain function pointer, so its lambda cannot capture, and the counter has to be
  // static. It is set to 0 by hand because a static keeps its value if the test runs again in the
  // same process.
  static int calls;
  calls = 0;
  messageFunction = [](int, int, int, char*, int, const int*) { ++calls; };
  // LOG_NLS is off for all of these. A function that formatted before looking at its gate would
  // end the whole test process here rather than fail one expectation, so the name matters only
  // when the sink is called.
  const std::pair<const char*, std::function<void()>> gated[] = {
      {"infoStreamPrint", [] { infoStreamPrint(LOG_NLS, 0, "%s", kUnreadable); }},
      {"infoStreamPrintWithEquationIndexes",
       [] { infoStreamPrintWithEquationIndexes(LOG_NLS, 0, nullptr, "%s", kUnreadable); }},
      {"va_infoStreamPrint",
       [] { viaArgumentList(va_infoStreamPrint, LOG_NLS, "%s", kUnreadable); }},
      {"warningStreamPrint", [] { warningStreamPrint(LOG_NLS, 0, "%s", kUnreadable); }},
      {"warningStreamPrintWithEquationIndexes",
       [] { warningStreamPrintWithEquationIndexes(LOG_NLS, 0, nullptr, "%s", kUnreadable); }},
      {"va_warningStreamPrint",
       [] { viaArgumentList(va_warningStreamPrint, LOG_NLS, "%s", kUnreadable); }},
      {"va_warningStreamPrintWithEquationIndexes",
       [] {
         viaArgumentListWithIndexes(va_warningStreamPrintWithEquationIndexes, LOG_NLS, "%s",
                                    kUnreadable);
       }},
  };
  for (const auto& [name, print] : gated) {
    print();
    EXPECT_EQ(calls, 0) << name;
  }
  // Errors pass even on a stream that is off. This also proves that the counting sink is in place,
  // so the zeros above mean something.
  errorStreamPrint(LOG_NLS, 0, "x");
  EXPECT_EQ(calls, 1);

  // The same argument behind an open gate is read.
  messageFunction = messageText;
  useStream[LOG_NLS] = 1;
  // EXPECT_DEATH runs the statement in a child process, so this one survives the bad read.
  EXPECT_DEATH(infoStreamPrint(LOG_NLS, 0, "%s", kUnreadable), "");
}

TEST_F(LogStreamTest, WarningGateAndErrorsOnInactiveStreams) {
  std::string out = stdoutOf([] {
    warningStreamPrint(LOG_NLS, 0, "hidden");
    showAllWarnings = 1;
    warningStreamPrint(LOG_NLS, 1, "shown");
    // The close comes while showAllWarnings is still 1, the same condition under which the level
    // was opened, and the level ends at 0.
    messageCloseWarning(LOG_NLS);
    showAllWarnings = 0;
    errorStreamPrint(LOG_LS, 0, "always");
  });
  EXPECT_EQ(out,
            "LOG_NLS           | warning | shown\n"
            "LOG_LS            | error   | always\n");
  EXPECT_EQ(level[LOG_NLS], 0);
}

// A stream switched on for one thread: that thread prints, opens and closes
// levels on it, another thread meanwhile neither prints nor opens one.
TEST_F(LogStreamTest, ThreadStreamScopeSwitchesTheStreamOnForItsThreadOnly) {
  // Starts at -1 so that a 0 at the end can only have come from the other thread.
  int otherLevel = -1;
  std::string out = stdoutOf([&] {
    {
      const ThreadStreamScope outer(LOG_SOLVER);
      infoStreamPrint(LOG_SOLVER, 1, "configuring");
      std::thread([&] {
        infoStreamPrint(LOG_SOLVER, 1, "another thread's step");
        warningStreamPrint(LOG_SOLVER, 0, "another thread's warning");
        // Read before the close below, so a level wrongly opened on this thread would show as 1.
        otherLevel = level[LOG_SOLVER];
        messageClose(LOG_SOLVER);
      }).join();
      {
        // A second scope for a stream that is already on: when it ends, the stream must stay on
        // for the outer one, which "still on" proves.
        const ThreadStreamScope inner(LOG_SOLVER);
        warningStreamPrint(LOG_SOLVER, 1, "nested");
        messageCloseWarning(LOG_SOLVER);
      }
      infoStreamPrint(LOG_SOLVER, 0, "still on");
      // The level has to be closed before the outer scope ends, since a close on a stream that is
      // off is ignored and the level would stay at 1.
      messageClose(LOG_SOLVER);
    }
    infoStreamPrint(LOG_SOLVER, 1, "off again");
    messageClose(LOG_SOLVER);
  });
  EXPECT_EQ(out,
            "LOG_SOLVER        | info    | configuring\n"
            "|                 | warning | | nested\n"
            "|                 | info    | | still on\n");
  EXPECT_EQ(otherLevel, 0);
  EXPECT_EQ(level[LOG_SOLVER], 0);
  EXPECT_EQ(useStream[LOG_SOLVER], 0);
}

// Each thread's output is its own tree: a level open on one thread neither
// indents another's messages nor makes them continue its lines.
TEST_F(LogStreamTest, LevelsAndTheLastMessageArePerThread) {
  useStream[LOG_NLS] = 1;
  std::string out = stdoutOf([] {
    infoStreamPrint(LOG_NLS, 1, "open");
    // The join fixes the order of the lines: both messages of the other thread fall between "open"
    // and "inside". They show full columns and no indentation, while "inside" continues from
    // "open" with bars.
    std::thread([] {
      infoStreamPrint(LOG_NLS, 0, "other thread");
      infoStreamPrint(LOG_NLS, 0, "other thread again");
    }).join();
    infoStreamPrint(LOG_NLS, 0, "inside");
    messageClose(LOG_NLS);
  });
  EXPECT_EQ(out,
            "LOG_NLS           | info    | open\n"
            "LOG_NLS           | info    | other thread\n"
            "LOG_NLS           | info    | other thread again\n"
            "|                 | |       | | inside\n");
  EXPECT_EQ(level[LOG_NLS], 0);
}

TEST_F(LogStreamTest, DeactivateKeepsFirstBackupAndReactivateRestores) {
  useStream[LOG_NLS] = 1;
  deactivateLogging();
  EXPECT_EQ(useStream[LOG_NLS], 0);
  EXPECT_EQ(useStream[LOG_STDOUT], 1);
  EXPECT_EQ(useStream[LOG_ASSERT], 1);
  EXPECT_EQ(useStream[LOG_SUCCESS], 1);
  // The second call must not take a new backup: it would save LOG_NLS as 0, and reactivating would
  // then leave it off.
  deactivateLogging();
  reactivateLogging();
  EXPECT_EQ(useStream[LOG_NLS], 1);
  EXPECT_EQ(streamsActive, 1);
  useStream[LOG_LS] = 1;
  // Logging is active already, so this must do nothing. Restoring the old backup once more would
  // switch LOG_LS off again.
  reactivateLogging();
  EXPECT_EQ(useStream[LOG_LS], 1);
}

TEST_F(LogStreamTest, InitDumpSystemSwitchesOnTheAlwaysActiveStreams) {
  // A flag and a level are set first, so that the loop can tell a real reset from values that were
  // 0 anyway.
  useStream[LOG_NLS] = 1;
  level[LOG_NLS] = 3;
  initDumpSystem();
  for (int i = 0; i < SIM_LOG_MAX; ++i) {
    bool on = i == LOG_STDOUT || i == LOG_ASSERT || i == LOG_SUCCESS;
    EXPECT_EQ(useStream[i], on ? 1 : 0) << LOG_STREAM_NAME[i];
    EXPECT_EQ(level[i], 0);
  }
}

TEST_F(LogStreamTest, PrintInfoWritesThePosition) {
  // The numbers are start line, start column, end line and end column, so 3, 4, 5, 6 prints as
  // 3:4-5:6. The last field chooses between readonly and writable, and no newline is added.
  SourceInfo info = {"a/b.mo", 3, 4, 5, 6, 1};
  std::string out = stdoutOf([&] { printInfo(stdout, info); });
  EXPECT_EQ(out, "[a/b.mo:3:4-5:6:readonly]");
  info.readonly = 0;
  EXPECT_EQ(stdoutOf([&] { printInfo(stdout, info); }), "[a/b.mo:3:4-5:6:writable]");
}

TEST_F(LogStreamTest, PrintErrorEqSystTexts) {
  useStream[LOG_NLS] = 1;
  // 33 appears in each text as the number of the system. The 1.5 passed below is read according to
  // the kind: as a time for 0 and 3, as a signed offset for 1, as a factor for 2. Kind 7 has no
  // text of its own and gets the fallback, which prints kind, system and value in turn.
  EquationInfo eq = {33, 0, 1, nullptr};
  struct Case {
    int kind;
    const char* line;
  } cases[] = {
      {0, "Error solving nonlinear system 33 at time 1.5"},
      {1, "Solving nonlinear system 33: iteration not making progress, trying with different "
          "starting points (+1.5)"},
      {2, "Solving nonlinear system 33: iteration not making progress, trying to decrease factor "
          "to 1.5"},
      {3, "improper input parameters to nonlinear eq. syst: 33 at time 1.5"},
      {7, "Unknown equation system error: 7 33 1.5"},
  };
  for (const Case& c : cases) {
    std::string out = stdoutOf([&] { printErrorEqSyst(c.kind, eq, 1.5); });
    EXPECT_EQ(out, std::string("LOG_NLS           | warning | ") + c.line + "\n");
  }
}

// Ties table positions to names: an entry added in the middle would shift those after it and label
// messages with the wrong stream. No fixture is needed, as the tables are only read.
TEST(LogStreamTables, NamesOfStreamsAndTypes) {
  EXPECT_STREQ(LOG_STREAM_NAME[0], "LOG_UNKNOWN");
  EXPECT_STREQ(LOG_STREAM_NAME[1], "stdout");
  EXPECT_STREQ(LOG_STREAM_NAME[2], "assert");
  EXPECT_STREQ(LOG_STREAM_NAME[24], "LOG_NLS");
  EXPECT_STREQ(LOG_STREAM_NAME[43], "LOG_UTIL");
  EXPECT_STREQ(LOG_STREAM_NAME[44], "LOG_ZEROCROSSINGS");
  EXPECT_STREQ(LOG_STREAM_DESC[15], "verbose information during initialziation");
  EXPECT_STREQ(LOG_STREAM_DESC[43], "???");
  EXPECT_STREQ(LOG_TYPE_DESC[5], "debug");
}

}  // namespace
