#pragma once
// A fixture for the tests of the real and integer arrays: arrays made from a
// shape and their values in storage order, read back, and the storage
// requests they make.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/support/process_state.h"
#include "util/base_array.h"
#include "util/integer_array.h"
#include "util/memory_pool.h"
#include "util/real_array.h"

namespace vux_test {

template <class Element>
class ArrayTest : public RuntimeTest {
 protected:
  // A new array of the given shape holding `values` in storage order.
  static BaseArray make(std::initializer_list<_index_t> sizes, std::vector<Element> values) {
    BaseArray a{};
    if constexpr (std::is_same_v<Element, modelica_real>) {
      alloc_real_array(&a, static_cast<int32_t>(sizes.size()), sizes);
    } else {
      alloc_integer_array(&a, static_cast<int32_t>(sizes.size()), sizes);
    }
    EXPECT_EQ(static_cast<size_t>(base_array_nr_of_elements(&a)), values.size());
    std::copy(values.begin(), values.end(), static_cast<Element*>(a.data));
    return a;
  }

  static std::vector<Element> valuesOf(const BaseArray& a) {
    const auto* d = static_cast<const Element*>(a.data);
    return std::vector<Element>(d, d + base_array_nr_of_elements(&a));
  }

  static std::vector<_index_t> sizesOf(const BaseArray& a) {
    return std::vector<_index_t>(a.dim_size, a.dim_size + a.ndims);
  }

  // Allocators for the two slots of the allocation interface that record
  // each request as (slot, bytes) and take the storage from the pool.
  static inline std::vector<std::pair<int, size_t>> slotRequests;
  static void* recordingSlot1(size_t n) {
    slotRequests.push_back({1, n});
    return pool_malloc(n);
  }
  static void* recordingSlot2(size_t n) {
    slotRequests.push_back({2, n});
    return pool_malloc(n);
  }
};

}  // namespace vux_test
