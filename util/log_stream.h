#pragma once
// Named log streams and the message sink: every diagnostic meant for a person
// goes through here to standard output.
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "util/export.h"
#include "util/var_info.h"

struct ThreadData;

enum LOG_STREAM {
  LOG_UNKNOWN = 0,
  LOG_STDOUT,
  LOG_ASSERT,
  LOG_DASSL,
  LOG_DASSL_STATES,
  LOG_DEBUG,
  LOG_DELAY,
  LOG_DSS,
  LOG_DSS_JAC,
  LOG_DT,
  LOG_DT_CONS,
  LOG_EVENTS,
  LOG_EVENTS_V,
  LOG_INIT,
  LOG_INIT_HOMOTOPY,
  LOG_INIT_V,
  LOG_IPOPT,
  LOG_IPOPT_FULL,
  LOG_IPOPT_JAC,
  LOG_IPOPT_HESSE,
  LOG_IPOPT_ERROR,
  LOG_JAC,
  LOG_LS,
  LOG_LS_V,
  LOG_NLS,
  LOG_NLS_V,
  LOG_NLS_HOMOTOPY,
  LOG_NLS_JAC,
  LOG_NLS_JAC_TEST,
  LOG_NLS_RES,
  LOG_NLS_EXTRAPOLATE,
  LOG_RES_INIT,
  LOG_RT,
  LOG_SIMULATION,
  LOG_SOLVER,
  LOG_SOLVER_V,
  LOG_SOLVER_CONTEXT,
  LOG_SOTI,
  LOG_SPATIALDISTR,
  LOG_STATS,
  LOG_STATS_V,
  LOG_SUCCESS,
  LOG_SYNCHRONOUS,
  LOG_UTIL,
  LOG_ZEROCROSSINGS,
  SIM_LOG_MAX
};

enum LOG_TYPE {
  LOG_TYPE_UNKNOWN = 0,
  LOG_TYPE_INFO,
  LOG_TYPE_WARNING,
  LOG_TYPE_ERROR,
  LOG_TYPE_ASSERT,
  LOG_TYPE_DEBUG,
  LOG_TYPE_MAX
};

// Messages are formatted into a stack buffer of this size and cut to fit.
inline constexpr int SIZE_LOG_BUFFER = 2048;

extern const char* const LOG_STREAM_NAME[SIM_LOG_MAX];
extern const char* const LOG_STREAM_DESC[SIM_LOG_MAX];
extern const char* const LOG_TYPE_DESC[LOG_TYPE_MAX];

// The switches are shared by every thread; each instance writes the same
// values, so atomics are all they need.
extern std::atomic<int> useStream[SIM_LOG_MAX];
// Indentation and the memory of the last message are per thread: each
// thread's output is its own tree of nested activities.
extern constinit thread_local int level[SIM_LOG_MAX];
extern constinit thread_local int lastType[SIM_LOG_MAX];
extern constinit thread_local int lastStream;
extern int showAllWarnings;
extern int streamsActive;
extern int backupUseStream[SIM_LOG_MAX];

using MessageFunction = void (*)(int type, int stream, int indentNext, char* text, int subline,
                                 const int* indexes);
using MessageCloseFunction = void (*)(int stream);

extern MessageFunction messageFunction;
extern MessageCloseFunction messageClose;
extern MessageCloseFunction messageCloseWarning;

void messageText(int type, int stream, int indentNext, char* text, int subline, const int* indexes);
void messageCloseText(int stream);
void messageCloseTextWarning(int stream);

// Switches a stream on for the calling thread alone while the scope lives,
// whatever its process-wide switch says: what one instance configures must
// not print, or open and close levels, on another's thread. Nests.
class ThreadStreamScope {
 public:
  explicit ThreadStreamScope(int stream);
  ThreadStreamScope(const ThreadStreamScope&) = delete;
  ThreadStreamScope& operator=(const ThreadStreamScope&) = delete;
  ~ThreadStreamScope();

 private:
  int stream_;
};

// Closes a log level on every path out of a scope.
class LevelCloser {
 public:
  explicit LevelCloser(int stream) : stream_(stream) {}
  LevelCloser(const LevelCloser&) = delete;
  LevelCloser& operator=(const LevelCloser&) = delete;
  ~LevelCloser() { messageClose(stream_); }

 private:
  int stream_;
};

// MinGW's own name for the C99 formats its stdio implements.
#ifdef __MINGW32__
#define VUX_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define VUX_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

void infoStreamPrint(int stream, int indentNext, const char* format, ...) VUX_PRINTF(3, 4);
void infoStreamPrintWithEquationIndexes(int stream, int indentNext, const int* indexes,
                                        const char* format, ...) VUX_PRINTF(4, 5);
void va_infoStreamPrint(int stream, int indentNext, const char* format, va_list args)
    VUX_PRINTF(3, 0);
void warningStreamPrint(int stream, int indentNext, const char* format, ...) VUX_PRINTF(3, 4);
void warningStreamPrintWithEquationIndexes(int stream, int indentNext, const int* indexes,
                                           const char* format, ...) VUX_PRINTF(4, 5);
void va_warningStreamPrint(int stream, int indentNext, const char* format, va_list args)
    VUX_PRINTF(3, 0);
void va_warningStreamPrintWithEquationIndexes(int stream, int indentNext, const int* indexes,
                                              const char* format, va_list args) VUX_PRINTF(4, 0);
void errorStreamPrint(int stream, int indentNext, const char* format, ...) VUX_PRINTF(3, 4);
void va_errorStreamPrint(int stream, int indentNext, const char* format, va_list args)
    VUX_PRINTF(3, 0);
void va_errorStreamPrintWithEquationIndexes(int stream, int indentNext, const int* indexes,
                                            const char* format, va_list args) VUX_PRINTF(4, 0);

// One line of standard output outside the stream format: formatted like a
// message, then written whole with its line end under the sink's lock, so
// that it neither lands inside another thread's message nor takes the next
// output onto its own line.
void printWholeLine(const char* format, ...) VUX_PRINTF(1, 2);

// Print on "assert" as type "debug", then unwind to the recovery point that
// the thread data selects. Never return.
[[noreturn]] void throwStreamPrint(ThreadData* threadData, const char* format, ...)
    VUX_PRINTF(2, 3);
[[noreturn]] void va_throwStreamPrint(ThreadData* threadData, const char* format, va_list args)
    VUX_PRINTF(2, 0);
[[noreturn]] void throwStreamPrintWithEquationIndexes(ThreadData* threadData, const int* indexes,
                                                      const char* format, ...) VUX_PRINTF(3, 4);

void deactivateLogging();
void reactivateLogging();
void initDumpSystem();

VUX_EXPORT int printInfo(FILE* stream, SourceInfo info);
void printErrorEqSyst(int kind, EquationInfo eq, double value);
void freeVarInfo(VarInfo* info);
