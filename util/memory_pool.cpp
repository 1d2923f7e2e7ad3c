#include "util/memory_pool.h"

#include <pthread.h>

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "util/log_stream.h"

namespace {
constexpr AllocInterface kPooledInterface = {
    pool_init,             // 0
    pool_malloc,           // 1
    pool_malloc,           // 2
    ::malloc,              // 3
    ::strdup,              // 4
    pool_free_extra_list,  // 5
    malloc_zero,           // 6
    ::free,                // 7
    ::malloc,              // 8
    ::free,                // 9
};
}  // namespace

const AllocInterface vux_alloc_interface_pooled = kPooledInterface;
constinit AllocInterface vux_alloc_interface = kPooledInterface;

constinit thread_local MemoryPoolBlock* memory_pools = nullptr;

namespace {

// A thread's chain as the process sees it: the value under the pool key,
// whose destructor releases the chain when its thread ends, and an entry of
// the list of every thread's chain, which unloading releases. A key rather
// than a thread_local with a destructor: the destructor gets the record
// itself, and it does not keep the library loaded after the host unloads it.
// `head` follows the thread's memory_pools and is written by that thread
// only; the links change under the lock.
struct ThreadChain {
  MemoryPoolBlock* head;
  ThreadChain* older;
  ThreadChain* newer;
};

std::once_flag poolKeyOnce;
std::atomic<bool> poolKeyCreated{false};
pthread_key_t poolKey;

// Taken where a chain starts and where one ends: thread end, free, unload.
std::mutex chainsLock;
ThreadChain* newestChain = nullptr;  // under chainsLock
bool unloaded = false;               // under chainsLock

constexpr uint64_t kMaxRequest = std::numeric_limits<uint64_t>::max() & ~(kPoolGranularity - 1);

// Saturates instead of wrapping, so that an absurd request ends in the heap's
// own failure rather than in a block too small for it.
uint64_t roundUp(uint64_t n) {
  return n > kMaxRequest ? kMaxRequest : (n + kPoolGranularity - 1) & ~(kPoolGranularity - 1);
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

uint64_t powerOfTwoNotBelow(uint64_t n) {
  return n > (uint64_t{1} << 63) ? std::numeric_limits<uint64_t>::max() : std::bit_ceil(n);
}

[[noreturn]] void heapExhausted() {
  throwStreamPrint(nullptr, "memory_pool: Error: Failed to allocate memory (calloc returned NULL.)");
}

// The record comes from slot 6, the storage from slot 8: every request is
// zeroed as it is handed out, so the heap need not zero megabytes of storage
// first. Should the storage fail, the record goes back before the error
// travels on.
MemoryPoolBlock* newBlock(uint64_t size, MemoryPoolBlock* previous) {
  auto* block =
      static_cast<MemoryPoolBlock*>(vux_alloc_interface.malloc_zero(sizeof(MemoryPoolBlock)));
  struct ReleaseUnlessKept {
    MemoryPoolBlock* block;
    ~ReleaseUnlessKept() {
      if (block != nullptr) vux_alloc_interface.free_zero(block);
    }
  } guard{block};
  block->memory = vux_alloc_interface.malloc_explicit(static_cast<size_t>(size));
  if (block->memory == nullptr) heapExhausted();
  block->used = 0;
  block->size = size;
  block->previous = previous;
  guard.block = nullptr;
  return block;
}

void releaseBlock(MemoryPoolBlock* block) {
  vux_alloc_interface.free_explicit(block->memory);
  vux_alloc_interface.free_zero(block);
}

// A block and every older one.
void releaseChain(MemoryPoolBlock* block) {
  while (block != nullptr) {
    MemoryPoolBlock* older = block->previous;
    releaseBlock(block);
    block = older;
  }
}

void releaseOlderThan(MemoryPoolBlock* head) {
  releaseChain(head->previous);
  head->previous = nullptr;
}

// Under chainsLock.
void unlink(ThreadChain* chain) {
  if (chain->older != nullptr) chain->older->newer = chain->newer;
  if (chain->newer != nullptr) {
    chain->newer->older = chain->older;
  } else {
    newestChain = chain->older;
  }
}

// A chain that unloading has released already is not touched again.
void forget(ThreadChain* chain) {
  {
    std::lock_guard<std::mutex> lock(chainsLock);
    if (unloaded) return;
    unlink(chain);
  }
  releaseChain(chain->head);
  std::free(chain);
}

// Runs on the ending thread. After it the thread has no chain: a clean-up of
// the host's that runs later and calls the library starts a new one, which
// goes in the next round of destructors or at unload. The thread-local value
// is only written: native storage lasts until the destructors are done, and
// emulated storage is either still there or made afresh, empty, and released
// again by the emulation's own key.
void releaseChainOfEndedThread(void* chain) {
  // winpthreads calls it for a value set back to null too.
  if (chain == nullptr) return;
  memory_pools = nullptr;
  forget(static_cast<ThreadChain*>(chain));
}

void createPoolKey() {
  if (pthread_key_create(&poolKey, releaseChainOfEndedThread) == 0) poolKeyCreated = true;
}

// The calling thread's record, or null.
ThreadChain* ownChain() {
  return poolKeyCreated ? static_cast<ThreadChain*>(pthread_getspecific(poolKey)) : nullptr;
}

// A record for the calling thread's first block. Should no key be left, or
// the library be unloading, the chain is lost at thread end instead.
void adoptFirstBlock(MemoryPoolBlock* head) {
  std::call_once(poolKeyOnce, createPoolKey);
  if (!poolKeyCreated) return;
  auto* chain = static_cast<ThreadChain*>(std::calloc(1, sizeof(ThreadChain)));
  if (chain == nullptr) {
    releaseBlock(head);
    heapExhausted();
  }
  chain->head = head;
  {
    std::lock_guard<std::mutex> lock(chainsLock);
    if (unloaded) {
      std::free(chain);
      return;
    }
    chain->older = newestChain;
    if (newestChain != nullptr) newestChain->newer = chain;
    newestChain = chain;
  }
  pthread_setspecific(poolKey, chain);
}

void startChain() {
  MemoryPoolBlock* head = newBlock(kPoolFirstBlockSize, nullptr);
  adoptFirstBlock(head);
  memory_pools = head;
}

void setNewerHead(MemoryPoolBlock* head) {
  if (ThreadChain* chain = ownChain()) chain->head = head;
  memory_pools = head;
}

// At unload: every thread's chain goes, the chains of threads still running
// too (nothing of the library runs on them any more), and the key, so that a
// host loading the library again and again runs out of neither. A thread that
// ends later finds no destructor to run.
[[gnu::destructor]] void releaseEveryChain() {
  ThreadChain* chain;
  {
    std::lock_guard<std::mutex> lock(chainsLock);
    chain = newestChain;
    newestChain = nullptr;
    unloaded = true;
  }
  memory_pools = nullptr;
  if (poolKeyCreated) {
    pthread_key_delete(poolKey);
    poolKeyCreated = false;
  }
  while (chain != nullptr) {
    ThreadChain* older = chain->older;
    releaseChain(chain->head);
    std::free(chain);
    chain = older;
  }
}

}  // namespace

void pool_init() {
  // A chain left from an earlier start is released, not abandoned.
  free_memory_pool();
  startChain();
}

void* pool_malloc(size_t n) {
  const uint64_t r = roundUp(n);
  if (memory_pools == nullptr) startChain();
  MemoryPoolBlock* head = memory_pools;
  if (head->size - head->used < r) {
    const uint64_t grown = saturatingAdd(r, head->size + head->size / 2);
    head = newBlock(powerOfTwoNotBelow(grown), head);
    setNewerHead(head);
  }
  char* result = static_cast<char*>(head->memory) + head->used;
  head->used += r;
  memset(result, 0, static_cast<size_t>(r));
  return result;
}

int pool_free_extra_list() {
  if (memory_pools != nullptr) releaseOlderThan(memory_pools);
  return 0;
}

void free_memory_pool() {
  if (memory_pools == nullptr) return;
  MemoryPoolBlock* head = memory_pools;
  memory_pools = nullptr;
  if (ThreadChain* chain = ownChain()) {
    pthread_setspecific(poolKey, nullptr);
    forget(chain);
  } else {
    releaseChain(head);
  }
}

void* malloc_zero(size_t n) {
  if (n == 0) return nullptr;
  void* memory = calloc(n, 1);
  if (memory == nullptr) heapExhausted();
  return memory;
}

modelica_real* real_alloc(int32_t n) {
  return static_cast<modelica_real*>(
      vux_alloc_interface.malloc_atomic(sizeof(modelica_real) * static_cast<size_t>(n)));
}

modelica_integer* integer_alloc(int32_t n) {
  return static_cast<modelica_integer*>(
      vux_alloc_interface.malloc_atomic(sizeof(modelica_integer) * static_cast<size_t>(n)));
}

modelica_boolean* boolean_alloc(int32_t n) {
  return static_cast<modelica_boolean*>(
      vux_alloc_interface.malloc_atomic(sizeof(modelica_boolean) * static_cast<size_t>(n)));
}

modelica_string* string_alloc(int32_t n) {
  return static_cast<modelica_string*>(
      vux_alloc_interface.malloc(sizeof(modelica_string) * static_cast<size_t>(n)));
}

_index_t* size_alloc(int32_t n) {
  return static_cast<_index_t*>(
      vux_alloc_interface.malloc(sizeof(_index_t) * static_cast<size_t>(n)));
}

_index_t** index_alloc(int32_t n) {
  return static_cast<_index_t**>(
      vux_alloc_interface.malloc(sizeof(_index_t*) * static_cast<size_t>(n)));
}

void* generic_alloc(int32_t n, size_t size) {
  return vux_alloc_interface.malloc(static_cast<size_t>(n) * size);
}
