#pragma once
// FMU state snapshots: copies of an instance's time slices and parameters
// that the host keeps and restores later, for example to repeat a step.
#include <cstdint>
#include <memory>

#include "util/base_types.h"

struct FmuInstance;
struct RingBuffer;

// The fmi2FMUstate handed to the host. The value arrays come from the host's
// allocateMemory, the ring and the string-parameter array from the C heap;
// every string slot holds a copy that the snapshot owns, so the snapshot does
// not depend on the instance's storage.
struct FmuStateSnapshot {
  RingBuffer* sliceCopies;  // TimeSlice items, newest first like timeSlices
  double* realParameterValues;
  int64_t* integerParameterValues;
  modelica_boolean* booleanParameterValues;
  modelica_string* stringParameterValues;
  // The instance that handed it out keeps it in its list of live snapshots
  // until it is freed; none while it is being built.
  FmuInstance* owner;
  FmuStateSnapshot* previous;
  FmuStateSnapshot* next;
};

// Releases a snapshot of the instance's model and everything it owns; a
// partly built one too. A handed-out one leaves its owner's list, whichever
// instance frees it. Null does nothing.
void freeSnapshot(const FmuInstance* comp, FmuStateSnapshot* snapshot);

// A complete snapshot goes to the host: the instance keeps it in its list,
// so that freeing the instance frees what the host did not.
void keepSnapshot(FmuInstance* comp, FmuStateSnapshot* snapshot);

// Frees every snapshot the instance handed out that is still live.
void freeLiveSnapshots(FmuInstance* comp);

struct SnapshotDeleter {
  const FmuInstance* comp;
  void operator()(FmuStateSnapshot* snapshot) const { freeSnapshot(comp, snapshot); }
};
using OwnedSnapshot = std::unique_ptr<FmuStateSnapshot, SnapshotDeleter>;

// A snapshot with room for every value of the instance's model, its values
// still zero. None when the host's allocateMemory refused; raises through
// the calling thread's recovery point when the C heap has no room.
OwnedSnapshot allocSnapshot(const FmuInstance* comp);

// The instance's current values into a snapshot of its model (a new one or
// one taken before).
void takeSnapshot(const FmuInstance* comp, FmuStateSnapshot* snapshot);

// The snapshot's values back into the instance; nothing else changes.
void restoreSnapshot(FmuInstance* comp, const FmuStateSnapshot* snapshot);
