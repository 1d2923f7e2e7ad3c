/*
 * Drives fmi2SetDebugLogging on an instance assembled by hand and checks its status, the category
 * flags, loggingOn, the state and the messages the host receives. The fixture hands one MessageLog
 * to the callbacks and to componentEnvironment, so the messages collect in a single list that the
 * tests compare in order. That list accumulates, so tests that call more than once clear it in
 * between.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmi/Plenwick_Corrindel_FMU.h"
#include "fmi/fmu_instance.h"
#include "tests/support/process_state.h"
#include "tools/fmu_loader.h"

namespace {

using vux_host::LoggedMessage;
using vux_host::MessageLog;

// Positions in logCategories, spelled out here so that the tests also pin which flag a name such
// as logFmi2Call switches.
constexpr int kEvents = 0;
constexpr int kStatusError = 6;
constexpr int kFmi2Call = 10;

// An instantiated model-exchange instance whose categories all start at
// `initial`.
class DebugLoggingTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    comp.instanceName = "collector";
    comp.fmuKind = fmi2ModelExchange;
    comp.hostCallbacks = vux_host::makeCallbacks(&log);
    comp.componentEnvironment = &log;
    comp.state = model_state_instantiated;
    // Starts silent: a trace message can then get through only by a flag that the call under test
    // switched on.
    setCategories(0);
  }

  void setCategories(int32_t on) {
    for (int32_t& flag : comp.logCategories) flag = on;
  }

  std::vector<int32_t> categories() const {
    return {std::begin(comp.logCategories), std::end(comp.logCategories)};
  }

  // Builds the expected flags: zeros with a 1 at each given position, so onlyOn({}) means all off.
  // Indexes must stay below NUMBER_OF_CATEGORIES, since operator[] does not check them.
  static std::vector<int32_t> onlyOn(std::vector<int> indexes) {
    std::vector<int32_t> flags(NUMBER_OF_CATEGORIES, 0);
    for (int i : indexes) flags[static_cast<size_t>(i)] = 1;
    return flags;
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const LoggedMessage& m : log.messages) result.push_back(m.text);
    return result;
  }

  MessageLog log;
  FmuInstance comp{};
};

TEST_F(DebugLoggingTest, NamedCategoriesAreSetAndAllOthersSwitchedOff) {
  // All on beforehand, so that the comparison below shows the unnamed flags being cleared and not
  // merely left at 0.
  setCategories(1);
  const fmi2String names[] = {"logEvents", "logNoSuchThing"};

  EXPECT_EQ(fmi2SetDebugLogging(&comp, fmi2True, 2, names), fmi2OK);

  EXPECT_EQ(categories(), onlyOn({kEvents}));
  EXPECT_EQ(comp.loggingOn, fmi2True);
  // Just the warning. The trace of the call itself is gated by the new flags, and logFmi2Call is
  // already off when its turn comes.
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0].status, fmi2Warning);
  EXPECT_EQ(log.messages[0].category, "logStatusError");
  EXPECT_EQ(log.messages[0].instanceName, "collector");
  EXPECT_EQ(log.messages[0].text, "logging category 'logNoSuchThing' is not supported by model");
}

TEST_F(DebugLoggingTest, UnknownNameWarningIgnoresTheFlags) {
  // Case matters; every unknown name is answered and the rest still applies.
  const fmi2String names[] = {"logall", "logFmi2Call", "log%s"};

  EXPECT_EQ(fmi2SetDebugLogging(&comp, fmi2True, 3, names), fmi2OK);

  EXPECT_EQ(categories(), onlyOn({kFmi2Call}));
  // The name reaches the logger as an argument and not as part of the format, so the %s in it
  // comes out literally.
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "logging category 'logall' is not supported by model",
                         "logging category 'log%s' is not supported by model",
                         "fmi2SetDebugLogging",
                     }));
  // The trace comes last and passes only because this very call switched logFmi2Call on; all flags
  // were 0 before.
  EXPECT_EQ(log.messages[2].status, fmi2OK);
  EXPECT_EQ(log.messages[2].category, "logFmi2Call");

  // With logging switched off the warning still goes out, the trace not.
  log.clear();
  const fmi2String unknown[] = {"logNothing"};
  EXPECT_EQ(fmi2SetDebugLogging(&comp, fmi2False, 1, unknown), fmi2OK);
  EXPECT_EQ(categories(), onlyOn({}));
  EXPECT_EQ(texts(),
            std::vector<std::string>{"logging category 'logNothing' is not supported by model"});
}

TEST_F(DebugLoggingTest, NamesSetToLoggingOnEvenWhenItIsOff) {
  setCategories(1);
  const fmi2String names[] = {"logStatusError", "logAll"};

  EXPECT_EQ(fmi2SetDebugLogging(&comp, fmi2False, 2, names), fmi2OK);

  // Named flags take the value of loggingOn, here 0, and unnamed ones are cleared, so nothing
  // stays on.
  EXPECT_EQ(categories(), onlyOn({}));
  EXPECT_EQ(comp.loggingOn, fmi2False);
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(DebugLoggingTest, NoNamesGiveEveryCategoryLoggingOn) {
  // A null array is accepted here because the count is 0; with a count of 1 it is an error.
  EXPECT_EQ(fmi2SetDebugLogging(&comp, fmi2True, 0, nullptr), fmi2OK);
  EXPECT_EQ(categories(), std::vector<int32_t>(NUMBER_OF_CATEGORIES, 1));
  EXPECT_EQ(texts(), std::vector<std::string>{"fmi2SetDebugLogging"});

  log.clear();
  EXPECT_EQ(fmi2SetDebugLogging(&comp, fmi2False, 0, nullptr), fmi2OK);
  EXPECT_EQ(categories(), std::vector<int32_t>(NUMBER_OF_CATEGORIES, 0));
  EXPECT_EQ(comp.loggingOn, fmi2False);
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(DebugLoggingTest, MissingNamesAreRefusedBeforeAnythingChanges) {
  // The valid first name is there on purpose: applying names while reading them would change flags
  // before the null entry is found.
  const fmi2String withHole[] = {"logEvents", nullptr};
  struct Case {
    const char* what;
    size_t count;
    const fmi2String* names;
  };
  const Case cases[] = {
      {"no array", 1, nullptr},
      {"null entry", 2, withHole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    // Set again for each case, as the refusal before left model_state_error behind.
    comp.state = model_state_me_event_mode;
    comp.loggingOn = fmi2False;
    setCategories(0);
    // Serves twice: it lets the error message through, and it would be cleared if the refused call
    // touched the flags.
    comp.logCategories[kStatusError] = 1;

    EXPECT_EQ(fmi2SetDebugLogging(&comp, fmi2True, c.count, c.names), fmi2Error);

    EXPECT_EQ(comp.state, model_state_error);
    EXPECT_EQ(comp.loggingOn, fmi2False);
    EXPECT_EQ(categories(), onlyOn({kStatusError}));
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].status, fmi2Error);
    EXPECT_EQ(log.messages[0].category, "logStatusError");
    EXPECT_EQ(log.messages[0].text, "fmi2SetDebugLogging: Invalid argument categories[] = NULL.");
  }
}

TEST_F(DebugLoggingTest, RefusedInAStateOutsideItsMask) {
  // All on, so that the refusal can be logged and a call wrongly carried out would show as zeros.
  setCategories(1);
  comp.fmuKind = fmi2CoSimulation;
  comp.state = model_state_fatal;

  EXPECT_EQ(fmi2SetDebugLogging(&comp, fmi2False, 0, nullptr), fmi2Error);

  EXPECT_EQ(comp.state, model_state_error);
  EXPECT_EQ(categories(), std::vector<int32_t>(NUMBER_OF_CATEGORIES, 1));
  EXPECT_EQ(texts(), std::vector<std::string>{
                         "fmi2SetDebugLogging: Illegal co-simulation call sequence. "
                         "fmi2SetDebugLogging is not allowed in model_state_fatal state."});

  // The error state is not final for it.
  log.clear();
  // model_state_error is within the mask, so a host can still change its logging after a failure.
  // Success does not lead out of that state.
  EXPECT_EQ(fmi2SetDebugLogging(&comp, fmi2False, 0, nullptr), fmi2OK);
  EXPECT_EQ(comp.state, model_state_error);
}

TEST(DebugLoggingNoInstanceTest, MissingInstanceIsAnError) {
  const fmi2String names[] = {"logAll"};
  EXPECT_EQ(fmi2SetDebugLogging(nullptr, fmi2True, 1, names), fmi2Error);
}

}  // namespace
