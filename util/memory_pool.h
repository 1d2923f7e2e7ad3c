#pragma once
// Short-lived run-time memory: a bump-pointer pool per thread that is only
// ever released block by block, and the table of allocation functions that
// every caller goes through instead of naming an allocator.
#include <cstddef>
#include <cstdint>

#include "util/base_types.h"

// Ten allocation slots, in this order.
struct AllocInterface {
  void (*init)();                     // 0: set the allocator up
  void* (*malloc)(size_t);            // 1: zeroed memory that may hold references
  void* (*malloc_atomic)(size_t);     // 2: zeroed memory for numbers and characters
  void* (*malloc_heap)(size_t);       // 3: C heap
  char* (*strdup_heap)(const char*);  // 4: copy of a text on the C heap
  int (*collect_a_little)();          // 5: release what can be released; 0
  void* (*malloc_zero)(size_t);       // 6: zeroed C heap, freed through slot 7
  void (*free_zero)(void*);           // 7
  void* (*malloc_explicit)(size_t);   // 8: C heap, freed through slot 9
  void (*free_explicit)(void*);       // 9

  bool operator==(const AllocInterface&) const = default;
};

// The table in use; starts out as the pooled one.
extern AllocInterface vux_alloc_interface;
// The pooled configuration, copied over the table in use at instantiation.
extern const AllocInterface vux_alloc_interface_pooled;

struct MemoryPoolBlock {
  void* memory;
  uint64_t used;  // bytes handed out from the start of memory
  uint64_t size;
  MemoryPoolBlock* previous;  // next older block, or null
};

// The calling thread's newest block, the only one that still serves its
// requests; null when the thread has no pool. Each thread allocates from its
// own chain, so that nothing one thread releases or rewinds is in use by
// another; a chain goes with its thread, or with the library when that is
// unloaded while the thread lives on. Defined in this library, so it is
// reached through the library's own thread block: a function that also
// touches tolZC asks the dynamic linker for that block once, not per name.
extern constinit thread_local MemoryPoolBlock* memory_pools [[gnu::tls_model("local-dynamic")]];

inline constexpr uint64_t kPoolFirstBlockSize = 2097152;  // 2 MiB
inline constexpr uint64_t kPoolGranularity = 8;

// All of these work on the calling thread's pool.
// Starts a fresh pool with one 2 MiB block; an existing chain is released.
void pool_init();
// n bytes rounded up to a multiple of 8, zero-filled, valid until its block
// is released.
void* pool_malloc(size_t n);
// Releases every block but the newest. Returns 0.
int pool_free_extra_list();
// Releases every block but the newest and hands the newest out again from its
// start. Only where nothing the pool handed out is in use any more: the end of
// an interface call. Inline: every interface call that evaluates ends here.
// `head` is the calling thread's memory_pools.
inline void pool_rewind(MemoryPoolBlock* head = memory_pools) {
  if (head == nullptr) return;
  if (head->previous != nullptr) pool_free_extra_list();
  head->used = 0;
}
// Releases every block; the next allocation starts a fresh pool.
void free_memory_pool();
// Zero-filled C-heap memory; null for 0 bytes. Raises when the heap has none.
void* malloc_zero(size_t n);

modelica_real* real_alloc(int32_t n);
modelica_integer* integer_alloc(int32_t n);
modelica_boolean* boolean_alloc(int32_t n);
modelica_string* string_alloc(int32_t n);
_index_t* size_alloc(int32_t n);
_index_t** index_alloc(int32_t n);
void* generic_alloc(int32_t n, size_t size);
