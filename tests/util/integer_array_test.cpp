/*
 * Checks the 64-bit integer arrays from allocation and indexing through ranges, arithmetic,
 * products and reductions to packed 32-bit storage and printing. Tables of cases run an operation
 * and compare sizes and values with literal results, using make, sizesOf and valuesOf from the
 * shared fixture. The storage tests swap entries of vux_alloc_interface to see which slot is asked
 * for how many bytes. Values at the ends of the 64-bit range and just above 2^53 expose overflow
 * and detours through a double. Refused shapes and counts are tested last, as the death of a child
 * process.
 */
#include "util/integer_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/aborted.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/util/array_fixture.h"
#include "util/errors.h"
#include "util/log_stream.h"
#include "util/memory_pool.h"

using vux_test::stdoutOf;

namespace {

// Byte counts requested from pointerFree, in call order. Being a global it is emptied before each
// test and again before each allocation case.
std::vector<size_t> pointerFreeRequests;
// Records the size and then really allocates, so the array under test gets usable storage.
void* pointerFree(size_t n) {
  pointerFreeRequests.push_back(n);
  return pool_malloc(n);
}
// Stands in the slot for memory that may hold references, so a request for integer data there
// fails the test at once.
void* withReferences(size_t) {
  ADD_FAILURE() << "integer storage requested from the reference slot";
  return nullptr;
}

using Ints = std::vector<modelica_integer>;
using Sizes = std::vector<_index_t>;

// The ends of the 64-bit range. kMin has no positive counterpart, so negating it or dividing it by
// -1 wraps back to kMin.
constexpr modelica_integer kMin = std::numeric_limits<int64_t>::min();
constexpr modelica_integer kMax = std::numeric_limits<int64_t>::max();
// Beyond what a double holds exactly.
constexpr modelica_integer kOdd53 = (int64_t{1} << 53) + 1;

class IntegerArrayTest : public vux_test::ArrayTest<modelica_integer> {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    pointerFreeRequests.clear();
  }

  // The first n 32-bit slots of the storage.
  static std::vector<int32_t> slotsOf(const IntegerArray& a, size_t n) {
    std::vector<int32_t> slots(n);
    // memcpy reads the 64-bit storage as 32-bit slots without breaking the aliasing rules, and the
    // guard keeps a null data pointer out of it when n is 0.
    if (n > 0) memcpy(slots.data(), a.data, n * sizeof(int32_t));
    return slots;
  }
};

// Storage for the current count of 64-bit elements, from the pointer-free
// slot; the shape stays as it was.
TEST_F(IntegerArrayTest, DataAllocationKeepsTheShape) {
  struct Case {
    std::vector<_index_t> sizes;
    size_t bytes;
  };
  // The bytes are the product of the sizes times 8: 2 * 3 * 8 = 48. With no dimensions the product
  // is 1, which gives 8, and 4 * 0 gives a request for 0 bytes that is still made.
  const Case cases[] = {{{2, 3}, 48}, {{}, 8}, {{4, 0}, 0}};
  for (const Case& c : cases) {
    // The shape points straight into the case's vector, so comparing dim_size afterwards shows
    // whether it was replaced. The data starts null, and flexible starts at 1 to show that it is
    // left alone.
    IntegerArray a{static_cast<int32_t>(c.sizes.size()), const_cast<_index_t*>(c.sizes.data()),
                   nullptr, 1};
    pointerFreeRequests.clear();
    vux_alloc_interface.malloc = withReferences;
    vux_alloc_interface.malloc_atomic = pointerFree;
    alloc_integer_array_data(&a);
    // Restored right after the call, so that only the allocation under test goes through the
    // recording functions.
    vux_alloc_interface = vux_alloc_interface_pooled;
    EXPECT_EQ(pointerFreeRequests, std::vector<size_t>{c.bytes});
    ASSERT_NE(a.data, nullptr);
    EXPECT_EQ(a.dim_size, c.sizes.data());
    EXPECT_EQ(a.flexible, 1);
  }
}

// Empty vectors of the ranges, the 1-d allocation, the dimension sizes and
// the vector products have no storage at all; other results take it from the
// pointer-free slot, and a copy from the slot that may hold references.
TEST_F(IntegerArrayTest, StorageAndItsAbsenceForEmptyVectors) {
  // The inputs are made before the recording slots go in, so their own storage does not appear
  // among the requests.
  IntegerArray m23 = make({2, 3}, {1, 2, 3, 4, 5, 6});
  // No rows and three columns: multiplied by a 3-vector it gives a vector of length 0.
  IntegerArray m03 = make({0, 3}, {});
  IntegerArray v3 = make({3}, {1, 2, 3});
  IntegerArray scalar = make({}, {7});
  struct Case {
    const char* what;
    std::function<IntegerArray()> run;
    // Each pair holds a slot number, 1 for malloc and 2 for malloc_atomic, and the bytes asked
    // for.
    std::vector<std::pair<int, size_t>> expected;
    bool hasStorage;
  };
  // A shape takes 8 bytes a dimension from slot 1, so a vector asks for {1, 8} and a matrix for
  // {1, 16}. Three elements take 3 * 8 = 24 bytes from slot 2.
  const Case cases[] = {
      {"simple_alloc_1d of 3",
       [] {
         IntegerArray d{};
         simple_alloc_1d_integer_array(&d, 3);
         return d;
       },
       {{1, 8}, {2, 24}},
       true},
      {"simple_alloc_1d of 0",
       [] {
         IntegerArray d{};
         simple_alloc_1d_integer_array(&d, 0);
         return d;
       },
       {{1, 8}},
       false},
      {"empty create_from_range",
       [] {
         IntegerArray d{};
         create_integer_array_from_range(&d, 5, 1, 1);
         return d;
       },
       {{1, 8}},
       false},
      {"empty range_alloc",
       [] {
         IntegerArray d{};
         range_alloc_integer_array(3, 2, 1, &d);
         return d;
       },
       {{1, 8}},
       false},
      {"sizes of a scalar",
       [&] {
         // A scalar has no dimensions, so the result is a vector of length 0 that has a shape but
         // no data.
         IntegerArray d{};
         sizes_of_dimensions_base_array(&scalar, &d);
         return d;
       },
       {{1, 8}},
       false},
      {"empty matrix * vector",
       [&] { return mul_alloc_integer_matrix_product_smart(&m03, &v3); },
       {{1, 8}},
       false},
      // The array constructor keeps the real twin's empty block.
      {"array_alloc_scalar of 0",
       [] {
         IntegerArray d{};
         array_alloc_scalar_integer_array(&d, 0, {});
         return d;
       },
       {{1, 8}, {2, 0}},
       true},
      {"copy",
       [&] {
         // The one case whose 6 * 8 = 48 data bytes come from slot 1, next to the 16 bytes for its
         // shape.
         IntegerArray d{};
         copy_integer_array(&m23, &d);
         return d;
       },
       {{1, 16}, {1, 48}},
       true},
      {"add_alloc", [&] { return add_alloc_integer_array(&m23, &m23); }, {{1, 16}, {2, 48}}, true},
      {"sizes of a matrix",
       [&] {
         IntegerArray d{};
         sizes_of_dimensions_base_array(&m23, &d);
         return d;
       },
       {{1, 8}, {2, 16}},
       true},
  };
  vux_alloc_interface.malloc = recordingSlot1;
  vux_alloc_interface.malloc_atomic = recordingSlot2;
  for (const Case& c : cases) {
    slotRequests.clear();
    const IntegerArray result = c.run();
    std::vector<std::pair<int, size_t>> got = slotRequests;
    // Sorting makes the comparison independent of whether the shape or the data is requested
    // first.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(result.data != nullptr, c.hasStorage) << c.what;
  }
}

// The operations shared with the real family carry whole 64-bit values: none
// of them may pass an element through a double.
TEST_F(IntegerArrayTest, SharedOperationsKeepEvery64BitValue) {
  // As a 2 x 3 matrix this has kOdd53, -kOdd53, kMax in its first row and kMin, 5, -6 in its
  // second. Through a double, 2^53 + 1 would come back as 2^53.
  modelica_integer raw[6] = {kOdd53, -kOdd53, kMax, kMin, 5, -6};
  IntegerArray m{};
  integer_array_create(&m, raw, 2, {2, 3});
  // The array takes over the caller's storage without a copy, so raw has to outlive m.
  EXPECT_EQ(m.data, raw);
  // These subscripts count from one: {1, 3} is the third element, kMax. calc_integer_index below
  // counts from zero, so {1, 0} gives offset 1 * 3 + 0 = 3.
  EXPECT_EQ(*calc_integer_index_va(&m, 2, {1, 3}), kMax);
  const _index_t position[] = {1, 0};
  EXPECT_EQ(calc_integer_index(2, position, &m), raw + 3);

  IntegerArray copy{};
  copy_integer_array(&m, &copy);
  EXPECT_NE(copy.data, m.data);
  EXPECT_EQ(valuesOf(copy), (Ints{kOdd53, -kOdd53, kMax, kMin, 5, -6}));
  // The seventh slot is a guard: m has 6 elements, so -9 must survive the copy.
  modelica_integer memory[7] = {0, 0, 0, 0, 0, 0, -9};
  copy_integer_array_data_mem(&m, memory);
  EXPECT_EQ(Ints(memory, memory + 7), (Ints{kOdd53, -kOdd53, kMax, kMin, 5, -6, -9}));

  IntegerArray t{};
  // Element (row, column) moves to (column, row), so the result lists the columns of m one after
  // another: kOdd53, kMin, then -kOdd53, 5, then kMax, -6.
  transpose_alloc_integer_array(&m, &t);
  EXPECT_EQ(sizesOf(t), (Sizes{3, 2}));
  EXPECT_EQ(valuesOf(t), (Ints{kOdd53, kMin, -kOdd53, 5, kMax, -6}));
  IntegerArray back = make({2, 3}, Ints(6, 0));
  transpose_integer_array(&t, &back);
  EXPECT_EQ(valuesOf(back), valuesOf(m));

  IntegerArray row = make({3}, {0, 0, 0});
  // The row index counts from zero. This form fills a destination that already has the right
  // shape, while the alloc form further down makes its own.
  simple_index_integer_array1(&m, 0, &row);
  EXPECT_EQ(valuesOf(row), (Ints{kOdd53, -kOdd53, kMax}));
  IntegerArray cube{};
  // The same six values seen as 2 x 1 x 3. Fixing the first two indexes at 1 and 0 starts the
  // slice at offset (1 * 1 + 0) * 3 = 3.
  integer_array_create(&cube, raw, 3, {2, 1, 3});
  simple_index_integer_array2(&cube, 1, 0, &row);
  EXPECT_EQ(valuesOf(row), (Ints{kMin, 5, -6}));
  IntegerArray slice{};
  simple_index_alloc_integer_array1(&m, 0, &slice);
  EXPECT_EQ(sizesOf(slice), Sizes{3});
  EXPECT_EQ(valuesOf(slice), (Ints{kOdd53, -kOdd53, kMax}));

  IntegerArray target = make({2, 3}, Ints(6, 0));
  // The assigns copy one element between equal places, offset 0 and then (1, 0), which is offset
  // 3. The puts write offset 1 and (1, 2), which is 1 * 3 + 2 = 5. Offsets 2 and 4 keep their 0.
  simple_indexed_assign_integer_array1(&m, 0, &target);
  simple_indexed_assign_integer_array2(&m, 1, 0, &target);
  put_integer_element(kMax, 1, &target);
  put_integer_matrix_element(-kOdd53, 1, 2, &target);
  EXPECT_EQ(valuesOf(target), (Ints{kOdd53, kMax, 0, kMin, 0, -kOdd53}));

  IntegerArray filled{};
  fill_alloc_integer_array(&filled, kOdd53, 2, {1, 2});
  EXPECT_EQ(valuesOf(filled), (Ints{kOdd53, kOdd53}));
  fill_integer_array(&filled, -1);
  EXPECT_EQ(valuesOf(filled), (Ints{-1, -1}));
  IntegerArray square{};
  simple_alloc_2d_integer_array(&square, 2, 2);
  EXPECT_EQ(sizesOf(square), (Sizes{2, 2}));
}

TEST_F(IntegerArrayTest, SharedConstructorsAndShapeConversions) {
  IntegerArray a = make({2}, {1, kOdd53});
  IntegerArray b = make({2}, {kMin, 4});
  IntegerArray rows{};
  // Stacking two vectors of length 2 adds a leading dimension for their count. The plain form
  // below fills an existing array in the order of its arguments, here b before a.
  array_alloc_integer_array(&rows, 2, {a, b});
  EXPECT_EQ(sizesOf(rows), (Sizes{2, 2}));
  EXPECT_EQ(valuesOf(rows), (Ints{1, kOdd53, kMin, 4}));
  IntegerArray into = make({2, 2}, Ints(4, 0));
  array_integer_array(&into, 2, {b, a});
  EXPECT_EQ(valuesOf(into), (Ints{kMin, 4, 1, kOdd53}));
  IntegerArray scalars{};
  array_alloc_scalar_integer_array(&scalars, 3, {kMax, 0, -kOdd53});
  EXPECT_EQ(valuesOf(scalars), (Ints{kMax, 0, -kOdd53}));

  IntegerArray column = make({2, 1}, {7, 8});
  IntegerArray joined{};
  // The dimension counts from one. Along 2 the rows are joined piece by piece: 1, kOdd53, then 7,
  // and kMin, 4, then 8, with 2 + 1 = 3 columns. Along 1, further down, whole rows follow each
  // other.
  cat_alloc_integer_array(2, &joined, 2, {rows, column});
  EXPECT_EQ(sizesOf(joined), (Sizes{2, 3}));
  EXPECT_EQ(valuesOf(joined), (Ints{1, kOdd53, 7, kMin, 4, 8}));
  IntegerArray stacked = make({3, 2}, Ints(6, 0));
  IntegerArray last = make({1, 2}, {-1, -2});
  cat_integer_array(1, &stacked, 2, {rows, last});
  EXPECT_EQ(valuesOf(stacked), (Ints{1, kOdd53, kMin, 4, -1, -2}));

  IntegerArray p{};
  // Promotion appends dimensions of size 1, as many as the count says, so 2 becomes 2 x 1 here and
  // 2 x 1 x 1 below. Both forms share the elements of a, so a write through either is seen in a.
  promote_integer_array(&a, 1, &p);
  EXPECT_EQ(sizesOf(p), (Sizes{2, 1}));
  EXPECT_EQ(p.data, a.data);
  IntegerArray q{};
  promote_alloc_integer_array(&a, 2, &q);
  EXPECT_EQ(sizesOf(q), (Sizes{2, 1, 1}));
  EXPECT_EQ(q.data, a.data);
  IntegerArray s{};
  // A scalar starts from no dimensions, so a count of 2 gives 1 x 1.
  promote_scalar_integer_array(kOdd53, 2, &s);
  EXPECT_EQ(sizesOf(s), (Sizes{1, 1}));
  EXPECT_EQ(scalar_integer_array(&s), kOdd53);

  IntegerArray sizes = make({2}, {0, 0});
  size_integer_array(&joined, &sizes);
  EXPECT_EQ(valuesOf(sizes), (Ints{2, 3}));
  IntegerArray flat = make({4}, Ints(4, 0));
  vector_integer_array(&rows, &flat);
  EXPECT_EQ(valuesOf(flat), (Ints{1, kOdd53, kMin, 4}));
  // Writes the first element alone; the other three still hold what the call before put there.
  vector_integer_scalar(-3, &flat);
  EXPECT_EQ(valuesOf(flat), (Ints{-3, kOdd53, kMin, 4}));
  IntegerArray asMatrix = make({2, 1}, {0, 0});
  matrix_integer_array(&a, &asMatrix);
  EXPECT_EQ(valuesOf(asMatrix), (Ints{1, kOdd53}));
  // Sets the shape as well as the value: the matrix goes from 2 x 1 to 1 x 1.
  matrix_integer_scalar(kMax, &asMatrix);
  EXPECT_EQ(sizesOf(asMatrix), (Sizes{1, 1}));
  EXPECT_EQ(valuesOf(asMatrix), Ints{kMax});

  IntegerArray whole = make({3, 2}, Ints(6, 0));
  IntegerArray second = make({3}, {1, 2, kOdd53});
  IndexSpec col2{};
  // The 'W' entry has no index list and takes a whole dimension, and the 'S' entry takes one index
  // counted from one. Together they name the second column, offsets 1, 3 and 5 of the 3 x 2
  // target.
  create_index_spec(&col2, 2, {{1, nullptr, 'W'}, {0, make_index_array(1, {2}), 'S'}});
  indexed_assign_integer_array(&second, &whole, &col2);
  EXPECT_EQ(valuesOf(whole), (Ints{0, 1, 0, 2, 0, kOdd53}));
}

// Ranges count by truncating division; an empty range has no elements
// whichever way it is made, also where the quotient of its span is 0.
TEST_F(IntegerArrayTest, Ranges) {
  struct Case {
    modelica_integer start, step, stop;
    Ints values;
  };
  // The count is (stop - start) / step + 1, so 1:2:6 has 5 / 2 + 1 = 3 elements. For 3:2:2 the
  // quotient -1 / 2 is 0, which would count one element, so emptiness must be decided by comparing
  // start with stop in the step's direction. The last row ends at kMax, where one more step would
  // overflow.
  const Case cases[] = {
      {1, 2, 6, {1, 3, 5}}, {0, 3, 6, {0, 3, 6}},       {5, 1, 1, {}},
      {3, 2, 2, {}},        {6, -2, 1, {6, 4, 2}},      {1, -1, 3, {}},
      {2, 1, 2, {2}},       {-1, -4, -9, {-1, -5, -9}}, {kMax - 1, 1, kMax, {kMax - 1, kMax}},
  };
  for (const Case& c : cases) {
    const std::string what =
        std::to_string(c.start) + ":" + std::to_string(c.step) + ":" + std::to_string(c.stop);
    IntegerArray created{};
    create_integer_array_from_range(&created, c.start, c.step, c.stop);
    EXPECT_EQ(sizesOf(created), Sizes{static_cast<_index_t>(c.values.size())}) << what;
    EXPECT_EQ(valuesOf(created), c.values) << what;

    IntegerArray allocated{};
    // The argument order differs: this function and range_integer_array take start, stop, step,
    // while the create and fill forms take start, step, stop.
    range_alloc_integer_array(c.start, c.stop, c.step, &allocated);
    EXPECT_EQ(sizesOf(allocated), Sizes{static_cast<_index_t>(c.values.size())}) << what;
    EXPECT_EQ(valuesOf(allocated), c.values) << what;

    // Four slots are more than the longest case of 3 elements needs, so those still at -7 show
    // that nothing is written past the range.
    IntegerArray filled = make({4}, {-7, -7, -7, -7});
    fill_integer_array_from_range(&filled, c.start, c.step, c.stop);
    Ints expected = c.values;
    expected.resize(4, -7);
    EXPECT_EQ(valuesOf(filled), expected) << what;
  }

  IntegerArray two = make({2}, {0, 0});
  // The two slots of the destination decide how many elements are written: 5 and 5 - 2 = 3,
  // although a step of -2 cannot lead to 100.
  range_integer_array(5, 100, -2, &two);
  EXPECT_EQ(valuesOf(two), (Ints{5, 3}));

  EXPECT_EQ(integer_le(1, 1), 1);
  // The two ends of the range catch a comparison made by subtracting, which would overflow here.
  EXPECT_EQ(integer_le(kMax, kMin), 0);
  EXPECT_EQ(integer_ge(1, 1), 1);
  EXPECT_EQ(integer_ge(kMin, kMax), 0);
}

TEST_F(IntegerArrayTest, LinspaceTruncatesTowardZero) {
  struct Case {
    modelica_integer x1, x2;
    int n;
    Ints values;
  };
  // Four points from 0 to 10 lie 10 / 3 apart, so 3.33 becomes 3 and 6.67 becomes 6. Downwards
  // they become -3 and -6, where rounding down would give -4 and -7. A single point has no
  // spacing, n - 1 being 0, and the destination keeps its -1.
  const Case cases[] = {
      {0, 10, 4, {0, 3, 6, 10}},
      {0, -10, 4, {0, -3, -6, -10}},
      {5, 5, 3, {5, 5, 5}},
      {0, 10, 1, {-1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    IntegerArray dest = make({4}, {-1, -1, -1, -1});
    linspace_integer_array(c.x1, c.x2, c.n, &dest);
    Ints expected = c.values;
    // Adds the untouched slots to the expected values when a case has fewer than four points.
    expected.resize(4, -1);
    EXPECT_EQ(valuesOf(dest), expected) << c.x1 << " " << c.x2 << " " << c.n;
  }
}

// Elements go to the destination place of their position in the selection,
// so a larger destination keeps what lies outside the selection.
TEST_F(IntegerArrayTest, SelectionPlacesElementsByPosition) {
  // Each value spells its row and column, so 23 stands in row 2, column 3.
  IntegerArray m = make({3, 4}, {11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34});
  IndexSpec column{};
  create_index_spec(&column, 2, {{1, nullptr, 'W'}, {0, make_index_array(1, {2}), 'S'}});
  IntegerArray second{};
  // A dimension fixed by a single index drops out of the result, so the second column comes back
  // as a vector of 3.
  index_alloc_integer_array(&m, &column, &second);
  EXPECT_EQ(sizesOf(second), Sizes{3});
  EXPECT_EQ(valuesOf(second), (Ints{12, 22, 32}));

  IndexSpec corners{};
  // The 'A' entries pick listed indexes in the order given: rows 3 and 1 with columns 1 and 4 give
  // 31, 34 and then 11, 14.
  create_index_spec(&corners, 2,
                    {{2, make_index_array(2, {3, 1}), 'A'}, {2, make_index_array(2, {1, 4}), 'A'}});
  IntegerArray picked{};
  index_alloc_integer_array(&m, &corners, &picked);
  EXPECT_EQ(sizesOf(picked), (Sizes{2, 2}));
  EXPECT_EQ(valuesOf(picked), (Ints{31, 34, 11, 14}));

  IntegerArray larger = make({3, 3}, Ints(9, -1));
  // The 2 x 2 selection fills the top left corner of the 3 x 3. Its place (1, 0) is offset 1 * 3 +
  // 0 = 3, so 11 does not directly follow 34.
  index_integer_array(&m, &corners, &larger);
  EXPECT_EQ(valuesOf(larger), (Ints{31, 34, -1, 11, 14, -1, -1, -1, -1}));

  // Scalar indexes only, into an array of no dimensions.
  IndexSpec one{};
  create_index_spec(&one, 2,
                    {{0, make_index_array(1, {2}), 'S'}, {0, make_index_array(1, {3}), 'S'}});
  IntegerArray single = make({}, {0});
  index_integer_array(&m, &one, &single);
  EXPECT_EQ(valuesOf(single), Ints{23});

  // A whole dimension of size 0 selects nothing; nothing is written.
  IntegerArray empty = make({0, 2}, {});
  IndexSpec whole{};
  create_index_spec(&whole, 2, {{1, nullptr, 'W'}, {1, nullptr, 'W'}});
  IntegerArray none{};
  index_alloc_integer_array(&empty, &whole, &none);
  EXPECT_EQ(sizesOf(none), (Sizes{0, 2}));
}

TEST_F(IntegerArrayTest, ElementWiseArithmeticWrapsAround) {
  // The values sit where results leave the range: kMax + 1 wraps to kMin, kMin + -1 to kMax, kMax
  // * 2 to -2 and kMin * 2 to 0. Signed overflow is undefined in C++, so plain signed arithmetic
  // could not promise these results.
  const IntegerArray a = make({2, 2}, {1, kMax, kMin, -6});
  const IntegerArray b = make({2, 2}, {10, 1, -1, 4});
  struct Case {
    const char* what;
    std::function<IntegerArray()> run;
    Ints expected;
  };
  // Turns an operation that fills a given array into one that returns it, so that both kinds fit
  // the same table. The inner lambda holds a copy of the operation because it runs after this call
  // has returned.
  auto inPlace = [](auto operation) {
    return [operation] {
      IntegerArray dest = make({2, 2}, {-9, -9, -9, -9});
      operation(&dest);
      return dest;
    };
  };
  const Case cases[] = {
      {"add",
       inPlace([&](IntegerArray* d) { add_integer_array(&a, &b, d); }),
       {11, kMin, kMax, -2}},
      {"add_alloc", [&] { return add_alloc_integer_array(&a, &b); }, {11, kMin, kMax, -2}},
      {"sub",
       inPlace([&](IntegerArray* d) { sub_integer_array(&a, &b, d); }),
       {-9, kMax - 1, kMin + 1, -10}},
      {"sub_alloc", [&] { return sub_alloc_integer_array(&a, &b); }, {-9, kMax - 1, kMin + 1, -10}},
      {"mul",
       inPlace([&](IntegerArray* d) { mul_integer_array(&a, &b, d); }),
       {10, kMax, kMin, -24}},
      {"mul_alloc", [&] { return mul_alloc_integer_array(&a, &b); }, {10, kMax, kMin, -24}},
      {"mul_scalar",
       inPlace([&](IntegerArray* d) { mul_scalar_integer_array(2, &a, d); }),
       {2, -2, 0, -12}},
      {"mul_alloc_scalar", [&] { return mul_alloc_scalar_integer_array(2, &a); }, {2, -2, 0, -12}},
      {"mul_array_scalar",
       inPlace([&](IntegerArray* d) { mul_integer_array_scalar(&a, -1, d); }),
       {-1, -kMax, kMin, 6}},
      {"mul_alloc_array_scalar",
       [&] { return mul_alloc_integer_array_scalar(&a, -1); },
       {-1, -kMax, kMin, 6}},
      {"usub_alloc",
       [&] {
         IntegerArray d{};
         usub_alloc_integer_array(&a, &d);
         return d;
       },
       {-1, -kMax, kMin, 6}},
      {"usub",
       [&] {
         IntegerArray d{};
         // The in-place negation works on a copy, so that a is unchanged for the rest of the test.
         copy_integer_array(&a, &d);
         usub_integer_array(&d);
         return d;
       },
       {-1, -kMax, kMin, 6}},
  };
  for (const Case& c : cases) {
    const IntegerArray result = c.run();
    EXPECT_EQ(sizesOf(result), (Sizes{2, 2})) << c.what;
    EXPECT_EQ(valuesOf(result), c.expected) << c.what;
  }
  // Four differences are written into five slots, and the 7 in the last one must survive.
  modelica_integer memory[5] = {0, 0, 0, 0, 7};
  sub_integer_array_data_mem(&a, &b, memory);
  EXPECT_EQ(Ints(memory, memory + 5), (Ints{-9, kMax - 1, kMin + 1, -10, 7}));
}

// Quotients truncate toward zero; the most negative value by -1 wraps.
TEST_F(IntegerArrayTest, DivisionAndPower) {
  // 7 / 2 is 3 and -7 / 2 is -3. The quotient kMin / -1 does not fit in 64 bits, and a plain
  // division instruction can trap on it, so it needs its own handling to give kMin.
  const IntegerArray a = make({4}, {7, -7, kMin, 0});
  struct Case {
    const char* what;
    std::function<IntegerArray()> run;
    Ints expected;
  };
  auto inPlace = [](auto operation) {
    return [operation] {
      IntegerArray dest = make({4}, {-9, -9, -9, -9});
      operation(&dest);
      return dest;
    };
  };
  // As divisors of 7 these give 3, -2 and 0; kMin is larger in magnitude than 7, so its quotient
  // truncates to 0.
  const IntegerArray divisors = make({3}, {2, -3, kMin});
  // To the power -1 the first three give fractions that truncate to 0, and 0 gives infinity, which
  // comes out as kMin. To the power 70 the first three exceed 64 bits and also give kMin, while 0
  // stays 0.
  const IntegerArray bases = make({4}, {2, -3, 3, 0});
  const Case cases[] = {
      {"div by 2",
       inPlace([&](IntegerArray* d) { div_integer_array_scalar(&a, 2, d); }),
       {3, -3, kMin / 2, 0}},
      {"div_alloc by -1", [&] { return div_alloc_integer_array_scalar(&a, -1); }, {-7, 7, kMin, 0}},
      {"div_scalar",
       [&] {
         IntegerArray d = make({3}, {0, 0, 0});
         div_scalar_integer_array(7, &divisors, &d);
         return d;
       },
       {3, -2, 0}},
      {"div_alloc_scalar",
       [&] { return div_alloc_scalar_integer_array(-7, &divisors); },
       {-3, 2, 0}},
      {"division by 2",
       inPlace([&](IntegerArray* d) { division_integer_array_scalar(nullptr, &a, 2, d, "s"); }),
       {3, -3, kMin / 2, 0}},
      {"division_alloc by -1",
       [&] { return division_alloc_integer_array_scalar(nullptr, &a, -1, "s"); },
       {-7, 7, kMin, 0}},
      {"pow 3",
       inPlace([&](IntegerArray* d) { pow_integer_array_scalar(&bases, 3, d); }),
       {8, -27, 27, 0}},
      {"pow -1", [&] { return pow_alloc_integer_array_scalar(&bases, -1); }, {0, 0, 0, kMin}},
      {"pow 70", [&] { return pow_alloc_integer_array_scalar(&bases, 70); }, {kMin, kMin, kMin, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valuesOf(c.run()), c.expected) << c.what;
  }

  // The checked division's quotient passes through a double.
  const IntegerArray odd = make({2}, {kOdd53, -kOdd53});
  // 2^53 + 1 lies halfway between two doubles and rounds to the even one, 2^53, hence one less.
  // The unchecked division below stays with integers and keeps the exact value.
  const IntegerArray rounded = division_alloc_integer_array_scalar(nullptr, &odd, 1, "s");
  EXPECT_EQ(valuesOf(rounded), (Ints{kOdd53 - 1, -(kOdd53 - 1)}));
  EXPECT_EQ(valuesOf(div_alloc_integer_array_scalar(&odd, 1)), (Ints{kOdd53, -kOdd53}));
}

TEST_F(IntegerArrayTest, CheckedDivisionByZeroRaisesAfterTheDivisionText) {
  ThreadData td{};
  // Opens the gate for the warning, which would otherwise be absent in front of the error.
  useStream[LOG_STDOUT] = 1;
  // A regular expression, because the number printed after [line] moves with the source.
  // regex_match has to cover the whole output, so extra text fails as well.
  const std::regex expected(
      "stdout            \\| warning \\| division by zero in partial equation: n - m\n"
      "\\|                 \\| \\|       \\| \\[line\\] [0-9]+ \\| \\[file\\] "
      "util/integer_array\n"
      "assert            \\| debug   \\| division by zero\n");
  IntegerArray a = make({3}, {7, -7, 1});
  IntegerArray dest = make({3}, {-1, -1, -1});
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"in place", [&] { division_integer_array_scalar(&td, &a, 0, &dest, "n - m"); }},
      {"allocating", [&] { division_alloc_integer_array_scalar(&td, &a, 0, "n - m"); }},
  };
  for (const Case& c : cases) {
    bool completed = true;
    const std::string out =
        stdoutOf([&] { completed = jex_protect(&td, Protect::Both, kKeepStage, c.run); });
    EXPECT_FALSE(completed) << c.what;
    EXPECT_TRUE(std::regex_match(out, expected)) << c.what << ": " << out;
  }
  // The divisor is checked before anything is stored, so the destination keeps its old values when
  // the call raises.
  EXPECT_EQ(valuesOf(dest), (Ints{-1, -1, -1}));

  IntegerArray empty = make({0}, {});
  IntegerArray result{};
  // With no elements there is nothing to divide, so a zero divisor neither warns nor raises.
  EXPECT_EQ(stdoutOf([&] { result = division_alloc_integer_array_scalar(&td, &empty, 0, "s"); }),
            "");
  EXPECT_EQ(sizesOf(result), Sizes{0});
}

TEST_F(IntegerArrayTest, Products) {
  IntegerArray u = make({3}, {1, 2, 3});
  IntegerArray w = make({3}, {4, -5, 6});
  // 1 * 4 + 2 * -5 + 3 * 6 = 4 - 10 + 18 = 12.
  EXPECT_EQ(mul_integer_scalar_product(&u, &w), 12);
  IntegerArray big = make({2}, {kMax, 1});
  IntegerArray twos = make({2}, {2, 2});
  // kMax * 2 wraps to -2, and adding 1 * 2 brings the sum to 0.
  EXPECT_EQ(mul_integer_scalar_product(&big, &twos), 0);

  IntegerArray m23 = make({2, 3}, {1, 2, 3, 4, 5, 6});
  IntegerArray m32 = make({3, 2}, {1, 0, 0, 1, 2, 2});
  IntegerArray p = make({2, 2}, Ints(4, 0));
  // Rows of the first matrix meet columns of the second: 1 * 1 + 2 * 0 + 3 * 2 = 7 is the first
  // element.
  mul_integer_matrix_product(&m23, &m32, &p);
  EXPECT_EQ(valuesOf(p), (Ints{7, 8, 16, 17}));
  IntegerArray mv = make({2}, {0, 0});
  mul_integer_matrix_vector(&m23, &w, &mv);
  EXPECT_EQ(valuesOf(mv), (Ints{12, 27}));
  IntegerArray vm = make({3}, {0, 0, 0});
  IntegerArray v2 = make({2}, {1, 2});
  // The vector acts as a single row from the left, so the first element is 1 * 1 + 2 * 4 = 9.
  mul_integer_vector_matrix(&v2, &m23, &vm);
  EXPECT_EQ(valuesOf(vm), (Ints{9, 12, 15}));

  struct Case {
    const char* what;
    const IntegerArray* a;
    const IntegerArray* b;
    Sizes sizes;
    Ints values;
  };
  IntegerArray ones = make({3}, {1, 1, 1});
  // The smart product chooses by the number of dimensions of its operands. Two vectors are not
  // among the choices and end the process, as a death test below shows.
  const Case cases[] = {
      {"matrix * matrix", &m23, &m32, {2, 2}, {7, 8, 16, 17}},
      {"matrix * vector", &m23, &ones, {2}, {6, 15}},
      {"vector * matrix", &v2, &m23, {3}, {9, 12, 15}},
  };
  for (const Case& c : cases) {
    const IntegerArray r = mul_alloc_integer_matrix_product_smart(c.a, c.b);
    EXPECT_EQ(sizesOf(r), c.sizes) << c.what;
    EXPECT_EQ(valuesOf(r), c.values) << c.what;
  }

  IntegerArray outer{};
  IntegerArray b = make({3}, {3, 4, 5});
  // Element (i, j) is v2[i] * b[j], so the rows are 3, 4, 5 and twice that. Swapping the operands
  // further down gives the transposed 3 x 2 result.
  outer_product_alloc_integer_array(&v2, &b, &outer);
  EXPECT_EQ(sizesOf(outer), (Sizes{2, 3}));
  EXPECT_EQ(valuesOf(outer), (Ints{3, 4, 5, 6, 8, 10}));
  IntegerArray outerInto = make({3, 2}, Ints(6, 0));
  outer_product_integer_array(&b, &v2, &outerInto);
  EXPECT_EQ(valuesOf(outerInto), (Ints{3, 6, 4, 8, 5, 10}));
}

TEST_F(IntegerArrayTest, SpecialMatricesAndMatrixPower) {
  IntegerArray id{};
  identity_alloc_integer_array(3, &id);
  EXPECT_EQ(valuesOf(id), (Ints{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  // Filled with 7, so that the zeros off the diagonal must really be written. diag2 below is
  // prepared the same way.
  IntegerArray id2 = make({2, 2}, {7, 7, 7, 7});
  identity_integer_array(2, &id2);
  EXPECT_EQ(valuesOf(id2), (Ints{1, 0, 0, 1}));

  IntegerArray v = make({2}, {kOdd53, -5});
  IntegerArray diag{};
  diagonal_alloc_integer_array(&v, &diag);
  EXPECT_EQ(sizesOf(diag), (Sizes{2, 2}));
  EXPECT_EQ(valuesOf(diag), (Ints{kOdd53, 0, 0, -5}));
  IntegerArray diag2 = make({2, 2}, {7, 7, 7, 7});
  diagonal_integer_array(&v, &diag2);
  EXPECT_EQ(valuesOf(diag2), (Ints{kOdd53, 0, 0, -5}));

  IntegerArray m = make({2, 2}, {1, 2, 3, 4});
  IntegerArray sym = make({2, 2}, Ints(4, 0));
  // The upper triangle is mirrored downwards: the 2 above the diagonal also replaces the 3 below
  // it.
  symmetric_integer_array(&m, &sym);
  EXPECT_EQ(valuesOf(sym), (Ints{1, 2, 2, 4}));

  struct Case {
    modelica_integer n;
    Ints power;
  };
  // Power 0 is the identity. For power 3 the first element is 1 * 7 + 2 * 15 = 37, from m times
  // its square, and for power 4 it is 7 * 7 + 10 * 15 = 199, from the square times itself.
  const Case cases[] = {
      {0, {1, 0, 0, 1}},      {1, {1, 2, 3, 4}},         {2, {7, 10, 15, 22}},
      {3, {37, 54, 81, 118}}, {4, {199, 290, 435, 634}},
  };
  for (const Case& c : cases) {
    IntegerArray dest = make({2, 2}, {-1, -1, -1, -1});
    exp_integer_array(&m, c.n, &dest);
    EXPECT_EQ(valuesOf(dest), c.power) << "n = " << c.n;
    EXPECT_EQ(valuesOf(exp_alloc_integer_array(&m, c.n)), c.power) << "n = " << c.n;
  }
}

TEST_F(IntegerArrayTest, Reductions) {
  struct Case {
    IntegerArray array;
    modelica_integer max, min, sum, product;
  };
  // Without elements the sum is 0 and the product 1, while max and min return the ends of the
  // 32-bit range, not kMin and kMax. An array of no dimensions counts as one element. In the last
  // row kMax + 1 wraps to kMin.
  const Case cases[] = {
      {make({2, 2}, {3, -7, 5, 2}), 5, -7, 3, -210},
      // 2^40 * 2^23 wraps to the most negative value.
      {make({2}, {int64_t{1} << 40, int64_t{1} << 23}), int64_t{1} << 40, int64_t{1} << 23,
       (int64_t{1} << 40) + (int64_t{1} << 23), kMin},
      {make({}, {-4}), -4, -4, -4, -4},
      {make({0}, {}), -2147483648, 2147483647, 0, 1},
      {make({3, 0}, {}), -2147483648, 2147483647, 0, 1},
      {make({2}, {kMax, 1}), kMax, 1, kMin, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(max_integer_array(&c.array), c.max);
    EXPECT_EQ(min_integer_array(&c.array), c.min);
    EXPECT_EQ(sum_integer_array(&c.array), c.sum);
    EXPECT_EQ(product_integer_array(&c.array), c.product);
  }
}

TEST_F(IntegerArrayTest, PackedStorage) {
  IntegerArray a = make({3}, {1, -2, 3});
  // Packs in place into 32-bit slots at the front of the same storage. Until it is unpacked,
  // reading a 64-bit element would combine two packed values.
  pack_integer_array(&a);
  EXPECT_EQ(slotsOf(a, 3), (std::vector<int32_t>{1, -2, 3}));
  // Element i of 8 bytes covers slots 2i and 2i + 1, so widening in place has to start from the
  // end, or it would overwrite slots it has yet to read.
  unpack_integer_array(&a);
  EXPECT_EQ(valuesOf(a), (Ints{1, -2, 3}));

  // Only the low 32 bits survive packing; widening sign-extends them.
  IntegerArray wide = make({2, 2}, {(int64_t{1} << 32) + 5, -1, kMin, 0x7fffffff});
  IntegerArray packed{};
  // 2^32 + 5 loses its upper half and becomes 5, and kMin, whose low 32 bits are all zero, becomes
  // 0. The source keeps its own storage.
  pack_alloc_integer_array(&wide, &packed);
  EXPECT_EQ(sizesOf(packed), (Sizes{2, 2}));
  EXPECT_NE(packed.data, wide.data);
  EXPECT_EQ(slotsOf(packed, 4), (std::vector<int32_t>{5, -1, 0, 0x7fffffff}));
  IntegerArray widened = make({2, 2}, Ints(4, 9));
  unpack_copy_integer_array(&packed, &widened);
  EXPECT_EQ(valuesOf(widened), (Ints{5, -1, 0, 0x7fffffff}));
  // Widening in place over its own packed storage.
  unpack_copy_integer_array(&packed, &packed);
  // This requires pack_alloc_integer_array to leave room for four 64-bit elements, although the
  // packed values fill just half of it.
  EXPECT_EQ(valuesOf(packed), (Ints{5, -1, 0, 0x7fffffff}));

  // One element is its own packed form.
  IntegerArray one = make({1}, {-3});
  pack_integer_array(&one);
  EXPECT_EQ(valuesOf(one), Ints{-3});
  IntegerArray none = make({0}, {});
  pack_integer_array(&none);
  unpack_integer_array(&none);

  // The elements themselves serve as the index array, without a copy, so both types must have the
  // same layout.
  EXPECT_EQ(integer_array_make_index_array(&wide), static_cast<_index_t*>(wide.data));
}

TEST_F(IntegerArrayTest, ExchangeWithColumnMajor32BitStorage) {
  IntegerArray m = make({2, 3}, {1, 2, 3, 4, -5, 6});
  IntegerArray f77{};
  // Column-major order runs down each column: 1, 4, then 2, -5, then 3, 6. The sizes stay 2 x 3
  // while the elements shrink to 32 bits.
  convert_alloc_integer_array_to_f77(&m, &f77);
  EXPECT_EQ(sizesOf(f77), (Sizes{2, 3}));
  EXPECT_EQ(slotsOf(f77, 6), (std::vector<int32_t>{1, 4, 2, -5, 3, 6}));

  IntegerArray back{};
  convert_alloc_integer_array_from_f77(&f77, &back);
  EXPECT_EQ(sizesOf(back), (Sizes{2, 3}));
  EXPECT_EQ(valuesOf(back), (Ints{1, 2, 3, 4, -5, 6}));
  // Converting back reverses the sizes of its source, so f77 cannot be converted a second time as
  // a 2 x 3 array.
  EXPECT_EQ(sizesOf(f77), (Sizes{3, 2}));

  IntegerArray v = make({3}, {-1, 2, -3});
  IntegerArray vf{};
  // With one dimension there is no order to change, so just the element width differs.
  convert_alloc_integer_array_to_f77(&v, &vf);
  EXPECT_EQ(slotsOf(vf, 3), (std::vector<int32_t>{-1, 2, -3}));
  IntegerArray vback{};
  convert_alloc_integer_array_from_f77(&vf, &vback);
  EXPECT_EQ(valuesOf(vback), (Ints{-1, 2, -3}));
}

TEST_F(IntegerArrayTest, SizesOfDimensions) {
  IntegerArray cube = make({2, 3, 4}, Ints(24, 0));
  IntegerArray sizes{};
  sizes_of_dimensions_base_array(&cube, &sizes);
  EXPECT_EQ(sizesOf(sizes), Sizes{3});
  EXPECT_EQ(valuesOf(sizes), (Ints{2, 3, 4}));
  IntegerArray scalar = make({}, {1});
  IntegerArray none{};
  sizes_of_dimensions_base_array(&scalar, &none);
  EXPECT_EQ(sizesOf(none), Sizes{0});
  EXPECT_EQ(none.data, nullptr);
}

TEST_F(IntegerArrayTest, Printing) {
  // kMax has 19 digits, which must be printed in full. A tab follows each element, the last in a
  // row included.
  IntegerArray m = make({2, 2}, {1, -2, kMax, 4});
  EXPECT_EQ(stdoutOf([&] { print_integer_matrix(&m); }),
            "2 X 2 matrix:\n"
            "1\t-2\t\n"
            "9223372036854775807\t4\t\n");
  IntegerArray v = make({2}, {1, 2});
  // An array that is not a matrix gets one line naming its number of dimensions instead of its
  // elements.
  EXPECT_EQ(stdoutOf([&] { print_integer_matrix(&v); }), "array with 1 dimensions\n");

  struct Case {
    IntegerArray array;
    const char* text;
  };
  // A vector prints without a final newline, while each matrix row ends with one. The 1 x 1 x 2
  // array appears as two 1 x 1 matrices, one for each value of the last index, with the line of
  // equals signs between them.
  const Case cases[] = {
      {make({3}, {1, kMin, 0}), "1, -9223372036854775808, 0"},
      {make({0}, {}), ""},
      {make({2, 2}, {1, 2, 3, 4}), "1, 2\n3, 4\n"},
      {make({1, 1, 2}, {1, 2}), "1\n\n ================= \n2\n"},
      // Empty matrices print nothing.
      {make({0, 3}, {}), ""},
      {make({2, 0}, {}), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stdoutOf([&] { print_integer_array(&c.array); }), c.text);
  }
}

using IntegerArrayDeathTest = IntegerArrayTest;

// The integer family checks counts and shapes that its real twin trusts.
TEST_F(IntegerArrayDeathTest, CheckedCountsAndShapesEndTheProcessWithoutAMessage) {
  const auto aborted = vux_test::killedByAbort();
  IntegerArray v2 = make({2}, {1, 2});
  IntegerArray v3 = make({3}, {1, 2, 3});
  // Has as many elements as m22, so symmetric_integer_array must refuse it for its number of
  // dimensions, not for its element count.
  IntegerArray v4 = make({4}, {1, 2, 3, 4});
  IntegerArray m22 = make({2, 2}, {1, 2, 3, 4});
  IntegerArray m23 = make({2, 3}, {1, 2, 3, 4, 5, 6});
  IntegerArray m33 = make({3, 3}, Ints(9, 0));
  modelica_integer memory[4] = {};
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  // Some rows reuse an operand as the destination, so that one thing is wrong at a time: adding 3
  // and 4 goes into v3, which fits the first operand, while "add into 4" has matching operands and
  // a wrong target.
  const Case cases[] = {
      {"add of 3 and 4", [&] { add_integer_array(&v3, &v4, &v3); }},
      {"add into 4", [&] { add_integer_array(&v3, &v3, &v4); }},
      {"add_alloc of 3 and 4", [&] { add_alloc_integer_array(&v3, &v4); }},
      {"sub of 3 and 4", [&] { sub_integer_array(&v3, &v4, &v3); }},
      {"sub into 4", [&] { sub_integer_array(&v3, &v3, &v4); }},
      {"sub_alloc of 4 and 3", [&] { sub_alloc_integer_array(&v4, &v3); }},
      {"sub_data_mem of 3 and 4", [&] { sub_integer_array_data_mem(&v3, &v4, memory); }},
      {"mul_scalar into 4", [&] { mul_scalar_integer_array(2, &v3, &v4); }},
      {"mul_array_scalar into 2", [&] { mul_integer_array_scalar(&v3, 2, &v2); }},
      {"div into 4", [&] { div_integer_array_scalar(&v3, 2, &v4); }},
      {"division into 4", [&] { division_integer_array_scalar(nullptr, &v3, 2, &v4, "s"); }},
      {"pow into 2", [&] { pow_integer_array_scalar(&v3, 2, &v2); }},
      {"scalar product of 2 and 3", [&] { mul_integer_scalar_product(&v2, &v3); }},
      {"scalar product of a matrix", [&] { mul_integer_scalar_product(&m22, &v2); }},
      {"matrix_vector of a vector", [&] { mul_integer_matrix_vector(&v2, &v2, &v2); }},
      {"matrix_vector by a matrix", [&] { mul_integer_matrix_vector(&m22, &m22, &v2); }},
      {"matrix_vector into a matrix", [&] { mul_integer_matrix_vector(&m22, &v2, &m22); }},
      {"vector_matrix of a matrix", [&] { mul_integer_vector_matrix(&m22, &m22, &v2); }},
      {"vector_matrix by a vector", [&] { mul_integer_vector_matrix(&v2, &v2, &v2); }},
      {"smart product of two vectors", [&] { mul_alloc_integer_matrix_product_smart(&v2, &v2); }},
      {"symmetric of a 2 x 3", [&] { symmetric_integer_array(&m23, &m23); }},
      {"symmetric into another size", [&] { symmetric_integer_array(&m22, &m33); }},
      {"symmetric into a vector", [&] { symmetric_integer_array(&m22, &v4); }},
      {"negative power", [&] { exp_integer_array(&m22, -1, &m22); }},
      {"power into another size", [&] { exp_integer_array(&m22, 2, &m33); }},
      {"slice into as many dimensions", [&] { simple_index_integer_array1(&m22, 0, &m22); }},
      {"slice_alloc of a scalar",
       [&] {
         IntegerArray s = make({}, {1});
         IntegerArray d{};
         simple_index_alloc_integer_array1(&s, 0, &d);
       }},
      {"create_from_range with step 0",
       [&] {
         IntegerArray d{};
         // A step of 0 gives no element count, because the span would have to be divided by zero.
         create_integer_array_from_range(&d, 1, 0, 3);
       }},
      {"fill_from_range with step 0", [&] { fill_integer_array_from_range(&v3, 1, 0, 3); }},
      {"range_alloc with step 0",
       [&] {
         IntegerArray d{};
         range_alloc_integer_array(1, 3, 0, &d);
       }},
      {"unchecked division by 0", [&] { div_alloc_integer_array_scalar(&v2, 0); }},
      {"unchecked division by a zero element",
       [&] {
         // The zero stands second, so a check that looked at the first divisor alone would miss
         // it.
         IntegerArray zeros = make({2}, {1, 0});
         div_alloc_scalar_integer_array(5, &zeros);
       }},
  };
  for (const Case& c : cases) {
    // Each case dies in a child process, so the shared arrays keep their values for the next one.
    // The pattern ^$ requires that nothing was written to standard error.
    EXPECT_EXIT(c.run(), aborted, "^$") << c.what;
  }
}

TEST_F(IntegerArrayDeathTest, SelectionsThatDoNotFitTheirDestinationEndTheProcess) {
  const auto aborted = vux_test::killedByAbort();
  IntegerArray m = make({3, 4}, Ints(12, 0));
  IndexSpec column{};
  // Selects three elements along a single free dimension, which the last two destinations below do
  // not match.
  create_index_spec(&column, 2, {{1, nullptr, 'W'}, {0, make_index_array(1, {2}), 'S'}});
  IndexSpec one{};
  create_index_spec(&one, 2,
                    {{0, make_index_array(1, {2}), 'S'}, {0, make_index_array(1, {3}), 'S'}});
  // Scalar indexes only give a one-dimensional shape that no selected
  // dimension fills.
  EXPECT_EXIT(
      {
        IntegerArray d{};
        index_alloc_integer_array(&m, &one, &d);
      },
      aborted, "^$");
  // A 3 x 1 destination has room for the three elements but one dimension too many, so a matching
  // element count is not enough.
  EXPECT_EXIT(
      {
        IntegerArray matrix = make({3, 1}, {0, 0, 0});
        index_integer_array(&m, &column, &matrix);
      },
      aborted, "^$");
  // The number of dimensions is right here, but 2 places cannot take 3 selected rows.
  EXPECT_EXIT(
      {
        IntegerArray two = make({2}, {0, 0});
        index_integer_array(&m, &column, &two);
      },
      aborted, "^$");
}

TEST_F(IntegerArrayDeathTest, ReductionsOfAnInvalidArrayEndTheProcessAfterItsText) {
  _index_t negative[] = {-2};
  // The data pointer is null, so the sizes have to be checked before an element is read. The text
  // counts dimensions from 0 and gives the size found, -2.
  IntegerArray invalid{1, negative, nullptr, 0};
  const char* text = "^base_array: array dimension size for dimension 0 is -2 < 0!\n$";
  const auto aborted = vux_test::killedByAbort();
  EXPECT_EXIT(max_integer_array(&invalid), aborted, text);
  EXPECT_EXIT(min_integer_array(&invalid), aborted, text);
  EXPECT_EXIT(sum_integer_array(&invalid), aborted, text);
  EXPECT_EXIT(product_integer_array(&invalid), aborted, text);
}

}  // namespace
