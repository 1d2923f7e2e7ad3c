// The algebraic block: the variables that no derivative needs.
#include "model/Plenwick_Corrindel_functions.h"
#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "util/errors.h"
#include "util/real_array.h"

// solarCollector.OptEff
void Plenwick_Corrindel_eqFunction_36(SimulationData* data, ThreadData*) {
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // TauAlphaN and IAM are read from the same slice the result goes to, so both must already hold
  // their values for the current time when this runs.
  v[RV_solarCollector_OptEff] = p[RP_solarCollector_Gamma] * p[RP_solarCollector_R] *
                                v[RV_solarCollector_TauAlphaN] * v[RV_solarCollector_IAM];
}

// solarCollector.WAbsGlass[1]
void Plenwick_Corrindel_eqFunction_37(SimulationData* data, ThreadData*) {
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // Shares Gamma, R and IAM with equation 36 but does not read OptEff, so neither of the two
  // equations depends on the other's result.
  v[RV_solarCollector_WAbsGlass_1] = p[RP_solarCollector_Gamma] * p[RP_solarCollector_R] *
                                     v[RV_solarCollector_IAM] * p[RP_solarCollector_AlphaGlass] *
                                     v[RV_solarCollector_AReflector] * p[RP_radiation_k];
}

// Rayonnement.y.signal: the radiation table at the current time. The tables
// are the parameter values themselves, not copies.
void Plenwick_Corrindel_eqFunction_38(SimulationData* data, ThreadData* threadData) {
  TimeSlice* slice = data->timeSlices[0];
  double* p = data->simulationState->realParameters;
  RealArray times;
  RealArray values;
  // The 74 abscissae are taken as one run of parameters starting at Tu_1, and the ordinates
  // likewise from Ty_1. The parameter numbering must therefore keep each table contiguous and in
  // order; an index inserted in the middle would shift the table.
  real_array_create(&times, &p[RP_Rayonnement_Tu_1], 1, {74});
  real_array_create(&values, &p[RP_Rayonnement_Ty_1], 1, {74});
  slice->realValues[RV_Rayonnement_y_signal] =
      vux_Vastrel_Functions_LinearInterpolation(threadData, times, values, slice->time);
}

// Runs the three equations in ascending number. Their inputs, such as IAM and AReflector, are not
// computed here and must be up to date before the call.
int Plenwick_Corrindel_functionAlgebraics(SimulationData* data, ThreadData* threadData) {
  data->simulationState->algebraicCalls += 1;
  Plenwick_Corrindel_function_savePreSynchronous(data, threadData);
  Plenwick_Corrindel_eqFunction_36(data, threadData);
  // Set only after the equation has returned, so if equation 37 does not return normally the field
  // still reads 36, the last one completed.
  threadData->lastEquationEvaluated = 36;
  Plenwick_Corrindel_eqFunction_37(data, threadData);
  threadData->lastEquationEvaluated = 37;
  Plenwick_Corrindel_eqFunction_38(data, threadData);
  threadData->lastEquationEvaluated = 38;
  return 0;
}
