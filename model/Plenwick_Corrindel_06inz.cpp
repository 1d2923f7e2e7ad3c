// The initial equations: the model starts from steady state, so both
// derivatives are zero and the temperatures follow from the heat balances;
// the glass temperature through nonlinear system 33.
#include <cmath>

#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "solvers/nonlinear_solver.h"
#include "util/division.h"
#include "util/errors.h"
#include "util/log_stream.h"

namespace {

// The division check of the generated equations; every generated file that
// divides carries its own copy.
double __VUX_DIV_SIM(ThreadData* threadData, double a, double b, const char* divisorText,
                     const int* equationIndexes, modelica_boolean noThrow, double time,
                     modelica_boolean initial) {
  double q;
  if (b != 0.0) {
    q = a / b;
  } else if (initial && a == 0.0) {
    // Lets a term with a zero numerator and zero divisor drop out during initialization instead of
    // stopping it.
    q = 0.0;
  } else {
    q = a /
        division_error_equation_time(threadData, a, b, divisorText, equationIndexes, time, noThrow);
  }
  // Tests the quotient, not the divisor, so an overflow from a nonzero divisor is caught as well.
  if (valid_number(q)) return q;
  if (noThrow) {
    warningStreamPrintWithEquationIndexes(
        LOG_UTIL, 0, equationIndexes,
        "division leads to inf or nan at time %g, (a=%g) / (b=%g), where divisor b is: %s", time, a,
        b, divisorText);
    return q;
  }
  throwStreamPrintWithEquationIndexes(
      threadData, equationIndexes,
      "division leads to inf or nan at time %g, (a=%g) / (b=%g), where divisor b is: %s", time, a,
      b, divisorText);
}

// Reads the flags afresh at each call, so the same equation can accept zero over zero during
// initialization and reject it later.
double divide(SimulationData* data, ThreadData* threadData, double a, double b,
              const char* divisorText, const int* equationIndexes) {
  const SimulationState* state = data->simulationState;
  return __VUX_DIV_SIM(threadData, a, b, divisorText, equationIndexes, state->noThrowDivZero,
                       data->timeSlices[0]->time, state->initial);
}

}  // namespace

// heatSource.ISignal.signal
void Plenwick_Corrindel_eqFunction_1(SimulationData* data, ThreadData*) {
  data->timeSlices[0]->realValues[RV_heatSource_ISignal_signal] = 0.0;
}

// solarCollector.Tsky = 0.0552 * T_atm.k ^ 1.5
void Plenwick_Corrindel_eqFunction_2(SimulationData* data, ThreadData* threadData) {
  const double base = data->simulationState->realParameters[RP_T_atm_k];
  // A negative base has no real power of 1.5, so it is turned away before pow is called. Zero is
  // accepted and gives a sky temperature of 0.
  if (base < 0.0) {
    throwStreamPrint(threadData, "%s:%d: Invalid root: (%g)^(%g)", "Plenwick_Corrindel_06inz", 78,
                     base, 1.5);
  }
  const double root = pow(base, 1.5);
  // Catches what the sign test lets through: a NaN base, which is not less than zero, and a result
  // too large for a double.
  if (!std::isfinite(root)) {
    throwStreamPrint(threadData, "%s:%d: Invalid root: (%g)^(%g)", "Plenwick_Corrindel_06inz", 88,
                     base, 1.5);
  }
  // For an ambient value of 300 the root is about 5196.15 and the sky temperature about 286.8.
  data->timeSlices[0]->realValues[RV_solarCollector_Tsky] = root * 0.0552;
}

// solarCollector.IAM
void Plenwick_Corrindel_eqFunction_3(SimulationData* data, ThreadData*) {
  const double* p = data->simulationState->realParameters;
  // The factor is pi / 180, so the angle is given in degrees: 0 yields 1 and 60 yields 0.5.
  data->timeSlices[0]->realValues[RV_solarCollector_IAM] =
      cos(0.0174532925199433 * p[RP_angle_incidence_k]);
}

// solarCollector.AReflector
void Plenwick_Corrindel_eqFunction_4(SimulationData* data, ThreadData*) {
  const double* p = data->simulationState->realParameters;
  // The factor is pi / 360, which halves the rim angle and converts it from degrees. A rim angle
  // of 90 gives tan(45 degrees) = 1, so L = 100 and f = 1.5 yield 600. The tangent grows without
  // limit as the rim angle nears 180.
  data->timeSlices[0]->realValues[RV_solarCollector_AReflector] =
      tan(0.008726646259971648 * p[RP_solarCollector_RimAngle]) * p[RP_solarCollector_L] *
      p[RP_solarCollector_f] * 4.0;
}

// solarCollector.AGlass
void Plenwick_Corrindel_eqFunction_5(SimulationData* data, ThreadData*) {
  const double* p = data->simulationState->realParameters;
  // The side surface of a cylinder, pi * D * L, without its ends.
  data->timeSlices[0]->realValues[RV_solarCollector_AGlass] =
      p[RP_solarCollector_DGlass] * p[RP_solarCollector_L] * 3.141592653589793;
}

// solarCollector.dM
void Plenwick_Corrindel_eqFunction_6(SimulationData* data, ThreadData*) {
  const double* p = data->simulationState->realParameters;
  const double glass = p[RP_solarCollector_DGlass];
  // The thickness counts twice because it lies on both sides of the diameter; DGlass is therefore
  // the inner diameter of the layer.
  const double outer = (p[RP_solarCollector_e] + p[RP_solarCollector_e]) + glass;
  // Ring area times length and density; the last factor is pi / 4. With DGlass = 0.1, e = 0.003, L
  // = 1 and a density of 2500, the squares differ by 0.001236 and the mass is about 2.43.
  data->timeSlices[0]->realValues[RV_solarCollector_dM] =
      (outer * outer - glass * glass) * p[RP_solarCollector_L] * p[RP_solarCollector_rho_glass] *
      0.7853981633974483;
}

// solarCollector.ATube
void Plenwick_Corrindel_eqFunction_7(SimulationData* data, ThreadData*) {
  const double* p = data->simulationState->realParameters;
  data->timeSlices[0]->realValues[RV_solarCollector_ATube] =
      p[RP_solarCollector_DTube] * p[RP_solarCollector_L] * 3.141592653589793;
}

// solarCollector.TauAlphaN
void Plenwick_Corrindel_eqFunction_8(SimulationData* data, ThreadData* threadData) {
  static constexpr int equationIndexes[2] = {1, 8};
  const double* p = data->simulationState->realParameters;
  const double tau = p[RP_solarCollector_TauN];
  const double alpha = p[RP_solarCollector_AlphaN];
  // Equals tau * alpha / (1 - (1 - tau) * alpha). With both at 0.9 the divisor is 0.91 and the
  // result about 0.890; tau = 0 with alpha = 1 makes the divisor zero.
  data->timeSlices[0]->realValues[RV_solarCollector_TauAlphaN] =
      tau * divide(data, threadData, alpha, (tau - 1.0) * alpha + 1.0,
                   "1.0 + (-1.0 + solarCollector.TauN) * solarCollector.AlphaN", equationIndexes);
}

// der(Paroi3.Tp[1]): steady state
void Plenwick_Corrindel_eqFunction_11(SimulationData* data, ThreadData*) {
  // Removes the wall's storage term from equation 16, so it has to be set before system 33 is
  // solved.
  data->timeSlices[0]->realValues[RV_der_Paroi3_Tp_1] = 0.0;
}

// der(solarCollector.Tglass[1]): steady state
void Plenwick_Corrindel_eqFunction_12(SimulationData* data, ThreadData*) {
  // Removes the storage term from the residual of system 33 in the same way.
  data->timeSlices[0]->realValues[RV_der_solarCollector_Tglass_1] = 0.0;
}

// solarCollector.Tglass[1] from nonlinear system 33
void Plenwick_Corrindel_eqFunction_33(SimulationData* data, ThreadData* threadData) {
  static constexpr int equationIndexes[2] = {1, 33};
  TimeSlice* slice = data->timeSlices[0];
  NonlinearSystemRecord* system = &data->simulationState->nonlinearSystems[0];
  if (useStream[LOG_DT]) {
    infoStreamPrint(LOG_DT, 1,
                    "Solving nonlinear system 33 (STRICT TEARING SET if tearing enabled) at time "
                    "= %18.10e",
                    slice->time);
    messageClose(LOG_DT);
  }
  // Hands the solver the glass temperature now in the slice as the old value, before trial values
  // overwrite it.
  system->xOld[0] = slice->realValues[RV_solarCollector_Tglass_1];
  // Only a positive return value counts as failure and stops the initialization.
  if (solve_nonlinear_system(data, threadData, 0) > 0) {
    throwStreamPrintWithEquationIndexes(
        threadData, equationIndexes,
        "Solving non-linear system 33 failed at time=%.15g.\nFor more information please use "
        "-lv LOG_NLS.",
        slice->time);
  }
  // Residual calls leave their latest trial in this variable, which need not be the solution, so
  // the accepted value is written back.
  slice->realValues[RV_solarCollector_Tglass_1] = system->xSol[0];
}

// solarCollector.WConvWall[1]
void Plenwick_Corrindel_eqFunction_34(SimulationData* data, ThreadData*) {
  data->timeSlices[0]->realValues[RV_solarCollector_WConvWall_1] = 0.0;
}

// The order is that of the data. Equations 2 and 4 to 7 supply the sky temperature, areas and
// mass, and 11 and 12 the zero derivatives, all of which the residual of system 33 reads. They
// must therefore stand before equation 33. The bound parameters must already be up to date.
void Plenwick_Corrindel_functionInitialEquations_0(SimulationData* data, ThreadData* threadData) {
  Plenwick_Corrindel_eqFunction_1(data, threadData);
  Plenwick_Corrindel_eqFunction_2(data, threadData);
  Plenwick_Corrindel_eqFunction_3(data, threadData);
  Plenwick_Corrindel_eqFunction_4(data, threadData);
  Plenwick_Corrindel_eqFunction_5(data, threadData);
  Plenwick_Corrindel_eqFunction_6(data, threadData);
  Plenwick_Corrindel_eqFunction_7(data, threadData);
  Plenwick_Corrindel_eqFunction_8(data, threadData);
  Plenwick_Corrindel_eqFunction_37(data, threadData);
  Plenwick_Corrindel_eqFunction_36(data, threadData);
  Plenwick_Corrindel_eqFunction_11(data, threadData);
  Plenwick_Corrindel_eqFunction_12(data, threadData);
  Plenwick_Corrindel_eqFunction_33(data, threadData);
  Plenwick_Corrindel_eqFunction_34(data, threadData);
  Plenwick_Corrindel_eqFunction_38(data, threadData);
}

int Plenwick_Corrindel_functionInitialEquations(SimulationData* data, ThreadData* threadData) {
  // The flag is raised only while the initial equations run and is lowered again before returning.
  data->simulationState->discreteCall = 1;
  Plenwick_Corrindel_functionInitialEquations_0(data, threadData);
  data->simulationState->discreteCall = 0;
  return 0;
}

int Plenwick_Corrindel_functionRemovedInitialEquations(SimulationData*, ThreadData*) { return 0; }
