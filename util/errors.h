#pragma once
// Errors unwind to recovery points. A recovery point is a small object owned
// by the protected block that installed it; raising an error throws a
// `jex_unwinding` that names the point the selection rule picked, and only the
// block that owns that point catches it.
#include <pthread.h>

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <utility>

#include "util/base_types.h"
#include "util/export.h"
#include "util/log_stream.h"
#include "util/var_info.h"

struct SimulationData;
struct FmuInstance;

// The target of an unwinding; only its identity matters.
struct RecoveryPoint {
  int32_t installed = 0;
};

// What an unwinding carries. Deliberately not a std::exception, so that
// nothing catches it by accident.
struct jex_unwinding {
  RecoveryPoint* target;
  int value;
};

enum ERROR_STAGE {
  ERROR_UNKNOWN = 0,
  ERROR_SIMULATION = 1,
  ERROR_INTEGRATOR = 2,
  ERROR_NONLINEARSOLVER = 3,
  ERROR_EVENTSEARCH = 4,
  ERROR_EVENTHANDLING = 5,
  ERROR_OPTIMIZE = 6,
  ERROR_MAX
};

struct ThreadData {
  RecoveryPoint* globalJumpBuffer;      // outermost point
  SimulationData* simulationData;
  FmuInstance* owningInstance;
  modelica_string* uriMapping;          // resource-name table: pairs of name and directory
  RecoveryPoint* jex_jumper;            // never set in this library
  RecoveryPoint* simulationJumpBuffer;  // innermost point
  int32_t currentErrorStage;
  int32_t lastEquationEvaluated;
  void* reserved[8];                    // room of the run-time environment; stays zero
};

// Hooks, replaceable by the interface.
using vux_assert_t = void (*)(ThreadData*, SourceInfo, const char*, ...);
using vux_assert_warning_t = void (*)(SourceInfo, const char*, ...);
using vux_terminate_t = void (*)(SourceInfo, const char*, ...);
using vux_throw_t = void (*)(ThreadData*);

extern "C" {
extern __attribute__((visibility("default"))) vux_assert_t vux_assert;
extern __attribute__((visibility("default"))) vux_assert_warning_t vux_assert_warning;
extern __attribute__((visibility("default"))) vux_terminate_t vux_terminate;
extern __attribute__((visibility("default"))) vux_throw_t vux_throw;
extern __attribute__((visibility("default"))) pthread_key_t jex_thread_data_key;
extern __attribute__((visibility("default"))) pthread_once_t jex_init_once;
}

[[noreturn]] void vux_assert_function(ThreadData* threadData, SourceInfo info, const char* msg,
                                      ...) VUX_PRINTF(3, 4);
void vux_assert_warning_function(SourceInfo info, const char* msg, ...) VUX_PRINTF(2, 3);
[[noreturn]] void vux_terminate_function(SourceInfo info, const char* msg, ...) VUX_PRINTF(2, 3);
[[noreturn]] void vux_throw_function(ThreadData* threadData);

VUX_EXPORT int jex_init_nogc(void);
VUX_EXPORT void jex_init(void);
// Inline: every protected block calls it on both of its paths.
inline void jex_catch_dummy_fn() {}
[[noreturn]] void jex_do_out_of_memory();

// Picks the point an error raised now must reach; reports on standard error
// and aborts when that point is missing.
RecoveryPoint* getBestJumpBuffer(ThreadData* threadData);

// Unwinds to the given point; a missing point reports and aborts instead.
[[noreturn]] void jex_unwind(RecoveryPoint* target);
// Unwinds to the outermost point of a record (the target of assertions).
[[noreturn]] void jex_unwind_global(ThreadData* threadData);

// The calling thread's record under the current key, or null.
ThreadData* jex_threadData();
// Stores a record for the calling thread under the key (creating the key
// first when needed).
void jex_setThreadData(ThreadData* threadData);

// Which references a protected block makes point at its own recovery point.
enum class Protect {
  Innermost,  // simulationJumpBuffer
  Both,       // simulationJumpBuffer and globalJumpBuffer
};

inline constexpr int32_t kKeepStage = -1;

// Installs a recovery point for its lifetime and puts the previous
// references, and the previous stage where it set one, back on every path.
class RecoveryGuard {
 public:
  RecoveryGuard(ThreadData* threadData, RecoveryPoint* point, Protect which, int32_t stage)
      : td_(threadData),
        which_(which),
        savedInner_(threadData->simulationJumpBuffer),
        savedGlobal_(threadData->globalJumpBuffer),
        savedStage_(threadData->currentErrorStage),
        setStage_(stage != kKeepStage) {
    if (setStage_) td_->currentErrorStage = stage;
    point->installed = 1;
    td_->simulationJumpBuffer = point;
    if (which_ == Protect::Both) td_->globalJumpBuffer = point;
  }
  RecoveryGuard(const RecoveryGuard&) = delete;
  RecoveryGuard& operator=(const RecoveryGuard&) = delete;
  ~RecoveryGuard() {
    td_->simulationJumpBuffer = savedInner_;
    if (which_ == Protect::Both) td_->globalJumpBuffer = savedGlobal_;
    jex_catch_dummy_fn();
    if (setStage_) td_->currentErrorStage = savedStage_;
  }

 private:
  ThreadData* td_;
  Protect which_;
  RecoveryPoint* savedInner_;
  RecoveryPoint* savedGlobal_;
  int32_t savedStage_;
  bool setStage_;
};

// Runs `body` under a fresh recovery point. Returns true when it completed and
// false when an error unwound to this point; unwindings aimed at other points
// pass on after the references are restored.
template <class Body>
bool jex_protect(ThreadData* threadData, Protect which, int32_t stage, Body&& body) {
  RecoveryPoint point;
  try {
    RecoveryGuard guard(threadData, &point, which, stage);
    std::forward<Body>(body)();
  } catch (const jex_unwinding& unwinding) {
    if (unwinding.target != &point) throw;
    return false;
  }
  return true;
}

// For callbacks handed to a C library: no exception may cross the library's
// frames, so the callback parks it and reports failure, and the code that
// called the library re-raises it once the library has returned.
class CallbackBarrier {
 public:
  template <class Body>
  int run(int failureCode, Body&& body) noexcept {
    try {
      return std::forward<Body>(body)();
    } catch (...) {
      if (!parked_) parked_ = std::current_exception();
      return failureCode;
    }
  }
  bool failed() const { return static_cast<bool>(parked_); }
  void rethrowIfParked() {
    if (parked_) {
      std::exception_ptr e = std::move(parked_);
      parked_ = nullptr;
      std::rethrow_exception(e);
    }
  }

 private:
  std::exception_ptr parked_;
};
