// Model exchange through the loaded library: the host sets time and states,
// reads derivatives, event indicators, states and nominals, and switches
// between event mode and continuous-time mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "tests/support/capture.h"
#include "tests/support/fmu_harness.h"

namespace {

using vux_test::FmuHarness;
using vux_test::instanceOf;

constexpr fmi2ValueReference kTout = RV_Tout;
constexpr fmi2ValueReference kRadiation = RV_Rayonnement_y_signal;
// Parameters are addressed after the real variables, so kFirstParameter + RP_x is the value
// reference of parameter x.
constexpr fmi2ValueReference kFirstParameter = NUMBER_OF_REAL_VARS;

class ModelExchangeTest : public FmuHarness {
 protected:
  // Initialized and in continuous-time mode.
  fmi2Component integrating() {
    // A model exchange instance comes out of initialization in event mode, and the host has to
    // leave that mode before it integrates.
    fmi2Component c = initialized(fmi2ModelExchange);
    EXPECT_NE(c, nullptr);
    // ASSERT macros need a function returning void, so a null instance is recorded as a failure
    // here and handed on; the tests stop at their own ASSERT_NE.
    if (c != nullptr) {
      EXPECT_EQ(fmi->EnterContinuousTimeMode(c), fmi2OK);
    }
    return c;
  }

  std::vector<double> derivatives(fmi2Component c) {
    // NAN compares false with everything, so an entry the library leaves unwritten fails whichever
    // check the caller makes on it. The same holds for states() below.
    std::vector<double> d(2, NAN);
    EXPECT_EQ(fmi->GetDerivatives(c, d.data(), 2), fmi2OK);
    return d;
  }

  std::vector<double> states(fmi2Component c) {
    std::vector<double> x(2, NAN);
    EXPECT_EQ(fmi->GetContinuousStates(c, x.data(), 2), fmi2OK);
    return x;
  }
};

TEST_F(ModelExchangeTest, SteadyStateAfterInitialization) {
  fmi2Component c = integrating();
  ASSERT_NE(c, nullptr);
  const std::vector<double> x = states(c);
  // Entry 0 is the wall temperature RV_Paroi3_Tp_1 and entry 1 the glass temperature
  // RV_solarCollector_Tglass_1; the derivatives keep the same order.
  EXPECT_NEAR(x[0], 300.1254274, 1e-6);
  EXPECT_NEAR(x[1], 295.3789634, 1e-6);
  EXPECT_NEAR(real(c, kTout), 300.23993, 1e-5);
  const std::vector<double> dx = derivatives(c);
  EXPECT_NEAR(dx[0], 0.0, 1e-9);
  EXPECT_NEAR(dx[1], 0.0, 1e-9);
}

TEST_F(ModelExchangeTest, DerivativesAtStatesOffTheEquilibrium) {
  fmi2Component c = integrating();
  ASSERT_NE(c, nullptr);
  const std::vector<double> equilibrium = states(c);

  // A wall warmer than at equilibrium loses heat, a colder one gains; the
  // glass likewise.
  const double warmer[] = {equilibrium[0] + 20.0, equilibrium[1] + 20.0};
  ASSERT_EQ(fmi->SetContinuousStates(c, warmer, 2), fmi2OK);
  // needUpdate tells how stale the values are: 1 after an input changed, 2 once the derivatives
  // are current but the algebraics are not, 0 when everything is current.
  EXPECT_EQ(instanceOf(c)->needUpdate, 1);
  const std::vector<double> cooling = derivatives(c);
  EXPECT_LT(cooling[0], 0.0);
  EXPECT_LT(cooling[1], 0.0);

  const double colder[] = {equilibrium[0] - 20.0, equilibrium[1] - 20.0};
  ASSERT_EQ(fmi->SetContinuousStates(c, colder, 2), fmi2OK);
  const std::vector<double> warming = derivatives(c);
  EXPECT_GT(warming[0], 0.0);
  EXPECT_GT(warming[1], 0.0);

  // Evaluating the derivatives must not touch the states, so they come back bit for bit and an
  // exact comparison is right.
  EXPECT_EQ(states(c), (std::vector<double>{colder[0], colder[1]}));
  // Derivatives are values of the model too.
  EXPECT_EQ(real(c, RV_der_Paroi3_Tp_1), warming[0]);
  // The derivative request left the mark at 2, so these reads bring the rest of the model up to
  // date first. Time and states are unchanged, hence the derivatives must come out identical,
  // without a tolerance.
  EXPECT_EQ(real(c, RV_der_solarCollector_Tglass_1), warming[1]);
}

TEST_F(ModelExchangeTest, DerivativesAreEvaluatedOncePerChange) {
  fmi2Component c = integrating();
  ASSERT_NE(c, nullptr);
  // A new time raises the mark, so the first request below really evaluates instead of answering
  // from what initialization left.
  ASSERT_EQ(fmi->SetTime(c, 100.0), fmi2OK);
  const std::vector<double> first = derivatives(c);
  EXPECT_EQ(instanceOf(c)->needUpdate, 2);
  // A value planted in the derivatives survives a second request.
  instanceOf(c)->simulationData->timeSlices[0]->realValues[RV_der_Paroi3_Tp_1] = 1234.0;
  // A second evaluation would overwrite the planted 1234 with the computed derivative, so getting
  // 1234 back shows that the request was answered from the stored value.
  EXPECT_EQ(derivatives(c)[0], 1234.0);
  // Only the ODE block ran: the older slices follow the current one.
  const TimeSlice* const* slices = instanceOf(c)->simulationData->timeSlices;
  // The first request copied time 100 and its derivatives into the older slices before 1234 was
  // planted in slice 0. Slice 2 still holding first[0] shows that the second request did not copy
  // the slices again either.
  EXPECT_EQ(slices[1]->time, 100.0);
  EXPECT_EQ(slices[2]->realValues[RV_der_Paroi3_Tp_1], first[0]);
}

TEST_F(ModelExchangeTest, ReadAfterDerivativesBringsTheAlgebraicsToTheNewTime) {
  fmi2Component c = integrating();
  ASSERT_NE(c, nullptr);
  // This read leaves 700 stored for time 0, so a value not brought up to date would be noticed
  // below.
  EXPECT_DOUBLE_EQ(real(c, kRadiation), 700.0);

  ASSERT_EQ(fmi->SetTime(c, 100.0), fmi2OK);
  // Asking for the derivatives first puts the mark at 2. The read that follows must not mistake
  // that for fully current: the signal is due to be 700 + (2 - 700) * 100 / 200 = 351, not the
  // stored 700.
  derivatives(c);
  // Halfway between 700 at 0 s and 2 at 200 s.
  EXPECT_DOUBLE_EQ(real(c, kRadiation), 351.0);
  EXPECT_EQ(instanceOf(c)->needUpdate, 0);
}

TEST_F(ModelExchangeTest, IntegrationLoopOfAHost) {
  fmi2Component c = integrating();
  ASSERT_NE(c, nullptr);
  // Explicit Euler from a disturbed state: the wall moves back toward the
  // equilibrium.
  std::vector<double> x = states(c);
  const double equilibrium = x[0];
  x[0] += 5.0;
  double t = 0.0;
  const double h = 10.0;
  for (int step = 0; step < 20; ++step) {
    // Each pass evaluates the derivatives at the old point (t, x), advances both, and sets the new
    // point before reporting the step as completed, so that the library sees the accepted time and
    // states at that call.
    ASSERT_EQ(fmi->SetTime(c, t), fmi2OK);
    ASSERT_EQ(fmi->SetContinuousStates(c, x.data(), 2), fmi2OK);
    const std::vector<double> dx = derivatives(c);
    for (size_t i = 0; i < 2; ++i) x[i] += h * dx[i];
    t += h;
    ASSERT_EQ(fmi->SetTime(c, t), fmi2OK);
    ASSERT_EQ(fmi->SetContinuousStates(c, x.data(), 2), fmi2OK);
    // 7 is neither fmi2True nor fmi2False, so a flag the call fails to write is caught by the
    // comparisons below.
    fmi2Boolean enterEventMode = 7;
    fmi2Boolean terminate = 7;
    ASSERT_EQ(fmi->CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminate), fmi2OK);
    EXPECT_EQ(enterEventMode, fmi2False);
    EXPECT_EQ(terminate, fmi2False);
  }
  // The loop covers 20 steps of 10 s, 200 s in all. The radiation changes over that time, so the
  // test asks just that the wall be closer than the 5 K it started from, not that it arrive.
  EXPECT_LT(std::fabs(x[0] - equilibrium), 5.0);
  // The last states handed over are x itself, and reading a value must not alter them, so equality
  // is exact.
  EXPECT_EQ(real(c, RV_Paroi3_Tp_1), x[0]);
  EXPECT_EQ(stateOf(c), model_state_me_continuous_time_mode);
}

TEST_F(ModelExchangeTest, EventModeAndDiscreteStates) {
  fmi2Component c = integrating();
  ASSERT_NE(c, nullptr);
  // Entering event mode has to discard a pending event time. One is planted here because otherwise
  // the fields might already be clear and the check would prove nothing.
  instanceOf(c)->eventInfo.nextEventTimeDefined = fmi2True;
  instanceOf(c)->eventInfo.nextEventTime = 5.0;
  log.clear();

  ASSERT_EQ(fmi->EnterEventMode(c), fmi2OK);
  EXPECT_EQ(stateOf(c), model_state_me_event_mode);
  // A reference into the instance rather than a copy, so the checks read the record as the call
  // left it.
  const fmi2EventInfo& own = instanceOf(c)->eventInfo;
  EXPECT_EQ(own.nextEventTimeDefined, fmi2False);
  EXPECT_EQ(own.nextEventTime, 0.0);
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0].category, "logEvents");
  EXPECT_EQ(log.messages[0].text, "fmi2EnterEventMode");

  // Every field is written, whatever the host left in the record.
  fmi2EventInfo info;
  // With each byte at 0x55, no field equals fmi2False or 0.0 beforehand; a field the library skips
  // keeps the pattern and fails its check.
  std::memset(&info, 0x55, sizeof info);
  log.clear();
  ASSERT_EQ(fmi->NewDiscreteStates(c, &info), fmi2OK);
  EXPECT_EQ(info.newDiscreteStatesNeeded, fmi2False);
  EXPECT_EQ(info.terminateSimulation, fmi2False);
  EXPECT_EQ(info.nominalsOfContinuousStatesChanged, fmi2False);
  EXPECT_EQ(info.valuesOfContinuousStatesChanged, fmi2False);
  EXPECT_EQ(info.nextEventTimeDefined, fmi2False);
  EXPECT_EQ(info.nextEventTime, 0.0);
  // The vectors are compared whole, so the number and the order of the messages are fixed as well
  // as their texts.
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "fmi2NewDiscreteStates",
                         "internalEventUpdate: Start Event Update! Next Sample Event 0",
                         "internalEventUpdate: newDiscreteStatesNeeded false",
                         "internalEventUpdate: Checked for Sample Events! Next Sample Event 0",
                     }));

  log.clear();
  ASSERT_EQ(fmi->EnterContinuousTimeMode(c), fmi2OK);
  EXPECT_EQ(stateOf(c), model_state_me_continuous_time_mode);
  EXPECT_EQ(texts(), std::vector<std::string>{"fmi2EnterContinuousTimeMode"});
}

TEST_F(ModelExchangeTest, TracesOfTimeStatesAndDerivatives) {
  fmi2Component c = integrating();
  ASSERT_NE(c, nullptr);
  log.clear();
  const double x[] = {310.5, 305.25};
  // The trace prints 16 significant digits. The double nearest to 87.6 lies slightly below it, at
  // 87.59999999999999431..., which is why the expected text ends in nines; 310.5 and 305.25 are
  // exact in binary and print short.
  ASSERT_EQ(fmi->SetTime(c, 87.6), fmi2OK);
  ASSERT_EQ(fmi->SetContinuousStates(c, x, 2), fmi2OK);
  states(c);
  const std::vector<double> dx = derivatives(c);
  char d0[64];
  char d1[64];
  // The derivatives are not known in advance, so the expected lines are made from the returned
  // values with the same 16 digits as the library's trace.
  std::snprintf(d0, sizeof d0, "fmi2GetDerivatives: #r2# = %.16g", dx[0]);
  std::snprintf(d1, sizeof d1, "fmi2GetDerivatives: #r3# = %.16g", dx[1]);
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "fmi2SetTime: time=87.59999999999999",
                         "fmi2SetContinuousStates: #r0# = 310.5",
                         "fmi2SetContinuousStates: #r1# = 305.25",
                         "fmi2GetContinuousStates: #r0# = 310.5",
                         "fmi2GetContinuousStates: #r1# = 305.25",
                         d0,
                         d1,
                     }));
  for (const vux_host::LoggedMessage& m : log.messages) {
    EXPECT_EQ(m.category, "logFmi2Call");
    EXPECT_EQ(m.status, fmi2OK);
  }
}

TEST_F(ModelExchangeTest, StatesSetInInitializationModeBecomeStarts) {
  fmi2Component c = instantiate(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(fmi->EnterInitializationMode(c), fmi2OK);
  const double x[] = {320.0, 310.0};
  // In initialization mode the states also go into the start attributes of their variables, which
  // is what the checks below read.
  ASSERT_EQ(fmi->SetContinuousStates(c, x, 2), fmi2OK);
  const RealVarDescriptor* variables =
      instanceOf(c)->simulationData->modelDescription->realVarDescriptors;
  EXPECT_EQ(variables[RV_Paroi3_Tp_1].start, 320.0);
  EXPECT_EQ(variables[RV_solarCollector_Tglass_1].start, 310.0);
}

TEST_F(ModelExchangeTest, NominalsAreOneFromTheStart) {
  fmi2Component c = instantiate(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  log.clear();
  // Zeros beforehand, so that the ones checked below can come from nowhere but the call.
  double nominals[2] = {0.0, 0.0};
  ASSERT_EQ(fmi->GetNominalsOfContinuousStates(c, nominals, 2), fmi2OK);
  EXPECT_EQ(nominals[0], 1.0);
  EXPECT_EQ(nominals[1], 1.0);
  // One message covers both states, unlike the traces of states and derivatives, which have a line
  // for each.
  EXPECT_EQ(texts(),
            std::vector<std::string>{"fmi2GetNominalsOfContinuousStates: x_nominal[0..1] = 1.0"});
}

TEST_F(ModelExchangeTest, NoEventIndicators) {
  fmi2Component c = integrating();
  ASSERT_NE(c, nullptr);
  // The model has no indicators, so a count of 0 is the correct one and the null array is not an
  // error.
  EXPECT_EQ(fmi->GetEventIndicators(c, nullptr, 0), fmi2OK);
  EXPECT_EQ(stateOf(c), model_state_me_continuous_time_mode);
  log.clear();
  double indicator = 0.0;
  // This comes last because the refusal puts the instance into the error state.
  EXPECT_EQ(fmi->GetEventIndicators(c, &indicator, 1), fmi2Error);
  EXPECT_EQ(stateOf(c), model_state_error);
  expectOnlyMessage(fmi2Error, "logStatusError",
                    "fmi2GetEventIndicators: Invalid argument nx = 1. Expected 0.");
}

TEST_F(ModelExchangeTest, ErrorDuringTheDerivativesLeavesTheStateAndTheMark) {
  fmi2Component c = integrating();
  ASSERT_NE(c, nullptr);
  // A zero divisor in the ODE block.
  setReal(c, kFirstParameter + RP_cse5, 0.0);
  log.clear();
  double dx[2];
  fmi2Status status = fmi2OK;
  // The assertion text goes to standard output and not to the host's logger, so it is captured
  // here; the logger gets the separate message looked up below.
  const std::string out = vux_test::stdoutOf([&] { status = fmi->GetDerivatives(c, dx, 2); });
  EXPECT_EQ(status, fmi2Error);
  EXPECT_EQ(out,
            "assert            | debug   | division by zero at time 0, (a=-0.125427397736587) / "
            "(b=0), where divisor b expression is: $cse5\n");
  EXPECT_EQ(stateOf(c), model_state_me_continuous_time_mode);
  // A failed evaluation keeps the mark at 1, so the derivatives are not taken for current and the
  // next request evaluates again. The instance stays in its mode too, unlike after a refused
  // argument, which leads to the error state.
  EXPECT_EQ(instanceOf(c)->needUpdate, 1);
  const vux_host::LoggedMessage* m = message("fmi2GetDerivatives: terminated by an assertion.");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->category, "logFmi2Call");
  EXPECT_EQ(m->status, fmi2Error);
}

}  // namespace
