#include "util/memory_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/thread_barrier.h"
#include "util/errors.h"

using vux_test::stdoutOf;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

// Block records go back through slot 7, their storage through slot 9.
int freesThroughSlot7 = 0;
int freesThroughSlot9 = 0;
// Counts and then really frees, so nothing leaks. The counter is a plain int: the one test that
// has another thread raise it joins that thread before reading it.
void countingFree(void* memory) {
  ++freesThroughSlot7;
  free(memory);
}
void countingFreeExplicit(void* memory) {
  ++freesThroughSlot9;
  free(memory);
}

// Slot 8 for a heap that can no longer give big blocks.
void* heapWithoutBigBlocks(size_t n) { return n > 4 * MiB ? nullptr : malloc(n); }

// One allocation as a recorder saw it: the table slot it came through and the bytes asked for,
// before the pool rounds them.
struct Request {
  int slot;
  size_t bytes;
};
std::vector<Request> requests;
// Passes the request on to the pool, so the allocator under test still gets usable memory. The
// list is global because a table slot takes a plain function pointer, which cannot carry state.
void* recordSlot1(size_t n) {
  requests.push_back({1, n});
  return pool_malloc(n);
}
void* recordSlot2(size_t n) {
  requests.push_back({2, n});
  return pool_malloc(n);
}

class MemoryPoolTest : public vux_test::RuntimeTest {
 protected:
  // The counters and the list are globals shared by the tests in this process, so each test has to
  // start them from zero.
  void SetUp() override {
    RuntimeTest::SetUp();
    freesThroughSlot7 = 0;
    freesThroughSlot9 = 0;
    requests.clear();
  }

  // Call this after the chain is built and just before the release to be measured: only blocks
  // given back from then on are counted.
  static void countFrees() {
    vux_alloc_interface.free_zero = countingFree;
    vux_alloc_interface.free_explicit = countingFreeExplicit;
  }

  // Walks from the calling thread's newest block to its oldest; 0 means that the thread has no
  // pool.
  static int chainLength() {
    int n = 0;
    for (MemoryPoolBlock* b = memory_pools; b != nullptr; b = b->previous) ++n;
    return n;
  }
  static char* start(MemoryPoolBlock* block) { return static_cast<char*>(block->memory); }

  // For the tests that provoke a failure: they register it for the thread and pass it to
  // jex_protect.
  ThreadData td{};
};

TEST_F(MemoryPoolTest, TableHoldsThePooledFunctionsInSlotOrder) {
  const AllocInterface& t = vux_alloc_interface_pooled;
  EXPECT_EQ(t.init, &pool_init);
  EXPECT_EQ(t.malloc, &pool_malloc);
  // Both slots hold the same function here, so the test of the typed allocators has to put two
  // different recorders in them to tell them apart.
  EXPECT_EQ(t.malloc_atomic, &pool_malloc);
  EXPECT_EQ(t.malloc_heap, &::malloc);
  EXPECT_EQ(t.strdup_heap, &::strdup);
  EXPECT_EQ(t.collect_a_little, &pool_free_extra_list);
  EXPECT_EQ(t.malloc_zero, &malloc_zero);
  EXPECT_EQ(t.free_zero, &::free);
  EXPECT_EQ(t.malloc_explicit, &::malloc);
  EXPECT_EQ(t.free_explicit, &::free);
  // The table in use must equal the pooled one byte for byte, so a slot replaced by one test must
  // not carry over into this one.
  EXPECT_EQ(0, memcmp(&vux_alloc_interface, &t, sizeof t));
}

TEST_F(MemoryPoolTest, RequestsAreRoundedToEightBytesAndBumpThePointer) {
  struct Case {
    size_t request;
    uint64_t offset;  // from the start of the first block
  };
  // The cases build on each other. 1 byte takes 8, so 9 bytes start at 8 and take 16, up to 24. A
  // request for 0 returns the current position and uses nothing, so the 5 bytes after it start at
  // 24 as well. The final 7 bytes start at 48 and bring the used count to 56.
  const Case cases[] = {{1, 0}, {9, 8}, {0, 24}, {5, 24}, {16, 32}, {0, 48}, {7, 48}};
  for (const Case& c : cases) {
    char* p = static_cast<char*>(pool_malloc(c.request));
    ASSERT_NE(memory_pools, nullptr);
    EXPECT_EQ(p, start(memory_pools) + c.offset) << "request " << c.request;
  }
  EXPECT_EQ(memory_pools->used, 56u);
  EXPECT_EQ(memory_pools->size, 2 * MiB);
  EXPECT_EQ(memory_pools->previous, nullptr);
}

// Pool memory is never reused, so dirty the free part of the block to see
// that each result is zeroed over its rounded size and not beyond.
TEST_F(MemoryPoolTest, ResultIsZeroedOverItsRoundedSize) {
  // Opens the block without handing anything out, so the bytes of the next request can be written
  // beforehand.
  pool_init();
  memset(start(memory_pools), 0xAB, 64);
  unsigned char* p = static_cast<unsigned char*>(pool_malloc(5));
  for (int k = 0; k < 8; ++k) EXPECT_EQ(p[k], 0) << "byte " << k;
  EXPECT_EQ(p[8], 0xAB);
}

TEST_F(MemoryPoolTest, GrowthOpensTheNextPowerOfTwoAboveRequestPlusOneAndAHalfBlocks) {
  struct Case {
    const char* what;
    std::vector<uint64_t> requests;
    std::vector<uint64_t> sizesNewestFirst;
    uint64_t usedInNewest;
  };
  // On a 2 MiB block, 3 MiB gives 3 + 1.5 * 2 = 6, so an 8 MiB block follows. An 8-byte request
  // gives just over 3 and opens only 4 MiB. In the last case 6 MiB does not fit the 5 MiB left in
  // the 8 MiB block: 6 + 1.5 * 8 = 18 opens 32 MiB, and the 1 MiB after it makes 7 MiB used there.
  const Case cases[] = {
      {"exact fit stays", {2 * MiB}, {2 * MiB}, 2 * MiB},
      {"3 MiB on a fresh pool", {3 * MiB}, {8 * MiB, 2 * MiB}, 3 * MiB},
      {"one byte over", {2 * MiB + 1}, {8 * MiB, 2 * MiB}, 2 * MiB + 8},
      {"small requests after full blocks",
       {2 * MiB, 8, 4 * MiB - 8, 8, 8 * MiB - 8, 8},
       {16 * MiB, 8 * MiB, 4 * MiB, 2 * MiB},
       8},
      // The old block still has room for 2 MiB, but only the newest serves.
      {"only the newest block serves",
       {3 * MiB, 6 * MiB, MiB},
       {32 * MiB, 8 * MiB, 2 * MiB},
       7 * MiB},
  };
  for (const Case& c : cases) {
    // Each case needs a chain that holds nothing but one empty 2 MiB block, since the size of a
    // new block depends on the one before it.
    free_memory_pool();
    pool_init();
    char* last = nullptr;
    for (uint64_t r : c.requests) last = static_cast<char*>(pool_malloc(r));
    std::vector<uint64_t> sizes;
    for (MemoryPoolBlock* b = memory_pools; b != nullptr; b = b->previous) sizes.push_back(b->size);
    EXPECT_EQ(sizes, c.sizesNewestFirst) << c.what;
    EXPECT_EQ(memory_pools->used, c.usedInNewest) << c.what;
    const uint64_t lastRounded = (c.requests.back() + 7) / 8 * 8;
    // The last result plus its rounded size must end exactly at the used mark, which shows that it
    // came from the newest block. For 2 MiB + 1 the rounded size is 2 MiB + 8.
    EXPECT_EQ(last + lastRounded, start(memory_pools) + memory_pools->used) << c.what;
  }
}

TEST_F(MemoryPoolTest, ReleasingOlderBlocksKeepsTheNewestAsItIs) {
  EXPECT_EQ(pool_free_extra_list(), 0);  // no pool: nothing happens
  EXPECT_EQ(memory_pools, nullptr);

  // Neither request fits the block before it, so the chain becomes 2, 8 and 32 MiB, with 6 MiB
  // used in the newest.
  pool_malloc(3 * MiB);
  pool_malloc(6 * MiB);
  ASSERT_EQ(chainLength(), 3);
  MemoryPoolBlock* head = memory_pools;
  // The address the next request must get, noted before the release. Memory already handed out
  // from the newest block has to stay valid, so its used mark may not move.
  char* next = start(head) + head->used;
  countFrees();

  EXPECT_EQ(pool_free_extra_list(), 0);
  EXPECT_EQ(freesThroughSlot7, 2);  // the records of two blocks
  EXPECT_EQ(freesThroughSlot9, 2);  // and their storage
  EXPECT_EQ(memory_pools, head);
  EXPECT_EQ(head->previous, nullptr);
  EXPECT_EQ(head->used, 6 * MiB);
  void* p = pool_malloc(8);
  EXPECT_EQ(p, next);
}

TEST_F(MemoryPoolTest, RewindingReleasesOlderBlocksAndHandsTheNewestOutFromItsStart) {
  pool_rewind();  // no pool: nothing happens
  EXPECT_EQ(memory_pools, nullptr);

  pool_malloc(3 * MiB);
  char* dirty = static_cast<char*>(pool_malloc(6 * MiB));
  // This request opened the newest block and so lies at its start. The same 64 bytes are handed
  // out again after the rewind, and the marks show whether they are zeroed anew.
  memset(dirty, 0xAB, 64);
  ASSERT_EQ(chainLength(), 3);
  MemoryPoolBlock* head = memory_pools;
  countFrees();

  pool_rewind();
  EXPECT_EQ(freesThroughSlot7, 2);  // the records of two blocks
  EXPECT_EQ(freesThroughSlot9, 2);  // and their storage
  EXPECT_EQ(memory_pools, head);
  EXPECT_EQ(head->previous, nullptr);
  // Here lies the difference from pool_free_extra_list: the used mark goes back to 0, so whatever
  // was handed out from this block will be overwritten by later requests.
  EXPECT_EQ(head->used, 0u);
  // The first request gets the block's start again, zeroed as always.
  auto* p = static_cast<unsigned char*>(pool_malloc(64));
  EXPECT_EQ(p, reinterpret_cast<unsigned char*>(start(head)));
  EXPECT_TRUE(std::all_of(p, p + 64, [](unsigned char b) { return b == 0; }));
  EXPECT_EQ(head->used, 64u);
}

TEST_F(MemoryPoolTest, FreeingThePoolReleasesEveryBlockAndAFreshOneFollows) {
  pool_malloc(3 * MiB);
  pool_malloc(6 * MiB);
  countFrees();
  free_memory_pool();
  EXPECT_EQ(freesThroughSlot7, 3);
  EXPECT_EQ(freesThroughSlot9, 3);
  EXPECT_EQ(memory_pools, nullptr);

  // No pool_init is needed after the release: the first request opens a 2 MiB block by itself. 12
  // bytes round up to 16.
  char* p = static_cast<char*>(pool_malloc(12));
  ASSERT_NE(memory_pools, nullptr);
  EXPECT_EQ(p, start(memory_pools));
  EXPECT_EQ(memory_pools->size, 2 * MiB);
  EXPECT_EQ(memory_pools->used, 16u);
  EXPECT_EQ(memory_pools->previous, nullptr);
}

TEST_F(MemoryPoolTest, StartingAfreshReleasesTheOlderChain) {
  pool_init();
  EXPECT_EQ(memory_pools->size, 2 * MiB);
  EXPECT_EQ(memory_pools->used, 0u);
  EXPECT_EQ(memory_pools->previous, nullptr);

  pool_malloc(3 * MiB);
  ASSERT_EQ(chainLength(), 2);
  countFrees();
  // With a chain in place, both the 2 MiB and the 8 MiB block are released and a new empty block
  // takes over, so pointers from before are no longer valid.
  pool_init();
  EXPECT_EQ(freesThroughSlot7, 2);
  EXPECT_EQ(freesThroughSlot9, 2);
  EXPECT_EQ(chainLength(), 1);
  EXPECT_EQ(memory_pools->size, 2 * MiB);
  EXPECT_EQ(memory_pools->used, 0u);
}

// The heap failing while a block is opened must leave the chain as it was
// and no half-made block behind.
TEST_F(MemoryPoolTest, ExhaustedHeapWhileGrowingKeepsTheChain) {
  jex_setThreadData(&td);
  pool_init();
  pool_malloc(24);
  MemoryPoolBlock* head = memory_pools;
  // Growing for 3 MiB asks for 8 MiB of storage, above the 4 MiB that this heap still gives.
  vux_alloc_interface.malloc_explicit = heapWithoutBigBlocks;
  countFrees();

  // Starts as true, so the false expected below must come from jex_protect, which reports that the
  // call was cut short.
  bool completed = true;
  std::string out = stdoutOf([&] {
    completed = jex_protect(&td, Protect::Both, kKeepStage, [] { pool_malloc(3 * MiB); });
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(out,
            "assert            | debug   | memory_pool: Error: Failed to allocate memory (calloc "
            "returned NULL.)\n");
  EXPECT_EQ(memory_pools, head);
  EXPECT_EQ(head->used, 24u);
  EXPECT_EQ(head->previous, nullptr);
  // The record had been allocated before its storage was refused, so it must be given back. There
  // is no storage to free, hence the 0 for slot 9.
  EXPECT_EQ(freesThroughSlot7, 1);  // the new block's record
  EXPECT_EQ(freesThroughSlot9, 0);

  // Once the heap gives memory again, the same request succeeds and the new block links to the old
  // head, so the failure left the chain usable.
  vux_alloc_interface.malloc_explicit = ::malloc;
  void* p = pool_malloc(3 * MiB);
  EXPECT_EQ(p, memory_pools->memory);
  EXPECT_EQ(memory_pools->size, 8 * MiB);
  EXPECT_EQ(memory_pools->previous, head);
}

TEST_F(MemoryPoolTest, MallocZeroGivesZeroedHeapMemoryAndNothingForZeroBytes) {
  // Zero bytes give null without raising an error, so a null result here does not mean that the
  // heap is exhausted.
  EXPECT_EQ(malloc_zero(0), nullptr);
  auto* p = static_cast<unsigned char*>(malloc_zero(100));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(std::all_of(p, p + 100, [](unsigned char b) { return b == 0; }));
  // The memory comes from the heap and not from a pool block, so the caller has to free it;
  // rewinding a pool would not.
  free(p);
}

TEST_F(MemoryPoolTest, MallocZeroRaisesWhenTheHeapHasNone) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the process instead of returning null";
#else
  jex_setThreadData(&td);
  bool completed = true;
  std::string out = stdoutOf([&] {
    // No heap can supply SIZE_MAX bytes, so the error path is reached without replacing a slot.
    completed = jex_protect(&td, Protect::Both, kKeepStage, [] { malloc_zero(SIZE_MAX); });
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(out,
            "assert            | debug   | memory_pool: Error: Failed to allocate memory (calloc "
            "returned NULL.)\n");
#endif
}

TEST_F(MemoryPoolTest, TypedAllocatorsUseTheirSlotAndByteCount) {
  vux_alloc_interface.malloc = recordSlot1;
  vux_alloc_interface.malloc_atomic = recordSlot2;
  struct Case {
    const char* name;
    void* (*call)();
    Request expected;
  };
  // Reals, integers and booleans go through slot 2, the others through slot 1. A boolean takes one
  // byte, so 3 of them ask for 3, while 3 of the 8-byte types ask for 24. generic_alloc multiplies
  // its arguments: 3 * 5 = 15, still unrounded at this point.
  const Case cases[] = {
      {"real_alloc", [] { return static_cast<void*>(real_alloc(3)); }, {2, 24}},
      {"integer_alloc", [] { return static_cast<void*>(integer_alloc(3)); }, {2, 24}},
      {"boolean_alloc", [] { return static_cast<void*>(boolean_alloc(3)); }, {2, 3}},
      {"string_alloc", [] { return static_cast<void*>(string_alloc(3)); }, {1, 24}},
      {"size_alloc", [] { return static_cast<void*>(size_alloc(3)); }, {1, 24}},
      {"index_alloc", [] { return static_cast<void*>(index_alloc(3)); }, {1, 24}},
      {"generic_alloc", [] { return generic_alloc(3, 5); }, {1, 15}},
  };
  for (const Case& c : cases) {
    requests.clear();
    EXPECT_NE(c.call(), nullptr) << c.name;
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].slot, c.expected.slot) << c.name;
    EXPECT_EQ(requests[0].bytes, c.expected.bytes) << c.name;
  }
}

// Each thread allocates from a chain of its own: while some threads rewind
// or release their pools, what the others hold stays theirs, across block
// boundaries too, and so does the pool of the thread that started them.
TEST_F(MemoryPoolTest, EveryThreadHasAPoolOfItsOwn) {
  constexpr int kThreads = 6;
  constexpr int kPerThread = 60000;  // 2.4 MB: every thread opens a second block
  constexpr size_t kBytes = 40;
  // Memory of the starting thread, marked before the others run and checked after they have ended.
  auto* mine = static_cast<unsigned char*>(pool_malloc(kBytes));
  memset(mine, 0xA5, kBytes);
  MemoryPoolBlock* myHead = memory_pools;

  struct Seen {
    bool startedEmpty = false;
    int blocks = 0;
    bool headKept = false;
    bool marksKept = false;
  };
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed.
  std::vector<Seen> seen(kThreads);
  // The first barrier makes sure that all threads hold their chains before one of them rewinds or
  // releases. The second makes the keepers look only after that has happened; an earlier look
  // would prove nothing.
  vux_test::ThreadBarrier allocated(kThreads);
  vux_test::ThreadBarrier released(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      seen[t].startedEmpty = memory_pools == nullptr;
      std::vector<char*> got;
      for (int k = 0; k < kPerThread; ++k) {
        char* p = static_cast<char*>(pool_malloc(kBytes));
        // The mark is t + 1 because the pool zeroes memory: a mark of 0 for thread 0 could not be
        // told from memory that was wiped.
        memset(p, t + 1, kBytes);
        got.push_back(p);
      }
      seen[t].blocks = chainLength();
      MemoryPoolBlock* head = memory_pools;
      allocated.arrive_and_wait();
      // A third rewinds, a third releases, a third keeps what it has.
      if (t % 3 == 0) pool_rewind();
      if (t % 3 == 1) free_memory_pool();
      released.arrive_and_wait();
      // Only the keepers may read their pointers again; those of the other threads went back with
      // the rewind or the release.
      if (t % 3 == 2) {
        seen[t].headKept = memory_pools == head && chainLength() == 2;
        seen[t].marksKept = std::all_of(got.begin(), got.end(), [t, kBytes](char* p) {
          return std::all_of(p, p + kBytes, [t](char b) { return b == t + 1; });
        });
      }
    });
  }
  for (std::thread& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(seen[t].startedEmpty) << "thread " << t;
    EXPECT_EQ(seen[t].blocks, 2) << "thread " << t;
    if (t % 3 == 2) {
      EXPECT_TRUE(seen[t].headKept) << "thread " << t;
      EXPECT_TRUE(seen[t].marksKept) << "thread " << t;
    }
  }
  EXPECT_EQ(memory_pools, myHead);
  EXPECT_EQ(chainLength(), 1);
  EXPECT_TRUE(std::all_of(mine, mine + kBytes, [](unsigned char b) { return b == 0xA5; }));
}

TEST_F(MemoryPoolTest, APoolGoesWithItsThread) {
  // The table is shared by the threads, so the counting functions set here also serve the one
  // started below, while the pool itself belongs to that thread.
  countFrees();
  std::thread([] {
    pool_malloc(8);
    pool_malloc(3 * MiB);
  }).join();
  // The thread never releases anything itself, so both frees come from its ending, which join
  // waits for. This thread opened no pool, so its own memory_pools is still null.
  EXPECT_EQ(freesThroughSlot7, 2);  // the records of both blocks
  EXPECT_EQ(freesThroughSlot9, 2);  // and their storage
  EXPECT_EQ(memory_pools, nullptr);
}

// What a host's own thread-end clean-up saw of the pool and left in it.
struct CleanUp {
  bool foundNoChain = false;
  bool startedAfresh = false;
  int rounds = 0;
};

// Runs as the destructor of a key created after the pool's, so after the
// pool's own: it rewinds as an ending interface call does, then starts a
// chain of two blocks.
void hostCleanUp(void* value) {
  auto* seen = static_cast<CleanUp*>(value);
  ++seen->rounds;
  seen->foundNoChain = memory_pools == nullptr;
  pool_rewind();
  pool_free_extra_list();
  auto* p = static_cast<char*>(pool_malloc(16));
  pool_malloc(3 * MiB);
  seen->startedAfresh = memory_pools != nullptr && memory_pools->previous != nullptr &&
                        p == memory_pools->previous->memory;
}

// The chain a thread's end released is no longer the thread's: a host's own
// clean-up after it finds none, and the chain it starts goes at the next
// round of destructors.
TEST_F(MemoryPoolTest, AHostsCleanUpAtThreadEndFindsNoChainAndLeavesNone) {
  free_memory_pool();
  pool_malloc(8);  // the pool's key exists before the host's
  pthread_key_t hostKey;
  ASSERT_EQ(pthread_key_create(&hostKey, hostCleanUp), 0);
  countFrees();
  CleanUp seen;
  std::thread([&] {
    pool_malloc(8);
    pool_malloc(3 * MiB);
    pthread_setspecific(hostKey, &seen);
  }).join();
  pthread_key_delete(hostKey);

  EXPECT_EQ(seen.rounds, 1);
  EXPECT_TRUE(seen.foundNoChain);
  EXPECT_TRUE(seen.startedAfresh);
  EXPECT_EQ(freesThroughSlot7, 4);  // the records of both chains' two blocks
  EXPECT_EQ(freesThroughSlot9, 4);  // and their storage
  EXPECT_EQ(chainLength(), 1);      // this thread's own, untouched
}

}  // namespace
