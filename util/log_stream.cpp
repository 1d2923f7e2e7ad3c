/*
 * Formats diagnostics printf-style and writes them to standard output in columns for stream, type
 * and nesting depth. A print call passes a gate where its severity has one, is formatted into a
 * stack buffer by emit, and goes through the messageFunction pointer, by default to messageText,
 * which splits it into lines under one mutex. A message printed with indentNext set deepens its
 * stream's level for the calling thread, and a later close call takes that back. The on/off
 * switches are shared by the process, while levels, last-message memory and ThreadStreamScope
 * counts belong to one thread. The throw functions print the same way and then unwind instead of
 * returning.
 */
#include "util/log_stream.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "util/errors.h"

// Indexed by LOG_STREAM, so entries must keep the enum's order: LOG_NLS is 24 and finds its name
// at index 24. An entry left out shifts the names after it and leaves a null pointer at the end,
// with no compile error.
const char* const LOG_STREAM_NAME[SIM_LOG_MAX] = {
    "LOG_UNKNOWN",       "stdout",           "assert",          "LOG_DASSL",
    "LOG_DASSL_STATES",  "LOG_DEBUG",        "LOG_DELAY",       "LOG_DSS",
    "LOG_DSS_JAC",       "LOG_DT",           "LOG_DT_CONS",     "LOG_EVENTS",
    "LOG_EVENTS_V",      "LOG_INIT",         "LOG_INIT_HOMOTOPY", "LOG_INIT_V",
    "LOG_IPOPT",         "LOG_IPOPT_FULL",   "LOG_IPOPT_JAC",   "LOG_IPOPT_HESSE",
    "LOG_IPOPT_ERROR",   "LOG_JAC",          "LOG_LS",          "LOG_LS_V",
    "LOG_NLS",           "LOG_NLS_V",        "LOG_NLS_HOMOTOPY", "LOG_NLS_JAC",
    "LOG_NLS_JAC_TEST",  "LOG_NLS_RES",      "LOG_NLS_EXTRAPOLATE", "LOG_RES_INIT",
    "LOG_RT",            "LOG_SIMULATION",   "LOG_SOLVER",      "LOG_SOLVER_V",
    "LOG_SOLVER_CONTEXT", "LOG_SOTI",        "LOG_SPATIALDISTR", "LOG_STATS",
    "LOG_STATS_V",       "LOG_SUCCESS",      "LOG_SYNCHRONOUS", "LOG_UTIL",
    "LOG_ZEROCROSSINGS",
};

// Follows the same enum order as LOG_STREAM_NAME, so a new stream needs an entry at the same
// position in both tables.
const char* const LOG_STREAM_DESC[SIM_LOG_MAX] = {
    "unknown",
    "this stream is always active, can be disabled with -lv=-stdout",
    "this stream is always active, can be disabled with -lv=-assert",
    "additional information about dassl solver",
    "outputs the states at every dassl call",
    "additional debug information",
    "debug information for delay operator",
    "outputs information about dynamic state selection",
    "outputs jacobian of the dynamic state selection",
    "additional information about dynamic tearing",
    "additional information about dynamic tearing (local and global constraints)",
    "additional information during event iteration",
    "verbose logging of event system",
    "additional information during initialization",
    "filter for LOG_INIT to log only homotopy initialization",
    "verbose information during initialziation",
    "information from Ipopt",
    "more information from Ipopt",
    "check jacobian matrix with Ipopt",
    "check hessian matrix with Ipopt",
    "print max error in the optimization",
    "outputs the jacobian matrix used by the integrator",
    "logging for linear systems",
    "verbose logging of linear systems",
    "logging for nonlinear systems",
    "verbose logging of nonlinear systems",
    "logging of homotopy solver for nonlinear systems",
    "outputs the jacobian of nonlinear systems",
    "tests the analytical jacobian of nonlinear systems",
    "outputs every evaluation of the residual function",
    "outputs debug information about extrapolate process",
    "outputs residuals of the initialization",
    "additional information regarding real-time processes",
    "additional information about simulation process",
    "additional information about solver process",
    "verbose information about the integration process",
    "context information during the solver process",
    "final solution of the initialization",
    "debug information for spatialDistribution operator",
    "additional statistics about timer/events/solver",
    "additional statistics for LOG_STATS",
    "this stream is always active, unless deactivated with -lv=-LOG_SUCCESS",
    "debug information about clocked systems",
    "???",
    "additional information about the zerocrossings",
};

const char* const LOG_TYPE_DESC[LOG_TYPE_MAX] = {"unknown", "info",   "warning",
                                                 "error",   "assert", "debug"};

// Static storage starts at zero, so gated messages are dropped, even on stdout, until a switch is
// set, as initDumpSystem does.
std::atomic<int> useStream[SIM_LOG_MAX];
constinit thread_local int level[SIM_LOG_MAX];
constinit thread_local int lastType[SIM_LOG_MAX];
constinit thread_local int lastStream = 0;
// Written only by the switch management below, which nothing in the library
// calls.
int showAllWarnings = 0;
int streamsActive = 1;
int backupUseStream[SIM_LOG_MAX];

// The default sink raises the level itself and the close functions lower it, so a replacement for
// one of these three has to keep that bookkeeping in step with the others.
MessageFunction messageFunction = messageText;
MessageCloseFunction messageClose = messageCloseText;
MessageCloseFunction messageCloseWarning = messageCloseTextWarning;

namespace {

// Streams switched on for this thread alone, and how many such scopes are
// open in the process: while there are none, no gate reads thread storage.
constinit thread_local int threadStreamScopes[SIM_LOG_MAX];
std::atomic<int> openThreadStreamScopes{0};

// Relaxed loads are enough: a thread's own scope is visible to it in program order, and another
// thread that sees the count above zero still finds its own threadStreamScopes entry at zero. The
// index is not checked, so stream must lie below SIM_LOG_MAX.
bool streamOn(int stream) {
  return useStream[stream].load(std::memory_order_relaxed) != 0 ||
         (openThreadStreamScopes.load(std::memory_order_relaxed) != 0 &&
          threadStreamScopes[stream] != 0);
}

// Whole messages go out one at a time, so that threads interleave lines,
// never parts of them.
std::mutex outputMutex;

// Needs outputMutex held, since one line takes several stdio calls. A column shows its text only
// when it tells something new. With LOG_NLS at level 1 and its last message an info, another info
// prints a bar in both columns, while a warning prints a bar and then "warning".
void printLine(int type, int stream, bool continuation, const char* line) {
  const bool nested = lastStream == stream && level[stream] > 0;
  const char* streamColumn = (!continuation && !nested) ? LOG_STREAM_NAME[stream] : "|";
  const char* typeColumn =
      (!continuation && !(nested && lastType[stream] == type)) ? LOG_TYPE_DESC[type] : "|";
  // The widths are minimums, not limits: an 18-character name such as LOG_SOLVER_CONTEXT pushes
  // the rest of its line one place to the right.
  printf("%-17s | %-7s | ", streamColumn, typeColumn);
  // Stored only after both columns are chosen, because the choice compares against the previous
  // message.
  lastType[stream] = type;
  lastStream = stream;
  for (int i = 0; i < level[stream]; ++i) {
    fputs("| ", stdout);
  }
  fputs(line, stdout);
  fputc('\n', stdout);
}

}  // namespace

// Cuts the text in place by overwriting line breaks, so text must be writable. "a\nb\n" gives two
// lines, a and b; an empty text still gives one line with its columns. The indexes are ignored
// here and matter only to another sink.
void messageText(int type, int stream, int indentNext, char* text, int subline,
                 const int* /*indexes*/) {
  const std::lock_guard<std::mutex> lock(outputMutex);
  char* line = text;
  bool continuation = subline != 0;
  for (;;) {
    char* end = strchr(line, '\n');
    if (end != nullptr) {
      *end = '\0';
    }
    printLine(type, stream, continuation, line);
    continuation = true;
    // A line break that ends the text opens no further line.
    if (end == nullptr || end[1] == '\0') {
      break;
    }
    line = end + 1;
  }
  // A null argument flushes every open output stream of the process, not just stdout.
  fflush(nullptr);
  // Raised after the last line, so the message itself stays at the outer depth and only what
  // follows is indented.
  if (indentNext) {
    level[stream]++;
  }
}

// Formats before taking the lock, which keeps the locked stretch short. It leaves lastStream and
// lastType alone, so the column shortening of the next message ignores this line.
void printWholeLine(const char* format, ...) {
  char buffer[SIZE_LOG_BUFFER];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, SIZE_LOG_BUFFER, format, args);
  va_end(args);
  const std::lock_guard<std::mutex> lock(outputMutex);
  fputs(buffer, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

// Uses the same test as the info functions, so a message that was suppressed, and so never raised
// the level, is not closed either. This balances only if the stream's switch is the same at both
// ends.
void messageCloseText(int stream) {
  if (streamOn(stream)) {
    level[stream]--;
  }
}

// Mirrors warningGate, so levels opened by a warning are closed under the condition that let it
// print.
void messageCloseTextWarning(int stream) {
  if (showAllWarnings || streamOn(stream)) {
    level[stream]--;
  }
}

// The count is thread-local, so a scope must be destroyed on the thread that created it. Being a
// count and not a flag, it keeps the stream on until the outermost of several nested scopes ends.
ThreadStreamScope::ThreadStreamScope(int stream) : stream_(stream) {
  ++threadStreamScopes[stream_];
  openThreadStreamScopes.fetch_add(1, std::memory_order_relaxed);
}

ThreadStreamScope::~ThreadStreamScope() {
  openThreadStreamScopes.fetch_sub(1, std::memory_order_relaxed);
  --threadStreamScopes[stream_];
}

namespace {

// Declared apart from its definition because GCC does not accept this attribute syntax on a
// function definition. The 0 says that the arguments arrive as a va_list, so only the format
// string is checked.
void emit(int type, int stream, int indentNext, const int* indexes, const char* format,
          va_list args) VUX_PRINTF(5, 0);

// The buffer lives on this stack frame, so a sink that wants to keep the text must copy it. At
// most 2047 characters survive, plus the terminator.
void emit(int type, int stream, int indentNext, const int* indexes, const char* format,
          va_list args) {
  char buffer[SIZE_LOG_BUFFER];
  vsnprintf(buffer, SIZE_LOG_BUFFER, format, args);
  messageFunction(type, stream, indentNext, buffer, 0, indexes);
}

bool warningGate(int stream) { return showAllWarnings || streamOn(stream); }

}  // namespace

// The gate comes first, so a message on a switched-off stream costs no formatting and leaves the
// level unchanged even with indentNext set.
void infoStreamPrint(int stream, int indentNext, const char* format, ...) {
  if (!streamOn(stream)) return;
  va_list args;
  va_start(args, format);
  emit(LOG_TYPE_INFO, stream, indentNext, nullptr, format, args);
  va_end(args);
}

void infoStreamPrintWithEquationIndexes(int stream, int indentNext, const int* indexes,
                                        const char* format, ...) {
  if (!streamOn(stream)) return;
  va_list args;
  va_start(args, format);
  emit(LOG_TYPE_INFO, stream, indentNext, indexes, format, args);
  va_end(args);
}

// The va_list stays the caller's to end, and its value is indeterminate after a message has been
// formatted from it.
void va_infoStreamPrint(int stream, int indentNext, const char* format, va_list args) {
  if (!streamOn(stream)) return;
  emit(LOG_TYPE_INFO, stream, indentNext, nullptr, format, args);
}

void warningStreamPrint(int stream, int indentNext, const char* format, ...) {
  if (!warningGate(stream)) return;
  va_list args;
  va_start(args, format);
  emit(LOG_TYPE_WARNING, stream, indentNext, nullptr, format, args);
  va_end(args);
}

void warningStreamPrintWithEquationIndexes(int stream, int indentNext, const int* indexes,
                                           const char* format, ...) {
  if (!warningGate(stream)) return;
  va_list args;
  va_start(args, format);
  emit(LOG_TYPE_WARNING, stream, indentNext, indexes, format, args);
  va_end(args);
}

void va_warningStreamPrint(int stream, int indentNext, const char* format, va_list args) {
  if (!warningGate(stream)) return;
  emit(LOG_TYPE_WARNING, stream, indentNext, nullptr, format, args);
}

void va_warningStreamPrintWithEquationIndexes(int stream, int indentNext, const int* indexes,
                                              const char* format, va_list args) {
  if (!warningGate(stream)) return;
  emit(LOG_TYPE_WARNING, stream, indentNext, indexes, format, args);
}

// Errors pass no gate and print even when their stream is switched off.
void errorStreamPrint(int stream, int indentNext, const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit(LOG_TYPE_ERROR, stream, indentNext, nullptr, format, args);
  va_end(args);
}

void va_errorStreamPrint(int stream, int indentNext, const char* format, va_list args) {
  emit(LOG_TYPE_ERROR, stream, indentNext, nullptr, format, args);
}

void va_errorStreamPrintWithEquationIndexes(int stream, int indentNext, const int* indexes,
                                            const char* format, va_list args) {
  emit(LOG_TYPE_ERROR, stream, indentNext, indexes, format, args);
}

// With null threadData the recovery point comes from the calling thread's own data. The sink has
// returned by then, so its mutex is already released when the unwind starts.
void va_throwStreamPrint(ThreadData* threadData, const char* format, va_list args) {
  emit(LOG_TYPE_DEBUG, LOG_ASSERT, 0, nullptr, format, args);
  jex_unwind(getBestJumpBuffer(threadData != nullptr ? threadData : jex_threadData()));
}

void throwStreamPrint(ThreadData* threadData, const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit(LOG_TYPE_DEBUG, LOG_ASSERT, 0, nullptr, format, args);
  // Has to come before the unwind, since control does not return to this function afterwards.
  va_end(args);
  jex_unwind(getBestJumpBuffer(threadData != nullptr ? threadData : jex_threadData()));
}

void throwStreamPrintWithEquationIndexes(ThreadData* threadData, const int* indexes,
                                         const char* format, ...) {
  va_list args;
  va_start(args, format);
  emit(LOG_TYPE_DEBUG, LOG_ASSERT, 0, indexes, format, args);
  va_end(args);
  jex_unwind(getBestJumpBuffer(threadData != nullptr ? threadData : jex_threadData()));
}

namespace {
bool alwaysOn(int stream) {
  return stream == LOG_STDOUT || stream == LOG_ASSERT || stream == LOG_SUCCESS;
}
}  // namespace

// Saves each ordinary switch and clears it: a LOG_NLS of 1 becomes 0 here and is 1 again after
// reactivateLogging. The early return keeps a second call from overwriting the saved values with
// zeros. Streams held on by a ThreadStreamScope still print on that thread.
void deactivateLogging() {
  if (streamsActive == 0) return;
  for (int i = 0; i < SIM_LOG_MAX; ++i) {
    if (!alwaysOn(i)) {
      backupUseStream[i] = useStream[i];
      useStream[i] = 0;
    }
  }
  // These three are forced on and have no saved value, so reactivateLogging leaves them as they
  // are.
  useStream[LOG_STDOUT] = 1;
  useStream[LOG_ASSERT] = 1;
  useStream[LOG_SUCCESS] = 1;
  streamsActive = 0;
}

// Does nothing unless deactivateLogging ran before, because backupUseStream would otherwise hold
// no saved switches.
void reactivateLogging() {
  if (streamsActive == 1) return;
  for (int i = 0; i < SIM_LOG_MAX; ++i) {
    if (!alwaysOn(i)) {
      useStream[i] = backupUseStream[i];
    }
  }
  streamsActive = 1;
}

// The switches are reset for the whole process, but level and lastType are thread-local, so only
// the calling thread's nesting is cleared.
void initDumpSystem() {
  for (int i = 0; i < SIM_LOG_MAX; ++i) {
    useStream[i] = 0;
    level[i] = 0;
    lastType[i] = 0;
  }
  useStream[LOG_STDOUT] = 1;
  useStream[LOG_ASSERT] = 1;
  useStream[LOG_SUCCESS] = 1;
}

// Writes a position such as [a.mo:3:1-3:9:writable], start before end, with no line break. Returns
// fprintf's result: the number of characters written, or a negative value on failure.
int printInfo(FILE* stream, SourceInfo info) {
  return fprintf(stream, "[%s:%d:%d-%d:%d:%s]", info.filename, info.lineStart, info.colStart,
                 info.lineEnd, info.colEnd, info.readonly ? "readonly" : "writable");
}

// The meaning of value depends on kind: a time for 0 and 3, a factor for 1 and 2. Kind 2 with id 7
// and value 0.1 ends in "trying to decrease factor to 0.1". The output is a warning on LOG_NLS, so
// it appears only if that gate is open.
void printErrorEqSyst(int kind, EquationInfo eq, double value) {
  const int indexes[2] = {1, eq.id};
  switch (kind) {
    case 0:
      warningStreamPrintWithEquationIndexes(LOG_NLS, 0, indexes,
                                            "Error solving nonlinear system %d at time %g", eq.id,
                                            value);
      break;
    case 1:
      warningStreamPrintWithEquationIndexes(
          LOG_NLS, 0, indexes,
          "Solving nonlinear system %d: iteration not making progress, trying with different "
          "starting points (+%g)",
          eq.id, value);
      break;
    case 2:
      warningStreamPrintWithEquationIndexes(
          LOG_NLS, 0, indexes,
          "Solving nonlinear system %d: iteration not making progress, trying to decrease factor "
          "to %g",
          eq.id, value);
      break;
    case 3:
      warningStreamPrintWithEquationIndexes(
          LOG_NLS, 0, indexes, "improper input parameters to nonlinear eq. syst: %d at time %g",
          eq.id, value);
      break;
    default:
      warningStreamPrintWithEquationIndexes(LOG_NLS, 0, indexes,
                                            "Unknown equation system error: %d %d %g", kind, eq.id,
                                            value);
      break;
  }
}

// Frees the three strings but not the VarInfo itself. They must come from the C heap or be null,
// and the pointers are left unchanged, so they must not be used or freed again.
void freeVarInfo(VarInfo* info) {
  free(const_cast<char*>(info->info.filename));
  free(const_cast<char*>(info->name));
  free(const_cast<char*>(info->comment));
}
