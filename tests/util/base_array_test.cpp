/*
 * Checks the runtime's array descriptors, index specs and subscript arithmetic: the results, the
 * exact text of complaints and the way a fault stops the caller. A typical test lays a descriptor
 * over a local vector, calls the runtime and compares shapes, addresses or captured output. Faults
 * surface as a returned 0, as an unwind that jex_protect turns into false, or as the end of the
 * process, which the death tests observe in a child. Tests that expect an unwind register td as
 * the current thread data first. The global recorders are reset before each test.
 */
#include "util/base_array.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/aborted.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/memory_pool.h"

using vux_test::stderrOf;
using vux_test::stdoutOf;

namespace {

using vux_test::assertionReport;
using vux_test::escapeRegex;

// Global because the allocation interface takes plain function pointers, which cannot carry a
// reference to a test's own list. SetUp empties it.
std::vector<int> requestedSlots;
// Notes the slot and then serves the request from the pool, so the code under test gets usable
// storage and runs on as usual.
void* slot1(size_t n) {
  requestedSlots.push_back(1);
  return pool_malloc(n);
}
void* slot2(size_t n) {
  requestedSlots.push_back(2);
  return pool_malloc(n);
}

// What the subscript check handed to the assertion hook.
struct HookCall {
  // The test expects a null thread pointer and an empty position, which is also what a reset
  // record holds. This flag is what proves that the hook ran at all.
  bool called = false;
  ThreadData* threadData = nullptr;
  SourceInfo info{};
  std::string message;
};
HookCall hookCall;

// Stands in for vux_assert. Everything is copied into hookCall before the unwind, because control
// does not come back here afterwards and `text` is gone by then. Messages longer than 255
// characters would be cut by vsnprintf.
void recordingAssert(ThreadData* threadData, SourceInfo info, const char* msg, ...) {
  hookCall.called = true;
  hookCall.threadData = threadData;
  hookCall.info = info;
  char text[256];
  va_list args;
  va_start(args, msg);
  vsnprintf(text, sizeof text, msg, args);
  va_end(args);
  hookCall.message = text;
  // Unwinds through the registered thread data and not through the argument, which the subscript
  // check passes as null. A test using this hook must therefore call jex_setThreadData first.
  jex_unwind_global(jex_threadData());
}

class BaseArrayTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    requestedSlots.clear();
    hookCall = HookCall{};
  }

  // A descriptor over `storage` with the given sizes.
  static BaseArray over(std::vector<double>& storage, std::initializer_list<_index_t> sizes) {
    BaseArray a{};
    base_array_create(&a, storage.data(), static_cast<int32_t>(sizes.size()), sizes);
    return a;
  }

  static std::vector<_index_t> sizesOf(const BaseArray& a) {
    return std::vector<_index_t>(a.dim_size, a.dim_size + a.ndims);
  }

  ThreadData td{};
};

TEST_F(BaseArrayTest, CreateRefersToTheGivenDataWithoutCopying) {
  std::vector<double> values(74);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
  BaseArray a{};
  // Set beforehand so that the 0 expected below shows base_array_create clearing the flag, not
  // merely leaving a zeroed descriptor alone.
  a.flexible = 1;
  base_array_create(&a, values.data(), 1, {74});
  EXPECT_EQ(a.ndims, 1);
  EXPECT_EQ(sizesOf(a), std::vector<_index_t>{74});
  EXPECT_EQ(a.data, values.data());
  EXPECT_EQ(a.flexible, 0);
  // Subscripts count from 1: {1} is the address of values[0] and {74} that of values[73].
  EXPECT_EQ(generic_array_get(&a, sizeof(double), {1}), &values[0]);
  EXPECT_EQ(generic_array_get(&a, sizeof(double), {74}), &values[73]);
}

TEST_F(BaseArrayTest, DescriptorsTakeSizeListsAndGenericStorageFromTheReferenceSlot) {
  // The two slots get different recorders, so a request that went to malloc_atomic would appear as
  // a 2 in the list.
  vux_alloc_interface.malloc = slot1;
  vux_alloc_interface.malloc_atomic = slot2;
  BaseArray a{};
  EXPECT_EQ(alloc_base_array(&a, 3, {2, 3, 4}), 24);
  EXPECT_EQ(sizesOf(a), (std::vector<_index_t>{2, 3, 4}));
  BaseArray g{};
  generic_array_create(&td, &g, [](ThreadData*, void*) {}, 2, 16, {2, 3});
  BaseArray s{};
  simple_array_create(&td, &s, 1, 4, {5});
  BaseArray c{};
  simple_array_alloc_copy(&g, &c, 16);
  // Seven requests: a size list for `a`, which gets no element storage, then a size list and
  // storage for g, s and c.
  EXPECT_EQ(requestedSlots, (std::vector<int>{1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(BaseArrayTest, GenericCreateConstructsEveryElementInOrder) {
  // Static, because the constructor is passed as a plain function pointer and its lambda can
  // capture nothing. Statics survive a repeated run of the test in one process, hence the clear
  // below.
  static std::vector<char*> constructed;
  static ThreadData* seen;
  constructed.clear();
  BaseArray g{};
  g.flexible = 1;
  generic_array_create(&td, &g,
                       [](ThreadData* t, void* element) {
                         seen = t;
                         constructed.push_back(static_cast<char*>(element));
                       },
                       2, 12, {2, 3});
  EXPECT_EQ(g.flexible, 0);
  EXPECT_EQ(sizesOf(g), (std::vector<_index_t>{2, 3}));
  ASSERT_EQ(constructed.size(), 6u);
  for (size_t i = 0; i < constructed.size(); ++i) {
    // Six elements of 12 bytes, so the expected addresses lie at offsets 0, 12, 24 up to 60 in
    // storage order.
    EXPECT_EQ(constructed[i], static_cast<char*>(g.data) + 12 * i);
  }
  EXPECT_EQ(seen, &td);

  // The simple form zeroes the storage instead.
  vux_alloc_interface.malloc = [](size_t n) { return memset(pool_malloc(n), 0xAB, n); };
  // The allocator above fills its blocks with 0xAB, so zeros can come only from
  // simple_array_create and not from fresh pool memory. Four elements of 3 bytes make the 12 bytes
  // checked.
  BaseArray s{};
  simple_array_create(&td, &s, 2, 3, {2, 2});
  const auto* bytes = static_cast<const unsigned char*>(s.data);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST_F(BaseArrayTest, ClonesCopyTheShapeIntoANewSizeList) {
  std::vector<double> storage(24);
  BaseArray a = over(storage, {2, 3, 4});
  a.flexible = 1;
  int marker = 0;

  BaseArray clone{};
  // Cloning a spec concerns the shape alone. The marker address would be lost if the clone also
  // took over or reset the data pointer.
  clone.data = &marker;
  clone_base_array_spec(&a, &clone);
  EXPECT_EQ(sizesOf(clone), (std::vector<_index_t>{2, 3, 4}));
  // The clone needs a size list of its own; with a shared one, giving either array a new shape
  // would change the other.
  EXPECT_NE(clone.dim_size, a.dim_size);
  EXPECT_EQ(clone.flexible, 1);
  EXPECT_EQ(clone.data, &marker);

  BaseArray reversed{};
  reversed.data = &marker;
  // The source's flag is 1 here, so the 0 expected below shows that the reversing clone leaves the
  // flag alone, whereas the plain clone copies it.
  reversed.flexible = 0;
  clone_reverse_base_array_spec(&a, &reversed);
  EXPECT_EQ(sizesOf(reversed), (std::vector<_index_t>{4, 3, 2}));
  EXPECT_EQ(reversed.flexible, 0);
  EXPECT_EQ(reversed.data, &marker);
}

TEST_F(BaseArrayTest, ShapeQueriesAndElementCount) {
  std::vector<double> storage(24);
  BaseArray a = over(storage, {2, 3, 4});
  EXPECT_EQ(ndims_base_array(&a), 3);
  // Dimensions are numbered from 1 in this query, so 3 asks for the last size of {2, 3, 4}.
  EXPECT_EQ(size_of_dimension_base_array(&a, 1), 2);
  EXPECT_EQ(size_of_dimension_base_array(&a, 3), 4);
  EXPECT_EQ(base_array_nr_of_elements(&a), 24);
  // No dimensions means a scalar: the product over an empty size list is 1, so it counts one
  // element and passes the one-element check just as {1, 1} does.
  BaseArray scalar = over(storage, {});
  EXPECT_EQ(base_array_nr_of_elements(&scalar), 1);
  EXPECT_EQ(base_array_one_element_ok(&scalar), 1);
  BaseArray ones = over(storage, {1, 1});
  EXPECT_EQ(base_array_one_element_ok(&ones), 1);
  BaseArray two = over(storage, {1, 2});
  EXPECT_EQ(base_array_one_element_ok(&two), 0);
}

TEST_F(BaseArrayTest, ArrayCheckReportsTheFirstFault) {
  _index_t negative[] = {3, -2};
  _index_t fine[] = {3, 2};
  // The fields are the dimension count, the size list, the data and the flexible flag. Each faulty
  // descriptor breaks one rule and keeps the others, so the expected text can only come from that
  // rule.
  BaseArray noSizes{2, nullptr, nullptr, 0};
  BaseArray negativeDims{-1, fine, nullptr, 0};
  BaseArray negativeSize{2, negative, nullptr, 0};
  BaseArray valid{2, fine, nullptr, 0};
  BaseArray scalar{0, fine, nullptr, 0};
  struct Case {
    const BaseArray* array;
    int expected;
    const char* text;
  };
  const Case cases[] = {
      {nullptr, 0, "base_array: array is NULL!\n"},
      {&negativeDims, 0, "base_array: the number of array dimensions are < 0!\n"},
      {&noSizes, 0, "base_array: array dimensions sizes are NULL!\n"},
      {&negativeSize, 0, "base_array: array dimension size for dimension 1 is -2 < 0!\n"},
      {&valid, 1, ""},
      {&scalar, 1, ""},
  };
  for (const Case& c : cases) {
    // Neither 0 nor 1, so a result that was never assigned cannot pass for an answer.
    int result = -1;
    EXPECT_EQ(stderrOf([&] { result = base_array_ok(c.array); }), c.text);
    EXPECT_EQ(result, c.expected) << c.text;
  }
}

TEST_F(BaseArrayTest, FlexibleArrayHasNoShapeUntilACopyGivesItOne) {
  BaseArray flexible{};
  // The dimension count is fixed at creation, but the sizes are placeholders of -1. Until a copy
  // fills them in, base_array_ok rejects the array and names dimension 0.
  generic_array_create_flexible(&flexible, 2);
  EXPECT_EQ(sizesOf(flexible), (std::vector<_index_t>{-1, -1}));
  EXPECT_EQ(flexible.flexible, 1);
  EXPECT_EQ(stderrOf([&] { EXPECT_EQ(base_array_ok(&flexible), 0); }),
            "base_array: array dimension size for dimension 0 is -1 < 0!\n");

  std::vector<double> values = {1, 2, 3, 4, 5, 6};
  BaseArray source = over(values, {2, 3});
  // The copy has to do three things here: overwrite the placeholder sizes with {2, 3}, obtain
  // storage for six doubles and copy the values. A destination that is not flexible would have to
  // match in shape already.
  simple_array_copy_data(&source, &flexible, sizeof(double));
  EXPECT_EQ(sizesOf(flexible), (std::vector<_index_t>{2, 3}));
  EXPECT_EQ(base_array_ok(&flexible), 1);
  EXPECT_EQ(std::vector<double>(static_cast<double*>(flexible.data),
                                static_cast<double*>(flexible.data) + 6),
            values);
}

TEST_F(BaseArrayTest, ShapeComparisonsNameTheFirstDifference) {
  std::vector<double> storage(24);
  BaseArray a23 = over(storage, {2, 3});
  BaseArray a24 = over(storage, {2, 4});
  BaseArray a2 = over(storage, {2});
  BaseArray b23 = over(storage, {2, 3});

  int result = -1;
  // The dimension counts are compared before the sizes. {2, 3} against {2} is therefore reported
  // as 2 != 1, although the first sizes agree.
  EXPECT_EQ(stderrOf([&] { result = base_array_shape_eq(&a23, &a2); }),
            "a->ndims != b->ndims, 2 != 1\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(stderrOf([&] { result = base_array_shape_eq(&a23, &a24); }),
            "a->dim_size[1] != b->dim_size[1], 3 != 4\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(stderrOf([&] { result = base_array_shape_eq(&a23, &b23); }), "");
  EXPECT_EQ(result, 1);

  // The last argument only switches the message on. With 0 the same mismatch is still answered by
  // 0, but nothing is printed.
  EXPECT_EQ(stderrOf([&] { result = generic_array_dimsizes_eq(&a23, &a24, 1); }),
            "src->dim_size[1] != dst->dim_size[1], 3 != 4\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(stderrOf([&] { result = generic_array_dimsizes_eq(&a23, &a24, 0); }), "");
  EXPECT_EQ(result, 0);
  // Only the first array's dimensions are compared.
  EXPECT_EQ(generic_array_dimsizes_eq(&a2, &a24, 1), 1);
}

TEST_F(BaseArrayTest, IndexSpecCheckReportsTheFirstFault) {
  _index_t list[] = {1, 2, 3};
  // The second and third dimensions have no list. That is acceptable for wholeAndScalar, with
  // sizes 1 and 0 there, but not for secondWithoutList, which asks for 3 entries in the second.
  _index_t* lists[] = {list, nullptr, nullptr};
  // An outer array that exists but holds null lists, unlike the null outer pointer in noIndex; the
  // two faults have different messages.
  _index_t* noLists[] = {nullptr, nullptr, nullptr};
  _index_t threeWithoutList[] = {3, 0, 0};
  _index_t secondWithoutList[] = {3, 3, 0};
  _index_t negativeSize[] = {3, -4, 0};
  _index_t wholeAndScalar[] = {3, 1, 0};
  char kinds[] = "AWS";
  IndexSpec negativeDims{-1, wholeAndScalar, kinds, lists};
  IndexSpec noSizes{3, nullptr, kinds, lists};
  IndexSpec noIndex{3, wholeAndScalar, kinds, nullptr};
  IndexSpec negative{3, negativeSize, kinds, lists};
  IndexSpec firstWithoutList{3, threeWithoutList, kinds, noLists};
  IndexSpec sizeThreeWithoutList{3, secondWithoutList, kinds, lists};
  IndexSpec valid{3, wholeAndScalar, kinds, lists};
  struct Case {
    const IndexSpec* indexSpec;
    int expected;
    const char* text;
  };
  const Case cases[] = {
      {nullptr, 0, "index_spec_ok: the index spec is NULL!\n"},
      {&negativeDims, 0, "index_spec_ok: the index spec dimensions are negative: -1!\n"},
      {&noSizes, 0, "index_spec_ok: the index spec dimensions sizes is NULL!\n"},
      {&noIndex, 0, "index_spec_ok: the index spec index array is NULL!\n"},
      {&negative, 0,
       "index_spec_ok: the index spec dimension size for dimension 1 is negative: -4!\n"},
      {&firstWithoutList, 0, "index_spec_ok: index[0] == 0, size == 3\n"},
      {&sizeThreeWithoutList, 0, "index_spec_ok: index[1] == 0, size == 3\n"},
      // A dimension of size 1 or 0 may do without a list.
      {&valid, 1, ""},
  };
  for (const Case& c : cases) {
    int result = -1;
    EXPECT_EQ(stderrOf([&] { result = index_spec_ok(c.indexSpec); }), c.text);
    EXPECT_EQ(result, c.expected) << c.text;
  }
}

TEST_F(BaseArrayTest, IndexSpecFitChecksEveryIndexAgainstItsDimension) {
  std::vector<double> storage(120);
  BaseArray a = over(storage, {4, 5, 6});
  struct Case {
    std::vector<IndexSpecEntry> entries;
    int expected;
    const char* text;
  };
  // An entry is a size, a list and a letter. A scalar index has size 0 but a list of one, a whole
  // dimension has size 1 and no list, and an index list has its length as size. In {1, 6, 0} two
  // entries are out of range for a dimension of 5, and the 6 is reported because it comes first.
  const Case cases[] = {
      {{{0, make_index_array(1, {2}), 'S'}, {1, nullptr, 'W'}},
       0,
       "index spec dimensions and array dimensions do not agree 2 != 3\n"},
      {{{0, make_index_array(1, {0}), 'S'}, {1, nullptr, 'W'}, {1, nullptr, 'W'}},
       0,
       "scalar s->index[0][0] == 0 incorrect, a->dim_size[0] == 4\n"},
      {{{0, make_index_array(1, {4}), 'S'}, {1, nullptr, 'W'}, {0, make_index_array(1, {7}), 'S'}},
       0,
       "scalar s->index[2][0] == 7 incorrect, a->dim_size[2] == 6\n"},
      {{{1, nullptr, 'W'}, {3, make_index_array(3, {1, 6, 0}), 'A'}, {1, nullptr, 'W'}},
       0,
       "array s->index[1][1] == 6 incorrect, a->dim_size[1] == 5\n"},
      {{{0, make_index_array(1, {4}), 'S'},
        {2, make_index_array(2, {5, 1}), 'A'},
        {1, nullptr, 'W'}},
       1,
       ""},
  };
  for (const Case& c : cases) {
    // The letters are not passed on: index_type stays null, so the fit check must tell the kinds
    // apart by size and list alone.
    IndexSpec indexSpec{};
    std::vector<_index_t> sizes;
    std::vector<_index_t*> lists;
    for (const IndexSpecEntry& e : c.entries) {
      sizes.push_back(e.size);
      lists.push_back(e.index);
    }
    // The pointers are taken once both vectors are filled, since a later push_back could move
    // their buffers. The vectors own the memory and have to stay alive through the call.
    indexSpec.ndims = static_cast<_index_t>(c.entries.size());
    indexSpec.dim_size = sizes.data();
    indexSpec.index = lists.data();
    int result = -1;
    EXPECT_EQ(stderrOf([&] { result = index_spec_fit_base_array(&indexSpec, &a); }), c.text);
    EXPECT_EQ(result, c.expected) << c.text;
  }
}

TEST_F(BaseArrayTest, SubscriptsMapToRowMajorOffsets) {
  std::vector<double> storage(24);
  // The last dimension varies fastest, so zero-based positions i, j, k map to (i * 3 + j) * 4 + k.
  // The last element {1, 2, 3} gives (3 + 2) * 4 + 3 = 23.
  BaseArray a = over(storage, {2, 3, 4});
  const _index_t last[] = {1, 2, 3};
  const _index_t first[] = {0, 0, 0};
  EXPECT_EQ(calc_base_index(3, last, &a), 23);
  EXPECT_EQ(calc_base_index(3, first, &a), 0);
  // This form takes subscripts that start at 1 and lowers them itself, unlike calc_base_index,
  // which takes positions from 0. {2, 1, 3} becomes 1, 0, 2 and gives (3 + 0) * 4 + 2 = 14.
  EXPECT_EQ(calc_base_index_va(&a, 3, {2, 3, 4}), 23);
  EXPECT_EQ(calc_base_index_va(&a, 3, {1, 1, 1}), 0);
  EXPECT_EQ(calc_base_index_va(&a, 3, {2, 1, 3}), 14);
  // Without a descriptor, the list holds the sizes first and the subscripts after them: sizes 2,
  // 3, 4, then subscripts 2, 3, 4.
  EXPECT_EQ(calc_base_index_dims_subs(3, {2, 3, 4, 2, 3, 4}), 23);
  EXPECT_EQ(calc_base_index_dims_subs(0, {}), 0);
  // Only the low 32 bits of a subscript count for the array form.
  EXPECT_EQ(calc_base_index_va(&a, 3, {(_index_t{1} << 32) + 2, 1, 1}), 12);
}

TEST_F(BaseArrayTest, SubscriptOutOfRangeRaisesThroughTheAssertionHook) {
  vux_assert = recordingAssert;
  jex_setThreadData(&td);
  std::vector<double> table(74);
  std::vector<double> cube(24);
  BaseArray vector = over(table, {74});
  BaseArray a = over(cube, {2, 3, 4});
  struct Case {
    const BaseArray* array;
    std::vector<_index_t> subscripts;
    const char* message;
  };
  const Case cases[] = {
      {&vector, {0}, "Dimension 1 has bounds 1..74, got array subscript 0"},
      {&vector, {75}, "Dimension 1 has bounds 1..74, got array subscript 75"},
      {&vector, {-3}, "Dimension 1 has bounds 1..74, got array subscript -3"},
      // The first offending dimension is the one reported.
      {&a, {3, 9, 0}, "Dimension 1 has bounds 1..2, got array subscript 3"},
      {&a, {1, 4, 5}, "Dimension 2 has bounds 1..3, got array subscript 4"},
      {&a, {2, 3, 5}, "Dimension 3 has bounds 1..4, got array subscript 5"},
  };
  for (const Case& c : cases) {
    // Reset for each case, so that a case in which the hook did not run cannot pass on the record
    // of the one before.
    hookCall = HookCall{};
    const std::vector<_index_t>& s = c.subscripts;
    // Returns false when the body is left by an unwind. Without this frame the hook's unwind would
    // have no place in the test to land.
    const bool completed = jex_protect(&td, Protect::Both, kKeepStage, [&] {
      // The subscripts go in as an initializer list, whose length is fixed in the source, so one
      // and three subscripts need separate calls.
      if (s.size() == 1) {
        generic_array_get(c.array, sizeof(double), {s[0]});
      } else {
        generic_array_get(c.array, sizeof(double), {s[0], s[1], s[2]});
      }
    });
    EXPECT_FALSE(completed) << c.message;
    EXPECT_TRUE(hookCall.called);
    // The check has no thread data at hand and passes null, with an empty file name and zero
    // positions. Hooks must cope with that.
    EXPECT_EQ(hookCall.threadData, nullptr);
    EXPECT_STREQ(hookCall.info.filename, "");
    EXPECT_EQ(hookCall.info.lineStart + hookCall.info.colStart + hookCall.info.lineEnd +
                  hookCall.info.colEnd + hookCall.info.readonly,
              0);
    EXPECT_EQ(hookCall.message, c.message);
  }

  // The whole 64-bit value counts for the sizes-and-subscripts form.
  hookCall = HookCall{};
  EXPECT_FALSE(jex_protect(&td, Protect::Both, kKeepStage, [] {
    // The sizes are 3 and 4, the subscripts 3 and 5. The first subscript is just within its bound,
    // so the second is the one reported.
    calc_base_index_dims_subs(2, {3, 4, 3, 5});
  }));
  EXPECT_EQ(hookCall.message, "Dimension 2 has bounds 1..4, got array subscript 5");
}

TEST_F(BaseArrayTest, DefaultHookReportsTheSubscriptWithAnEmptyPosition) {
  // The default hook unwinds too, and needs the registered thread data to reach the jex_protect
  // below.
  jex_setThreadData(&td);
  std::vector<double> table(74);
  BaseArray vector = over(table, {74});
  bool completed = true;
  const std::string err = stderrOf([&] {
    completed = jex_protect(&td, Protect::Both, kKeepStage,
                            [&] { generic_array_get(&vector, sizeof(double), {75}); });
  });
  EXPECT_FALSE(completed);
  // The bracket is the empty position written out: no file name, zero lines and columns, and
  // "writable" for a readonly field of 0. The closing "!" comes from the hook; the message handed
  // to it has none.
  EXPECT_EQ(err,
            "[:0:0-0:0:writable]Modelica Assert: Dimension 1 has bounds 1..74, got array "
            "subscript 75!\n");
}

TEST_F(BaseArrayTest, NextIndexWalksLastDimensionFastest) {
  const _index_t extents[] = {2, 3};
  _index_t idx[] = {0, 0};
  // next_index advances before the body sees a position, so the start {0, 0} is not collected and
  // only five of the six positions appear. A caller must handle the first position before
  // stepping.
  std::vector<std::vector<_index_t>> visited;
  while (next_index(2, idx, extents) == 0) visited.push_back({idx[0], idx[1]});
  EXPECT_EQ(visited, (std::vector<std::vector<_index_t>>{{0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
  // Stepping past {1, 2} returns nonzero and wraps the positions back to zero, leaving them ready
  // for another walk.
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], 0);
}

TEST_F(BaseArrayTest, IndexSpecsAreBuiltAndPrinted) {
  IndexSpec indexSpec{};
  _index_t* scalar = make_index_array(1, {2});
  _index_t* list = make_index_array(2, {1, 3});
  create_index_spec(&indexSpec, 3, {{0, scalar, 'S'}, {1, nullptr, 'W'}, {2, list, 'A'}});
  EXPECT_EQ(indexSpec.ndims, 3);
  EXPECT_EQ(std::vector<_index_t>(indexSpec.dim_size, indexSpec.dim_size + 3),
            (std::vector<_index_t>{0, 1, 2}));
  EXPECT_STREQ(indexSpec.index_type, "SWA");
  // The spec keeps the very pointers it was given. The lists are not duplicated, so changing one
  // afterwards would change the spec.
  EXPECT_EQ(indexSpec.index[0], scalar);
  EXPECT_EQ(indexSpec.index[1], nullptr);
  EXPECT_EQ(indexSpec.index[2], list);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 3);
  EXPECT_EQ(stdoutOf([&] { print_index_spec(&indexSpec); }), "[2, :, {1,3}]");

  // Creating a spec checks sizes and lists but not letters: X with size 1 needs no list and is
  // accepted. The unknown letter shows only when the spec is printed.
  IndexSpec odd{};
  create_index_spec(&odd, 2, {{1, nullptr, 'W'}, {1, nullptr, 'X'}});
  EXPECT_EQ(stdoutOf([&] { print_index_spec(&odd); }), "[:, INVALID TYPE X.]");

  const _index_t sizes[] = {2, 3, 4};
  EXPECT_EQ(stdoutOf([&] { print_size_array(3, sizes); }), "{2,3,4}\n");
  EXPECT_EQ(stdoutOf([&] { print_size_array(1, sizes); }), "{2}\n");
}

TEST_F(BaseArrayTest, AllocIndexSpecGivesListsToDimensionsWithEntries) {
  // Only a size of 0 leaves the list null. A size of 1 gets one, even though index_spec_ok would
  // accept that dimension without it.
  _index_t sizes[] = {0, 3, 1};
  IndexSpec indexSpec{3, sizes, nullptr, nullptr};
  alloc_index_spec(&indexSpec);
  ASSERT_NE(indexSpec.index, nullptr);
  EXPECT_EQ(indexSpec.index[0], nullptr);
  EXPECT_NE(indexSpec.index[1], nullptr);
  EXPECT_NE(indexSpec.index[2], nullptr);
  EXPECT_NE(indexSpec.index[1], indexSpec.index[2]);
}

TEST_F(BaseArrayTest, SelectionShapeCountsDimensionsThatContribute) {
  std::vector<double> storage(120);
  BaseArray a = over(storage, {4, 5, 6});
  IndexSpec indexSpec{};
  create_index_spec(&indexSpec, 3,
                    {{0, make_index_array(1, {2}), 'S'},
                     {1, nullptr, 'W'},
                     {2, make_index_array(2, {1, 3}), 'A'}});
  BaseArray selected{};
  selected.flexible = 1;
  // A scalar index removes its dimension, a whole dimension keeps the source's size and a list
  // contributes its length. From {4, 5, 6} that leaves {5, 2}.
  index_alloc_base_array_size(&a, &indexSpec, &selected);
  EXPECT_EQ(sizesOf(selected), (std::vector<_index_t>{5, 2}));

  // Nothing but scalar indexes: a vector of no elements.
  IndexSpec scalars{};
  create_index_spec(&scalars, 3,
                    {{0, make_index_array(1, {1}), 'S'},
                     {0, make_index_array(1, {2}), 'S'},
                     {0, make_index_array(1, {3}), 'S'}});
  BaseArray none{};
  // The result has one dimension of size 0, not zero dimensions. The difference matters, because
  // an array without dimensions counts one element.
  index_alloc_base_array_size(&a, &scalars, &none);
  EXPECT_EQ(sizesOf(none), std::vector<_index_t>{0});
}

TEST_F(BaseArrayTest, AssignmentThroughASpecWalksListsAndWholeDimensions) {
  std::vector<double> destStorage(120);
  std::vector<double> sourceStorage(10);
  BaseArray dest = over(destStorage, {4, 5, 6});
  BaseArray source = over(sourceStorage, {5, 2});
  IndexSpec indexSpec{};
  create_index_spec(&indexSpec, 3,
                    {{0, make_index_array(1, {2}), 'S'},
                     {1, nullptr, 'W'},
                     {2, make_index_array(2, {1, 3}), 'A'}});
  _index_t* idx = nullptr;
  _index_t* extents = nullptr;
  // Allocates and hands back the start position and the extents for a walk over the selection. The
  // scalar dimension stays in the walk with extent 1, so 1 * 5 * 2 = 10 steps match the ten
  // elements of the source.
  indexed_assign_base_array_size_alloc(&source, &dest, &indexSpec, &idx, &extents);
  EXPECT_EQ(std::vector<_index_t>(idx, idx + 3), (std::vector<_index_t>{0, 0, 0}));
  EXPECT_EQ(std::vector<_index_t>(extents, extents + 3), (std::vector<_index_t>{1, 5, 2}));
}

TEST_F(BaseArrayTest, CopyIntoAnArrayOfAnotherShape) {
  jex_setThreadData(&td);
  std::vector<double> values = {1, 2, 3, 4, 5, 6};
  std::vector<double> target(6);
  BaseArray source = over(values, {2, 3});

  // Both arrays hold six elements, yet the copy is refused: the sizes are compared one by one, not
  // as a product.
  BaseArray fixed = over(target, {3, 2});
  bool completed = true;
  std::string out;
  const std::string err = stderrOf([&] {
    out = stdoutOf([&] {
      // A mismatch in sizes unwinds and can be caught here, whereas a mismatch in the number of
      // dimensions ends the process.
      completed = jex_protect(&td, Protect::Both, kKeepStage,
                              [&] { check_copy_sanity(&source, &fixed, sizeof(double)); });
    });
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(err, "src->dim_size[0] != dst->dim_size[0], 2 != 3\n");
  EXPECT_EQ(out,
            "assert            | debug   | Failed to copy array. Dimension sizes are not equal "
            "and destination array is not flexible.\n");

  BaseArray flexible = over(target, {3, 2});
  flexible.flexible = 1;
  // Kept to show that the existing size list is overwritten in place. The data pointer, in
  // contrast, moves to new storage although the old block had room for six doubles too.
  _index_t* sizeList = flexible.dim_size;
  EXPECT_EQ(check_copy_sanity(&source, &flexible, sizeof(double)), 6);
  EXPECT_EQ(sizesOf(flexible), (std::vector<_index_t>{2, 3}));
  EXPECT_EQ(flexible.dim_size, sizeList);
  EXPECT_NE(flexible.data, target.data());
  EXPECT_EQ(flexible.flexible, 1);

  BaseArray same = over(target, {2, 3});
  // With equal shapes the destination keeps its storage, and the call simply returns the element
  // count.
  EXPECT_EQ(check_copy_sanity(&source, &same, sizeof(double)), 6);
  EXPECT_EQ(same.data, target.data());
}

TEST_F(BaseArrayTest, ZeroDimensionalArraysCopyOneElement) {
  std::vector<double> from = {7, 8};
  std::vector<double> to = {0, 0};
  BaseArray source = over(from, {});
  BaseArray dest = over(to, {});
  // An empty size list still means one element, so 7 is copied while the 8 and the second target
  // value stay out of it.
  simple_array_copy_data(&source, &dest, sizeof(double));
  EXPECT_EQ(to, (std::vector<double>{7, 0}));
}

struct Pair {
  int32_t first;
  int32_t second;
};

// Copies and marks the copy, so that a byte copy would show.
void copyPair(const void* source, void* dest) {
  const auto* s = static_cast<const Pair*>(source);
  *static_cast<Pair*>(dest) = Pair{s->first, s->second + 100};
}

TEST_F(BaseArrayTest, GenericCopiesGoThroughTheElementCopier) {
  std::vector<Pair> values = {{1, 2}, {3, 4}, {5, 6}};
  BaseArray source{};
  base_array_create(&source, values.data(), 1, {3});

  BaseArray copy{};
  copy.flexible = 1;
  generic_array_alloc_copy(&source, &copy, copyPair, sizeof(Pair));
  EXPECT_EQ(copy.flexible, 0);
  EXPECT_NE(copy.data, source.data);
  const auto* c = static_cast<const Pair*>(copy.data);
  // The third pair is {5, 6}; 106 shows that the copier ran for it, where copied bytes would have
  // left 6.
  EXPECT_EQ(c[2].first, 5);
  EXPECT_EQ(c[2].second, 106);

  std::vector<Pair> target(3);
  BaseArray dest{};
  base_array_create(&dest, target.data(), 1, {3});
  generic_array_copy_data(&source, &dest, copyPair, sizeof(Pair));
  EXPECT_EQ(target[0].second, 102);
  EXPECT_EQ(target[1].first, 3);

  const Pair value{9, 9};
  // The trailing {2} is the subscript, counted from 1, so target[1] receives {9, 109}. Setting an
  // element uses the copier just like copying a whole array.
  generic_array_set(&dest, &value, copyPair, sizeof(Pair), {2});
  EXPECT_EQ(target[1].first, 9);
  EXPECT_EQ(target[1].second, 109);

  // The simple form copies bytes and calls no copier, hence the plain 4 below and not 104.
  simple_array_alloc_copy(&source, &copy, sizeof(Pair));
  EXPECT_EQ(static_cast<const Pair*>(copy.data)[1].second, 4);
}

TEST_F(BaseArrayTest, DirectAccessByOneOrTwoSubscripts) {
  std::vector<double> storage(6);
  BaseArray m = over(storage, {2, 3});
  // On an array of two dimensions the single subscript is an offset from the start of the data,
  // yet it is checked against the first size: 2 is accepted, and 3 stops the process although the
  // storage holds six elements.
  EXPECT_EQ(generic_array_get1(&m, sizeof(double), 2), &storage[1]);
  // The offset is (2 - 1) * 3 + (3 - 1) = 5, the last element.
  EXPECT_EQ(generic_array_get2(&m, sizeof(double), 2, 3), &storage[5]);
  EXPECT_EQ(generic_array_get2(&m, sizeof(double), 1, 2), &storage[1]);
}

TEST_F(BaseArrayTest, DimensionSizeChecksAcceptEqualShapes) {
  std::vector<double> storage(12);
  BaseArray a = over(storage, {2, 3});
  BaseArray b = over(storage, {2, 3});
  BaseArray c = over(storage, {4, 3});
  const BaseArray same[] = {a, b};
  // These checks return nothing and end the process on a mismatch, so getting past the call is the
  // expectation.
  check_base_array_dim_sizes(same, 2);
  // Dimension 1 may differ when it is the one excepted.
  const BaseArray alongFirst[] = {a, c};
  check_base_array_dim_sizes_except(1, alongFirst, 2);
}

using BaseArrayDeathTest = BaseArrayTest;

TEST_F(BaseArrayDeathTest, DimensionOutsideTheArrayEndsTheProcess) {
  std::vector<double> storage(6);
  BaseArray m = over(storage, {2, 3});
  // The text shows the dimension after it was lowered by one, so asking for 0 reports i=-1 and
  // asking for 3 reports i=2. The anchors require this to be the entire output.
  EXPECT_DEATH(size_of_dimension_base_array(&m, 0),
               "^size_of_dimension_base_array failed for i=-1, ndims=2 \\(ndims out of "
               "bounds\\)\n$");
  EXPECT_DEATH(size_of_dimension_base_array(&m, 3),
               "^size_of_dimension_base_array failed for i=2, ndims=2 \\(ndims out of "
               "bounds\\)\n$");
}

TEST_F(BaseArrayDeathTest, ShapeAssertionsReportExpressionAndFile) {
  std::vector<double> storage(12);
  _index_t negative[] = {2, -1};
  BaseArray invalid{2, negative, storage.data(), 0};
  BaseArray m = over(storage, {2, 3});
  BaseArray v3 = over(storage, {3});
  BaseArray m23 = over(storage, {2, 3});
  BaseArray m24 = over(storage, {2, 4});
  BaseArray m03 = over(storage, {0, 3});
  BaseArray dest{};
  const _index_t positions[] = {0, 0, 0};

  // base_array_ok prints its complaint first and the failed assertion follows, so the pattern
  // expects both, in that order.
  EXPECT_DEATH(clone_base_array_spec(&invalid, &dest),
               "base_array: array dimension size for dimension 1 is -1 < 0!\n.*" +
                   assertionReport("util/base_array", "base_array_ok(source)"));
  EXPECT_DEATH(clone_reverse_base_array_spec(&invalid, &dest),
               assertionReport("util/base_array", "base_array_ok(source)"));
  EXPECT_DEATH(ndims_base_array(&invalid), assertionReport("util/base_array", "base_array_ok(a)"));
  EXPECT_DEATH(calc_base_index(3, positions, &m),
               assertionReport("util/base_array", "ndims == arr->ndims"));

  const BaseArray differentDims[] = {m23, v3};
  EXPECT_DEATH(check_base_array_dim_sizes(differentDims, 2),
               assertionReport("util/base_array",
                               "elts[i].ndims == ndims && \"Not same number of dimensions\""));
  const BaseArray differentSizes[] = {m23, m24};
  EXPECT_DEATH(
      check_base_array_dim_sizes(differentSizes, 2),
      assertionReport("util/base_array",
                      "dimsize == elts[i].dim_size[curdim] && \"Dimensions size not same\""));
  // Excepting dimension 1 does not help here: the arrays differ in the second dimension, 3 against
  // 4.
  EXPECT_DEATH(
      check_base_array_dim_sizes_except(1, differentSizes, 2),
      assertionReport("util/base_array",
                      "dimsize == elts[i].dim_size[curdim] && \"Dimensions size not same\""));
  // Excepting dimension 2 leaves the first to be compared. The two zeros are equal, but the check
  // also demands a nonzero size there.
  const BaseArray emptyFirst[] = {m03, m03};
  EXPECT_DEATH(check_base_array_dim_sizes_except(2, emptyFirst, 2),
               assertionReport("util/base_array", "elts[0].dim_size[curdim]"));
}

TEST_F(BaseArrayDeathTest, SpecAssertionsReportTheirFile) {
  std::vector<double> storage(6);
  BaseArray m = over(storage, {2, 3});
  IndexSpec bad{};
  // The spec is checked after it has been filled in: an index list of size 2 must come with a
  // list.
  EXPECT_DEATH(create_index_spec(&bad, 1, {{2, nullptr, 'A'}}),
               "index_spec_ok: index\\[0\\] == 0, size == 2\n.*" +
                   assertionReport("util/index_spec", "index_spec_ok(dest)"));
  IndexSpec wrongDims{};
  // A valid spec on its own, so creating it succeeds. It fails only against `m`, which has two
  // dimensions to its one.
  create_index_spec(&wrongDims, 1, {{1, nullptr, 'W'}});
  const _index_t positions[] = {0, 0};
  EXPECT_DEATH(calc_base_index_spec(2, positions, &m, &wrongDims),
               assertionReport("util/base_array", "index_spec_fit_base_array(indexSpec, arr)"));
}

TEST_F(BaseArrayDeathTest, CopyBetweenDimensionCountsEndsTheProcess) {
  std::vector<double> storage(6);
  BaseArray m = over(storage, {2, 3});
  BaseArray v = over(storage, {6});
  EXPECT_DEATH(check_copy_sanity(&m, &v, sizeof(double)), "^src->ndims != dst->ndims, 2 != 1\n$");
  _index_t negative[] = {-1};
  BaseArray invalid{1, negative, storage.data(), 0};
  // The source is checked before the shapes are compared. Only the complaint of base_array_ok
  // appears, with no assertion report after it.
  EXPECT_DEATH(simple_array_copy_data(&invalid, &v, sizeof(double)),
               "^base_array: array dimension size for dimension 0 is -1 < 0!\n$");
}

TEST_F(BaseArrayDeathTest, SilentStopsLeaveNoMessage) {
  std::vector<double> storage(6);
  BaseArray m = over(storage, {2, 3});
  // With no text to match, the manner of death is what tells these stops from an ordinary exit, so
  // the predicate demands an abort and "^$" an empty stderr.
  const auto aborted = vux_test::killedByAbort();
  EXPECT_EXIT(generic_array_get1(&m, sizeof(double), 0), aborted, "^$");
  EXPECT_EXIT(generic_array_get1(&m, sizeof(double), 3), aborted, "^$");
  EXPECT_EXIT(generic_array_get2(&m, sizeof(double), 3, 1), aborted, "^$");
  EXPECT_EXIT(generic_array_get2(&m, sizeof(double), 1, 4), aborted, "^$");

  // An assignment whose selection has more dimensions than its source.
  std::vector<double> sourceStorage(3);
  BaseArray source = over(sourceStorage, {3});
  IndexSpec both{};
  // Two whole dimensions contribute two to the selection, while the source vector has only one to
  // fill them from.
  create_index_spec(&both, 2, {{1, nullptr, 'W'}, {1, nullptr, 'W'}});
  _index_t* idx = nullptr;
  _index_t* extents = nullptr;
  EXPECT_EXIT(indexed_assign_base_array_size_alloc(&source, &m, &both, &idx, &extents), aborted,
              "^$");
}

TEST_F(BaseArrayDeathTest, SelectionOutsideTheSourceEndsTheProcessAfterItsText) {
  std::vector<double> storage(6);
  BaseArray m = over(storage, {2, 3});
  IndexSpec outside{};
  // Row 3 of an array with two rows. The spec is accepted when built, since no array is involved
  // yet; the range is checked only when it is applied to `m`.
  create_index_spec(&outside, 2, {{0, make_index_array(1, {3}), 'S'}, {1, nullptr, 'W'}});
  BaseArray dest{};
  // The fit check prints its line and the process aborts without an assertion report, unlike
  // calc_base_index_spec, which names the failed expression.
  EXPECT_EXIT(index_alloc_base_array_size(&m, &outside, &dest), vux_test::killedByAbort(),
              "^scalar s->index\\[0\\]\\[0\\] == 3 incorrect, a->dim_size\\[0\\] == 2\n$");
}

}  // namespace
