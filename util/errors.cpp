#include "util/errors.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

const SourceInfo dummyFILE_INFO = {"", 0, 0, 0, 0, 0};
const VarInfo dummyVAR_INFO = {-1, "", "", {"", 0, 0, 0, 0, 0}};

vux_assert_t vux_assert = vux_assert_function;
vux_assert_warning_t vux_assert_warning = vux_assert_warning_function;
vux_terminate_t vux_terminate = vux_terminate_function;
vux_throw_t vux_throw = vux_throw_function;
pthread_key_t jex_thread_data_key;
pthread_once_t jex_init_once = PTHREAD_ONCE_INIT;

namespace {

// One key per process: a new key per instantiation would run out of keys and
// let a raise without thread data find another instance's record. Each thread
// holds its own value under it. The result is atomic: threads that never
// created the key read it while another one does.
std::once_flag keyOnce;
std::atomic<int> keyResult{-1};

void createKey() {
  keyResult.store(pthread_key_create(&jex_thread_data_key, nullptr), std::memory_order_release);
}

// The key goes when the library is unloaded: a host that loads it again and
// again must not run out of keys. Runs after every exit handler of the host.
[[gnu::destructor]] void deleteKey() {
  if (keyResult == 0) pthread_key_delete(jex_thread_data_key);
  keyResult = -1;
}

void printPosition(SourceInfo info) {
  fprintf(stderr, "[%s:%d:%d-%d:%d:%s]", info.filename, info.lineStart, info.colStart,
          info.lineEnd, info.colEnd, info.readonly ? "readonly" : "writable");
}

void reportAssertion(SourceInfo info, const char* prefix, const char* msg, va_list args)
    VUX_PRINTF(3, 0);

void reportAssertion(SourceInfo info, const char* prefix, const char* msg, va_list args) {
  printPosition(info);
  fputs(prefix, stderr);
  vfprintf(stderr, msg, args);
  fputs("!\n", stderr);
  fflush(nullptr);
}

}  // namespace

int jex_init_nogc(void) {
  // Once the key exists only its result is read: every evaluating call
  // stores its record under it.
  if (keyResult.load(std::memory_order_acquire) == 0) return 0;
  std::call_once(keyOnce, createKey);
  return keyResult.load(std::memory_order_relaxed);
}

void jex_init(void) {
  fputs(
      "Error: called jex_init (requesting garbage collection) when VUX was compiled with a "
      "minimal runtime system.",
      stderr);
  exit(1);
}

ThreadData* jex_threadData() {
  if (keyResult.load(std::memory_order_acquire) != 0) return nullptr;
  return static_cast<ThreadData*>(pthread_getspecific(jex_thread_data_key));
}

void jex_setThreadData(ThreadData* threadData) {
  if (keyResult.load(std::memory_order_acquire) == 0 || jex_init_nogc() == 0) {
    pthread_setspecific(jex_thread_data_key, threadData);
  }
}

RecoveryPoint* getBestJumpBuffer(ThreadData* threadData) {
  if (threadData == nullptr) {
    // No record to choose from: report like a record without any point.
    fprintf(stderr, "getBestJumpBuffer got jex_jumper=%p, globalJumpBuffer=%p\n",
            static_cast<void*>(nullptr), static_cast<void*>(nullptr));
    fflush(nullptr);
    abort();
  }
  switch (threadData->currentErrorStage) {
    case ERROR_SIMULATION:
    case ERROR_INTEGRATOR:
    case ERROR_NONLINEARSOLVER:
    case ERROR_EVENTSEARCH:
    case ERROR_OPTIMIZE:
      if (threadData->simulationJumpBuffer == nullptr) {
        fprintf(stderr, "getBestJumpBuffer got simulationJumpBuffer=%p\n",
                static_cast<void*>(threadData->simulationJumpBuffer));
        fflush(nullptr);
        abort();
      }
      return threadData->simulationJumpBuffer;
    default:
      if (threadData->jex_jumper != nullptr) return threadData->jex_jumper;
      if (threadData->globalJumpBuffer != nullptr) return threadData->globalJumpBuffer;
      fprintf(stderr, "getBestJumpBuffer got jex_jumper=%p, globalJumpBuffer=%p\n",
              static_cast<void*>(threadData->jex_jumper),
              static_cast<void*>(threadData->globalJumpBuffer));
      fflush(nullptr);
      abort();
  }
}

void jex_unwind(RecoveryPoint* target) {
  if (target == nullptr) {
    fprintf(stderr, "getBestJumpBuffer got jex_jumper=%p, globalJumpBuffer=%p\n",
            static_cast<void*>(nullptr), static_cast<void*>(nullptr));
    fflush(nullptr);
    abort();
  }
  throw jex_unwinding{target, 1};
}

void jex_unwind_global(ThreadData* threadData) {
  ThreadData* td = threadData != nullptr ? threadData : jex_threadData();
  RecoveryPoint* target = td != nullptr ? td->globalJumpBuffer : nullptr;
  if (target == nullptr) {
    // The assertion hooks jump straight to the outermost point; without one
    // there is nowhere to go.
    fprintf(stderr, "getBestJumpBuffer got jex_jumper=%p, globalJumpBuffer=%p\n",
            static_cast<void*>(td != nullptr ? td->jex_jumper : nullptr),
            static_cast<void*>(nullptr));
    fflush(nullptr);
    abort();
  }
  throw jex_unwinding{target, 1};
}

void vux_assert_function(ThreadData* threadData, SourceInfo info, const char* msg, ...) {
  va_list args;
  va_start(args, msg);
  reportAssertion(info, "Modelica Assert: ", msg, args);
  va_end(args);
  jex_unwind_global(threadData);
}

void vux_assert_warning_function(SourceInfo info, const char* msg, ...) {
  va_list args;
  va_start(args, msg);
  reportAssertion(info, "Warning, assertion triggered: ", msg, args);
  va_end(args);
}

void vux_terminate_function(SourceInfo info, const char* msg, ...) {
  va_list args;
  va_start(args, msg);
  reportAssertion(info, "Modelica Terminate: ", msg, args);
  va_end(args);
  jex_unwind_global(nullptr);
}

void vux_throw_function(ThreadData* threadData) { jex_unwind_global(threadData); }

void jex_do_out_of_memory() {
  SourceInfo info = {"", 0, 0, 0, 0, 0};
  vux_assert(jex_threadData(), info, "Out of memory!");
  // The hook is replaceable; should one return, there is nothing to go back to.
  abort();
}
