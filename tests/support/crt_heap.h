#pragma once
// Bytes in use on the C run time's heap on Windows, where glibc's mallinfo2
// is not there: the sum of the blocks that the run time's heap walk reports
// as used.
#ifdef _WIN32
#include <malloc.h>

#include <cstddef>

namespace vux_test {

inline size_t crtHeapInUse() {
  _HEAPINFO entry{};
  size_t bytes = 0;
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) bytes += entry._size;
  }
  return bytes;
}

}  // namespace vux_test
#endif
