// Bad calls from a host: a missing instance, missing arrays, bad value
// references, wrong counts and calls out of sequence. Each is answered with
// its message and status, and nothing crashes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fmi/fmu_instance.h"
#include "tests/support/fmu_harness.h"

namespace {

using vux_host::Fmi2Api;
using vux_test::FmuHarness;
using vux_test::instanceOf;

// One call of an entry point with arguments that pass every check but the
// one under test.
struct Call {
  // The exact entry point name: it is the key for findCallSequence and the start of the expected
  // refusal message, so a misspelling fails the sequence test.
  const char* function;
  std::function<fmi2Status(const Fmi2Api&, fmi2Component)> call;
};

// Valid arguments for every call.
struct Arguments {
  fmi2ValueReference vr[1] = {0};
  // Two entries because the state calls take both states; the calls for a single value use the
  // first.
  double reals[2] = {300.0, 300.0};
  // Doubles as the derivative order in the calls on input and output derivatives, where 1 asks for
  // the first derivative.
  fmi2Integer integers[1] = {1};
  fmi2Boolean booleans[1] = {1};
  fmi2String strings[1] = {""};
  fmi2Boolean enterEventMode = 0;
  fmi2Boolean terminate = 0;
  fmi2EventInfo eventInfo{};
};

// The lambdas hold a by reference, so the Arguments must outlive the returned table. The tests
// here use the table for calls that must be refused, so none of them should get as far as writing
// to the shared arrays. fmi2FreeInstance returns no status and so cannot be an entry; it is called
// separately.
std::vector<Call> callsWithInstance(Arguments& a) {
  return {
      {"fmi2SetDebugLogging",
       [](const Fmi2Api& f, fmi2Component c) {
         // No categories are named, so a null array goes with the count of 0.
         return f.SetDebugLogging(c, fmi2True, 0, nullptr);
       }},
      {"fmi2SetupExperiment",
       [](const Fmi2Api& f, fmi2Component c) {
         return f.SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0);
       }},
      {"fmi2EnterInitializationMode",
       [](const Fmi2Api& f, fmi2Component c) { return f.EnterInitializationMode(c); }},
      {"fmi2ExitInitializationMode",
       [](const Fmi2Api& f, fmi2Component c) { return f.ExitInitializationMode(c); }},
      {"fmi2Terminate", [](const Fmi2Api& f, fmi2Component c) { return f.Terminate(c); }},
      {"fmi2Reset", [](const Fmi2Api& f, fmi2Component c) { return f.Reset(c); }},
      {"fmi2GetReal",
       [&a](const Fmi2Api& f, fmi2Component c) { return f.GetReal(c, a.vr, 1, a.reals); }},
      {"fmi2GetInteger",
       [&a](const Fmi2Api& f, fmi2Component c) { return f.GetInteger(c, a.vr, 1, a.integers); }},
      {"fmi2GetBoolean",
       [&a](const Fmi2Api& f, fmi2Component c) { return f.GetBoolean(c, a.vr, 1, a.booleans); }},
      {"fmi2GetString",
       [](const Fmi2Api& f, fmi2Component c) { return f.GetString(c, nullptr, 0, nullptr); }},
      {"fmi2SetReal",
       [&a](const Fmi2Api& f, fmi2Component c) { return f.SetReal(c, a.vr, 1, a.reals); }},
      {"fmi2SetInteger",
       [&a](const Fmi2Api& f, fmi2Component c) { return f.SetInteger(c, a.vr, 1, a.integers); }},
      {"fmi2SetBoolean",
       [&a](const Fmi2Api& f, fmi2Component c) { return f.SetBoolean(c, a.vr, 1, a.booleans); }},
      {"fmi2SetString",
       [](const Fmi2Api& f, fmi2Component c) { return f.SetString(c, nullptr, 0, nullptr); }},
      {"fmi2EnterEventMode", [](const Fmi2Api& f, fmi2Component c) { return f.EnterEventMode(c); }},
      {"fmi2SetTime", [](const Fmi2Api& f, fmi2Component c) { return f.SetTime(c, 1.0); }},
      {"fmi2NewDiscreteStates",
       [&a](const Fmi2Api& f, fmi2Component c) { return f.NewDiscreteStates(c, &a.eventInfo); }},
      {"fmi2EnterContinuousTimeMode",
       [](const Fmi2Api& f, fmi2Component c) { return f.EnterContinuousTimeMode(c); }},
      {"fmi2CompletedIntegratorStep",
       [&a](const Fmi2Api& f, fmi2Component c) {
         // Both flags point to real storage, since a null one is an error of its own and would
         // hide the one under test.
         return f.CompletedIntegratorStep(c, fmi2True, &a.enterEventMode, &a.terminate);
       }},
      {"fmi2SetContinuousStates",
       [&a](const Fmi2Api& f, fmi2Component c) { return f.SetContinuousStates(c, a.reals, 2); }},
      {"fmi2GetDerivatives",
       [&a](const Fmi2Api& f, fmi2Component c) { return f.GetDerivatives(c, a.reals, 2); }},
      {"fmi2GetEventIndicators",
       [](const Fmi2Api& f, fmi2Component c) { return f.GetEventIndicators(c, nullptr, 0); }},
      {"fmi2GetContinuousStates",
       [&a](const Fmi2Api& f, fmi2Component c) { return f.GetContinuousStates(c, a.reals, 2); }},
      {"fmi2GetNominalsOfContinuousStates",
       [&a](const Fmi2Api& f, fmi2Component c) {
         return f.GetNominalsOfContinuousStates(c, a.reals, 2);
       }},
      {"fmi2SetRealInputDerivatives",
       [&a](const Fmi2Api& f, fmi2Component c) {
         return f.SetRealInputDerivatives(c, a.vr, 1, a.integers, a.reals);
       }},
      {"fmi2GetRealOutputDerivatives",
       [&a](const Fmi2Api& f, fmi2Component c) {
         return f.GetRealOutputDerivatives(c, a.vr, 1, a.integers, a.reals);
       }},
  };
}

class RobustnessTest : public FmuHarness {
 protected:
  // A fresh instance in an event-mode or step-complete state, with the
  // error messages switched on and the log cleared.
  fmi2Component ready(fmi2Type kind = fmi2ModelExchange) {
    fmi2Component c = initialized(kind);
    // Initialization leaves its own trace; dropping it means that the errors counted later come
    // from the call under test.
    log.clear();
    return c;
  }

  // The call was refused with exactly this error, and the instance is now in
  // the error state.
  void expectRefused(fmi2Component c, fmi2Status status, const std::string& text) {
    // The tests write the library call as the status argument, so it has already run when this
    // body starts, and the state and log read here are those it left behind.
    EXPECT_EQ(status, fmi2Error);
    EXPECT_EQ(stateOf(c), model_state_error);
    // Filtered by category, because a refused call may have written ordinary trace messages as
    // well; those are not counted.
    const std::vector<std::string> errors = texts("logStatusError");
    // Guards errors[0] below. On a mismatch the whole log is printed, not just the errors. ASSERT
    // leaves this helper but not the calling test, which goes on to free its instance.
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(texts());
    EXPECT_EQ(errors[0], text);
    EXPECT_EQ(message(text)->status, fmi2Error);
  }
};

TEST_F(RobustnessTest, EveryCallWithoutInstanceIsAnError) {
  Arguments a;
  for (const Call& call : callsWithInstance(a)) {
    SCOPED_TRACE(call.function);
    // Without an instance there is no logger to call, so the status is the sole answer the host
    // gets.
    EXPECT_EQ(call.call(*fmi, nullptr), fmi2Error);
  }
  // Returns nothing, so all that can be checked is that a null instance is tolerated and that no
  // message is logged.
  fmi->FreeInstance(nullptr);
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(RobustnessTest, MissingArraysAreNamed) {
  const fmi2ValueReference vr[1] = {0};
  double reals[2] = {300.0, 300.0};
  fmi2Integer integers[1] = {1};
  fmi2Boolean booleans[1] = {1};
  fmi2String strings[1] = {""};
  fmi2Boolean flag = 0;
  struct Case {
    std::function<fmi2Status(const Fmi2Api&, fmi2Component)> call;
    const char* expected;
  };
  // Each case leaves out one pointer and keeps the count correct, so nothing but the missing array
  // can be the reason for the refusal. The lambdas refer to the arrays above, which live until the
  // test ends. The names in the messages differ by entry point (value[], x[], states[] and so on),
  // and the event call reports under internalEventUpdate instead of its public name.
  const Case cases[] = {
      {[&](const Fmi2Api& f, fmi2Component c) { return f.GetReal(c, nullptr, 1, reals); },
       "fmi2GetReal: Invalid argument vr[] = NULL."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.GetReal(c, vr, 1, nullptr); },
       "fmi2GetReal: Invalid argument value[] = NULL."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.GetInteger(c, nullptr, 1, integers); },
       "fmi2GetInteger: Invalid argument vr[] = NULL."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.GetBoolean(c, vr, 1, nullptr); },
       "fmi2GetBoolean: Invalid argument value[] = NULL."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.GetString(c, nullptr, 1, strings); },
       "fmi2GetString: Invalid argument vr[] = NULL."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.SetReal(c, vr, 1, nullptr); },
       "fmi2SetReal: Invalid argument value[] = NULL."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.SetInteger(c, nullptr, 1, integers); },
       "fmi2SetInteger: Invalid argument vr[] = NULL."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.SetBoolean(c, vr, 1, nullptr); },
       "fmi2SetBoolean: Invalid argument value[] = NULL."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.SetBoolean(c, nullptr, 1, booleans); },
       "fmi2SetBoolean: Invalid argument vr[] = NULL."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.SetString(c, vr, 1, nullptr); },
       "fmi2SetString: Invalid argument value[] = NULL."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.SetContinuousStates(c, nullptr, 2); },
       "fmi2SetContinuousStates: Invalid argument x[] = NULL."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.GetDerivatives(c, nullptr, 2); },
       "fmi2GetDerivatives: Invalid argument derivatives[] = NULL."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.GetContinuousStates(c, nullptr, 2); },
       "fmi2GetContinuousStates: Invalid argument states[] = NULL."},
      {[&](const Fmi2Api& f, fmi2Component c) {
         return f.GetNominalsOfContinuousStates(c, nullptr, 2);
       },
       "fmi2GetNominalsOfContinuousStates: Invalid argument x_nominal[] = NULL."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.NewDiscreteStates(c, nullptr); },
       "internalEventUpdate: Invalid argument eventInfo = NULL."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.expected);
    // A refusal leaves the instance in the error state, so each case starts from a fresh one;
    // otherwise the next call would start from that state and not from a usable one.
    fmi2Component c = ready();
    ASSERT_NE(c, nullptr);
    expectRefused(c, k.call(*fmi, c), k.expected);
    freeInstance(c);
  }

  // The completed-step flags, in continuous-time mode.
  const struct {
    fmi2Boolean* enter;
    fmi2Boolean* terminate;
    const char* expected;
  } flags[] = {
      {nullptr, &flag, "fmi2CompletedIntegratorStep: Invalid argument enterEventMode = NULL."},
      {&flag, nullptr, "fmi2CompletedIntegratorStep: Invalid argument terminateSimulation = NULL."},
  };
  for (const auto& k : flags) {
    SCOPED_TRACE(k.expected);
    fmi2Component c = ready();
    ASSERT_NE(c, nullptr);
    // ready() ends in event mode, while this call belongs to continuous-time mode. Without the
    // switch it would be refused for its sequence before the flags are looked at.
    ASSERT_EQ(fmi->EnterContinuousTimeMode(c), fmi2OK);
    log.clear();
    expectRefused(c, fmi->CompletedIntegratorStep(c, fmi2True, k.enter, k.terminate), k.expected);
    freeInstance(c);
  }
}

TEST_F(RobustnessTest, NoArraysAreNeededForNoValues) {
  fmi2Component c = ready();
  ASSERT_NE(c, nullptr);
  // The counterpart of the cases above: with a count of 0 nothing would be read or written, so the
  // same null pointers are accepted.
  EXPECT_EQ(fmi->SetReal(c, nullptr, 0, nullptr), fmi2OK);
  EXPECT_EQ(fmi->SetInteger(c, nullptr, 0, nullptr), fmi2OK);
  EXPECT_EQ(fmi->SetBoolean(c, nullptr, 0, nullptr), fmi2OK);
  EXPECT_EQ(fmi->GetReal(c, nullptr, 0, nullptr), fmi2OK);
  // The calls share one instance, and a refusal would have moved it to the error state, so this
  // confirms that none of them disturbed it.
  EXPECT_EQ(stateOf(c), model_state_me_event_mode);
}

TEST_F(RobustnessTest, WrongCountsAreReported) {
  // Room for three values although the model has two states: the calls with nx = 3 then stay
  // within the array whatever they do, and the third entry shows whether it was written.
  double values[3] = {300.0, 300.0, 300.0};
  struct Case {
    std::function<fmi2Status(const Fmi2Api&, fmi2Component)> call;
    const char* expected;
  };
  // The counts lie above, below and at zero. Zero is accepted for value references but not here:
  // the state calls want exactly 2, and the event indicators exactly 0.
  const Case cases[] = {
      {[&](const Fmi2Api& f, fmi2Component c) { return f.GetDerivatives(c, values, 3); },
       "fmi2GetDerivatives: Invalid argument nx = 3. Expected 2."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.GetContinuousStates(c, values, 1); },
       "fmi2GetContinuousStates: Invalid argument nx = 1. Expected 2."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.SetContinuousStates(c, values, 0); },
       "fmi2SetContinuousStates: Invalid argument nx = 0. Expected 2."},
      {[&](const Fmi2Api& f, fmi2Component c) {
         return f.GetNominalsOfContinuousStates(c, values, 3);
       },
       "fmi2GetNominalsOfContinuousStates: Invalid argument nx = 3. Expected 2."},
      {[&](const Fmi2Api& f, fmi2Component c) { return f.GetEventIndicators(c, values, 2); },
       "fmi2GetEventIndicators: Invalid argument nx = 2. Expected 0."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.expected);
    fmi2Component c = ready();
    ASSERT_NE(c, nullptr);
    expectRefused(c, k.call(*fmi, c), k.expected);
    // The count has to be checked before writing. If the nominals were filled in first for nx = 3,
    // for example, this entry would have become 1.0.
    EXPECT_EQ(values[2], 300.0);
    freeInstance(c);
  }
}

TEST_F(RobustnessTest, BadValueReferencesAreReported) {
  // Out of range for reals, integers, booleans and strings alike, so one number serves all the
  // cases and their messages.
  const fmi2ValueReference big[1] = {1000000};
  double reals[1] = {0.0};
  fmi2Integer integers[1] = {0};
  fmi2Boolean booleans[1] = {0};
  fmi2String strings[1] = {"x"};
  // A valid order, so that the reference is the one thing wrong with the call.
  const fmi2Integer order[1] = {1};
  struct Case {
    // The output derivatives belong to co-simulation; on a model exchange instance the call would
    // be refused for its sequence and the reference never examined.
    fmi2Type kind;
    std::function<fmi2Status(const Fmi2Api&, fmi2Component)> call;
    const char* expected;
  };
  const Case cases[] = {
      {fmi2ModelExchange,
       [&](const Fmi2Api& f, fmi2Component c) { return f.GetReal(c, big, 1, reals); },
       "fmi2GetReal: Illegal value reference 1000000."},
      {fmi2ModelExchange,
       [&](const Fmi2Api& f, fmi2Component c) { return f.SetReal(c, big, 1, reals); },
       "fmi2SetReal: Illegal value reference 1000000."},
      {fmi2ModelExchange,
       [&](const Fmi2Api& f, fmi2Component c) { return f.GetInteger(c, big, 1, integers); },
       "fmi2GetInteger: Illegal value reference 1000000."},
      {fmi2ModelExchange,
       [&](const Fmi2Api& f, fmi2Component c) { return f.SetInteger(c, big, 1, integers); },
       "fmi2SetInteger: Illegal value reference 1000000."},
      {fmi2ModelExchange,
       [&](const Fmi2Api& f, fmi2Component c) { return f.GetBoolean(c, big, 1, booleans); },
       "fmi2GetBoolean: Illegal value reference 1000000."},
      {fmi2ModelExchange,
       [&](const Fmi2Api& f, fmi2Component c) { return f.SetBoolean(c, big, 1, booleans); },
       "fmi2SetBoolean: Illegal value reference 1000000."},
      {fmi2ModelExchange,
       [&](const Fmi2Api& f, fmi2Component c) { return f.GetString(c, big, 1, strings); },
       "fmi2GetString: Illegal value reference 1000000."},
      {fmi2ModelExchange,
       [&](const Fmi2Api& f, fmi2Component c) { return f.SetString(c, big, 1, strings); },
       "fmi2SetString: Illegal value reference 1000000."},
      {fmi2CoSimulation,
       [&](const Fmi2Api& f, fmi2Component c) {
         return f.GetRealOutputDerivatives(c, big, 1, order, reals);
       },
       "fmi2GetRealOutputDerivatives: Illegal value reference 1000000."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.expected);
    fmi2Component c = ready(k.kind);
    ASSERT_NE(c, nullptr);
    expectRefused(c, k.call(*fmi, c), k.expected);
    freeInstance(c);
  }
}

// Walks each reachable state against each call of the table and takes the library's own sequence
// table as the rule: a pair that the table does not allow must be refused with a message naming
// the call and the state.
TEST_F(RobustnessTest, EveryCallOutOfSequenceIsRefused) {
  Arguments a;
  const std::vector<Call> calls = callsWithInstance(a);
  int refused = 0;
  for (const vux_test::ReachableState& s : vux_test::reachableStates()) {
    for (const Call& call : calls) {
      const CallSequence* sequence = findCallSequence(call.function);
      // A null here means the name in callsWithInstance is unknown to the sequence table.
      ASSERT_NE(sequence, nullptr) << call.function;
      // The table keeps separate masks of allowed states for the two kinds, so the same call can
      // be legal in one and refused in the other.
      const int32_t mask =
          s.kind == fmi2ModelExchange ? sequence->modelExchange : sequence->coSimulation;
      // A state is a bit and the mask is the sum of the allowed ones: a mask of 6, say, would
      // allow states 2 and 4 and refuse 8. Allowed pairs are skipped, since this test is about
      // refusals.
      if ((mask & s.state) != 0) continue;
      SCOPED_TRACE(std::string(s.what) + ": " + call.function);
      ++refused;
      // Made anew for each pair, because the refusal ends in the error state and the next pair
      // needs its own starting state.
      fmi2Component c = instantiate(s.kind);
      ASSERT_NE(c, nullptr);
      s.reach(*fmi, c);
      // Confirms that the preparation arrived where it claims to; otherwise the refusal would be
      // tested in another state than the message names.
      ASSERT_EQ(stateOf(c), s.state);
      // Getting to the state writes messages of its own, and the count of exactly one below would
      // include them.
      log.clear();

      const std::string kind = s.kind == fmi2ModelExchange ? "model exchange" : "co-simulation";
      // s.name is the state as the library spells it in the message; s.what merely labels the
      // trace of a failing pair.
      expectRefused(c, call.call(*fmi, c),
                    std::string(call.function) + ": Illegal " + kind + " call sequence. " +
                        call.function + " is not allowed in " + s.name + " state.");
      // Stricter than expectRefused, which looks at errors alone: an illegal call must not write a
      // trace message in another category either.
      EXPECT_EQ(log.messages.size(), 1u);
      freeInstance(c);
    }
  }
  // Model exchange refuses all the co-simulation calls, and so on: a sanity
  // check that the table was walked at all.
  EXPECT_GT(refused, 100);
  // The instances were all freed in the loop, so memory still counted here would have been kept by
  // a refused call or by the way to one of the states.
  EXPECT_EQ(counter.live(), 0);
}

TEST_F(RobustnessTest, RefusalsAreSilentWithTheCategoriesOff) {
  fmi2Component c = instantiate(fmi2ModelExchange, fmi2False);
  ASSERT_NE(c, nullptr);
  double x[2];
  // The instance has not been initialized, so the derivatives are out of sequence. With logging
  // off, the status and the state still have to report it.
  EXPECT_EQ(fmi->GetDerivatives(c, x, 2), fmi2Error);
  EXPECT_EQ(stateOf(c), model_state_error);
  EXPECT_TRUE(log.messages.empty());
  // The error state is not final.
  EXPECT_EQ(fmi->Reset(c), fmi2OK);
  // Reset is accepted in the error state and leads back to where instantiation left the instance,
  // so a host can start over without making a new one.
  EXPECT_EQ(stateOf(c), model_state_instantiated);
}

}  // namespace
