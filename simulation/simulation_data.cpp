/*
 * Builds, fills, copies, prints and releases the storage a simulation works on: a ring of time
 * slices, the model's descriptors and the arrays of the simulation state. Sizes come from the
 * counts in the model description, which must be set before construction and stay unchanged until
 * release, since the release walks strings and texts by the same counts. When construction throws
 * half-way, the same release runs over the partly built record. Afterwards values move as whole
 * sets between slice 0, which is the current one, the older slices, and the pre and old arrays.
 * Numbers are copied as they are, while strings are copied by text, so that each slot owns what it
 * points to.
 */
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "simulation/model_callbacks.h"
#include "simulation/model_info.h"
#include "simulation/options.h"
#include "simulation/simulation_data_ops.h"
#include "simulation/spatial_distribution.h"
#include "simulation/state_sets.h"
#include "util/errors.h"
#include "util/list.h"
#include "util/log_stream.h"
#include "util/memory_pool.h"
#include "util/modelica_string.h"
#include "util/ring_buffer.h"

namespace {

// Evaluation context after construction: algebraic evaluation.
constexpr int32_t kContextAlgebraic = 2;
// Entries per delay ring; build makes one such ring for each delay of the model.
constexpr int32_t kDelayBufferCapacity = 1024;

// A negative count is treated as empty. Cast directly, -1 would become the largest size_t and turn
// loops and allocation sizes into runaways.
size_t countOf(int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

// Arrays from the allocator table's zeroing allocation; none for 0.
template <class T>
T* tableArray(int32_t n) {
  return static_cast<T*>(vux_alloc_interface.malloc_zero(countOf(n) * sizeof(T)));
}

// Counterpart of tableArray. The pointer is taken by reference and cleared, so a later release of
// the same field finds null. Arrays from the C heap must go to releaseHeap instead, because the
// two allocators are not interchangeable.
template <class T>
void releaseTable(T*& array) {
  vux_alloc_interface.free_zero(array);
  array = nullptr;
}

// Zero-filled C-heap arrays; none for 0, and no error: the caller decides.
template <class T>
T* zeroedOrNull(int32_t n) {
  // Null has two meanings here, an empty array or a failed allocation; callers tell them apart by
  // testing n > 0 as well.
  return n > 0 ? static_cast<T*>(calloc(countOf(n), sizeof(T))) : nullptr;
}

// The arrays that the construction does not check in itself: an exhausted
// heap is raised like the checked ones rather than leaving a short array.
template <class T>
T* heapArray(ThreadData* threadData, int32_t n) {
  T* array = zeroedOrNull<T>(n);
  if (n > 0 && array == nullptr) throwStreamPrint(threadData, "out of memory");
  return array;
}

// Counterpart of zeroedOrNull, heapArray and plain malloc. free ignores null, so arrays that were
// not built need no test.
template <class T>
void releaseHeap(T*& array) {
  free(array);
  array = nullptr;
}

// --- owned string values ---------------------------------------------------

bool isSharedLiteral(modelica_string s) {
  // Compares identity, not text. A heap copy that spells "true" differs from the shared literal
  // and has to be freed, whereas passing a shared literal to free would hand it memory that
  // ownedString did not allocate.
  if (s == jex_emptystring || s == jex_string_uninitialized || s == jex_strings_boolString[0] ||
      s == jex_strings_boolString[1]) {
    return true;
  }
  // The length is checked first so that byte 0 exists. That byte then selects the one table entry
  // that could be this string. The cast to unsigned char keeps high bytes in range: 0xE9 gives
  // index 233, where a signed char would give -23.
  if (jex_string_length(s) != 1) return false;
  return s == jex_strings_len1[static_cast<unsigned char>(jex_string_data(s)[0])];
}

// A run-time string of the text on the C heap; the shared literals for
// lengths 0 and 1.
modelica_string ownedString(std::string_view text) {
  if (text.empty()) return jex_emptystring;
  // A lone NUL byte is left out of the shortcut and gets a heap copy. isSharedLiteral still tells
  // it from a table entry, because its address differs.
  if (text.size() == 1 && text[0] != '\0') {
    return jex_strings_len1[static_cast<unsigned char>(text[0])];
  }
  // calloc keeps the bytes behind the header and the text at zero, which matters because
  // stringText later hands such strings to %s.
  auto* header = static_cast<char*>(calloc(1, jex_string_storage_bytes(text.size())));
  if (header == nullptr) jex_do_out_of_memory();
  const uint64_t word = jex_string_header(text.size());
  memcpy(header, &word, sizeof word);
  memcpy(header + sizeof word, text.data(), text.size());
  // The result points into the block, not at its start. releaseOwnedString subtracts the same
  // offset to get back the address that free needs, so the two must change together.
  return header + kStringHeaderOffset;
}

// Undoes ownedString. Null and shared literals are passed over; any other string must have come
// from ownedString, since its address is shifted back and given to free.
void releaseOwnedString(modelica_string s) {
  if (s == nullptr || isSharedLiteral(s)) return;
  free(const_cast<char*>(static_cast<const char*>(s) - kStringHeaderOffset));
}

// A null string reads as empty text, so copying from a slot that was not assigned yet stores the
// shared empty string.
std::string_view textOf(modelica_string s) {
  return s == nullptr ? std::string_view() : jex_string_view(s);
}

void assignText(modelica_string* slot, std::string_view text) {
  // Equal text: the slot keeps its copy, so per-step copies cost no allocation.
  if (*slot != nullptr && textOf(*slot) == text) return;
  // The copy is made before the old string goes, for two reasons: the text may be a view into that
  // very string, and the slot still holds a valid value if the allocation fails.
  modelica_string copy = ownedString(text);
  releaseOwnedString(*slot);
  *slot = copy;
}

// Releases the strings and nulls their slots but keeps the array itself, which the caller releases
// afterwards with releaseTable.
void releaseStrings(modelica_string* strings, int32_t n) {
  if (strings == nullptr) return;
  for (size_t i = 0; i < countOf(n); ++i) releaseRecordString(&strings[i]);
}

// setAllStartToVars gives string variables start texts of their own. They are
// kept in a trailer behind the string-variable descriptors, so the one
// allocation of that array owns them and its release frees them.
char** ownedStartTexts(ModelDescription* model) {
  // With 3 string variables the trailer begins right behind descriptor 2 and holds 3 pointers. Its
  // place depends on nStringVars, so a count changed after the allocation would make this point at
  // the wrong bytes.
  return reinterpret_cast<char**>(model->stringVarDescriptors + countOf(model->nStringVars));
}

// Room per variable is one descriptor plus one trailer pointer. The memory is zeroed, so the
// trailer starts out with null texts, which free accepts. An array allocated in another way must
// not reach ownedStartTexts.
StringVarDescriptor* allocStringVarDescriptors(int32_t n) {
  return static_cast<StringVarDescriptor*>(
      vux_alloc_interface.malloc_zero(countOf(n) * (sizeof(StringVarDescriptor) + sizeof(char*))));
}

// The texts go first, because the pointers to them lie inside the array released last. Only
// trailer texts are freed; a start text that the descriptor got from elsewhere is not touched.
void releaseStringVarDescriptors(ModelDescription* model) {
  if (model->stringVarDescriptors == nullptr) return;
  char** texts = ownedStartTexts(model);
  for (size_t i = 0; i < countOf(model->nStringVars); ++i) free(texts[i]);
  releaseTable(model->stringVarDescriptors);
}

// --- value sets ----------------------------------------------------------

// One set of values of every kind: a time slice, the pre or the old values.
struct ValueArrays {
  // All four are borrowed: copying this struct copies no values, and the lengths have to be taken
  // from the model description that the arrays were built with.
  double* reals;
  int64_t* integers;
  modelica_boolean* booleans;
  modelica_string* strings;
};

ValueArrays valuesOf(TimeSlice* slice) {
  return {slice->realValues, slice->integerValues, slice->booleanValues, slice->stringValues};
}

ValueArrays preValuesOf(SimulationState* state) {
  return {state->realPre, state->integerPre, state->booleanPre, state->stringPre};
}

ValueArrays oldValuesOf(SimulationState* state) {
  return {state->realOld, state->integerOld, state->booleanOld, state->stringOld};
}

template <class T>
void copyArray(const T* from, int32_t n, T* to) {
  // The test keeps memcpy away from the null pointers that stand for empty arrays. The two arrays
  // must not overlap.
  if (n > 0) memcpy(to, from, static_cast<size_t>(n) * sizeof(T));
}

void copyValues(const ModelDescription* model, const ValueArrays& from, const ValueArrays& to) {
  copyArray(from.reals, model->nRealVars, to.reals);
  copyArray(from.integers, model->nIntVars, to.integers);
  copyArray(from.booleans, model->nBoolVars, to.booleans);
  // Strings cannot be copied as raw pointers: two slots would then own one heap block and both
  // would free it.
  for (size_t i = 0; i < countOf(model->nStringVars); ++i) {
    assignRecordString(&to.strings[i], from.strings[i]);
  }
}

void copySlice(const ModelDescription* model, TimeSlice* from, TimeSlice* to) {
  to->time = from->time;
  copyValues(model, valuesOf(from), valuesOf(to));
}

// The copy of one array into two in one pass stays a loop: GCC would
// otherwise split it into two library copies, each reading the array again.
// Every function on the way carries it, so that they inline into each other.
#if defined(__GNUC__) && !defined(__clang__)
#define VUX_ONE_PASS [[gnu::optimize("no-tree-loop-distribute-patterns")]]
#else
#define VUX_ONE_PASS
#endif

// One array into two others in one pass, so that each value is read once.
template <class T>
VUX_ONE_PASS void copyArrayTwice(const T* from, int32_t n, T* __restrict__ to,
                                 T* __restrict__ alsoTo) {
  // __restrict__ promises the compiler that the arrays do not overlap, so the two targets must be
  // different slices and neither may be the source.
  for (size_t k = 0; k < countOf(n); ++k) {
    const T value = from[k];
    to[k] = value;
    alsoTo[k] = value;
  }
}

// copySlice into two slices at once.
VUX_ONE_PASS void copySliceTwice(const ModelDescription* model, TimeSlice* from, TimeSlice* to,
                                 TimeSlice* alsoTo) {
  to->time = from->time;
  alsoTo->time = from->time;
  copyArrayTwice(from->realValues, model->nRealVars, to->realValues, alsoTo->realValues);
  copyArrayTwice(from->integerValues, model->nIntVars, to->integerValues, alsoTo->integerValues);
  copyArrayTwice(from->booleanValues, model->nBoolVars, to->booleanValues, alsoTo->booleanValues);
  // Both targets get a string of their own, and a slot whose text is already equal keeps the one
  // it has.
  for (size_t i = 0; i < countOf(model->nStringVars); ++i) {
    assignRecordString(&to->stringValues[i], from->stringValues[i]);
    assignRecordString(&alsoTo->stringValues[i], from->stringValues[i]);
  }
}

// --- construction and release ----------------------------------------------

void releaseSliceArrays(TimeSlice* slice, int32_t nStrings) {
  // The numeric arrays come from the C heap but the string array comes from the allocator table,
  // hence the two kinds of release. The strings have to go before the array that points to them.
  releaseHeap(slice->realValues);
  releaseHeap(slice->integerValues);
  releaseHeap(slice->booleanValues);
  releaseStrings(slice->stringValues, nStrings);
  releaseTable(slice->stringValues);
}

// Allocates the arrays of one slice and returns them by value. Until the caller has put the slice
// into the ring, no other place knows these pointers, so a failure in here must free them on the
// spot.
TimeSlice buildSlice(const ModelDescription* model, ThreadData* threadData) {
  TimeSlice slice{};
  slice.realValues = zeroedOrNull<double>(model->nRealVars);
  slice.integerValues = zeroedOrNull<int64_t>(model->nIntVars);
  slice.booleanValues = zeroedOrNull<modelica_boolean>(model->nBoolVars);
  try {
    slice.stringValues = tableArray<modelica_string>(model->nStringVars);
  } catch (...) {
    // A count of 0 is right because no string has been assigned yet.
    releaseSliceArrays(&slice, 0);
    throw;
  }
  // A null array is an error only if its count is positive; a model without integers, for example,
  // has a null integer array by design.
  const bool missing = (model->nRealVars > 0 && slice.realValues == nullptr) ||
                       (model->nIntVars > 0 && slice.integerValues == nullptr) ||
                       (model->nBoolVars > 0 && slice.booleanValues == nullptr) ||
                       (model->nStringVars > 0 && slice.stringValues == nullptr);
  if (missing) {
    releaseSliceArrays(&slice, 0);
    throwStreamPrint(threadData, "out of memory");
  }
  return slice;
}

// Frees the texts inside the descriptors and leaves their table alone. The null test covers tables
// that construction did not reach.
template <class Descriptor>
void freeDescriptorTexts(Descriptor* descriptors, int32_t n) {
  if (descriptors == nullptr) return;
  for (size_t i = 0; i < countOf(n); ++i) freeVarInfo(&descriptors[i].info);
}

// A data record without a callback record has no model functions to call.
constexpr ModelCallbacks kNoCallbacks{};

// Fills a record whose counts and start time are already set. Any step may throw, and
// releaseArrays then decides by null pointers what exists, so fields not reached yet must already
// be null when the record comes in. The model's callbacks run only after their tables have been
// allocated.
void build(SimulationData* data, ThreadData* threadData) {
  ModelDescription* model = data->modelDescription;
  SimulationState* state = data->simulationState;
  const ModelCallbacks* callbacks = data->callbacks != nullptr ? data->callbacks : &kNoCallbacks;

  data->timeSliceRing = allocRingBuffer(SIZERINGBUFFER, sizeof(TimeSlice));
  if (data->timeSliceRing == nullptr) {
    throwStreamPrint(threadData, "Your memory is not strong enough for our ringbuffer!");
  }
  for (int i = 0; i < SIZERINGBUFFER; ++i) {
    TimeSlice slice = buildSlice(model, threadData);
    // From here on the arrays belong to the ring's entry, and releaseArrays finds them there even
    // if a later slice fails.
    appendRingData(data->timeSliceRing, &slice);
  }
  data->timeSlices = tableArray<TimeSlice*>(SIZERINGBUFFER);
  // A rotation by 0 moves nothing. The call is needed for the lookup array passed to it, through
  // which the rest of this code reaches the slices by index, with the current one at 0.
  rotateRingBuffer(data->timeSliceRing, 0, reinterpret_cast<void**>(data->timeSlices));

  model->realVarDescriptors = tableArray<RealVarDescriptor>(model->nRealVars);
  model->intVarDescriptors = tableArray<IntVarDescriptor>(model->nIntVars);
  model->boolVarDescriptors = tableArray<BoolVarDescriptor>(model->nBoolVars);
  // The string variables need the allocation with the trailer, because setAllStartToVars replaces
  // their start texts. The string parameters below keep theirs and get a plain table.
  model->stringVarDescriptors = allocStringVarDescriptors(model->nStringVars);
  model->realParamDescriptors = tableArray<RealVarDescriptor>(model->nRealParams);
  model->intParamDescriptors = tableArray<IntVarDescriptor>(model->nIntParams);
  model->boolParamDescriptors = tableArray<BoolVarDescriptor>(model->nBoolParams);
  model->stringParamDescriptors = tableArray<StringVarDescriptor>(model->nStringParams);
  model->realAliasDescriptors = tableArray<AliasDescriptor>(model->nRealAliases);
  model->intAliasDescriptors = tableArray<AliasDescriptor>(model->nIntAliases);
  model->boolAliasDescriptors = tableArray<AliasDescriptor>(model->nBoolAliases);
  model->stringAliasDescriptors = tableArray<AliasDescriptor>(model->nStringAliases);
  model->samples = tableArray<SampleDescriptor>(model->nSamples);

  // Until a sample schedule says otherwise the next event is the start time, so startTime must be
  // set before construction.
  state->nextSampleEvent = state->startTime;
  state->nextSampleTimes = heapArray<double>(threadData, model->nSamples);
  state->samplesActivated = heapArray<modelica_boolean>(threadData, model->nSamples);

  if (model->nBaseClocks >= 1) {
    state->baseClocks = heapArray<BaseClock>(threadData, model->nBaseClocks);
    state->timerList = allocList(sizeof(SyncTimer));
  } else {
    state->baseClocks = nullptr;
    state->timerList = nullptr;
  }

  state->spatialDistributions = allocSpatialDistribution(model->nSpatialDistributions);

  state->nlsLinearSolver = NLS_LS_DEFAULT;
  state->currentContext = kContextAlgebraic;
  state->lsMethod = LS_DEFAULT;
  state->lssMethod = LSS_DEFAULT;
  state->mixedMethod = 1;
  state->nlsMethod = NLS_HOMOTOPY;

  state->zeroCrossings = heapArray<double>(threadData, model->nZeroCrossings);
  state->zeroCrossingsPre = heapArray<double>(threadData, model->nZeroCrossings);
  state->relations = heapArray<modelica_boolean>(threadData, model->nRelations);
  state->relationsPre = heapArray<modelica_boolean>(threadData, model->nRelations);
  state->storedRelations = heapArray<modelica_boolean>(threadData, model->nRelations);
  state->mathEventValues = nullptr;
  // Unlike its neighbours this array is not zero-filled, so an entry has no meaning before it is
  // written.
  if (model->nMathEvents > 0) {
    state->mathEventValues =
        static_cast<double*>(malloc(countOf(model->nMathEvents) * sizeof(double)));
    if (state->mathEventValues == nullptr) throwStreamPrint(threadData, "out of memory");
  }

  // The old and pre arrays have the same counts as a slice, which lets copyValues move a set
  // between any two of the three.
  state->realOld = heapArray<double>(threadData, model->nRealVars);
  state->integerOld = heapArray<int64_t>(threadData, model->nIntVars);
  state->booleanOld = heapArray<modelica_boolean>(threadData, model->nBoolVars);
  state->stringOld = tableArray<modelica_string>(model->nStringVars);
  state->realPre = heapArray<double>(threadData, model->nRealVars);
  state->integerPre = heapArray<int64_t>(threadData, model->nIntVars);
  state->booleanPre = heapArray<modelica_boolean>(threadData, model->nBoolVars);
  state->stringPre = tableArray<modelica_string>(model->nStringVars);
  state->realParameters = heapArray<double>(threadData, model->nRealParams);
  state->integerParameters = heapArray<int64_t>(threadData, model->nIntParams);
  state->booleanParameters = heapArray<modelica_boolean>(threadData, model->nBoolParams);
  state->stringParameters = tableArray<modelica_string>(model->nStringParams);
  state->inputs = heapArray<double>(threadData, model->nInputs);
  state->outputs = heapArray<double>(threadData, model->nOutputs);

  state->mixedSystems = nullptr;
  state->linearSystems = nullptr;
  state->nonlinearSystems = nullptr;
  state->stateSets = nullptr;
  // The table is zero-filled first and then handed to the model's callback to complete. Without a
  // callback the records stay zero. The linear and nonlinear systems and the state sets follow the
  // same pattern.
  if (model->nMixedSystems != 0) {
    state->mixedSystems = tableArray<MixedSystemRecord>(model->nMixedSystems);
    if (callbacks->initialMixedSystem != nullptr) {
      callbacks->initialMixedSystem(model->nMixedSystems, state->mixedSystems);
    }
  }
  if (model->nLinearSystems != 0) {
    state->linearSystems = tableArray<LinearSystemRecord>(model->nLinearSystems);
    if (callbacks->initialLinearSystem != nullptr) {
      callbacks->initialLinearSystem(model->nLinearSystems, state->linearSystems);
    }
  }
  if (model->nNonlinearSystems != 0) {
    state->nonlinearSystems = tableArray<NonlinearSystemRecord>(model->nNonlinearSystems);
    if (callbacks->initialNonLinearSystem != nullptr) {
      callbacks->initialNonLinearSystem(model->nNonlinearSystems, state->nonlinearSystems);
    }
  }
  if (model->nStateSets != 0) {
    state->stateSets = tableArray<StateSetRecord>(model->nStateSets);
    if (callbacks->initializeStateSets != nullptr) {
      callbacks->initializeStateSets(model->nStateSets, state->stateSets, data);
    }
  }
  // Allocated for every model, also for one whose callbacks do not fill it.
  state->daeModeData = tableArray<DAEModeData>(1);
  if (callbacks->initializeDAEmodeData != nullptr) {
    callbacks->initializeDAEmodeData(data, state->daeModeData);
  }

  state->analyticJacobians = tableArray<AnalyticJacobian>(model->nJacobians);
  model->infoFile.functions = nullptr;
  model->infoFile.equations = nullptr;

  // Allocated without heapArray because a failure here has an error text of its own.
  state->externalObjects = zeroedOrNull<void*>(model->nExternalObjects);
  if (model->nExternalObjects > 0 && state->externalObjects == nullptr) {
    throwStreamPrint(threadData, "error allocating external objects");
  }

  state->lambda = 1.0;
  state->initial = 0;
  state->discreteCall = 0;
  state->sampleEventPending = 0;
  state->solvingSystem = 0;
  state->noThrowDivZero = 0;
  state->assertsAsInfo = 0;
  state->assertViolated = 0;
  state->odeCalls = 0;
  state->eventIterations = 0;
  state->zeroCrossingEquationCalls = 0;
  state->zeroCrossingCalls = 0;
  state->algebraicCalls = 0;

  // Zero-filled although nothing reads an entry before it is set: a failure
  // half-way then leaves nothing for the release to mistake for a ring.
  state->delayBuffers = zeroedOrNull<RingBuffer*>(model->nDelays);
  if (model->nDelays > 0 && state->delayBuffers == nullptr) {
    throwStreamPrint(threadData, "out of memory");
  }
  for (size_t i = 0; i < countOf(model->nDelays); ++i) {
    // An entry is a pair of doubles, 16 bytes with the usual 8-byte double.
    state->delayBuffers[i] = allocRingBuffer(kDelayBufferCapacity, 2 * sizeof(double));
  }

  // Placed after the callbacks: by now the tables for the state sets and the analytic Jacobians
  // exist and the state set records have been filled.
  initializeStateSetJacobians(data, threadData);

  // Without the flag these three pointers are not written, yet releaseArrays releases them in any
  // case, so they have to be null in the incoming record.
  if (vux_flag[FLAG_IDA_SENSITIVITY]) {
    state->sensitivityParamIndexes = heapArray<int32_t>(threadData, model->nSensitivityParams);
    // The sensitivity variables include the parameters: 12 variables with 3 parameters give a
    // matrix of 9 values, while the descriptors below cover all 12.
    state->sensitivityMatrix =
        heapArray<double>(threadData, model->nSensitivityVars - model->nSensitivityParams);
    model->sensitivityParamDescriptors = tableArray<RealVarDescriptor>(model->nSensitivityVars);
  }
}

// Everything but the info file; safe on a record that was only partly built
// (every array is none until it is built and again once it is released).
void releaseArrays(SimulationData* data) {
  ModelDescription* model = data->modelDescription;
  SimulationState* state = data->simulationState;

  // The arrays of the slices must be freed before the ring, whose entries hold the pointers to
  // them. The lookup array itself only points into the ring.
  if (data->timeSlices != nullptr) {
    for (int i = 0; i < SIZERINGBUFFER; ++i) {
      releaseSliceArrays(data->timeSlices[i], model->nStringVars);
    }
  } else if (data->timeSliceRing != nullptr) {
    // Construction stopped before the lookup array: the slices built so far.
    for (int32_t i = 0; i < ringBufferLength(data->timeSliceRing); ++i) {
      releaseSliceArrays(static_cast<TimeSlice*>(getRingData(data->timeSliceRing, i)),
                         model->nStringVars);
    }
  }
  releaseTable(data->timeSlices);
  if (data->timeSliceRing != nullptr) freeRingBuffer(data->timeSliceRing);
  data->timeSliceRing = nullptr;

  // Without the model's variable descriptions the descriptors own their texts.
  const bool ownTexts = data->callbacks == nullptr || data->callbacks->read_input_fmu == nullptr;
  if (ownTexts) {
    // Texts come before tables throughout, since they are reached through the descriptors. When
    // the model does provide its variable descriptions, the texts are not ours and stay untouched.
    freeDescriptorTexts(model->realVarDescriptors, model->nRealVars);
    freeDescriptorTexts(model->intVarDescriptors, model->nIntVars);
    freeDescriptorTexts(model->boolVarDescriptors, model->nBoolVars);
    freeDescriptorTexts(model->stringVarDescriptors, model->nStringVars);
    freeDescriptorTexts(model->realParamDescriptors, model->nRealParams);
    freeDescriptorTexts(model->intParamDescriptors, model->nIntParams);
    freeDescriptorTexts(model->boolParamDescriptors, model->nBoolParams);
    freeDescriptorTexts(model->stringParamDescriptors, model->nStringParams);
    freeDescriptorTexts(model->realAliasDescriptors, model->nRealAliases);
    freeDescriptorTexts(model->intAliasDescriptors, model->nIntAliases);
    freeDescriptorTexts(model->boolAliasDescriptors, model->nBoolAliases);
    freeDescriptorTexts(model->stringAliasDescriptors, model->nStringAliases);
  }
  releaseTable(model->realVarDescriptors);
  releaseTable(model->intVarDescriptors);
  releaseTable(model->boolVarDescriptors);
  // Not a plain releaseTable: that would drop the trailer and leak the start texts it points to.
  releaseStringVarDescriptors(model);
  releaseTable(model->realParamDescriptors);
  releaseTable(model->intParamDescriptors);
  releaseTable(model->boolParamDescriptors);
  releaseTable(model->stringParamDescriptors);
  releaseTable(model->realAliasDescriptors);
  releaseTable(model->intAliasDescriptors);
  releaseTable(model->boolAliasDescriptors);
  releaseTable(model->stringAliasDescriptors);

  releaseTable(model->samples);
  releaseHeap(state->nextSampleTimes);
  releaseHeap(state->samplesActivated);
  releaseHeap(state->baseClocks);
  // The list is null for a model without base clocks, so freeList is also called with null.
  freeList(state->timerList);
  state->timerList = nullptr;

  // Needs the count to walk the entries. The array holding them is freed separately by the next
  // line.
  freeSpatialDistribution(state->spatialDistributions, model->nSpatialDistributions);
  releaseHeap(state->spatialDistributions);
  releaseHeap(state->zeroCrossings);
  releaseHeap(state->zeroCrossingsPre);
  releaseHeap(state->relations);
  releaseHeap(state->relationsPre);
  releaseHeap(state->storedRelations);
  releaseHeap(state->mathEventValues);
  releaseHeap(state->realOld);
  releaseHeap(state->integerOld);
  releaseHeap(state->booleanOld);
  // The count must be the one used in build: a smaller one would leak strings, a larger one would
  // read behind the array.
  releaseStrings(state->stringOld, model->nStringVars);
  releaseTable(state->stringOld);
  releaseHeap(state->realPre);
  releaseHeap(state->integerPre);
  releaseHeap(state->booleanPre);
  releaseStrings(state->stringPre, model->nStringVars);
  releaseTable(state->stringPre);
  releaseHeap(state->realParameters);
  releaseHeap(state->integerParameters);
  releaseHeap(state->booleanParameters);
  releaseStrings(state->stringParameters, model->nStringParams);
  releaseTable(state->stringParameters);

  releaseTable(state->mixedSystems);
  releaseTable(state->linearSystems);
  releaseTable(state->nonlinearSystems);
  releaseTable(state->analyticJacobians);
  releaseTable(state->daeModeData);
  releaseHeap(state->inputs);
  releaseHeap(state->outputs);
  releaseHeap(state->externalObjects);

  if (state->delayBuffers != nullptr) {
    for (size_t i = 0; i < countOf(model->nDelays); ++i) {
      // An entry is null when construction stopped between two delays; the zero-filled array makes
      // that visible.
      if (state->delayBuffers[i] != nullptr) freeRingBuffer(state->delayBuffers[i]);
    }
  }
  releaseHeap(state->delayBuffers);

  // freeStateSetData works through the record, so it has to run while the stateSets table is still
  // in place.
  if (state->stateSets != nullptr) freeStateSetData(data);
  releaseTable(state->stateSets);

  releaseHeap(state->sensitivityParamIndexes);
  releaseHeap(state->sensitivityMatrix);
  // The table exists only if the sensitivity flag was set during construction; otherwise
  // freeDescriptorTexts returns at once.
  if (ownTexts) freeDescriptorTexts(model->sensitivityParamDescriptors, model->nSensitivityVars);
  releaseTable(model->sensitivityParamDescriptors);
}

// --- prints ----------------------------------------------------------------

const char* nameOf(const VarInfo& info) { return info.name != nullptr ? info.name : ""; }

const char* boolText(modelica_boolean b) { return b ? "true" : "false"; }

// A string slot is null until its first assignment, and %s must not receive null, so such a slot
// prints as empty text.
const char* stringText(modelica_string s) { return s != nullptr ? jex_string_data(s) : ""; }

}  // namespace

// Stores a copy of the value's text, so the slot and the value have separate lifetimes. A null
// value becomes the shared empty string. The slot must hold null or a string that
// releaseRecordString could release.
void assignRecordString(modelica_string* slot, modelica_string value) {
  assignText(slot, textOf(value));
}

// A shared literal is merely forgotten, a heap copy is freed. The null left behind allows the slot
// to be assigned or released again.
void releaseRecordString(modelica_string* slot) {
  releaseOwnedString(*slot);
  *slot = nullptr;
}

// Either the record is completely built, or everything allocated so far is released, the array
// pointers are null again and the error goes on to the caller.
void initializeDataStruc(SimulationData* data, ThreadData* threadData) {
  try {
    build(data, threadData);
  } catch (...) {
    releaseArrays(data);
    throw;
  }
}

// Frees what the records point to, not the model description or the state themselves. The info
// file is handled here and not in releaseArrays, so a failed construction leaves it alone.
void deInitializeDataStruc(SimulationData* data) {
  releaseArrays(data);
  modelInfoDeinit(&data->modelDescription->infoFile);
}

// Takes the values of the current slice but not its time, as the pre values have no time of their
// own.
void storePreValues(SimulationData* data) {
  copyValues(data->modelDescription, valuesOf(data->timeSlices[0]),
             preValuesOf(data->simulationState));
}

VUX_ONE_PASS void overwriteOldSimulationData(SimulationData* data) {
  const int32_t n = ringBufferLength(data->timeSliceRing);
  const ModelDescription* model = data->modelDescription;
  TimeSlice* current = data->timeSlices[0];
  // Each slice in turn would take the one before it, which by then equals
  // the current one: every slice takes the current one instead, two slices
  // (the whole ring of three) in one pass.
  int32_t i = 1;
  // With three slices this runs once, for slices 1 and 2, and i ends at 3. With four it also runs
  // once and leaves slice 3 to the single copy below.
  for (; i + 1 < n; i += 2) {
    copySliceTwice(model, current, data->timeSlices[i], data->timeSlices[i + 1]);
  }
  if (i < n) copySlice(model, current, data->timeSlices[i]);
}

// Moves the history one place towards the present and drops the current values: slices A, B, C
// become B, C, C. The loop must go upwards. Going down, slice 1 would be overwritten with C before
// slice 0 could take B, giving C, C, C.
void restoreExtrapolationDataOld(SimulationData* data) {
  const int32_t n = ringBufferLength(data->timeSliceRing);
  for (int32_t i = 1; i < n; ++i) {
    copySlice(data->modelDescription, data->timeSlices[i], data->timeSlices[i - 1]);
  }
}

// Discards the present parameter values in favour of the descriptors' start values.
void setAllParamsToStart(SimulationData* data) {
  const ModelDescription* model = data->modelDescription;
  SimulationState* state = data->simulationState;
  for (size_t i = 0; i < countOf(model->nRealParams); ++i) {
    state->realParameters[i] = model->realParamDescriptors[i].start;
  }
  for (size_t i = 0; i < countOf(model->nIntParams); ++i) {
    state->integerParameters[i] = model->intParamDescriptors[i].start;
  }
  for (size_t i = 0; i < countOf(model->nBoolParams); ++i) {
    state->booleanParameters[i] = model->boolParamDescriptors[i].start;
  }
  for (size_t i = 0; i < countOf(model->nStringParams); ++i) {
    const char* start = model->stringParamDescriptors[i].start;
    // The slot gets its own copy, so the descriptor's text can change or be freed later. A missing
    // start text counts as empty.
    assignText(&state->stringParameters[i], start != nullptr ? start : "");
  }
}

// Touches slice 0 only. The older slices and the pre values keep their contents until
// copyStartValuestoInitValues spreads the new ones.
void setAllVarsToStart(SimulationData* data) {
  const ModelDescription* model = data->modelDescription;
  TimeSlice* current = data->timeSlices[0];
  for (size_t i = 0; i < countOf(model->nRealVars); ++i) {
    current->realValues[i] = model->realVarDescriptors[i].start;
  }
  for (size_t i = 0; i < countOf(model->nIntVars); ++i) {
    current->integerValues[i] = model->intVarDescriptors[i].start;
  }
  for (size_t i = 0; i < countOf(model->nBoolVars); ++i) {
    current->booleanValues[i] = model->boolVarDescriptors[i].start;
  }
  for (size_t i = 0; i < countOf(model->nStringVars); ++i) {
    const char* start = model->stringVarDescriptors[i].start;
    assignText(&current->stringValues[i], start != nullptr ? start : "");
  }
}

// The order matters: the last two calls read slice 0, which setAllVarsToStart has to fill first.
// Afterwards the current slice, the pre values and the older slices agree. The time is not set
// here, so the older slices take whatever time slice 0 has.
void copyStartValuestoInitValues(SimulationData* data) {
  setAllParamsToStart(data);
  setAllVarsToStart(data);
  storePreValues(data);
  overwriteOldSimulationData(data);
}

// The reverse of setAllVarsToStart: the current values become the start values, so a later reset
// returns to this point. Parameters are not written back.
void setAllStartToVars(SimulationData* data) {
  ModelDescription* model = data->modelDescription;
  const TimeSlice* current = data->timeSlices[0];
  for (size_t i = 0; i < countOf(model->nRealVars); ++i) {
    model->realVarDescriptors[i].start = current->realValues[i];
  }
  for (size_t i = 0; i < countOf(model->nIntVars); ++i) {
    model->intVarDescriptors[i].start = current->integerValues[i];
  }
  for (size_t i = 0; i < countOf(model->nBoolVars); ++i) {
    model->boolVarDescriptors[i].start = current->booleanValues[i];
  }
  char** ownedTexts = ownedStartTexts(model);
  for (size_t i = 0; i < countOf(model->nStringVars); ++i) {
    StringVarDescriptor& descriptor = model->stringVarDescriptors[i];
    const std::string_view text = textOf(current->stringValues[i]);
    // An equal start text stays in place, whether it came with the descriptor or from an earlier
    // call, which saves an allocation. A null start gets a copy even if the value is empty.
    if (descriptor.start != nullptr && text == descriptor.start) continue;
    auto* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy == nullptr) jex_do_out_of_memory();
    memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    // Frees the copy made by an earlier call, or nothing the first time. A start text from
    // elsewhere is replaced but not freed, since it is not in the trailer. Both pointers are then
    // redirected, so the descriptor does not keep the freed text.
    free(ownedTexts[i]);
    ownedTexts[i] = copy;
    descriptor.start = copy;
  }
}

// Keeps one saved state, time included; a second call overwrites the first.
void storeOldValues(SimulationData* data) {
  SimulationState* state = data->simulationState;
  state->oldTime = data->timeSlices[0]->time;
  copyValues(data->modelDescription, valuesOf(data->timeSlices[0]), oldValuesOf(state));
}

// Expects an earlier storeOldValues. The saved set is only read, so the same state can be restored
// more than once, for instance after several rejected attempts. Only slice 0 changes.
void restoreOldValues(SimulationData* data) {
  SimulationState* state = data->simulationState;
  data->timeSlices[0]->time = state->oldTime;
  copyValues(data->modelDescription, oldValuesOf(state), valuesOf(data->timeSlices[0]));
}

void copyRingBufferSimulationData(SimulationData* data, ThreadData* threadData,
                                  TimeSlice** destData, RingBuffer* destRing) {
  const int32_t n = ringBufferLength(data->timeSliceRing);
  // The destination ring serves just for this check. The copy itself goes through destData, which
  // must therefore be the lookup array of that ring, with its slices allocated for the same model
  // counts.
  if (ringBufferLength(destRing) != n) {
    throwStreamPrint(threadData, "copy ring buffer failed, because of different sizes.");
  }
  for (int32_t i = 0; i < n; ++i) {
    // Slices correspond by lookup index, current to current, and the strings are copied by text,
    // so the two rings share no memory afterwards.
    copySlice(data->modelDescription, data->timeSlices[i], destData[i]);
  }
}

// Returns 1 if the model has samples and 0 if not; in the second case the caller's variable is
// left as it was.
int getNextSampleTimeFMU(SimulationData* data, double* nextSampleTime) {
  if (data->modelDescription->nSamples <= 0) return 0;
  infoStreamPrint(LOG_EVENTS, 0, "Next event time = %f", data->simulationState->nextSampleEvent);
  *nextSampleTime = data->simulationState->nextSampleEvent;
  return 1;
}

// Shows one slice, chosen by its lookup index, next to the pre values. There is just one set of
// pre values, so the same ones appear for every segment.
void printAllVars(SimulationData* data, int ringSegment, int stream) {
  if (!useStream[stream]) return;
  const ModelDescription* model = data->modelDescription;
  const SimulationState* state = data->simulationState;
  const TimeSlice* slice = data->timeSlices[ringSegment];
  const size_t nStates = countOf(model->nStates);
  const size_t nReals = countOf(model->nRealVars);

  infoStreamPrint(stream, 1, "Print values for buffer segment %d regarding point in time : %g",
                  ringSegment, slice->time);
  auto printReals = [&](const char* title, size_t from, size_t to) {
    infoStreamPrint(stream, 1, "%s", title);
    // The upper bound is cut to the number of reals, so a range that reaches beyond the array
    // prints what exists and no more.
    for (size_t i = from; i < std::min(to, nReals); ++i) {
      infoStreamPrint(stream, 0, "%ld: %s = %g (pre: %g)", static_cast<long>(i + 1),
                      nameOf(model->realVarDescriptors[i].info), slice->realValues[i],
                      state->realPre[i]);
    }
    messageClose(stream);
  };
  // The reals are laid out as states, their derivatives, then the rest. With 2 states and 7 reals
  // the blocks cover indexes 0 to 1, 2 to 3 and 4 to 6, printed as numbers 1 to 7.
  printReals("states variables", 0, nStates);
  printReals("derivatives variables", nStates, 2 * nStates);
  printReals("other real values", 2 * nStates, nReals);

  infoStreamPrint(stream, 1, "integer variables");
  for (size_t i = 0; i < countOf(model->nIntVars); ++i) {
    infoStreamPrint(stream, 0, "%ld: %s = %" PRId64 " (pre: %" PRId64 ")", static_cast<long>(i + 1),
                    nameOf(model->intVarDescriptors[i].info), slice->integerValues[i],
                    state->integerPre[i]);
  }
  messageClose(stream);

  infoStreamPrint(stream, 1, "boolean variables");
  for (size_t i = 0; i < countOf(model->nBoolVars); ++i) {
    infoStreamPrint(stream, 0, "%ld: %s = %s (pre: %s)", static_cast<long>(i + 1),
                    nameOf(model->boolVarDescriptors[i].info), boolText(slice->booleanValues[i]),
                    boolText(state->booleanPre[i]));
  }
  messageClose(stream);

  infoStreamPrint(stream, 1, "string variables");
  for (size_t i = 0; i < countOf(model->nStringVars); ++i) {
    infoStreamPrint(stream, 0, "%ld: %s = %s (pre: %s)", static_cast<long>(i + 1),
                    nameOf(model->stringVarDescriptors[i].info), stringText(slice->stringValues[i]),
                    stringText(state->stringPre[i]));
  }
  messageClose(stream);

  // Ends the outer block opened by the segment heading. Every print with 1 as its second argument
  // needs such a close, or later messages would stay nested.
  messageClose(stream);
}

// Prints start value and present value side by side. A kind without parameters is left out
// together with its heading, whereas printAllVars prints its headings even when empty.
void printParameters(SimulationData* data, int stream) {
  if (!useStream[stream]) return;
  const ModelDescription* model = data->modelDescription;
  const SimulationState* state = data->simulationState;

  infoStreamPrint(stream, 1, "parameter values");
  if (model->nRealParams > 0) {
    infoStreamPrint(stream, 1, "real parameters");
    for (size_t i = 0; i < countOf(model->nRealParams); ++i) {
      const RealVarDescriptor& d = model->realParamDescriptors[i];
      infoStreamPrint(stream, 0, "[%ld] parameter Real %s(start=%g, fixed=%s) = %g",
                      static_cast<long>(i + 1), nameOf(d.info), d.start, boolText(d.fixed),
                      state->realParameters[i]);
    }
    messageClose(stream);
  }
  if (model->nIntParams > 0) {
    infoStreamPrint(stream, 1, "integer parameters");
    for (size_t i = 0; i < countOf(model->nIntParams); ++i) {
      const IntVarDescriptor& d = model->intParamDescriptors[i];
      infoStreamPrint(stream, 0,
                      "[%ld] parameter Integer %s(start=%" PRId64 ", fixed=%s) = %" PRId64,
                      static_cast<long>(i + 1), nameOf(d.info), d.start, boolText(d.fixed),
                      state->integerParameters[i]);
    }
    messageClose(stream);
  }
  if (model->nBoolParams > 0) {
    infoStreamPrint(stream, 1, "boolean parameters");
    for (size_t i = 0; i < countOf(model->nBoolParams); ++i) {
      const BoolVarDescriptor& d = model->boolParamDescriptors[i];
      infoStreamPrint(stream, 0, "[%ld] parameter Boolean %s(start=%s, fixed=%s) = %s",
                      static_cast<long>(i + 1), nameOf(d.info), boolText(d.start),
                      boolText(d.fixed), boolText(state->booleanParameters[i]));
    }
    messageClose(stream);
  }
  if (model->nStringParams > 0) {
    infoStreamPrint(stream, 1, "string parameters");
    for (size_t i = 0; i < countOf(model->nStringParams); ++i) {
      const StringVarDescriptor& d = model->stringParamDescriptors[i];
      infoStreamPrint(stream, 0, "[%ld] parameter String %s(start=\"%s\") = \"%s\"",
                      static_cast<long>(i + 1), nameOf(d.info), d.start != nullptr ? d.start : "",
                      stringText(state->stringParameters[i]));
    }
    messageClose(stream);
  }
  messageClose(stream);
}

void printSparseStructure(const SparsePattern* pattern, int rows, int columns, int stream,
                          const char* name) {
  if (!useStream[stream]) return;
  if (pattern == nullptr || rows <= 0 || columns <= 0) {
    infoStreamPrint(stream, 0, "No sparse strucutre available for \"%s\".", name);
    return;
  }
  // Two characters per column, a mark and a space. For 5 columns the width is 10 and 14 bytes are
  // allocated; the text ends at index 10 at the latest, where the terminator still fits.
  const size_t width = 2 * static_cast<size_t>(columns);
  auto* line = static_cast<char*>(vux_alloc_interface.malloc_atomic(width + 4));

  infoStreamPrint(stream, 1, "Sparse structure of %s [size: %ux%u]", name,
                  static_cast<unsigned>(rows), static_cast<unsigned>(columns));
  infoStreamPrint(stream, 0, "%u nonzero elements", static_cast<unsigned>(pattern->nonZeroCount));
  infoStreamPrint(stream, 1, "Transposed sparse structure (rows: states)");
  for (int r = 0; r < rows; ++r) {
    size_t length = 0;
    // Row r owns the entries from columnStarts[r] up to but not including columnStarts[r + 1], so
    // the pattern needs rows + 1 start values.
    int32_t k = pattern->columnStarts[r];
    const int32_t end = pattern->columnStarts[r + 1];
    // Positions stop at the column count, so a malformed pattern cannot write
    // past the line.
    for (int32_t position = 0; k < end && length < width; ++position) {
      // Walks positions and entries together, taking an entry when its position comes up. Entries
      // 1 and 3 give blank, star, blank, star, each followed by a space. The indexes of a row must
      // rise strictly: one already passed is not matched any more, and the rest of the line fills
      // with blanks.
      if (pattern->rowIndexes[k] == position) {
        line[length++] = '*';
        ++k;
      } else {
        line[length++] = ' ';
      }
      line[length++] = ' ';
    }
    line[length] = '\0';
    infoStreamPrint(stream, 0, "%s", line);
  }
  messageClose(stream);
  messageClose(stream);
}

// Reads the slices from the ring that is passed in, not through the lookup array, so it also works
// for another ring whose slices were built for this model. String values are not printed.
void printRingBufferSimulationData(RingBuffer* rb, SimulationData* data) {
  if (!useStream[LOG_STDOUT]) return;
  const ModelDescription* model = data->modelDescription;
  for (int32_t j = 0; j < ringBufferLength(rb); ++j) {
    const auto* slice = static_cast<const TimeSlice*>(getRingData(rb, j));
    infoStreamPrint(LOG_STDOUT, 1, "Time: %g ", slice->time);

    infoStreamPrint(LOG_STDOUT, 1, "RingBuffer Real Variable");
    for (size_t i = 0; i < countOf(model->nRealVars); ++i) {
      infoStreamPrint(LOG_STDOUT, 0, "%ld: %s = %g ", static_cast<long>(i + 1),
                      nameOf(model->realVarDescriptors[i].info), slice->realValues[i]);
    }
    messageClose(LOG_STDOUT);

    infoStreamPrint(LOG_STDOUT, 1, "RingBuffer Integer Variable");
    for (size_t i = 0; i < countOf(model->nIntVars); ++i) {
      infoStreamPrint(LOG_STDOUT, 0, "%ld: %s = %" PRId64 " ", static_cast<long>(i + 1),
                      nameOf(model->intVarDescriptors[i].info), slice->integerValues[i]);
    }
    messageClose(LOG_STDOUT);

    infoStreamPrint(LOG_STDOUT, 1, "RingBuffer Boolean Variable");
    for (size_t i = 0; i < countOf(model->nBoolVars); ++i) {
      infoStreamPrint(LOG_STDOUT, 0, "%ld: %s = %s ", static_cast<long>(i + 1),
                      nameOf(model->boolVarDescriptors[i].info), boolText(slice->booleanValues[i]));
    }
    messageClose(LOG_STDOUT);

    messageClose(LOG_STDOUT);
  }
}
