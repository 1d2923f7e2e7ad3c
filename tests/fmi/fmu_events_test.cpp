// The interface's event handling where there are events to handle. The model
// has no samples, so the fixture gives an instance two: one every 87.6 s from
// 0 and one every 100 s from 30, so that events fall at 0, 30, 87.6, 130 and
// 175.2. Its event-mode block records every event update of the interface:
// when it ran and which samples were due.
#include "fmi/fmu_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fmi/cosim_solver.h"
#include "simulation/model_callbacks.h"
#include "simulation/options.h"
#include "tests/support/capture.h"
#include "tests/support/fmu_harness.h"
#include "util/log_stream.h"

namespace {

using vux_test::FmuHarness;
using vux_test::instanceOf;

// One event update: the model's time and the samples due at it.
struct Update {
  double time;
  bool firstDue;
  bool secondDue;
  bool operator==(const Update&) const = default;
};

void PrintTo(const Update& u, std::ostream* os) {
  *os << "{" << u.time << ", " << u.firstDue << ", " << u.secondDue << "}";
}

// What the patched event-mode block saw, and when it asks once for another
// iteration.
struct EventProbe {
  const ModelCallbacks* model = nullptr;
  std::vector<Update> updates;
  double iterateAt = -1.0;
  bool iterated = false;
};

EventProbe probe;

int recordingDAE(SimulationData* data, ThreadData* threadData) {
  // The model's block clears needToIterate first.
  const int result = probe.model->functionDAE(data, threadData);
  SimulationState* state = data->simulationState;
  // The initialization's own event iteration is not the interface's.
  if (state->initial) return result;
  const double time = data->timeSlices[0]->time;
  probe.updates.push_back({time, state->samplesActivated[0] != 0, state->samplesActivated[1] != 0});
  if (time == probe.iterateAt && !probe.iterated) {
    probe.iterated = true;
    state->needToIterate = 1;
  }
  return result;
}

class InterfaceEventsTest : public FmuHarness {
 protected:
  void SetUp() override {
    FmuHarness::SetUp();
    // The records are patched, and CVODE's log stream read: the instances
    // come from the linked run time.
    fmi = &vux_test::linkedLibrary();
    probe = EventProbe{};
  }

  // An instance with the two samples, initialized: the first event, at 0,
  // is behind it.
  fmi2Component sampled(fmi2Type kind, const std::string& resources = resourcesUri()) {
    fmi2Component c = nullptr;
    vux_test::stdoutOf([&] { c = instantiate(kind, fmi2False, resources); });
    if (c == nullptr) return nullptr;
    SimulationData* data = instanceOf(c)->simulationData;
    ModelDescription* model = data->modelDescription;
    SimulationState* state = data->simulationState;
    // In place of the arrays built for no samples; released with the data.
    std::free(model->samples);
    std::free(state->nextSampleTimes);
    std::free(state->samplesActivated);
    model->nSamples = 2;
    model->samples = static_cast<SampleDescriptor*>(std::calloc(2, sizeof(SampleDescriptor)));
    model->samples[0] = {0, 0.0, 87.6};
    model->samples[1] = {1, 30.0, 100.0};
    state->nextSampleTimes = static_cast<double*>(std::calloc(2, sizeof(double)));
    state->samplesActivated = static_cast<modelica_boolean*>(std::calloc(2, 1));

    probe.model = data->callbacks;
    recording_ = *data->callbacks;
    recording_.functionDAE = recordingDAE;
    data->callbacks = &recording_;
    initialize(c);
    return c;
  }

  static double modelTime(fmi2Component c) {
    return instanceOf(c)->simulationData->timeSlices[0]->time;
  }

  ModelCallbacks recording_{};
};

// Each communication step ends its sub-intervals at the samples due within
// it, updates there and iterates where the model asks for it; the next step
// starts with an update at its own start. Once a time event was met, every
// later sub-interval of the step ends with an update too.
TEST_F(InterfaceEventsTest, CoSimulationStepsEndAtEachSampleAndIterateWhenAsked) {
  struct Step {
    double point;
    double stepSize;
    std::vector<Update> updates;
  };
  const struct {
    const char* what;
    double iterateAt;
    std::vector<Step> steps;
  } kCases[] = {
      {"two steps on the grid, iterating at 30",
       30.0,
       {{0.0,
         87.6,
         {{0.0, false, false}, {30.0, false, true}, {30.0, false, false}, {87.6, true, false}}},
        {87.6, 87.6, {{87.6, false, false}, {130.0, false, true}, {175.2, true, false}}}}},
      // From the model's time 0 the step ends sub-intervals at 20, at the
      // sample at 30 and at 40.
      {"a step of a host that restarted its grid",
       -1.0,
       {{20.0, 20.0, {{0.0, false, false}, {30.0, false, true}, {40.0, false, false}}}}},
  };
  const vux_test::SettingsDirectory euler("{\"s\" : \"euler\"}\n");
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    probe = EventProbe{};
    probe.iterateAt = test.iterateAt;
    fmi2Component c = sampled(fmi2CoSimulation, euler.uri());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(probe.updates, (std::vector<Update>{{0.0, true, false}}));
    for (const Step& step : test.steps) {
      SCOPED_TRACE(step.point);
      probe.updates.clear();
      ASSERT_EQ(fmi->DoStep(c, step.point, step.stepSize, fmi2True), fmi2OK);
      EXPECT_EQ(modelTime(c), step.point + step.stepSize);
      EXPECT_EQ(probe.updates, step.updates);
    }
    freeInstance(c);
  }
}

// A model-exchange host learns each next event from the update before, and
// is asked for one more update where the model wants it.
TEST_F(InterfaceEventsTest, ModelExchangeHostIsToldEachNextEvent) {
  probe.iterateAt = 30.0;
  fmi2Component c = sampled(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  const struct {
    double time;
    fmi2Boolean newDiscreteStatesNeeded;
    double nextEventTime;
    Update update;
  } kCases[] = {
      {0.0, fmi2False, 30.0, {0.0, false, false}},
      {30.0, fmi2True, 87.6, {30.0, false, true}},
      {30.0, fmi2False, 87.6, {30.0, false, false}},
      {87.6, fmi2False, 130.0, {87.6, true, false}},
      {130.0, fmi2False, 175.2, {130.0, false, true}},
  };
  probe.updates.clear();
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.time);
    if (modelTime(c) != test.time) {
      ASSERT_EQ(fmi->EnterContinuousTimeMode(c), fmi2OK);
      ASSERT_EQ(fmi->SetTime(c, test.time), fmi2OK);
      ASSERT_EQ(fmi->EnterEventMode(c), fmi2OK);
    }
    fmi2EventInfo info{};
    ASSERT_EQ(fmi->NewDiscreteStates(c, &info), fmi2OK);
    EXPECT_EQ(info.newDiscreteStatesNeeded, test.newDiscreteStatesNeeded);
    EXPECT_EQ(info.terminateSimulation, fmi2False);
    EXPECT_EQ(info.nextEventTimeDefined, fmi2True);
    EXPECT_EQ(info.nextEventTime, test.nextEventTime);
    ASSERT_FALSE(probe.updates.empty());
    EXPECT_EQ(probe.updates.back(), test.update);
  }
  EXPECT_EQ(probe.updates.size(), std::size(kCases));
}

// CVODE starts afresh after every sub-interval that ended with an event
// iteration, and only then: a step after one without events goes on.
TEST_F(InterfaceEventsTest, CvodeRestartsAfterEventIterationsOnly) {
  const vux_test::SettingsDirectory cvode("{\"s\" : \"cvode\"}\n");
  fmi2Component c = sampled(fmi2CoSimulation, cvode.uri());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(instanceOf(c)->coSimSolverInfo->solverMethod, S_CVODE);
  useStream[LOG_SOLVER] = 1;
  const struct {
    const char* what;
    double point;
    double stepSize;
    int restarts;
  } kCases[] = {
      {"the first step, with an event at 30", 0.0, 87.6, 2},
      {"after the event at 87.6", 87.6, 20.0, 1},
      {"after a step without events", 107.6, 20.0, 0},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    fmi2Status status = fmi2Error;
    const std::string output =
        vux_test::stdoutOf([&] { status = fmi->DoStep(c, test.point, test.stepSize, fmi2True); });
    EXPECT_EQ(status, fmi2OK);
    std::string expected;
    for (int k = 0; k < test.restarts; ++k) {
      expected += "LOG_SOLVER        | info    | Re-initialized CVODE Solver\n";
    }
    EXPECT_EQ(output, expected);
  }
  EXPECT_EQ(modelTime(c), 127.6);
}

// The sample every 87.6 s falls at sums of 87.6, the host's grid at its
// multiples; where a sum lies one rounding unit before its grid point the
// event iteration leaves that unit to the restarted integrator, which must
// pass it.
TEST_F(InterfaceEventsTest, CvodePassesWhatASampleJustBeforeAGridPointLeaves) {
  constexpr double kStepSize = 87.6;
  constexpr int kSteps = 500;
  const vux_test::SettingsDirectory cvode("{\"s\" : \"cvode\"}\n");
  fmi2Component c = sampled(fmi2CoSimulation, cvode.uri());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(instanceOf(c)->coSimSolverInfo->solverMethod, S_CVODE);
  std::vector<int> failed;
  int sampleBeforeThePoint = 0;
  double sample = 0.0;
  vux_test::stderrOf([&] {
    vux_test::stdoutOf([&] {
      for (int k = 0; k < kSteps; ++k) {
        sample += kStepSize;
        const double point = (k + 1) * kStepSize;
        if (sample < point && std::nextafter(sample, point) == point) ++sampleBeforeThePoint;
        if (fmi->DoStep(c, k * kStepSize, kStepSize, fmi2True) != fmi2OK) failed.push_back(k);
      }
    });
  });
  EXPECT_EQ(failed, std::vector<int>{}) << failed.size() << " of " << kSteps << " failed";
  EXPECT_GT(sampleBeforeThePoint, 0);
  EXPECT_DOUBLE_EQ(modelTime(c), kSteps * kStepSize);
}

// Without samples or timers an update keeps the next event time the caller
// gave, and stops calling it defined once the model's time has reached it.
TEST_F(InterfaceEventsTest, WithoutSamplesTheNextEventTimeEndsOnceReached) {
  fmi2Component c = instantiate(fmi2ModelExchange, fmi2False);
  ASSERT_NE(c, nullptr);
  initialize(c);
  const struct {
    double time;
    fmi2Boolean defined;
  } kCases[] = {
      {2.0, fmi2True},
      {5.0, fmi2False},
      {10.0, fmi2False},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.time);
    ASSERT_EQ(fmi->SetTime(c, test.time), fmi2OK);
    fmi2EventInfo info{};
    info.nextEventTimeDefined = fmi2True;
    info.nextEventTime = 5.0;
    EXPECT_EQ(internalEventUpdate(instanceOf(c), &info), fmi2OK);
    EXPECT_EQ(info.nextEventTimeDefined, test.defined);
    EXPECT_EQ(info.nextEventTime, 5.0);
    EXPECT_EQ(info.newDiscreteStatesNeeded, fmi2False);
  }
}

}  // namespace
