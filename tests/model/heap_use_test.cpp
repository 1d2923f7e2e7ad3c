// The equation blocks run once per integrator right-hand side and per read of
// a value: they may take pool memory, never the C heap.
#include <gtest/gtest.h>

#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "tests/model/model_fixture.h"
#include "tests/support/heap_count.h"
#include "util/memory_pool.h"

using vux_test::heapRequestsOf;

namespace {

class HeapUseTest : public vux_test::ModelTest {};

// A control: the hook does see the heap.
TEST_F(HeapUseTest, TheCountSeesHeapRequests) {
  const long requests = heapRequestsOf([] {
    void* volatile memory = malloc_zero(64);
    free(memory);
  });
  EXPECT_EQ(requests, 1);
}

TEST_F(HeapUseTest, NoEquationBlockTakesHeapMemory) {
  prepareInitialState();
  // The pool's first block is opened before counting starts.
  pool_init();
  const double glass = 295.37896;
  double res = 0.0;
  const int flag = 0;
  Plenwick_Corrindel_initialAnalyticJacobianNLSJac0(&data, &td, &jacobians[0]);
  jacobians[0].seedVector[0] = 1.0;

  bool completed = false;
  const long requests = heapRequestsOf([&] {
    completed = completes([&] {
      for (int k = 0; k < 3; ++k) {
        slices[0].time = 1000.0 * k;
        residualFunc33(&userData, &glass, &res, &flag);
        Plenwick_Corrindel_functionJacNLSJac0_column(&data, &td, &jacobians[0], nullptr);
        Plenwick_Corrindel_functionODE(&data, &td);
        Plenwick_Corrindel_functionAlgebraics(&data, &td);
        Plenwick_Corrindel_functionDAE(&data, &td);
        Plenwick_Corrindel_output_function(&data, &td);
        Plenwick_Corrindel_updateBoundParameters(&data, &td);
        Plenwick_Corrindel_checkForAsserts(&data, &td);
      }
    });
  });
  EXPECT_TRUE(completed);
  EXPECT_EQ(requests, 0);

  releaseJacobian(jacobians[0]);
}

}  // namespace
