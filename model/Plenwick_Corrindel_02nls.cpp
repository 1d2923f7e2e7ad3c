// Nonlinear system 33: the glass temperature that balances the glass layer's
// energy at steady state, with the eight torn equations its residual runs.
#include <cmath>
#include <cstdlib>

#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "solvers/solver_helpers.h"
#include "util/division.h"
#include "util/errors.h"
#include "util/log_stream.h"
#include "util/memory_pool.h"

namespace {

// The division check of the generated equations; every generated file that
// divides carries its own copy.
double __VUX_DIV_SIM(ThreadData* threadData, double a, double b, const char* divisorText,
                     const int* equationIndexes, modelica_boolean noThrow, double time,
                     modelica_boolean initial) {
  double q;
  // A NaN divisor also takes this branch, because NaN compares unequal to zero, and a tiny divisor
  // can overflow the quotient. That is why the result is tested again below even when b is not
  // zero.
  if (b != 0.0) {
    q = a / b;
  } else if (initial && a == 0.0) {
    // Zero over zero counts as zero, but only while the initial flag is set; at other times it
    // goes to the error call below.
    q = 0.0;
  } else {
    // The value handed back by the error call takes the place of the zero divisor, and the
    // quotient it gives still has to pass the validity test.
    q = a /
        division_error_equation_time(threadData, a, b, divisorText, equationIndexes, time, noThrow);
  }
  if (valid_number(q)) return q;
  // With noThrow set the failure becomes a warning and the invalid quotient goes back to the
  // caller, so it can spread into later equations.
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

// Adds the current time and the two flags from the simulation state, so that an equation passes
// only its operands, the divisor's text and its own indexes.
double divide(SimulationData* data, ThreadData* threadData, double a, double b,
              const char* divisorText, const int* equationIndexes) {
  const SimulationState* state = data->simulationState;
  return __VUX_DIV_SIM(threadData, a, b, divisorText, equationIndexes, state->noThrowDivZero,
                       data->timeSlices[0]->time, state->initial);
}

}  // namespace

// Guards each log in the model's equations and is shared with the parameter bindings. A positive
// argument returns at once; zero, a negative value and NaN all count as violations, since none of
// them compares greater than zero. The message must hold one %g, which the throw fills with the
// argument.
void Plenwick_Corrindel_checkLogArgument(SimulationData* data, ThreadData* threadData,
                                         double argument, const int* equationIndexes,
                                         const char* message) {
  if (argument > 0.0) return;
  SimulationState* state = data->simulationState;
  // The trailing blank matters: the text is placed directly before "at time" in the format.
  const char* phase = state->initial ? "during initialization " : "";
  const double time = data->timeSlices[0]->time;
  if (state->assertsAsInfo) {
    infoStreamPrintWithEquationIndexes(LOG_ASSERT, 0, equationIndexes,
                                       "The following assertion has been violated %sat time %f",
                                       phase, time);
    // In this mode the violation is only recorded and control returns to the equation, which goes
    // on to take the log of the same argument.
    state->assertViolated = 1;
    return;
  }
  vux_assert_warning(dummyFILE_INFO, "The following assertion has been violated %sat time %f",
                     phase, time);
  throwStreamPrintWithEquationIndexes(threadData, equationIndexes, message, argument);
}

// solarCollector.WRadGlass[1], as equation 41
void Plenwick_Corrindel_eqFunction_13(SimulationData* data, ThreadData*) {
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  const double glass = v[RV_solarCollector_Tglass_1];
  const double sky = v[RV_solarCollector_Tsky];
  // The fourth powers are built by squaring twice instead of calling pow. With the glass at 300
  // and the sky at 280 the difference is 8.1e9 - 6.14656e9 = 1.95344e9, and times 5.67e-8 about
  // 110.8 before the other factors. The sign is positive when the glass is hotter than the sky.
  v[RV_solarCollector_WRadGlass_1] =
      ((glass * glass) * (glass * glass) - (sky * sky) * (sky * sky)) *
      p[RP_solarCollector_EpsGlass] * v[RV_solarCollector_AGlass] * p[RP_solarCollector_F12] *
      5.67e-8;
}

// solarCollector.WConvGlass[1], as equation 40
void Plenwick_Corrindel_eqFunction_14(SimulationData* data, ThreadData*) {
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // Positive when the glass is hotter than the ambient value T_atm.k, so it counts as a loss of
  // the glass in the residual.
  v[RV_solarCollector_WConvGlass_1] = (v[RV_solarCollector_Tglass_1] - p[RP_T_atm_k]) *
                                      p[RP_solarCollector_h] * v[RV_solarCollector_AGlass];
}

// solarCollector.WTube[1]
void Plenwick_Corrindel_eqFunction_15(SimulationData* data, ThreadData*) {
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // Needs both glass losses from equations 13 and 14. The leading minus makes the result negative
  // when the absorbed radiation exceeds them: 1000 absorbed with losses of 100 and 50 gives -(1000
  // - 100 - 50) = -850.
  v[RV_solarCollector_WTube_1] =
      -(p[RP_radiation_k] * v[RV_solarCollector_AReflector] * v[RV_solarCollector_OptEff] -
        v[RV_solarCollector_WRadGlass_1] - v[RV_solarCollector_WConvGlass_1]);
}

// heatFlow
void Plenwick_Corrindel_eqFunction_16(SimulationData* data, ThreadData*) {
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // Turns the sign of WTube round and takes off the heat stored in the wall. At steady state the
  // derivative is zero, so a WTube of -850 gives a heatFlow of 850.
  v[RV_heatFlow] =
      -v[RV_solarCollector_WTube_1] - p[RP_Paroi3_cpw] * v[RV_der_Paroi3_Tp_1] * p[RP_Paroi3_dM];
}

// Paroi3.Tp[1]
void Plenwick_Corrindel_eqFunction_17(SimulationData* data, ThreadData* threadData) {
  static constexpr int equationIndexes[2] = {1, 17};
  static constexpr char kLogMessage[] =
      "Model error: Argument of log(1.0 + Paroi3.e / Paroi3.D) was %g should be > 0";
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // With Paroi3.e at 0 the argument is 1, which passes the log check, but its log is 0 and then
  // reaches divide as the divisor of q.
  const double first =
      1.0 + divide(data, threadData, p[RP_Paroi3_e], p[RP_Paroi3_D], "Paroi3.D", equationIndexes);
  Plenwick_Corrindel_checkLogArgument(data, threadData, first, equationIndexes, kLogMessage);
  const double second =
      1.0 + divide(data, threadData, p[RP_Paroi3_e], p[RP_Paroi3_D], "Paroi3.D", equationIndexes);
  Plenwick_Corrindel_checkLogArgument(data, threadData, second, equationIndexes, kLogMessage);
  const double q = divide(data, threadData, p[RP_heatSource_T0_1], log(first),
                          "log(1.0 + Paroi3.e / Paroi3.D)", equationIndexes);
  // With k = 2 pi * dx * ntubes * lambda and the log written as ln, this reduces to T0 + heatFlow
  // * ln / k. For T0 = 400, heatFlow = 850, ln = 0.1 and k = 850, q is 4000 and the result is
  // (3400000 + 850) * 0.1 / 850 = 400.1.
  v[RV_Paroi3_Tp_1] =
      divide(data, threadData,
             (p[RP_Paroi3_lambda] * q * p[RP_Paroi3_ntubes] * p[RP_Paroi3_dx] * 6.283185307179586 +
              v[RV_heatFlow]) *
                 log(second),
             p[RP_Paroi3_dx] * 6.283185307179586 * p[RP_Paroi3_ntubes] * p[RP_Paroi3_lambda],
             "6.283185307179586 * Paroi3.dx * Paroi3.ntubes * Paroi3.lambda", equationIndexes);
}

// Tout
void Plenwick_Corrindel_eqFunction_18(SimulationData* data, ThreadData* threadData) {
  static constexpr int equationIndexes[2] = {1, 18};
  static constexpr char kLogMessage[] =
      "Model error: Argument of log(1.0 + Paroi3.e / (Paroi3.e + Paroi3.D)) was %g should be > 0";
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  const double first =
      1.0 + divide(data, threadData, p[RP_Paroi3_e], p[RP_Paroi3_D] + p[RP_Paroi3_e],
                   "Paroi3.e + Paroi3.D", equationIndexes);
  Plenwick_Corrindel_checkLogArgument(data, threadData, first, equationIndexes, kLogMessage);
  const double second =
      1.0 + divide(data, threadData, p[RP_Paroi3_e], p[RP_Paroi3_D] + p[RP_Paroi3_e],
                   "Paroi3.e + Paroi3.D", equationIndexes);
  Plenwick_Corrindel_checkLogArgument(data, threadData, second, equationIndexes, kLogMessage);
  // The minus on lambda is matched by the negative factor in the divisor of Tout below; changing
  // one sign without the other would turn Tout negative.
  const double q = divide(data, threadData, (-p[RP_Paroi3_lambda]) * v[RV_Paroi3_Tp_1], log(first),
                          "log(1.0 + Paroi3.e / (Paroi3.e + Paroi3.D))", equationIndexes);
  // Reduces to Tp - WTube * ln / k, with k as in equation 17 and ln the log of this equation. Tp =
  // 400.1, WTube = -850, ln = 0.1 and k = 850 give 400.2, so heat flowing inwards makes the
  // outside hotter than the wall.
  v[RV_Tout] =
      divide(data, threadData,
             (p[RP_Paroi3_ntubes] * q * p[RP_Paroi3_dx] * 6.283185307179586 +
              v[RV_solarCollector_WTube_1]) *
                 log(second),
             p[RP_Paroi3_dx] * (-6.283185307179586) * p[RP_Paroi3_ntubes] * p[RP_Paroi3_lambda],
             "(-6.283185307179586) * Paroi3.dx * Paroi3.ntubes * Paroi3.lambda", equationIndexes);
}

// solarCollector.WRadWall[1], as equation 45
void Plenwick_Corrindel_eqFunction_19(SimulationData* data, ThreadData*) {
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  const double out = v[RV_Tout];
  const double glass = v[RV_solarCollector_Tglass_1];
  // Uses the Tout just found by equation 18, so it must run after it. Positive when the tube is
  // hotter than the glass, which makes it a gain in the glass balance.
  v[RV_solarCollector_WRadWall_1] =
      ((out * out) * (out * out) - (glass * glass) * (glass * glass)) *
      p[RP_solarCollector_EpsTube] * v[RV_solarCollector_ATube] * 5.67e-8;
}

// solarCollector.WCondWall[1]
void Plenwick_Corrindel_eqFunction_20(SimulationData* data, ThreadData* threadData) {
  static constexpr int equationIndexes[2] = {1, 20};
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  const double ratio = divide(data, threadData, p[RP_solarCollector_DGlass],
                              p[RP_solarCollector_DTube], "solarCollector.DTube", equationIndexes);
  Plenwick_Corrindel_checkLogArgument(
      data, threadData, ratio, equationIndexes,
      "Model error: Argument of log(solarCollector.DGlass / solarCollector.DTube) was %g should be "
      "> 0");
  // Equal diameters give a ratio of 1, which passes the log check but makes this divisor zero.
  const double q = divide(
      data, threadData, v[RV_Tout] - v[RV_solarCollector_Tglass_1],
      p[RP_solarCollector_DTube] * log(ratio),
      "solarCollector.DTube * log(solarCollector.DGlass / solarCollector.DTube)", equationIndexes);
  // ATube is pi * DTube * L, so DTube cancels against the divisor of q and leaves 2 pi * L *
  // Lambda * (Tout - Tglass) / log(ratio).
  v[RV_solarCollector_WCondWall_1] =
      2.0 * (q * p[RP_solarCollector_Lambda] * v[RV_solarCollector_ATube]);
}

// Maps a trial glass temperature to the imbalance of the glass layer. The equations work on the
// shared time slice, so each call overwrites the torn variables there with values for this trial.
// A trial that is not finite yields NAN and leaves the slice untouched.
void residualFunc33(ResidualUserData* userData, const double* x, double* res, const int*) {
  if (!std::isfinite(x[0])) {
    res[0] = NAN;
    return;
  }
  SimulationData* data = userData->data;
  ThreadData* threadData = userData->threadData;
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  v[RV_solarCollector_Tglass_1] = x[0];
  // The order follows the data: 13 and 14 feed 15, then WTube feeds 16, heatFlow feeds 17, Tp
  // feeds 18, and Tout feeds both 19 and 20.
  Plenwick_Corrindel_eqFunction_13(data, threadData);
  Plenwick_Corrindel_eqFunction_14(data, threadData);
  Plenwick_Corrindel_eqFunction_15(data, threadData);
  Plenwick_Corrindel_eqFunction_16(data, threadData);
  Plenwick_Corrindel_eqFunction_17(data, threadData);
  Plenwick_Corrindel_eqFunction_18(data, threadData);
  Plenwick_Corrindel_eqFunction_19(data, threadData);
  Plenwick_Corrindel_eqFunction_20(data, threadData);
  // Gains from the wall and absorbed radiation, minus storage, minus the two losses; zero means
  // balance. WAbsGlass, dM and the derivative are not written by the eight equations and must be
  // in the slice beforehand.
  res[0] =
      v[RV_solarCollector_WRadWall_1] + v[RV_solarCollector_WCondWall_1] +
      v[RV_solarCollector_WAbsGlass_1] -
      p[RP_solarCollector_cp_glass] * v[RV_der_solarCollector_Tglass_1] * v[RV_solarCollector_dM] -
      v[RV_solarCollector_WConvGlass_1] - v[RV_solarCollector_WRadGlass_1];
}

// Registers the model's system in slot 0, the same number that equation 33 passes to the solver.
// The size of 1 has to agree with the single entry of x and res, the bounds and the sparse
// pattern.
void Plenwick_Corrindel_initialNonLinearSystem(int, NonlinearSystemRecord* systems) {
  NonlinearSystemRecord* system = &systems[0];
  system->size = 1;
  system->equationIndex = 33;
  system->homSupport = 0;
  system->mixedSystem = 0;
  system->evalJacobianColumn = Plenwick_Corrindel_functionJacNLSJac0_column;
  system->initJacobian = Plenwick_Corrindel_initialAnalyticJacobianNLSJac0;
  system->jacobianIndex = 0;
  system->evalResidual = residualFunc33;
  system->fillStaticData = initializeStaticDataNLS33;
  system->solveStrictTearingSet = nullptr;
  system->readIterVars = getIterationVarsNLS33;
  system->unusedModelFunction = nullptr;
}

void initializeStaticDataNLS33(SimulationData* data, ThreadData*, NonlinearSystemRecord* system) {
  const RealVarDescriptor& glass =
      data->modelDescription->realVarDescriptors[RV_solarCollector_Tglass_1];
  // Scaling and limits come from the variable's descriptor, one entry for the one unknown.
  system->nominal[0] = glass.nominal;
  system->min[0] = glass.min;
  system->max[0] = glass.max;
  initializeSparsePatternNLS33(system);
}

void initializeSparsePatternNLS33(NonlinearSystemRecord* system) {
  // Every refresh of the static data builds a new pattern; the one it
  // replaces has no other owner.
  if (system->sparsePattern != nullptr) {
    freeSparsePattern(system->sparsePattern);
    // The struct has its own allocation, so it is freed separately, and only after
    // freeSparsePattern has been given it.
    free(system->sparsePattern);
    system->sparsePattern = nullptr;
  }
  system->patternAvailable = 'T';
  auto* pattern = static_cast<SparsePattern*>(malloc_zero(sizeof(SparsePattern)));
  // Column starts need one entry more than there are columns: column 0 owns the entries from 0 up
  // to, but not including, 1.
  pattern->columnStarts = static_cast<int32_t*>(malloc_zero(2 * sizeof(int32_t)));
  pattern->rowIndexes = static_cast<int32_t*>(malloc_zero(sizeof(int32_t)));
  pattern->columnColours = static_cast<int32_t*>(malloc_zero(sizeof(int32_t)));
  pattern->columnStarts[0] = 0;
  pattern->columnStarts[1] = 1;
  pattern->rowIndexes[0] = 0;
  // Colours count from 1 here, while rows and column starts count from 0.
  pattern->columnColours[0] = 1;
  pattern->nonZeroCount = 1;
  pattern->colourCount = 1;
  system->sparsePattern = pattern;
}

// Reads the unknown from the slice into x[0], the position from which the residual writes it back.
void getIterationVarsNLS33(SimulationData* data, double* x) {
  x[0] = data->timeSlices[0]->realValues[RV_solarCollector_Tglass_1];
}
