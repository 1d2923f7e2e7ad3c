/*
 * Checks the operations on real arrays: element-wise arithmetic, products, special matrices,
 * powers and reductions, in forms that fill a given destination and forms that allocate their
 * result. Most tests build small arrays, run a table of calls and compare sizes and values
 * exactly, with elements listed row by row. Destinations are often filled with a marker value
 * first, so an element left unwritten shows up. Division by zero is expected to unwind through a
 * thread record, while wrong shapes and invalid arrays must end the process, which the death tests
 * check.
 */
#include "util/real_array_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/aborted.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/raised_output.h"
#include "tests/util/array_fixture.h"
#include "util/errors.h"
#include "util/log_stream.h"
#include "util/memory_pool.h"

using vux_test::stdoutOf;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class RealArrayOpsTest : public vux_test::ArrayTest<double> {};

// Element-wise operations, in place and allocating; the allocating forms
// take a's shape.
TEST_F(RealArrayOpsTest, ElementWiseOperations) {
  const RealArray a = make({2, 2}, {1, -2, 3, 4});
  // The 0 at the end makes 4 / 0 part of the division cases; it must give infinity, since this
  // division raises nothing.
  const RealArray b = make({2, 2}, {10, 20, 30, 0});
  struct Case {
    const char* what;
    std::function<RealArray()> run;
    std::vector<double> expected;
  };
  // Turns an operation that fills a destination into one that returns an array, so both forms fit
  // the same table. The -9 elements reveal any position the operation skips.
  auto inPlace = [](auto operation) {
    return [operation] {
      RealArray dest = make({2, 2}, {-9, -9, -9, -9});
      operation(&dest);
      return dest;
    };
  };
  const Case cases[] = {
      {"add", inPlace([&](RealArray* d) { add_real_array(&a, &b, d); }), {11, 18, 33, 4}},
      {"add_alloc", [&] { return add_alloc_real_array(&a, &b); }, {11, 18, 33, 4}},
      {"sub", inPlace([&](RealArray* d) { sub_real_array(&a, &b, d); }), {-9, -22, -27, 4}},
      {"sub_alloc", [&] { return sub_alloc_real_array(&a, &b); }, {-9, -22, -27, 4}},
      {"mul", inPlace([&](RealArray* d) { mul_real_array(&a, &b, d); }), {10, -40, 90, 0}},
      {"mul_alloc", [&] { return mul_alloc_real_array(&a, &b); }, {10, -40, 90, 0}},
      {"div", inPlace([&](RealArray* d) { div_real_array(&a, &b, d); }), {0.1, -0.1, 0.1, kInf}},
      {"div_alloc", [&] { return div_alloc_real_array(&a, &b); }, {0.1, -0.1, 0.1, kInf}},
      {"mul_scalar",
       inPlace([&](RealArray* d) { mul_scalar_real_array(3, &a, d); }),
       {3, -6, 9, 12}},
      {"mul_alloc_scalar", [&] { return mul_alloc_scalar_real_array(3, &a); }, {3, -6, 9, 12}},
      {"mul_array_scalar",
       inPlace([&](RealArray* d) { mul_real_array_scalar(&a, 3, d); }),
       {3, -6, 9, 12}},
      {"mul_alloc_array_scalar",
       [&] { return mul_alloc_real_array_scalar(&a, 3); },
       {3, -6, 9, 12}},
      {"div_array_scalar",
       inPlace([&](RealArray* d) { div_real_array_scalar(&a, 4, d); }),
       {0.25, -0.5, 0.75, 1}},
      {"div_alloc_array_scalar",
       [&] { return div_alloc_real_array_scalar(&a, 4); },
       {0.25, -0.5, 0.75, 1}},
      {"div_array_scalar by zero",
       inPlace([&](RealArray* d) { div_real_array_scalar(&a, 0, d); }),
       {kInf, -kInf, kInf, kInf}},
      {"div_scalar_array",
       inPlace([&](RealArray* d) { div_scalar_real_array(12, &a, d); }),
       {12, -6, 4, 3}},
      {"div_alloc_scalar_array",
       [&] { return div_alloc_scalar_real_array(12, &a); },
       {12, -6, 4, 3}},
      {"add_alloc_array_scalar",
       [&] { return add_alloc_real_array_scalar(&a, 0.5); },
       {1.5, -1.5, 3.5, 4.5}},
      {"sub_alloc_scalar_array",
       [&] { return sub_alloc_scalar_real_array(1, &a); },
       {0, 3, -2, -3}},
      {"pow", inPlace([&](RealArray* d) { pow_real_array_scalar(&a, 2, d); }), {1, 4, 9, 16}},
      {"pow_alloc", [&] { return pow_alloc_real_array_scalar(&a, 3); }, {1, -8, 27, 64}},
  };
  for (const Case& c : cases) {
    const RealArray result = c.run();
    EXPECT_EQ(sizesOf(result), (std::vector<_index_t>{2, 2})) << c.what;
    // Exact comparison works even for 0.1: 1 / 10 and 3 / 30 are each rounded once, to the double
    // that the literal denotes.
    EXPECT_EQ(valuesOf(result), c.expected) << c.what;
  }

  RealArray v = make({3}, {1, 2, 3});
  RealArray w = make({3}, {10, 20, 30});
  EXPECT_EQ(valuesOf(add_alloc_real_array(&v, &w)), (std::vector<double>{11, 22, 33}));
  RealArray two = make({2}, {1, 2});
  EXPECT_EQ(valuesOf(sub_alloc_scalar_real_array(1, &two)), (std::vector<double>{0, -1}));
}

// Element loops run over the first operand's count and check nothing: a
// longer second operand or destination is simply not read or written past it.
TEST_F(RealArrayOpsTest, ElementLoopsRunOverTheFirstOperand) {
  RealArray a = make({2}, {1, 2});
  RealArray longer = make({3}, {10, 20, 30});
  RealArray dest = make({3}, {-1, -1, -1});
  add_real_array(&a, &longer, &dest);
  EXPECT_EQ(valuesOf(dest), (std::vector<double>{11, 22, -1}));
  double memory[3] = {-1, -1, -1};
  // Writes to bare memory with no array descriptor, so the caller must provide room for as many
  // elements as the first operand has.
  sub_real_array_data_mem(&a, &longer, memory);
  EXPECT_EQ(std::vector<double>(memory, memory + 3), (std::vector<double>{-9, -18, -1}));
}

TEST_F(RealArrayOpsTest, NegationInPlaceAndIntoANewArray) {
  RealArray a = make({3}, {1, -2, 0});
  RealArray negated{};
  usub_alloc_real_array(&a, &negated);
  // The descriptor starts out empty; the call has to give it storage of its own, or negating would
  // overwrite the operand.
  EXPECT_NE(negated.data, a.data);
  EXPECT_EQ(valuesOf(negated), (std::vector<double>{-1, 2, 0}));
  // -0.0 equals 0.0, so the comparison above cannot tell them apart. The sign bit shows a true
  // negation, because 0 - 0 would give +0.
  EXPECT_TRUE(std::signbit(valuesOf(negated)[2]));
  usub_real_array(&a);
  EXPECT_EQ(valuesOf(a), (std::vector<double>{-1, 2, 0}));
}

// Results of the allocating forms: sizes from the slot that may hold
// references, numbers from the pointer-free one.
TEST_F(RealArrayOpsTest, AllocatedResultsTakeStorageFromThePointerFreeSlot) {
  RealArray m = make({2, 3}, {1, 2, 3, 4, 5, 6});
  RealArray v = make({3}, {1, 1, 1});
  // Replaced only after the operands are built, so from here on the requests come from the calls
  // under test.
  vux_alloc_interface.malloc = recordingSlot1;
  vux_alloc_interface.malloc_atomic = recordingSlot2;
  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<std::pair<int, size_t>> expected;
  };
  // Each pair is a slot and a byte count. Sizes take 8 bytes per dimension and numbers 8 per
  // element: a 2 x 3 result asks slot 1 for 16 bytes and slot 2 for 48. Matrix times vector yields
  // a vector of 2, hence 8 and 16.
  const Case cases[] = {
      {"add_alloc", [&] { add_alloc_real_array(&m, &m); }, {{1, 16}, {2, 48}}},
      {"division_alloc",
       [&] { division_alloc_real_array_scalar(nullptr, &m, 2, "s"); },
       {{1, 16}, {2, 48}}},
      {"smart product", [&] { mul_alloc_real_matrix_product_smart(&m, &v); }, {{1, 8}, {2, 16}}},
      {"outer product",
       [&] {
         RealArray d{};
         outer_product_alloc_real_array(&v, &v, &d);
       },
       {{1, 16}, {2, 72}}},
      {"identity",
       [&] {
         RealArray d{};
         identity_alloc_real_array(2, &d);
       },
       {{1, 16}, {2, 32}}},
  };
  for (const Case& c : cases) {
    slotRequests.clear();
    c.run();
    std::vector<std::pair<int, size_t>> got = slotRequests;
    // Sorted so that the test does not depend on which of the two blocks is requested first.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

class RealArrayDivisionTest : public RealArrayOpsTest {
 protected:
  // Handed to the division functions as an argument; a zero divisor unwinds to the point set on
  // this record.
  ThreadData td{};

  // Output of `body`, which must end by unwinding to a point on `td`.
  template <class Body>
  std::string raisedOutput(Body&& body) {
    return vux_test::raisedOutput(&td, body);
  }
};

TEST_F(RealArrayDivisionTest, NonZeroDivisorsDivideEveryElement) {
  RealArray a = make({3}, {1, -4, 6});
  EXPECT_EQ(valuesOf(division_alloc_real_array_scalar(&td, &a, 2, "s")),
            (std::vector<double>{0.5, -2, 3}));
  // Not a number is not zero.
  const std::vector<double> byNaN = valuesOf(division_alloc_real_array_scalar(&td, &a, kNaN, "s"));
  // NaN differs even from itself, so the elements are tested with isnan instead of being compared
  // with a list.
  EXPECT_TRUE(std::all_of(byNaN.begin(), byNaN.end(), [](double x) { return std::isnan(x); }));
  RealArray dest = make({3}, {0, 0, 0});
  division_real_array_scalar(&td, &a, -1, &dest, "s");
  EXPECT_EQ(valuesOf(dest), (std::vector<double>{-1, 4, -6}));
}

TEST_F(RealArrayDivisionTest, ZeroDivisorRaisesAfterTheDivisionText) {
  // The warning is expected on this stream, so the stream is switched on before the call.
  useStream[LOG_STDOUT] = 1;
  RealArray a = make({3}, {1, 2, 3});
  // Warning first, then its source position, then the assert text. The source line is left open,
  // so edits to the library do not break the test; regex_match still requires the whole output to
  // fit.
  const std::regex expected(
      "stdout            \\| warning \\| division by zero in partial equation: x - y\n"
      "\\|                 \\| \\|       \\| \\[line\\] [0-9]+ \\| \\[file\\] util/real_array\n"
      "assert            \\| debug   \\| division by zero\n");
  // -0.0 compares equal to 0, so it must raise as well.
  for (double zero : {0.0, -0.0}) {
    const std::string out =
        raisedOutput([&] { division_alloc_real_array_scalar(&td, &a, zero, "x - y"); });
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
  }
  RealArray dest = make({3}, {-1, -1, -1});
  const std::string out =
      raisedOutput([&] { division_real_array_scalar(&td, &a, 0, &dest, "x - y"); });
  EXPECT_TRUE(std::regex_match(out, expected)) << out;
  // The markers survive: the divisor is found to be zero before the first element is written.
  EXPECT_EQ(valuesOf(dest), (std::vector<double>{-1, -1, -1}));
}

// A zero divisor matters only once there is an element to divide. With none, the call returns
// normally, prints nothing and gives an empty array of the same shape.
TEST_F(RealArrayDivisionTest, EmptyArrayNeverMeetsTheDivisor) {
  useStream[LOG_STDOUT] = 1;
  RealArray empty = make({0}, {});
  RealArray result{};
  const std::string out =
      stdoutOf([&] { result = division_alloc_real_array_scalar(&td, &empty, 0, "s"); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(sizesOf(result), std::vector<_index_t>{0});
}

TEST_F(RealArrayOpsTest, ScalarAndMatrixProducts) {
  RealArray u = make({3}, {1, 2, 3});
  RealArray w = make({3}, {4, -5, 6});
  EXPECT_EQ(mul_real_scalar_product(&u, &w), 12);
  // Accumulated in storage order from zero: the 1 is lost against 1e16.
  RealArray big = make({3}, {1e16, 1, -1e16});
  RealArray ones = make({3}, {1, 1, 1});
  // Reordering the terms or compensating for rounding would give 1, so this pins the plain
  // left-to-right sum.
  EXPECT_EQ(mul_real_scalar_product(&big, &ones), 0);

  RealArray m23 = make({2, 3}, {1, 2, 3, 4, 5, 6});
  RealArray m32 = make({3, 2}, {1, 0, 0, 1, 2, 2});
  RealArray p = make({2, 2}, {0, 0, 0, 0});
  mul_real_matrix_product(&m23, &m32, &p);
  // The first element is row 1 2 3 times column 1 0 2: 1 + 0 + 6 = 7.
  EXPECT_EQ(valuesOf(p), (std::vector<double>{7, 8, 16, 17}));

  RealArray mv = make({2}, {0, 0});
  mul_real_matrix_vector(&m23, &w, &mv);
  EXPECT_EQ(valuesOf(mv), (std::vector<double>{12, 27}));
  RealArray vm = make({3}, {0, 0, 0});
  RealArray two = make({2}, {1, 2});
  mul_real_vector_matrix(&two, &m23, &vm);
  // The vector acts as a row: the first element is 1 * 1 + 2 * 4 = 9, one result per matrix
  // column.
  EXPECT_EQ(valuesOf(vm), (std::vector<double>{9, 12, 15}));
}

// The allocating product picks its kind from the operands' dimension counts.
TEST_F(RealArrayOpsTest, SmartProductFollowsTheDimensionCounts) {
  RealArray m23 = make({2, 3}, {1, 2, 3, 4, 5, 6});
  RealArray m32 = make({3, 2}, {1, 0, 0, 1, 2, 2});
  RealArray v2 = make({2}, {1, 2});
  RealArray v3 = make({3}, {1, 1, 1});
  struct Case {
    const char* what;
    const RealArray* a;
    const RealArray* b;
    std::vector<_index_t> sizes;
    std::vector<double> values;
  };
  // The result drops the dimension that the vector operand lacks: 2 x 3 times a vector of 3 gives
  // a vector of 2. Two vectors or a scalar operand have no product here and abort, as the death
  // test below shows.
  const Case cases[] = {
      {"matrix * matrix", &m23, &m32, {2, 2}, {7, 8, 16, 17}},
      {"matrix * vector", &m23, &v3, {2}, {6, 15}},
      {"vector * matrix", &v2, &m23, {3}, {9, 12, 15}},
  };
  for (const Case& c : cases) {
    const RealArray r = mul_alloc_real_matrix_product_smart(c.a, c.b);
    EXPECT_EQ(sizesOf(r), c.sizes) << c.what;
    EXPECT_EQ(valuesOf(r), c.values) << c.what;
  }
}

TEST_F(RealArrayOpsTest, OuterAndCrossProductsAndTheSkewMatrix) {
  RealArray a = make({2}, {1, 2});
  RealArray b = make({3}, {3, 4, 5});
  RealArray outer{};
  outer_product_alloc_real_array(&a, &b, &outer);
  EXPECT_EQ(sizesOf(outer), (std::vector<_index_t>{2, 3}));
  EXPECT_EQ(valuesOf(outer), (std::vector<double>{3, 4, 5, 6, 8, 10}));
  RealArray into = make({3, 2}, std::vector<double>(6, 0));
  // Swapping the operands gives the transpose, a 3 x 2 matrix, so a mix-up of rows and columns
  // would show.
  outer_product_real_array(&b, &a, &into);
  EXPECT_EQ(valuesOf(into), (std::vector<double>{3, 6, 4, 8, 5, 10}));

  struct Case {
    std::vector<double> x, y, cross;
  };
  // Swapping the unit vectors flips the sign of the result. In the last case the first element is
  // 2 * 6 - 3 * 5 = -3.
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
  };
  for (const Case& c : cases) {
    RealArray x = make({3}, c.x);
    RealArray y = make({3}, c.y);
    RealArray z{};
    cross_alloc_real_array(&x, &y, &z);
    EXPECT_EQ(sizesOf(z), std::vector<_index_t>{3});
    EXPECT_EQ(valuesOf(z), c.cross);
    RealArray inPlace = make({3}, {0, 0, 0});
    cross_real_array(&x, &y, &inPlace);
    EXPECT_EQ(valuesOf(inPlace), c.cross);
  }

  RealArray x = make({3}, {1, 2, 3});
  RealArray skew = make({3, 3}, std::vector<double>(9, 7));
  skew_real_array(&x, &skew);
  // Multiplying this matrix by a vector y gives the cross product of x and y. With y = 4 5 6 the
  // first row gives -3 * 5 + 2 * 6 = -3, as in the table above. The diagonal must be written too,
  // since the array was filled with 7.
  EXPECT_EQ(valuesOf(skew), (std::vector<double>{0, -3, 2, 3, 0, -1, -2, 1, 0}));
}

TEST_F(RealArrayOpsTest, IdentityDiagonalAndSymmetricMatrices) {
  // Filled with 7 so that the zeros off the diagonal have to be written and cannot be left over.
  RealArray id = make({3, 3}, std::vector<double>(9, 7));
  identity_real_array(3, &id);
  EXPECT_EQ(valuesOf(id), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  RealArray newId{};
  identity_alloc_real_array(2, &newId);
  EXPECT_EQ(sizesOf(newId), (std::vector<_index_t>{2, 2}));
  EXPECT_EQ(valuesOf(newId), (std::vector<double>{1, 0, 0, 1}));

  RealArray v = make({2}, {4, -5});
  RealArray diag = make({2, 2}, {7, 7, 7, 7});
  diagonal_real_array(&v, &diag);
  EXPECT_EQ(valuesOf(diag), (std::vector<double>{4, 0, 0, -5}));
  RealArray newDiag{};
  diagonal_alloc_real_array(&v, &newDiag);
  EXPECT_EQ(sizesOf(newDiag), (std::vector<_index_t>{2, 2}));
  EXPECT_EQ(valuesOf(newDiag), (std::vector<double>{4, 0, 0, -5}));

  RealArray m = make({2, 2}, {1, 2, 3, 4});
  RealArray sym = make({2, 2}, {0, 0, 0, 0});
  symmetric_real_array(&m, &sym);
  // The upper triangle is mirrored into the lower one: the 2 replaces the 3, whose value is
  // dropped.
  EXPECT_EQ(valuesOf(sym), (std::vector<double>{1, 2, 2, 4}));
  RealArray m3 = make({3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // Source and destination may be the same array: the elements being read, on and above the
  // diagonal, keep their values.
  symmetric_real_array(&m3, &m3);
  EXPECT_EQ(valuesOf(m3), (std::vector<double>{1, 2, 3, 2, 5, 6, 3, 6, 9}));
}

// Powers up to 5 cover both parities of the alternation between the result
// and the temporary: a power left in the temporary would show as a wrong one.
TEST_F(RealArrayOpsTest, MatrixPower) {
  RealArray a = make({2, 2}, {1, 2, 3, 4});
  struct Case {
    modelica_integer n;
    std::vector<double> power;
  };
  // Power 0 is the identity matrix. Power 2 starts with 1 * 1 + 2 * 3 = 7.
  const Case cases[] = {
      {0, {1, 0, 0, 1}},      {1, {1, 2, 3, 4}},         {2, {7, 10, 15, 22}},
      {3, {37, 54, 81, 118}}, {4, {199, 290, 435, 634}}, {5, {1069, 1558, 2337, 3406}},
  };
  for (const Case& c : cases) {
    // Both forms must agree with the table; the -1 elements show whether the result really ends up
    // in the destination.
    RealArray dest = make({2, 2}, {-1, -1, -1, -1});
    exp_real_array(&a, c.n, &dest);
    EXPECT_EQ(sizesOf(dest), (std::vector<_index_t>{2, 2})) << "n = " << c.n;
    EXPECT_EQ(valuesOf(dest), c.power) << "n = " << c.n;
    const RealArray allocated = exp_alloc_real_array(&a, c.n);
    EXPECT_EQ(valuesOf(allocated), c.power) << "n = " << c.n;
  }
  // The loop above ran on the same operand each time, so the operand must come through unchanged.
  EXPECT_EQ(valuesOf(a), (std::vector<double>{1, 2, 3, 4}));

  RealArray shear = make({2, 2}, {1, 1, 0, 1});
  RealArray cube = make({2, 2}, {0, 0, 0, 0});
  exp_real_array(&shear, 3, &cube);
  EXPECT_EQ(valuesOf(cube), (std::vector<double>{1, 3, 0, 1}));
}

TEST_F(RealArrayOpsTest, Reductions) {
  struct Case {
    RealArray array;
    double max, min, sum, product;
  };
  // An array without dimensions holds one element, and one with a zero size holds none, whatever
  // its other sizes. Sum and product of no elements are 0 and 1. In the last case the product
  // reaches infinity at the second factor, and the small third factor cannot bring it back.
  const Case cases[] = {
      {make({2, 2}, {3, -7, 5, 2}), 5, -7, 3, -210},
      {make({}, {-4.5}), -4.5, -4.5, -4.5, -4.5},
      {make({0}, {}), 2.2250738585072014e-308, 1.7976931348623157e308, 0, 1},
      {make({2, 0}, {}), 2.2250738585072014e-308, 1.7976931348623157e308, 0, 1},
      // In storage order: 1e16 + 1 rounds back to 1e16, 1e308 * 10 overflows.
      {make({3}, {1e16, 1, -1e16}), 1e16, -1e16, 0, -1e32},
      {make({3}, {1e308, 10, 1e-308}), 1e308, 1e-308, 1e308, kInf},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(max_real_array(&c.array), c.max);
    EXPECT_EQ(min_real_array(&c.array), c.min);
    EXPECT_EQ(sum_real_array(&c.array), c.sum);
    EXPECT_EQ(product_real_array(&c.array), c.product);
  }
  // A NaN only wins from the front.
  RealArray late = make({3}, {1, kNaN, 3});
  // Comparisons with NaN are false, so a NaN met later never replaces the value found so far,
  // while a NaN in first place is never replaced.
  EXPECT_EQ(max_real_array(&late), 3);
  EXPECT_EQ(min_real_array(&late), 1);
  RealArray early = make({2}, {kNaN, 1});
  EXPECT_TRUE(std::isnan(max_real_array(&early)));
}

using RealArrayOpsDeathTest = RealArrayOpsTest;

TEST_F(RealArrayOpsDeathTest, CheckedShapesEndTheProcessWithoutAMessage) {
  const auto aborted = vux_test::killedByAbort();
  RealArray v2 = make({2}, {1, 2});
  RealArray v3 = make({3}, {1, 2, 3});
  RealArray m22 = make({2, 2}, {1, 2, 3, 4});
  RealArray m23 = make({2, 3}, {1, 2, 3, 4, 5, 6});
  RealArray m33 = make({3, 3}, std::vector<double>(9, 0));
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  // Unlike add_real_array, these operations check shapes before they work. pow_real_array_scalar
  // compares element counts, identity_real_array wants a square matrix of the given size, and a
  // power needs a square operand and a matching destination. The check also applies to power 0,
  // where the operand's values would not matter.
  const Case cases[] = {
      {"pow into fewer elements", [&] { pow_real_array_scalar(&v3, 2, &v2); }},
      {"smart product of two vectors", [&] { mul_alloc_real_matrix_product_smart(&v2, &v2); }},
      {"smart product of a scalar",
       [&] {
         RealArray s = make({}, {1});
         mul_alloc_real_matrix_product_smart(&s, &m22);
       }},
      {"cross of a vector of 2",
       [&] {
         RealArray d = make({3}, {0, 0, 0});
         cross_real_array(&v2, &v3, &d);
       }},
      {"cross into a matrix", [&] { cross_real_array(&v3, &v3, &m33); }},
      {"cross_alloc of a vector of 2",
       [&] {
         RealArray d{};
         cross_alloc_real_array(&v3, &v2, &d);
       }},
      {"identity of another size", [&] { identity_real_array(2, &m33); }},
      {"identity into a vector", [&] { identity_real_array(1, &v2); }},
      {"diagonal of a matrix", [&] { diagonal_real_array(&m22, &m22); }},
      {"diagonal into another size", [&] { diagonal_real_array(&v2, &m33); }},
      {"diagonal_alloc of a matrix",
       [&] {
         RealArray d{};
         diagonal_alloc_real_array(&m22, &d);
       }},
      {"negative power", [&] { exp_real_array(&m22, -1, &m22); }},
      {"power of a 2 x 3 matrix",
       [&] {
         RealArray d = make({2, 3}, std::vector<double>(6, 0));
         exp_real_array(&m23, 2, &d);
       }},
      {"power into another size", [&] { exp_real_array(&m22, 2, &m33); }},
      {"power_alloc of a vector", [&] { exp_alloc_real_array(&v2, 0); }},
  };
  for (const Case& c : cases) {
    // Each call runs in a child process, so an abort ends only the child. The pattern "^$"
    // requires that nothing was written to stderr.
    EXPECT_EXIT(c.run(), aborted, "^$") << c.what;
  }
}

TEST_F(RealArrayOpsDeathTest, InvalidOperandsEndTheProcessAfterTheirText) {
  _index_t negative[] = {-2};
  // One dimension of size -2 and no data at all: the size has to be rejected before an element is
  // read.
  RealArray invalid{1, negative, nullptr, 0};
  RealArray v = make({2}, {1, 2});
  const char* text = "^base_array: array dimension size for dimension 0 is -2 < 0!\n$";
  const auto aborted = vux_test::killedByAbort();
  // The reductions must report the bad size instead of treating the array as empty and returning
  // their start value.
  EXPECT_EXIT(max_real_array(&invalid), aborted, text);
  EXPECT_EXIT(min_real_array(&invalid), aborted, text);
  EXPECT_EXIT(sum_real_array(&invalid), aborted, text);
  EXPECT_EXIT(product_real_array(&invalid), aborted, text);
  EXPECT_EXIT(
      {
        RealArray d{};
        outer_product_alloc_real_array(&invalid, &v, &d);
      },
      aborted, text);
}

}  // namespace
