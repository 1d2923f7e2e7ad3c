#pragma once
// Real arrays: the array descriptor over doubles. One operation per array
// operator of generated code; an `_alloc` form creates its destination, the
// others write into a destination that already has its shape and storage.
// Element storage comes from the pointer-free pool slot, size lists from the
// slot that may hold references.
//
// Most operations trust their operands' shapes; the listed checks end the
// process without a message.
#include <cstdint>
#include <initializer_list>

#include "util/base_array.h"
#include "util/integer_array.h"

using RealArray = BaseArray;

// Creation, storage and element access.
// Refers to the given doubles; nothing is copied.
void real_array_create(RealArray* dest, modelica_real* data, int32_t ndims,
                       std::initializer_list<_index_t> sizes);
void simple_alloc_1d_real_array(RealArray* dest, int32_t n);
void simple_alloc_2d_real_array(RealArray* dest, int32_t r, int32_t c);
void alloc_real_array(RealArray* dest, int32_t ndims, std::initializer_list<_index_t> sizes);
void alloc_real_array_data(RealArray* a);
void fill_alloc_real_array(RealArray* dest, modelica_real value, int32_t ndims,
                           std::initializer_list<_index_t> sizes);
void fill_real_array(RealArray* dest, modelica_real value);
void copy_real_array(const RealArray* source, RealArray* dest);
void copy_real_array_data_mem(const RealArray* source, modelica_real* dest);
modelica_real* calc_real_index(int ndims, const _index_t* idx_vec, const RealArray* arr);
modelica_real* calc_real_index_va(const RealArray* source, int ndims,
                                  std::initializer_list<_index_t> subscripts);
// Positions are 0-based, in storage order.
void put_real_element(modelica_real value, int i, RealArray* dest);
void put_real_matrix_element(modelica_real value, int r, int c, RealArray* dest);
void simple_indexed_assign_real_array1(const RealArray* source, int i, RealArray* dest);
void simple_indexed_assign_real_array2(const RealArray* source, int i, int j, RealArray* dest);

// Selection and assignment through an index selection; slices by 0-based position.
void index_real_array(const RealArray* source, const IndexSpec* source_spec, RealArray* dest);
void index_alloc_real_array(const RealArray* source, const IndexSpec* source_spec, RealArray* dest);
void indexed_assign_real_array(const RealArray* source, RealArray* dest,
                               const IndexSpec* dest_spec);
void simple_index_real_array1(const RealArray* source, int i, RealArray* dest);
void simple_index_real_array2(const RealArray* source, int i, int j, RealArray* dest);
void simple_index_alloc_real_array1(const RealArray* source, int i, RealArray* dest);

// The array constructor {a, b, ...} and concatenation along dimension k
// (1-based); the lists hold exactly n values.
void array_real_array(RealArray* dest, int n, std::initializer_list<RealArray> elts);
void array_alloc_real_array(RealArray* dest, int n, std::initializer_list<RealArray> elts);
void array_alloc_scalar_real_array(RealArray* dest, int n,
                                   std::initializer_list<modelica_real> values);
void cat_real_array(int k, RealArray* dest, int n, std::initializer_list<RealArray> elts);
void cat_alloc_real_array(int k, RealArray* dest, int n, std::initializer_list<RealArray> elts);

// Ranges: elements are running sums of the step, not start + i * step.
void range_alloc_real_array(modelica_real start, modelica_real stop, modelica_real inc,
                            RealArray* dest);
void range_real_array(modelica_real start, modelica_real stop, modelica_real inc, RealArray* dest);
void create_real_array_from_range(RealArray* dest, modelica_real start, modelica_real step,
                                  modelica_real stop);
void fill_real_array_from_range(RealArray* dest, modelica_real start, modelica_real step,
                                modelica_real stop);
modelica_real real_le(modelica_real x, modelica_real y);
modelica_real real_ge(modelica_real x, modelica_real y);
void linspace_real_array(modelica_real x1, modelica_real x2, int n, RealArray* dest);

// Shape conversions and casts.
// The result shares the array's storage.
void promote_real_array(const RealArray* a, int n, RealArray* dest);
void promote_alloc_real_array(const RealArray* a, int n, RealArray* dest);
void promote_scalar_real_array(modelica_real s, int n, RealArray* dest);
void size_real_array(const RealArray* a, IntegerArray* dest);
modelica_real scalar_real_array(const RealArray* a);
void vector_real_array(const RealArray* a, RealArray* dest);
void vector_real_scalar(modelica_real a, RealArray* dest);
void matrix_real_array(const RealArray* a, RealArray* dest);
void matrix_real_scalar(modelica_real a, RealArray* dest);
void transpose_real_array(const RealArray* a, RealArray* dest);
void transpose_alloc_real_array(const RealArray* a, RealArray* dest);
// Exchange with routines that expect column-major storage; from_f77 leaves
// `a` with its sizes reversed.
void convert_alloc_real_array_to_f77(const RealArray* a, RealArray* dest);
void convert_alloc_real_array_from_f77(RealArray* a, RealArray* dest);
void cast_integer_array_to_real(const IntegerArray* a, RealArray* dest);
// Truncates toward zero.
void cast_real_array_to_integer(const RealArray* a, IntegerArray* dest);

// Debug printers on standard output.
void print_real_matrix(const RealArray* source);
void print_real_array(const RealArray* source);
