#pragma once
// What a co-simulation instance keeps to integrate the model itself: the
// chosen method and, for CVODE, the integrator.
#include <cstdint>

#include "util/base_types.h"

struct CvodeSolverData;

struct CoSimSolverInfo {
  double solverTime;      // the integrator's time
  double solverStepSize;  // step of the stand-alone CVODE step driver
  int32_t solverMethod;   // index into SOLVER_METHOD_NAME; 0 when none was recognised
  modelica_boolean rootFinding;
  int32_t didEventStep;        // 1: the next CVODE call re-initializes the integrator
  uint32_t* solverStatistics;  // five counters, filled by the stand-alone step driver
  CvodeSolverData* cvodeData;
};
