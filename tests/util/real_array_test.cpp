/*
 * Exercises the real array routines, from allocation and element access through selection,
 * concatenation, ranges and casts to printing. Tests typically build operands with the fixture's
 * make, call one routine, then compare shape with sizesOf and row-major contents with valuesOf.
 * Many operations come in two forms, one that allocates its result and one that writes into a
 * destination the caller has shaped, and tests often cover both. The allocation test replaces the
 * allocator hooks with recorders that share one file-level log, which SetUp empties. Misuse is run
 * in child processes that must abort, except where an error unwinds and is caught in the test
 * itself.
 */
#include "util/real_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/aborted.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/util/array_fixture.h"
#include "util/errors.h"
#include "util/integer_array.h"
#include "util/memory_pool.h"

using vux_test::stdoutOf;

namespace {

// One allocation as seen by a recording hook: the hook's number and the byte count asked for.
struct Request {
  int slot;
  size_t bytes;
  // The slot decides first, so {1, 16} sorts before {2, 8} although it asks for more bytes.
  // Expected lists have to be written in this order.
  bool operator<(const Request& o) const {
    return std::pair(slot, bytes) < std::pair(o.slot, o.bytes);
  }
  bool operator==(const Request& o) const { return slot == o.slot && bytes == o.bytes; }
};
// Kept at file level because the hooks are free functions whose only argument is a size, so they
// have nowhere else to leave their records.
std::vector<Request> requests;
// Logs the request, then forwards it to the pool so that the routine under test gets real memory
// and can run to its end.
void* slot1(size_t n) {
  requests.push_back({1, n});
  return pool_malloc(n);
}
void* slot2(size_t n) {
  requests.push_back({2, n});
  return pool_malloc(n);
}

class RealArrayTest : public vux_test::ArrayTest<double> {
 protected:
  // The base setup runs first; clearing the log keeps requests of an earlier test in the same
  // process out of this one.
  void SetUp() override {
    RuntimeTest::SetUp();
    requests.clear();
  }

  // Builds the integer operand in the order the routines need: the size list first, since the data
  // allocation is given nothing but the array and must take its element count from there. The
  // values are copied without a length check, so there must be no more of them than the product of
  // the sizes.
  static IntegerArray makeIntegers(std::initializer_list<_index_t> sizes,
                                   std::vector<modelica_integer> values) {
    IntegerArray a{};
    alloc_base_array(&a, static_cast<int32_t>(sizes.size()), sizes);
    alloc_integer_array_data(&a);
    std::copy(values.begin(), values.end(), static_cast<modelica_integer*>(a.data));
    return a;
  }

  // Reads the flat storage in row-major order; the element count comes from the array's own sizes.
  static std::vector<modelica_integer> integersOf(const IntegerArray& a) {
    const auto* d = static_cast<const modelica_integer*>(a.data);
    return std::vector<modelica_integer>(d, d + base_array_nr_of_elements(&a));
  }
};

TEST_F(RealArrayTest, CreateRefersToTheGivenDoubles) {
  double values[6] = {1, 2, 3, 4, 5, 6};
  RealArray a{};
  // The array takes over the caller's buffer rather than copying it, so values must outlive a.
  real_array_create(&a, values, 2, {2, 3});
  EXPECT_EQ(a.data, values);
  EXPECT_EQ(sizesOf(a), (std::vector<_index_t>{2, 3}));
  EXPECT_EQ(a.flexible, 0);
  values[4] = 50;
  // Subscripts here count from 1: (2, 2) in a 2 x 3 array is offset 1 * 3 + 1 = 4, the double just
  // changed through values.
  EXPECT_EQ(*calc_real_index_va(&a, 2, {2, 2}), 50);
}

// Numbers go to the pointer-free slot; size lists, and the storage of a
// copy, to the slot that may hold references.
TEST_F(RealArrayTest, StorageComesFromTheSlotsOfItsKind) {
  // Both hooks are installed before the operands are built, so make and makeIntegers may log
  // requests too. Each case therefore clears the log before its operation runs.
  vux_alloc_interface.malloc = slot1;
  vux_alloc_interface.malloc_atomic = slot2;
  RealArray m23 = make({2, 3}, {1, 2, 3, 4, 5, 6});
  IntegerArray i23 = makeIntegers({2, 3}, {1, 2, 3, 4, 5, 6});
  struct Case {
    const char* what;
    // A plain function pointer; the lambdas in the table capture nothing and get their operands as
    // arguments.
    void (*operation)(const RealArray& m, const IntegerArray& i);
    std::vector<Request> expected;
  };
  // Sizes and doubles take 8 bytes each. A 2 x 5 result thus asks for 2 * 8 = 16 bytes for its
  // size list and 10 * 8 = 80 for its elements, and the 1 x 2 x 2 fill asks for 24 and 32.
  const Case cases[] = {
      {"simple_alloc_1d_real_array",
       [](const RealArray&, const IntegerArray&) {
         RealArray d{};
         simple_alloc_1d_real_array(&d, 3);
       },
       {{1, 8}, {2, 24}}},
      {"simple_alloc_2d_real_array",
       [](const RealArray&, const IntegerArray&) {
         RealArray d{};
         simple_alloc_2d_real_array(&d, 2, 5);
       },
       {{1, 16}, {2, 80}}},
      {"fill_alloc_real_array",
       [](const RealArray&, const IntegerArray&) {
         RealArray d{};
         fill_alloc_real_array(&d, 1.5, 3, {1, 2, 2});
       },
       {{1, 24}, {2, 32}}},
      {"copy_real_array",
       [](const RealArray& m, const IntegerArray&) {
         RealArray d{};
         copy_real_array(&m, &d);
       },
       {{1, 16}, {1, 48}}},
      {"promote_scalar_real_array",
       [](const RealArray&, const IntegerArray&) {
         RealArray d{};
         promote_scalar_real_array(2.0, 2, &d);
       },
       {{1, 16}, {2, 8}}},
      {"cast_real_array_to_integer",
       [](const RealArray& m, const IntegerArray&) {
         IntegerArray d{};
         cast_real_array_to_integer(&m, &d);
       },
       {{1, 16}, {2, 48}}},
      {"cast_integer_array_to_real",
       [](const RealArray&, const IntegerArray& i) {
         RealArray d{};
         cast_integer_array_to_real(&i, &d);
       },
       {{1, 16}, {2, 48}}},
      {"transpose_alloc_real_array",
       [](const RealArray& m, const IntegerArray&) {
         RealArray d{};
         transpose_alloc_real_array(&m, &d);
       },
       {{1, 16}, {2, 48}}},
  };
  for (const Case& c : cases) {
    requests.clear();
    c.operation(m23, i23);
    std::vector<Request> got = requests;
    // Sorting drops the order of the calls, so a routine may allocate its elements and its size
    // list in either order.
    std::sort(got.begin(), got.end());
    EXPECT_TRUE(got == c.expected) << c.what;
  }
}

TEST_F(RealArrayTest, FillCopyAndElementAccess) {
  RealArray filled{};
  fill_alloc_real_array(&filled, 2.5, 2, {2, 2});
  EXPECT_EQ(valuesOf(filled), (std::vector<double>{2.5, 2.5, 2.5, 2.5}));
  fill_real_array(&filled, -1);
  EXPECT_EQ(valuesOf(filled), (std::vector<double>{-1, -1, -1, -1}));

  RealArray m = make({2, 3}, {1, 2, 3, 4, 5, 6});
  RealArray copy{};
  copy_real_array(&m, &copy);
  EXPECT_NE(copy.data, m.data);
  // The size list must be separate as well; otherwise reshaping one array would change the other.
  EXPECT_NE(copy.dim_size, m.dim_size);
  EXPECT_EQ(sizesOf(copy), (std::vector<_index_t>{2, 3}));
  // Changed after copying, so a copy that shared storage would show 100 in its first element.
  static_cast<double*>(m.data)[0] = 100;
  EXPECT_EQ(valuesOf(copy), (std::vector<double>{1, 2, 3, 4, 5, 6}));

  // The seventh double is a guard: six elements are copied, and -9 must still stand behind them.
  double memory[7] = {0, 0, 0, 0, 0, 0, -9};
  copy_real_array_data_mem(&copy, memory);
  EXPECT_EQ(std::vector<double>(memory, memory + 7), (std::vector<double>{1, 2, 3, 4, 5, 6, -9}));

  const _index_t position[] = {1, 2};
  // This form counts from 0, so {1, 2} is offset 1 * 3 + 2 = 5. The variadic form below counts
  // from 1, so {1, 3} is offset 0 * 3 + 2 = 2.
  EXPECT_EQ(calc_real_index(2, position, &m), static_cast<double*>(m.data) + 5);
  EXPECT_EQ(calc_real_index_va(&m, 2, {1, 3}), static_cast<double*>(m.data) + 2);
  // The element form takes a flat offset and the matrix form a row and column, both from 0: 7
  // lands at offset 4 and 8 at 0 * 3 + 1 = 1.
  put_real_element(7, 4, &m);
  put_real_matrix_element(8, 0, 1, &m);
  EXPECT_EQ(valuesOf(m), (std::vector<double>{100, 8, 3, 4, 7, 6}));

  RealArray target = make({2, 3}, {0, 0, 0, 0, 0, 0});
  // Source and destination use the same position: flat offset 2 carries the 3 over, and row 1,
  // column 2 (offset 5) the 6. The other elements stay 0.
  simple_indexed_assign_real_array1(&m, 2, &target);
  simple_indexed_assign_real_array2(&m, 1, 2, &target);
  EXPECT_EQ(valuesOf(target), (std::vector<double>{0, 0, 3, 0, 0, 6}));
}

TEST_F(RealArrayTest, SelectionThroughAnIndexSpec) {
  RealArray m = make({3, 4}, {11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34});
  IndexSpec column{};
  // 'W' takes the whole dimension and 'S' a single index, counted from 1, whose dimension
  // disappears from the result. Column 2 of the 3 x 4 matrix therefore comes out as a vector of 3,
  // not as a 3 x 1 matrix.
  create_index_spec(&column, 2, {{1, nullptr, 'W'}, {0, make_index_array(1, {2}), 'S'}});
  RealArray second{};
  index_alloc_real_array(&m, &column, &second);
  EXPECT_EQ(sizesOf(second), std::vector<_index_t>{3});
  EXPECT_EQ(valuesOf(second), (std::vector<double>{12, 22, 32}));

  IndexSpec corners{};
  // 'A' takes a list of indexes and keeps their order, so row 3 comes before row 1: 31, 34, then
  // 11, 14. The dimension stays, with the length of the list as its size.
  create_index_spec(&corners, 2,
                    {{2, make_index_array(2, {3, 1}), 'A'}, {2, make_index_array(2, {1, 4}), 'A'}});
  RealArray picked{};
  index_alloc_real_array(&m, &corners, &picked);
  EXPECT_EQ(sizesOf(picked), (std::vector<_index_t>{2, 2}));
  EXPECT_EQ(valuesOf(picked), (std::vector<double>{31, 34, 11, 14}));

  // Into an existing destination of the selection's shape.
  RealArray row = make({4}, {0, 0, 0, 0});
  IndexSpec third{};
  create_index_spec(&third, 2, {{0, make_index_array(1, {3}), 'S'}, {1, nullptr, 'W'}});
  index_real_array(&m, &third, &row);
  EXPECT_EQ(valuesOf(row), (std::vector<double>{31, 32, 33, 34}));

  // Scalar indexes only: an empty vector.
  IndexSpec one{};
  // Both dimensions disappear, so no size remains to describe a result. What is expected is one
  // dimension of size 0, not the element 22.
  create_index_spec(&one, 2,
                    {{0, make_index_array(1, {2}), 'S'}, {0, make_index_array(1, {2}), 'S'}});
  RealArray none{};
  index_alloc_real_array(&m, &one, &none);
  EXPECT_EQ(sizesOf(none), std::vector<_index_t>{0});
}

TEST_F(RealArrayTest, SelectionOfAThreeDimensionalArray) {
  std::vector<double> values(120);
  // Every element holds its own flat offset, so the expected numbers below can be read as
  // positions in the cube.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
  RealArray cube = make({4, 5, 6}, values);
  IndexSpec indexSpec{};
  create_index_spec(&indexSpec, 3,
                    {{0, make_index_array(1, {2}), 'S'},
                     {1, nullptr, 'W'},
                     {2, make_index_array(2, {1, 3}), 'A'}});
  RealArray selected{};
  index_alloc_real_array(&cube, &indexSpec, &selected);
  // The single index drops the first dimension, the whole one keeps its 5 and the list contributes
  // its length 2.
  EXPECT_EQ(sizesOf(selected), (std::vector<_index_t>{5, 2}));
  // Element (2, j, k) lies at 30 + 6 (j - 1) + (k - 1).
  EXPECT_EQ(valuesOf(selected), (std::vector<double>{30, 32, 36, 38, 42, 44, 48, 50, 54, 56}));
}

TEST_F(RealArrayTest, AssignmentThroughAnIndexSpec) {
  RealArray m = make({3, 4}, std::vector<double>(12, 0));
  RealArray column = make({3}, {1, 2, 3});
  IndexSpec second{};
  create_index_spec(&second, 2, {{1, nullptr, 'W'}, {0, make_index_array(1, {2}), 'S'}});
  // The roles are reversed here: the spec picks places in the destination. Column 2 is offsets 1,
  // 5 and 9, which receive 1, 2 and 3.
  indexed_assign_real_array(&column, &m, &second);
  RealArray block = make({2, 2}, {7, 8, 9, 10});
  IndexSpec corners{};
  create_index_spec(&corners, 2,
                    {{2, make_index_array(2, {3, 1}), 'A'}, {2, make_index_array(2, {1, 4}), 'A'}});
  // The block is consumed row by row in the order of the lists: 7 goes to (3, 1), 8 to (3, 4), 9
  // to (1, 1) and 10 to (1, 4).
  indexed_assign_real_array(&block, &m, &corners);
  EXPECT_EQ(valuesOf(m), (std::vector<double>{9, 1, 0, 10, 0, 2, 0, 0, 7, 3, 0, 8}));
}

// A whole dimension of size 0 selects nothing; nothing is read or written.
TEST_F(RealArrayTest, EmptySelectionsTouchNoElement) {
  RealArray empty{};
  alloc_real_array(&empty, 2, {0, 3});
  IndexSpec whole{};
  create_index_spec(&whole, 2, {{1, nullptr, 'W'}, {1, nullptr, 'W'}});
  RealArray selected{};
  index_alloc_real_array(&empty, &whole, &selected);
  // The shape survives even though 0 * 3 leaves no elements: the second size is still 3.
  EXPECT_EQ(sizesOf(selected), (std::vector<_index_t>{0, 3}));
  RealArray source{};
  alloc_real_array(&source, 2, {0, 3});
  // No expectation follows, because there is no element to compare; the call passes by returning
  // normally.
  indexed_assign_real_array(&source, &empty, &whole);
}

TEST_F(RealArrayTest, SlicesByPosition) {
  RealArray cube = make({2, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  RealArray slice{};
  // Slice positions count from 0, unlike the index specs: position 1 is the second 2 x 3 block,
  // starting at offset 6.
  simple_index_alloc_real_array1(&cube, 1, &slice);
  EXPECT_EQ(sizesOf(slice), (std::vector<_index_t>{2, 3}));
  EXPECT_EQ(valuesOf(slice), (std::vector<double>{7, 8, 9, 10, 11, 12}));

  RealArray row = make({3}, {0, 0, 0});
  // Two positions fix two dimensions: (1 * 2 + 0) * 3 = 6 is where the row 7, 8, 9 starts.
  simple_index_real_array2(&cube, 1, 0, &row);
  EXPECT_EQ(valuesOf(row), (std::vector<double>{7, 8, 9}));
  simple_index_real_array1(&slice, 1, &row);
  EXPECT_EQ(valuesOf(row), (std::vector<double>{10, 11, 12}));
}

TEST_F(RealArrayTest, ArrayConstructorStacksItsElements) {
  RealArray a = make({2}, {1, 2});
  RealArray b = make({2}, {3, 4});
  RealArray c = make({2}, {5, 6});
  RealArray rows{};
  // The number of elements becomes a new leading dimension: three vectors of 2 give a 3 x 2
  // matrix, one vector per row.
  array_alloc_real_array(&rows, 3, {a, b, c});
  EXPECT_EQ(sizesOf(rows), (std::vector<_index_t>{3, 2}));
  EXPECT_EQ(valuesOf(rows), (std::vector<double>{1, 2, 3, 4, 5, 6}));

  RealArray m = make({2, 2}, {0, 0, 0, 0});
  // Rows follow the order of the arguments, so c comes first. The destination must already have
  // the stacked shape.
  array_real_array(&m, 2, {c, a});
  EXPECT_EQ(valuesOf(m), (std::vector<double>{5, 6, 1, 2}));

  RealArray scalars{};
  // Scalars have no dimensions of their own, so their count is the only size of the result.
  array_alloc_scalar_real_array(&scalars, 3, {1.5, 2.5, 3.5});
  EXPECT_EQ(sizesOf(scalars), std::vector<_index_t>{3});
  EXPECT_EQ(valuesOf(scalars), (std::vector<double>{1.5, 2.5, 3.5}));
}

TEST_F(RealArrayTest, ConcatenationAlongADimension) {
  RealArray a23 = make({2, 3}, {1, 2, 3, 4, 5, 6});
  RealArray b13 = make({1, 3}, {7, 8, 9});
  RealArray b21 = make({2, 1}, {7, 8});
  struct Case {
    // The dimension to join along, counted from 1.
    int k;
    RealArray second;
    std::vector<_index_t> sizes;
    std::vector<double> values;
  };
  // Joining along dimension 1 appends whole rows. Along dimension 2 the operands alternate within
  // each row: 1, 2, 3 then 7, and 4, 5, 6 then 8.
  const Case cases[] = {
      {1, b13, {3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {2, b21, {2, 4}, {1, 2, 3, 7, 4, 5, 6, 8}},
  };
  for (const Case& c : cases) {
    RealArray joined{};
    cat_alloc_real_array(c.k, &joined, 2, {a23, c.second});
    EXPECT_EQ(sizesOf(joined), c.sizes) << "k = " << c.k;
    EXPECT_EQ(valuesOf(joined), c.values) << "k = " << c.k;

    // The same join into storage shaped beforehand; the zeros make an element that was not written
    // stand out.
    RealArray into = make({c.sizes[0], c.sizes[1]}, std::vector<double>(c.values.size(), 0));
    cat_real_array(c.k, &into, 2, {a23, c.second});
    EXPECT_EQ(valuesOf(into), c.values) << "k = " << c.k;
  }

  // Three arrays along the last dimension of a three-dimensional shape.
  RealArray p = make({1, 2, 1}, {1, 2});
  RealArray q = make({1, 2, 2}, {3, 4, 5, 6});
  RealArray joined{};
  // Only the last sizes add up, 1 + 2 + 1 = 4. For each of the two rows, one value comes from p,
  // two from q and one from p again, giving 1, 3, 4, 1 and 2, 5, 6, 2.
  cat_alloc_real_array(3, &joined, 3, {p, q, p});
  EXPECT_EQ(sizesOf(joined), (std::vector<_index_t>{1, 2, 4}));
  EXPECT_EQ(valuesOf(joined), (std::vector<double>{1, 3, 4, 1, 2, 5, 6, 2}));
}

TEST_F(RealArrayTest, RangesAreRunningSumsOfTheStep) {
  struct Case {
    double start, step, stop;
    std::vector<double> values;
  };
  // A range whose stop lies against the direction of the step is empty, not an error, as 3:0.5:1
  // and 1:-1:3 show. When start equals stop, the single value remains.
  const Case cases[] = {
      {1, 0.5, 3, {1, 1.5, 2, 2.5, 3}},
      {3, 0.5, 1, {}},
      {3, -1, 1, {3, 2, 1}},
      {1, -1, 3, {}},
      {2, 1, 2, {2}},
  };
  for (const Case& c : cases) {
    RealArray r{};
    create_real_array_from_range(&r, c.start, c.step, c.stop);
    EXPECT_EQ(sizesOf(r), std::vector<_index_t>{static_cast<_index_t>(c.values.size())})
        << c.start << ":" << c.step << ":" << c.stop;
    EXPECT_EQ(valuesOf(r), c.values) << c.start << ":" << c.step << ":" << c.stop;

    // The destination is as long as the longest range in the table. Shorter ranges must leave its
    // tail at -1, which the padded expectation checks.
    RealArray into = make({5}, {-1, -1, -1, -1, -1});
    fill_real_array_from_range(&into, c.start, c.step, c.stop);
    std::vector<double> expected = c.values;
    expected.resize(5, -1);
    EXPECT_EQ(valuesOf(into), expected) << c.start << ":" << c.step << ":" << c.stop;
  }

  const double tenth3 = 0.3;
  RealArray sums{};
  // The range functions take stop before step, while the two used above take step before stop.
  // Here 1 / 0.3 is about 3.33, so three steps follow the start and four values result.
  range_alloc_real_array(0, 1, tenth3, &sums);
  // Compared bit for bit against repeated additions. The last sum falls just short of 0.9 in
  // binary, so a literal 0.9 would not match.
  EXPECT_EQ(valuesOf(sums),
            (std::vector<double>{0, tenth3, tenth3 + tenth3, tenth3 + tenth3 + tenth3}));
  RealArray two = make({2}, {0, 0});
  // The destination's length sets how many values are written: 5:2:100 would hold 48, but only 5
  // and 7 fit.
  range_real_array(5, 100, 2, &two);
  EXPECT_EQ(valuesOf(two), (std::vector<double>{5, 7}));

  // The comparisons give their result as a double, 1.0 or 0.0, and equality counts as true in both
  // directions.
  EXPECT_EQ(real_le(1, 1), 1.0);
  EXPECT_EQ(real_le(2, 1), 0.0);
  EXPECT_EQ(real_ge(1, 1), 1.0);
  EXPECT_EQ(real_ge(1, 2), 0.0);
}

TEST_F(RealArrayTest, LinspaceNeedsTwoPoints) {
  RealArray five = make({5}, std::vector<double>(5, -1));
  // The step is (1 - 0) / (5 - 1) = 0.25. Multiples of it are exact in binary, so exact comparison
  // works.
  linspace_real_array(0, 1, 5, &five);
  EXPECT_EQ(valuesOf(five), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  RealArray one = make({1}, {-1});
  // With one point the divisor n - 1 would be 0; the destination must keep its -1.
  linspace_real_array(0, 1, 1, &one);
  EXPECT_EQ(valuesOf(one), std::vector<double>{-1});
}

TEST_F(RealArrayTest, PromotionSharesTheStorage) {
  RealArray v = make({3}, {1, 2, 3});
  RealArray p{};
  // The 2 is the number of trailing dimensions of size 1 to add, not the final count, so the
  // vector ends up with three.
  promote_real_array(&v, 2, &p);
  EXPECT_EQ(sizesOf(p), (std::vector<_index_t>{3, 1, 1}));
  EXPECT_EQ(p.data, v.data);
  static_cast<double*>(v.data)[1] = 20;
  // With sizes {3, 1, 1}, the position (2, 1, 1) is offset 1, so the write through v is visible in
  // p.
  EXPECT_EQ(*calc_real_index_va(&p, 3, {2, 1, 1}), 20);

  RealArray q{};
  promote_alloc_real_array(&v, 1, &q);
  EXPECT_EQ(sizesOf(q), (std::vector<_index_t>{3, 1}));
  EXPECT_EQ(q.data, v.data);
  // Only the elements are shared; the size list has to be separate, since the two shapes differ.
  EXPECT_NE(q.dim_size, v.dim_size);

  RealArray s{};
  // For a scalar the number is the full dimension count, so 3 gives 1 x 1 x 1.
  promote_scalar_real_array(4.5, 3, &s);
  EXPECT_EQ(sizesOf(s), (std::vector<_index_t>{1, 1, 1}));
  EXPECT_EQ(valuesOf(s), std::vector<double>{4.5});
}

TEST_F(RealArrayTest, ShapeConversions) {
  RealArray cube = make({2, 3, 4}, std::vector<double>(24, 0));
  IntegerArray sizes = makeIntegers({3}, {0, 0, 0});
  size_real_array(&cube, &sizes);
  EXPECT_EQ(integersOf(sizes), (std::vector<modelica_integer>{2, 3, 4}));

  RealArray one = make({1, 1}, {6.5});
  EXPECT_EQ(scalar_real_array(&one), 6.5);

  RealArray m = make({2, 2}, {1, 2, 3, 4});
  RealArray flat = make({4}, {0, 0, 0, 0});
  vector_real_array(&m, &flat);
  EXPECT_EQ(valuesOf(flat), (std::vector<double>{1, 2, 3, 4}));
  // Only the first element is written; the other three keep what the previous call left there.
  vector_real_scalar(9, &flat);
  EXPECT_EQ(valuesOf(flat), (std::vector<double>{9, 2, 3, 4}));

  RealArray v = make({3}, {1, 2, 3});
  RealArray column = make({3, 1}, {0, 0, 0});
  matrix_real_array(&v, &column);
  EXPECT_EQ(sizesOf(column), (std::vector<_index_t>{3, 1}));
  EXPECT_EQ(valuesOf(column), (std::vector<double>{1, 2, 3}));
  RealArray square = make({2, 2}, {0, 0, 0, 0});
  matrix_real_array(&m, &square);
  EXPECT_EQ(valuesOf(square), (std::vector<double>{1, 2, 3, 4}));
  // This also rewrites the destination's sizes to 1 x 1, so valuesOf then sees a single element of
  // the former 2 x 2 matrix.
  matrix_real_scalar(5, &square);
  EXPECT_EQ(sizesOf(square), (std::vector<_index_t>{1, 1}));
  EXPECT_EQ(valuesOf(square), std::vector<double>{5});
}

TEST_F(RealArrayTest, Transposition) {
  RealArray m = make({2, 3}, {1, 2, 3, 4, 5, 6});
  RealArray t = make({3, 2}, std::vector<double>(6, 0));
  // Element (i, j), counted from 0, moves from offset 3 * i + j to 2 * j + i: the 4 at (1, 0) goes
  // from offset 3 to offset 1.
  transpose_real_array(&m, &t);
  EXPECT_EQ(valuesOf(t), (std::vector<double>{1, 4, 2, 5, 3, 6}));

  RealArray allocated{};
  transpose_alloc_real_array(&m, &allocated);
  EXPECT_EQ(sizesOf(allocated), (std::vector<_index_t>{3, 2}));
  EXPECT_EQ(valuesOf(allocated), (std::vector<double>{1, 4, 2, 5, 3, 6}));

  // A vector is copied as it is.
  RealArray v = make({3}, {1, 2, 3});
  RealArray w = make({3}, {0, 0, 0});
  transpose_real_array(&v, &w);
  EXPECT_EQ(valuesOf(w), (std::vector<double>{1, 2, 3}));
}

TEST_F(RealArrayTest, ExchangeWithColumnMajorStorage) {
  RealArray m = make({2, 3}, {1, 2, 3, 4, 5, 6});
  RealArray f77{};
  convert_alloc_real_array_to_f77(&m, &f77);
  // The elements are reordered column by column, but the sizes still read 2 x 3. The row-major
  // index functions would therefore find the wrong elements in f77.
  EXPECT_EQ(sizesOf(f77), (std::vector<_index_t>{2, 3}));
  EXPECT_EQ(valuesOf(f77), (std::vector<double>{1, 4, 2, 5, 3, 6}));

  RealArray back{};
  convert_alloc_real_array_from_f77(&f77, &back);
  EXPECT_EQ(sizesOf(back), (std::vector<_index_t>{2, 3}));
  EXPECT_EQ(valuesOf(back), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  // Converting back changes the source as well: its sizes are now swapped to 3 x 2, so f77 can't
  // be passed on as the 2 x 3 array it was.
  EXPECT_EQ(sizesOf(f77), (std::vector<_index_t>{3, 2}));

  RealArray v = make({3}, {1, 2, 3});
  RealArray vf{};
  convert_alloc_real_array_to_f77(&v, &vf);
  EXPECT_EQ(valuesOf(vf), (std::vector<double>{1, 2, 3}));
}

TEST_F(RealArrayTest, CastsConvertEveryElement) {
  RealArray m = make({2, 3}, {1.9, -1.9, 0.5, -0.5, 1e300, 7});
  IntegerArray truncated{};
  cast_real_array_to_integer(&m, &truncated);
  EXPECT_EQ(sizesOf(truncated), (std::vector<_index_t>{2, 3}));
  // Fractions are cut toward zero, so -1.9 gives -1 and -0.5 gives 0. 1e300 lies outside the
  // 64-bit range, and the smallest value is expected for it.
  EXPECT_EQ(integersOf(truncated),
            (std::vector<modelica_integer>{1, -1, 0, 0, std::numeric_limits<int64_t>::min(), 7}));

  // 2^53 + 1 is the first positive integer a double can't hold; it rounds to 2^53 =
  // 9007199254740992.
  IntegerArray i = makeIntegers({3}, {-3, 0, (int64_t{1} << 53) + 1});
  RealArray r{};
  cast_integer_array_to_real(&i, &r);
  EXPECT_EQ(sizesOf(r), std::vector<_index_t>{3});
  EXPECT_EQ(valuesOf(r), (std::vector<double>{-3, 0, 9007199254740992.0}));
}

TEST_F(RealArrayTest, PrintMatrix) {
  RealArray m = make({2, 2}, {1, 2, 3, 4});
  // A tab follows each value, including the last in a row.
  EXPECT_EQ(stdoutOf([&] { print_real_matrix(&m); }),
            "2 X 2 matrix:\n"
            "1.000000e+00\t2.000000e+00\t\n"
            "3.000000e+00\t4.000000e+00\t\n");
  // Anything but two dimensions gets a one-line note instead of its elements.
  RealArray v = make({2}, {1, 2});
  EXPECT_EQ(stdoutOf([&] { print_real_matrix(&v); }), "array with 1 dimensions\n");
}

TEST_F(RealArrayTest, PrintArray) {
  struct Case {
    RealArray array;
    const char* text;
  };
  // A vector is printed without a closing newline, while the lines of a matrix each end in one.
  // The 1 x 1 x 2 array comes out as two blocks with the separator between them.
  const Case cases[] = {
      {make({3}, {1, -2, 0.5}), "1.000000e+00, -2.000000e+00, 5.000000e-01"},
      {make({0}, {}), ""},
      {make({2, 2}, {1, 2, 3, 4}), "1.000000e+00, 2.000000e+00\n3.000000e+00, 4.000000e+00\n"},
      // Lines hold the first size's count of elements, one line per entry of
      // the second dimension.
      {make({2, 3}, {1, 2, 3, 4, 5, 6}),
       "1.000000e+00, 2.000000e+00\n3.000000e+00, 4.000000e+00\n5.000000e+00, 6.000000e+00\n"},
      {make({1, 1, 2}, {1, 2}), "1.000000e+00\n\n ================= \n2.000000e+00\n"},
      // Empty matrices and scalars print nothing.
      {make({0, 3}, {}), ""},
      {make({2, 0}, {}), ""},
      {make({}, {5}), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stdoutOf([&] { print_real_array(&c.array); }), c.text);
  }
}

using RealArrayDeathTest = RealArrayTest;

// GoogleTest runs suites whose names end in DeathTest before the others. Each EXPECT_EXIT
// statement runs in a child process, so the arrays of the parent stay as they were, and the
// pattern ^$ demands that nothing was written to stderr.
TEST_F(RealArrayDeathTest, MisuseEndsTheProcessWithoutAMessage) {
  const auto aborted = vux_test::killedByAbort();
  RealArray m23 = make({2, 3}, {1, 2, 3, 4, 5, 6});
  RealArray v2 = make({2}, {1, 2});
  RealArray b14 = make({1, 4}, {1, 2, 3, 4});

  EXPECT_EXIT(
      {
        RealArray d{};
        create_real_array_from_range(&d, 1, 0, 3);
      },
      aborted, "^$");
  EXPECT_EXIT(fill_real_array_from_range(&v2, 1, 0, 3), aborted, "^$");
  // Step 0 makes the count infinite (or NaN for an empty span): stopped
  // before it is converted.
  for (double stop : {3.0, -1.0, 1.0}) {
    // The third argument is the step. The spans give 2 / 0 = infinity, -2 / 0 = minus infinity and
    // 0 / 0 = NaN, so a check that only compares with an upper limit would let some through.
    EXPECT_EXIT(
        {
          RealArray d{};
          range_alloc_real_array(1, stop, 0, &d);
        },
        aborted, "^$")
        << "stop " << stop;
  }
  // The count is finite here but far beyond a 64-bit integer, so it too has to be refused before
  // conversion.
  EXPECT_EXIT(
      {
        RealArray d{};
        range_alloc_real_array(0, 1e300, 1, &d);
      },
      aborted, "^$");
  // Two elements leave no single value to return.
  EXPECT_EXIT(scalar_real_array(&v2), aborted, "^$");
  // A 2 x 3 source needs a 3 x 2 destination; an equal element count is not enough.
  EXPECT_EXIT(
      {
        RealArray same = make({2, 3}, std::vector<double>(6, 0));
        transpose_real_array(&m23, &same);
      },
      aborted, "^$");
  // The allocating form insists on a matrix, whereas transpose_real_array accepts a vector and
  // copies it.
  EXPECT_EXIT(
      {
        RealArray d{};
        transpose_alloc_real_array(&v2, &d);
      },
      aborted, "^$");
  // The 3 names a dimension that 2 x 3 operands don't have; the 2 after the destination is the
  // number of arrays.
  EXPECT_EXIT(
      {
        RealArray d{};
        cat_alloc_real_array(3, &d, 2, {m23, m23});
      },
      aborted, "^$");
  // Along dimension 1 the remaining sizes must agree, and here they are 3 and 4.
  EXPECT_EXIT(
      {
        RealArray d{};
        cat_alloc_real_array(1, &d, 2, {m23, b14});
      },
      aborted, "^$");
  // Two rows plus two rows need a 4 x 3 destination.
  EXPECT_EXIT(
      {
        RealArray tooSmall = make({2, 3}, std::vector<double>(6, 0));
        cat_real_array(1, &tooSmall, 2, {m23, m23});
      },
      aborted, "^$");
  // A matrix has two sizes, so an integer vector of length 3 doesn't fit.
  EXPECT_EXIT(
      {
        IntegerArray sizes = makeIntegers({3}, {0, 0, 0});
        size_real_array(&m23, &sizes);
      },
      aborted, "^$");
  // Stacking would add a sixth dimension to these five-dimensional elements, and that is refused.
  EXPECT_EXIT(
      {
        RealArray five{};
        alloc_real_array(&five, 5, {1, 1, 1, 1, 1});
        RealArray d{};
        array_alloc_real_array(&d, 1, {five});
      },
      aborted, "^$");
}

TEST_F(RealArrayDeathTest, SelectionCountsMustMatch) {
  const auto aborted = vux_test::killedByAbort();
  RealArray m = make({3, 4}, std::vector<double>(12, 0));
  IndexSpec column{};
  create_index_spec(&column, 2, {{1, nullptr, 'W'}, {0, make_index_array(1, {2}), 'S'}});
  // A destination of the right dimension count but the wrong size.
  EXPECT_EXIT(
      {
        RealArray four = make({4}, {0, 0, 0, 0});
        index_real_array(&m, &column, &four);
      },
      aborted, "^$");
  // The element count matches this time, but the selection has one dimension and the destination
  // two.
  EXPECT_EXIT(
      {
        RealArray matrix = make({3, 1}, {0, 0, 0});
        index_real_array(&m, &column, &matrix);
      },
      aborted, "^$");
  // The rule holds for assignment too: the spec selects three places and the source offers two
  // values.
  EXPECT_EXIT(
      {
        RealArray two = make({2}, {1, 2});
        indexed_assign_real_array(&two, &m, &column);
      },
      aborted, "^$");
}

TEST_F(RealArrayDeathTest, ConstructorElementsOfDifferentShapesFailTheirAssertion) {
  RealArray a = make({2}, {1, 2});
  RealArray b = make({3}, {1, 2, 3});
  // The lengths 2 and 3 trip an assertion, which does write to stderr, so the report is matched
  // instead of silence.
  EXPECT_DEATH(
      {
        RealArray d{};
        array_alloc_real_array(&d, 2, {a, b});
      },
      vux_test::assertionReport("util/base_array",
                                "dimsize == elts[i].dim_size[curdim] && \"Dimensions size not same\""));
}

TEST_F(RealArrayDeathTest, PrintingAnInvalidArrayEndsTheProcess) {
  _index_t negative[] = {-1};
  // Put together by hand to get a size of -1; there is no storage behind it. The expected message
  // counts dimensions from 0.
  RealArray invalid{1, negative, nullptr, 0};
  EXPECT_EXIT(print_real_array(&invalid), vux_test::killedByAbort(),
              "^base_array: array dimension size for dimension 0 is -1 < 0!\n$");
}

// Copying into a non-flexible destination of another shape unwinds instead.
TEST_F(RealArrayTest, TransposedVectorIntoAnotherLengthRaises) {
  ThreadData td{};
  // The error unwinds through the calling thread's record, so one must be registered before the
  // call.
  jex_setThreadData(&td);
  RealArray v = make({3}, {1, 2, 3});
  RealArray w = make({2}, {0, 0});
  // Starts as true, so that only a false returned by jex_protect can satisfy the check below.
  bool completed = true;
  const std::string out = stdoutOf([&] {
    // Stderr is captured as well and its text dropped; the message is checked on stdout.
    vux_test::stderrOf([&] {
      completed =
          jex_protect(&td, Protect::Both, kKeepStage, [&] { transpose_real_array(&v, &w); });
    });
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(out,
            "assert            | debug   | Failed to copy array. Dimension sizes are not equal "
            "and destination array is not flexible.\n");
}

}  // namespace
