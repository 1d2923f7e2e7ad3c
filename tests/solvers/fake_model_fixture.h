#pragma once
// What the solvers' fake models share: the thread data, one time slice, two
// real variables x and z, the records that tie them together and an info
// file. A fixture per kind of system adds its systems on top.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "simulation/model_callbacks.h"
#include "simulation/simulation_data.h"
#include "tests/support/process_state.h"
#include "tests/support/raised_output.h"
#include "util/errors.h"
#include "util/log_stream.h"

namespace vux_test {

// The model's info file: `count` equations, empty but for those listed.
class FakeInfoFile {
 public:
  void install(ModelDescription& description, int32_t count,
               std::initializer_list<EquationInfo> listed) {
    equations_.assign(count, EquationInfo{0, 0, 0, nullptr});
    for (const EquationInfo& equation : listed) equations_[equation.id] = equation;
    description.infoFile.fileName = "Fixture_info.json";
    description.infoFile.nEquations = count;
    description.infoFile.equations = equations_.data();
    description.infoFile.functions = functions_;
  }

 private:
  std::vector<EquationInfo> equations_;
  FunctionInfo functions_[1]{};
};

class FakeModelTest : public RuntimeTest {
 protected:
  ThreadData td{};
  TimeSlice slice{};
  TimeSlice* slices[1] = {&slice};
  RealVarDescriptor realVars[2]{};
  ModelDescription description{};
  SimulationState state{};
  ModelCallbacks callbacks{};
  SimulationData data{};
  AnalyticJacobian jacobians[1]{};
  FakeInfoFile infoFile;

  void resetFakeModel() {
    td = ThreadData{};
    slice = TimeSlice{};
    for (RealVarDescriptor& v : realVars) v = RealVarDescriptor{};
    description = ModelDescription{};
    state = SimulationState{};
    callbacks = ModelCallbacks{};
    jacobians[0] = AnalyticJacobian{};

    jex_setThreadData(&td);
    // As in fmi2ExitInitializationMode: errors reach the innermost point.
    td.currentErrorStage = ERROR_SIMULATION;
    useStream[LOG_STDOUT] = 1;
    useStream[LOG_ASSERT] = 1;

    realVars[0].info.name = "x";
    realVars[0].start = 1.5;
    realVars[0].nominal = 2.0;
    realVars[1].info.name = "z";
    realVars[1].start = -3.0;
    realVars[1].nominal = 1e3;
    description.realVarDescriptors = realVars;
    description.nRealVars = 2;
    state.analyticJacobians = jacobians;
    data.timeSlices = slices;
    data.modelDescription = &description;
    data.simulationState = &state;
    data.callbacks = &callbacks;
  }

  std::string raiseOf(const std::function<void()>& body) { return raisedOutput(&td, body); }
};

}  // namespace vux_test
