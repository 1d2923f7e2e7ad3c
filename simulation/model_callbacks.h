/*
 * Declares the table of functions and constants that a generated model hands to the run time. The
 * simulation code fetches it from SimulationData and calls through it, passing that same
 * SimulationData back, so the entries work on shared state instead of returning results. The clock
 * code uses the synchronous entries, the event iteration those for relations, zero crossings and
 * functionDAE.
 */
#pragma once
// The fixed-order record through which the run time and the interface reach
// the generated model.
#include <cstdint>

#include "simulation/simulation_data.h"
#include "simulation/system_records.h"

struct ThreadData;

using ModelFunction = int (*)(SimulationData*, ThreadData*);
using ModelProcedure = void (*)(SimulationData*, ThreadData*);

// Position is part of the contract: adding, removing or retyping an entry moves the ones behind
// it, so the model and the run time must be built against the same layout. Plain integers stand
// between the pointers and take part in that order.
struct ModelCallbacks {
  ModelFunction leadingEntry1;
  ModelFunction leadingEntry2;
  ModelFunction leadingEntry3;
  ModelProcedure callExternalObjectDestructors;
  void (*initialNonLinearSystem)(int nSystems, NonlinearSystemRecord* systems);
  void (*initialLinearSystem)(int nSystems, LinearSystemRecord* systems);
  void (*initialMixedSystem)(int nSystems, MixedSystemRecord* systems);
  void (*initializeStateSets)(int nStateSets, StateSetRecord* sets, SimulationData* data);
  int (*initializeDAEmodeData)(SimulationData* data, DAEModeData* daeModeData);
  ModelFunction functionODE;
  ModelFunction functionAlgebraics;
  // updateDiscreteSystem calls this repeatedly within one event, with renewed pre values before
  // each repeat.
  ModelFunction functionDAE;
  ModelFunction functionLocalKnownVars;
  ModelFunction input_function;
  ModelFunction input_function_init;
  ModelFunction input_function_updateStartValues;
  ModelFunction data_function;
  ModelFunction output_function;
  ModelFunction setc_function;
  ModelFunction function_storeDelayed;
  ModelFunction function_storeSpatialDistribution;
  ModelFunction function_initSpatialDistribution;
  ModelFunction updateBoundVariableAttributes;
  ModelFunction functionInitialEquations;
  int32_t homotopyMode;
  ModelFunction functionInitialEquations_lambda0;
  ModelFunction functionRemovedInitialEquations;
  ModelFunction updateBoundParameters;
  ModelFunction checkForAsserts;
  ModelFunction function_ZeroCrossingsEquations;
  // Writes one value per zero crossing to `gout`; saveZeroCrossings passes the state's
  // zeroCrossings array, after copying its old contents.
  int (*function_ZeroCrossings)(SimulationData*, ThreadData*, double* gout);
  int (*function_updateRelations)(SimulationData*, ThreadData*, int evalZeroCross);
  // `i` counts from 0. The second argument receives a pointer to equation indexes, which the
  // caller passes to the log and does not free.
  const char* (*zeroCrossingDescription)(int i, int** out_EquationIndexes);
  const char* (*relationDescription)(int i);
  ModelProcedure function_initSample;
  int32_t jacobianIndexA;
  int32_t jacobianIndexB;
  int32_t jacobianIndexC;
  int32_t jacobianIndexD;
  int32_t jacobianIndexF;
  JacobianInitFunction initialAnalyticJacobianA;
  JacobianInitFunction initialAnalyticJacobianB;
  JacobianInitFunction initialAnalyticJacobianC;
  JacobianInitFunction initialAnalyticJacobianD;
  JacobianInitFunction initialAnalyticJacobianF;
  JacobianColumnFunction functionJacA_column;
  JacobianColumnFunction functionJacB_column;
  JacobianColumnFunction functionJacC_column;
  JacobianColumnFunction functionJacD_column;
  JacobianColumnFunction functionJacF_column;
  const char* (*linear_model_frame)(void);
  const char* (*linear_model_datarecovery_frame)(void);
  int (*mayer)(SimulationData*, double** res, short* index);
  int (*lagrange)(SimulationData*, double** res, short* index1, short* index2);
  int (*pickUpBoundsForInputsInOptimization)(SimulationData*, double* min, double* max,
                                             double* nominal, modelica_boolean* useNominal,
                                             char** name, double* start, double* startTimeOpt);
  int (*setInputData)(SimulationData*, modelica_boolean file);
  int (*getTimeGrid)(SimulationData*, int64_t* nsi, double** t);
  ModelFunction symbolicInlineSystem;
  // May be null for a model without clocks; initSynchronous tests it before the call.
  ModelProcedure function_initSynchronous;
  // Called for each base clock at initialization, and after that at each tick of a periodic one,
  // where the clock's interval is read right afterwards to place the next tick.
  void (*function_updateSynchronous)(SimulationData*, ThreadData*, long baseClockIndex);
  // Runs the equations of one sub-clock. Its activation count and times are already updated when
  // the clock code calls this, and the returned int is not used there.
  int (*function_equationsSynchronous)(SimulationData*, ThreadData*, long baseClockIndex,
                                       long subClockIndex);
  int (*inputNames)(SimulationData*, char** names);
  int (*dataReconciliationInputNames)(SimulationData*, char** names);
  void (*read_input_fmu)(ModelDescription*, SimulationState*);
  JacobianInitFunction initialFmiDerivativeJacobian;
  JacobianColumnFunction fmiDerivativeJacobianColumn;
  int32_t fmiDerivativeJacobianIndex;
  JacobianInitFunction initialFmiInitDerivativeJacobian;
  JacobianColumnFunction fmiInitDerivativeJacobianColumn;
  int32_t fmiInitDerivativeJacobianIndex;
};
