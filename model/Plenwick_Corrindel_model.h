/*
 * Declares one model as free functions that the run time reaches through a single callback record.
 * Plenwick_Corrindel_setupDataStruc links that record into a SimulationData, so it has to run
 * before a call can go through the data. Most functions are then handed the instance as
 * SimulationData and ThreadData, while the report flags of the range assertions are shared by the
 * whole process. Nonlinear system 33 forms a group of its own, with a residual, set-up functions
 * and an analytic Jacobian built from their own numbered equations. Features the model lacks still
 * have entries, which do nothing, return -1 or raise an error.
 */
#pragma once
// The generated model as the run time and the interface reach it: the data
// set-up, the callback record and the functions it holds, the equations and
// the functions of nonlinear system 33 that its record refers to.
#include <atomic>
#include <cstdint>

#include "simulation/model_callbacks.h"
#include "simulation/simulation_data.h"
#include "simulation/system_records.h"
#include "util/var_info.h"

// A forward declaration is enough, as this header passes ThreadData by pointer alone. A source
// file that looks inside it needs the full definition from elsewhere.
struct ThreadData;

// One object for the whole process and not const: a field changed through one instance's data
// changes the behaviour of every other instance linked to the same record.
extern ModelCallbacks Plenwick_Corrindel_callback;

// Links the callback record into `data`, fills the header and counts of the
// model description and registers the resource directories.
void Plenwick_Corrindel_setupDataStruc(SimulationData* data, ThreadData* threadData);

// Entries of the callback record, in its field order.
void Plenwick_Corrindel_callExternalObjectDestructors(SimulationData* data, ThreadData* threadData);
// Gets the records but no SimulationData, so work on system 33 that needs model values belongs in
// initializeStaticDataNLS33, which is given both. nSystems is the length of the array.
void Plenwick_Corrindel_initialNonLinearSystem(int nSystems, NonlinearSystemRecord* systems);
void Plenwick_Corrindel_initializeStateSets(int nStateSets, StateSetRecord* sets,
                                            SimulationData* data);
// Returns -1 and leaves both arguments untouched, so after this call daeModeData must not be read
// as if it had been filled.
int Plenwick_Corrindel_initializeDAEmodeData(SimulationData* data, DAEModeData* daeModeData);
// The functions from here on share one signature and are told apart in the record by field alone.
// Two of them swapped in the initialiser would still compile, so keep the declarations and the
// record in the same order.
int Plenwick_Corrindel_functionODE(SimulationData* data, ThreadData* threadData);
int Plenwick_Corrindel_functionAlgebraics(SimulationData* data, ThreadData* threadData);
int Plenwick_Corrindel_functionDAE(SimulationData* data, ThreadData* threadData);
int Plenwick_Corrindel_functionLocalKnownVars(SimulationData* data, ThreadData* threadData);
int Plenwick_Corrindel_input_function(SimulationData* data, ThreadData* threadData);
int Plenwick_Corrindel_input_function_init(SimulationData* data, ThreadData* threadData);
int Plenwick_Corrindel_input_function_updateStartValues(SimulationData* data,
                                                        ThreadData* threadData);
int Plenwick_Corrindel_data_function(SimulationData* data, ThreadData* threadData);
int Plenwick_Corrindel_output_function(SimulationData* data, ThreadData* threadData);
int Plenwick_Corrindel_setc_function(SimulationData* data, ThreadData* threadData);
int Plenwick_Corrindel_function_storeDelayed(SimulationData* data, ThreadData* threadData);
// Returns 0, not -1: having no spatial distribution counts as success with nothing to store.
// Compare symbolicInlineSystem, where -1 says that the feature is not there.
int Plenwick_Corrindel_function_storeSpatialDistribution(SimulationData* data,
                                                         ThreadData* threadData);
int Plenwick_Corrindel_function_initSpatialDistribution(SimulationData* data,
                                                        ThreadData* threadData);
int Plenwick_Corrindel_updateBoundVariableAttributes(SimulationData* data, ThreadData* threadData);
int Plenwick_Corrindel_functionInitialEquations(SimulationData* data, ThreadData* threadData);
int Plenwick_Corrindel_functionRemovedInitialEquations(SimulationData* data,
                                                       ThreadData* threadData);
// A binding derives a parameter from other values, so after a parameter is changed the ones that
// depend on it stay stale until the bindings are evaluated again. Their equations start at number
// 48.
int Plenwick_Corrindel_updateBoundParameters(SimulationData* data, ThreadData* threadData);
int Plenwick_Corrindel_checkForAsserts(SimulationData* data, ThreadData* threadData);
int Plenwick_Corrindel_function_ZeroCrossingsEquations(SimulationData* data,
                                                       ThreadData* threadData);
// gout comes without a length, so the caller must provide room for every zero crossing of the
// model before the call.
int Plenwick_Corrindel_function_ZeroCrossings(SimulationData* data, ThreadData* threadData,
                                              double* gout);
int Plenwick_Corrindel_function_updateRelations(SimulationData* data, ThreadData* threadData,
                                                int evalZeroCross);
// The second argument is a pointer to a pointer: the caller gives room for one address, not for a
// list of equation numbers.
const char* Plenwick_Corrindel_zeroCrossingDescription(int i, int** out_EquationIndexes);
const char* Plenwick_Corrindel_relationDescription(int i);
void Plenwick_Corrindel_function_initSample(SimulationData* data, ThreadData* threadData);
// Five Jacobians follow, A to D and F, with no E. The five initialisers come first and the five
// column functions after them, so a Jacobian's two functions stand apart, here and in the record
// alike.
int Plenwick_Corrindel_initialAnalyticJacobianA(SimulationData* data, ThreadData* threadData,
                                                AnalyticJacobian* jacobian);
int Plenwick_Corrindel_initialAnalyticJacobianB(SimulationData* data, ThreadData* threadData,
                                                AnalyticJacobian* jacobian);
int Plenwick_Corrindel_initialAnalyticJacobianC(SimulationData* data, ThreadData* threadData,
                                                AnalyticJacobian* jacobian);
int Plenwick_Corrindel_initialAnalyticJacobianD(SimulationData* data, ThreadData* threadData,
                                                AnalyticJacobian* jacobian);
int Plenwick_Corrindel_initialAnalyticJacobianF(SimulationData* data, ThreadData* threadData,
                                                AnalyticJacobian* jacobian);
// Takes a second Jacobian record, the parent, which the initialisers do not have. The column
// functions therefore have a pointer type of their own and cannot be confused with an initialiser
// in the record.
int Plenwick_Corrindel_functionJacA_column(SimulationData* data, ThreadData* threadData,
                                           AnalyticJacobian* jacobian, AnalyticJacobian* parent);
int Plenwick_Corrindel_functionJacB_column(SimulationData* data, ThreadData* threadData,
                                           AnalyticJacobian* jacobian, AnalyticJacobian* parent);
int Plenwick_Corrindel_functionJacC_column(SimulationData* data, ThreadData* threadData,
                                           AnalyticJacobian* jacobian, AnalyticJacobian* parent);
int Plenwick_Corrindel_functionJacD_column(SimulationData* data, ThreadData* threadData,
                                           AnalyticJacobian* jacobian, AnalyticJacobian* parent);
int Plenwick_Corrindel_functionJacF_column(SimulationData* data, ThreadData* threadData,
                                           AnalyticJacobian* jacobian, AnalyticJacobian* parent);
// Nothing of an instance is passed in, so the text cannot be adapted to the values of a particular
// simulation.
const char* Plenwick_Corrindel_linear_model_frame(void);
const char* Plenwick_Corrindel_linear_model_datarecovery_frame(void);
// This entry and the four after it, up to getTimeGrid, raise an error instead of returning. The
// int result is there for the record's field type, and a caller cannot probe for optimisation
// support by testing it.
int Plenwick_Corrindel_mayer(SimulationData* data, double** res, short* index);
int Plenwick_Corrindel_lagrange(SimulationData* data, double** res, short* index1, short* index2);
int Plenwick_Corrindel_pickUpBoundsForInputsInOptimization(SimulationData* data, double* min,
                                                           double* max, double* nominal,
                                                           modelica_boolean* useNominal,
                                                           char** name, double* start,
                                                           double* startTimeOpt);
int Plenwick_Corrindel_setInputData(SimulationData* data, modelica_boolean file);
// Raises the error before nsi or t is written, so neither holds a usable grid afterwards.
int Plenwick_Corrindel_getTimeGrid(SimulationData* data, int64_t* nsi, double** t);
// Returns -1 without advancing anything, so the caller must not take the states as integrated
// after this call.
int Plenwick_Corrindel_symbolicInlineSystem(SimulationData* data, ThreadData* threadData);
// May be called again for a new initialization: it frees the earlier base-clock array before
// storing the new one, so pointers into the old array must not be kept across the call.
void Plenwick_Corrindel_function_initSynchronous(SimulationData* data, ThreadData* threadData);
// Every baseClockIndex is refused, 0 included, because the model has no base clock. A call that
// gets here means that the caller's clock count is wrong.
void Plenwick_Corrindel_function_updateSynchronous(SimulationData* data, ThreadData* threadData,
                                                   long baseClockIndex);
// Refuses every index as updateSynchronous does. The error names baseClockIndex alone;
// subClockIndex is ignored.
int Plenwick_Corrindel_function_equationsSynchronous(SimulationData* data, ThreadData* threadData,
                                                     long baseClockIndex, long subClockIndex);
// names has no length beside it, so the caller must size it for the model's inputs beforehand. The
// same holds for the data reconciliation names below.
int Plenwick_Corrindel_inputNames(SimulationData* data, char** names);
int Plenwick_Corrindel_dataReconciliationInputNames(SimulationData* data, char** names);

// In no field of the record.
void Plenwick_Corrindel_function_savePreSynchronous(SimulationData* data, ThreadData* threadData);
// Returns void, unlike functionInitialEquations, so a caller gets no status from it to test. The
// same goes for updateBoundParameters_0.
void Plenwick_Corrindel_functionInitialEquations_0(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_updateBoundParameters_0(SimulationData* data, ThreadData* threadData);

// Nonlinear system 33: the glass temperature from the glass energy balance.
void residualFunc33(ResidualUserData* userData, const double* x, double* res, const int* flag);
// Gets the data as well as the record, whereas the sparse pattern below needs the record alone: a
// pattern holds the positions of entries, which do not depend on model values.
void initializeStaticDataNLS33(SimulationData* data, ThreadData* threadData,
                               NonlinearSystemRecord* system);
void initializeSparsePatternNLS33(NonlinearSystemRecord* system);
// x has no length argument. The system is solved for one temperature, so the iteration vector is a
// single value.
void getIterationVarsNLS33(SimulationData* data, double* x);

// The analytic Jacobian of system 33 and the unused constant-equation parts.
int Plenwick_Corrindel_initialAnalyticJacobianNLSJac0(SimulationData* data, ThreadData* threadData,
                                                      AnalyticJacobian* jacobian);
// With one unknown the Jacobian has a single column, and equations 22 to 32 are the steps that
// make it up.
int Plenwick_Corrindel_functionJacNLSJac0_column(SimulationData* data, ThreadData* threadData,
                                                 AnalyticJacobian* jacobian,
                                                 AnalyticJacobian* parent);
int Plenwick_Corrindel_functionJacNLSJac0_constantEqns(SimulationData* data, ThreadData* threadData,
                                                       AnalyticJacobian* jacobian,
                                                       AnalyticJacobian* parent);
int Plenwick_Corrindel_functionJacA_constantEqns(SimulationData* data, ThreadData* threadData,
                                                 AnalyticJacobian* jacobian,
                                                 AnalyticJacobian* parent);

// Equations, one function each, by equation number.
// Initial equations.
void Plenwick_Corrindel_eqFunction_1(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_2(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_3(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_4(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_5(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_6(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_7(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_8(SimulationData* data, ThreadData* threadData);
// The number goes from 8 to 11. Equation numbers are identities and not positions, so code must
// name the functions it calls and cannot count through them.
void Plenwick_Corrindel_eqFunction_11(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_12(SimulationData* data, ThreadData* threadData);
// Stands for the nonlinear system as a whole. The jump from 12 to 33 is there because 13 to 20 are
// evaluated inside its residual and 22 to 32 inside its Jacobian; they are not initial equations
// to be run on their own.
void Plenwick_Corrindel_eqFunction_33(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_34(SimulationData* data, ThreadData* threadData);
// The torn equations inside the residual of system 33.
void Plenwick_Corrindel_eqFunction_13(SimulationData* data, ThreadData* threadData);
// Tearing leaves the solver one unknown to iterate on and has equations 13 to 20 compute the
// remaining ones from it. They depend on the trial value, so they must be evaluated anew for each
// x before the residual is formed.
void Plenwick_Corrindel_eqFunction_14(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_15(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_16(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_17(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_18(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_19(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_20(SimulationData* data, ThreadData* threadData);
// The column of the Jacobian of system 33.
void Plenwick_Corrindel_eqFunction_22(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian);
// Equations 22 to 32 take the Jacobian record as a third argument, so they do not fit a table of
// the ordinary two-argument equations. They mirror the torn equations: a change to one of 13 to 20
// needs the matching change here, or the solver works with a wrong derivative.
void Plenwick_Corrindel_eqFunction_23(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian);
void Plenwick_Corrindel_eqFunction_24(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian);
void Plenwick_Corrindel_eqFunction_25(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian);
void Plenwick_Corrindel_eqFunction_26(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian);
void Plenwick_Corrindel_eqFunction_27(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian);
void Plenwick_Corrindel_eqFunction_28(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian);
void Plenwick_Corrindel_eqFunction_29(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian);
void Plenwick_Corrindel_eqFunction_30(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian);
void Plenwick_Corrindel_eqFunction_31(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian);
void Plenwick_Corrindel_eqFunction_32(SimulationData* data, ThreadData* threadData,
                                      AnalyticJacobian* jacobian);
// Simulation equations: the algebraic block (36 to 38) and the ODE block.
void Plenwick_Corrindel_eqFunction_36(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_37(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_38(SimulationData* data, ThreadData* threadData);
// The ODE block begins here and runs to 47, nine functions after the three of the algebraic block.
void Plenwick_Corrindel_eqFunction_39(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_40(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_41(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_42(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_43(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_44(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_45(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_46(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_47(SimulationData* data, ThreadData* threadData);
// Parameter bindings (the table columns 66 to 213 stay inside their file).
void Plenwick_Corrindel_eqFunction_48(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_49(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_50(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_51(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_52(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_53(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_54(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_55(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_56(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_57(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_58(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_59(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_60(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_61(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_62(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_63(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_64(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_65(SimulationData* data, ThreadData* threadData);
// The bindings resume here after the table columns, which end at 213. The numbers have gaps again,
// from 219 to 224 and then to the assertions at 235.
void Plenwick_Corrindel_eqFunction_217(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_218(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_219(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_224(SimulationData* data, ThreadData* threadData);
// Range assertions on parameters (235 to 249) and on variables (250 to 252).
void Plenwick_Corrindel_eqFunction_235(SimulationData* data, ThreadData* threadData);
// The flag of an assertion is found by subtracting 235 from its number, so this one uses element 1
// of the flag array.
void Plenwick_Corrindel_eqFunction_236(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_237(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_238(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_239(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_240(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_241(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_242(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_243(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_244(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_245(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_246(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_247(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_248(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_249(SimulationData* data, ThreadData* threadData);
// The first of the three assertions on variables, with flag 250 - 235 = 15. A variable can leave
// its range, return and leave it again; since the flag stays set, the later violations go
// unreported.
void Plenwick_Corrindel_eqFunction_250(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_251(SimulationData* data, ThreadData* threadData);
void Plenwick_Corrindel_eqFunction_252(SimulationData* data, ThreadData* threadData);

// Report-once flags of the range assertions, by equation number from the
// first: process-wide, 0 at load, 1 once the assertion has reported. No
// instance and no reset clears them. Atomic: instances on several threads
// may meet the same violation at once, and only one of them reports it.
inline constexpr int kFirstRangeAssertion = 235;
// Covers 235 to 252 inclusive: 252 - 235 + 1 = 18, made up of 15 parameter and 3 variable
// assertions. An added equation 253 would need element 18, one past the end, so the count must
// grow with it.
inline constexpr int kRangeAssertionCount = 18;
// For a single reporter, test and set must be one atomic step, such as an exchange with 1 where
// the thread that gets 0 back reports. With a separate load and store, two threads could both read
// 0 and both report.
extern std::atomic<int> Plenwick_Corrindel_rangeAssertionReported[kRangeAssertionCount];

// Shared by the equation files.

// The range assertion "value >= 0.0" of `equation`: reported once per
// process, through the warning hooks or, with assertsAsInfo, on "assert".
void Plenwick_Corrindel_assertMinZero(SimulationData* data, int equation, double value,
                                      SourceInfo info, const char* violatedFormat,
                                      const char* messagePrefix);

// The argument check in front of a logarithm: a non-positive (or NaN)
// argument warns and raises `message` (whose %g receives the argument), or,
// with assertsAsInfo, only reports.
void Plenwick_Corrindel_checkLogArgument(SimulationData* data, ThreadData* threadData,
                                         double argument, const int* equationIndexes,
                                         const char* message);
