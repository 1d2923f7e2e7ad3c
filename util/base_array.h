#pragma once
// Array values of the model language. One descriptor serves every element
// type: the element kind and size are never recorded, each operation is told.
// Storage is row-major and contiguous; subscripts at the interface are
// 1-based, positions inside are 0-based.
//
// Misuse ends the process (a text on standard error and abort, or the
// platform's assertion report). Only an out-of-range subscript (through the
// `vux_assert` hook) and a copy into a non-flexible array of another shape
// raise errors that unwind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "util/base_types.h"

struct ThreadData;

struct BaseArray {
  int32_t ndims;              // 0: a scalar held in an array (one element)
  _index_t* dim_size;         // first dimension first; -1: shape of a flexible array not known yet
  void* data;                 // product of the sizes elements
  modelica_boolean flexible;  // 1: a copy into it may give it the source's shape
};

// A selection per dimension: 'S' one index (dim_size 0, a list of one),
// 'A' a list of dim_size indexes, 'W' the whole dimension (dim_size 1, no list).
struct IndexSpec {
  _index_t ndims;
  _index_t* dim_size;  // entries of each dimension's list
  char* index_type;    // ndims kinds, then a terminating zero
  _index_t** index;    // per dimension its 1-based indexes, or null
};

// One dimension of an index selection as `create_index_spec` takes it.
struct IndexSpecEntry {
  _index_t size;
  _index_t* index;
  char type;
};

// Element callbacks of the generic arrays.
using ElementConstructor = void (*)(ThreadData* threadData, void* element);
using ElementCopier = void (*)(const void* source, void* dest);

// The silent stop of the array library: misuse ends the process at once.
inline void stop_unless(bool condition) {
  if (!condition) abort();
}

// Descriptors and shape. Variable lists of sizes or subscripts must hold
// exactly ndims values.
void base_array_create(BaseArray* dest, void* data, int32_t ndims,
                       std::initializer_list<_index_t> sizes);
_index_t alloc_base_array(BaseArray* dest, int32_t ndims, std::initializer_list<_index_t> sizes);
void simple_alloc_1d_base_array(BaseArray* dest, int32_t n, void* data);
void simple_alloc_2d_base_array(BaseArray* dest, int32_t r, int32_t c, void* data);
void clone_base_array_spec(const BaseArray* source, BaseArray* dest);
void clone_reverse_base_array_spec(const BaseArray* source, BaseArray* dest);
void generic_array_create_flexible(BaseArray* dest, int32_t ndims);
int32_t ndims_base_array(const BaseArray* a);
_index_t size_of_dimension_base_array(const BaseArray* a, int32_t i);
// The element count, in the 32-bit arithmetic of the allocating operations.
int32_t base_array_nr_of_elements(const BaseArray* a);

// Checks: 1 when the condition holds, otherwise 0 after a text on standard
// error.
int base_array_ok(const BaseArray* a);
int base_array_one_element_ok(const BaseArray* a);
int base_array_shape_eq(const BaseArray* a, const BaseArray* b);
int generic_array_dimsizes_eq(const BaseArray* a, const BaseArray* b, int print_error);
int index_spec_ok(const IndexSpec* s);
int index_spec_fit_base_array(const IndexSpec* s, const BaseArray* a);
void check_base_array_dim_sizes(const BaseArray* elts, int n);
void check_base_array_dim_sizes_except(int k, const BaseArray* elts, int n);

// Offsets in elements from the start of the storage.
_index_t calc_base_index(int ndims, const _index_t* idx_vec, const BaseArray* arr);
_index_t calc_base_index_spec(int ndims, const _index_t* idx_vec, const BaseArray* arr,
                              const IndexSpec* indexSpec);
_index_t calc_base_index_va(const BaseArray* source, int ndims,
                            std::initializer_list<_index_t> subscripts);
// The list holds ndims sizes followed by ndims subscripts.
_index_t calc_base_index_dims_subs(int ndims, std::initializer_list<_index_t> sizesAndSubscripts);
// Advances the positions like an odometer, last dimension fastest; 1 once the
// walk is over (positions back at zero).
int next_index(int ndims, _index_t* idx, const _index_t* size);
void index_alloc_base_array_size(const BaseArray* source, const IndexSpec* source_spec,
                                 BaseArray* dest);
void indexed_assign_base_array_size_alloc(const BaseArray* source, const BaseArray* dest,
                                          const IndexSpec* dest_spec, _index_t** idx_vec,
                                          _index_t** idx_size);

// Index specs.
void create_index_spec(IndexSpec* dest, int nridx, std::initializer_list<IndexSpecEntry> entries);
void alloc_index_spec(IndexSpec* s);
_index_t* make_index_array(int nridx, std::initializer_list<_index_t> values);
void print_index_spec(const IndexSpec* indexSpec);
void print_size_array(int ndims, const _index_t* size);

// Generic arrays: elements of element_size bytes.
void generic_array_create(ThreadData* threadData, BaseArray* dest, ElementConstructor ctor,
                          int ndims, size_t element_size, std::initializer_list<_index_t> sizes);
void simple_array_create(ThreadData* threadData, BaseArray* dest, int ndims, size_t element_size,
                         std::initializer_list<_index_t> sizes);
void generic_array_alloc_copy(const BaseArray* source, BaseArray* dest, ElementCopier cc,
                              size_t element_size);
void simple_array_alloc_copy(const BaseArray* source, BaseArray* dest, size_t element_size);
void generic_array_copy_data(const BaseArray* source, BaseArray* dest, ElementCopier cc,
                             size_t element_size);
void simple_array_copy_data(const BaseArray* source, BaseArray* dest, size_t element_size);
// The shape check of every copy into an existing array; gives a flexible
// destination the source's shape and new storage. Returns the element count.
_index_t check_copy_sanity(const BaseArray* source, BaseArray* dest, size_t element_size);
void* generic_array_get(const BaseArray* source, size_t element_size,
                        std::initializer_list<_index_t> subscripts);
void* generic_array_get1(const BaseArray* source, size_t element_size, _index_t i);
void* generic_array_get2(const BaseArray* source, size_t element_size, _index_t i, _index_t j);
void generic_array_set(BaseArray* dest, const void* value, ElementCopier cc, size_t element_size,
                       std::initializer_list<_index_t> subscripts);
