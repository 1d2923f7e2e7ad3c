#pragma once
// The records of the model's algebraic systems, Jacobians, state sets, clocks
// and spatial distributions, as the simulation data record holds them. The
// solvers hang their own data off the `solverData` references.
#include <cstdint>

#include "util/base_types.h"
#include "util/rational.h"
#include "util/var_info.h"

struct SimulationData;
struct ThreadData;
struct LinkedList;
struct DoubleEndedList;

struct SparsePattern {
  int32_t* columnStarts;  // columnCount + 1 offsets into rowIndexes
  int32_t* rowIndexes;    // nonZeroCount 0-based rows, column by column
  int32_t* extraIndexes;
  int32_t* columnColours;  // 1-based colour per column
  int32_t nonZeroCount;
  int32_t colourCount;
};

struct AnalyticJacobian;
using JacobianColumnFunction = int (*)(SimulationData*, ThreadData*, AnalyticJacobian*,
                                       AnalyticJacobian* parent);
using JacobianInitFunction = int (*)(SimulationData*, ThreadData*, AnalyticJacobian*);

struct AnalyticJacobian {
  int32_t columnCount;
  int32_t rowCount;
  int32_t temporaryCount;
  SparsePattern* pattern;
  double* seedVector;
  double* temporaries;
  double* resultVector;
  JacobianColumnFunction constantEquations;
};

// First argument of every residual function of an algebraic system.
struct ResidualUserData {
  SimulationData* data;
  ThreadData* threadData;
  int32_t sysNumber;  // used only by the Powell-hybrid solver's copy
};

using ResidualFunction = void (*)(ResidualUserData* userData, const double* x, double* res,
                                  const int* flag);
using ConstraintResidualFunction = int (*)(ResidualUserData* userData, const double* x,
                                           double* res, const int* flag);

// Earlier solutions of one nonlinear system.
struct ValueElement {
  double time;
  uint32_t size;
  double* values;  // owned
};

struct ValueHistory {
  LinkedList** lists;  // `count` lists of ValueElement, newest first
  int32_t count;
};

struct NonlinearSystemRecord;
using NlsStaticDataFunction = void (*)(SimulationData*, ThreadData*, NonlinearSystemRecord*);
using NlsIterVarsFunction = void (*)(SimulationData*, double* x);
using NlsStrictTearingFunction = int (*)(SimulationData*, ThreadData*);

struct NonlinearSystemRecord {
  int64_t size;
  int64_t equationIndex;
  modelica_boolean homSupport;
  modelica_boolean homRun;
  modelica_boolean mixedSystem;
  double* min;
  double* max;
  double* nominal;
  JacobianColumnFunction evalJacobianColumn;
  JacobianInitFunction initJacobian;
  int64_t jacobianIndex;  // -1: numerical Jacobian
  SparsePattern* sparsePattern;
  char patternAvailable;  // 'T' once the model supplied the pattern
  ResidualFunction evalResidual;
  ConstraintResidualFunction evalConstraintResidual;
  NlsStaticDataFunction fillStaticData;
  NlsStrictTearingFunction solveStrictTearingSet;
  NlsIterVarsFunction readIterVars;
  void (*unusedModelFunction)(void);
  int32_t method;
  void* solverData;
  int32_t linearSolverMethod;
  double* xSol;
  double* xOld;
  double* xExtra;
  ValueHistory history;
  double* resValues;
  modelica_boolean solved;  // 0 failed, 1 solved, 2 solved but to be verified again
  double lastTimeSolved;
  uint32_t numberOfCall;
  uint32_t numberOfFEval;
  uint32_t numberOfJEval;
  uint32_t numberOfIterations;
  double totalTime;
  double jacobianTime;
};

struct LapackSolverData;
struct TotalPivotSolverData;

struct LinearSystemThreadData {
  LapackSolverData* lapackData;
  TotalPivotSolverData* totalPivotData;
  double* matrixA;  // n times n, column order
  double* vectorB;
  AnalyticJacobian* parentJacobian;
  AnalyticJacobian* jacobian;
};

struct LinearSystemRecord;
using LsFillFunction = void (*)(SimulationData*, ThreadData*, LinearSystemRecord*);
// The setters write into the calling solver thread's storage; `nth` is not read.
using LsSetAElementFunction = void (*)(int row, int col, double value, int nth,
                                       LinearSystemRecord* system);
using LsSetBElementFunction = void (*)(int row, double value, LinearSystemRecord* system);

struct LinearSystemRecord {
  LsFillFunction fillMatrix;
  LsFillFunction fillRhs;
  LsSetAElementFunction setAElement;
  LsSetBElementFunction setBElement;
  JacobianColumnFunction evalJacobianColumn;
  JacobianInitFunction initJacobian;
  ResidualFunction evalResidual;
  LsFillFunction fillStaticData;
  NlsStrictTearingFunction solveStrictTearingSet;
  double* min;
  double* max;
  double* nominal;
  int64_t nonZeroCount;
  int64_t size;
  int64_t equationIndex;
  int64_t jacobianIndex;
  int64_t method;  // 0 matrix and right-hand side, 1 torn system
  modelica_boolean useSparseSolver;
  LinearSystemThreadData* threadData;
  modelica_boolean solved;
  modelica_boolean defaultSolverFailed;
  uint32_t numberOfCall;
  double totalTime;
  double jacobianTime;
  void* reserved[4];  // further fields of the run time; nothing reads them
};

struct MixedSearchData;

struct MixedSystemRecord {
  int64_t size;
  int64_t equationIndex;
  unsigned char continuousStatus;  // 255: continuous part without solution
  void (*solveContinuousSubsystem)(SimulationData*);
  void (*refreshIterationExpressions)(SimulationData*);
  modelica_boolean** iterationVars;
  modelica_boolean** iterationPreVars;
  MixedSearchData* searchData;
  uint64_t unused;
  modelica_boolean solved;
};

struct StateSetRecord {
  int64_t nCandidates;
  int64_t nStates;
  int64_t nDummyStates;
  const VarInfo* A;
  int64_t* rowPivot;
  int64_t* colPivot;
  double* J;
  const VarInfo** states;
  const VarInfo** statesCandidates;
  JacobianColumnFunction analyticalJacobianColumn;
  JacobianInitFunction initialAnalyticalJacobian;
  int64_t jacobianIndex;
};

struct SubClock {
  RATIONAL shift;
  RATIONAL factor;
  const char* solverMethod;
  modelica_boolean holdEvents;
  double previousInterval;
  int32_t activationCount;
  double lastActivationTime;
};

struct BaseClock {
  int32_t intervalCounter;
  int32_t resolution;
  double interval;
  SubClock* subClocks;
  int32_t nSubClocks;
  modelica_boolean isEventClock;
  double previousInterval;
  int32_t activationCount;
  double lastActivationTime;
};

enum SYNC_TIMER_TYPE { SYNC_BASE_CLOCK = 0, SYNC_SUB_CLOCK = 1 };

struct SyncTimer {
  int32_t baseIndex;
  int32_t subIndex;  // -1 for a base-clock timer
  int32_t type;
  double activationTime;
};

struct SpatialDistributionRecord {
  int32_t distributionIndex;
  modelica_boolean isInitialized;
  double lastStoredX;
  DoubleEndedList* transportedQuantity;  // (position, value) points
  DoubleEndedList* events;               // (position, sign) points
  int32_t lastEventValue;
};
