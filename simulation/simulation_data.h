/*
 * Splits a model instance into what is described and what is computed. ModelDescription holds the
 * descriptors, names and counts, SimulationState the working values and solver records, and each
 * TimeSlice the variable values at one time. SimulationData ties these together by pointer and
 * adds the callbacks. initializeDataStruc builds the arrays from the counts, so the counts have to
 * be filled in first. Code such as the spatial distribution functions takes a SimulationData and
 * finds the current time and its own records through it.
 */
#pragma once
// The one record through which the run time, the model and the interface
// share the state of a model instance.
#include <cstdint>

#include "simulation/system_records.h"
#include "util/base_types.h"
#include "util/var_info.h"

struct RingBuffer;
struct LinkedList;
struct ModelCallbacks;

// Number of time slices in the ring.
inline constexpr int SIZERINGBUFFER = 3;

// Serves variables, parameters and sensitivity parameters alike; ModelDescription keeps a separate
// array of it for each.
struct RealVarDescriptor {
  VarInfo info;
  const char* unit;
  const char* displayUnit;
  double min;
  double max;
  modelica_boolean fixed;
  modelica_boolean useNominal;
  double nominal;
  double start;
};

// The limits and the start value are 64 bits wide, like the integer values in TimeSlice, so a
// start value is copied there without narrowing.
struct IntVarDescriptor {
  VarInfo info;
  int64_t min;
  int64_t max;
  modelica_boolean fixed;
  int64_t start;
};

struct BoolVarDescriptor {
  VarInfo info;
  modelica_boolean fixed;
  modelica_boolean start;
};

struct StringVarDescriptor {
  VarInfo info;
  const char* start;
};

// One layout for all four value types; the type follows from which ModelDescription array the
// entry stands in, not from the entry itself.
struct AliasDescriptor {
  VarInfo info;
  int32_t negate;
  int32_t nameID;
  int32_t aliasType;
  modelica_boolean filterOutput;
};

struct SampleDescriptor {
  int32_t index;
  double start;
  double interval;
};

// The model's info file and what was read from it.
struct ModelInfoFile {
  const char* fileName;
  char* text;
  uint64_t length;
  int32_t nFunctions;
  int32_t nEquations;
  int32_t nProfileBlocks;
  FunctionInfo* functions;
  EquationInfo* equations;
};

// Values at a single time, one array for each value type. The string slots follow the ownership
// rule of assignRecordString, so a plain pointer assignment would leak or share a copy.
struct TimeSlice {
  double time;
  double* realValues;
  int64_t* integerValues;
  modelica_boolean* booleanValues;
  modelica_string* stringValues;
};

struct ModelDescription {
  RealVarDescriptor* realVarDescriptors;
  IntVarDescriptor* intVarDescriptors;
  BoolVarDescriptor* boolVarDescriptors;
  StringVarDescriptor* stringVarDescriptors;
  RealVarDescriptor* realParamDescriptors;
  IntVarDescriptor* intParamDescriptors;
  BoolVarDescriptor* boolParamDescriptors;
  StringVarDescriptor* stringParamDescriptors;
  AliasDescriptor* realAliasDescriptors;
  AliasDescriptor* intAliasDescriptors;
  AliasDescriptor* boolAliasDescriptors;
  AliasDescriptor* stringAliasDescriptors;
  RealVarDescriptor* sensitivityParamDescriptors;
  // Embedded by value, unlike the descriptor arrays around it, so it exists as long as the
  // ModelDescription does.
  ModelInfoFile infoFile;
  const char* modelName;
  const char* modelFilePrefix;
  const char* modelGuid;
  const char* resourcesDir;
  int32_t nSamples;
  SampleDescriptor* samples;
  // Changing one of these counts after initializeDataStruc resizes nothing; loops that use it
  // would then run past the arrays or stop short.
  int32_t nBaseClocks;
  int32_t nStates;
  int32_t nRealVars;
  int32_t nDiscreteReals;
  int32_t nIntVars;
  int32_t nBoolVars;
  int32_t nStringVars;
  int32_t nRealParams;
  int32_t nIntParams;
  int32_t nBoolParams;
  int32_t nStringParams;
  int32_t nInputs;
  int32_t nOutputs;
  int32_t nZeroCrossings;
  int32_t nRelations;
  int32_t nMathEvents;
  int32_t nDelays;
  int32_t nSpatialDistributions;
  int32_t nExternalObjects;
  int32_t nMixedSystems;
  int32_t nLinearSystems;
  int32_t nNonlinearSystems;
  int32_t nStateSets;
  int32_t nRealAliases;
  int32_t nIntAliases;
  int32_t nBoolAliases;
  int32_t nStringAliases;
  int32_t nJacobians;
  int32_t nSensitivityVars;
  int32_t nSensitivityParams;
};

// Left empty by this model (no DAE mode).
struct DAEModeData {
  int32_t nResidualVars;
  int32_t nAlgebraicDAEVars;
  int32_t nAuxiliaryVars;
  double* residualVars;
  double* auxiliaryVars;
  int32_t* algIndexes;
  SparsePattern* sparsePattern;
};

struct SimulationState {
  double startTime;
  double stopTime;
  double stepSize;
  double tolerance;
  const char* solverMethodName;
  const char* outputFormat;
  const char* variableFilter;
  int32_t lsMethod;
  int32_t lssMethod;
  int32_t mixedMethod;
  int32_t nlsMethod;
  int32_t nlsLinearSolver;
  int32_t currentContext;
  int32_t previousContext;
  int32_t jacobianColumn;
  int32_t lambdaSteps;
  double lambda;
  modelica_boolean initial;
  // Nonzero makes storeSpatialDistribution raise, and makes spatialDistribution return the value
  // behind a jump instead of holding the one before it.
  modelica_boolean discreteCall;
  modelica_boolean needToIterate;
  modelica_boolean sampleEventPending;
  modelica_boolean solvingSystem;
  modelica_boolean noThrowDivZero;
  modelica_boolean assertsAsInfo;
  modelica_boolean assertViolated;
  void** externalObjects;
  double nextSampleEvent;
  double* nextSampleTimes;
  modelica_boolean* samplesActivated;
  BaseClock* baseClocks;
  LinkedList* timerList;
  // Indexed by the index argument of the spatial distribution functions, which do not check its
  // range.
  SpatialDistributionRecord* spatialDistributions;
  double* zeroCrossings;
  // spatialDistributionZeroCrossing returns its entry from here when no jump is left in the
  // profile.
  double* zeroCrossingsPre;
  modelica_boolean* relations;
  modelica_boolean* relationsPre;
  modelica_boolean* storedRelations;
  double* mathEventValues;
  double oldTime;
  double* realOld;
  int64_t* integerOld;
  modelica_boolean* booleanOld;
  modelica_string* stringOld;
  double* realPre;
  int64_t* integerPre;
  modelica_boolean* booleanPre;
  modelica_string* stringPre;
  double* realParameters;
  int64_t* integerParameters;
  modelica_boolean* booleanParameters;
  modelica_string* stringParameters;
  double* inputs;
  double* outputs;
  double* sensitivityMatrix;
  int32_t* sensitivityParamIndexes;
  AnalyticJacobian* analyticJacobians;
  NonlinearSystemRecord* nonlinearSystems;
  int32_t currentNonlinearSystem;
  LinearSystemRecord* linearSystems;
  MixedSystemRecord* mixedSystems;
  StateSetRecord* stateSets;
  DAEModeData* daeModeData;
  RingBuffer** delayBuffers;
  int32_t odeCalls;
  int32_t eventIterations;
  int32_t zeroCrossingEquationCalls;
  int32_t zeroCrossingCalls;
  int32_t algebraicCalls;
};

// Holds pointers only. deInitializeDataStruc releases what hangs below these records but not the
// records themselves.
struct SimulationData {
  RingBuffer* timeSliceRing;
  TimeSlice** timeSlices;  // [0] is the current slice
  ModelDescription* modelDescription;
  SimulationState* simulationState;
  ModelCallbacks* callbacks;
};
