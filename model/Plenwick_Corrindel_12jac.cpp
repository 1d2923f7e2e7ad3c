// Analytic Jacobians: NLSJac0, the derivative of system 33's residual with
// respect to the glass temperature, and the pattern of the state Jacobian A,
// whose column function computes nothing.
#include <cmath>
#include <cstdlib>

#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "util/division.h"
#include "util/memory_pool.h"

namespace {

// A zero divisor goes to the run time, which hands it back for the solver
// (no-throw) or raises; there is no test of the quotient.
double divideJacobian(SimulationData* data, ThreadData* threadData, double a, double b,
                      const char* divisorText, int line) {
  // Negative zero compares equal to 0.0 and takes this path too. The text and line number serve
  // only the report, and b is replaced by whatever the run time returns before the division.
  if (b == 0.0) {
    b = division_error_time(threadData, b, divisorText, data->timeSlices[0]->time,
                            "Plenwick_Corrindel_12jac", line,
                            data->simulationState->noThrowDivZero);
  }
  return a / b;
}

// No constructor runs, so T must be a type for which all-zero bytes are a valid value. Callers
// rely on the zeroing for entries they do not set.
template <typename T>
T* zeroedArray(size_t n) {
  return static_cast<T*>(malloc_zero(n * sizeof(T)));
}

}  // namespace

// Sets up a one by one Jacobian: the seed is the change in glass temperature and the result the
// change in the residual. The column equations index the twelve temporaries by fixed number, so
// the count must stay above the highest slot used, which is 10.
int Plenwick_Corrindel_initialAnalyticJacobianNLSJac0(SimulationData*, ThreadData*,
                                                      AnalyticJacobian* jacobian) {
  jacobian->columnCount = 1;
  jacobian->rowCount = 1;
  jacobian->temporaryCount = 12;
  jacobian->seedVector = zeroedArray<double>(1);
  jacobian->resultVector = zeroedArray<double>(1);
  jacobian->temporaries = zeroedArray<double>(12);
  SparsePattern* pattern = zeroedArray<SparsePattern>(1);
  pattern->columnStarts = zeroedArray<int32_t>(2);
  pattern->rowIndexes = zeroedArray<int32_t>(1);
  pattern->columnColours = zeroedArray<int32_t>(1);
  // Column j owns the row indexes from columnStarts[j] up to but not including columnStarts[j +
  // 1], which is why there is one more start than there are columns. Here column 0 owns entry 0
  // only.
  pattern->columnStarts[0] = 0;
  pattern->columnStarts[1] = 1;
  pattern->rowIndexes[0] = 0;
  pattern->nonZeroCount = 1;
  pattern->columnColours[0] = 1;
  pattern->colourCount = 1;
  jacobian->pattern = pattern;
  jacobian->constantEquations = nullptr;
  return 0;
}

// Describes a full two by two matrix. Only storage and pattern are prepared, since the matching
// column function leaves the result vector as it is.
int Plenwick_Corrindel_initialAnalyticJacobianA(SimulationData*, ThreadData*,
                                                AnalyticJacobian* jacobian) {
  jacobian->columnCount = 2;
  jacobian->rowCount = 2;
  jacobian->temporaryCount = 0;
  jacobian->seedVector = zeroedArray<double>(2);
  jacobian->resultVector = zeroedArray<double>(2);
  jacobian->temporaries = zeroedArray<double>(0);
  SparsePattern* pattern = zeroedArray<SparsePattern>(1);
  pattern->columnStarts = zeroedArray<int32_t>(3);
  pattern->rowIndexes = zeroedArray<int32_t>(4);
  pattern->columnColours = zeroedArray<int32_t>(2);
  pattern->nonZeroCount = 4;
  pattern->colourCount = 2;
  // Columns may share a colour only if they have no row in common. Both columns here touch rows 0
  // and 1, so they need two colours, numbered from 1.
  pattern->columnColours[0] = 1;
  pattern->columnColours[1] = 2;
  // Row indexes listed column by column: the first pair belongs to column 0, the second to column
  // 1.
  const int32_t rows[4] = {0, 1, 0, 1};
  for (int k = 0; k < 4; ++k) pattern->rowIndexes[k] = rows[k];
  // Non-zeros per column, summed up into the column starts.
  const int32_t counts[3] = {0, 2, 2};
  for (int k = 0; k < 3; ++k) pattern->columnStarts[k] = counts[k];
  // Turns {0, 2, 2} into {0, 2, 4}. The loop can begin at 2 because entry 1 follows a start of
  // zero and is already correct.
  for (int k = 2; k < 3; ++k) pattern->columnStarts[k] += pattern->columnStarts[k - 1];
  jacobian->pattern = pattern;
  jacobian->constantEquations = nullptr;
  return 0;
}

// Jacobians B, C, D and F are not generated.
int Plenwick_Corrindel_initialAnalyticJacobianB(SimulationData*, ThreadData*, AnalyticJacobian*) {
  // Non-zero, unlike the initialisers above, and the Jacobian is left untouched with nothing
  // allocated, so its vectors and pattern must not be used after this result.
  return 1;
}
int Plenwick_Corrindel_initialAnalyticJacobianC(SimulationData*, ThreadData*, AnalyticJacobian*) {
  return 1;
}
int Plenwick_Corrindel_initialAnalyticJacobianD(SimulationData*, ThreadData*, AnalyticJacobian*) {
  return 1;
}
int Plenwick_Corrindel_initialAnalyticJacobianF(SimulationData*, ThreadData*, AnalyticJacobian*) {
  return 1;
}

int Plenwick_Corrindel_functionJacA_column(SimulationData*, ThreadData*, AnalyticJacobian*,
                                           AnalyticJacobian*) {
  // The 0 does not mean that a column was computed: the result vector keeps whatever it held
  // before.
  return 0;
}
int Plenwick_Corrindel_functionJacB_column(SimulationData*, ThreadData*, AnalyticJacobian*,
                                           AnalyticJacobian*) {
  return 0;
}
int Plenwick_Corrindel_functionJacC_column(SimulationData*, ThreadData*, AnalyticJacobian*,
                                           AnalyticJacobian*) {
  return 0;
}
int Plenwick_Corrindel_functionJacD_column(SimulationData*, ThreadData*, AnalyticJacobian*,
                                           AnalyticJacobian*) {
  return 0;
}
int Plenwick_Corrindel_functionJacF_column(SimulationData*, ThreadData*, AnalyticJacobian*,
                                           AnalyticJacobian*) {
  return 0;
}

// Does nothing, although equations 22 to 24 depend on parameters alone; the column function
// evaluates those again on every call.
int Plenwick_Corrindel_functionJacNLSJac0_constantEqns(SimulationData*, ThreadData*,
                                                       AnalyticJacobian*, AnalyticJacobian*) {
  return 0;
}
int Plenwick_Corrindel_functionJacA_constantEqns(SimulationData*, ThreadData*, AnalyticJacobian*,
                                                 AnalyticJacobian*) {
  return 0;
}

// The column of NLSJac0. Temporaries: 0 $cse3, 1 $cse2, 2 log(1 + e / D), then
// the derivatives along the seed s: 3 WRadGlass, 4 WConvGlass, 5 WTube,
// 7 Paroi3.Tp, 8 Tout, 9 WRadWall, 10 WCondWall.

void Plenwick_Corrindel_eqFunction_22(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian) {
  static constexpr int equationIndexes[2] = {1, 22};
  const double* p = data->simulationState->realParameters;
  // With e = 1 and D = 2, u is 1.5. If e is 0, u is 1 and the logarithm 0, which passes the check
  // below.
  const double u =
      divideJacobian(data, threadData, p[RP_Paroi3_e], p[RP_Paroi3_D], "Paroi3.D", 19) + 1.0;
  // The check must come before log, which gives minus infinity for zero and NaN for a negative
  // argument.
  Plenwick_Corrindel_checkLogArgument(
      data, threadData, u, equationIndexes,
      "Model error: Argument of log(1.0 + Paroi3.e / Paroi3.D) was %g should be > 0");
  jacobian->temporaries[2] = log(u);
}

void Plenwick_Corrindel_eqFunction_23(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian) {
  static constexpr int equationIndexes[2] = {1, 23};
  const double* p = data->simulationState->realParameters;
  // The same form as equation 22 with the divisor enlarged by e: for e = 1 and D = 2, u is 1 +
  // 1/3. An e of 0 stores 0 here, and equation 29 divides by this slot.
  const double u = divideJacobian(data, threadData, p[RP_Paroi3_e], p[RP_Paroi3_D] + p[RP_Paroi3_e],
                                  "Paroi3.e + Paroi3.D", 47) +
                   1.0;
  Plenwick_Corrindel_checkLogArgument(
      data, threadData, u, equationIndexes,
      "Model error: Argument of log(1.0 + Paroi3.e / (Paroi3.e + Paroi3.D)) was %g should be > 0");
  jacobian->temporaries[1] = log(u);
}

void Plenwick_Corrindel_eqFunction_24(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian) {
  static constexpr int equationIndexes[2] = {1, 24};
  const double* p = data->simulationState->realParameters;
  // No 1 is added here, unlike in the two equations above. Equal diameters give log(1) = 0, which
  // passes the check but makes the divisor in equation 31 zero.
  const double u = divideJacobian(data, threadData, p[RP_solarCollector_DGlass],
                                  p[RP_solarCollector_DTube], "solarCollector.DTube", 75);
  Plenwick_Corrindel_checkLogArgument(
      data, threadData, u, equationIndexes,
      "Model error: Argument of log(solarCollector.DGlass / solarCollector.DTube) was %g should be "
      "> 0");
  jacobian->temporaries[0] = log(u);
}

void Plenwick_Corrindel_eqFunction_25(SimulationData* data, ThreadData*,
                                      AnalyticJacobian* jacobian) {
  const double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // Convection is linear in the glass temperature, so its derivative needs only the coefficient,
  // the area and the seed, not the temperature itself.
  jacobian->temporaries[4] =
      p[RP_solarCollector_h] * jacobian->seedVector[0] * v[RV_solarCollector_AGlass];
}

void Plenwick_Corrindel_eqFunction_26(SimulationData* data, ThreadData*,
                                      AnalyticJacobian* jacobian) {
  const double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  const double glass = v[RV_solarCollector_Tglass_1];
  // The derivative of a fourth power, 4 * T^3 * seed, with the 4 folded into the constant: 4 *
  // 5.67e-8 = 2.268e-7. Equation 30 keeps the two factors apart.
  jacobian->temporaries[3] = glass * glass * glass * jacobian->seedVector[0] *
                             p[RP_solarCollector_EpsGlass] * v[RV_solarCollector_AGlass] *
                             p[RP_solarCollector_F12] * 2.268e-7;
}

void Plenwick_Corrindel_eqFunction_27(SimulationData*, ThreadData*, AnalyticJacobian* jacobian) {
  double* t = jacobian->temporaries;
  // The change in total heat leaving the glass, which equations 28 and 29 carry on through the
  // wall.
  t[5] = t[4] + t[3];
}

void Plenwick_Corrindel_eqFunction_28(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian) {
  const double* p = data->simulationState->realParameters;
  double* t = jacobian->temporaries;
  // The constant is 2 * pi. The minus sign makes Tp fall as the heat flow rises: with t[5] = 2,
  // t[2] = 0.5 and a divisor of 4, the result is -0.25.
  t[7] = divideJacobian(
      data, threadData, (-t[5]) * t[2],
      6.283185307179586 * p[RP_Paroi3_dx] * p[RP_Paroi3_ntubes] * p[RP_Paroi3_lambda],
      "6.283185307179586 * Paroi3.dx * Paroi3.ntubes * Paroi3.lambda", 149);
}

void Plenwick_Corrindel_eqFunction_29(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian) {
  const double* p = data->simulationState->realParameters;
  double* t = jacobian->temporaries;
  // Needs slot 7 from equation 28 and slot 1 from equation 23.
  const double q =
      divideJacobian(data, threadData, (-p[RP_Paroi3_lambda]) * t[7], t[1], "$cse2", 164);
  // With K = 2 * pi * dx * ntubes * lambda, this reduces to t[7] - t[5] * t[1] / K. For t[5] = 2,
  // t[1] = 0.25, t[7] = -0.25 and K = 4 it gives -0.25 - 0.125 = -0.375. The divisor is -K, so its
  // sign must change together with that of the numerator.
  t[8] = divideJacobian(
      data, threadData,
      (q * p[RP_Paroi3_ntubes] * p[RP_Paroi3_dx] * 6.283185307179586 + t[5]) * t[1],
      (p[RP_Paroi3_dx] * -6.283185307179586) * p[RP_Paroi3_ntubes] * p[RP_Paroi3_lambda],
      "(-6.283185307179586) * Paroi3.dx * Paroi3.ntubes * Paroi3.lambda", 164);
}

void Plenwick_Corrindel_eqFunction_30(SimulationData* data, ThreadData*,
                                      AnalyticJacobian* jacobian) {
  const double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  double* t = jacobian->temporaries;
  const double glass = v[RV_solarCollector_Tglass_1];
  const double out = v[RV_Tout];
  // The derivative of Tout^4 - Tglass^4. The glass term carries the seed directly, while Tout
  // moves with the glass through t[8]; both temperatures are the current values, the point at
  // which the residual is linearised.
  t[9] = (glass * glass * glass * jacobian->seedVector[0] * (-4.0) + out * out * out * t[8] * 4.0) *
         p[RP_solarCollector_EpsTube] * v[RV_solarCollector_ATube] * 5.67e-8;
}

void Plenwick_Corrindel_eqFunction_31(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian) {
  const double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  double* t = jacobian->temporaries;
  const double tube = p[RP_solarCollector_DTube];
  const double y = tube * t[0];
  // The quotient rule left unsimplified: tube * t[0] / (y * y) equals 1 / y. With tube = 2 and
  // t[0] = 0.25, y is 0.5 and both forms give 2. The temperature difference changes by t[8] minus
  // the seed.
  t[10] =
      2.0 *
      (tube *
       divideJacobian(data, threadData, t[0], y * y, "(solarCollector.DTube * $cse3) ^ 2.0", 200) *
       (t[8] - jacobian->seedVector[0]) * p[RP_solarCollector_Lambda] * v[RV_solarCollector_ATube]);
}

void Plenwick_Corrindel_eqFunction_32(SimulationData*, ThreadData*, AnalyticJacobian* jacobian) {
  const double* t = jacobian->temporaries;
  // The signs follow the heat balance of the glass: radiation and conduction from the wall count
  // as gains, convection and radiation from the glass as losses.
  jacobian->resultVector[0] = t[9] + t[10] - t[4] - t[3];
}

// The caller sets seedVector[0] first; a seed of 1 yields the derivative itself, and the result
// scales with the seed. The order matters because temporaries pass from one equation to the next:
// 27 sums the results of 25 and 26, 28 needs 22 and 27, 29 needs 23 and 28, and 30 and 31 need 29.
// Values left from an earlier call would otherwise be used unnoticed.
int Plenwick_Corrindel_functionJacNLSJac0_column(SimulationData* data, ThreadData* threadData,
                                                 AnalyticJacobian* jacobian, AnalyticJacobian*) {
  Plenwick_Corrindel_eqFunction_22(data, threadData, jacobian);
  Plenwick_Corrindel_eqFunction_23(data, threadData, jacobian);
  Plenwick_Corrindel_eqFunction_24(data, threadData, jacobian);
  Plenwick_Corrindel_eqFunction_25(data, threadData, jacobian);
  Plenwick_Corrindel_eqFunction_26(data, threadData, jacobian);
  Plenwick_Corrindel_eqFunction_27(data, threadData, jacobian);
  Plenwick_Corrindel_eqFunction_28(data, threadData, jacobian);
  Plenwick_Corrindel_eqFunction_29(data, threadData, jacobian);
  Plenwick_Corrindel_eqFunction_30(data, threadData, jacobian);
  Plenwick_Corrindel_eqFunction_31(data, threadData, jacobian);
  Plenwick_Corrindel_eqFunction_32(data, threadData, jacobian);
  return 0;
}
