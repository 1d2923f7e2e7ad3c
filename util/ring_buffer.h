#pragma once
// A growable circular array of fixed-size items, copied in by bytes and kept
// on the C heap. Errors unwind through the calling thread's recovery point.
#include <cstdint>

struct RingBuffer {
  void* buffer;          // bufferSize item slots
  int32_t itemSize;      // bytes per item
  int32_t firstElement;  // slot of the oldest item
  int32_t nElements;     // items held
  int32_t bufferSize;    // capacity, at least 1
};

// Called once per item by plotRingBuffer with (item, stream, item).
using RingPrintFunction = void (*)(void* data, int stream, void* item);

RingBuffer* allocRingBuffer(int32_t bufferSize, int32_t itemSize);
void freeRingBuffer(RingBuffer* rb);

// Item i counted from the first; negative i counts back from the first slot.
void* getRingData(RingBuffer* rb, int32_t i);
void appendRingData(RingBuffer* rb, const void* value);
void expandRingBuffer(RingBuffer* rb);
void dequeueNFirstRingDatas(RingBuffer* rb, int32_t n);
void removeLastRingData(RingBuffer* rb, int32_t n);
int32_t ringBufferLength(const RingBuffer* rb);

// Moves the start back by n slots; when lookup is given, fills it with the
// addresses of all items in the new order.
void rotateRingBuffer(RingBuffer* rb, int32_t n, void** lookup);

void infoRingBuffer(const RingBuffer* rb);
void plotRingBuffer(RingBuffer* rb, int stream, RingPrintFunction printDataFunc);
