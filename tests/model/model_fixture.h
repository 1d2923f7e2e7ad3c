#pragma once
// One model instance's data, laid out by hand from the model's counts, with
// the built-in parameter values: enough to evaluate every model function on
// its own, without the simulation data construction or the solvers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "solvers/solver_helpers.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/raised_output.h"
#include "util/errors.h"

namespace vux_test {

class ModelTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    description.realVarDescriptors = realVarDescriptors.data();
    description.realParamDescriptors = realParamDescriptors.data();
    description.intParamDescriptors = intParamDescriptors.data();
    description.boolParamDescriptors = boolParamDescriptors.data();
    description.nStates = 2;
    description.nRealVars = NUMBER_OF_REAL_VARS;
    description.nRealParams = NUMBER_OF_REAL_PARAMS;
    description.nIntParams = NUMBER_OF_INT_PARAMS;
    description.nBoolParams = NUMBER_OF_BOOL_PARAMS;
    description.nNonlinearSystems = 1;
    description.nJacobians = 6;
    Plenwick_Corrindel_read_input_fmu(&description, &state);

    for (int k = 0; k < NUMBER_OF_REAL_VARS; ++k) realValues[k] = realVarDescriptors[k].start;
    for (int k = 0; k < NUMBER_OF_REAL_PARAMS; ++k) {
      realParameters[k] = realParamDescriptors[k].start;
    }
    for (int k = 0; k < NUMBER_OF_INT_PARAMS; ++k) {
      integerParameters[k] = intParamDescriptors[k].start;
    }
    for (int k = 0; k < NUMBER_OF_BOOL_PARAMS; ++k) {
      booleanParameters[k] = boolParamDescriptors[k].start;
    }

    for (int k = 0; k < 3; ++k) slicePointers[k] = &slices[k];
    slices[0].realValues = realValues.data();
    slices[1].realValues = olderValues[0].data();
    slices[2].realValues = olderValues[1].data();
    state.realParameters = realParameters.data();
    state.integerParameters = integerParameters.data();
    state.booleanParameters = booleanParameters.data();
    state.outputs = outputs.data();
    state.nonlinearSystems = &system;
    state.analyticJacobians = jacobians.data();
    state.lambda = 1.0;
    data.timeSlices = slicePointers.data();
    data.modelDescription = &description;
    data.simulationState = &state;
    data.callbacks = &Plenwick_Corrindel_callback;
    td.simulationData = &data;
    userData = {&data, &td, 0};
  }

  double& v(int k) { return realValues[k]; }
  double& p(int k) { return realParameters[k]; }

  // Runs `body` under a recovery point on the fixture's thread data; false
  // when an error unwound out of it.
  template <class Body>
  bool completes(Body&& body) {
    return jex_protect(&td, Protect::Both, kKeepStage, body);
  }

  // What `body` prints on standard output; it must end with an error.
  template <class Body>
  std::string raisedOutput(Body&& body) {
    return vux_test::raisedOutput(&td, body);
  }

  // The parameter bindings, which also evaluate the parameter-only
  // variables; they must complete.
  void bind() {
    ASSERT_TRUE(completes([&] { Plenwick_Corrindel_updateBoundParameters(&data, &td); }));
  }

  // Bindings and the explicit initial equations before system 33.
  void prepareInitialState() {
    bind();
    ASSERT_TRUE(completes([&] {
      for (auto* equation : {Plenwick_Corrindel_eqFunction_1, Plenwick_Corrindel_eqFunction_2,
                             Plenwick_Corrindel_eqFunction_3, Plenwick_Corrindel_eqFunction_4,
                             Plenwick_Corrindel_eqFunction_5, Plenwick_Corrindel_eqFunction_6,
                             Plenwick_Corrindel_eqFunction_7, Plenwick_Corrindel_eqFunction_8,
                             Plenwick_Corrindel_eqFunction_37, Plenwick_Corrindel_eqFunction_36,
                             Plenwick_Corrindel_eqFunction_11, Plenwick_Corrindel_eqFunction_12,
                             Plenwick_Corrindel_eqFunction_34}) {
        equation(&data, &td);
      }
    }));
  }

  // The model's residual of system 33 at glass temperature x.
  double residual(double x) {
    double res = 0.0;
    const int flag = 0;
    EXPECT_TRUE(completes([&] { residualFunc33(&userData, &x, &res, &flag); }));
    return res;
  }

  // What the model's set-up functions put on the C heap.
  static void releasePattern(SparsePattern*& pattern) {
    freeSparsePattern(pattern);
    free(pattern);
    pattern = nullptr;
  }
  static void releaseJacobian(AnalyticJacobian& jacobian) { freeAnalyticJacobian(&jacobian); }

  std::array<RealVarDescriptor, NUMBER_OF_REAL_VARS> realVarDescriptors{};
  std::array<RealVarDescriptor, NUMBER_OF_REAL_PARAMS> realParamDescriptors{};
  std::array<IntVarDescriptor, NUMBER_OF_INT_PARAMS> intParamDescriptors{};
  std::array<BoolVarDescriptor, NUMBER_OF_BOOL_PARAMS> boolParamDescriptors{};
  std::array<double, NUMBER_OF_REAL_VARS> realValues{};
  std::array<std::array<double, NUMBER_OF_REAL_VARS>, 2> olderValues{};
  std::array<double, NUMBER_OF_REAL_PARAMS> realParameters{};
  std::array<int64_t, NUMBER_OF_INT_PARAMS> integerParameters{};
  std::array<modelica_boolean, NUMBER_OF_BOOL_PARAMS> booleanParameters{};
  std::array<double, 2> outputs{};
  std::array<TimeSlice, 3> slices{};
  std::array<TimeSlice*, 3> slicePointers{};
  ModelDescription description{};
  SimulationState state{};
  SimulationData data{};
  NonlinearSystemRecord system{};
  std::array<AnalyticJacobian, 6> jacobians{};
  ThreadData td{};
  ResidualUserData userData{};
};

// Relative closeness for values whose evaluation order differs.
inline ::testing::AssertionResult closeTo(double actual, double expected, double relative) {
  const double scale = std::fmax(std::fabs(expected), 1.0);
  if (std::fabs(actual - expected) <= relative * scale) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << actual << " is not within " << relative << " (relative) of " << expected;
}

}  // namespace vux_test
