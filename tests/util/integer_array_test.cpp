#include "util/integer_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/process_state.h"
#include "util/memory_pool.h"

namespace {

std::vector<size_t> pointerFreeRequests;
void* pointerFree(size_t n) {
  pointerFreeRequests.push_back(n);
  return pool_malloc(n);
}
void* withReferences(size_t) {
  ADD_FAILURE() << "integer storage requested from the reference slot";
  return nullptr;
}

class IntegerArrayTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    pointerFreeRequests.clear();
  }
};

// Storage for the current count of 64-bit elements, from the pointer-free
// slot; the shape stays as it was.
TEST_F(IntegerArrayTest, DataAllocationKeepsTheShape) {
  struct Case {
    std::vector<_index_t> sizes;
    size_t bytes;
  };
  const Case cases[] = {{{2, 3}, 48}, {{}, 8}, {{4, 0}, 0}};
  for (const Case& c : cases) {
    IntegerArray a{static_cast<int32_t>(c.sizes.size()), const_cast<_index_t*>(c.sizes.data()),
                   nullptr, 1};
    pointerFreeRequests.clear();
    vux_alloc_interface.malloc = withReferences;
    vux_alloc_interface.malloc_atomic = pointerFree;
    alloc_integer_array_data(&a);
    vux_alloc_interface = vux_alloc_interface_pooled;
    EXPECT_EQ(pointerFreeRequests, std::vector<size_t>{c.bytes});
    ASSERT_NE(a.data, nullptr);
    EXPECT_EQ(a.dim_size, c.sizes.data());
    EXPECT_EQ(a.flexible, 1);
  }
}

}  // namespace
