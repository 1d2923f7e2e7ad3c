#pragma once
// Integer arrays: the array descriptor over 64-bit signed integer elements,
// with storage from the pointer-free pool slot. The operations mirror the
// real family under the same rules, with integer arithmetic that wraps on
// overflow and division that truncates toward zero. Where the two differ:
// - a one-dimensional result of size 0 made by the 1-d allocation, the
//   ranges, `sizes_of_dimensions_base_array` and the vector products has no
//   storage at all;
// - sums, differences, scalar products and quotients, the matrix-vector
//   products and the symmetric matrix check their operands' counts and shapes;
// - selection places every element by its position in the selection.
// Misuse ends the process without a message; only the checked division by a
// scalar raises an error that unwinds.
#include <cstdint>
#include <initializer_list>

#include "util/base_array.h"

struct ThreadData;

using IntegerArray = BaseArray;

// Creation, storage and element access.
// Refers to the given integers; nothing is copied.
void integer_array_create(IntegerArray* dest, modelica_integer* data, int32_t ndims,
                          std::initializer_list<_index_t> sizes);
// No storage when n is 0.
void simple_alloc_1d_integer_array(IntegerArray* dest, int32_t n);
void simple_alloc_2d_integer_array(IntegerArray* dest, int32_t r, int32_t c);
void alloc_integer_array(IntegerArray* dest, int32_t ndims, std::initializer_list<_index_t> sizes);
// New storage for the array's current element count; the shape is kept.
void alloc_integer_array_data(IntegerArray* a);
void fill_alloc_integer_array(IntegerArray* dest, modelica_integer value, int32_t ndims,
                              std::initializer_list<_index_t> sizes);
void fill_integer_array(IntegerArray* dest, modelica_integer value);
void copy_integer_array(const IntegerArray* source, IntegerArray* dest);
void copy_integer_array_data_mem(const IntegerArray* source, modelica_integer* dest);
modelica_integer* calc_integer_index(int ndims, const _index_t* idx_vec, const IntegerArray* arr);
modelica_integer* calc_integer_index_va(const IntegerArray* source, int ndims,
                                        std::initializer_list<_index_t> subscripts);
// Positions are 0-based, in storage order.
void put_integer_element(modelica_integer value, int i, IntegerArray* dest);
void put_integer_matrix_element(modelica_integer value, int r, int c, IntegerArray* dest);
void simple_indexed_assign_integer_array1(const IntegerArray* source, int i, IntegerArray* dest);
void simple_indexed_assign_integer_array2(const IntegerArray* source, int i, int j,
                                          IntegerArray* dest);

// Selection and assignment through an index selection; slices by 0-based position.
void index_integer_array(const IntegerArray* source, const IndexSpec* source_spec,
                         IntegerArray* dest);
void index_alloc_integer_array(const IntegerArray* source, const IndexSpec* source_spec,
                               IntegerArray* dest);
void indexed_assign_integer_array(const IntegerArray* source, IntegerArray* dest,
                                  const IndexSpec* dest_spec);
// The source must have one dimension more than dest.
void simple_index_integer_array1(const IntegerArray* source, int i, IntegerArray* dest);
void simple_index_integer_array2(const IntegerArray* source, int i, int j, IntegerArray* dest);
void simple_index_alloc_integer_array1(const IntegerArray* source, int i, IntegerArray* dest);

// The array constructor {a, b, ...} and concatenation along dimension k
// (1-based); the lists hold exactly n values.
void array_integer_array(IntegerArray* dest, int n, std::initializer_list<IntegerArray> elts);
void array_alloc_integer_array(IntegerArray* dest, int n, std::initializer_list<IntegerArray> elts);
void array_alloc_scalar_integer_array(IntegerArray* dest, int n,
                                      std::initializer_list<modelica_integer> values);
void cat_integer_array(int k, IntegerArray* dest, int n, std::initializer_list<IntegerArray> elts);
void cat_alloc_integer_array(int k, IntegerArray* dest, int n,
                             std::initializer_list<IntegerArray> elts);

// Ranges. Lengths come from truncating integer division; an empty range
// has no elements and, where the range is allocated, no storage.
void range_alloc_integer_array(modelica_integer start, modelica_integer stop, modelica_integer inc,
                               IntegerArray* dest);
// dest's first size elements start, start + inc, ...; stop is not used.
void range_integer_array(modelica_integer start, modelica_integer stop, modelica_integer inc,
                         IntegerArray* dest);
void create_integer_array_from_range(IntegerArray* dest, modelica_integer start,
                                     modelica_integer step, modelica_integer stop);
void fill_integer_array_from_range(IntegerArray* dest, modelica_integer start,
                                   modelica_integer step, modelica_integer stop);
modelica_integer integer_le(modelica_integer x, modelica_integer y);
modelica_integer integer_ge(modelica_integer x, modelica_integer y);
// Element i is x1 + (i (x2 - x1)) / (n - 1); nothing for n below 2.
void linspace_integer_array(modelica_integer x1, modelica_integer x2, int n, IntegerArray* dest);

// Shape conversions.
// The result shares the array's storage.
void promote_integer_array(const IntegerArray* a, int n, IntegerArray* dest);
void promote_alloc_integer_array(const IntegerArray* a, int n, IntegerArray* dest);
void promote_scalar_integer_array(modelica_integer s, int n, IntegerArray* dest);
void size_integer_array(const IntegerArray* a, IntegerArray* dest);
modelica_integer scalar_integer_array(const IntegerArray* a);
void vector_integer_array(const IntegerArray* a, IntegerArray* dest);
void vector_integer_scalar(modelica_integer a, IntegerArray* dest);
void matrix_integer_array(const IntegerArray* a, IntegerArray* dest);
void matrix_integer_scalar(modelica_integer a, IntegerArray* dest);
void transpose_integer_array(const IntegerArray* a, IntegerArray* dest);
void transpose_alloc_integer_array(const IntegerArray* a, IntegerArray* dest);
// Exchange with routines that expect column-major storage of 32-bit
// integers: to_f77 leaves the storage packed, from_f77 reads it packed and
// leaves `a` with its sizes reversed.
void convert_alloc_integer_array_to_f77(const IntegerArray* a, IntegerArray* dest);
void convert_alloc_integer_array_from_f77(IntegerArray* a, IntegerArray* dest);

// Element-wise arithmetic. Sums and differences need equal counts of all
// operands, the scalar forms equal counts of a and dest.
void add_integer_array(const IntegerArray* a, const IntegerArray* b, IntegerArray* dest);
void sub_integer_array(const IntegerArray* a, const IntegerArray* b, IntegerArray* dest);
void sub_integer_array_data_mem(const IntegerArray* a, const IntegerArray* b,
                                modelica_integer* dest);
void mul_integer_array(const IntegerArray* a, const IntegerArray* b, IntegerArray* dest);
// Negates in place.
void usub_integer_array(IntegerArray* a);
void mul_scalar_integer_array(modelica_integer s, const IntegerArray* a, IntegerArray* dest);
void mul_integer_array_scalar(const IntegerArray* a, modelica_integer s, IntegerArray* dest);
// The unchecked divisions end the process on a zero divisor.
void div_integer_array_scalar(const IntegerArray* a, modelica_integer s, IntegerArray* dest);
void div_scalar_integer_array(modelica_integer s, const IntegerArray* a, IntegerArray* dest);
// Raises "division by zero" at the first element when s is zero; the text
// names the divisor's expression.
void division_integer_array_scalar(ThreadData* threadData, const IntegerArray* a,
                                   modelica_integer s, IntegerArray* dest,
                                   const char* divisionText);
// The power taken in doubles and truncated toward zero.
void pow_integer_array_scalar(const IntegerArray* a, modelica_integer p, IntegerArray* dest);

IntegerArray add_alloc_integer_array(const IntegerArray* a, const IntegerArray* b);
IntegerArray sub_alloc_integer_array(const IntegerArray* a, const IntegerArray* b);
IntegerArray mul_alloc_integer_array(const IntegerArray* a, const IntegerArray* b);
void usub_alloc_integer_array(const IntegerArray* a, IntegerArray* dest);
IntegerArray mul_alloc_scalar_integer_array(modelica_integer s, const IntegerArray* a);
IntegerArray mul_alloc_integer_array_scalar(const IntegerArray* a, modelica_integer s);
IntegerArray div_alloc_integer_array_scalar(const IntegerArray* a, modelica_integer s);
IntegerArray div_alloc_scalar_integer_array(modelica_integer s, const IntegerArray* a);
IntegerArray division_alloc_integer_array_scalar(ThreadData* threadData, const IntegerArray* a,
                                                 modelica_integer s, const char* divisionText);
IntegerArray pow_alloc_integer_array_scalar(const IntegerArray* a, modelica_integer p);

// Products.
// Both one-dimensional of equal length.
modelica_integer mul_integer_scalar_product(const IntegerArray* a, const IntegerArray* b);
// dest keeps its own sizes; the inner length is a's second size.
void mul_integer_matrix_product(const IntegerArray* a, const IntegerArray* b, IntegerArray* dest);
void mul_integer_matrix_vector(const IntegerArray* a, const IntegerArray* v, IntegerArray* dest);
void mul_integer_vector_matrix(const IntegerArray* v, const IntegerArray* b, IntegerArray* dest);
IntegerArray mul_alloc_integer_matrix_product_smart(const IntegerArray* a, const IntegerArray* b);
void outer_product_integer_array(const IntegerArray* a, const IntegerArray* b, IntegerArray* dest);
void outer_product_alloc_integer_array(const IntegerArray* a, const IntegerArray* b,
                                       IntegerArray* dest);

// Special matrices and the matrix power.
void identity_integer_array(int n, IntegerArray* dest);
void identity_alloc_integer_array(int n, IntegerArray* dest);
void diagonal_integer_array(const IntegerArray* v, IntegerArray* dest);
void diagonal_alloc_integer_array(const IntegerArray* v, IntegerArray* dest);
// The upper triangle of the square matrix a, mirrored into dest of a's shape.
void symmetric_integer_array(const IntegerArray* a, IntegerArray* dest);
void exp_integer_array(const IntegerArray* a, modelica_integer n, IntegerArray* dest);
IntegerArray exp_alloc_integer_array(const IntegerArray* a, modelica_integer n);

// Reductions. Of no elements, max gives -2147483648 and min 2147483647.
modelica_integer max_integer_array(const IntegerArray* a);
modelica_integer min_integer_array(const IntegerArray* a);
modelica_integer sum_integer_array(const IntegerArray* a);
modelica_integer product_integer_array(const IntegerArray* a);

// 32-bit packed storage: slot i holds the low 32 bits of element i.
// The storage read as a list of 64-bit indexes.
_index_t* integer_array_make_index_array(const IntegerArray* a);
void pack_integer_array(IntegerArray* a);
void unpack_integer_array(IntegerArray* a);
void pack_alloc_integer_array(const IntegerArray* source, IntegerArray* dest);
// dest must hold the source's count of elements.
void unpack_copy_integer_array(const IntegerArray* source, IntegerArray* dest);
// A new vector of a's dimension sizes.
void sizes_of_dimensions_base_array(const BaseArray* a, IntegerArray* dest);

// Debug printers on standard output.
void print_integer_matrix(const IntegerArray* source);
void print_integer_array(const IntegerArray* source);
