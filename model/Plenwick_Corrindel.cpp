// The model's data set-up, its callback record, the ODE, event-mode and
// output blocks with the simulation equations 39 to 47, and the entries of
// the record that have nothing to compute for this model.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_guid.h"
#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "simulation/resource_uri.h"
#include "util/division.h"
#include "util/errors.h"
#include "util/log_stream.h"
#include "util/modelica_string.h"

namespace {

// The division check of the generated equations; every generated file that
// divides carries its own copy.
double __VUX_DIV_SIM(ThreadData* threadData, double a, double b, const char* divisorText,
                     const int* equationIndexes, modelica_boolean noThrow, double time,
                     modelica_boolean initial) {
  double q;
  // The comparison with zero is exact. A tiny but nonzero b still takes the plain quotient, and so
  // does a NaN b, because NaN != 0.0 is true. Bad results from either are left to the check below.
  if (b != 0.0) {
    q = a / b;
  } else if (initial && a == 0.0) {
    // During initialization 0/0 counts as 0 and is not reported. With a = 1 and b = 0 the last
    // branch runs instead, even during initialization.
    q = 0.0;
  } else {
    // The value the call returns takes the place of b as divisor, so a quotient is formed here
    // only if the call comes back.
    q = a /
        division_error_equation_time(threadData, a, b, divisorText, equationIndexes, time, noThrow);
  }
  // All three branches pass through here, so overflow is caught as well as a zero divisor: 1e300 /
  // 1e-10 exceeds the range of a double and gives inf.
  if (valid_number(q)) return q;
  if (noThrow) {
    warningStreamPrintWithEquationIndexes(
        LOG_UTIL, 0, equationIndexes,
        "division leads to inf or nan at time %g, (a=%g) / (b=%g), where divisor b is: %s", time, a,
        b, divisorText);
    // The inf or NaN itself goes back to the equation, which stores it or computes on with it.
    // Under noThrow, callers must expect non-finite values.
    return q;
  }
  // No return statement follows, so this path relies on the call not coming back.
  throwStreamPrintWithEquationIndexes(
      threadData, equationIndexes,
      "division leads to inf or nan at time %g, (a=%g) / (b=%g), where divisor b is: %s", time, a,
      b, divisorText);
}

// Adds the run's context to a division, so that an equation passes only its operands, the
// divisor's text and its index array. The time comes from slice 0, the same slice the equations
// read and write.
double divide(SimulationData* data, ThreadData* threadData, double a, double b,
              const char* divisorText, const int* equationIndexes) {
  const SimulationState* state = data->simulationState;
  return __VUX_DIV_SIM(threadData, a, b, divisorText, equationIndexes, state->noThrowDivZero,
                       data->timeSlices[0]->time, state->initial);
}

// The resource-name table is constant data that outlives every pool block.
// Library names in ascending byte order, each with its directory on the
// machine that generated the model.
alignas(8) constexpr auto kComplexName = jex_string_literal_bytes("Complex");
alignas(8) constexpr auto kComplexDir = jex_string_literal_bytes("/home/modeller/models/libraries");
alignas(8) constexpr auto kModelicaName = jex_string_literal_bytes("Modelica");
alignas(8) constexpr auto kModelicaDir =
    jex_string_literal_bytes("/home/modeller/models/libraries/Modelica 3.2.3");
// "Modelica" is a prefix of "ModelicaServices", so the shorter name sorts first. A new library has
// to go into its place in this order, not to the end.
alignas(8) constexpr auto kServicesName = jex_string_literal_bytes("ModelicaServices");
alignas(8) constexpr auto kServicesDir =
    jex_string_literal_bytes("/home/modeller/models/libraries/ModelicaServices 4.0.0");
alignas(8) constexpr auto kPlenwickName = jex_string_literal_bytes("Plenwick");
alignas(8) constexpr auto kPlenwickDir =
    jex_string_literal_bytes("/home/modeller/models/SolarCollector");
// Another library needs two more strings here and a longer table below: five pairs and the closing
// null pair make 12 entries, six pairs would make 14.
alignas(8) constexpr auto kVastrelName = jex_string_literal_bytes("Vastrel");
alignas(8) constexpr auto kVastrelDir =
    jex_string_literal_bytes("/home/modeller/models/Vastrel 3.2");

// Turns the bytes of a literal into a run-time string by the same offset that lastingString
// applies to its header word and text. The result points into the array, so the array must have
// static storage.
constexpr modelica_string ref(const unsigned char* bytes) { return bytes + kStringHeaderOffset; }

// The ten strings, then a null name that ends the table for the lookup.
constinit const modelica_string _VUX_LIT_RESOURCES[12] = {
    ref(kComplexName.data()),
    ref(kComplexDir.data()),
    ref(kModelicaName.data()),
    ref(kModelicaDir.data()),
    ref(kServicesName.data()),
    ref(kServicesDir.data()),
    ref(kPlenwickName.data()),
    ref(kPlenwickDir.data()),
    ref(kVastrelName.data()),
    ref(kVastrelDir.data()),
    nullptr,
    nullptr,
};

}  // namespace

// Fills in a description that already exists: data->modelDescription must be set, and resourcesDir
// must have its final value, because the name of the info file is derived from it here. The counts
// have to agree with the equations and the callback record in this file.
void Plenwick_Corrindel_setupDataStruc(SimulationData* data, ThreadData* threadData) {
  if (data == nullptr) throwStreamPrint(threadData, "Error while initialize Data");

  threadData->simulationData = data;
  data->callbacks = &Plenwick_Corrindel_callback;
  // The table has static storage, so its address stays valid however long the thread record holds
  // on to it.
  Tolvane_updateUriMapping(threadData, _VUX_LIT_RESOURCES);

  ModelDescription* model = data->modelDescription;
  // These names are string literals and must not be freed, unlike the info file's name further
  // down.
  model->modelName = "Plenwick.Corrindel";
  model->modelFilePrefix = "Plenwick_Corrindel";
  model->modelGuid = PLENWICK_CORRINDEL_GUID;

  // The two states are Paroi3.Tp[1] and solarCollector.Tglass[1]; equations 46 and 47 compute
  // their derivatives.
  model->nStates = 2;
  model->nRealVars = NUMBER_OF_REAL_VARS;
  model->nDiscreteReals = 0;
  model->nIntVars = 0;
  model->nBoolVars = 0;
  model->nStringVars = 0;
  model->nRealParams = NUMBER_OF_REAL_PARAMS;
  model->nIntParams = NUMBER_OF_INT_PARAMS;
  model->nBoolParams = NUMBER_OF_BOOL_PARAMS;
  model->nStringParams = 0;
  model->nInputs = 0;
  // Must match the number of elements that the output function writes, Tout and heatFlow.
  model->nOutputs = 2;
  model->nZeroCrossings = 0;
  model->nRelations = 0;
  model->nMathEvents = 0;
  model->nDelays = 0;
  model->nSpatialDistributions = 0;
  model->nExternalObjects = 0;
  model->nMixedSystems = 0;
  model->nLinearSystems = 0;
  model->nNonlinearSystems = 1;
  model->nStateSets = 0;
  model->nRealAliases = NUMBER_OF_REAL_ALIASES;
  model->nIntAliases = 0;
  model->nBoolAliases = 0;
  model->nStringAliases = 0;
  // Valid Jacobian indices are therefore 0 to 5. The callback record gives 5, 4, 3, 2 and 1 to A,
  // B, C, D and F.
  model->nJacobians = 6;
  model->nSensitivityVars = 0;
  model->nSensitivityParams = 0;
  model->nSamples = 0;
  model->nBaseClocks = 0;

  // The info file belongs to the record (the reader frees the name), so the
  // name lives on the C heap: pool blocks go away after every interface
  // call. Without a resources directory there is no file to look for.
  ModelInfoFile* info = &model->infoFile;
  // Set-up may run again on the same description, so the name from the earlier run is released
  // first. On the first run fileName must be null, which free ignores, or a pointer from the C
  // heap.
  free(const_cast<char*>(info->fileName));
  // Cleared before the test, so that without a resources directory the record does not keep the
  // freed pointer.
  info->fileName = nullptr;
  if (model->resourcesDir != nullptr && model->resourcesDir[0] != '\0') {
    char* name = nullptr;
    // asprintf allocates the name, and its return value is tested because the pointer cannot be
    // relied on after a failure. A resourcesDir of "/tmp/r" gives
    // "/tmp/r/Plenwick_Corrindel_info.json".
    if (asprintf(&name, "%s/Plenwick_Corrindel_info.json", model->resourcesDir) < 0) {
      jex_do_out_of_memory();
    }
    info->fileName = name;
  }
  info->text = nullptr;
  info->length = 0;
  // The reader takes these two counts as given, and the fuzz target for the info file repeats the
  // pair 2 and 253. Change them in both places.
  info->nFunctions = 2;
  info->nEquations = 253;
  info->nProfileBlocks = 0;
}

// Simulation equations of the ODE block.

// heatFlow: conduction from the wall to the heat source.
void Plenwick_Corrindel_eqFunction_39(SimulationData* data, ThreadData* threadData) {
  // The second element is this equation's number. The array is static and goes with the divisor
  // text into the messages about a failed division.
  static constexpr int equationIndexes[2] = {1, 39};
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // The divisor is read from the parameters and not computed here, so it must be up to date before
  // the block runs.
  const double q = divide(data, threadData, p[RP_heatSource_T0_1] - v[RV_Paroi3_Tp_1], p[RP_cse5],
                          "$cse5", equationIndexes);
  // The negative constant sets the direction. With positive parameters, a source at 300 and a wall
  // at 310 make q negative and heatFlow positive, so heat leaves the wall; equation 46 subtracts
  // it.
  v[RV_heatFlow] =
      p[RP_Paroi3_lambda] * q * p[RP_Paroi3_ntubes] * p[RP_Paroi3_dx] * (-6.283185307179586);
}

// solarCollector.WConvGlass[1]
void Plenwick_Corrindel_eqFunction_40(SimulationData* data, ThreadData*) {
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // Positive when the glass is warmer than T_atm_k. Equations 42 and 47 both read this result,
  // while AGlass is not assigned by equations 39 to 47 and must already be in the slice.
  v[RV_solarCollector_WConvGlass_1] = (v[RV_solarCollector_Tglass_1] - p[RP_T_atm_k]) *
                                      p[RP_solarCollector_h] * v[RV_solarCollector_AGlass];
}

// solarCollector.WRadGlass[1]
void Plenwick_Corrindel_eqFunction_41(SimulationData* data, ThreadData*) {
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // Fourth powers are formed by squaring twice, without a call to pow. For glass 300 and sky 280
  // the difference is 8.1e9 - 6.14656e9 = 1.95344e9, and times 5.67e-8 that is about 110.8 before
  // the other factors.
  const double glass = v[RV_solarCollector_Tglass_1];
  const double sky = v[RV_solarCollector_Tsky];
  v[RV_solarCollector_WRadGlass_1] =
      ((glass * glass) * (glass * glass) - (sky * sky) * (sky * sky)) *
      p[RP_solarCollector_EpsGlass] * v[RV_solarCollector_AGlass] * p[RP_solarCollector_F12] *
      5.67e-8;
}

// solarCollector.WTube[1]
void Plenwick_Corrindel_eqFunction_42(SimulationData* data, ThreadData*) {
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // Losses minus gain, so the result is negative while the collector takes in more than it loses:
  // 100 + 50 - 500 = -350. Equations 43 and 46 depend on this sign.
  v[RV_solarCollector_WTube_1] =
      v[RV_solarCollector_WConvGlass_1] + v[RV_solarCollector_WRadGlass_1] -
      p[RP_radiation_k] * v[RV_solarCollector_AReflector] * v[RV_solarCollector_OptEff];
}

// Tout
void Plenwick_Corrindel_eqFunction_43(SimulationData* data, ThreadData* threadData) {
  static constexpr int equationIndexes[2] = {1, 43};
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // Together the two divisions amount to Tout = Tp - WTube * $cse4 / (6.283185307179586 * dx *
  // ntubes * lambda). With positive parameters a negative WTube therefore puts Tout above the wall
  // temperature Tp.
  const double q = divide(data, threadData, (-p[RP_Paroi3_lambda]) * v[RV_Paroi3_Tp_1], p[RP_cse4],
                          "$cse4", equationIndexes);
  // Both divisions report equation 43, and only the divisor text tells which one failed. Here a
  // zero dx, ntubes or lambda makes the divisor zero.
  v[RV_Tout] =
      divide(data, threadData,
             (p[RP_Paroi3_dx] * (q * p[RP_Paroi3_ntubes]) * 6.283185307179586 +
              v[RV_solarCollector_WTube_1]) *
                 p[RP_cse4],
             ((-6.283185307179586) * p[RP_Paroi3_dx]) * p[RP_Paroi3_ntubes] * p[RP_Paroi3_lambda],
             "(-6.283185307179586) * Paroi3.dx * Paroi3.ntubes * Paroi3.lambda", equationIndexes);
}

// solarCollector.WCondWall[1]
void Plenwick_Corrindel_eqFunction_44(SimulationData* data, ThreadData* threadData) {
  static constexpr int equationIndexes[2] = {1, 44};
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // Uses the Tout that equation 43 has just stored. A zero in either factor makes the divisor
  // zero, so the text names both.
  const double q = divide(data, threadData, v[RV_Tout] - v[RV_solarCollector_Tglass_1],
                          p[RP_solarCollector_DTube] * p[RP_cse6], "solarCollector.DTube * $cse6",
                          equationIndexes);
  v[RV_solarCollector_WCondWall_1] =
      2.0 * (q * p[RP_solarCollector_Lambda] * v[RV_solarCollector_ATube]);
}

// solarCollector.WRadWall[1]
void Plenwick_Corrindel_eqFunction_45(SimulationData* data, ThreadData*) {
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // Same direction as equation 44: positive when Tout is above the glass temperature. Equation 47
  // adds both as heat gained by the glass.
  const double out = v[RV_Tout];
  const double glass = v[RV_solarCollector_Tglass_1];
  v[RV_solarCollector_WRadWall_1] =
      ((out * out) * (out * out) - (glass * glass) * (glass * glass)) *
      p[RP_solarCollector_EpsTube] * v[RV_solarCollector_ATube] * 5.67e-8;
}

// der(Paroi3.Tp[1])
void Plenwick_Corrindel_eqFunction_46(SimulationData* data, ThreadData* threadData) {
  static constexpr int equationIndexes[2] = {1, 46};
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // WTube counts losses as positive, hence the minus sign. With WTube = -350 and heatFlow = 200
  // the numerator is 350 - 200 = 150, and the wall warms up.
  v[RV_der_Paroi3_Tp_1] =
      divide(data, threadData, -v[RV_solarCollector_WTube_1] - v[RV_heatFlow],
             p[RP_Paroi3_dM] * p[RP_Paroi3_cpw], "Paroi3.dM * Paroi3.cpw", equationIndexes);
}

// der(solarCollector.Tglass[1])
void Plenwick_Corrindel_eqFunction_47(SimulationData* data, ThreadData* threadData) {
  static constexpr int equationIndexes[2] = {1, 47};
  double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  // Gains are added and losses subtracted. WAbsGlass and dM are variables that equations 39 to 47
  // do not assign, so they must hold valid values before the ODE block runs.
  v[RV_der_solarCollector_Tglass_1] =
      divide(data, threadData,
             v[RV_solarCollector_WAbsGlass_1] + v[RV_solarCollector_WCondWall_1] +
                 v[RV_solarCollector_WRadWall_1] - v[RV_solarCollector_WConvGlass_1] -
                 v[RV_solarCollector_WRadGlass_1],
             p[RP_solarCollector_cp_glass] * v[RV_solarCollector_dM],
             "solarCollector.dM * solarCollector.cp_glass", equationIndexes);
}

// The blocks.

int Plenwick_Corrindel_functionODE(SimulationData* data, ThreadData* threadData) {
  using Equation = void (*)(SimulationData*, ThreadData*);
  // The order follows the data: 42 reads 40 and 41, 43 reads 42, 44 and 45 read 43, 46 reads 39
  // and 42, and 47 reads 40, 41, 44 and 45. An equation moved ahead of one it reads would silently
  // use the value of the previous evaluation.
  static constexpr struct {
    int number;
    Equation evaluate;
  } kEquations[] = {
      {39, Plenwick_Corrindel_eqFunction_39}, {40, Plenwick_Corrindel_eqFunction_40},
      {41, Plenwick_Corrindel_eqFunction_41}, {42, Plenwick_Corrindel_eqFunction_42},
      {43, Plenwick_Corrindel_eqFunction_43}, {44, Plenwick_Corrindel_eqFunction_44},
      {45, Plenwick_Corrindel_eqFunction_45}, {46, Plenwick_Corrindel_eqFunction_46},
      {47, Plenwick_Corrindel_eqFunction_47},
  };
  // Counted before the equations run, so an evaluation that ends in an error counts too.
  data->simulationState->odeCalls += 1;
  for (const auto& equation : kEquations) {
    equation.evaluate(data, threadData);
    // Set only after the equation has returned. If an error unwinds out of equation 43, the record
    // still says 42.
    threadData->lastEquationEvaluated = equation.number;
  }
  return 0;
}

// Runs equations 36 to 38 and then those of the ODE block in the same order. The calls are written
// out, so an equation added to the table in functionODE must be added here as well. Neither
// odeCalls nor lastEquationEvaluated is updated on this path.
int Plenwick_Corrindel_functionDAE(SimulationData* data, ThreadData* threadData) {
  SimulationState* state = data->simulationState;
  state->needToIterate = 0;
  // Tells code that runs during the equations that this is an event-mode evaluation. An early
  // return added below would have to reset it.
  state->discreteCall = 1;
  Plenwick_Corrindel_eqFunction_36(data, threadData);
  Plenwick_Corrindel_eqFunction_37(data, threadData);
  Plenwick_Corrindel_eqFunction_38(data, threadData);
  Plenwick_Corrindel_eqFunction_39(data, threadData);
  Plenwick_Corrindel_eqFunction_40(data, threadData);
  Plenwick_Corrindel_eqFunction_41(data, threadData);
  Plenwick_Corrindel_eqFunction_42(data, threadData);
  Plenwick_Corrindel_eqFunction_43(data, threadData);
  Plenwick_Corrindel_eqFunction_44(data, threadData);
  Plenwick_Corrindel_eqFunction_45(data, threadData);
  Plenwick_Corrindel_eqFunction_46(data, threadData);
  Plenwick_Corrindel_eqFunction_47(data, threadData);
  state->discreteCall = 0;
  return 0;
}

// Only copies, so equations 39 and 43 must have run for the current values first. The order fixes
// which output is which, and outputs needs room for two elements.
int Plenwick_Corrindel_output_function(SimulationData* data, ThreadData*) {
  const double* v = data->timeSlices[0]->realValues;
  double* outputs = data->simulationState->outputs;
  outputs[0] = v[RV_Tout];
  outputs[1] = v[RV_heatFlow];
  return 0;
}

// Entries with nothing to do: no inputs, no data or set-up functions.

int Plenwick_Corrindel_functionLocalKnownVars(SimulationData*, ThreadData*) { return 0; }
int Plenwick_Corrindel_input_function(SimulationData*, ThreadData*) { return 0; }
int Plenwick_Corrindel_input_function_init(SimulationData*, ThreadData*) { return 0; }
int Plenwick_Corrindel_input_function_updateStartValues(SimulationData*, ThreadData*) { return 0; }
int Plenwick_Corrindel_data_function(SimulationData*, ThreadData*) { return 0; }
int Plenwick_Corrindel_setc_function(SimulationData*, ThreadData*) { return 0; }
// Leaves the caller's array untouched, in line with nInputs being 0.
int Plenwick_Corrindel_inputNames(SimulationData*, char**) { return 0; }
int Plenwick_Corrindel_dataReconciliationInputNames(SimulationData*, char**) { return 0; }

// The values are matched to the members of ModelCallbacks by position alone. Many entries share
// one signature, so two swapped functions would still compile; keep unused places filled with
// nullptr, or -1 for an index, so that later entries do not shift.
ModelCallbacks Plenwick_Corrindel_callback = {
    nullptr,  // leadingEntry1
    nullptr,  // leadingEntry2
    nullptr,  // leadingEntry3
    Plenwick_Corrindel_callExternalObjectDestructors,
    Plenwick_Corrindel_initialNonLinearSystem,
    nullptr,  // initialLinearSystem
    nullptr,  // initialMixedSystem
    Plenwick_Corrindel_initializeStateSets,
    Plenwick_Corrindel_initializeDAEmodeData,
    Plenwick_Corrindel_functionODE,
    Plenwick_Corrindel_functionAlgebraics,
    Plenwick_Corrindel_functionDAE,
    Plenwick_Corrindel_functionLocalKnownVars,
    Plenwick_Corrindel_input_function,
    Plenwick_Corrindel_input_function_init,
    Plenwick_Corrindel_input_function_updateStartValues,
    Plenwick_Corrindel_data_function,
    Plenwick_Corrindel_output_function,
    Plenwick_Corrindel_setc_function,
    Plenwick_Corrindel_function_storeDelayed,
    Plenwick_Corrindel_function_storeSpatialDistribution,
    Plenwick_Corrindel_function_initSpatialDistribution,
    Plenwick_Corrindel_updateBoundVariableAttributes,
    Plenwick_Corrindel_functionInitialEquations,
    1,        // homotopyMode: global homotopy with equidistant steps
    nullptr,  // functionInitialEquations_lambda0
    Plenwick_Corrindel_functionRemovedInitialEquations,
    Plenwick_Corrindel_updateBoundParameters,
    Plenwick_Corrindel_checkForAsserts,
    Plenwick_Corrindel_function_ZeroCrossingsEquations,
    Plenwick_Corrindel_function_ZeroCrossings,
    Plenwick_Corrindel_function_updateRelations,
    Plenwick_Corrindel_zeroCrossingDescription,
    Plenwick_Corrindel_relationDescription,
    Plenwick_Corrindel_function_initSample,
    5,  // jacobianIndexA
    4,  // jacobianIndexB
    3,  // jacobianIndexC
    2,  // jacobianIndexD
    1,  // jacobianIndexF
    Plenwick_Corrindel_initialAnalyticJacobianA,
    Plenwick_Corrindel_initialAnalyticJacobianB,
    Plenwick_Corrindel_initialAnalyticJacobianC,
    Plenwick_Corrindel_initialAnalyticJacobianD,
    Plenwick_Corrindel_initialAnalyticJacobianF,
    Plenwick_Corrindel_functionJacA_column,
    Plenwick_Corrindel_functionJacB_column,
    Plenwick_Corrindel_functionJacC_column,
    Plenwick_Corrindel_functionJacD_column,
    Plenwick_Corrindel_functionJacF_column,
    Plenwick_Corrindel_linear_model_frame,
    Plenwick_Corrindel_linear_model_datarecovery_frame,
    Plenwick_Corrindel_mayer,
    Plenwick_Corrindel_lagrange,
    Plenwick_Corrindel_pickUpBoundsForInputsInOptimization,
    Plenwick_Corrindel_setInputData,
    Plenwick_Corrindel_getTimeGrid,
    Plenwick_Corrindel_symbolicInlineSystem,
    Plenwick_Corrindel_function_initSynchronous,
    Plenwick_Corrindel_function_updateSynchronous,
    Plenwick_Corrindel_function_equationsSynchronous,
    Plenwick_Corrindel_inputNames,
    Plenwick_Corrindel_dataReconciliationInputNames,
    Plenwick_Corrindel_read_input_fmu,
    nullptr,  // initialFmiDerivativeJacobian
    nullptr,  // fmiDerivativeJacobianColumn
    -1,       // fmiDerivativeJacobianIndex
    nullptr,  // initialFmiInitDerivativeJacobian
    nullptr,  // fmiInitDerivativeJacobianColumn
    -1,       // fmiInitDerivativeJacobianIndex
};
