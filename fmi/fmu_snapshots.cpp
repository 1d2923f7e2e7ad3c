/*
 * Copies an instance's time slices and parameters into a snapshot and back, and manages the memory
 * behind it. allocSnapshot sizes the arrays from the model description, takeSnapshot fills them
 * and restoreSnapshot writes them back, so the snapshot and the instance must belong to the same
 * model. keepSnapshot links a finished snapshot into its owner's doubly linked list; freeSnapshot
 * unlinks it before releasing it. Memory comes from two sources, the host's callbacks and the C
 * heap, and each piece must go back where it came from.
 */
#include "fmi/fmu_snapshots.h"

#include <algorithm>
#include <cstddef>

#include "fmi/fmu_instance.h"
#include "simulation/simulation_data.h"
#include "simulation/simulation_data_ops.h"
#include "util/memory_pool.h"
#include "util/ring_buffer.h"

namespace {

// A negative count becomes 0, so the copies and loops that use it do nothing.
size_t countOf(int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

// An array of n zeroed elements from the host; an empty one is none.
template <class T>
bool allocHostArray(const FmuInstance* comp, int32_t n, T** array) {
  *array = nullptr;
  // An empty array is a success with a null pointer; after this line null can only mean that the
  // host refused.
  if (n <= 0) return true;
  *array = static_cast<T*>(comp->hostCallbacks.allocateMemory(countOf(n), sizeof(T)));
  return *array != nullptr;
}

void freeHostArray(const FmuInstance* comp, void* array) {
  if (array != nullptr) comp->hostCallbacks.freeMemory(array);
}

// Assigns slot by slot instead of copying the pointers, because both sides own their strings and
// release them separately.
void copyStrings(const modelica_string* from, modelica_string* to, int32_t n) {
  for (size_t i = 0; i < countOf(n); ++i) assignRecordString(&to[i], from[i]);
}

// Releases what the slots hold, not the array itself: callers free that, through the host for
// slices and through free_zero for parameters.
void releaseStrings(modelica_string* strings, int32_t n) {
  if (strings == nullptr) return;
  for (size_t i = 0; i < countOf(n); ++i) releaseRecordString(&strings[i]);
}

void copySlice(const ModelDescription* model, const TimeSlice& from, TimeSlice& to) {
  to.time = from.time;
  std::copy_n(from.realValues, countOf(model->nRealVars), to.realValues);
  std::copy_n(from.integerValues, countOf(model->nIntVars), to.integerValues);
  std::copy_n(from.booleanValues, countOf(model->nBoolVars), to.booleanValues);
  copyStrings(from.stringValues, to.stringValues, model->nStringVars);
}

TimeSlice& sliceCopy(const FmuStateSnapshot* snapshot, int32_t i) {
  return *static_cast<TimeSlice*>(getRingData(snapshot->sliceCopies, i));
}

// How many slices a copy between the instance and the snapshot covers.
int32_t sharedSliceCount(const FmuInstance* comp, const FmuStateSnapshot* snapshot) {
  // The smaller length bounds the loop, so neither timeSlices nor the copies are indexed past
  // their end.
  return std::min(ringBufferLength(comp->simulationData->timeSliceRing),
                  ringBufferLength(snapshot->sliceCopies));
}

// Out of its owner's list of live snapshots, when it is in one.
void forgetSnapshot(FmuStateSnapshot* snapshot) {
  // No owner means it was never handed out, as when allocSnapshot gives up halfway.
  if (snapshot->owner == nullptr) return;
  // In a list C, B, A, removing B makes C point to A and A back to C. Removing C, which has no
  // previous, moves the owner's head to B.
  if (snapshot->previous != nullptr) {
    snapshot->previous->next = snapshot->next;
  } else {
    snapshot->owner->liveSnapshots = snapshot->next;
  }
  if (snapshot->next != nullptr) snapshot->next->previous = snapshot->previous;
  snapshot->owner = nullptr;
  snapshot->previous = snapshot->next = nullptr;
}

}  // namespace

// Puts the snapshot at the head of the list. It must not be in a list already, since its links are
// overwritten without unlinking it from its neighbours.
void keepSnapshot(FmuInstance* comp, FmuStateSnapshot* snapshot) {
  snapshot->owner = comp;
  snapshot->previous = nullptr;
  snapshot->next = comp->liveSnapshots;
  if (comp->liveSnapshots != nullptr) comp->liveSnapshots->previous = snapshot;
  comp->liveSnapshots = snapshot;
}

// The loop ends because freeSnapshot unlinks the head, which moves liveSnapshots on to the next
// one.
void freeLiveSnapshots(FmuInstance* comp) {
  while (comp->liveSnapshots != nullptr) freeSnapshot(comp, comp->liveSnapshots);
}

void freeSnapshot(const FmuInstance* comp, FmuStateSnapshot* snapshot) {
  if (snapshot == nullptr) return;
  // Unlinked first, while its links can still be read and before its memory goes back to the host.
  forgetSnapshot(snapshot);
  // The string counts come from the model description, so comp's simulationData must still be
  // there when a snapshot is freed.
  const ModelDescription* model = comp->simulationData->modelDescription;
  if (snapshot->sliceCopies != nullptr) {
    for (int32_t i = 0; i < ringBufferLength(snapshot->sliceCopies); ++i) {
      TimeSlice& slice = sliceCopy(snapshot, i);
      freeHostArray(comp, slice.realValues);
      freeHostArray(comp, slice.integerValues);
      freeHostArray(comp, slice.booleanValues);
      // The strings go before the array whose slots point to them.
      releaseStrings(slice.stringValues, model->nStringVars);
      freeHostArray(comp, slice.stringValues);
    }
    freeRingBuffer(snapshot->sliceCopies);
  }
  freeHostArray(comp, snapshot->realParameterValues);
  freeHostArray(comp, snapshot->integerParameterValues);
  freeHostArray(comp, snapshot->booleanParameterValues);
  releaseStrings(snapshot->stringParameterValues, model->nStringParams);
  // This array came from malloc_zero, unlike the other value arrays, so it does not go through the
  // host's freeMemory.
  vux_alloc_interface.free_zero(snapshot->stringParameterValues);
  freeHostArray(comp, snapshot);
}

// Builds the snapshot under an OwnedSnapshot, so an early return runs freeSnapshot on whatever was
// allocated by then. The null members set at the start mark what was not reached.
OwnedSnapshot allocSnapshot(const FmuInstance* comp) {
  const SimulationData* data = comp->simulationData;
  const ModelDescription* model = data->modelDescription;
  OwnedSnapshot snapshot(static_cast<FmuStateSnapshot*>(
                             comp->hostCallbacks.allocateMemory(1, sizeof(FmuStateSnapshot))),
                         SnapshotDeleter{comp});
  if (!snapshot) return snapshot;
  *snapshot = FmuStateSnapshot{};

  snapshot->sliceCopies = allocRingBuffer(SIZERINGBUFFER, sizeof(TimeSlice));
  bool allocated = true;
  for (int32_t i = 0; i < ringBufferLength(data->timeSliceRing); ++i) {
    // Zeroed because the && chain stops at the first refusal: if integerValues fails, the boolean
    // and string arrays stay null and the release skips them.
    TimeSlice slice{};
    allocated = allocHostArray(comp, model->nRealVars, &slice.realValues) &&
                allocHostArray(comp, model->nIntVars, &slice.integerValues) &&
                allocHostArray(comp, model->nBoolVars, &slice.booleanValues) &&
                allocHostArray(comp, model->nStringVars, &slice.stringValues);
    // In the ring even when incomplete, so that the release finds what was had.
    appendRingData(snapshot->sliceCopies, &slice);
    if (!allocated) return OwnedSnapshot(nullptr, SnapshotDeleter{comp});
  }
  allocated = allocHostArray(comp, model->nRealParams, &snapshot->realParameterValues) &&
              allocHostArray(comp, model->nIntParams, &snapshot->integerParameterValues) &&
              allocHostArray(comp, model->nBoolParams, &snapshot->booleanParameterValues);
  if (!allocated) return OwnedSnapshot(nullptr, SnapshotDeleter{comp});
  // The zeroed slots hold no string yet, so the first takeSnapshot assigns into empty ones.
  snapshot->stringParameterValues = static_cast<modelica_string*>(
      vux_alloc_interface.malloc_zero(countOf(model->nStringParams) * sizeof(modelica_string)));
  return snapshot;
}

// Overwrites values in place and allocates no arrays, so one snapshot can be taken again and
// again.
void takeSnapshot(const FmuInstance* comp, FmuStateSnapshot* snapshot) {
  const SimulationData* data = comp->simulationData;
  const ModelDescription* model = data->modelDescription;
  const SimulationState* state = data->simulationState;
  for (int32_t i = 0; i < sharedSliceCount(comp, snapshot); ++i) {
    copySlice(model, *data->timeSlices[i], sliceCopy(snapshot, i));
  }
  std::copy_n(state->realParameters, countOf(model->nRealParams), snapshot->realParameterValues);
  std::copy_n(state->integerParameters, countOf(model->nIntParams),
              snapshot->integerParameterValues);
  std::copy_n(state->booleanParameters, countOf(model->nBoolParams),
              snapshot->booleanParameterValues);
  copyStrings(state->stringParameters, snapshot->stringParameterValues, model->nStringParams);
}

void restoreSnapshot(FmuInstance* comp, const FmuStateSnapshot* snapshot) {
  SimulationData* data = comp->simulationData;
  const ModelDescription* model = data->modelDescription;
  SimulationState* state = data->simulationState;
  for (int32_t i = 0; i < sharedSliceCount(comp, snapshot); ++i) {
    // Copies into the slices where they stand: copy 0 goes to timeSlices[0], the current one,
    // together with its time. needUpdate is not touched, so marking the values stale is up to the
    // caller.
    copySlice(model, sliceCopy(snapshot, i), *data->timeSlices[i]);
  }
  std::copy_n(snapshot->realParameterValues, countOf(model->nRealParams), state->realParameters);
  std::copy_n(snapshot->integerParameterValues, countOf(model->nIntParams),
              state->integerParameters);
  std::copy_n(snapshot->booleanParameterValues, countOf(model->nBoolParams),
              state->booleanParameters);
  copyStrings(snapshot->stringParameterValues, state->stringParameters, model->nStringParams);
}
