// Directional derivatives through the loaded library: the model supplies no
// Jacobian for them, so every call that its call sequence allows is answered
// as not implemented and changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "model/Plenwick_Corrindel_variables.h"
#include "tests/support/fmu_harness.h"

namespace {

using vux_test::FmuHarness;

class DirectionalDerivativeTest : public FmuHarness {
 protected:
  // d heatFlow / d wall temperature, the result seeded with a marker.
  fmi2Status derivative(fmi2Component c) {
    // One unknown and one known, so an implemented function would write a single value; the seed
    // of 1.0 would make it the plain partial derivative.
    const fmi2ValueReference unknown[] = {RV_heatFlow};
    const fmi2ValueReference known[] = {RV_Paroi3_Tp_1};
    const fmi2Real seed[] = {1.0};
    return fmi->GetDirectionalDerivative(c, unknown, 1, known, 1, seed, result);
  }

  // Nothing should write here, so a value other than -42 reveals a call that touched its output.
  fmi2Real result[1] = {-42.0};
};

TEST_F(DirectionalDerivativeTest, NotImplementedInEveryAllowedStateAndRefusedInTheOthers) {
  for (const vux_test::ReachableState& reachable : vux_test::reachableStates()) {
    SCOPED_TRACE(reachable.what);
    fmi2Component c = instantiate(reachable.kind);
    ASSERT_NE(c, nullptr);
    reachable.reach(*fmi, c);
    // Getting to the state takes interface calls of its own, whose messages must not count for
    // expectOnlyMessage.
    log.clear();
    // The array is shared by all rounds, so the marker is renewed for each.
    result[0] = -42.0;

    EXPECT_EQ(derivative(c), fmi2Error);
    EXPECT_EQ(result[0], -42.0);
    // The call sequence is checked before the missing implementation is reported. That decides the
    // state as well: a refused sequence moves the instance to model_state_error, while the
    // not-implemented answer leaves it where it was.
    if (reachable.state == model_state_instantiated) {
      const std::string sequence = reachable.kind == fmi2ModelExchange
                                       ? "Illegal model exchange call sequence."
                                       : "Illegal co-simulation call sequence.";
      expectOnlyMessage(fmi2Error, "logStatusError",
                        "fmi2GetDirectionalDerivative: " + sequence +
                            " fmi2GetDirectionalDerivative is not allowed in "
                            "model_state_instantiated state.");
      EXPECT_EQ(stateOf(c), model_state_error);
    } else {
      expectOnlyMessage(fmi2Error, "logStatusError",
                        "fmi2GetDirectionalDerivative: Function not implemented.");
      EXPECT_EQ(stateOf(c), reachable.state);
    }
    freeInstance(c);
  }
}

TEST_F(DirectionalDerivativeTest, AnswerFollowsTheCategoriesAndKeepsTheState) {
  // Logging is off here, which silences the message but must not soften the returned status.
  fmi2Component c = instantiate(fmi2ModelExchange, fmi2False);
  ASSERT_NE(c, nullptr);
  initialize(c);
  EXPECT_EQ(derivative(c), fmi2Error);
  EXPECT_TRUE(log.messages.empty()) << testing::PrintToString(texts());
  EXPECT_EQ(stateOf(c), model_state_me_event_mode);
  // Still usable afterwards.
  EXPECT_EQ(fmi->EnterContinuousTimeMode(c), fmi2OK);
}

TEST_F(DirectionalDerivativeTest, NoInstanceIsRefusedWithoutMessage) {
  // Without an instance there is no logger to report to, so the status is the whole answer.
  EXPECT_EQ(derivative(nullptr), fmi2Error);
  EXPECT_EQ(result[0], -42.0);
  EXPECT_TRUE(log.messages.empty());
}

}  // namespace
