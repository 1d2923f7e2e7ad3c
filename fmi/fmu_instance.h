#pragma once
// The record behind every fmi2Component handle.
#include <cstdint>

#include "fmi/fmi2_types.h"
#include "simulation/simulation_data.h"
#include "util/errors.h"

struct CoSimSolverInfo;

inline constexpr int NUMBER_OF_CATEGORIES = 11;

enum ModelState : int32_t {
  model_state_start_end = 1 << 0,
  model_state_instantiated = 1 << 1,
  model_state_initialization_mode = 1 << 2,
  model_state_cs_step_complete = 1 << 3,
  model_state_cs_step_in_progress = 1 << 4,
  model_state_cs_step_failed = 1 << 5,
  model_state_cs_step_canceled = 1 << 6,
  model_state_me_event_mode = 1 << 7,
  model_state_me_continuous_time_mode = 1 << 8,
  model_state_terminated = 1 << 9,
  model_state_error = 1 << 10,
  model_state_fatal = 1 << 11,
};

struct FmuInstance {
  const char* instanceName;
  int32_t fmuKind;
  const char* guid;
  fmi2CallbackFunctions hostCallbacks;
  int32_t loggingOn;
  int32_t logCategories[NUMBER_OF_CATEGORIES];
  fmi2ComponentEnvironment componentEnvironment;
  int32_t state;
  fmi2EventInfo eventInfo;
  CoSimSolverInfo* coSimSolverInfo;
  SimulationData* simulationData;
  ThreadData* threadData;
  ThreadData* parentThreadData;
  int32_t toleranceDefined;
  double hostTolerance;
  double hostStartTime;
  int32_t stopTimeDefined;
  double hostStopTime;
  int32_t needUpdate;
  int32_t hasFmiJacobian;
  int32_t hasFmiInitJacobian;
  AnalyticJacobian* fmiJacobian;
  AnalyticJacobian* fmiInitJacobian;
  double* stateBuffer;
  double* derivativeBuffer;
  double* eventIndicatorBuffer;
};
