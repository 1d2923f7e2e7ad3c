#pragma once
// Shared pieces of the fuzz targets: a scratch directory per process, quiet
// assertion hooks that still format their arguments, strings that outlive
// the pool, and a crash for a broken promise of the code under test.
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "util/errors.h"
#include "util/memory_pool.h"
#include "util/modelica_string.h"

namespace vux_fuzz {

// A fault the sanitizers cannot see: stop so that libFuzzer keeps the input.
[[noreturn]] inline void broken(const char* what) {
  fprintf(stderr, "fuzz check failed: %s\n", what);
  abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) broken(what);
}

// A fresh directory under $TMPDIR (or /tmp), left behind for inspection.
inline std::string scratchDirectory(const char* tag) {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                        "/vux_fuzz_" + tag + "_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    perror("mkdtemp");
    abort();
  }
  return buffer.data();
}

inline void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr || (size > 0 && fwrite(data, 1, size, file) != size) || fclose(file) != 0) {
    perror(path.c_str());
    abort();
  }
}

// The last error and the count of warnings the hooks were given. The texts
// are formatted, so wrong arguments show up under the sanitizers, but not
// printed: the fuzzer would spend its time writing them.
struct HookRecord {
  std::string lastError;
  int warnings = 0;
};

inline HookRecord& hookRecord() {
  static HookRecord record;
  return record;
}

inline std::string formatted(const char* format, va_list args) VUX_PRINTF(1, 0);
inline std::string formatted(const char* format, va_list args) {
  char buffer[4096];
  vsnprintf(buffer, sizeof buffer, format, args);
  return buffer;
}

inline void quietAssert(ThreadData* threadData, SourceInfo, const char* format, ...) {
  va_list args;
  va_start(args, format);
  hookRecord().lastError = formatted(format, args);
  va_end(args);
  jex_unwind_global(threadData);
}

inline void quietWarning(SourceInfo, const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatted(format, args);
  va_end(args);
  ++hookRecord().warnings;
}

// Installs the quiet hooks for one input and puts the defaults back, with
// the pool released, whatever the input did.
class InputScope {
 public:
  InputScope() {
    hookRecord() = HookRecord{};
    vux_assert = quietAssert;
    vux_assert_warning = quietWarning;
  }
  InputScope(const InputScope&) = delete;
  InputScope& operator=(const InputScope&) = delete;
  ~InputScope() {
    vux_assert = vux_assert_function;
    vux_assert_warning = vux_assert_warning_function;
    free_memory_pool();
  }
};

// A thread record for the calling thread, installed once per process, so
// that errors raised without one find it.
inline ThreadData& threadRecord() {
  static ThreadData record = [] {
    ThreadData td{};
    return td;
  }();
  static const bool installed = [] {
    jex_setThreadData(&record);
    return true;
  }();
  (void)installed;
  return record;
}

// Runs `body` as a protected block of the thread record; true when it
// completed, false when an error unwound to it.
template <class Body>
bool protectedRun(Body&& body) {
  ThreadData& td = threadRecord();
  const bool completed = jex_protect(&td, Protect::Both, kKeepStage, std::forward<Body>(body));
  check(td.globalJumpBuffer == nullptr && td.simulationJumpBuffer == nullptr,
        "recovery points put back");
  return completed;
}

// Run-time strings in storage of their own, for tables that must survive the
// release of the pool between inputs.
inline modelica_string lastingString(std::string_view text) {
  static std::deque<std::vector<uint64_t>> storage;
  std::vector<uint64_t>& words = storage.emplace_back(1 + (text.size() + 1 + 7) / 8, 0);
  words[0] = jex_string_header(text.size());
  memcpy(words.data() + 1, text.data(), text.size());
  return reinterpret_cast<const char*>(words.data()) + kStringHeaderOffset;
}

// A run-time string's length agrees with its header and its terminator.
inline void checkString(modelica_string s, const char* what) {
  check(s != nullptr, what);
  const size_t length = jex_string_length(s);
  check(jex_string_data(s)[length] == '\0', what);
}

}  // namespace vux_fuzz
