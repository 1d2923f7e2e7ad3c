#pragma once
// Construction and release of the simulation data record, the copies between
// start attributes, current, pre, old and parameter values, and the debug
// prints of values, parameters and sparsity patterns.
//
// String values: every string slot of the record (time slices, pre, old and
// parameter values) holds either a shared literal (empty or one character) or
// a C-heap copy that the slot owns; pool strings would not outlive the
// interface call that made them. Copies between slots duplicate the text, a
// replaced value releases its old copy, and deInitializeDataStruc releases
// the rest. Code that writes a string slot uses assignRecordString.
#include "simulation/simulation_data.h"
#include "util/base_types.h"

struct ThreadData;
struct RingBuffer;
struct SparsePattern;

// Builds every array and record of the data from the counts of its
// ModelDescription; the counts, names and `callbacks` are already set. On an
// error nothing built here is left allocated.
void initializeDataStruc(SimulationData* data, ThreadData* threadData);
// Releases what initializeDataStruc built; the records themselves stay.
void deInitializeDataStruc(SimulationData* data);

void storePreValues(SimulationData* data);
// Makes every older slice equal to the current one.
void overwriteOldSimulationData(SimulationData* data);
void setAllParamsToStart(SimulationData* data);
void setAllVarsToStart(SimulationData* data);
// setAllParamsToStart, setAllVarsToStart, storePreValues and
// overwriteOldSimulationData.
void copyStartValuestoInitValues(SimulationData* data);
// Current values become the variables' start attributes.
void setAllStartToVars(SimulationData* data);
void storeOldValues(SimulationData* data);
void restoreOldValues(SimulationData* data);
// Steps the ring back by one slice.
void restoreExtrapolationDataOld(SimulationData* data);
// Copies every slice into the destination slice of the same position; raises
// when the destination ring has another length. The destination's string
// slots follow the ownership rule above.
void copyRingBufferSimulationData(SimulationData* data, ThreadData* threadData,
                                  TimeSlice** destData, RingBuffer* destRing);
// 1 with the next sample time in `nextSampleTime`, 0 without samples.
int getNextSampleTimeFMU(SimulationData* data, double* nextSampleTime);

void printAllVars(SimulationData* data, int ringSegment, int stream);
void printParameters(SimulationData* data, int stream);
void printSparseStructure(const SparsePattern* pattern, int rows, int columns, int stream,
                          const char* name);
void printRingBufferSimulationData(RingBuffer* rb, SimulationData* data);

// Puts an owned copy of `value` into the string slot and releases the slot's
// previous copy; null counts as the empty string.
void assignRecordString(modelica_string* slot, modelica_string value);
// Releases the slot's copy (literals are not released) and clears the slot.
void releaseRecordString(modelica_string* slot);
