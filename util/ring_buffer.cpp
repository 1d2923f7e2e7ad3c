/*
 * Keeps a queue of equal-sized items in one heap block used circularly, with item i at slot
 * (firstElement + i) modulo bufferSize. Appending writes behind the last item and doubles the
 * block when it is full, dequeuing moves firstElement forward, and removing from the end only
 * lowers nElements. Addresses given out by getRingData and rotateRingBuffer point into that block,
 * so they become stale when the ring expands or is freed.
 */
#include "util/ring_buffer.h"

#include <cstdlib>
#include <cstring>

#include "util/log_stream.h"

namespace {

// Slot arithmetic in 64 bits: the sums below may exceed 32 bits for very large
// rings even though every result fits.
int32_t slotOf(const RingBuffer* rb, int64_t offset) {
  int64_t slot = (rb->firstElement + offset) % rb->bufferSize;
  // The remainder takes the sign of the dividend, so a negative offset needs this correction: with
  // firstElement 1, offset -3 and bufferSize 8, -2 becomes slot 6.
  if (slot < 0) slot += rb->bufferSize;
  return static_cast<int32_t>(slot);
}

char* slotAddress(const RingBuffer* rb, void* storage, int32_t slot) {
  return static_cast<char*>(storage) +
         static_cast<size_t>(slot) * static_cast<size_t>(rb->itemSize);
}

void printFields(const RingBuffer* rb, int stream) {
  infoStreamPrint(stream, 0, "itemSize: %d [size of one item in bytes]", rb->itemSize);
  infoStreamPrint(stream, 0, "firstElement: %d [position of first element in buffer]",
                  rb->firstElement);
  infoStreamPrint(stream, 0, "nElements: %d [number of elements in buffer]", rb->nElements);
  infoStreamPrint(stream, 0, "bufferSize: %d [number of elements which could be stored in buffer]",
                  rb->bufferSize);
}

}  // namespace

RingBuffer* allocRingBuffer(int32_t bufferSize, int32_t itemSize) {
  auto* rb = static_cast<RingBuffer*>(malloc(sizeof(RingBuffer)));
  if (rb == nullptr) {
    throwStreamPrint(nullptr, "out of memory");
  }
  rb->itemSize = itemSize;
  rb->firstElement = 0;
  rb->nElements = 0;
  // A capacity of at least 1 keeps the modulo in slotOf defined and lets doubling make progress.
  rb->bufferSize = bufferSize > 0 ? bufferSize : 1;
  rb->buffer = calloc(static_cast<size_t>(rb->bufferSize), static_cast<size_t>(itemSize));
  if (rb->buffer == nullptr) {
    // The caller never receives rb when the throw unwinds, so it has to be released here.
    free(rb);
    throwStreamPrint(nullptr, "out of memory");
  }
  return rb;
}

void freeRingBuffer(RingBuffer* rb) {
  free(rb->buffer);
  free(rb);
}

void* getRingData(RingBuffer* rb, int32_t i) {
  if (rb->nElements <= 0) {
    throwStreamPrint(nullptr, "empty RingBuffer");
  }
  // With 3 items, i may run from -2 to 2. In a full ring, -1 reaches the last item, because the
  // slot before the first one holds it.
  if (i <= -rb->nElements || i >= rb->nElements) {
    throwStreamPrint(nullptr, "index [%d] out of range [%d:%d]", i, 1 - rb->nElements,
                     rb->nElements - 1);
  }
  return slotAddress(rb, rb->buffer, slotOf(rb, i));
}

// value must point to itemSize readable bytes outside this ring's block, since expanding frees the
// old block before the copy is made.
void appendRingData(RingBuffer* rb, const void* value) {
  if (rb->nElements >= rb->bufferSize) {
    expandRingBuffer(rb);
  }
  memcpy(slotAddress(rb, rb->buffer, slotOf(rb, rb->nElements)), value,
         static_cast<size_t>(rb->itemSize));
  rb->nElements++;
}

void expandRingBuffer(RingBuffer* rb) {
  // A doubled capacity that a 32-bit count cannot hold is as unobtainable as
  // the memory itself.
  if (rb->bufferSize > INT32_MAX / 2) {
    throwStreamPrint(nullptr, "out of memory");
  }
  const int32_t newSize = 2 * rb->bufferSize;
  void* storage = calloc(static_cast<size_t>(newSize), static_cast<size_t>(rb->itemSize));
  if (storage == nullptr) {
    throwStreamPrint(nullptr, "out of memory");
  }
  // Items are copied in queue order, which unwraps them: with bufferSize 4 and firstElement 3,
  // slots 3, 0, 1, 2 move to 0, 1, 2, 3. slotOf still needs the old bufferSize and firstElement,
  // so the fields change only after the loop. A failed allocation leaves the ring as it was.
  for (int32_t i = 0; i < rb->nElements; ++i) {
    memcpy(slotAddress(rb, storage, i), slotAddress(rb, rb->buffer, slotOf(rb, i)),
           static_cast<size_t>(rb->itemSize));
  }
  free(rb->buffer);
  rb->buffer = storage;
  rb->bufferSize = newSize;
  rb->firstElement = 0;
}

void dequeueNFirstRingDatas(RingBuffer* rb, int32_t n) {
  if (rb->nElements <= 0) {
    throwStreamPrint(nullptr, "empty RingBuffer");
  }
  // n must be smaller than the count, so at least one item remains after a dequeue;
  // removeLastRingData, in contrast, may empty the ring.
  if (n >= rb->nElements) {
    throwStreamPrint(nullptr, "index [%d] out of range [%d:%d]", n, 0, rb->nElements - 1);
  }
  if (n <= 0) {
    throwStreamPrint(nullptr, "Can't deque nothing or negative amount.");
  }
  rb->firstElement = slotOf(rb, n);
  rb->nElements -= n;
}

void removeLastRingData(RingBuffer* rb, int32_t n) {
  if (rb->nElements < n) {
    throwStreamPrint(nullptr, "empty RingBuffer");
  }
  rb->nElements -= n;
}

int32_t ringBufferLength(const RingBuffer* rb) { return rb->nElements; }

void rotateRingBuffer(RingBuffer* rb, int32_t n, void** lookup) {
  if (rb->nElements <= 0) {
    throwStreamPrint(nullptr, "empty RingBuffer");
  }
  if (n < 0 || n >= rb->nElements) {
    throwStreamPrint(nullptr, "index [%d] out of range [%d:%d]", n, 0, rb->nElements - 1);
  }
  // Adding bufferSize - 1 moves one slot back modulo bufferSize, which keeps the offset from being
  // negative. In a full ring of 4 with firstElement 1, n = 1 gives (1 + 3) % 4 = 0, so the former
  // last item becomes item 0.
  rb->firstElement = slotOf(rb, static_cast<int64_t>(n) * (rb->bufferSize - 1));
  if (lookup != nullptr) {
    // lookup needs room for nElements pointers.
    for (int32_t i = 0; i < rb->nElements; ++i) {
      lookup[i] = getRingData(rb, i);
    }
  }
}

void infoRingBuffer(const RingBuffer* rb) {
  if (!useStream[LOG_UTIL]) return;
  infoStreamPrint(LOG_UTIL, 1, "RingBuffer-Info");
  printFields(rb, LOG_UTIL);
  messageClose(LOG_UTIL);
}

void plotRingBuffer(RingBuffer* rb, int stream, RingPrintFunction printDataFunc) {
  // Returning early skips the callbacks too, so printDataFunc must not do work that is needed when
  // the stream is off.
  if (!useStream[stream]) return;
  infoStreamPrint(stream, 1, "Printing ring buffer:");
  printFields(rb, stream);
  for (int32_t i = 0; i < rb->nElements; ++i) {
    void* data = getRingData(rb, i);
    printDataFunc(data, stream, data);
  }
  messageClose(stream);
}
