/*
 * Provides the operations on arrays of 64-bit integers: allocation, indexing, ranges, elementwise
 * arithmetic, matrix products and printing. Many functions forward to the typed_array templates
 * with Integer as element type, adding shape or count checks where these are needed, while ranges,
 * integer division and index selection are worked out here. The alloc variants spelled out here
 * first give the destination its shape and storage, then call the plain variant, which expects
 * both to exist. The same storage can also hold packed 32-bit slots; packing in place changes no
 * field of the array, so the caller must know which form the data is in.
 */
#include "util/integer_array.h"

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "util/base_array.inl"
#include "util/division.h"
#include "util/memory_pool.h"

using Integer = modelica_integer;
using typed_array::elements;

// The packed form puts slot 0 on the low half of element 0.
static_assert(std::endian::native == std::endian::little);

namespace {

int32_t countOf(const IntegerArray* a) { return base_array_nr_of_elements(a); }

// Length of the range from start by step up to stop; 0 when it is empty.
// The span is taken unsigned so that ranges over the whole 64-bit domain
// do not overflow.
int32_t rangeLength(Integer start, Integer step, Integer stop) {
  // The sign of the step decides the direction of the test: 3 to 2 by 2 is empty, 3 to 2 by -1 is
  // not. Start equal to stop gives one element either way. A zero step would fall into the
  // descending branch and later divide by zero, so callers rule it out first.
  const bool nonEmpty = step > 0 ? integer_le(start, stop) != 0 : integer_ge(start, stop) != 0;
  if (!nonEmpty) return 0;
  // Subtracting the smaller from the larger as unsigned gives the true distance even where the
  // signed difference would overflow, as from a large negative start to a large positive stop.
  const uint64_t span = step > 0 ? static_cast<uint64_t>(stop) - static_cast<uint64_t>(start)
                                 : static_cast<uint64_t>(start) - static_cast<uint64_t>(stop);
  // Negating after the conversion to unsigned also works for the most negative step, whose
  // magnitude has no signed 64-bit form.
  const uint64_t stride = step > 0 ? static_cast<uint64_t>(step) : 0 - static_cast<uint64_t>(step);
  // The quotient counts whole steps and the 1 adds the start itself. For 1 to 6 by 2 the span is
  // 5, 5 / 2 is 2, and the length is 3: the elements 1, 3 and 5. For 5 to 0 by -2 the span and
  // stride are the same, giving 5, 3 and 1.
  const uint64_t length = span / stride + 1;
  // Element counts are 32-bit, so 0 to 2147483647 by 1, with one element more than INT32_MAX, is
  // refused here instead of being cut by the cast below.
  stop_unless(length <= INT32_MAX);
  return static_cast<int32_t>(length);
}

// Builds each value by adding the step to the previous one. The step is added once more after the
// last element, which may pass the end of the 64-bit domain; the wrapping sum keeps that harmless,
// since the value is never stored.
void fillRange(Integer* to, int32_t n, Integer start, Integer step) {
  Integer value = start;
  for (int32_t i = 0; i < n; ++i) {
    to[i] = value;
    value = typed_array::plus(value, step);
  }
}

// Truncating division. The quotient of the most negative value by -1 wraps
// to itself, as the sum and product do; a zero divisor ends the process.
Integer quotient(Integer x, Integer y) {
  // Tested before anything else, because an integer division by zero has no defined result in C++.
  stop_unless(y != 0);
  // The most negative value divided by -1 does not fit in 64 bits and is undefined for the
  // built-in operator, so this divisor goes through the wrapping negation. Other divisors round
  // toward zero: -7 by 2 gives -3.
  if (y == -1) return typed_array::negate(x);
  return x / y;
}

// Tells which dimensions of an index specification survive into the destination. Dimensions of
// another kind add nothing to its rank.
bool isSelected(char kind) { return kind == 'W' || kind == 'A'; }

// Slots are read and written bytewise: the storage is also read as 64-bit
// elements, and slots overlap the elements they are packed from.
char* bytesOf(const IntegerArray* a) { return static_cast<char*>(a->data); }

// Reads the 32-bit slot at byte offset 4 * i. The signed return type matters: when a caller widens
// the result to 64 bits, the sign is extended, so a stored -1 comes back as -1.
int32_t slotAt(const char* bytes, int32_t i) {
  int32_t slot = 0;
  memcpy(&slot, bytes + 4 * static_cast<size_t>(i), sizeof slot);
  return slot;
}

// Keeps the low 32 bits of the value. Numbers within the 32-bit signed range survive the round
// trip through slotAt, negative ones included; 4294967301, which is 2 to the 32nd plus 5, would be
// stored as 5.
void putSlot(char* bytes, int32_t i, Integer value) {
  const int32_t slot = static_cast<int32_t>(static_cast<uint32_t>(value));
  memcpy(bytes + 4 * static_cast<size_t>(i), &slot, sizeof slot);
}

// Elements lie 8 bytes apart, twice the distance of slots, so element i covers slots 2i and 2i + 1
// of the same storage.
Integer elementAt(const char* bytes, int32_t i) {
  Integer value = 0;
  memcpy(&value, bytes + 8 * static_cast<size_t>(i), sizeof value);
  return value;
}

void putElement(char* bytes, int32_t i, Integer value) {
  memcpy(bytes + 8 * static_cast<size_t>(i), &value, sizeof value);
}

}  // namespace

void integer_array_create(IntegerArray* dest, Integer* data, int32_t ndims,
                          std::initializer_list<_index_t> sizes) {
  base_array_create(dest, data, ndims, sizes);
}

// An empty vector is set up with a null data pointer and asks for no element storage, so code
// using the result must not read through its data when the length is 0.
void simple_alloc_1d_integer_array(IntegerArray* dest, int32_t n) {
  if (n == 0) {
    simple_alloc_1d_base_array(dest, 0, nullptr);
    return;
  }
  typed_array::simple_alloc_1d<Integer>(dest, n);
}

void simple_alloc_2d_integer_array(IntegerArray* dest, int32_t r, int32_t c) {
  typed_array::simple_alloc_2d<Integer>(dest, r, c);
}

void alloc_integer_array(IntegerArray* dest, int32_t ndims, std::initializer_list<_index_t> sizes) {
  typed_array::alloc<Integer>(dest, ndims, sizes);
}

void alloc_integer_array_data(IntegerArray* a) { typed_array::alloc_data<Integer>(a); }

void fill_alloc_integer_array(IntegerArray* dest, Integer value, int32_t ndims,
                              std::initializer_list<_index_t> sizes) {
  typed_array::fill_alloc<Integer>(dest, value, ndims, sizes);
}

void fill_integer_array(IntegerArray* dest, Integer value) {
  typed_array::fill<Integer>(dest, value);
}

void copy_integer_array(const IntegerArray* source, IntegerArray* dest) {
  typed_array::copy<Integer>(source, dest);
}

void copy_integer_array_data_mem(const IntegerArray* source, Integer* dest) {
  typed_array::copy_data_mem<Integer>(source, dest);
}

Integer* calc_integer_index(int ndims, const _index_t* idx_vec, const IntegerArray* arr) {
  return typed_array::calc_index<Integer>(ndims, idx_vec, arr);
}

Integer* calc_integer_index_va(const IntegerArray* source, int ndims,
                               std::initializer_list<_index_t> subscripts) {
  return typed_array::calc_index_va<Integer>(source, ndims, subscripts);
}

void put_integer_element(Integer value, int i, IntegerArray* dest) {
  typed_array::put_element<Integer>(value, i, dest);
}

void put_integer_matrix_element(Integer value, int r, int c, IntegerArray* dest) {
  typed_array::put_matrix_element<Integer>(value, r, c, dest);
}

void simple_indexed_assign_integer_array1(const IntegerArray* source, int i, IntegerArray* dest) {
  typed_array::simple_indexed_assign1<Integer>(source, i, dest);
}

void simple_indexed_assign_integer_array2(const IntegerArray* source, int i, int j,
                                          IntegerArray* dest) {
  typed_array::simple_indexed_assign2<Integer>(source, i, j, dest);
}

// Every selected element goes to the destination place named by its
// positions in the whole and listed dimensions, so the destination's shape
// decides where it lands.
void index_integer_array(const IntegerArray* source, const IndexSpec* source_spec,
                         IntegerArray* dest) {
  stop_unless(base_array_ok(source));
  stop_unless(base_array_ok(dest));
  stop_unless(index_spec_ok(source_spec));
  stop_unless(index_spec_fit_base_array(source_spec, source));
  const int32_t ndims = source->ndims;
  int32_t selected = 0;
  for (int32_t d = 0; d < ndims; ++d) {
    // Only the selected dimensions count toward the rank. In a 3 by 4 source with the first
    // dimension fixed and the second taken whole, selected is 1 and the destination must be a
    // vector.
    if (isSelected(source_spec->index_type[d])) ++selected;
  }
  stop_unless(selected == dest->ndims);

  // idx counts positions within the selection for all source dimensions, and destIdx holds just
  // those of the selected ones. Both start at zero.
  _index_t* idx = typed_array::zeroed_positions(ndims);
  _index_t* destIdx = typed_array::zeroed_positions(dest->ndims);
  const _index_t* extents = typed_array::selection_extents(source_spec, source);
  // A destination too small for the selection would be written past its end.
  for (int32_t d = 0, k = 0; d < ndims; ++d) {
    // k advances only on selected dimensions, pairing each with the next destination dimension. A
    // destination larger than the selection is accepted, and its elements outside the selection
    // keep their values.
    if (isSelected(source_spec->index_type[d])) stop_unless(extents[d] <= dest->dim_size[k++]);
  }
  const Integer* from = elements<Integer>(source);
  Integer* to = elements<Integer>(dest);
  typed_array::for_each_position(ndims, idx, extents, [&] {
    for (int32_t d = 0, k = 0; d < ndims; ++d) {
      // Drops the fixed dimensions from the position: with the first of two dimensions fixed, idx
      // (0, 2) becomes destIdx (2).
      if (isSelected(source_spec->index_type[d])) destIdx[k++] = idx[d];
    }
    // The two offsets are computed differently: the source side translates idx through the
    // specification, while the destination side uses its plain position.
    to[calc_base_index(dest->ndims, destIdx, dest)] =
        from[calc_base_index_spec(ndims, idx, source, source_spec)];
  });
}

void index_alloc_integer_array(const IntegerArray* source, const IndexSpec* source_spec,
                               IntegerArray* dest) {
  // The order matters: the sizes must be known before storage can be allocated, and
  // index_integer_array checks and fills a destination that already has both.
  index_alloc_base_array_size(source, source_spec, dest);
  alloc_integer_array_data(dest);
  index_integer_array(source, source_spec, dest);
}

void indexed_assign_integer_array(const IntegerArray* source, IntegerArray* dest,
                                  const IndexSpec* dest_spec) {
  typed_array::indexed_assign<Integer>(source, dest, dest_spec);
}

void simple_index_integer_array1(const IntegerArray* source, int i, IntegerArray* dest) {
  // Taking a slice removes exactly one dimension, so any other pairing of ranks is refused before
  // the copy.
  stop_unless(source->ndims == dest->ndims + 1);
  typed_array::simple_index1<Integer>(source, i, dest);
}

void simple_index_integer_array2(const IntegerArray* source, int i, int j, IntegerArray* dest) {
  typed_array::simple_index2<Integer>(source, i, j, dest);
}

void simple_index_alloc_integer_array1(const IntegerArray* source, int i, IntegerArray* dest) {
  // A scalar has no slices; its size list would have -1 entries.
  stop_unless(base_array_ok(source) && source->ndims >= 1);
  // The slice keeps all dimensions but the first, so a 2 by 3 by 4 source gives a 3 by 4
  // destination, and a vector gives rank 0. Source and dest must be different objects, because
  // dest's rank and size list are replaced before the source's sizes are read.
  dest->ndims = source->ndims - 1;
  dest->dim_size = size_alloc(dest->ndims);
  for (int32_t k = 0; k < dest->ndims; ++k) dest->dim_size[k] = source->dim_size[k + 1];
  dest->flexible = 0;
  alloc_integer_array_data(dest);
  simple_index_integer_array1(source, i, dest);
}

void array_integer_array(IntegerArray* dest, int n, std::initializer_list<IntegerArray> elts) {
  typed_array::array<Integer>(dest, n, elts);
}

void array_alloc_integer_array(IntegerArray* dest, int n,
                               std::initializer_list<IntegerArray> elts) {
  typed_array::array_alloc<Integer>(dest, n, elts);
}

void array_alloc_scalar_integer_array(IntegerArray* dest, int n,
                                      std::initializer_list<Integer> values) {
  typed_array::array_alloc_scalar<Integer>(dest, n, values);
}

void cat_integer_array(int k, IntegerArray* dest, int n, std::initializer_list<IntegerArray> elts) {
  typed_array::cat<Integer>(k, dest, n, elts);
}

void cat_alloc_integer_array(int k, IntegerArray* dest, int n,
                             std::initializer_list<IntegerArray> elts) {
  typed_array::cat_alloc<Integer>(k, dest, n, elts);
}

// An empty range has no elements, whatever the truncating quotient of its
// span says (3 to 2 by 2 would otherwise give one).
void range_alloc_integer_array(Integer start, Integer stop, Integer inc, IntegerArray* dest) {
  // The step must be checked before rangeLength divides by it. Note the parameter order: this
  // function takes stop before the step, whereas rangeLength takes the step before stop.
  stop_unless(inc != 0);
  simple_alloc_1d_integer_array(dest, rangeLength(start, inc, stop));
  range_integer_array(start, stop, inc, dest);
}

void range_integer_array(Integer start, Integer stop, Integer inc, IntegerArray* dest) {
  typed_array::range<Integer>(start, stop, inc, dest);
}

void create_integer_array_from_range(IntegerArray* dest, Integer start, Integer step,
                                     Integer stop) {
  stop_unless(step != 0);
  // One computed length serves both the allocation and the fill, so they cannot disagree. An empty
  // range gives 0, and fillRange then writes nothing to the null storage.
  const int32_t n = rangeLength(start, step, stop);
  simple_alloc_1d_integer_array(dest, n);
  fillRange(elements<Integer>(dest), n, start, step);
}

// Computes the length from the range, not from the destination, so dest must already have storage
// for the whole range: 1 to 6 by 2 needs three elements.
void fill_integer_array_from_range(IntegerArray* dest, Integer start, Integer step, Integer stop) {
  stop_unless(step != 0);
  fillRange(elements<Integer>(dest), rangeLength(start, step, stop), start, step);
}

Integer integer_le(Integer x, Integer y) { return x <= y ? 1 : 0; }

Integer integer_ge(Integer x, Integer y) { return x >= y ? 1 : 0; }

void linspace_integer_array(Integer x1, Integer x2, int n, IntegerArray* dest) {
  // Fewer than two points leave the destination untouched; this also keeps the divisor n - 1 below
  // from being zero.
  if (n < 2) return;
  Integer* to = elements<Integer>(dest);
  const Integer span = typed_array::minus(x2, x1);
  for (int i = 0; i < n; ++i) {
    // Multiplying before dividing spreads the rounding and lets the last point reach x2. From 0 to
    // 10 with n = 5 the points are 0, 2, 5, 7 and 10; dividing the span first would use a step of
    // 2 and end at 8.
    to[i] = typed_array::plus(x1, typed_array::times(static_cast<Integer>(i), span) / (n - 1));
  }
}

void promote_integer_array(const IntegerArray* a, int n, IntegerArray* dest) {
  typed_array::promote<Integer>(a, n, dest);
}

void promote_alloc_integer_array(const IntegerArray* a, int n, IntegerArray* dest) {
  typed_array::promote_alloc<Integer>(a, n, dest);
}

void promote_scalar_integer_array(Integer s, int n, IntegerArray* dest) {
  typed_array::promote_scalar<Integer>(s, n, dest);
}

void size_integer_array(const IntegerArray* a, IntegerArray* dest) {
  typed_array::size_of_dimensions(a, dest);
}

Integer scalar_integer_array(const IntegerArray* a) { return typed_array::scalar<Integer>(a); }

void vector_integer_array(const IntegerArray* a, IntegerArray* dest) {
  typed_array::vector<Integer>(a, dest);
}

void vector_integer_scalar(Integer a, IntegerArray* dest) {
  typed_array::vector_scalar<Integer>(a, dest);
}

void matrix_integer_array(const IntegerArray* a, IntegerArray* dest) {
  typed_array::matrix<Integer>(a, dest);
}

void matrix_integer_scalar(Integer a, IntegerArray* dest) {
  typed_array::matrix_scalar<Integer>(a, dest);
}

void transpose_integer_array(const IntegerArray* a, IntegerArray* dest) {
  typed_array::transpose<Integer>(a, dest);
}

void transpose_alloc_integer_array(const IntegerArray* a, IntegerArray* dest) {
  typed_array::transpose_alloc<Integer>(a, dest);
}

void convert_alloc_integer_array_to_f77(const IntegerArray* a, IntegerArray* dest) {
  typed_array::convert_to_f77<Integer>(a, dest);
  // Packing comes last because the conversion works on 64-bit elements. Afterwards dest holds
  // 32-bit slots at the front of its storage and must be unpacked before the other functions here
  // can use it.
  pack_integer_array(dest);
}

// The packed slots are widened into scratch storage first, so the source's
// storage is only read and the transposition sees whole elements.
void convert_alloc_integer_array_from_f77(IntegerArray* a, IntegerArray* dest) {
  typed_array::prepare_from_f77<Integer>(a, dest);
  // The scratch array borrows the dimension list of a and has only its data to itself. It needs
  // room for full 64-bit elements, as each slot doubles in size when widened.
  IntegerArray widened{a->ndims, a->dim_size, integer_alloc(countOf(a)), 0};
  unpack_copy_integer_array(a, &widened);
  typed_array::transpose<Integer>(&widened, dest);
}

void add_integer_array(const IntegerArray* a, const IntegerArray* b, IntegerArray* dest) {
  // This test compares element counts, not shapes: a 2 by 3 and a 3 by 2 array both count 6 and
  // pass it.
  stop_unless(countOf(a) == countOf(b) && countOf(a) == countOf(dest));
  typed_array::add<Integer>(a, b, dest);
}

void sub_integer_array(const IntegerArray* a, const IntegerArray* b, IntegerArray* dest) {
  stop_unless(countOf(a) == countOf(b) && countOf(a) == countOf(dest));
  typed_array::sub<Integer>(a, b, dest);
}

void sub_integer_array_data_mem(const IntegerArray* a, const IntegerArray* b, Integer* dest) {
  // The destination is a bare pointer without a size, so only the operands can be compared; the
  // caller must provide room for as many elements as a has.
  stop_unless(countOf(a) == countOf(b));
  typed_array::sub_data_mem<Integer>(a, b, dest);
}

void mul_integer_array(const IntegerArray* a, const IntegerArray* b, IntegerArray* dest) {
  typed_array::mul<Integer>(a, b, dest);
}

void usub_integer_array(IntegerArray* a) { typed_array::usub<Integer>(a); }

void mul_scalar_integer_array(Integer s, const IntegerArray* a, IntegerArray* dest) {
  // Multiplication commutes, so this function and mul_integer_array_scalar make the same template
  // call. The two division functions below cannot share one, as their operands swap roles.
  stop_unless(countOf(a) == countOf(dest));
  typed_array::mul_scalar<Integer>(a, s, dest);
}

void mul_integer_array_scalar(const IntegerArray* a, Integer s, IntegerArray* dest) {
  stop_unless(countOf(a) == countOf(dest));
  typed_array::mul_scalar<Integer>(a, s, dest);
}

void div_integer_array_scalar(const IntegerArray* a, Integer s, IntegerArray* dest) {
  stop_unless(countOf(a) == countOf(dest));
  // The divisor is checked inside quotient, once per element: a zero s ends the process unless the
  // array is empty.
  typed_array::map_elements<Integer>(a, elements<Integer>(dest),
                                     [s](Integer x) { return quotient(x, s); });
}

void div_scalar_integer_array(Integer s, const IntegerArray* a, IntegerArray* dest) {
  // Here the elements are the divisors, so a single zero anywhere in a ends the process. With s =
  // 7 the elements 2 and -2 give 3 and -3.
  typed_array::map_elements<Integer>(a, elements<Integer>(dest),
                                     [s](Integer x) { return quotient(s, x); });
}

// The check runs per element, so an empty array never reports a zero divisor.
void division_integer_array_scalar(ThreadData* threadData, const IntegerArray* a, Integer s,
                                   IntegerArray* dest, const char* divisionText) {
  stop_unless(countOf(a) == countOf(dest));
  typed_array::map_elements<Integer>(a, elements<Integer>(dest), [&](Integer x) {
    // This test has to precede quotient, whose own check would end the process without mentioning
    // divisionText.
    if (s == 0) division_error(threadData, 0.0, divisionText, "util/integer_array", __LINE__);
    return typed_array::truncate_to_integer(static_cast<modelica_real>(quotient(x, s)));
  });
}

void pow_integer_array_scalar(const IntegerArray* a, Integer p, IntegerArray* dest) {
  stop_unless(countOf(a) == countOf(dest));
  typed_array::map_elements<Integer>(a, elements<Integer>(dest), [p](Integer x) {
    // The power is computed in floating point and then brought back to an integer, so a negative
    // exponent is accepted: 2 to the power -1 is 0.5 before truncation.
    return typed_array::truncate_to_integer(
        pow(static_cast<modelica_real>(x), static_cast<modelica_real>(p)));
  });
}

IntegerArray add_alloc_integer_array(const IntegerArray* a, const IntegerArray* b) {
  // The result takes its layout from a alone. The count check in add_integer_array then runs
  // against b, so a b of another length is stopped before anything is added.
  IntegerArray dest = typed_array::alloc_like<Integer>(a);
  add_integer_array(a, b, &dest);
  return dest;
}

IntegerArray sub_alloc_integer_array(const IntegerArray* a, const IntegerArray* b) {
  IntegerArray dest = typed_array::alloc_like<Integer>(a);
  sub_integer_array(a, b, &dest);
  return dest;
}

IntegerArray mul_alloc_integer_array(const IntegerArray* a, const IntegerArray* b) {
  IntegerArray dest = typed_array::alloc_like<Integer>(a);
  mul_integer_array(a, b, &dest);
  return dest;
}

void usub_alloc_integer_array(const IntegerArray* a, IntegerArray* dest) {
  typed_array::usub_alloc<Integer>(a, dest);
}

IntegerArray mul_alloc_scalar_integer_array(Integer s, const IntegerArray* a) {
  IntegerArray dest = typed_array::alloc_like<Integer>(a);
  mul_scalar_integer_array(s, a, &dest);
  return dest;
}

IntegerArray mul_alloc_integer_array_scalar(const IntegerArray* a, Integer s) {
  IntegerArray dest = typed_array::alloc_like<Integer>(a);
  mul_integer_array_scalar(a, s, &dest);
  return dest;
}

IntegerArray div_alloc_integer_array_scalar(const IntegerArray* a, Integer s) {
  IntegerArray dest = typed_array::alloc_like<Integer>(a);
  div_integer_array_scalar(a, s, &dest);
  return dest;
}

IntegerArray div_alloc_scalar_integer_array(Integer s, const IntegerArray* a) {
  // Laid out like the divisor array, since the other operand is a single number.
  IntegerArray dest = typed_array::alloc_like<Integer>(a);
  div_scalar_integer_array(s, a, &dest);
  return dest;
}

IntegerArray division_alloc_integer_array_scalar(ThreadData* threadData, const IntegerArray* a,
                                                 Integer s, const char* divisionText) {
  IntegerArray dest = typed_array::alloc_like<Integer>(a);
  division_integer_array_scalar(threadData, a, s, &dest, divisionText);
  return dest;
}

IntegerArray pow_alloc_integer_array_scalar(const IntegerArray* a, Integer p) {
  IntegerArray dest = typed_array::alloc_like<Integer>(a);
  pow_integer_array_scalar(a, p, &dest);
  return dest;
}

Integer mul_integer_scalar_product(const IntegerArray* a, const IntegerArray* b) {
  // The ranks are tested first, so the first size is read only for arrays that have one.
  stop_unless(a->ndims == 1 && b->ndims == 1 && a->dim_size[0] == b->dim_size[0]);
  return typed_array::scalar_product<Integer>(a, b);
}

void mul_integer_matrix_product(const IntegerArray* a, const IntegerArray* b, IntegerArray* dest) {
  typed_array::matrix_product<Integer>(a, b, dest);
}

void mul_integer_matrix_vector(const IntegerArray* a, const IntegerArray* v, IntegerArray* dest) {
  // Checks the ranks only: a matrix and a vector give a vector. Whether the inner sizes agree is
  // not tested at this point.
  stop_unless(a->ndims == 2 && v->ndims == 1 && dest->ndims == 1);
  typed_array::matrix_vector<Integer>(a, v, dest);
}

void mul_integer_vector_matrix(const IntegerArray* v, const IntegerArray* b, IntegerArray* dest) {
  stop_unless(v->ndims == 1 && b->ndims == 2);
  typed_array::vector_matrix<Integer>(v, b, dest);
}

IntegerArray mul_alloc_integer_matrix_product_smart(const IntegerArray* a, const IntegerArray* b) {
  // The vector allocator of this unit is passed along, so a zero-length vector allocated through
  // it gets null storage, as it does elsewhere here.
  return typed_array::matrix_product_smart<Integer>(a, b, simple_alloc_1d_integer_array);
}

void outer_product_integer_array(const IntegerArray* a, const IntegerArray* b, IntegerArray* dest) {
  typed_array::outer_product<Integer>(a, b, dest);
}

void outer_product_alloc_integer_array(const IntegerArray* a, const IntegerArray* b,
                                       IntegerArray* dest) {
  typed_array::outer_product_alloc<Integer>(a, b, dest);
}

void identity_integer_array(int n, IntegerArray* dest) { typed_array::identity<Integer>(n, dest); }

void identity_alloc_integer_array(int n, IntegerArray* dest) {
  typed_array::identity_alloc<Integer>(n, dest);
}

void diagonal_integer_array(const IntegerArray* v, IntegerArray* dest) {
  typed_array::diagonal<Integer>(v, dest);
}

void diagonal_alloc_integer_array(const IntegerArray* v, IntegerArray* dest) {
  typed_array::diagonal_alloc<Integer>(v, dest);
}

void symmetric_integer_array(const IntegerArray* a, IntegerArray* dest) {
  // Both arrays must be square and of the same order; testing the rank first keeps the second size
  // from being read on a vector.
  stop_unless(a->ndims == 2 && a->dim_size[0] == a->dim_size[1]);
  stop_unless(dest->ndims == 2 && dest->dim_size[0] == dest->dim_size[1] &&
              dest->dim_size[0] == a->dim_size[0]);
  typed_array::symmetric<Integer>(a, dest);
}

void exp_integer_array(const IntegerArray* a, Integer n, IntegerArray* dest) {
  typed_array::power<Integer>(a, n, dest);
}

IntegerArray exp_alloc_integer_array(const IntegerArray* a, Integer n) {
  return typed_array::power_alloc<Integer>(a, n);
}

Integer max_integer_array(const IntegerArray* a) {
  return typed_array::maximum<Integer>(a, INT32_MIN);
}

Integer min_integer_array(const IntegerArray* a) {
  return typed_array::minimum<Integer>(a, INT32_MAX);
}

Integer sum_integer_array(const IntegerArray* a) { return typed_array::sum<Integer>(a); }

Integer product_integer_array(const IntegerArray* a) { return typed_array::product<Integer>(a); }

// The result points into the array's own storage, so it is usable only as long as that storage is,
// and only while the data is in its 64-bit form.
_index_t* integer_array_make_index_array(const IntegerArray* a) { return elements<_index_t>(a); }

// Increasing order: slot i never reaches an element not read yet.
void pack_integer_array(IntegerArray* a) {
  char* bytes = bytesOf(a);
  const int32_t n = countOf(a);
  // Starts at 1 because the low half of element 0 already is slot 0. Slot 1 then overwrites the
  // high half of element 0, and slot 2 the low half of element 1, which was read one step earlier.
  // With n elements the slots end up in the first 4n bytes and the rest keeps old content.
  for (int32_t i = 1; i < n; ++i) putSlot(bytes, i, elementAt(bytes, i));
}

// Decreasing order: element i never covers a slot not widened yet.
void unpack_integer_array(IntegerArray* a) {
  char* bytes = bytesOf(a);
  // Element 2 covers slots 4 and 5, both already widened if they exist. At i = 0 the element
  // covers its own slot, which works because slotAt returns its value before putElement writes.
  for (int32_t i = countOf(a) - 1; i >= 0; --i) putElement(bytes, i, slotAt(bytes, i));
}

void pack_alloc_integer_array(const IntegerArray* source, IntegerArray* dest) {
  clone_base_array_spec(source, dest);
  const int32_t n = countOf(source);
  // Room is taken for n full elements although the slots fill only half of it: 12 of 24 bytes for
  // n = 3. That leaves space to widen dest in place later with unpack_integer_array.
  dest->data = integer_alloc(n);
  const char* from = bytesOf(source);
  char* to = bytesOf(dest);
  // Source and destination storage are separate here, so slot 0 must be copied too, and the order
  // of the loop does not matter.
  for (int32_t i = 0; i < n; ++i) putSlot(to, i, elementAt(from, i));
}

void unpack_copy_integer_array(const IntegerArray* source, IntegerArray* dest) {
  const char* from = bytesOf(source);
  char* to = bytesOf(dest);
  // Only data is written; dest must already have storage for as many 64-bit elements as source has
  // slots. Going downward keeps the result right even if both arrays share the same storage.
  for (int32_t i = countOf(source) - 1; i >= 0; --i) putElement(to, i, slotAt(from, i));
}

// Works for arrays of any element type, as only the rank and the size list are read. A 2 by 3
// array gives the vector (2, 3); a rank of 0 gives an empty vector.
void sizes_of_dimensions_base_array(const BaseArray* a, IntegerArray* dest) {
  const int32_t ndims = ndims_base_array(a);
  simple_alloc_1d_integer_array(dest, ndims);
  Integer* to = elements<Integer>(dest);
  for (int32_t i = 0; i < ndims; ++i) to[i] = a->dim_size[i];
}

void print_integer_matrix(const IntegerArray* source) {
  // PRId64 supplies the right conversion for a 64-bit integer on each platform, where a plain %ld
  // would be too narrow on Windows.
  typed_array::print_matrix<Integer>(source, [](Integer x) { printf("%" PRId64 "\t", x); });
}

void print_integer_array(const IntegerArray* source) {
  // The two printers differ only in the trailing separator, and the template chooses between them.
  typed_array::print_array<Integer>(
      source, [](Integer x) { printf("%" PRId64 ", ", x); },
      [](Integer x) { printf("%" PRId64, x); });
}
