#pragma once
// Element loops that the real and the integer families share: each family
// instantiates them with its element type and keeps to itself only where the
// two differ on purpose. Included by the family sources only.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "util/base_array.h"
#include "util/memory_pool.h"

namespace typed_array {

// Pointer-free pool storage for numbers.
template <class T>
T* alloc_elements(int32_t n);
template <>
inline modelica_real* alloc_elements<modelica_real>(int32_t n) {
  return real_alloc(n);
}
template <>
inline modelica_integer* alloc_elements<modelica_integer>(int32_t n) {
  return integer_alloc(n);
}

template <class T>
T* elements(const BaseArray* a) {
  return static_cast<T*>(a->data);
}

// Truncation toward zero as the hardware does it: a value outside the 64-bit
// range, or not a number, becomes the most negative integer.
inline modelica_integer truncate_to_integer(modelica_real x) {
  constexpr modelica_real kLimit = 9223372036854775808.0;  // 2^63
  if (!(x >= -kLimit && x < kLimit)) return INT64_MIN;
  return static_cast<modelica_integer>(x);
}

// Integer arithmetic wraps modulo 2^64 as the hardware does; signed overflow
// is undefined in the language, so it goes through unsigned values.
inline modelica_real plus(modelica_real x, modelica_real y) { return x + y; }
inline modelica_real minus(modelica_real x, modelica_real y) { return x - y; }
inline modelica_real times(modelica_real x, modelica_real y) { return x * y; }
inline modelica_real negate(modelica_real x) { return -x; }
inline modelica_integer plus(modelica_integer x, modelica_integer y) {
  return static_cast<modelica_integer>(static_cast<uint64_t>(x) + static_cast<uint64_t>(y));
}
inline modelica_integer minus(modelica_integer x, modelica_integer y) {
  return static_cast<modelica_integer>(static_cast<uint64_t>(x) - static_cast<uint64_t>(y));
}
inline modelica_integer times(modelica_integer x, modelica_integer y) {
  return static_cast<modelica_integer>(static_cast<uint64_t>(x) * static_cast<uint64_t>(y));
}
inline modelica_integer negate(modelica_integer x) {
  return static_cast<modelica_integer>(0 - static_cast<uint64_t>(x));
}

// Per dimension of a selection the number of positions walked: a listed
// dimension walks its list, any other the whole dimension of `a`.
inline _index_t* selection_extents(const IndexSpec* indexSpec, const BaseArray* a) {
  _index_t* extents = size_alloc(static_cast<int32_t>(indexSpec->ndims));
  for (_index_t i = 0; i < indexSpec->ndims; ++i) {
    const _index_t listed = indexSpec->dim_size[i] > 1 ? indexSpec->dim_size[i] : 1;
    extents[i] = indexSpec->index[i] != nullptr ? listed : a->dim_size[i];
  }
  return extents;
}

// Visits the positions of a selection in row-major order, starting from the
// all-zero positions in `idx`. An empty extent means there is nothing to
// visit; zero dimensions are one position.
template <class Visit>
void for_each_position(int ndims, _index_t* idx, const _index_t* extents, Visit visit) {
  for (int i = 0; i < ndims; ++i) {
    if (extents[i] <= 0) return;
  }
  do {
    visit();
  } while (ndims > 0 && next_index(ndims, idx, extents) == 0);
}

inline _index_t* zeroed_positions(int32_t n) {
  _index_t* idx = size_alloc(n);
  for (int32_t i = 0; i < n; ++i) idx[i] = 0;
  return idx;
}

template <class T>
void copy_elements(const T* source, T* dest, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dest[i] = source[i];
}

// Storage and element access.

template <class T>
void alloc_data(BaseArray* a) {
  a->data = alloc_elements<T>(base_array_nr_of_elements(a));
}

template <class T>
void simple_alloc_1d(BaseArray* dest, int32_t n) {
  simple_alloc_1d_base_array(dest, n, alloc_elements<T>(n));
}

template <class T>
void simple_alloc_2d(BaseArray* dest, int32_t r, int32_t c) {
  simple_alloc_2d_base_array(dest, r, c, alloc_elements<T>(r * c));
}

template <class T>
void alloc(BaseArray* dest, int32_t ndims, std::initializer_list<_index_t> sizes) {
  const _index_t count = alloc_base_array(dest, ndims, sizes);
  dest->data = alloc_elements<T>(static_cast<int32_t>(count));
}

template <class T>
void fill(BaseArray* dest, T value) {
  T* data = elements<T>(dest);
  const int32_t n = base_array_nr_of_elements(dest);
  for (int32_t i = 0; i < n; ++i) data[i] = value;
}

template <class T>
void fill_alloc(BaseArray* dest, T value, int32_t ndims, std::initializer_list<_index_t> sizes) {
  alloc<T>(dest, ndims, sizes);
  fill<T>(dest, value);
}

template <class T>
void copy(const BaseArray* source, BaseArray* dest) {
  simple_array_alloc_copy(source, dest, sizeof(T));
}

template <class T>
void copy_data_mem(const BaseArray* source, T* dest) {
  stop_unless(base_array_ok(source));
  copy_elements(elements<T>(source), dest, base_array_nr_of_elements(source));
}

template <class T>
T* calc_index(int ndims, const _index_t* idx_vec, const BaseArray* arr) {
  return elements<T>(arr) + calc_base_index(ndims, idx_vec, arr);
}

template <class T>
T* calc_index_va(const BaseArray* source, int ndims, std::initializer_list<_index_t> subscripts) {
  return elements<T>(source) + calc_base_index_va(source, ndims, subscripts);
}

template <class T>
void put_element(T value, int i, BaseArray* dest) {
  elements<T>(dest)[i] = value;
}

template <class T>
void put_matrix_element(T value, int r, int c, BaseArray* dest) {
  elements<T>(dest)[r * dest->dim_size[1] + c] = value;
}

template <class T>
void simple_indexed_assign1(const BaseArray* source, int i, BaseArray* dest) {
  elements<T>(dest)[i] = elements<T>(source)[i];
}

template <class T>
void simple_indexed_assign2(const BaseArray* source, int i, int j, BaseArray* dest) {
  const _index_t offset = i * source->dim_size[1] + j;
  elements<T>(dest)[offset] = elements<T>(source)[offset];
}

// Selection and assignment.

template <class T>
void indexed_assign(const BaseArray* source, BaseArray* dest, const IndexSpec* dest_spec) {
  _index_t* idx = nullptr;
  _index_t* extents = nullptr;
  indexed_assign_base_array_size_alloc(source, dest, dest_spec, &idx, &extents);
  const T* from = elements<T>(source);
  T* to = elements<T>(dest);
  const int32_t count = base_array_nr_of_elements(source);
  int32_t j = 0;
  for_each_position(static_cast<int>(dest_spec->ndims), idx, extents, [&] {
    stop_unless(j < count);
    to[calc_base_index_spec(dest->ndims, idx, dest, dest_spec)] = from[j];
    ++j;
  });
  stop_unless(j == count);
}

template <class T>
void simple_index1(const BaseArray* source, int i, BaseArray* dest) {
  const T* from = elements<T>(source);
  T* to = elements<T>(dest);
  const int32_t m = base_array_nr_of_elements(dest);
  for (int32_t k = 0; k < m; ++k) to[k] = from[i * m + k];
}

template <class T>
void simple_index2(const BaseArray* source, int i, int j, BaseArray* dest) {
  const T* from = elements<T>(source);
  T* to = elements<T>(dest);
  const int32_t m = base_array_nr_of_elements(dest);
  const _index_t first = (i * source->dim_size[1] + j) * m;
  for (int32_t k = 0; k < m; ++k) to[k] = from[first + k];
}

// Constructors and concatenation. The element lists hold exactly n arrays.

inline const BaseArray* element_list(int n, std::initializer_list<BaseArray> elts) {
  stop_unless(n >= 1 && elts.size() == static_cast<size_t>(n));
  return elts.begin();
}

template <class T>
void array(BaseArray* dest, int n, std::initializer_list<BaseArray> elts) {
  const BaseArray* list = element_list(n, elts);
  check_base_array_dim_sizes(list, n);
  T* to = elements<T>(dest);
  int32_t next = 0;
  for (int i = 0; i < n; ++i) {
    const int32_t m = base_array_nr_of_elements(&list[i]);
    copy_elements(elements<T>(&list[i]), to + next, m);
    next += m;
  }
}

template <class T>
void array_alloc(BaseArray* dest, int n, std::initializer_list<BaseArray> elts) {
  const BaseArray* list = element_list(n, elts);
  check_base_array_dim_sizes(list, n);
  const int32_t ndims = list[0].ndims;
  stop_unless(ndims >= 1 && ndims <= 4);
  dest->ndims = ndims + 1;
  dest->dim_size = size_alloc(ndims + 1);
  dest->dim_size[0] = n;
  for (int32_t i = 0; i < ndims; ++i) dest->dim_size[i + 1] = list[0].dim_size[i];
  dest->flexible = 0;
  alloc_data<T>(dest);
  array<T>(dest, n, elts);
}

template <class T>
void array_alloc_scalar(BaseArray* dest, int n, std::initializer_list<T> values) {
  stop_unless(n >= 0 && values.size() == static_cast<size_t>(n));
  simple_alloc_1d<T>(dest, n);
  copy_elements(values.begin(), elements<T>(dest), n);
}

// Copies the blocks of dimension k (1-based) of every array in turn, once per
// position of the dimensions before k.
template <class T>
void cat_blocks(int k, BaseArray* dest, int n, const BaseArray* list) {
  int32_t outer = 1;
  for (int i = 0; i < k - 1; ++i) outer *= static_cast<int32_t>(list[0].dim_size[i]);
  int32_t inner = 1;
  for (int i = k; i < list[0].ndims; ++i) inner *= static_cast<int32_t>(list[0].dim_size[i]);
  T* to = elements<T>(dest);
  int32_t next = 0;
  for (int32_t o = 0; o < outer; ++o) {
    for (int c = 0; c < n; ++c) {
      const int32_t chunk = static_cast<int32_t>(list[c].dim_size[k - 1]) * inner;
      copy_elements(elements<T>(&list[c]) + o * chunk, to + next, chunk);
      next += chunk;
    }
  }
}

template <class T>
void cat(int k, BaseArray* dest, int n, std::initializer_list<BaseArray> elts) {
  const BaseArray* list = element_list(n, elts);
  stop_unless(k >= 1 && k <= list[0].ndims);
  stop_unless(dest->ndims == list[0].ndims);
  _index_t sum = 0;
  for (int c = 0; c < n; ++c) {
    stop_unless(list[c].ndims == dest->ndims);
    for (int32_t i = 0; i < dest->ndims; ++i) {
      if (i != k - 1) stop_unless(list[c].dim_size[i] == dest->dim_size[i]);
    }
    sum += list[c].dim_size[k - 1];
  }
  stop_unless(dest->dim_size[k - 1] == sum);
  cat_blocks<T>(k, dest, n, list);
}

template <class T>
void cat_alloc(int k, BaseArray* dest, int n, std::initializer_list<BaseArray> elts) {
  const BaseArray* list = element_list(n, elts);
  stop_unless(k >= 1 && k <= list[0].ndims);
  const int32_t ndims = list[0].ndims;
  _index_t sum = list[0].dim_size[k - 1];
  for (int c = 1; c < n; ++c) {
    stop_unless(list[c].ndims == ndims);
    for (int32_t i = 0; i < ndims; ++i) {
      if (i != k - 1) stop_unless(list[c].dim_size[i] == list[0].dim_size[i]);
    }
    sum += list[c].dim_size[k - 1];
  }
  dest->ndims = ndims;
  dest->dim_size = size_alloc(ndims);
  for (int32_t i = 0; i < ndims; ++i) dest->dim_size[i] = i == k - 1 ? sum : list[0].dim_size[i];
  dest->flexible = 0;
  alloc_data<T>(dest);
  cat_blocks<T>(k, dest, n, list);
}

// Ranges.

template <class T>
void range(T start, T /*stop*/, T step, BaseArray* dest) {
  T* to = elements<T>(dest);
  T value = start;
  for (_index_t i = 0; i < dest->dim_size[0]; ++i) {
    to[i] = value;
    value = plus(value, step);
  }
}

// Shape conversions.

template <class T>
void promote(const BaseArray* a, int n, BaseArray* dest) {
  const int32_t ndims = a->ndims + n;
  _index_t* sizes = size_alloc(ndims);
  for (int32_t i = 0; i < a->ndims; ++i) sizes[i] = a->dim_size[i];
  for (int32_t i = a->ndims; i < ndims; ++i) sizes[i] = 1;
  dest->ndims = ndims;
  dest->dim_size = sizes;
  dest->data = a->data;
}

template <class T>
void promote_alloc(const BaseArray* a, int n, BaseArray* dest) {
  // The result shares the array's storage, so the clone needs none of its own.
  clone_base_array_spec(a, dest);
  promote<T>(a, n, dest);
}

template <class T>
void promote_scalar(T value, int n, BaseArray* dest) {
  dest->ndims = n;
  dest->dim_size = size_alloc(n);
  for (int i = 0; i < n; ++i) dest->dim_size[i] = 1;
  dest->flexible = 0;
  T* data = alloc_elements<T>(1);
  data[0] = value;
  dest->data = data;
}

// The sizes of `a` into the one-dimensional integer array `dest`.
inline void size_of_dimensions(const BaseArray* a, BaseArray* dest) {
  stop_unless(dest->ndims == 1 && dest->dim_size[0] == a->ndims);
  modelica_integer* to = elements<modelica_integer>(dest);
  for (int32_t i = 0; i < a->ndims; ++i) to[i] = a->dim_size[i];
}

template <class T>
T scalar(const BaseArray* a) {
  stop_unless(base_array_ok(a) && base_array_one_element_ok(a));
  return elements<T>(a)[0];
}

template <class T>
void vector(const BaseArray* a, BaseArray* dest) {
  copy_elements(elements<T>(a), elements<T>(dest), base_array_nr_of_elements(a));
}

template <class T>
void vector_scalar(T value, BaseArray* dest) {
  elements<T>(dest)[0] = value;
}

template <class T>
void matrix(const BaseArray* a, BaseArray* dest) {
  dest->dim_size[0] = a->dim_size[0];
  dest->dim_size[1] = a->ndims < 2 ? 1 : a->dim_size[1];
  const int32_t count = static_cast<int32_t>(dest->dim_size[0] * dest->dim_size[1]);
  copy_elements(elements<T>(a), elements<T>(dest), count);
}

template <class T>
void matrix_scalar(T value, BaseArray* dest) {
  dest->ndims = 2;
  dest->dim_size[0] = 1;
  dest->dim_size[1] = 1;
  elements<T>(dest)[0] = value;
}

template <class T>
void transpose(const BaseArray* a, BaseArray* dest) {
  if (a->ndims == 1) {
    simple_array_copy_data(a, dest, sizeof(T));
    return;
  }
  stop_unless(a->ndims == 2 && dest->ndims == 2);
  const _index_t r = a->dim_size[0];
  const _index_t c = a->dim_size[1];
  stop_unless(dest->dim_size[0] == c && dest->dim_size[1] == r);
  const T* from = elements<T>(a);
  T* to = elements<T>(dest);
  for (_index_t i = 0; i < r; ++i) {
    for (_index_t j = 0; j < c; ++j) to[j * r + i] = from[i * c + j];
  }
}

template <class T>
void transpose_alloc(const BaseArray* a, BaseArray* dest) {
  stop_unless(a->ndims == 2);
  clone_base_array_spec(a, dest);
  dest->dim_size[0] = a->dim_size[1];
  dest->dim_size[1] = a->dim_size[0];
  alloc_data<T>(dest);
  transpose<T>(a, dest);
}

// The logical shape over column-major storage, for routines that expect it.
template <class T>
void convert_to_f77(const BaseArray* a, BaseArray* dest) {
  clone_reverse_base_array_spec(a, dest);
  alloc_data<T>(dest);
  transpose<T>(a, dest);
  for (int32_t i = 0; i < dest->ndims; ++i) dest->dim_size[i] = a->dim_size[i];
}

// dest of a's logical shape with new storage, and a's sizes reversed so that
// a reads as the transpose of dest.
template <class T>
void prepare_from_f77(BaseArray* a, BaseArray* dest) {
  clone_reverse_base_array_spec(a, dest);
  alloc_data<T>(dest);
  for (int32_t i = 0; i < dest->ndims; ++i) {
    const int32_t reversed = static_cast<int32_t>(dest->dim_size[i]);
    dest->dim_size[i] = a->dim_size[i];
    a->dim_size[i] = reversed;
  }
}

// Back to row-major storage; `a` is left with its sizes reversed.
template <class T>
void convert_from_f77(BaseArray* a, BaseArray* dest) {
  prepare_from_f77<T>(a, dest);
  transpose<T>(a, dest);
}

// Arithmetic. Element loops run over the count of the first array operand,
// in storage order; the shapes are the caller's to guarantee.

// A new array of a's shape with storage of its own.
template <class T>
BaseArray alloc_like(const BaseArray* a) {
  BaseArray result{};
  clone_base_array_spec(a, &result);
  alloc_data<T>(&result);
  return result;
}

template <class T, class Op>
void map_elements(const BaseArray* a, T* to, Op op) {
  const T* x = elements<T>(a);
  const int32_t n = base_array_nr_of_elements(a);
  for (int32_t i = 0; i < n; ++i) to[i] = op(x[i]);
}

template <class T, class Op>
void zip_elements(const BaseArray* a, const BaseArray* b, T* to, Op op) {
  const T* x = elements<T>(a);
  const T* y = elements<T>(b);
  const int32_t n = base_array_nr_of_elements(a);
  for (int32_t i = 0; i < n; ++i) to[i] = op(x[i], y[i]);
}

template <class T>
void add(const BaseArray* a, const BaseArray* b, BaseArray* dest) {
  zip_elements<T>(a, b, elements<T>(dest), [](T x, T y) { return plus(x, y); });
}

template <class T>
void sub_data_mem(const BaseArray* a, const BaseArray* b, T* dest) {
  zip_elements<T>(a, b, dest, [](T x, T y) { return minus(x, y); });
}

template <class T>
void sub(const BaseArray* a, const BaseArray* b, BaseArray* dest) {
  sub_data_mem<T>(a, b, elements<T>(dest));
}

template <class T>
void mul(const BaseArray* a, const BaseArray* b, BaseArray* dest) {
  zip_elements<T>(a, b, elements<T>(dest), [](T x, T y) { return times(x, y); });
}

template <class T>
void usub(BaseArray* a) {
  map_elements<T>(a, elements<T>(a), [](T x) { return negate(x); });
}

template <class T>
void usub_alloc(const BaseArray* a, BaseArray* dest) {
  *dest = alloc_like<T>(a);
  map_elements<T>(a, elements<T>(dest), [](T x) { return negate(x); });
}

template <class T>
void mul_scalar(const BaseArray* a, T s, BaseArray* dest) {
  map_elements<T>(a, elements<T>(dest), [s](T x) { return times(x, s); });
}

// Products. Sums run from zero over the inner index in increasing order.

template <class T>
T scalar_product(const BaseArray* a, const BaseArray* b) {
  const T* x = elements<T>(a);
  const T* y = elements<T>(b);
  const int32_t n = base_array_nr_of_elements(a);
  T sum = 0;
  for (int32_t i = 0; i < n; ++i) sum = plus(sum, times(x[i], y[i]));
  return sum;
}

// dest (r x c, its own sizes) = a * b with the inner length a's second size.
template <class T>
void matrix_product(const BaseArray* a, const BaseArray* b, BaseArray* dest) {
  const _index_t r = dest->dim_size[0];
  const _index_t c = dest->dim_size[1];
  const _index_t inner = a->dim_size[1];
  const T* x = elements<T>(a);
  const T* y = elements<T>(b);
  T* to = elements<T>(dest);
  for (_index_t i = 0; i < r; ++i) {
    for (_index_t j = 0; j < c; ++j) {
      T sum = 0;
      for (_index_t k = 0; k < inner; ++k) sum = plus(sum, times(x[i * inner + k], y[k * c + j]));
      to[i * c + j] = sum;
    }
  }
}

template <class T>
void matrix_vector(const BaseArray* a, const BaseArray* v, BaseArray* dest) {
  const _index_t r = a->dim_size[0];
  const _index_t c = a->dim_size[1];
  const T* x = elements<T>(a);
  const T* y = elements<T>(v);
  T* to = elements<T>(dest);
  for (_index_t i = 0; i < r; ++i) {
    T sum = 0;
    for (_index_t j = 0; j < c; ++j) sum = plus(sum, times(x[i * c + j], y[j]));
    to[i] = sum;
  }
}

template <class T>
void vector_matrix(const BaseArray* v, const BaseArray* b, BaseArray* dest) {
  const _index_t n = v->dim_size[0];
  const _index_t c = b->dim_size[1];
  const T* x = elements<T>(v);
  const T* y = elements<T>(b);
  T* to = elements<T>(dest);
  for (_index_t i = 0; i < c; ++i) {
    T sum = 0;
    for (_index_t j = 0; j < n; ++j) sum = plus(sum, times(x[j], y[j * c + i]));
    to[i] = sum;
  }
}

// The product the operands' dimension counts call for; `alloc_vector` makes
// the vector results, whose storage differs between the families.
template <class T>
BaseArray matrix_product_smart(const BaseArray* a, const BaseArray* b,
                               void (*alloc_vector)(BaseArray*, int32_t)) {
  BaseArray result{};
  if (a->ndims == 2 && b->ndims == 2) {
    simple_alloc_2d<T>(&result, static_cast<int32_t>(a->dim_size[0]),
                       static_cast<int32_t>(b->dim_size[1]));
    matrix_product<T>(a, b, &result);
  } else if (a->ndims == 2 && b->ndims == 1) {
    alloc_vector(&result, static_cast<int32_t>(a->dim_size[0]));
    matrix_vector<T>(a, b, &result);
  } else if (a->ndims == 1 && b->ndims == 2) {
    alloc_vector(&result, static_cast<int32_t>(b->dim_size[1]));
    vector_matrix<T>(a, b, &result);
  } else {
    stop_unless(false);
  }
  return result;
}

template <class T>
void outer_product(const BaseArray* a, const BaseArray* b, BaseArray* dest) {
  const T* x = elements<T>(a);
  const T* y = elements<T>(b);
  T* to = elements<T>(dest);
  const int32_t na = base_array_nr_of_elements(a);
  const int32_t nb = base_array_nr_of_elements(b);
  for (int32_t i = 0; i < na; ++i) {
    for (int32_t j = 0; j < nb; ++j) to[i * nb + j] = times(x[i], y[j]);
  }
}

template <class T>
void outer_product_alloc(const BaseArray* a, const BaseArray* b, BaseArray* dest) {
  stop_unless(base_array_ok(a));
  simple_alloc_2d<T>(dest, base_array_nr_of_elements(a), base_array_nr_of_elements(b));
  outer_product<T>(a, b, dest);
}

// Special matrices.

template <class T>
void identity(int n, BaseArray* dest) {
  stop_unless(base_array_ok(dest) && dest->ndims == 2 && dest->dim_size[0] == n &&
              dest->dim_size[1] == n);
  fill<T>(dest, 0);
  T* to = elements<T>(dest);
  for (int i = 0; i < n; ++i) to[i * n + i] = 1;
}

template <class T>
void identity_alloc(int n, BaseArray* dest) {
  simple_alloc_2d<T>(dest, n, n);
  identity<T>(n, dest);
}

template <class T>
void diagonal(const BaseArray* v, BaseArray* dest) {
  stop_unless(v->ndims == 1);
  const _index_t n = v->dim_size[0];
  stop_unless(dest->ndims == 2 && dest->dim_size[0] == n && dest->dim_size[1] == n);
  fill<T>(dest, 0);
  const T* x = elements<T>(v);
  T* to = elements<T>(dest);
  for (_index_t i = 0; i < n; ++i) to[i * n + i] = x[i];
}

template <class T>
void diagonal_alloc(const BaseArray* v, BaseArray* dest) {
  stop_unless(v->ndims == 1);
  const int32_t n = static_cast<int32_t>(v->dim_size[0]);
  simple_alloc_2d<T>(dest, n, n);
  diagonal<T>(v, dest);
}

// The upper triangle mirrored; in place too, as only the upper one is read.
template <class T>
void symmetric(const BaseArray* a, BaseArray* dest) {
  const _index_t n = a->dim_size[0];
  const T* x = elements<T>(a);
  T* to = elements<T>(dest);
  for (_index_t i = 0; i < n; ++i) {
    for (_index_t j = 0; j < n; ++j) to[i * n + j] = j >= i ? x[i * n + j] : x[j * n + i];
  }
}

// a to the power n by repeated multiplication from the left, alternating
// between dest and one temporary so that the last power lands in dest.
template <class T>
void power(const BaseArray* a, modelica_integer n, BaseArray* dest) {
  stop_unless(n >= 0);
  stop_unless(a->ndims == 2 && a->dim_size[0] == a->dim_size[1]);
  stop_unless(dest->ndims == 2 && dest->dim_size[0] == dest->dim_size[1] &&
              dest->dim_size[0] == a->dim_size[0]);
  const int32_t size = static_cast<int32_t>(a->dim_size[0]);
  if (n == 0) {
    identity<T>(size, dest);
    return;
  }
  clone_base_array_spec(a, dest);
  if (n == 1) {
    simple_array_copy_data(a, dest, sizeof(T));
    return;
  }
  if (n == 2) {
    matrix_product<T>(a, a, dest);
    return;
  }
  BaseArray temporary{2, a->dim_size, alloc_elements<T>(size * size), 0};
  BaseArray* latest = n % 2 == 1 ? &temporary : dest;
  BaseArray* other = n % 2 == 1 ? dest : &temporary;
  matrix_product<T>(a, a, latest);
  for (modelica_integer step = 0; step < n - 2; ++step) {
    matrix_product<T>(a, latest, other);
    std::swap(latest, other);
  }
}

template <class T>
BaseArray power_alloc(const BaseArray* a, modelica_integer n) {
  BaseArray result = alloc_like<T>(a);
  power<T>(a, n, &result);
  return result;
}

// Reductions; an array of zero dimensions holds one element.

template <class T, class Better>
T extreme(const BaseArray* a, T ofNone, Better better) {
  stop_unless(base_array_ok(a));
  const int32_t n = base_array_nr_of_elements(a);
  if (n == 0) return ofNone;
  const T* x = elements<T>(a);
  T best = x[0];
  for (int32_t i = 1; i < n; ++i) {
    if (better(x[i], best)) best = x[i];
  }
  return best;
}

// A NaN never replaces the element found so far, so it wins only in front.
template <class T>
T maximum(const BaseArray* a, T ofNone) {
  return extreme<T>(a, ofNone, [](T x, T best) { return x > best; });
}

template <class T>
T minimum(const BaseArray* a, T ofNone) {
  return extreme<T>(a, ofNone, [](T x, T best) { return x < best; });
}

template <class T>
T sum(const BaseArray* a) {
  stop_unless(base_array_ok(a));
  const T* x = elements<T>(a);
  const int32_t n = base_array_nr_of_elements(a);
  T total = 0;
  for (int32_t i = 0; i < n; ++i) total = plus(total, x[i]);
  return total;
}

template <class T>
T product(const BaseArray* a) {
  stop_unless(base_array_ok(a));
  const T* x = elements<T>(a);
  const int32_t n = base_array_nr_of_elements(a);
  T total = 1;
  for (int32_t i = 0; i < n; ++i) total = times(total, x[i]);
  return total;
}

// Printing on standard output.

template <class T, class Print>
void print_matrix(const BaseArray* source, Print printElement) {
  if (source->ndims != 2) {
    printf("array with %d dimensions\n", source->ndims);
    return;
  }
  const _index_t r = source->dim_size[0];
  const _index_t c = source->dim_size[1];
  printf("%d X %d matrix:\n", static_cast<int>(r), static_cast<int>(c));
  const T* data = elements<T>(source);
  for (_index_t i = 0; i < r; ++i) {
    for (_index_t j = 0; j < c; ++j) printElement(data[i * c + j]);
    printf("\n");
  }
}

// A vector on one line; arrays of more dimensions slice by slice, each slice
// as lines of the first size's count of elements.
template <class T, class PrintSeparated, class PrintLast>
void print_array(const BaseArray* source, PrintSeparated printSeparated, PrintLast printLast) {
  stop_unless(base_array_ok(source));
  const T* data = elements<T>(source);
  if (source->ndims == 1) {
    const _index_t n = source->dim_size[0];
    for (_index_t i = 0; i < n; ++i) {
      if (i + 1 < n) {
        printSeparated(data[i]);
      } else {
        printLast(data[i]);
      }
    }
    return;
  }
  if (source->ndims < 2) return;
  const _index_t s1 = source->dim_size[0];
  const _index_t s2 = source->dim_size[1];
  // An empty matrix has no slices at all.
  if (s1 * s2 == 0) return;
  const _index_t slices = base_array_nr_of_elements(source) / (s1 * s2);
  _index_t next = 0;
  for (_index_t slice = 0; slice < slices; ++slice) {
    for (_index_t line = 0; line < s2; ++line) {
      for (_index_t i = 0; i < s1; ++i) {
        if (i + 1 < s1) {
          printSeparated(data[next++]);
        } else {
          printLast(data[next++]);
        }
      }
      printf("\n");
    }
    if (slice + 1 < slices) printf("\n ================= \n");
  }
}

}  // namespace typed_array
