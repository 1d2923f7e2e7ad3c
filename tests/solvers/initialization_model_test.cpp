// The model's own initialization through the run time alone: set up as an
// instantiation does it, initialized as leaving initialization mode does it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "simulation/options.h"
#include "simulation/simulation_data.h"
#include "simulation/simulation_data_ops.h"
#include "solvers/initialization.h"
#include "solvers/nonlinear_solver.h"
#include "solvers/solver_helpers.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/log_stream.h"

using vux_test::stdoutOf;

namespace {

class ModelInitializationTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    useStream[LOG_STDOUT] = 1;
    useStream[LOG_ASSERT] = 1;
    jex_setThreadData(&td);
    md.resourcesDir = "";

    Plenwick_Corrindel_setupDataStruc(&data, &td);
    initializeDataStruc(&data, &td);
    // Writes the same default start values as the interface's start-value set-up.
    Plenwick_Corrindel_read_input_fmu(&md, &state);
    setAllParamsToStart(&data);
    setAllVarsToStart(&data);
    initializeNonlinearSystems(&data, &td);
  }

  void TearDown() override {
    freeNonlinearSystems(&data, &td);
    // The storage that system 33's Jacobian set-up allocated; neither of the
    // releases above covers it.
    freeAnalyticJacobian(&state.analyticJacobians[0]);
    deInitializeDataStruc(&data);
    RuntimeTest::TearDown();
  }

  // As leaving initialization mode: error stage 1 and a recovery point of
  // its own. False when an error left the driver.
  bool initialize(int* result) {
    copyStartValuestoInitValues(&data);
    return jex_protect(&td, Protect::Both, ERROR_SIMULATION,
                       [&] { *result = initialization(&data, &td, "fmi", ""); });
  }

  double real(int index) const { return data.timeSlices[0]->realValues[index]; }
  double parameter(int index) const { return state.realParameters[index]; }

  ModelDescription md{};
  SimulationState state{};
  SimulationData data{nullptr, nullptr, &md, &state, nullptr};
  ThreadData td{};
};

TEST_F(ModelInitializationTest, ReachesTheSteadyState) {
  int result = -99;
  std::string out = stdoutOf([&] { ASSERT_TRUE(initialize(&result)); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(result, 0);

  EXPECT_NEAR(real(RV_solarCollector_Tglass_1), 295.37896, 5e-6);
  EXPECT_NEAR(real(RV_Paroi3_Tp_1), 300.12543, 5e-6);
  EXPECT_NEAR(real(RV_Tout), 300.23993, 5e-6);
  EXPECT_GT(real(RV_heatFlow), 0.0);
  EXPECT_EQ(state.nonlinearSystems[0].solved, 1);
  EXPECT_EQ(state.initial, 0);
  EXPECT_EQ(state.lambda, 1.0);
  EXPECT_EQ(vux_flag[FLAG_HOMOTOPY_ON_FIRST_TRY], 1);

  // The ODE block at the initial state: both temperatures stand still.
  ASSERT_TRUE(jex_protect(&td, Protect::Both, ERROR_SIMULATION,
                          [&] { data.callbacks->functionODE(&data, &td); }));
  EXPECT_NEAR(real(RV_der_Paroi3_Tp_1), 0.0, 1e-9);
  EXPECT_NEAR(real(RV_der_solarCollector_Tglass_1), 0.0, 1e-9);
}

TEST_F(ModelInitializationTest, BoundParametersTakeTheirBindings) {
  // Values set for bound parameters before the initialization do not stay.
  md.realParamDescriptors[RP_cse4].start = 42.0;
  md.realParamDescriptors[RP_Paroi3_L].start = -1.0;
  md.realParamDescriptors[RP_T_atm_k].start = -1.0;
  md.intParamDescriptors[IP_NSection].start = 7;
  int result = -99;
  stdoutOf([&] { ASSERT_TRUE(initialize(&result)); });
  ASSERT_EQ(result, 0);

  const double e = parameter(RP_Paroi3_e);
  const double d = parameter(RP_Paroi3_D);
  EXPECT_EQ(parameter(RP_cse4), std::log(e / (e + d) + 1.0));
  EXPECT_EQ(parameter(RP_cse5), std::log(e / d + 1.0));
  EXPECT_EQ(parameter(RP_cse6),
            std::log(parameter(RP_solarCollector_DGlass) / parameter(RP_solarCollector_DTube)));
  EXPECT_EQ(parameter(RP_Paroi3_L), parameter(RP_L));
  EXPECT_EQ(parameter(RP_Paroi3_dx), parameter(RP_L));
  EXPECT_EQ(parameter(RP_solarCollector_L), parameter(RP_L));
  EXPECT_EQ(parameter(RP_T_atm_k), parameter(RP_Tatm));
  EXPECT_EQ(parameter(RP_radiation_k), parameter(RP_rad));
  for (int i = 0; i < md.nIntParams; ++i) EXPECT_EQ(state.integerParameters[i], 1) << i;
  for (int i = 0; i < md.nBoolParams; ++i) EXPECT_EQ(state.booleanParameters[i], 1) << i;
}

TEST_F(ModelInitializationTest, SecondInitializationGivesTheSameValues) {
  int result = -99;
  stdoutOf([&] { ASSERT_TRUE(initialize(&result)); });
  ASSERT_EQ(result, 0);
  const std::vector<double> first(data.timeSlices[0]->realValues,
                                  data.timeSlices[0]->realValues + md.nRealVars);

  stdoutOf([&] { ASSERT_TRUE(initialize(&result)); });
  EXPECT_EQ(result, 0);
  for (int i = 0; i < md.nRealVars; ++i) {
    EXPECT_NEAR(real(i), first[i], 1e-9 * std::fmax(1.0, std::fabs(first[i]))) << i;
  }
}

}  // namespace
