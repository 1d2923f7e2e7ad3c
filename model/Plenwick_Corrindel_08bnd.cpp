// The parameter bindings: bound parameters follow from the free ones at the
// start of every initialization, then the variables that depend on
// parameters only, then the range checks of the parameters.
#include <cmath>

#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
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
    // Bindings that divide zero by zero during initialization get zero here, not an error.
    q = 0.0;
  } else {
    q = a /
        division_error_equation_time(threadData, a, b, divisorText, equationIndexes, time, noThrow);
  }
  if (valid_number(q)) return q;
  // The caller receives the invalid quotient after the warning, so a bound parameter computed from
  // it is stored as inf or nan.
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

// The time is used only in messages; the initial flag decides whether zero over zero is accepted.
double divide(SimulationData* data, ThreadData* threadData, double a, double b,
              const char* divisorText, const int* equationIndexes) {
  const SimulationState* state = data->simulationState;
  return __VUX_DIV_SIM(threadData, a, b, divisorText, equationIndexes, state->noThrowDivZero,
                       data->timeSlices[0]->time, state->initial);
}

// Equation 65 + m copies row 75 - m of the radiation table's second column
// into Rayonnement.Ty, equation 139 + m the same row of its first column
// into Rayonnement.Tu.
template <int N>
void tableColumnEquation(SimulationData* data) {
  double* p = data->simulationState->realParameters;
  // One template serves both ranges, and the branch is chosen at compile time. N = 66 gives row 74
  // and N = 139 gives row 1; in the other half N = 140 gives row 74 and N = 213 gives row 1.
  if constexpr (N <= 139) {
    constexpr int row = 75 - (N - 65);
    // Rows count from 1, hence the minus 1. The table is stored row by row with two columns, so
    // the step is 2, while the target is a plain vector. Row 3 goes from offset 4 of the table to
    // offset 2 of Ty. This relies on the parameter indexes of the table and the vectors being
    // consecutive.
    p[RP_Rayonnement_Ty_1 + (row - 1)] = p[RP_Rayonnement_Table_1_2 + 2 * (row - 1)];
  } else {
    constexpr int row = 75 - (N - 139);
    // The same step of 2, but starting from the first column of the table.
    p[RP_Rayonnement_Tu_1 + (row - 1)] = p[RP_Rayonnement_Table_1_1 + 2 * (row - 1)];
  }
}

// A parameter whose declared minimum is 0.
struct ParameterBound {
  // The number of the assertion equation, passed on with the check; it does not select the entry.
  int equation;
  // Index into both the real parameters and their descriptors, which must therefore share one
  // order.
  int parameter;
  // Takes the phase text for %s and the time for %f, in that order.
  const char* violatedFormat;
  // Ends just before the place where the value belongs.
  const char* messagePrefix;
};

// Expands to two strings separated by a comma, which fill the last two fields of an entry. The
// name must be a string literal, because it is joined to its neighbours by literal concatenation.
#define VUX_MIN_ZERO_TEXTS(name)                                             \
  "The following assertion has been violated %sat time %f\n" name " >= 0.0", \
      "Variable violating min constraint: 0.0 <= " name ", has value: "

// The assertion functions pick entries by position, entry i for equation 235 + i. Inserting,
// removing or moving an entry would make the later functions check the wrong parameter, so both
// have to change together.
constexpr ParameterBound kParameterBounds[] = {
    {235, RP_Paroi3_D, VUX_MIN_ZERO_TEXTS("Paroi3.D")},
    {236, RP_Paroi3_e, VUX_MIN_ZERO_TEXTS("Paroi3.e")},
    {237, RP_solarCollector_DTube, VUX_MIN_ZERO_TEXTS("solarCollector.DTube")},
    {238, RP_solarCollector_DGlass, VUX_MIN_ZERO_TEXTS("solarCollector.DGlass")},
    {239, RP_solarCollector_Tatm, VUX_MIN_ZERO_TEXTS("solarCollector.Tatm")},
    {240, RP_heatSource_T0_1, VUX_MIN_ZERO_TEXTS("heatSource.T0[1]")},
    {241, RP_Paroi3_Tp1_1, VUX_MIN_ZERO_TEXTS("Paroi3.Tp1[1]")},
    {242, RP_Paroi3_WT1_1_T, VUX_MIN_ZERO_TEXTS("Paroi3.WT1[1].T")},
    {243, RP_heatSource_C_1_T, VUX_MIN_ZERO_TEXTS("heatSource.C[1].T")},
    {244, RP_Paroi3_rhow, VUX_MIN_ZERO_TEXTS("Paroi3.rhow")},
    {245, RP_L, VUX_MIN_ZERO_TEXTS("L")},
    {246, RP_Paroi3_dM, VUX_MIN_ZERO_TEXTS("Paroi3.dM")},
    {247, RP_Paroi3_T0, VUX_MIN_ZERO_TEXTS("Paroi3.T0")},
    {248, RP_solarCollector_T0, VUX_MIN_ZERO_TEXTS("solarCollector.T0")},
    {249, RP_solarCollector_rho_glass, VUX_MIN_ZERO_TEXTS("solarCollector.rho_glass")},
};

#undef VUX_MIN_ZERO_TEXTS

// Looks up the current value and the descriptor's info through the same parameter index and passes
// them on with the two texts.
void checkParameterBound(SimulationData* data, const ParameterBound& bound) {
  Plenwick_Corrindel_assertMinZero(
      data, bound.equation, data->simulationState->realParameters[bound.parameter],
      Plenwick_Corrindel_realParamDescriptors[bound.parameter].info.info, bound.violatedFormat,
      bound.messagePrefix);
}

}  // namespace

// Common subexpressions with a logarithm.

// $cse4 = log(1.0 + Paroi3.e / (Paroi3.e + Paroi3.D))
void Plenwick_Corrindel_eqFunction_48(SimulationData* data, ThreadData* threadData) {
  static constexpr int equationIndexes[2] = {1, 48};
  double* p = data->simulationState->realParameters;
  // With e = 0.003 and D = 0.06 the quotient is 0.003 / 0.063, so x is about 1.0476 and the stored
  // log about 0.0465. If e and D are both zero during initialization, divide returns 0 and the
  // stored log is 0.
  const double x = divide(data, threadData, p[RP_Paroi3_e], p[RP_Paroi3_e] + p[RP_Paroi3_D],
                          "Paroi3.e + Paroi3.D", equationIndexes) +
                   1.0;
  Plenwick_Corrindel_checkLogArgument(
      data, threadData, x, equationIndexes,
      "Model error: Argument of log(1.0 + Paroi3.e / (Paroi3.e + Paroi3.D)) was %g should be > 0");
  p[RP_cse4] = log(x);
}

// $cse5 = log(1.0 + Paroi3.e / Paroi3.D)
void Plenwick_Corrindel_eqFunction_49(SimulationData* data, ThreadData* threadData) {
  static constexpr int equationIndexes[2] = {1, 49};
  double* p = data->simulationState->realParameters;
  // The divisor here is D alone, not e + D as in equation 48: e = 0.003 and D = 0.06 give x = 1.05
  // and a log of about 0.0488.
  const double x =
      divide(data, threadData, p[RP_Paroi3_e], p[RP_Paroi3_D], "Paroi3.D", equationIndexes) + 1.0;
  Plenwick_Corrindel_checkLogArgument(
      data, threadData, x, equationIndexes,
      "Model error: Argument of log(1.0 + Paroi3.e / Paroi3.D) was %g should be > 0");
  p[RP_cse5] = log(x);
}

// $cse6 = log(solarCollector.DGlass / solarCollector.DTube)
void Plenwick_Corrindel_eqFunction_50(SimulationData* data, ThreadData* threadData) {
  static constexpr int equationIndexes[2] = {1, 50};
  double* p = data->simulationState->realParameters;
  // A ratio below 1 passes the check and gives a negative log; 0.12 over 0.06 gives about 0.693.
  const double x = divide(data, threadData, p[RP_solarCollector_DGlass], p[RP_solarCollector_DTube],
                          "solarCollector.DTube", equationIndexes);
  Plenwick_Corrindel_checkLogArgument(
      data, threadData, x, equationIndexes,
      "Model error: Argument of log(solarCollector.DGlass / solarCollector.DTube) was %g should be "
      "> 0");
  p[RP_cse6] = log(x);
}

// Copies of connected values.

// T_atm.k
void Plenwick_Corrindel_eqFunction_51(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  // Starts the chain of ambient values: equations 52 to 54 and the sky temperature of equation 2
  // read this copy, so it has to be made before them.
  p[RP_T_atm_k] = p[RP_Tatm];
}

// solarCollector.Tatm
void Plenwick_Corrindel_eqFunction_52(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  // This copy is the one that assertion 239 checks later.
  p[RP_solarCollector_Tatm] = p[RP_T_atm_k];
}

// solarCollector.AtmTemp.signal
void Plenwick_Corrindel_eqFunction_53(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  p[RP_solarCollector_AtmTemp_signal] = p[RP_T_atm_k];
}

// T_atm.y.signal
void Plenwick_Corrindel_eqFunction_54(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  p[RP_T_atm_y_signal] = p[RP_T_atm_k];
}

// radiation.k
void Plenwick_Corrindel_eqFunction_55(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  // Equations 56 to 58 copy this value on, and the tube balance in equation 15 reads it as the
  // incoming radiation.
  p[RP_radiation_k] = p[RP_rad];
}

// solarCollector.PhiSun
void Plenwick_Corrindel_eqFunction_56(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  p[RP_solarCollector_PhiSun] = p[RP_radiation_k];
}

// solarCollector.ISun.signal
void Plenwick_Corrindel_eqFunction_57(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  p[RP_solarCollector_ISun_signal] = p[RP_radiation_k];
}

// radiation.y.signal
void Plenwick_Corrindel_eqFunction_58(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  p[RP_radiation_y_signal] = p[RP_radiation_k];
}

// angle_incidence.k
void Plenwick_Corrindel_eqFunction_59(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  // The angle stays in degrees here; equation 3 converts it when it takes the cosine. Equations 60
  // to 62 copy from this parameter and must follow.
  p[RP_angle_incidence_k] = p[RP_angle];
}

// solarCollector.Theta
void Plenwick_Corrindel_eqFunction_60(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  p[RP_solarCollector_Theta] = p[RP_angle_incidence_k];
}

// solarCollector.IncidenceAngle.signal
void Plenwick_Corrindel_eqFunction_61(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  p[RP_solarCollector_IncidenceAngle_signal] = p[RP_angle_incidence_k];
}

// angle_incidence.y.signal
void Plenwick_Corrindel_eqFunction_62(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  p[RP_angle_incidence_y_signal] = p[RP_angle_incidence_k];
}

// Paroi3.Tp1[1]
void Plenwick_Corrindel_eqFunction_63(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  // This and the next two equations spread the one source temperature. Each reads the source
  // directly, so their order among themselves does not matter.
  p[RP_Paroi3_Tp1_1] = p[RP_heatSource_T0_1];
}

// Paroi3.WT1[1].T
void Plenwick_Corrindel_eqFunction_64(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  p[RP_Paroi3_WT1_1_T] = p[RP_heatSource_T0_1];
}

// heatSource.C[1].T
void Plenwick_Corrindel_eqFunction_65(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  p[RP_heatSource_C_1_T] = p[RP_heatSource_T0_1];
}

// Columns of the radiation table.

// clang-format off
#define VUX_TABLE_COLUMN_EQUATIONS(X) \
  X(66) X(67) X(68) X(69) X(70) X(71) X(72) X(73) X(74) X(75) X(76) X(77) \
  X(78) X(79) X(80) X(81) X(82) X(83) X(84) X(85) X(86) X(87) X(88) X(89) \
  X(90) X(91) X(92) X(93) X(94) X(95) X(96) X(97) X(98) X(99) X(100) X(101) \
  X(102) X(103) X(104) X(105) X(106) X(107) X(108) X(109) X(110) X(111) X(112) X(113) \
  X(114) X(115) X(116) X(117) X(118) X(119) X(120) X(121) X(122) X(123) X(124) X(125) \
  X(126) X(127) X(128) X(129) X(130) X(131) X(132) X(133) X(134) X(135) X(136) X(137) \
  X(138) X(139) X(140) X(141) X(142) X(143) X(144) X(145) X(146) X(147) X(148) X(149) \
  X(150) X(151) X(152) X(153) X(154) X(155) X(156) X(157) X(158) X(159) X(160) X(161) \
  X(162) X(163) X(164) X(165) X(166) X(167) X(168) X(169) X(170) X(171) X(172) X(173) \
  X(174) X(175) X(176) X(177) X(178) X(179) X(180) X(181) X(182) X(183) X(184) X(185) \
  X(186) X(187) X(188) X(189) X(190) X(191) X(192) X(193) X(194) X(195) X(196) X(197) \
  X(198) X(199) X(200) X(201) X(202) X(203) X(204) X(205) X(206) X(207) X(208) X(209) \
  X(210) X(211) X(212) X(213)
// clang-format on

#define VUX_DEFINE_TABLE_COLUMN_EQUATION(N)                                   \
  void Plenwick_Corrindel_eqFunction_##N(SimulationData* data, ThreadData*) { \
    tableColumnEquation<N>(data);                                             \
  }
// Defines one function for each number in the list. The same list later produces the calls, so a
// number added or removed there changes definitions and calls together. The numbers must stay
// within the range that the template maps to valid rows.
VUX_TABLE_COLUMN_EQUATIONS(VUX_DEFINE_TABLE_COLUMN_EQUATION)
#undef VUX_DEFINE_TABLE_COLUMN_EQUATION

// Wall and collector geometry.

// Paroi3.L
void Plenwick_Corrindel_eqFunction_217(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  // First link of a chain: equation 218 reads this length for dx, and equation 219 reads dx for
  // the mass.
  p[RP_Paroi3_L] = p[RP_L];
}

// Paroi3.dx: the one section spans the whole wall.
void Plenwick_Corrindel_eqFunction_218(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  p[RP_Paroi3_dx] = p[RP_Paroi3_L];
}

// Paroi3.dM = pi/4 * ntubes * dx * ((D + 2 e)^2 - D^2) * rhow
void Plenwick_Corrindel_eqFunction_219(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  const double inner = p[RP_Paroi3_D];
  // D is the inner diameter, and the wall thickness is added once on each side.
  const double outer = (p[RP_Paroi3_e] + p[RP_Paroi3_e]) + inner;
  // The length times the difference of the squared diameters; the factor pi / 4 that makes it a
  // volume follows in the next step.
  const double u = p[RP_Paroi3_dx] * (outer * outer - inner * inner);
  // For D = 0.06, e = 0.003, dx = 100, one tube and a density of 7800, u is 0.0756 and the mass
  // about 463.1.
  p[RP_Paroi3_dM] = 0.7853981633974483 * (p[RP_Paroi3_ntubes] * (u * p[RP_Paroi3_rhow]));
}

// solarCollector.L
void Plenwick_Corrindel_eqFunction_224(SimulationData* data, ThreadData*) {
  double* p = data->simulationState->realParameters;
  // Equations 4 to 7 read this length for the areas and the glass mass, so it must be set before
  // they run.
  p[RP_solarCollector_L] = p[RP_L];
}

// Range assertions of the parameters.

void Plenwick_Corrindel_eqFunction_235(SimulationData* data, ThreadData*) {
  // The index is the equation number minus 235; this holds through equation 249, which uses entry
  // 14.
  checkParameterBound(data, kParameterBounds[0]);
}
void Plenwick_Corrindel_eqFunction_236(SimulationData* data, ThreadData*) {
  checkParameterBound(data, kParameterBounds[1]);
}
void Plenwick_Corrindel_eqFunction_237(SimulationData* data, ThreadData*) {
  checkParameterBound(data, kParameterBounds[2]);
}
void Plenwick_Corrindel_eqFunction_238(SimulationData* data, ThreadData*) {
  checkParameterBound(data, kParameterBounds[3]);
}
void Plenwick_Corrindel_eqFunction_239(SimulationData* data, ThreadData*) {
  // Checks the copy made by equation 52, so a negative ambient value is reported under the
  // collector's name.
  checkParameterBound(data, kParameterBounds[4]);
}
void Plenwick_Corrindel_eqFunction_240(SimulationData* data, ThreadData*) {
  checkParameterBound(data, kParameterBounds[5]);
}
void Plenwick_Corrindel_eqFunction_241(SimulationData* data, ThreadData*) {
  // Entries 6 to 8 test the three copies of the source temperature, and entry 5 the source itself.
  // One negative input therefore violates four bounds.
  checkParameterBound(data, kParameterBounds[6]);
}
void Plenwick_Corrindel_eqFunction_242(SimulationData* data, ThreadData*) {
  checkParameterBound(data, kParameterBounds[7]);
}
void Plenwick_Corrindel_eqFunction_243(SimulationData* data, ThreadData*) {
  checkParameterBound(data, kParameterBounds[8]);
}
void Plenwick_Corrindel_eqFunction_244(SimulationData* data, ThreadData*) {
  checkParameterBound(data, kParameterBounds[9]);
}
void Plenwick_Corrindel_eqFunction_245(SimulationData* data, ThreadData*) {
  checkParameterBound(data, kParameterBounds[10]);
}
void Plenwick_Corrindel_eqFunction_246(SimulationData* data, ThreadData*) {
  // The wall mass is derived by equation 219, so this checks a computed result. A negative tube
  // count or density, for example, can make it negative.
  checkParameterBound(data, kParameterBounds[11]);
}
void Plenwick_Corrindel_eqFunction_247(SimulationData* data, ThreadData*) {
  checkParameterBound(data, kParameterBounds[12]);
}
void Plenwick_Corrindel_eqFunction_248(SimulationData* data, ThreadData*) {
  checkParameterBound(data, kParameterBounds[13]);
}
void Plenwick_Corrindel_eqFunction_249(SimulationData* data, ThreadData*) {
  checkParameterBound(data, kParameterBounds[14]);
}

// Runs the bindings in the order of their data: logs, copies, table columns, geometry, then the
// dependent variables, and the range checks last. A new binding has to be placed after everything
// it reads.
void Plenwick_Corrindel_updateBoundParameters_0(SimulationData* data, ThreadData* threadData) {
  // The three logs can come first because they read only the diameters and the wall thickness,
  // which no binding in this sequence writes.
  Plenwick_Corrindel_eqFunction_48(data, threadData);
  Plenwick_Corrindel_eqFunction_49(data, threadData);
  Plenwick_Corrindel_eqFunction_50(data, threadData);
  // Must precede the three copies that follow and equation 2 further down; otherwise they would
  // take over the ambient value of an earlier run.
  Plenwick_Corrindel_eqFunction_51(data, threadData);
  Plenwick_Corrindel_eqFunction_52(data, threadData);
  Plenwick_Corrindel_eqFunction_53(data, threadData);
  Plenwick_Corrindel_eqFunction_54(data, threadData);
  Plenwick_Corrindel_eqFunction_55(data, threadData);
  Plenwick_Corrindel_eqFunction_56(data, threadData);
  Plenwick_Corrindel_eqFunction_57(data, threadData);
  Plenwick_Corrindel_eqFunction_58(data, threadData);
  Plenwick_Corrindel_eqFunction_59(data, threadData);
  Plenwick_Corrindel_eqFunction_60(data, threadData);
  Plenwick_Corrindel_eqFunction_61(data, threadData);
  Plenwick_Corrindel_eqFunction_62(data, threadData);
  Plenwick_Corrindel_eqFunction_63(data, threadData);
  Plenwick_Corrindel_eqFunction_64(data, threadData);
  Plenwick_Corrindel_eqFunction_65(data, threadData);
#define VUX_EVALUATE(N) Plenwick_Corrindel_eqFunction_##N(data, threadData);
  // Expands to 148 calls, equations 66 to 213. Each writes its own vector element and reads only
  // the table, so the order among them has no effect.
  VUX_TABLE_COLUMN_EQUATIONS(VUX_EVALUATE)
#undef VUX_EVALUATE
  Plenwick_Corrindel_eqFunction_217(data, threadData);
  // Needs the length from equation 217 and must come before the mass in equation 219.
  Plenwick_Corrindel_eqFunction_218(data, threadData);
  Plenwick_Corrindel_eqFunction_219(data, threadData);
  Plenwick_Corrindel_eqFunction_224(data, threadData);
  // The variables that depend on parameters only.
  Plenwick_Corrindel_eqFunction_34(data, threadData);
  // These variable equations run in falling order, which is harmless because none reads what
  // another writes. They need only the parameters bound above, and they are evaluated again with
  // the initial equations.
  Plenwick_Corrindel_eqFunction_8(data, threadData);
  Plenwick_Corrindel_eqFunction_7(data, threadData);
  Plenwick_Corrindel_eqFunction_6(data, threadData);
  Plenwick_Corrindel_eqFunction_5(data, threadData);
  Plenwick_Corrindel_eqFunction_4(data, threadData);
  Plenwick_Corrindel_eqFunction_3(data, threadData);
  // Can throw on a negative ambient value, in which case the range checks below are not reached.
  Plenwick_Corrindel_eqFunction_2(data, threadData);
  Plenwick_Corrindel_eqFunction_1(data, threadData);
  // The checks come after the bindings, so that copied and derived parameters such as Paroi3.dM
  // are tested with their new values.
  Plenwick_Corrindel_eqFunction_235(data, threadData);
  Plenwick_Corrindel_eqFunction_236(data, threadData);
  Plenwick_Corrindel_eqFunction_237(data, threadData);
  Plenwick_Corrindel_eqFunction_238(data, threadData);
  Plenwick_Corrindel_eqFunction_239(data, threadData);
  Plenwick_Corrindel_eqFunction_240(data, threadData);
  Plenwick_Corrindel_eqFunction_241(data, threadData);
  Plenwick_Corrindel_eqFunction_242(data, threadData);
  Plenwick_Corrindel_eqFunction_243(data, threadData);
  Plenwick_Corrindel_eqFunction_244(data, threadData);
  Plenwick_Corrindel_eqFunction_245(data, threadData);
  Plenwick_Corrindel_eqFunction_246(data, threadData);
  Plenwick_Corrindel_eqFunction_247(data, threadData);
  Plenwick_Corrindel_eqFunction_248(data, threadData);
  Plenwick_Corrindel_eqFunction_249(data, threadData);
}

// Restores the structural settings and then recomputes all bound parameters. Values written to
// bound parameters beforehand are overwritten, so a change has to be made to the free parameter
// they come from.
int Plenwick_Corrindel_updateBoundParameters(SimulationData* data, ThreadData* threadData) {
  // The structural parameters are bound to constants: one section, one
  // source, linear interpolation, fixed source temperature, steady start.
  SimulationState* state = data->simulationState;
  // One loop is enough only because each integer parameter has the value 1. A parameter with
  // another value would need its own assignment after the loop.
  for (int k = 0; k < NUMBER_OF_INT_PARAMS; ++k) state->integerParameters[k] = 1;
  // Sets each switch to true; a switch that should be off needs an exception here.
  for (int k = 0; k < NUMBER_OF_BOOL_PARAMS; ++k) state->booleanParameters[k] = 1;
  Plenwick_Corrindel_updateBoundParameters_0(data, threadData);
  return 0;
}

// Changes no attribute and only logs the four step names, so that the log still shows each stage
// of the initialization.
int Plenwick_Corrindel_updateBoundVariableAttributes(SimulationData*, ThreadData*) {
  // No attribute of this model depends on a parameter.
  static constexpr const char* kSteps[] = {"updating min-values", "updating max-values",
                                           "updating nominal-values",
                                           "updating primary start-values"};
  for (const char* step : kSteps) {
    infoStreamPrint(LOG_INIT, 1, "%s", step);
    // Closes the message block of this step before the next begins, so the steps appear side by
    // side and not nested.
    if (useStream[LOG_INIT]) messageClose(LOG_INIT);
  }
  return 0;
}
