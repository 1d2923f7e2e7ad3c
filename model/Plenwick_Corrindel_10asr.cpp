// Range assertions: warnings that never stop the model, each reported at most
// once in the life of the process.
#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "simulation/relations.h"
#include "simulation/simulation_asserts.h"
#include "util/errors.h"
#include "util/log_stream.h"
#include "util/modelica_string.h"

// One flag per assertion, shared by every instance of the model in the process. Static storage
// starts them at zero, meaning not yet reported, and nothing here resets them.
std::atomic<int> Plenwick_Corrindel_rangeAssertionReported[kRangeAssertionCount];

void Plenwick_Corrindel_assertMinZero(SimulationData* data, int equation, double value,
                                      SourceInfo info, const char* violatedFormat,
                                      const char* messagePrefix) {
  // The equation number is turned into an index without a range check, so it must lie within
  // kRangeAssertionCount numbers starting at kFirstRangeAssertion.
  std::atomic<int>& reported =
      Plenwick_Corrindel_rangeAssertionReported[equation - kFirstRangeAssertion];
  // A cheap early exit that avoids building the message again. Relaxed order is enough because the
  // flag guards no other data; the exchange below decides who reports.
  if (reported.load(std::memory_order_relaxed) != 0) return;
  // A value within the bound leaves the flag clear, so a later violation is still reported.
  if (GreaterEq(value, 0.0)) return;

  // The count of equations comes first, then the equation number, for example {1, 250}.
  const int equationIndexes[2] = {1, equation};
  const modelica_string message = stringAppend(
      jex_mk_scon(messagePrefix), modelica_real_to_modelica_string_format(value, jex_mk_scon("g")));
  // Claimed once the message is made: of instances meeting the violation at
  // once, only the first reports.
  if (reported.exchange(1, std::memory_order_relaxed) != 0) return;
  const SimulationState* state = data->simulationState;
  // Fills the %s of the format. The trailing space matters because the text continues directly
  // with "at time"; outside initialization the empty string closes the gap.
  const char* phase = state->initial ? "during initialization " : "";
  const double time = data->timeSlices[0]->time;
  // Both branches give the same two texts, the violated condition and then the value. Only the
  // warning branch passes on the source position.
  if (state->assertsAsInfo) {
    infoStreamPrintWithEquationIndexes(LOG_ASSERT, 0, equationIndexes, violatedFormat, phase, time);
    infoStreamPrint(LOG_ASSERT, 0, "%s", jex_string_data(message));
  } else {
    vux_assert_warning(info, violatedFormat, phase, time);
    vux_assert_warning_withEquationIndexes(info, equationIndexes, "%s", jex_string_data(message));
  }
}

namespace {

void checkVariableBound(SimulationData* data, int equation, int variable,
                        const char* violatedFormat, const char* messagePrefix) {
  // The same index selects the value and its descriptor, so both arrays must follow the RV_
  // numbering.
  Plenwick_Corrindel_assertMinZero(data, equation, data->timeSlices[0]->realValues[variable],
                                   Plenwick_Corrindel_realVarDescriptors[variable].info.info,
                                   violatedFormat, messagePrefix);
}

}  // namespace

void Plenwick_Corrindel_eqFunction_250(SimulationData* data, ThreadData*) {
  checkVariableBound(data, 250, RV_Tout,
                     "The following assertion has been violated %sat time %f\nTout >= 0.0",
                     "Variable violating min constraint: 0.0 <= Tout, has value: ");
}

void Plenwick_Corrindel_eqFunction_251(SimulationData* data, ThreadData*) {
  checkVariableBound(
      data, 251, RV_solarCollector_Tglass_1,
      "The following assertion has been violated %sat time %f\nsolarCollector.Tglass[1] >= 0.0",
      "Variable violating min constraint: 0.0 <= solarCollector.Tglass[1], has value: ");
}

void Plenwick_Corrindel_eqFunction_252(SimulationData* data, ThreadData*) {
  checkVariableBound(data, 252, RV_Paroi3_Tp_1,
                     "The following assertion has been violated %sat time %f\nParoi3.Tp[1] >= 0.0",
                     "Variable violating min constraint: 0.0 <= Paroi3.Tp[1], has value: ");
}

// Returns 0 whether or not a bound was violated; a violation shows only in the log.
int Plenwick_Corrindel_checkForAsserts(SimulationData* data, ThreadData* threadData) {
  Plenwick_Corrindel_eqFunction_250(data, threadData);
  Plenwick_Corrindel_eqFunction_251(data, threadData);
  Plenwick_Corrindel_eqFunction_252(data, threadData);
  return 0;
}
