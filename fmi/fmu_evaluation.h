#pragma once
// How the interface runs the model and how its entry points stop every
// exception before it reaches the host.
#include <exception>
#include <new>
#include <utility>

#include "fmi/fmu_instance.h"
#include "util/errors.h"

// The instance's ThreadData stands for the calling thread while the scope
// lives; closing it puts the thread's value back and releases the older pool
// blocks.
class ThreadDataScope {
 public:
  explicit ThreadDataScope(FmuInstance* comp) : comp_(comp), thread_(threadLocals()) {
    setThreadData(comp_, thread_);
  }
  ThreadDataScope(const ThreadDataScope&) = delete;
  ThreadDataScope& operator=(const ThreadDataScope&) = delete;
  ~ThreadDataScope() { resetThreadData(comp_, thread_); }

 private:
  FmuInstance* comp_;
  ThreadLocals thread_;
};

// One model evaluation of an interface call: one recovery point as both the
// innermost and the outermost (assertions reach the outermost), restored
// before the thread's value is put back. False when an error or an assertion
// ended the evaluation.
template <class Body>
bool evaluateModel(FmuInstance* comp, Body&& body) {
  ThreadDataScope scope(comp);
  return jex_protect(comp->threadData, Protect::Both, kKeepStage, std::forward<Body>(body));
}

// The outermost frame of an exported function: nothing may unwind into the
// host, so whatever escapes the work is reported and answered with `failed`.
template <class Result, class Body>
Result atBoundary(FmuInstance* comp, const char* function, Result failed, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    if (comp != nullptr) {
      filteredLog(comp, fmi2Error, LogCategory::statusError, "%s: Out of memory.", function);
    }
  } catch (...) {
    if (comp != nullptr) {
      filteredLog(comp, fmi2Error, LogCategory::fmi2Call, "%s: terminated by an assertion.",
                  function);
    }
  }
  return failed;
}
