#pragma once
// Counts the C-heap requests that a block of code makes. Including this
// header takes over the program's allocator entry points (under the
// sanitizer, which owns the allocator, it installs the allocation hook
// instead), so only a program that counts includes it, in one file.
#include <atomic>
#include <cstddef>

namespace vux_test {

namespace heap_count {
inline std::atomic<bool> counting{false};
inline std::atomic<long> requests{0};

inline void countRequest() {
  if (counting.load(std::memory_order_relaxed)) requests.fetch_add(1);
}
}  // namespace heap_count

// The number of heap requests made while `body` runs.
template <class Body>
long heapRequestsOf(Body&& body) {
  heap_count::requests = 0;
  heap_count::counting = true;
  body();
  heap_count::counting = false;
  return heap_count::requests.load();
}

}  // namespace vux_test

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer owns the allocator; it reports every request to a hook.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {
void onMalloc(const volatile void*, size_t) { vux_test::heap_count::countRequest(); }
void onFree(const volatile void*) {}
[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
}  // namespace
#else
// Every C-heap request of the test program, and of any library it loads,
// passes through here on its way to the C library's allocator.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);

void* malloc(size_t size) {
  vux_test::heap_count::countRequest();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  vux_test::heap_count::countRequest();
  return __libc_calloc(count, size);
}
void* realloc(void* memory, size_t size) {
  vux_test::heap_count::countRequest();
  return __libc_realloc(memory, size);
}
}
#endif
