/*
 * Tracks what the model is being evaluated for and turns failed assertions, warnings, termination
 * requests and throws into log output, a termination record and jumps to recovery points. An
 * assertion handler resolves the thread data, prints depending on its error stage and then unwinds
 * by that same stage, so control does not come back to the caller. A termination request fills the
 * global record and returns, while a throw fills the same record and then unwinds. Both go through
 * setTermMsg, which owns the one message buffer.
 */
#include "simulation/simulation_asserts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "simulation/simulation_data.h"
#include "util/errors.h"

// Indexed by EVAL_CONTEXT, so the texts must stay in the order of the enumerators.
const std::array<const char*, CONTEXT_MAX> context_string = {
    "context UNKNOWN",      "context ODE evaluation",      "context algebraic evaluation",
    "context event search", "context jacobian evaluation", "context symbolica jacobian evaluation",
};

namespace {

const char* contextName(int context) {
  // A code from outside the table is a caller error; name it unknown rather
  // than read past the table.
  if (context < 0 || context >= CONTEXT_MAX) return context_string[CONTEXT_UNKNOWN];
  return context_string[context];
}

bool isJacobianContext(int context) {
  return context == CONTEXT_JACOBIAN || context == CONTEXT_SYM_JACOBIAN;
}

}  // namespace

void setContext(SimulationData* data, const double* currentTime, int context) {
  SimulationState* state = data->simulationState;
  // Must be saved before the next line overwrites the current context, or unsetContext would have
  // nothing to go back to.
  state->previousContext = state->currentContext;
  state->currentContext = context;
  infoStreamPrint(LOG_SOLVER_CONTEXT, 0, "+++ Set context %s +++ at time %f", contextName(context),
                  *currentTime);
  // From 0 the first increaseJacContext reports column 1. The other contexts leave the last count
  // standing.
  if (isJacobianContext(context)) state->jacobianColumn = 0;
}

void increaseJacContext(SimulationData* data) {
  SimulationState* state = data->simulationState;
  if (!isJacobianContext(state->currentContext)) return;
  state->jacobianColumn += 1;
  infoStreamPrint(LOG_SOLVER_CONTEXT, 0, "+++ Increase Jacobian column context %s +++ to %d",
                  contextName(state->currentContext), state->jacobianColumn);
}

void unsetContext(SimulationData* data) {
  SimulationState* state = data->simulationState;
  infoStreamPrint(LOG_SOLVER_CONTEXT, 0, "--- Unset context %s ---",
                  contextName(state->currentContext));
  // previousContext keeps its value, so after setContext(A), setContext(B) one unset gives A and a
  // second one still gives A.
  state->currentContext = state->previousContext;
}

vux_assert_withEquationIndexes_t vux_assert_withEquationIndexes =
    vux_assert_simulation_withEquationIndexes;
vux_assert_warning_withEquationIndexes_t vux_assert_warning_withEquationIndexes =
    vux_assert_warning_simulation_withEquationIndexes;

int terminationTerminate = 0;
// Null until the first message is recorded. TermMsgSize is the capacity of the buffer, not the
// length of the text.
char* TermMsg = nullptr;
size_t TermMsgSize = 0;
SourceInfo TermInfo = {"", 0, 0, 0, 0, 0};

namespace {

ThreadData* orCallingThreads(ThreadData* threadData) {
  return threadData != nullptr ? threadData : jex_threadData();
}

// The thread data can still be null after orCallingThreads. It then counts as ERROR_UNKNOWN, which
// prints and falls to the default branch of unwindAssertion.
int stageOf(const ThreadData* td) { return td != nullptr ? td->currentErrorStage : ERROR_UNKNOWN; }

void reportAssertion(const ThreadData* td, const int* equationIndexes, const char* format,
                     va_list args) VUX_PRINTF(3, 0);

void reportAssertion(const ThreadData* td, const int* equationIndexes, const char* format,
                     va_list args) {
  // The solvers retry failed trial points, so their assertions stay quiet
  // unless their stream asks for them.
  bool print = true;
  if (stageOf(td) == ERROR_INTEGRATOR) print = useStream[LOG_SOLVER] != 0;
  if (stageOf(td) == ERROR_NONLINEARSOLVER) print = useStream[LOG_NLS] != 0;
  if (print) va_errorStreamPrintWithEquationIndexes(LOG_ASSERT, 0, equationIndexes, format, args);
}

[[noreturn]] void unwindAssertion(ThreadData* td) {
  switch (stageOf(td)) {
    case ERROR_SIMULATION:
    case ERROR_INTEGRATOR:
    case ERROR_NONLINEARSOLVER:
    case ERROR_EVENTSEARCH:
    case ERROR_EVENTHANDLING:
      // For these stages the selection rule names exactly the wanted point:
      // the innermost one for 1 to 4, jex_jumper or else the outermost for 5
      // (and it reports and aborts when that point is missing).
      jex_unwind(getBestJumpBuffer(td));
    // A stage without a recovery rule of its own is raised as a new error instead of jumping to a
    // point chosen by guesswork.
    default:
      throwStreamPrint(td, "Untreated assertion has been detected.");
  }
}

}  // namespace

void vux_assert_simulation_withEquationIndexes(ThreadData* threadData, SourceInfo /*info*/,
                                               const int* equationIndexes, const char* format,
                                               ...) {
  ThreadData* td = orCallingThreads(threadData);
  va_list args;
  va_start(args, format);
  reportAssertion(td, equationIndexes, format, args);
  // The argument list has to be closed here, because unwindAssertion does not return.
  va_end(args);
  unwindAssertion(td);
}

void vux_assert_simulation(ThreadData* threadData, SourceInfo /*info*/, const char* format, ...) {
  ThreadData* td = orCallingThreads(threadData);
  va_list args;
  va_start(args, format);
  reportAssertion(td, nullptr, format, args);
  va_end(args);
  unwindAssertion(td);
}

void vux_assert_warning_simulation_withEquationIndexes(SourceInfo /*info*/,
                                                       const int* equationIndexes,
                                                       const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_warningStreamPrintWithEquationIndexes(LOG_ASSERT, 0, equationIndexes, format, args);
  va_end(args);
}

void vux_assert_warning_simulation(SourceInfo /*info*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_warningStreamPrint(LOG_ASSERT, 0, format, args);
  va_end(args);
}

void vux_terminate_simulation(SourceInfo info, const char* format, ...) {
  // Nothing here stops the run: the flag stays raised and control goes back to the caller, who has
  // to look at it.
  terminationTerminate = 1;
  va_list args;
  va_start(args, format);
  setTermMsg(format, args);
  va_end(args);
  TermInfo = info;
}

void vux_throw_simulation(ThreadData* threadData) {
  ThreadData* td = orCallingThreads(threadData);
  // The variadic wrapper supplies the va_list that setTermMsg demands; this text has no
  // conversions, so the list is empty.
  setTermMsg_empty_va_list("Assertion triggered by external C function");
  TermInfo = SourceInfo{"", 0, 0, 0, 0, 0};
  // jex_unwind reports and aborts when neither point is set.
  RecoveryPoint* target = nullptr;
  if (td != nullptr) target = td->jex_jumper != nullptr ? td->jex_jumper : td->globalJumpBuffer;
  jex_unwind(target);
}

namespace {

// vsnprintf's count of the full message, with `args` left untouched.
int formatInto(char* buffer, size_t size, const char* format, va_list args) VUX_PRINTF(3, 0);

int formatInto(char* buffer, size_t size, const char* format, va_list args) {
  va_list copy;
  // vsnprintf uses up the list it is given. Working on a copy lets setTermMsg format a second time
  // from the same arguments.
  va_copy(copy, args);
  const int length = vsnprintf(buffer, size, format, copy);
  va_end(copy);
  return length;
}

// Nothing reads the message, so an exhausted heap leaves no message rather
// than ending the simulation.
void dropTermMsg() {
  free(TermMsg);
  TermMsg = nullptr;
  TermMsgSize = 0;
}

}  // namespace

// Formats into the buffer at hand and grows it only if the text did not fit. A first format of 20
// characters gives the minimum of 2048 bytes, one of 1500 gives 3001. A message of 5000 characters
// then overflows 2048, so the buffer becomes 10001 bytes and the text is formatted again.
void setTermMsg(const char* format, va_list args) {
  if (TermMsg == nullptr) {
    const size_t wanted = 2 * strlen(format) + 1;
    TermMsgSize = wanted > 2047 ? wanted : 2048;
    TermMsg = static_cast<char*>(malloc(TermMsgSize));
    if (TermMsg == nullptr) {
      dropTermMsg();
      return;
    }
  }
  const int length = formatInto(TermMsg, TermMsgSize, format, args);
  // The count excludes the terminator, so a length equal to the size was already cut short and
  // must grow. A negative count is a formatting error, which more room would not cure.
  if (length < 0 || static_cast<size_t>(length) < TermMsgSize) return;

  // Freed before the new allocation, as the cut text is not needed: the whole message is formatted
  // anew.
  free(TermMsg);
  TermMsgSize = 2 * static_cast<size_t>(length) + 1;
  TermMsg = static_cast<char*>(malloc(TermMsgSize));
  if (TermMsg == nullptr) {
    dropTermMsg();
    return;
  }
  formatInto(TermMsg, TermMsgSize, format, args);
}

void setTermMsg_empty_va_list(const char* format, ...) {
  va_list args;
  va_start(args, format);
  setTermMsg(format, args);
  va_end(args);
}
