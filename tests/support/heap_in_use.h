#pragma once
// Bytes in use on the C heap of the whole process, for the tests that watch
// it grow: the sanitizer's count where it owns the heap, glibc's counters, or
// on Windows the C run time's heap walk.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// From the sanitizer's run time, which replaces the C heap.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace vux_test {

#ifdef _WIN32
// The sum of the blocks that the heap walk reports as used.
inline size_t crtHeapInUse() {
  _HEAPINFO entry{};
  size_t bytes = 0;
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) bytes += entry._size;
  }
  return bytes;
}
#endif

// glibc's arena only: blocks of their own mapping are left out.
inline size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
  return crtHeapInUse();
#else
  return mallinfo2().uordblks;
#endif
}

// With the blocks of their own mapping (the memory pool's blocks are that
// large).
inline size_t heapAndMappingsInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
  return heapInUse();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace vux_test
