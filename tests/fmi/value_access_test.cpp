// Values by value reference through the loaded library: the ranges of
// references, the aliases, the limits, the conversions of integers and
// booleans, and the lazy re-evaluation before reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "simulation/model_callbacks.h"
#include "tests/support/capture.h"
#include "tests/support/fmu_harness.h"

namespace {

using vux_test::FmuHarness;
using vux_test::instanceOf;

// References to real variables are their indices, so the same constants serve for calls through
// the interface and for indexing the stored values directly.
constexpr fmi2ValueReference kTout = RV_Tout;
constexpr fmi2ValueReference kHeatFlow = RV_heatFlow;
constexpr fmi2ValueReference kWTube = RV_solarCollector_WTube_1;
// Real references form one row: variables from 0, then the parameters up to 371, then the aliases
// from 372 to 383. A parameter's reference is therefore its own index plus the number of
// variables; Tatm comes out as 337, as the trace test shows.
constexpr fmi2ValueReference kFirstParameter = NUMBER_OF_REAL_VARS;
constexpr fmi2ValueReference kTatm = kFirstParameter + RP_Tatm;
constexpr fmi2ValueReference kHeatSourceT0 = kFirstParameter + RP_heatSource_T0_1;

// The helpers reach into the instance's storage behind the interface. That lets a test compare
// what a call returns with what is stored, or plant a value without marking the model as changed.
class ValueAccessTest : public FmuHarness {
 protected:
  // Looks up the newest time slice on each call, so no pointer is kept across calls into the
  // library.
  double* current(fmi2Component c) {
    return instanceOf(c)->simulationData->timeSlices[0]->realValues;
  }
  SimulationState* simulationState(fmi2Component c) {
    return instanceOf(c)->simulationData->simulationState;
  }
  // These descriptors hold the start values, which are kept apart from the current values returned
  // by current().
  RealVarDescriptor* realVariables(fmi2Component c) {
    return instanceOf(c)->simulationData->modelDescription->realVarDescriptors;
  }
};

// One call mixes variables and parameters, so each reference must be sent to the right store on
// its own.
TEST_F(ValueAccessTest, EveryRangeOfRealReferencesReadsItsStorage) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(real(c, kTatm), 300.0);  // brings the values up to date first

  // Variables, the first and the last parameter, straight from storage.
  const fmi2ValueReference vr[] = {0, 22, kFirstParameter, 371};
  double values[4];
  ASSERT_EQ(fmi->GetReal(c, vr, 4, values), fmi2OK);
  EXPECT_EQ(values[0], current(c)[0]);
  EXPECT_EQ(values[1], current(c)[22]);
  EXPECT_EQ(values[2], simulationState(c)->realParameters[0]);
  // Reference 371 is the last parameter; this ties the literal to NUMBER_OF_REAL_PARAMS, and a
  // model with other sizes would fail here.
  EXPECT_EQ(values[3], simulationState(c)->realParameters[NUMBER_OF_REAL_PARAMS - 1]);
}

// Reading an alias gives its target's value times the sign: 375 reads as minus heatFlow, 373 as
// heatFlow itself.
TEST_F(ValueAccessTest, AliasesReadTheirVariableWithItsSign) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  struct Alias {
    fmi2ValueReference vr;
    fmi2ValueReference target;
    double sign;
  };
  // Covers every alias reference from 372 to 383. Three variables stand behind them, and heatFlow
  // and the tube variable are each reached with both signs.
  const Alias aliases[] = {
      {372, kTout, 1},     {373, kHeatFlow, 1}, {374, kTout, 1},      {375, kHeatFlow, -1},
      {376, kTout, 1},     {377, kWTube, -1},   {378, kHeatFlow, -1}, {379, kWTube, -1},
      {380, kHeatFlow, 1}, {381, kTout, 1},     {382, kWTube, 1},     {383, kTout, 1},
  };
  for (const Alias& a : aliases) {
    SCOPED_TRACE(a.vr);
    const double target = real(c, a.target);
    // With a target of zero both signs would compare equal, since 0.0 == -0.0, and a wrong sign
    // would go unnoticed.
    ASSERT_NE(target, 0.0);
    EXPECT_EQ(real(c, a.vr), a.sign * target);
  }
}

// The sign is applied on the way in too, so that a value written through an alias reads back
// unchanged: 2.5 written to 377 is stored as -2.5. Reference 382 then overwrites the same variable
// with the opposite sign rule and stores 1.5.
TEST_F(ValueAccessTest, AliasesWriteTheirVariableWithItsSign) {
  fmi2Component c = instantiate(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  setReal(c, 377, 2.5);
  EXPECT_EQ(current(c)[kWTube], -2.5);
  setReal(c, 382, 1.5);
  EXPECT_EQ(current(c)[kWTube], 1.5);
  setReal(c, 375, 7.0);
  EXPECT_EQ(current(c)[kHeatFlow], -7.0);
}

// Follows one write in each phase: after instantiation and in initialization mode the start value
// moves along with the current one, afterwards just the current value changes.
TEST_F(ValueAccessTest, WritingAVariableSetsItsStartOnlyBeforeInitialization) {
  fmi2Component c = instantiate(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  setReal(c, RV_Paroi3_Tp_1, 345.0);
  EXPECT_EQ(current(c)[RV_Paroi3_Tp_1], 345.0);
  EXPECT_EQ(realVariables(c)[RV_Paroi3_Tp_1].start, 345.0);

  ASSERT_EQ(fmi->EnterInitializationMode(c), fmi2OK);
  // Another variable is used here, so its start cannot already match because of the earlier write.
  setReal(c, RV_solarCollector_Tglass_1, 310.0);
  EXPECT_EQ(realVariables(c)[RV_solarCollector_Tglass_1].start, 310.0);
  ASSERT_EQ(fmi->ExitInitializationMode(c), fmi2OK);

  // Remembered after initialization, so the comparison below isolates what the later write does.
  const double start = realVariables(c)[RV_Paroi3_Tp_1].start;
  setReal(c, RV_Paroi3_Tp_1, 333.0);
  EXPECT_EQ(current(c)[RV_Paroi3_Tp_1], 333.0);
  EXPECT_EQ(realVariables(c)[RV_Paroi3_Tp_1].start, start);
  // Parameters have no start that follows.
  const double parameterStart =
      instanceOf(c)->simulationData->modelDescription->realParamDescriptors[RP_Tatm].start;
  setReal(c, kTatm, 310.0);
  EXPECT_EQ(instanceOf(c)->simulationData->modelDescription->realParamDescriptors[RP_Tatm].start,
            parameterStart);
}

// Each kind of value has its own first illegal reference, and reading and writing reals differ:
// 384 is already illegal to read, while the logged refusal for writing is shown at 386.
TEST_F(ValueAccessTest, ReferenceLimitsOfEachKind) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  struct Case {
    const char* what;
    std::function<fmi2Status()> call;
    const char* expected;
  };
  // The lambdas below capture these by reference and run later in the loop, so they must stay in
  // scope until it ends.
  double real = 0.0;
  fmi2Integer integer = 0;
  fmi2Boolean boolean = 0;
  const fmi2ValueReference r384 = 384;
  const fmi2ValueReference r386 = 386;
  const fmi2ValueReference r6 = 6;
  const fmi2ValueReference r2 = 2;
  // The largest 32-bit reference, 4294967295, guards against an offset or a signed comparison
  // turning it into a small or negative index that looks valid.
  const fmi2ValueReference allOnes = 0xFFFFFFFFu;
  const Case cases[] = {
      {"get real 384", [&] { return fmi->GetReal(c, &r384, 1, &real); },
       "fmi2GetReal: Illegal value reference 384."},
      {"get real all ones", [&] { return fmi->GetReal(c, &allOnes, 1, &real); },
       "fmi2GetReal: Illegal value reference 4294967295."},
      {"set real 386", [&] { return fmi->SetReal(c, &r386, 1, &real); },
       "fmi2SetReal: Illegal value reference 386."},
      {"get integer 6", [&] { return fmi->GetInteger(c, &r6, 1, &integer); },
       "fmi2GetInteger: Illegal value reference 6."},
      {"set integer 6", [&] { return fmi->SetInteger(c, &r6, 1, &integer); },
       "fmi2SetInteger: Illegal value reference 6."},
      {"get boolean 2", [&] { return fmi->GetBoolean(c, &r2, 1, &boolean); },
       "fmi2GetBoolean: Illegal value reference 2."},
      {"set boolean 2", [&] { return fmi->SetBoolean(c, &r2, 1, &boolean); },
       "fmi2SetBoolean: Illegal value reference 2."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A refused reference leaves the instance in the error state, so each case starts again from
    // event mode and with an empty log; otherwise the next call could fail for its state and the
    // count of one message would not hold.
    instanceOf(c)->state = model_state_me_event_mode;
    log.clear();
    EXPECT_EQ(k.call(), fmi2Error);
    EXPECT_EQ(stateOf(c), model_state_error);
    const std::vector<std::string> errors = texts("logStatusError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], k.expected);
  }
}

// Writing 384 or 385 answers an error but logs none and leaves the state alone, unlike 386, which
// logs an error and moves the instance to the error state.
TEST_F(ValueAccessTest, TheTwoReferencesPastTheAliasesAreRefusedSilently) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  for (fmi2ValueReference vr : {384u, 385u}) {
    SCOPED_TRACE(vr);
    log.clear();
    const double value = 1.0;
    EXPECT_EQ(fmi->SetReal(c, &vr, 1, &value), fmi2Error);
    EXPECT_EQ(stateOf(c), model_state_me_event_mode);
    EXPECT_TRUE(texts("logStatusError").empty());
  }
}

// References are handled in order, and those before the bad one keep their effect: there is no
// rollback.
TEST_F(ValueAccessTest, AFailingReferenceStopsTheCallWhereItIs) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  const fmi2ValueReference vr[] = {kTatm, 400, kTout};
  // The -1.0 marks entries that were not written. After the call the first holds 300.0 and the
  // other two still hold the mark.
  double values[3] = {-1.0, -1.0, -1.0};
  EXPECT_EQ(fmi->GetReal(c, vr, 3, values), fmi2Error);
  EXPECT_EQ(values[0], 300.0);
  EXPECT_EQ(values[1], -1.0);
  EXPECT_EQ(values[2], -1.0);

  // The failed read has left the instance in the error state, so it is put back by hand before the
  // write is tried.
  instanceOf(c)->state = model_state_me_event_mode;
  // Cleared so that the last check can tell whether the failing write set it.
  instanceOf(c)->needUpdate = 0;
  const double written[] = {310.0, 1.0, 2.0};
  const fmi2ValueReference setVr[] = {kTatm, 386, kHeatSourceT0};
  EXPECT_EQ(fmi->SetReal(c, setVr, 3, written), fmi2Error);
  EXPECT_EQ(simulationState(c)->realParameters[RP_Tatm], 310.0);
  EXPECT_NE(simulationState(c)->realParameters[RP_heatSource_T0_1], 2.0);
  // Not all values were stored: the model is not marked for evaluation.
  EXPECT_EQ(instanceOf(c)->needUpdate, 0);
}

// Integers are stored wider than fmi2Integer, so a read narrows and a write widens.
TEST_F(ValueAccessTest, IntegersAreSeenAsTheirLowThirtyTwoBits) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  // 2^32 + 5 has the low 32 bits 5, and that is what the read must give. The value is planted
  // directly because it does not fit through the interface.
  simulationState(c)->integerParameters[IP_heatSource_N] = (int64_t{1} << 32) + 5;
  const fmi2ValueReference vr = IP_heatSource_N;
  fmi2Integer value = 0;
  ASSERT_EQ(fmi->GetInteger(c, &vr, 1, &value), fmi2OK);
  EXPECT_EQ(value, 5);

  const fmi2Integer negative = -3;
  ASSERT_EQ(fmi->SetInteger(c, &vr, 1, &negative), fmi2OK);
  // The sign survives the widening: -3 is stored as -3, not as 4294967293.
  EXPECT_EQ(simulationState(c)->integerParameters[IP_heatSource_N], -3);
  EXPECT_EQ(instanceOf(c)->needUpdate, 1);
}

// A written boolean is cut to its low byte and not normalized to 0 or 1, and the byte is
// sign-extended when read.
TEST_F(ValueAccessTest, BooleansKeepOneSignedByte) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  const fmi2ValueReference vr = BP_solarCollector_steady_state;
  // A reference into the store, so every pass of the loop sees the latest stored byte.
  modelica_boolean& stored = simulationState(c)->booleanParameters[vr];
  struct Case {
    fmi2Boolean written;
    modelica_boolean stored;
    fmi2Boolean read;
  };
  // 256 is 0x100, whose low byte is 0, so a nonzero argument reads back as false. 255 is 0xFF,
  // which as a signed byte is -1, and 257 is 0x101, which leaves 1.
  const Case cases[] = {
      {1, 1, 1}, {0, 0, 0}, {256, 0, 0}, {255, -1, -1}, {257, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.written);
    ASSERT_EQ(fmi->SetBoolean(c, &vr, 1, &k.written), fmi2OK);
    EXPECT_EQ(stored, k.stored);
    // Starts at a number that no case expects, so a read that writes nothing would fail.
    fmi2Boolean read = 99;
    ASSERT_EQ(fmi->GetBoolean(c, &vr, 1, &read), fmi2OK);
    EXPECT_EQ(read, k.read);
  }
}

TEST_F(ValueAccessTest, TracesNameEachValue) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  // This first read evaluates the model; the log is cleared afterwards so that the list below
  // starts with the writes.
  EXPECT_EQ(real(c, kTatm), 300.0);
  log.clear();

  const fmi2ValueReference realVr = kTatm;
  const double realValue = 301.5;
  const fmi2ValueReference intVr = IP_NSection;
  const fmi2Integer intValue = 1;
  const fmi2ValueReference boolVr = BP_Paroi3_steady_state;
  const fmi2Boolean boolValue = fmi2True;
  fmi2Integer intRead = 0;
  fmi2Boolean boolRead = 0;
  ASSERT_EQ(fmi->SetReal(c, &realVr, 1, &realValue), fmi2OK);
  ASSERT_EQ(fmi->SetInteger(c, &intVr, 1, &intValue), fmi2OK);
  ASSERT_EQ(fmi->SetBoolean(c, &boolVr, 1, &boolValue), fmi2OK);
  EXPECT_EQ(real(c, kTatm), 301.5);
  ASSERT_EQ(fmi->GetInteger(c, &intVr, 1, &intRead), fmi2OK);
  ASSERT_EQ(fmi->GetBoolean(c, &boolVr, 1, &boolRead), fmi2OK);

  // The order and number of lines count too. A write logs how many references it got and then each
  // value, while a read logs just the values. The number between the hash signs is the reference,
  // with a letter for the kind.
  EXPECT_EQ(texts("logFmi2Call"), (std::vector<std::string>{
                                      "fmi2SetReal: nvr = 1",
                                      "fmi2SetReal: #r337# = 301.5",
                                      "fmi2SetInteger: nvr = 1",
                                      "fmi2SetInteger: #i0# = 1",
                                      "fmi2SetBoolean: nvr = 1",
                                      "fmi2SetBoolean: #b0# = true",
                                      "fmi2GetReal: #r337# = 301.5",
                                      "fmi2GetInteger: #i0# = 1",
                                      "fmi2GetBoolean: #b0# = true",
                                  }));
}

// The needUpdate mark drives evaluation: writing sets it, and a read that finds it set evaluates
// the model and clears it.
TEST_F(ValueAccessTest, ReadsEvaluateOnlyWhatChanged) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  const double heatFlow = real(c, kHeatFlow);
  EXPECT_EQ(instanceOf(c)->needUpdate, 0);

  // A value read twice is computed once: a value planted in between stays.
  current(c)[kHeatFlow] = 42.0;
  // An evaluation would have replaced the planted 42.0, so seeing it again proves that none took
  // place.
  EXPECT_EQ(real(c, kHeatFlow), 42.0);

  // A changed parameter reaches the outputs at the next read.
  setReal(c, kHeatSourceT0, simulationState(c)->realParameters[RP_heatSource_T0_1] + 10.0);
  // The write has just marked the model; the new outputs are computed by the read that follows.
  EXPECT_EQ(instanceOf(c)->needUpdate, 1);
  const double changed = real(c, kHeatFlow);
  EXPECT_NE(changed, heatFlow);
  // The planted value is gone, so the output was really computed again.
  EXPECT_NE(changed, 42.0);
  EXPECT_EQ(instanceOf(c)->needUpdate, 0);
}

// Evaluation comes before the loop over references and does not depend on their number; with a
// count of zero the null arrays are accepted.
TEST_F(ValueAccessTest, ReadWithNoReferencesStillEvaluates) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  // Initialization leaves the model marked, which is the precondition that makes the check after
  // the read meaningful.
  ASSERT_EQ(instanceOf(c)->needUpdate, 1);
  EXPECT_EQ(fmi->GetReal(c, nullptr, 0, nullptr), fmi2OK);
  EXPECT_EQ(instanceOf(c)->needUpdate, 0);
  EXPECT_EQ(fmi->GetInteger(c, nullptr, 0, nullptr), fmi2OK);
  EXPECT_EQ(fmi->GetBoolean(c, nullptr, 0, nullptr), fmi2OK);
}

// The mark is cleared only by an evaluation that succeeds, so a later read tries again and does
// not return stale values.
TEST_F(ValueAccessTest, ReadThatIsEndedByAnErrorKeepsTheModelMarked) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  // A zero divisor in the ODE block.
  setReal(c, kFirstParameter + RP_cse5, 0.0);
  log.clear();
  double value = 0.0;
  const fmi2ValueReference vr = kTout;
  fmi2Status status = fmi2OK;
  // The division message is printed on stdout, not sent to the host's logger, so it is captured
  // here while the status is carried out by reference.
  const std::string out = vux_test::stdoutOf([&] { status = fmi->GetReal(c, &vr, 1, &value); });
  EXPECT_EQ(status, fmi2Error);
  EXPECT_EQ(out,
            "assert            | debug   | division by zero at time 0, (a=-0.125427397736587) / "
            "(b=0), where divisor b expression is: $cse5\n");
  // Unlike an illegal reference, a failed evaluation leaves the state as it was, so the host may
  // go on calling.
  EXPECT_EQ(stateOf(c), model_state_me_event_mode);
  EXPECT_EQ(instanceOf(c)->needUpdate, 1);
  const vux_host::LoggedMessage* m = message("fmi2GetReal: terminated by an assertion.");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->status, fmi2Error);
  EXPECT_EQ(m->category, "logFmi2Call");
}

// The model's initial equations, with system 33 left unsolved.
int leaveSystemUnsolved(SimulationData* data, ThreadData*) {
  // Returning 0 reports success, so the failure can be noticed just through the solved flag of the
  // system.
  data->simulationState->nonlinearSystems[0].solved = 0;
  return 0;
}

// In initialization mode a read first runs the initialization, so this is where an unsolved system
// shows up.
TEST_F(ValueAccessTest, ReadInInitializationModeWhoseInitializationFailsKeepsTheMark) {
  fmi2Component c = instantiate(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(fmi->EnterInitializationMode(c), fmi2OK);
  SimulationData* data = instanceOf(c)->simulationData;
  ModelCallbacks* original = data->callbacks;
  // A copy with one entry exchanged: the remaining callbacks still work, and the original table is
  // not altered.
  ModelCallbacks unsolvable = *original;
  unsolvable.functionInitialEquations = leaveSystemUnsolved;
  data->callbacks = &unsolvable;
  log.clear();

  double value = 0.0;
  const fmi2ValueReference vr = kTout;
  fmi2Status status = fmi2OK;
  vux_test::stdoutOf([&] { status = fmi->GetReal(c, &vr, 1, &value); });
  // Restored before anything else runs: the replacement is a local that ends with the test, and
  // the later ExitInitializationMode needs the real initial equations to succeed.
  data->callbacks = original;

  EXPECT_EQ(status, fmi2Error);
  EXPECT_EQ(stateOf(c), model_state_initialization_mode);
  EXPECT_EQ(instanceOf(c)->needUpdate, 1);
  const vux_host::LoggedMessage* m = message("fmi2GetReal: initialization failed.");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->status, fmi2Error);
  EXPECT_EQ(m->category, "logFmi2Call");
  // Leaving initialization mode does not pass over the failure: it
  // initializes again.
  ASSERT_EQ(fmi->ExitInitializationMode(c), fmi2OK);
  // A plausible output temperature shows that the second initialization ran through with the
  // original equations.
  EXPECT_NEAR(real(c, kTout), 300.23993, 1e-5);
}

// Here the initialization is cut short by a raise instead of ending with an unsolved system; the
// message differs, but the model stays marked in the same way.
TEST_F(ValueAccessTest, ReadInInitializationModeEndedByAnAssertionKeepsTheMark) {
  fmi2Component c = instantiate(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  // Set before initialization mode is entered. Entering still succeeds, as the equations that use
  // the value are first evaluated by the read.
  setReal(c, kFirstParameter + RP_Paroi3_e, -0.12);
  ASSERT_EQ(fmi->EnterInitializationMode(c), fmi2OK);
  log.clear();
  double value = 0.0;
  const fmi2ValueReference vr = kTout;
  fmi2Status status = fmi2OK;
  vux_test::stdoutOf([&] { status = fmi->GetReal(c, &vr, 1, &value); });
  EXPECT_EQ(status, fmi2Error);
  EXPECT_EQ(instanceOf(c)->needUpdate, 1);
  EXPECT_NE(message("fmi2GetReal: terminated by an assertion."), nullptr);
}

// The model has no strings, so a call with no references succeeds and any reference, such as 99,
// is illegal.
TEST_F(ValueAccessTest, StringsDoNotExist) {
  fmi2Component c = initialized(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  instanceOf(c)->needUpdate = 0;
  EXPECT_EQ(fmi->GetString(c, nullptr, 0, nullptr), fmi2OK);
  EXPECT_EQ(fmi->SetString(c, nullptr, 0, nullptr), fmi2OK);
  // Even an empty write marks the model, because the mark does not depend on whether a value was
  // stored.
  EXPECT_EQ(instanceOf(c)->needUpdate, 1);
  EXPECT_EQ(stateOf(c), model_state_me_event_mode);

  struct Case {
    const char* what;
    std::function<fmi2Status()> call;
    const char* expected;
  };
  const fmi2ValueReference vr = 99;
  fmi2String read = "untouched";
  const fmi2String written = "text";
  const Case cases[] = {
      {"get", [&] { return fmi->GetString(c, &vr, 1, &read); },
       "fmi2GetString: Illegal value reference 99."},
      {"set", [&] { return fmi->SetString(c, &vr, 1, &written); },
       "fmi2SetString: Illegal value reference 99."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    instanceOf(c)->state = model_state_me_event_mode;
    log.clear();
    EXPECT_EQ(k.call(), fmi2Error);
    EXPECT_EQ(stateOf(c), model_state_error);
    EXPECT_EQ(texts("logStatusError"), std::vector<std::string>{k.expected});
  }
  // The refused read must not touch the caller's variable.
  EXPECT_STREQ(read, "untouched");
}

TEST_F(ValueAccessTest, OutputDerivativesAreNotANumberAndInputDerivativesAreTaken) {
  fmi2Component c = initialized(fmi2CoSimulation);
  ASSERT_NE(c, nullptr);
  const fmi2ValueReference vr[] = {kTout, kHeatFlow};
  const fmi2Integer order[] = {1, 1};
  double values[2] = {0.0, 0.0};
  ASSERT_EQ(fmi->GetRealOutputDerivatives(c, vr, 2, order, values), fmi2OK);
  // NaN does not compare equal to itself, so isnan is needed in place of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(values[0]));
  EXPECT_TRUE(std::isnan(values[1]));
  EXPECT_EQ(instanceOf(c)->needUpdate, 0);

  const fmi2ValueReference beyond = 384;
  log.clear();
  // Although the answers are not numbers, references are checked against the same limit as in
  // fmi2GetReal.
  EXPECT_EQ(fmi->GetRealOutputDerivatives(c, &beyond, 1, order, values), fmi2Error);
  EXPECT_EQ(texts("logStatusError"),
            std::vector<std::string>{"fmi2GetRealOutputDerivatives: Illegal value reference 384."});

  // Set by hand to the state after a completed step, from which the input derivatives are then
  // given.
  instanceOf(c)->state = model_state_cs_step_complete;
  log.clear();
  // References are not checked: the model has no inputs to give them to.
  const fmi2ValueReference any = 9999;
  const double derivative = 1.0;
  EXPECT_EQ(fmi->SetRealInputDerivatives(c, &any, 1, order, &derivative), fmi2OK);
  EXPECT_EQ(instanceOf(c)->needUpdate, 1);
  EXPECT_EQ(texts(), std::vector<std::string>{"fmi2SetRealInputDerivatives: nvr = 1"});
}

}  // namespace
