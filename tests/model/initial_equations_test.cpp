// The initial equations with the run time's set-up around them: the data
// set-up, the simulation data construction, the variable descriptions and the
// nonlinear-system set-up, as instantiation runs them, then the steps of an
// initialization up to the model's assertions.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "simulation/simulation_data_ops.h"
#include "solvers/nonlinear_solver.h"
#include "solvers/solver_helpers.h"
#include "tests/model/plant_reference.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/log_stream.h"

using vux_test::PlantReference;

namespace {

class InitialEquationsTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    jex_setThreadData(&td);
    ASSERT_TRUE(completes([&] {
      Plenwick_Corrindel_setupDataStruc(&data, &td);
      initializeDataStruc(&data, &td);
      data.callbacks->read_input_fmu(&description, &state);
      setAllParamsToStart(&data);
      setAllVarsToStart(&data);
      initializeNonlinearSystems(&data, &td);
    }));
  }

  void TearDown() override {
    freeNonlinearSystems(&data, &td);
    freeAnalyticJacobian(&state.analyticJacobians[0]);
    deInitializeDataStruc(&data);
    RuntimeTest::TearDown();
  }

  template <class Body>
  bool completes(Body&& body) {
    return jex_protect(&td, Protect::Both, kKeepStage, body);
  }

  // An initialization as the driver runs it for this model, up to the
  // model's assertions; false when an error ended it.
  bool initialize() {
    const ModelCallbacks* model = data.callbacks;
    return completes([&] {
      model->updateBoundParameters(&data, &td);
      model->updateBoundVariableAttributes(&data, &td);
      updateStaticDataOfNonlinearSystems(&data, &td);
      state.initial = 1;
      state.nonlinearSystems[0].solved = 1;
      model->functionInitialEquations(&data, &td);
      state.initial = 0;
      model->checkForAsserts(&data, &td);
    });
  }

  double& v(int k) { return data.timeSlices[0]->realValues[k]; }
  double& p(int k) { return state.realParameters[k]; }

  ModelDescription description{};
  SimulationState state{};
  SimulationData data{nullptr, nullptr, &description, &state, nullptr};
  ThreadData td{};
};

// The model starts from steady state: system 33 finds the glass temperature,
// and the ODE block evaluated there leaves both temperatures where they are.
TEST_F(InitialEquationsTest, SteadyStateOfTheDefaultParameters) {
  ASSERT_TRUE(initialize());
  EXPECT_EQ(state.discreteCall, 0);
  EXPECT_NEAR(v(RV_solarCollector_Tglass_1), 295.37896, 5e-6);
  EXPECT_NEAR(v(RV_Paroi3_Tp_1), 300.12543, 5e-6);
  EXPECT_NEAR(v(RV_Tout), 300.23993, 5e-6);
  EXPECT_GT(v(RV_heatFlow), 0.0);
  EXPECT_EQ(v(RV_der_Paroi3_Tp_1), 0.0);
  EXPECT_EQ(v(RV_der_solarCollector_Tglass_1), 0.0);
  EXPECT_EQ(v(RV_Rayonnement_y_signal), 700.0);
  const PlantReference ref(state.realParameters);
  EXPECT_NEAR(v(RV_solarCollector_Tglass_1), ref.steadyGlass(), 1e-9);

  // The start value the solve began from, and what the iteration variable
  // reads now.
  EXPECT_EQ(state.nonlinearSystems[0].xOld[0], 300.0);
  double x = 0.0;
  getIterationVarsNLS33(&data, &x);
  EXPECT_EQ(x, v(RV_solarCollector_Tglass_1));

  ASSERT_TRUE(completes([&] { data.callbacks->functionODE(&data, &td); }));
  EXPECT_NEAR(v(RV_der_Paroi3_Tp_1), 0.0, 1e-9);
  EXPECT_NEAR(v(RV_der_solarCollector_Tglass_1), 0.0, 1e-9);
}

TEST_F(InitialEquationsTest, SolveIsAnnouncedOnLogDt) {
  useStream[LOG_DT] = 1;
  bool initialized = false;
  const std::string out = vux_test::stdoutOf([&] { initialized = initialize(); });
  EXPECT_TRUE(initialized);
  EXPECT_EQ(out,
            "LOG_DT            | info    | Solving nonlinear system 33 (STRICT TEARING SET if "
            "tearing enabled) at time =   0.0000000000e+00\n");
  EXPECT_EQ(level[LOG_DT], 0);
}

// A residual that is not a number at every trial point leaves the system
// unsolved, and equation 33 reports it.
TEST_F(InitialEquationsTest, UnsolvableSystemFailsTheInitialization) {
  p(RP_solarCollector_EpsGlass) = std::numeric_limits<double>::quiet_NaN();
  bool initialized = true;
  std::string out;
  vux_test::stderrOf([&] { out = vux_test::stdoutOf([&] { initialized = initialize(); }); });
  EXPECT_FALSE(initialized);
  const std::string report =
      "assert            | debug   | Solving non-linear system 33 failed at time=0.\n"
      "|                 | |       | For more information please use -lv LOG_NLS.\n";
  ASSERT_GE(out.size(), report.size());
  EXPECT_EQ(out.substr(out.size() - report.size()), report);
  EXPECT_EQ(state.nonlinearSystems[0].solved, 0);
  EXPECT_EQ(state.discreteCall, 1);
}

}  // namespace
