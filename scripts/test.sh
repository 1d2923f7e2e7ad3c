#!/usr/bin/env bash
# Builds the Release, the sanitizer and the 64-bit Windows configuration and
# runs every test of each (the Windows ones under Wine), the host-level tests
# of the Release build under valgrind too, and the thread tests under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)

# --- Windows: cross-built first, so that the Release build packs the FMU of
# both platforms and its tests compare the two. Wine's server is stopped at
# the end, whatever happens.
source scripts/wine.sh
trap stop_wine EXIT
bash scripts/win64.sh
# --- end Windows

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVUX_WIN64_DIR="$PWD/build/win64"
cmake --build build/release -j"$jobs"
ctest --test-dir build/release -j"$jobs" --output-on-failure

# The host-level programs of the Release build once more, each test in its
# own process under valgrind's memcheck. Left out: the death tests (valgrind
# and gtest's forked children do not mix), the heap-use tests (they count the
# requests of the allocator that valgrind replaces) and the memory-footprint
# tests (they read that allocator's own counters).
valgrind_excluded='DeathTest|^FmiHeapUseTest\.|^MemoryFootprintTest\.'
if ! ctest --test-dir build/release -j"$jobs" --output-on-failure -T memcheck \
       -L '^test_(fmi|tools)$' -E "$valgrind_excluded" \
       --overwrite MemoryCheckCommand="$(command -v valgrind)" \
       --overwrite "MemoryCheckCommandOptions=--error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite"; then
  # valgrind writes its reports into files of its own; show those that found something.
  grep -l -E 'ERROR SUMMARY: [1-9]' build/release/Testing/Temporary/MemoryChecker.*.log |
    xargs -r cat || true
  exit 1
fi

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DVUX_SANITIZE=ON
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j"$jobs" --output-on-failure

# --- ThreadSanitizer -------------------------------------------------------
# Instances used from several threads at once: the host-level thread tests
# (threads that end or outlive the library among them)
# and the call-sequence fuzz test, built with ThreadSanitizer. Only these, to
# keep the run short; any data race fails them (the sanitizer's exit code).
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DVUX_TSAN=ON
cmake --build build/tsan -j"$jobs" --target test_fmi vux_fmu
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan -j"$jobs" --output-on-failure \
    -R '^(ThreadsTest\.|ThreadEndTest\.|UnloadTest\.|Kinds/CallSequenceFuzzTest\.)'
# --- end of ThreadSanitizer ------------------------------------------------

# --- Windows: the cross-built tests under Wine. Now and then Wine ends a
# test program at its start, before it prints a line, while many start side
# by side: what failed runs once more, one test at a time, and fails the job
# if it fails again.
start_wine
if ! WINEDEBUG=-all ctest --test-dir build/win64 -j"$jobs" --output-on-failure; then
  echo "Running the Windows tests that failed once more, one at a time."
  WINEDEBUG=-all ctest --test-dir build/win64 --rerun-failed --output-on-failure
fi
# --- end Windows
