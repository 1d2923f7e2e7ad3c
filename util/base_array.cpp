// The shape checks report through the platform's assertion failure in every
// build type, so the assertion machinery is kept even where NDEBUG is set.
#undef NDEBUG

#include "util/base_array.h"

#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "util/errors.h"
#include "util/log_stream.h"
#include "util/memory_pool.h"
#include "util/var_info.h"

#if defined(__GLIBC__)
// Calls glibc's failure routine directly so that the report shows the name passed as `file`. The
// plain assert macro would put the real source path there.
#define ARRAY_ASSERT_IN(file, expr) \
  ((expr) ? void(0) : __assert_fail(#expr, file, __LINE__, __ASSERT_FUNCTION))
#else
// `_assert` writes the report here, and the abort() behind it ends the process even if that call
// comes back.
#define ARRAY_ASSERT_IN(file, expr) ((expr) ? void(0) : (_assert(#expr, file, __LINE__), abort()))
#endif
#define ARRAY_ASSERT(expr) ARRAY_ASSERT_IN("util/base_array", expr)

namespace {

// element_size must be the size the storage was allocated with, since nothing here can check it.
// Offset 3 with 8-byte elements gives an address 24 bytes in.
char* elementAt(const BaseArray* a, _index_t offset, size_t element_size) {
  return static_cast<char*>(a->data) + static_cast<size_t>(offset) * element_size;
}

// Sets the rank and a new size vector only; `data` and `flexible` are left to the caller. The list
// length is checked first because the loop writes one slot per value and would otherwise run past
// the vector or leave slots unset.
void copySizes(BaseArray* dest, int32_t ndims, std::initializer_list<_index_t> sizes) {
  stop_unless(ndims >= 0 && sizes.size() == static_cast<size_t>(ndims));
  dest->ndims = ndims;
  dest->dim_size = size_alloc(ndims);
  int32_t i = 0;
  for (_index_t size : sizes) dest->dim_size[i++] = size;
}

// Row-major offset of 1-based subscripts. The first subscript outside its
// dimension goes to the model assertion hook with the calling thread's
// record, as a failed model assertion would.
template <class Subscript>
_index_t checkedOffset(int ndims, const _index_t* sizes, Subscript subscript) {
  _index_t offset = 0;
  for (int k = 0; k < ndims; ++k) {
    const _index_t s = subscript(k);
    // A subscript of 0 fails the first test, and a dimension of size 0 refuses every subscript.
    // The check comes before the offset is updated, so no offset is ever built from a bad
    // subscript.
    if (s - 1 < 0 || s - 1 >= sizes[k]) {
      vux_assert(nullptr, dummyFILE_INFO, "Dimension %d has bounds 1..%d, got array subscript %d",
                 k + 1, static_cast<int>(sizes[k]), static_cast<int>(s));
      // The hook is replaceable; should one return, there is no element to give.
      abort();
    }
    // Each step scales what has been gathered by the current size, then adds the 0-based position.
    // Sizes 2, 3 with subscripts 2, 3 give 0*2+1 = 1, then 1*3+2 = 5, the last of six elements.
    offset = offset * sizes[k] + (s - 1);
  }
  return offset;
}

// A scalar subscript has dim_size 0 and drops out of the result. A whole dimension has dim_size 1
// and a list has its length, so both stay: the selection [2, :, {1,3}] counts 2.
int countResultDimensions(const IndexSpec* indexSpec) {
  int count = 0;
  for (_index_t i = 0; i < indexSpec->ndims; ++i) {
    if (indexSpec->dim_size[i] != 0) ++count;
  }
  return count;
}

}  // namespace

// Wraps storage that already exists. Elements are neither copied nor initialised, so `data` must
// hold the product of the sizes and live as long as the descriptor is used.
void base_array_create(BaseArray* dest, void* data, int32_t ndims,
                       std::initializer_list<_index_t> sizes) {
  copySizes(dest, ndims, sizes);
  dest->data = data;
  dest->flexible = 0;
}

// Despite the name, only the size vector is allocated. `data` stays unset until the caller
// allocates it from the returned count, as generic_array_create does.
_index_t alloc_base_array(BaseArray* dest, int32_t ndims, std::initializer_list<_index_t> sizes) {
  copySizes(dest, ndims, sizes);
  dest->flexible = 0;
  // Starting from 1 makes an array without dimensions count one element; sizes 2, 3 give 6, and a
  // zero size gives 0.
  _index_t count = 1;
  for (int32_t i = 0; i < ndims; ++i) count *= dest->dim_size[i];
  return count;
}

// Takes over the `data` pointer without copying; it must point to n elements.
void simple_alloc_1d_base_array(BaseArray* dest, int32_t n, void* data) {
  dest->ndims = 1;
  dest->dim_size = size_alloc(1);
  dest->dim_size[0] = n;
  dest->data = data;
  dest->flexible = 0;
}

// Rows come first in dim_size, so the row-major formula puts element (i, j) at (i-1)*c + (j-1).
// `data` is taken over as it is and must hold r*c elements in that order.
void simple_alloc_2d_base_array(BaseArray* dest, int32_t r, int32_t c, void* data) {
  dest->ndims = 2;
  dest->dim_size = size_alloc(2);
  dest->dim_size[0] = r;
  dest->dim_size[1] = c;
  dest->data = data;
  dest->flexible = 0;
}

void clone_base_array_spec(const BaseArray* source, BaseArray* dest) {
  // base_array_ok refuses negative sizes, so a flexible array whose shape is still -1 cannot be
  // cloned.
  ARRAY_ASSERT(base_array_ok(source));
  dest->ndims = source->ndims;
  dest->dim_size = size_alloc(dest->ndims);
  ARRAY_ASSERT(dest->dim_size);
  // The sizes are copied into a vector of their own, so reshaping one array later does not change
  // the other. `data` is not set; the copying functions below allocate it afterwards.
  for (int32_t i = 0; i < dest->ndims; ++i) dest->dim_size[i] = source->dim_size[i];
  dest->flexible = source->flexible;
}

void clone_reverse_base_array_spec(const BaseArray* source, BaseArray* dest) {
  ARRAY_ASSERT(base_array_ok(source));
  dest->ndims = source->ndims;
  dest->dim_size = size_alloc(dest->ndims);
  ARRAY_ASSERT(dest->dim_size);
  for (int32_t i = 0; i < dest->ndims; ++i) {
    // Reads the source sizes from the back: 2, 3, 4 become 4, 3, 2. Only the shape is turned
    // round; no element is moved here.
    dest->dim_size[i] = source->dim_size[dest->ndims - 1 - i];
  }
}

void generic_array_create_flexible(BaseArray* dest, int32_t ndims) {
  dest->ndims = ndims;
  dest->dim_size = size_alloc(ndims);
  // No valid source has a size of -1, so the first copy into this array finds a different shape,
  // and check_copy_sanity then gives it sizes and storage. Until then base_array_ok fails on it,
  // and `data` is not set here.
  for (int32_t i = 0; i < ndims; ++i) dest->dim_size[i] = -1;
  dest->flexible = 1;
}

int32_t ndims_base_array(const BaseArray* a) {
  ARRAY_ASSERT(base_array_ok(a));
  return a->ndims;
}

_index_t size_of_dimension_base_array(const BaseArray* a, int32_t i) {
  // i counts from 1. Unlike the element subscripts, a bad dimension number ends the process
  // instead of going through the assertion hook.
  if (i < 1 || i > a->ndims) {
    fprintf(stderr,
            "size_of_dimension_base_array failed for i=%d, ndims=%d (ndims out of bounds)\n", i - 1,
            a->ndims);
    abort();
  }
  return a->dim_size[i - 1];
}

int32_t base_array_nr_of_elements(const BaseArray* a) {
  int32_t count = 1;
  for (int32_t i = 0; i < a->ndims; ++i) {
    // The product is formed in 64 bits and cut back to 32 at each step, so the shape must have a
    // count that fits int32_t. No dimensions give 1, and a zero size gives 0.
    count = static_cast<int32_t>(static_cast<int64_t>(count) * a->dim_size[i]);
  }
  return count;
}

// The tests run in an order where each makes the next one possible: pointer, rank, size vector,
// then the sizes. A size of 0 passes, and `data` is not looked at. An array without dimensions
// still needs a size vector that is not null.
int base_array_ok(const BaseArray* a) {
  if (a == nullptr) {
    fprintf(stderr, "base_array: array is NULL!\n");
    fflush(stderr);
    return 0;
  }
  if (a->ndims < 0) {
    fprintf(stderr, "base_array: the number of array dimensions are < 0!\n");
    fflush(stderr);
    return 0;
  }
  if (a->dim_size == nullptr) {
    fprintf(stderr, "base_array: array dimensions sizes are NULL!\n");
    fflush(stderr);
    return 0;
  }
  for (int32_t i = 0; i < a->ndims; ++i) {
    if (a->dim_size[i] < 0) {
      fprintf(stderr, "base_array: array dimension size for dimension %d is %d < 0!\n", i,
              static_cast<int>(a->dim_size[i]));
      fflush(stderr);
      return 0;
    }
  }
  return 1;
}

// Also 1 for an array without dimensions, because the loop then has nothing to refuse.
int base_array_one_element_ok(const BaseArray* a) {
  for (int32_t i = 0; i < a->ndims; ++i) {
    if (a->dim_size[i] != 1) return 0;
  }
  return 1;
}

int base_array_shape_eq(const BaseArray* a, const BaseArray* b) {
  // The ranks must agree before the loop, which indexes both size vectors by a's rank.
  if (a->ndims != b->ndims) {
    fprintf(stderr, "a->ndims != b->ndims, %d != %d\n", a->ndims, b->ndims);
    return 0;
  }
  for (int32_t i = 0; i < a->ndims; ++i) {
    if (a->dim_size[i] != b->dim_size[i]) {
      fprintf(stderr, "a->dim_size[%d] != b->dim_size[%d], %d != %d\n", i, i,
              static_cast<int>(a->dim_size[i]), static_cast<int>(b->dim_size[i]));
      return 0;
    }
  }
  return 1;
}

// Only a's rank bounds the loop, so the caller must already know that the ranks agree, as
// check_copy_sanity does. The message calls `a` the source and `b` the destination, which fixes
// the argument order.
int generic_array_dimsizes_eq(const BaseArray* a, const BaseArray* b, int print_error) {
  for (int32_t i = 0; i < a->ndims; ++i) {
    if (a->dim_size[i] != b->dim_size[i]) {
      if (print_error) {
        fprintf(stderr, "src->dim_size[%d] != dst->dim_size[%d], %" PRId64 " != %" PRId64 "\n", i,
                i, a->dim_size[i], b->dim_size[i]);
      }
      return 0;
    }
  }
  return 1;
}

int index_spec_ok(const IndexSpec* s) {
  if (s == nullptr) {
    fprintf(stderr, "index_spec_ok: the index spec is NULL!\n");
    fflush(stderr);
    return 0;
  }
  if (s->ndims < 0) {
    fprintf(stderr, "index_spec_ok: the index spec dimensions are negative: %d!\n",
            static_cast<int>(s->ndims));
    fflush(stderr);
    return 0;
  }
  if (s->dim_size == nullptr) {
    fprintf(stderr, "index_spec_ok: the index spec dimensions sizes is NULL!\n");
    fflush(stderr);
    return 0;
  }
  if (s->index == nullptr) {
    fprintf(stderr, "index_spec_ok: the index spec index array is NULL!\n");
    fflush(stderr);
    return 0;
  }
  for (_index_t i = 0; i < s->ndims; ++i) {
    if (s->dim_size[i] < 0) {
      fprintf(stderr,
              "index_spec_ok: the index spec dimension size for dimension %d is negative: %d!\n",
              static_cast<int>(i), static_cast<int>(s->dim_size[i]));
      fflush(stderr);
      return 0;
    }
    // A missing list is accepted for sizes 0 and 1, since a whole dimension is stored as size 1
    // without a list. A larger size promises entries that calc_base_index_spec would read.
    if (s->index[i] == nullptr && s->dim_size[i] > 1) {
      fprintf(stderr, "index_spec_ok: index[%d] == 0, size == %d\n", static_cast<int>(i),
              static_cast<int>(s->dim_size[i]));
      fflush(stderr);
      return 0;
    }
  }
  return 1;
}

// Relies on both arguments having passed their own checks, so callers run base_array_ok and
// index_spec_ok first.
int index_spec_fit_base_array(const IndexSpec* s, const BaseArray* a) {
  if (s->ndims != a->ndims) {
    fprintf(stderr, "index spec dimensions and array dimensions do not agree %d != %d\n",
            static_cast<int>(s->ndims), a->ndims);
    fflush(stderr);
    return 0;
  }
  for (int32_t i = 0; i < a->ndims; ++i) {
    const _index_t* list = s->index[i];
    // Without a list the whole dimension is selected, so there is no index that could be out of
    // range.
    if (list == nullptr) continue;
    // A scalar subscript has size 0 but a list of one entry. The loop below would run zero times
    // and miss it, so that entry is tested here.
    if (s->dim_size[i] == 0) {
      if (list[0] <= 0 || list[0] > a->dim_size[i]) {
        fprintf(stderr, "scalar s->index[%d][0] == %d incorrect, a->dim_size[%d] == %d\n", i,
                static_cast<int>(list[0]), i, static_cast<int>(a->dim_size[i]));
        fflush(stderr);
        return 0;
      }
      continue;
    }
    for (_index_t j = 0; j < s->dim_size[i]; ++j) {
      // Indexes are 1-based, so the array's size itself is allowed: for a dimension of 3, the list
      // {1,3} passes and {1,4} stops at the 4.
      if (list[j] <= 0 || list[j] > a->dim_size[i]) {
        fprintf(stderr, "array s->index[%d][%d] == %d incorrect, a->dim_size[%d] == %d\n", i,
                static_cast<int>(j), static_cast<int>(list[j]), i,
                static_cast<int>(a->dim_size[i]));
        fflush(stderr);
        return 0;
      }
    }
  }
  return 1;
}

// `elts` is a row of n descriptors, each compared with the first, which is read even when n is 1.
// All ranks are checked before the sizes, because the second loop indexes every size vector by the
// first one's rank.
void check_base_array_dim_sizes(const BaseArray* elts, int n) {
  const int32_t ndims = elts[0].ndims;
  for (int i = 1; i < n; ++i) {
    // The text joined by && is always true; it is there so that the assertion report shows it.
    ARRAY_ASSERT(elts[i].ndims == ndims && "Not same number of dimensions");
  }
  for (int32_t curdim = 0; curdim < ndims; ++curdim) {
    const _index_t dimsize = elts[0].dim_size[curdim];
    for (int i = 1; i < n; ++i) {
      ARRAY_ASSERT(dimsize == elts[i].dim_size[curdim] && "Dimensions size not same");
    }
  }
}

// Dimension k, counted from 1, may differ between the arrays. With k = 2 the shapes 2x3 and 2x5
// pass, while 2x3 and 4x3 stop at the first dimension.
void check_base_array_dim_sizes_except(int k, const BaseArray* elts, int n) {
  const int32_t ndims = elts[0].ndims;
  for (int i = 1; i < n; ++i) {
    ARRAY_ASSERT(elts[i].ndims == ndims && "Not same number of dimensions");
  }
  for (int32_t curdim = 0; curdim < ndims; ++curdim) {
    if (curdim == k - 1) continue;
    // The dimensions that must agree must also be non-empty; only dimension k may be 0.
    ARRAY_ASSERT(elts[0].dim_size[curdim]);
    const _index_t dimsize = elts[0].dim_size[curdim];
    for (int i = 1; i < n; ++i) {
      ARRAY_ASSERT(dimsize == elts[i].dim_size[curdim] && "Dimensions size not same");
    }
  }
}

// idx_vec holds 0-based positions, as next_index produces them, and only the rank is checked, not
// their range. Sizes 2, 3 with positions 1, 2 give 5.
_index_t calc_base_index(int ndims, const _index_t* idx_vec, const BaseArray* arr) {
  ARRAY_ASSERT(ndims == arr->ndims);
  _index_t offset = 0;
  for (int i = 0; i < ndims; ++i) offset = offset * arr->dim_size[i] + idx_vec[i];
  return offset;
}

_index_t calc_base_index_spec(int ndims, const _index_t* idx_vec, const BaseArray* arr,
                              const IndexSpec* indexSpec) {
  ARRAY_ASSERT(base_array_ok(arr));
  ARRAY_ASSERT(index_spec_ok(indexSpec));
  ARRAY_ASSERT(index_spec_fit_base_array(indexSpec, arr));
  ARRAY_ASSERT((ndims == arr->ndims) && (ndims == indexSpec->ndims));
  _index_t offset = 0;
  for (int i = 0; i < ndims; ++i) {
    // With a list, the position picks an entry, whose 1-based index is then lowered by one:
    // position 1 in {4,2} reads 2 and gives 1. Without a list the position is used directly. A
    // scalar's position must be 0, as its list has one entry.
    const _index_t position =
        indexSpec->index[i] != nullptr ? indexSpec->index[i][idx_vec[i]] - 1 : idx_vec[i];
    offset = offset * arr->dim_size[i] + position;
  }
  return offset;
}

_index_t calc_base_index_va(const BaseArray* source, int ndims,
                            std::initializer_list<_index_t> subscripts) {
  // The rank is passed separately from the array, so it must match the source's rank; only the
  // number of subscripts is checked against it.
  stop_unless(ndims >= 0 && subscripts.size() == static_cast<size_t>(ndims));
  const _index_t* subs = subscripts.begin();
  // Only the low 32 bits count here, as generated code passes plain integers.
  return checkedOffset(ndims, source->dim_size,
                       [subs](int k) -> _index_t { return static_cast<int32_t>(subs[k]); });
}

_index_t calc_base_index_dims_subs(int ndims, std::initializer_list<_index_t> sizesAndSubscripts) {
  // An array without dimensions has its one element at offset 0, and the list is not looked at.
  if (ndims <= 0) return 0;
  // The list is split in the middle, so its length must be exactly twice the rank. The values 2,
  // 3, 2, 1 mean sizes 2, 3 and subscripts 2, 1, which give offset 3.
  stop_unless(sizesAndSubscripts.size() == 2 * static_cast<size_t>(ndims));
  const _index_t* sizes = sizesAndSubscripts.begin();
  const _index_t* subs = sizes + ndims;
  return checkedOffset(ndims, sizes, [subs](int k) { return subs[k]; });
}

// Needs at least one dimension, since it starts by raising the last position. With sizes 2, 3 the
// positions 0, 2 become 1, 0 and the result is 0; from 1, 2 both wrap to 0 and the result is 1.
int next_index(int ndims, _index_t* idx, const _index_t* size) {
  int d = ndims - 1;
  ++idx[d];
  while (idx[d] >= size[d]) {
    idx[d] = 0;
    if (d == 0) return 1;
    --d;
    ++idx[d];
  }
  return 0;
}

// Gives `dest` the shape of the selection but no storage; the caller still has to allocate `data`.
void index_alloc_base_array_size(const BaseArray* source, const IndexSpec* source_spec,
                                 BaseArray* dest) {
  stop_unless(base_array_ok(source));
  stop_unless(index_spec_ok(source_spec));
  stop_unless(index_spec_fit_base_array(source_spec, source));
  const int ndims = countResultDimensions(source_spec);
  dest->ndims = ndims > 0 ? ndims : 1;
  dest->dim_size = size_alloc(dest->ndims);
  for (int32_t i = 0; i < dest->ndims; ++i) dest->dim_size[i] = 0;
  dest->flexible = 0;
  int32_t j = 0;
  for (_index_t i = 0; i < source_spec->ndims; ++i) {
    // j moves only for dimensions that stay, so the kept sizes close up. Selecting [2, :, {1,3}]
    // from a 4x5x6 array gives 5, 2.
    if (source_spec->dim_size[i] == 0) continue;
    dest->dim_size[j++] =
        source_spec->index[i] != nullptr ? source_spec->dim_size[i] : source->dim_size[i];
  }
}

// Prepares a walk over the selected part of `dest`: idx_vec starts at the first position and
// idx_size holds the limits, in the form next_index and calc_base_index_spec take. Both vectors
// are newly allocated and handed to the caller.
void indexed_assign_base_array_size_alloc(const BaseArray* source, const BaseArray* dest,
                                          const IndexSpec* dest_spec, _index_t** idx_vec,
                                          _index_t** idx_size) {
  stop_unless(base_array_ok(source));
  stop_unless(base_array_ok(dest));
  stop_unless(index_spec_ok(dest_spec));
  stop_unless(index_spec_fit_base_array(dest_spec, dest));
  // Scalar subscripts use up no source dimension, so only the remaining ones must match the
  // source's rank. The sizes themselves are not compared here.
  stop_unless(countResultDimensions(dest_spec) == source->ndims);
  *idx_vec = size_alloc(dest->ndims);
  for (int32_t i = 0; i < dest->ndims; ++i) (*idx_vec)[i] = 0;
  *idx_size = size_alloc(static_cast<int32_t>(dest_spec->ndims));
  for (_index_t i = 0; i < dest_spec->ndims; ++i) {
    // A scalar has size 0 but still needs one step in the walk, so the limit is raised to 1. For a
    // 4x5 destination and [2, :] the limits are 1, 5.
    const _index_t listed = dest_spec->dim_size[i] > 1 ? dest_spec->dim_size[i] : 1;
    (*idx_size)[i] = dest_spec->index[i] != nullptr ? listed : dest->dim_size[i];
  }
}

// The index lists are kept by pointer, not copied, so they must stay valid as long as the spec is
// used.
void create_index_spec(IndexSpec* dest, int nridx, std::initializer_list<IndexSpecEntry> entries) {
  stop_unless(nridx >= 0 && entries.size() == static_cast<size_t>(nridx));
  dest->ndims = nridx;
  dest->dim_size = size_alloc(nridx);
  dest->index = index_alloc(nridx);
  // One byte more than the kinds, for the terminating zero written after the loop.
  dest->index_type = static_cast<char*>(generic_alloc(nridx + 1, sizeof(char)));
  int i = 0;
  for (const IndexSpecEntry& entry : entries) {
    dest->dim_size[i] = entry.size;
    dest->index[i] = entry.index;
    dest->index_type[i] = entry.type;
    ++i;
  }
  dest->index_type[nridx] = '\0';
  // Checked last, once all fields are filled, and reported under another name than the array
  // checks.
  ARRAY_ASSERT_IN("util/index_spec", index_spec_ok(dest));
}

// ndims and dim_size must be set beforehand, as they decide how many lists there are and how long
// each is. The entries are left for the caller to fill, and a dimension of size 0 gets a null
// list.
void alloc_index_spec(IndexSpec* s) {
  s->index = index_alloc(static_cast<int32_t>(s->ndims));
  for (_index_t i = 0; i < s->ndims; ++i) {
    s->index[i] = s->dim_size[i] >= 1 ? size_alloc(static_cast<int32_t>(s->dim_size[i])) : nullptr;
  }
}

// Builds a list that can serve as the index of an IndexSpecEntry. The count must match exactly, as
// in copySizes.
_index_t* make_index_array(int nridx, std::initializer_list<_index_t> values) {
  stop_unless(nridx >= 0 && values.size() == static_cast<size_t>(nridx));
  _index_t* list = size_alloc(nridx);
  int i = 0;
  for (_index_t value : values) list[i++] = value;
  return list;
}

void print_index_spec(const IndexSpec* indexSpec) {
  printf("[");
  for (_index_t i = 0; i < indexSpec->ndims; ++i) {
    // The kind letter decides what is read, so a scalar prints its single entry although its size
    // is 0. A full selection looks like [2, :, {1,3}].
    switch (indexSpec->index_type[i]) {
      case 'A':
        printf("{");
        for (_index_t j = 0; j < indexSpec->dim_size[i]; ++j) {
          printf(j + 1 < indexSpec->dim_size[i] ? "%d," : "%d", static_cast<int>(indexSpec->index[i][j]));
        }
        printf("}");
        break;
      case 'W':
        printf(":");
        break;
      case 'S':
        printf("%d", static_cast<int>(indexSpec->index[i][0]));
        break;
      default:
        printf("INVALID TYPE %c.", indexSpec->index_type[i]);
        break;
    }
    if (i + 1 < indexSpec->ndims) printf(", ");
  }
  printf("]");
}

void print_size_array(int ndims, const _index_t* size) {
  printf("{");
  for (int i = 0; i < ndims; ++i) {
    // The last size also prints the closing brace and the line end.
    printf(i + 1 < ndims ? "%d," : "%d}\n", static_cast<int>(size[i]));
  }
}

void generic_array_create(ThreadData* threadData, BaseArray* dest, ElementConstructor ctor,
                          int ndims, size_t element_size, std::initializer_list<_index_t> sizes) {
  const int32_t count = static_cast<int32_t>(alloc_base_array(dest, ndims, sizes));
  dest->data = generic_alloc(count, element_size);
  // The storage holds no constructed elements yet, so the constructor runs once for each, in
  // storage order, with the caller's thread record.
  for (int32_t i = 0; i < count; ++i) ctor(threadData, elementAt(dest, i, element_size));
}

// Zero bytes take the place of a constructor, so this suits only element types for which all bits
// zero is a valid value.
void simple_array_create(ThreadData* /*threadData*/, BaseArray* dest, int ndims,
                         size_t element_size, std::initializer_list<_index_t> sizes) {
  const int32_t count = static_cast<int32_t>(alloc_base_array(dest, ndims, sizes));
  dest->data = generic_alloc(count, element_size);
  // An empty array skips the call, because memset needs a valid pointer even for zero bytes.
  if (count > 0) memset(dest->data, 0, static_cast<size_t>(count) * element_size);
}

void generic_array_alloc_copy(const BaseArray* source, BaseArray* dest, ElementCopier cc,
                              size_t element_size) {
  clone_base_array_spec(source, dest);
  // The clone took over the source's flag. It is cleared so that the new array keeps its shape in
  // later copies.
  dest->flexible = 0;
  const int32_t count = base_array_nr_of_elements(source);
  dest->data = generic_alloc(count, element_size);
  for (int32_t i = 0; i < count; ++i) {
    // How deep the copy goes is up to `cc`, which is told only the two addresses.
    cc(elementAt(source, i, element_size), elementAt(dest, i, element_size));
  }
}

void simple_array_alloc_copy(const BaseArray* source, BaseArray* dest, size_t element_size) {
  clone_base_array_spec(source, dest);
  dest->flexible = 0;
  const int32_t count = base_array_nr_of_elements(source);
  dest->data = generic_alloc(count, element_size);
  // Copies bytes, so pointers held inside elements end up shared by both arrays; element types
  // that need more go through generic_array_alloc_copy.
  if (count > 0) memcpy(dest->data, source->data, static_cast<size_t>(count) * element_size);
}

void generic_array_copy_data(const BaseArray* source, BaseArray* dest, ElementCopier cc,
                             size_t element_size) {
  // Must come before any destination address is computed, since it may replace dest->data.
  const _index_t count = check_copy_sanity(source, dest, element_size);
  for (_index_t i = 0; i < count; ++i) {
    cc(elementAt(source, i, element_size), elementAt(dest, i, element_size));
  }
}

void simple_array_copy_data(const BaseArray* source, BaseArray* dest, size_t element_size) {
  const _index_t count = check_copy_sanity(source, dest, element_size);
  // memcpy does not allow overlap, so the two arrays must not share storage.
  if (count > 0) memcpy(dest->data, source->data, static_cast<size_t>(count) * element_size);
}

_index_t check_copy_sanity(const BaseArray* source, BaseArray* dest, size_t element_size) {
  stop_unless(base_array_ok(source));
  if (source->ndims != dest->ndims) {
    fprintf(stderr, "src->ndims != dst->ndims, %d != %d\n", source->ndims, dest->ndims);
    abort();
  }
  const int32_t count = base_array_nr_of_elements(source);
  bool sameShape = true;
  for (int32_t i = 0; i < source->ndims; ++i) {
    if (source->dim_size[i] != dest->dim_size[i]) sameShape = false;
  }
  // With equal shapes the existing storage is reused, even for a flexible destination.
  if (sameShape) return count;
  if (!dest->flexible) {
    // Called only for its message, which names the first dimension that differs; the result is not
    // needed.
    generic_array_dimsizes_eq(source, dest, 1);
    throwStreamPrint(nullptr,
                     "Failed to copy array. Dimension sizes are not equal and destination array "
                     "is not flexible.");
  }
  // A flexible destination takes the source's shape; its old storage is
  // abandoned to the pool.
  for (int32_t i = 0; i < source->ndims; ++i) dest->dim_size[i] = source->dim_size[i];
  // The new storage is sized from the source's count and not filled here; the calling copy
  // function does that next. A flexible array of size -1 receiving 4 elements now has size 4 and
  // room for them.
  dest->data = generic_alloc(count, element_size);
  return count;
}

// Returns the element's address inside the array, not a copy, so writing through it changes the
// array.
void* generic_array_get(const BaseArray* source, size_t element_size,
                        std::initializer_list<_index_t> subscripts) {
  const _index_t offset = calc_base_index_va(source, source->ndims, subscripts);
  return elementAt(source, offset, element_size);
}

void* generic_array_get1(const BaseArray* source, size_t element_size, _index_t i) {
  // Only the first dimension is checked, so this is meant for one-dimensional arrays. A bad
  // subscript ends the process silently, where generic_array_get would go through the assertion
  // hook.
  stop_unless(i >= 1 && i <= source->dim_size[0]);
  return elementAt(source, i - 1, element_size);
}

void* generic_array_get2(const BaseArray* source, size_t element_size, _index_t i, _index_t j) {
  stop_unless(i >= 1 && i <= source->dim_size[0]);
  stop_unless(j >= 1 && j <= source->dim_size[1]);
  // The row-major formula written out for two dimensions: in a 2x3 array, (2, 1) gives 1*3+0 = 3.
  return elementAt(source, (i - 1) * source->dim_size[1] + (j - 1), element_size);
}

void generic_array_set(BaseArray* dest, const void* value, ElementCopier cc, size_t element_size,
                       std::initializer_list<_index_t> subscripts) {
  const _index_t offset = calc_base_index_va(dest, dest->ndims, subscripts);
  // The subscripts have been checked by now, so a bad one raises before anything is written.
  cc(value, elementAt(dest, offset, element_size));
}
