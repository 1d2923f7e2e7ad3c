#pragma once
// What the model is evaluated for (the evaluation context), and the run
// time's reactions to failed assertions, warnings, terminations and throws
// during a simulation.
#include <array>
#include <cstdarg>
#include <cstddef>

#include "util/export.h"
#include "util/log_stream.h"
#include "util/var_info.h"

struct SimulationData;
struct ThreadData;

enum EVAL_CONTEXT {
  CONTEXT_UNKNOWN = 0,
  CONTEXT_ODE,
  CONTEXT_ALGEBRAIC,
  CONTEXT_EVENTS,
  CONTEXT_JACOBIAN,
  CONTEXT_SYM_JACOBIAN,
  CONTEXT_MAX
};

extern const std::array<const char*, CONTEXT_MAX> context_string;

// Keeps one level of history; the Jacobian contexts restart the column count.
void setContext(SimulationData* data, const double* currentTime, int context);
// Counts a Jacobian column; nothing outside the Jacobian contexts.
void increaseJacContext(SimulationData* data);
// Back to the context before the last setContext (one level only).
void unsetContext(SimulationData* data);

using vux_assert_withEquationIndexes_t = void (*)(ThreadData*, SourceInfo, const int*, const char*,
                                                  ...);
using vux_assert_warning_withEquationIndexes_t = void (*)(SourceInfo, const int*, const char*, ...);

// Hooks for assertions that name their equations; nothing replaces them.
VUX_EXPORT vux_assert_withEquationIndexes_t vux_assert_withEquationIndexes;
VUX_EXPORT vux_assert_warning_withEquationIndexes_t vux_assert_warning_withEquationIndexes;

// A failed assertion: whether it prints and where it unwinds to depends on
// the error stage of the thread data (the calling thread's when none).
[[noreturn]] void vux_assert_simulation_withEquationIndexes(ThreadData* threadData, SourceInfo info,
                                                            const int* equationIndexes,
                                                            const char* format, ...)
    VUX_PRINTF(4, 5);
[[noreturn]] void vux_assert_simulation(ThreadData* threadData, SourceInfo info, const char* format,
                                        ...) VUX_PRINTF(3, 4);
// A warning on "assert"; returns.
void vux_assert_warning_simulation_withEquationIndexes(SourceInfo info, const int* equationIndexes,
                                                       const char* format, ...) VUX_PRINTF(3, 4);
void vux_assert_warning_simulation(SourceInfo info, const char* format, ...) VUX_PRINTF(2, 3);
// Records the request to terminate and returns.
void vux_terminate_simulation(SourceInfo info, const char* format, ...) VUX_PRINTF(2, 3);
// Records the throw and unwinds to jex_jumper, else to globalJumpBuffer.
[[noreturn]] void vux_throw_simulation(ThreadData* threadData);

// Termination record, written only by the handlers above.
extern int terminationTerminate;
extern char* TermMsg;  // heap buffer, reused and grown
extern size_t TermMsgSize;
extern SourceInfo TermInfo;

void setTermMsg(const char* format, va_list args) VUX_PRINTF(1, 0);
void setTermMsg_empty_va_list(const char* format, ...) VUX_PRINTF(1, 2);
