// The equation blocks run once per integrator right-hand side and per read of
// a value: they may take pool memory, never the C heap.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "tests/model/model_fixture.h"
#include "util/memory_pool.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> heapRequests{0};

void countRequest() {
  if (counting.load(std::memory_order_relaxed)) heapRequests.fetch_add(1);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer owns the allocator; it reports every request to a hook.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {
void onMalloc(const volatile void*, size_t) { countRequest(); }
void onFree(const volatile void*) {}
[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
}  // namespace
#else
// Every C-heap request of this test program passes through here on its way
// to the C library's allocator.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);

void* malloc(size_t size) {
  countRequest();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  countRequest();
  return __libc_calloc(count, size);
}
void* realloc(void* memory, size_t size) {
  countRequest();
  return __libc_realloc(memory, size);
}
}
#endif

namespace {

class HeapUseTest : public vux_test::ModelTest {
 protected:
  template <class Body>
  long heapRequestsOf(Body&& body) {
    heapRequests = 0;
    counting = true;
    body();
    counting = false;
    return heapRequests.load();
  }
};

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
