/*
 * Checks a growing ring buffer, using int items, by comparing two views of it: the logical order
 * read through getRingData and the raw slots where the items lie. Tests append, dequeue from the
 * front, remove from the back and rotate, and several of them bring about a wrapped layout on
 * purpose. Calls with bad arguments go through errorOf, which yields the message of the raised
 * error. The last tests cover the log output and a failed allocation.
 */
#include "util/ring_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/raised_output.h"
#include "util/errors.h"
#include "util/log_stream.h"

using vux_test::stdoutOf;

namespace {

// Container errors unwind through the calling thread's record.
class RingBufferTest : public vux_test::CallingThreadTest {
 protected:
  // Owned by the running test and freed in TearDown, so a test that frees it early must set it
  // back to null.
  RingBuffer* rb = nullptr;

  void TearDown() override {
    if (rb != nullptr) freeRingBuffer(rb);
    CallingThreadTest::TearDown();
  }

  void append(int value) { appendRingData(rb, &value); }
  int item(int32_t i) { return *static_cast<int*>(getRingData(rb, i)); }
  // Raw slot contents, to see where the items physically lie.
  std::vector<int> slots() {
    const int* data = static_cast<const int*>(rb->buffer);
    return std::vector<int>(data, data + rb->bufferSize);
  }
  // Walks the indexes from 0 to the length, so the result is in logical order wherever the first
  // item lies.
  std::vector<int> items() {
    std::vector<int> out;
    for (int32_t i = 0; i < ringBufferLength(rb); ++i) out.push_back(item(i));
    return out;
  }
};

TEST_F(RingBufferTest, NonPositiveCapacityStartsAtOneAndDoubles) {
  for (int32_t capacity : {0, -5}) {
    rb = allocRingBuffer(capacity, sizeof(int));
    EXPECT_EQ(rb->bufferSize, 1);
    EXPECT_EQ(rb->itemSize, static_cast<int32_t>(sizeof(int)));
    EXPECT_EQ(rb->nElements, 0);
    EXPECT_EQ(slots(), (std::vector<int>{0}));  // zero-filled
    append(10);
    append(20);
    append(30);
    // Capacity goes 1, 2, 4: the second append finds one slot full and doubles it, and the third
    // doubles again.
    EXPECT_EQ(rb->bufferSize, 4);
    EXPECT_EQ(rb->firstElement, 0);
    EXPECT_EQ(ringBufferLength(rb), 3);
    EXPECT_EQ(slots(), (std::vector<int>{10, 20, 30, 0}));
    freeRingBuffer(rb);
    // Without this, TearDown would free the last buffer a second time.
    rb = nullptr;
  }
}

TEST_F(RingBufferTest, GrowthRelaysWrappedItemsFromSlotZero) {
  rb = allocRingBuffer(3, sizeof(int));
  append(1);
  append(2);
  append(3);
  // Dropping 1 and 2 puts the start at slot 2, so the next two appends wrap into slots 0 and 1.
  dequeueNFirstRingDatas(rb, 2);
  append(4);
  append(5);
  // An ASSERT, because the growth step below means nothing unless the items are really wrapped at
  // this point.
  ASSERT_EQ(rb->firstElement, 2);
  ASSERT_EQ(slots(), (std::vector<int>{4, 5, 3}));
  // All three slots are in use, so this append doubles the capacity to 6. Merely extending the
  // storage would leave 3 in slot 2 with 4 and 5 before it; instead the items are laid out again
  // in logical order from slot 0.
  append(6);
  EXPECT_EQ(rb->bufferSize, 6);
  EXPECT_EQ(rb->firstElement, 0);
  EXPECT_EQ(slots(), (std::vector<int>{3, 4, 5, 6, 0, 0}));
  EXPECT_EQ(items(), (std::vector<int>{3, 4, 5, 6}));
}

TEST_F(RingBufferTest, AppendCopiesTheItem) {
  rb = allocRingBuffer(2, sizeof(int));
  int value = 7;
  appendRingData(rb, &value);
  value = 8;
  EXPECT_EQ(item(0), 7);
}

TEST_F(RingBufferTest, IndexesWrapAroundAndNegativeOnesCountBack) {
  rb = allocRingBuffer(3, sizeof(int));
  append(1);
  append(2);
  append(3);
  dequeueNFirstRingDatas(rb, 1);
  append(4);  // slots {4, 2, 3}, first at slot 1
  EXPECT_EQ(items(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(item(-1), 4);  // the slot just before the first
  // From the first slot, 1 - 2 = -1 wraps to slot 2, which holds 3. Negative indexes reach the
  // newest items here because the buffer is full.
  EXPECT_EQ(item(-2), 3);
  // With n items the accepted indexes run from -(n - 1) to n - 1, here -2 to 2.
  EXPECT_EQ(errorOf([&] { getRingData(rb, 3); }),
            "assert            | debug   | index [3] out of range [-2:2]\n");
  EXPECT_EQ(errorOf([&] { getRingData(rb, -3); }),
            "assert            | debug   | index [-3] out of range [-2:2]\n");
  // Removing from the back may empty the buffer, which dequeuing from the front refuses to do.
  removeLastRingData(rb, 3);
  EXPECT_EQ(errorOf([&] { getRingData(rb, 0); }),
            "assert            | debug   | empty RingBuffer\n");
}

TEST_F(RingBufferTest, DequeueDropsFromTheFrontButNeverEverything) {
  rb = allocRingBuffer(4, sizeof(int));
  EXPECT_EQ(errorOf([&] { dequeueNFirstRingDatas(rb, 1); }),
            "assert            | debug   | empty RingBuffer\n");
  for (int v : {1, 2, 3}) append(v);
  struct Case {
    int32_t k;
    const char* message;
  };
  // With three items only 1 and 2 are accepted. Taking all three is already out of range, and zero
  // or less has a message of its own.
  const Case cases[] = {
      {3, "assert            | debug   | index [3] out of range [0:2]\n"},
      {4, "assert            | debug   | index [4] out of range [0:2]\n"},
      {0, "assert            | debug   | Can't deque nothing or negative amount.\n"},
      {-1, "assert            | debug   | Can't deque nothing or negative amount.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { dequeueNFirstRingDatas(rb, c.k); }), c.message) << c.k;
  }
  // The refused calls must not have moved the start or changed the count.
  EXPECT_EQ(items(), (std::vector<int>{1, 2, 3}));
  dequeueNFirstRingDatas(rb, 2);
  EXPECT_EQ(rb->firstElement, 2);
  EXPECT_EQ(items(), (std::vector<int>{3}));
}

TEST_F(RingBufferTest, RemoveLastDropsFromTheBack) {
  rb = allocRingBuffer(4, sizeof(int));
  for (int v : {1, 2, 3}) append(v);
  // Asking for more items than there are gives the same message as an empty buffer, and nothing is
  // removed.
  EXPECT_EQ(errorOf([&] { removeLastRingData(rb, 4); }),
            "assert            | debug   | empty RingBuffer\n");
  removeLastRingData(rb, 2);
  EXPECT_EQ(items(), (std::vector<int>{1}));
  append(9);  // reuses the freed slot behind the last item
  EXPECT_EQ(items(), (std::vector<int>{1, 9}));
}

TEST_F(RingBufferTest, RotationMovesTheStartBackAndFillsTheLookup) {
  rb = allocRingBuffer(3, sizeof(int));
  for (int v : {1, 2, 3}) append(v);
  void* lookup[3] = {};
  rotateRingBuffer(rb, 0, lookup);
  EXPECT_EQ(rb->firstElement, 0);
  // The table receives the address of each item in logical order, as getRingData would return it.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(lookup[i], getRingData(rb, i));
  EXPECT_EQ(items(), (std::vector<int>{1, 2, 3}));

  // Nothing is copied: the start steps back from slot 0 to slot 2, so the last item becomes the
  // first and the order reads 3, 1, 2.
  rotateRingBuffer(rb, 1, lookup);
  EXPECT_EQ(rb->firstElement, 2);
  EXPECT_EQ(items(), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(*static_cast<int*>(lookup[0]), 3);
  EXPECT_EQ(*static_cast<int*>(lookup[2]), 2);

  // Slot 2 - 2 = 0 restores the original order. The lookup table is optional and may be null.
  rotateRingBuffer(rb, 2, nullptr);
  EXPECT_EQ(rb->firstElement, 0);
  EXPECT_EQ(items(), (std::vector<int>{1, 2, 3}));

  EXPECT_EQ(errorOf([&] { rotateRingBuffer(rb, 3, nullptr); }),
            "assert            | debug   | index [3] out of range [0:2]\n");
  EXPECT_EQ(errorOf([&] { rotateRingBuffer(rb, -1, nullptr); }),
            "assert            | debug   | index [-1] out of range [0:2]\n");
  removeLastRingData(rb, 3);
  EXPECT_EQ(errorOf([&] { rotateRingBuffer(rb, 0, nullptr); }),
            "assert            | debug   | empty RingBuffer\n");
}

TEST_F(RingBufferTest, InfoBlockPrintsOnlyOnLogUtil) {
  rb = allocRingBuffer(2, sizeof(int));
  append(5);
  EXPECT_EQ(stdoutOf([&] { infoRingBuffer(rb); }), "");
  useStream[LOG_UTIL] = 1;
  EXPECT_EQ(
      stdoutOf([&] { infoRingBuffer(rb); }),
      "LOG_UTIL          | info    | RingBuffer-Info\n"
      "|                 | |       | | itemSize: 4 [size of one item in bytes]\n"
      "|                 | |       | | firstElement: 0 [position of first element in buffer]\n"
      "|                 | |       | | nElements: 1 [number of elements in buffer]\n"
      "|                 | |       | | bufferSize: 2 [number of elements which could be "
      "stored in buffer]\n");
  // The block indents its lines by raising the stream's level, so it has to be back at 0 once the
  // block is closed.
  EXPECT_EQ(level[LOG_UTIL], 0);
}

// Plot callback that gets the item's address twice, as data and as item; the text gives it away if
// the two differ.
void printItem(void* data, int stream, void* item) {
  infoStreamPrint(stream, 0, "item %d%s", *static_cast<int*>(data),
                  data == item ? "" : " (wrong address)");
}

TEST_F(RingBufferTest, PlotPrintsFieldsAndEveryItemInOrder) {
  rb = allocRingBuffer(2, sizeof(int));
  append(1);
  append(2);
  // Moves the start to slot 1, so the 3 appended next wraps into slot 0. Printing in slot order
  // would then show 3 before 2.
  dequeueNFirstRingDatas(rb, 1);
  append(3);
  EXPECT_EQ(stdoutOf([&] { plotRingBuffer(rb, LOG_SOLVER, printItem); }), "");
  useStream[LOG_SOLVER] = 1;
  EXPECT_EQ(
      stdoutOf([&] { plotRingBuffer(rb, LOG_SOLVER, printItem); }),
      "LOG_SOLVER        | info    | Printing ring buffer:\n"
      "|                 | |       | | itemSize: 4 [size of one item in bytes]\n"
      "|                 | |       | | firstElement: 1 [position of first element in buffer]\n"
      "|                 | |       | | nElements: 2 [number of elements in buffer]\n"
      "|                 | |       | | bufferSize: 2 [number of elements which could be "
      "stored in buffer]\n"
      "|                 | |       | | item 2\n"
      "|                 | |       | | item 3\n");
  EXPECT_EQ(level[LOG_SOLVER], 0);
}

TEST_F(RingBufferTest, UnobtainableStorageRaisesOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator aborts instead of failing huge requests";
#else
  // The request is 2^30 * 2^30 = 2^60 bytes. That fits in 64 bits but is zero in 32, so the size
  // has to be computed in the wider type for the allocation to fail.
  EXPECT_EQ(errorOf([&] { rb = allocRingBuffer(1 << 30, 1 << 30); }),
            "assert            | debug   | out of memory\n");
  // The error unwinds before the assignment happens, so rb is still null and TearDown has nothing
  // to free.
  EXPECT_EQ(rb, nullptr);
#endif
}

}  // namespace
