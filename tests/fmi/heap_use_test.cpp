// The calls a host makes at every step (reading values, derivatives, an
// explicit Euler step, a CVODE step after the first) may take pool memory,
// never the C heap.
#include <cvode/cvode_ls.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "fmi/cosim_solver.h"
#include "fmi/cvode_solver.h"
#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "tests/support/capture.h"
#include "tests/support/fmu_harness.h"
#include "tests/support/heap_count.h"

using vux_test::heapRequestsOf;

namespace {

constexpr fmi2ValueReference kTout = RV_Tout;
constexpr fmi2ValueReference kHeatFlow = RV_heatFlow;
constexpr fmi2ValueReference kWall = RV_Paroi3_Tp_1;
constexpr fmi2ValueReference kTatm = NUMBER_OF_REAL_VARS + RP_Tatm;
constexpr int kCalls = 200;

class FmiHeapUseTest : public vux_test::FmuHarness {
 protected:
  // Without logging: the test's logger keeps every message on the heap.
  fmi2Component quietInstance(fmi2Type kind, const std::string& resources = resourcesUri()) {
    fmi2Component c = nullptr;
    vux_test::stdoutOf([&] { c = instantiate(kind, fmi2False, resources); });
    EXPECT_NE(c, nullptr);
    if (c != nullptr) initialize(c);
    return c;
  }
};

// A control: the count does see the heap, also the library's.
TEST_F(FmiHeapUseTest, TheCountSeesHeapRequests) {
  EXPECT_EQ(heapRequestsOf([] {
              void* volatile memory = std::malloc(64);
              std::free(memory);
            }),
            1);
  fmi2Component c = nullptr;
  EXPECT_GT(heapRequestsOf([&] { c = instantiate(fmi2ModelExchange, fmi2False); }), 0);
  EXPECT_NE(c, nullptr);
}

TEST_F(FmiHeapUseTest, ReadingValuesTakesNoHeap) {
  fmi2Component c = quietInstance(fmi2CoSimulation);
  ASSERT_NE(c, nullptr);
  const fmi2ValueReference one[] = {kTout};
  const fmi2ValueReference outputs[] = {kTout, kHeatFlow};
  double values[2] = {};
  double tatm = real(c, kTatm);

  for (int k = 0; k < kCalls; ++k) {
    // Every read evaluates the model again.
    tatm += 1e-9;
    ASSERT_EQ(fmi->SetReal(c, &kTatm, 1, &tatm), fmi2OK);
    EXPECT_EQ(heapRequestsOf([&] { EXPECT_EQ(fmi->GetReal(c, one, 1, values), fmi2OK); }), 0);
    ASSERT_EQ(fmi->SetReal(c, &kTatm, 1, &tatm), fmi2OK);
    EXPECT_EQ(heapRequestsOf([&] { EXPECT_EQ(fmi->GetReal(c, outputs, 2, values), fmi2OK); }), 0);
  }
  EXPECT_NEAR(values[0], 300.23993, 1e-3);
}

TEST_F(FmiHeapUseTest, DerivativesTakeNoHeap) {
  fmi2Component c = quietInstance(fmi2ModelExchange);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(fmi->EnterContinuousTimeMode(c), fmi2OK);
  double states[2] = {};
  ASSERT_EQ(fmi->GetContinuousStates(c, states, 2), fmi2OK);
  double derivatives[2] = {};

  for (int k = 0; k < kCalls; ++k) {
    states[0] += 1e-6;
    EXPECT_EQ(heapRequestsOf([&] {
                EXPECT_EQ(fmi->SetTime(c, k * 0.1), fmi2OK);
                EXPECT_EQ(fmi->SetContinuousStates(c, states, 2), fmi2OK);
                EXPECT_EQ(fmi->GetDerivatives(c, derivatives, 2), fmi2OK);
              }),
              0);
  }
  EXPECT_NE(derivatives[0], 0.0);
}

TEST_F(FmiHeapUseTest, EulerStepTakesNoHeap) {
  // Without a resources directory the step is explicit Euler.
  fmi2Component c = quietInstance(fmi2CoSimulation, "http://example.com/resources");
  ASSERT_NE(c, nullptr);
  setReal(c, kWall, real(c, kWall) + 1.0);
  const double stepSize = 5.0;

  for (int k = 0; k < kCalls; ++k) {
    EXPECT_EQ(heapRequestsOf(
                  [&] { EXPECT_EQ(fmi->DoStep(c, k * stepSize, stepSize, fmi2True), fmi2OK); }),
              0);
  }
  EXPECT_DOUBLE_EQ(vux_test::instanceOf(c)->simulationData->timeSlices[0]->time, kCalls * stepSize);
}

// CVODE makes its difference-quotient Jacobian again every few dozen steps;
// the column vector it wraps the matrix in is lent by the record. The first
// step starts the integrator and is not counted.
TEST_F(FmiHeapUseTest, CvodeStepTakesNoHeapAfterTheFirst) {
  fmi2Component c = quietInstance(fmi2CoSimulation);
  ASSERT_NE(c, nullptr);
  const double stepSize = 87.6;
  ASSERT_EQ(fmi->DoStep(c, 0.0, stepSize, fmi2True), fmi2OK);
  void* cvode = vux_test::instanceOf(c)->coSimSolverInfo->cvodeData->cvodeMemory;
  long jacobiansBefore = 0;
  ASSERT_EQ(CVodeGetNumJacEvals(cvode, &jacobiansBefore), CVLS_SUCCESS);

  for (int k = 1; k < kCalls; ++k) {
    EXPECT_EQ(heapRequestsOf([&] {
                EXPECT_EQ(fmi->DoStep(c, k * stepSize, stepSize, fmi2True), fmi2OK);
              }),
              0)
        << "step " << k;
  }
  long jacobians = 0;
  ASSERT_EQ(CVodeGetNumJacEvals(cvode, &jacobians), CVLS_SUCCESS);
  EXPECT_GE(jacobians - jacobiansBefore, 2);
}

}  // namespace
