/*
 * Provides the array operations for real elements: creation, indexing, joining, ranges, reshaping,
 * casts and printing. Many functions only bind the shared typed_array templates to Real; selection
 * by index specification, ranges built from a step, linspace and the casts to and from integers
 * are worked out here. Where a result is allocated, its shape is settled first, then its storage
 * is obtained, and only then are elements written. Preconditions on shapes and steps are expressed
 * through stop_unless.
 */
#include "util/real_array.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "util/base_array.inl"
#include "util/memory_pool.h"

using Real = modelica_real;

namespace {

// Length of the range from start by step up to stop; 0 when it is empty.
int32_t rangeLength(Real start, Real step, Real stop) {
  // The sign of the step decides which way the range runs. A bound that is not a number fails
  // either comparison, so the range counts as empty.
  const bool nonEmpty = step > 0 ? real_le(start, stop) != 0 : real_ge(start, stop) != 0;
  if (!nonEmpty) return 0;
  // The quotient cannot be negative here, so the cast rounds down: from 0 by 0.3 up to 1 is 3.33 +
  // 1, giving the 4 values 0, 0.3, 0.6 and 0.9.
  return static_cast<int32_t>(static_cast<uint64_t>((stop - start) / step + 1));
}

// Each value is the previous one plus the step, so rounding adds up along the range. Computing
// start + i * step instead could change the last digits of the results.
void fillRange(Real* to, int32_t n, Real start, Real step) {
  Real value = start;
  for (int32_t i = 0; i < n; ++i) {
    to[i] = value;
    value += step;
  }
}

// Truncation toward zero as the hardware does it: a value outside the 64-bit
// range, or not a number, becomes the most negative integer.
modelica_integer truncateToInteger(Real x) {
  constexpr Real kLimit = 9223372036854775808.0;  // 2^63
  // Written as a negated range test so that a value that is not a number, for which every
  // comparison is false, is caught too. 2^63 is exact as a double but one too large for the
  // integer, hence the strict upper bound; the cast itself is undefined outside this range.
  if (!(x >= -kLimit && x < kLimit)) return INT64_MIN;
  return static_cast<modelica_integer>(x);
}

}  // namespace

void real_array_create(RealArray* dest, Real* data, int32_t ndims,
                       std::initializer_list<_index_t> sizes) {
  base_array_create(dest, data, ndims, sizes);
}

void simple_alloc_1d_real_array(RealArray* dest, int32_t n) {
  typed_array::simple_alloc_1d<Real>(dest, n);
}

void simple_alloc_2d_real_array(RealArray* dest, int32_t r, int32_t c) {
  typed_array::simple_alloc_2d<Real>(dest, r, c);
}

void alloc_real_array(RealArray* dest, int32_t ndims, std::initializer_list<_index_t> sizes) {
  typed_array::alloc<Real>(dest, ndims, sizes);
}

// The shape has to be in place first; the callers here fill in or clone the dimensions before they
// ask for the storage.
void alloc_real_array_data(RealArray* a) { typed_array::alloc_data<Real>(a); }

void fill_alloc_real_array(RealArray* dest, Real value, int32_t ndims,
                           std::initializer_list<_index_t> sizes) {
  typed_array::fill_alloc<Real>(dest, value, ndims, sizes);
}

void fill_real_array(RealArray* dest, Real value) { typed_array::fill<Real>(dest, value); }

void copy_real_array(const RealArray* source, RealArray* dest) {
  typed_array::copy<Real>(source, dest);
}

void copy_real_array_data_mem(const RealArray* source, Real* dest) {
  typed_array::copy_data_mem<Real>(source, dest);
}

Real* calc_real_index(int ndims, const _index_t* idx_vec, const RealArray* arr) {
  return typed_array::calc_index<Real>(ndims, idx_vec, arr);
}

Real* calc_real_index_va(const RealArray* source, int ndims,
                         std::initializer_list<_index_t> subscripts) {
  return typed_array::calc_index_va<Real>(source, ndims, subscripts);
}

void put_real_element(Real value, int i, RealArray* dest) {
  typed_array::put_element<Real>(value, i, dest);
}

void put_real_matrix_element(Real value, int r, int c, RealArray* dest) {
  typed_array::put_matrix_element<Real>(value, r, c, dest);
}

void simple_indexed_assign_real_array1(const RealArray* source, int i, RealArray* dest) {
  typed_array::simple_indexed_assign1<Real>(source, i, dest);
}

void simple_indexed_assign_real_array2(const RealArray* source, int i, int j, RealArray* dest) {
  typed_array::simple_indexed_assign2<Real>(source, i, j, dest);
}

// Copies the selected elements of source one after another into dest, whose shape must already
// match the selection. index_alloc_real_array is the variant that prepares dest itself.
void index_real_array(const RealArray* source, const IndexSpec* source_spec, RealArray* dest) {
  stop_unless(base_array_ok(source));
  stop_unless(base_array_ok(dest));
  stop_unless(index_spec_ok(source_spec));
  stop_unless(index_spec_fit_base_array(source_spec, source));
  // An empty one-dimensional result has nothing to receive, so the dimension count and the walk
  // are skipped.
  if (dest->ndims == 1 && dest->dim_size[0] == 0) return;
  int resultDims = 0;
  for (_index_t i = 0; i < source_spec->ndims; ++i) {
    // A size of 0 in the specification marks a dimension that does not appear in the result. With
    // three dimensions of which one has size 0, dest must have two; if all have size 0, it must
    // still have one.
    if (source_spec->dim_size[i] != 0) ++resultDims;
  }
  stop_unless(dest->ndims == (resultDims > 0 ? resultDims : 1));

  _index_t* idx = typed_array::zeroed_positions(source->ndims);
  const _index_t* extents = typed_array::selection_extents(source_spec, source);
  const Real* from = typed_array::elements<Real>(source);
  Real* to = typed_array::elements<Real>(dest);
  const int32_t count = base_array_nr_of_elements(dest);
  int32_t j = 0;
  typed_array::for_each_position(source->ndims, idx, extents, [&] {
    // Checked before each store, so a selection larger than dest is noticed before anything is
    // written past its end; the check after the walk covers one that is too small.
    stop_unless(j < count);
    to[j++] = from[calc_base_index_spec(source->ndims, idx, source, source_spec)];
  });
  stop_unless(j == count);
}

// The order matters: the storage is sized from the shape, and index_real_array checks dest against
// the selection before copying.
void index_alloc_real_array(const RealArray* source, const IndexSpec* source_spec,
                            RealArray* dest) {
  index_alloc_base_array_size(source, source_spec, dest);
  alloc_real_array_data(dest);
  index_real_array(source, source_spec, dest);
}

void indexed_assign_real_array(const RealArray* source, RealArray* dest,
                               const IndexSpec* dest_spec) {
  typed_array::indexed_assign<Real>(source, dest, dest_spec);
}

void simple_index_real_array1(const RealArray* source, int i, RealArray* dest) {
  typed_array::simple_index1<Real>(source, i, dest);
}

void simple_index_real_array2(const RealArray* source, int i, int j, RealArray* dest) {
  typed_array::simple_index2<Real>(source, i, j, dest);
}

// Picks one entry along the first dimension, so the result loses that dimension: a 3 x 4 x 5
// source gives a 4 x 5 result. The shape fields of dest are set here and need no values
// beforehand.
void simple_index_alloc_real_array1(const RealArray* source, int i, RealArray* dest) {
  stop_unless(base_array_ok(source) && source->ndims >= 1);
  dest->ndims = source->ndims - 1;
  dest->dim_size = size_alloc(dest->ndims);
  stop_unless(dest->dim_size != nullptr);
  for (int32_t k = 0; k < dest->ndims; ++k) dest->dim_size[k] = source->dim_size[k + 1];
  dest->flexible = 0;
  alloc_real_array_data(dest);
  simple_index_real_array1(source, i, dest);
}

void array_real_array(RealArray* dest, int n, std::initializer_list<RealArray> elts) {
  typed_array::array<Real>(dest, n, elts);
}

void array_alloc_real_array(RealArray* dest, int n, std::initializer_list<RealArray> elts) {
  typed_array::array_alloc<Real>(dest, n, elts);
}

void array_alloc_scalar_real_array(RealArray* dest, int n, std::initializer_list<Real> values) {
  typed_array::array_alloc_scalar<Real>(dest, n, values);
}

void cat_real_array(int k, RealArray* dest, int n, std::initializer_list<RealArray> elts) {
  typed_array::cat<Real>(k, dest, n, elts);
}

void cat_alloc_real_array(int k, RealArray* dest, int n, std::initializer_list<RealArray> elts) {
  typed_array::cat_alloc<Real>(k, dest, n, elts);
}

void range_alloc_real_array(Real start, Real stop, Real inc, RealArray* dest) {
  stop_unless(inc != 0);
  // The step count is kept as a double until it is checked. From 1 to 2 by 0.25 it is 4, giving 5
  // elements; -1 stands for an empty range and gives 0. A quotient that is not a number fails the
  // check below as well.
  const double steps = floor((stop - start) / inc);
  // A range that would end before it starts is not one the callers make;
  // the count must fit before it is converted.
  stop_unless(steps >= -1 && steps < INT32_MAX);
  const int32_t n = static_cast<int32_t>(steps) + 1;
  simple_alloc_1d_real_array(dest, n);
  range_real_array(start, stop, inc, dest);
}

void range_real_array(Real start, Real stop, Real inc, RealArray* dest) {
  typed_array::range<Real>(start, stop, inc, dest);
}

// Takes the step before the stop, whereas range_alloc_real_array takes the stop first. A range
// that runs against its step gives an empty array here, however far apart the bounds are.
void create_real_array_from_range(RealArray* dest, Real start, Real step, Real stop) {
  stop_unless(step != 0);
  const int32_t n = rangeLength(start, step, stop);
  simple_alloc_1d_real_array(dest, n);
  fillRange(typed_array::elements<Real>(dest), n, start, step);
}

// Writes into storage the caller already has and does not compare sizes: dest must hold at least
// as many elements as rangeLength yields for the same bounds.
void fill_real_array_from_range(RealArray* dest, Real start, Real step, Real stop) {
  stop_unless(step != 0);
  fillRange(typed_array::elements<Real>(dest), rangeLength(start, step, stop), start, step);
}

// The answer is a Real, 1.0 or 0.0, which is why rangeLength compares it with 0.
Real real_le(Real x, Real y) { return x <= y ? 1.0 : 0.0; }

Real real_ge(Real x, Real y) { return x >= y ? 1.0 : 0.0; }

void linspace_real_array(Real x1, Real x2, int n, RealArray* dest) {
  // Fewer than two points leave dest untouched; with n equal to 1 the divisor n - 1 below would be
  // zero.
  if (n < 2) return;
  Real* to = typed_array::elements<Real>(dest);
  // Multiplying before dividing keeps the fraction from being lost to a rounded step width. From 0
  // to 1 with n = 5 the values are 0, 0.25, 0.5, 0.75 and 1.
  for (int i = 0; i < n; ++i) to[i] = x1 + i * (x2 - x1) / (n - 1);
}

void promote_real_array(const RealArray* a, int n, RealArray* dest) {
  typed_array::promote<Real>(a, n, dest);
}

void promote_alloc_real_array(const RealArray* a, int n, RealArray* dest) {
  typed_array::promote_alloc<Real>(a, n, dest);
}

void promote_scalar_real_array(Real s, int n, RealArray* dest) {
  typed_array::promote_scalar<Real>(s, n, dest);
}

// Only the shape of a is needed, so the template takes no element type.
void size_real_array(const RealArray* a, IntegerArray* dest) {
  typed_array::size_of_dimensions(a, dest);
}

Real scalar_real_array(const RealArray* a) { return typed_array::scalar<Real>(a); }

void vector_real_array(const RealArray* a, RealArray* dest) { typed_array::vector<Real>(a, dest); }

void vector_real_scalar(Real a, RealArray* dest) { typed_array::vector_scalar<Real>(a, dest); }

void matrix_real_array(const RealArray* a, RealArray* dest) { typed_array::matrix<Real>(a, dest); }

void matrix_real_scalar(Real a, RealArray* dest) { typed_array::matrix_scalar<Real>(a, dest); }

void transpose_real_array(const RealArray* a, RealArray* dest) {
  typed_array::transpose<Real>(a, dest);
}

void transpose_alloc_real_array(const RealArray* a, RealArray* dest) {
  typed_array::transpose_alloc<Real>(a, dest);
}

void convert_alloc_real_array_to_f77(const RealArray* a, RealArray* dest) {
  typed_array::convert_to_f77<Real>(a, dest);
}

void convert_alloc_real_array_from_f77(RealArray* a, RealArray* dest) {
  typed_array::convert_from_f77<Real>(a, dest);
}

// dest gets the shape of a and fresh storage. Integers beyond 2^53 in magnitude may be rounded,
// since a double cannot hold all of them exactly.
void cast_integer_array_to_real(const IntegerArray* a, RealArray* dest) {
  clone_base_array_spec(a, dest);
  alloc_real_array_data(dest);
  const modelica_integer* from = typed_array::elements<modelica_integer>(a);
  Real* to = typed_array::elements<Real>(dest);
  const int32_t n = base_array_nr_of_elements(a);
  for (int32_t i = 0; i < n; ++i) to[i] = static_cast<Real>(from[i]);
}

// Storage comes from the integer allocator, because dest holds integers although its shape is
// cloned from a real array. Fractions are cut off, not rounded: 2.9 becomes 2 and -2.9 becomes -2.
void cast_real_array_to_integer(const RealArray* a, IntegerArray* dest) {
  clone_base_array_spec(a, dest);
  alloc_integer_array_data(dest);
  const Real* from = typed_array::elements<Real>(a);
  modelica_integer* to = typed_array::elements<modelica_integer>(dest);
  const int32_t n = base_array_nr_of_elements(a);
  for (int32_t i = 0; i < n; ++i) to[i] = truncateToInteger(from[i]);
}

void print_real_matrix(const RealArray* source) {
  typed_array::print_matrix<Real>(source, [](Real x) { printf("%e\t", x); });
}

// The first callback writes a separator after the value and the second writes the value alone;
// both use the same number format, so 1.5 appears as 1.500000e+00 either way.
void print_real_array(const RealArray* source) {
  typed_array::print_array<Real>(
      source, [](Real x) { printf("%e, ", x); }, [](Real x) { printf("%e", x); });
}
