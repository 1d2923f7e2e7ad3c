/*
 * Runs the linear interpolation and its boxed forms on small hand-made tables, on malformed ones
 * and on the radiation table of the model. The arrays are wrapped over storage the tests own.
 * Calls expected to raise run under a recovery point in `td`, inside the output captures, so that
 * result and report can be compared together. Errors that stop the process instead are tried in
 * child processes. The second fixture builds on the first and adds a parameter vector with two
 * arrays over it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_functions.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "tests/support/aborted.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/memory_pool.h"
#include "util/real_array.h"

using vux_test::stderrOf;
using vux_test::stdoutOf;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kRows = 74;

class FunctionsTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    jex_setThreadData(&td);
  }

  // A one-dimensional table over `values`, as the model wraps its columns.
  static RealArray table(std::vector<double>& values) {
    RealArray a{};
    // The array points at the vector's own elements and copies none, so the vector must outlive it
    // and must not be resized meanwhile.
    real_array_create(&a, values.data(), 1, {static_cast<_index_t>(values.size())});
    return a;
  }

  struct Outcome {
    bool completed;
    double y;
    double slope;
    std::string out;
    std::string err;
  };

  // Interpolates under a recovery point, capturing what is reported.
  Outcome interpolate(std::vector<double>& x, std::vector<double>& y, double at) {
    Outcome o{false, -1, -1, "", ""};
    // The recovery point is innermost: an error ends there, both capture bodies return normally,
    // and the text written before the error still reaches `out` and `err`.
    o.err = stderrOf([&] {
      o.out = stdoutOf([&] {
        o.completed = jex_protect(&td, Protect::Both, kKeepStage, [&] {
          o.y = vux_Vastrel_Functions_Utilities_LinearInterpolation__i(&td, table(x), table(y), at,
                                                                       &o.slope);
        });
      });
    });
    return o;
  }

  static int64_t headerOf(modelica_metatype box) {
    int64_t header;
    // A box pointer lies 3 bytes past the start of its block, so stepping back 3 bytes reaches the
    // 8-byte header.
    memcpy(&header, static_cast<const char*>(box) - 3, sizeof header);
    return header;
  }

  ThreadData td{};
};

TEST_F(FunctionsTest, InterpolatesAtAndBetweenRowsAndExtendsTheEndSegments) {
  std::vector<double> x = {0, 1, 2};
  std::vector<double> y = {0, 10, 20};
  struct Case {
    double at;
    double y;
  };
  const Case cases[] = {
      {0.5, 5}, {0, 0}, {1, 10}, {1.5, 15}, {2, 20}, {-1, -10}, {3, 30},
  };
  for (const Case& c : cases) {
    const Outcome o = interpolate(x, y, c.at);
    ASSERT_TRUE(o.completed) << c.at;
    EXPECT_DOUBLE_EQ(o.y, c.y) << c.at;
    EXPECT_EQ(o.slope, 10) << c.at;
    EXPECT_EQ(o.out, "");
  }
  EXPECT_DOUBLE_EQ(vux_Vastrel_Functions_LinearInterpolation(&td, table(x), table(y), 0.25), 2.5);
}

TEST_F(FunctionsTest, FirstAbscissaAtOrAboveTheArgumentPicksTheSegment) {
  // Unsorted abscissae are taken as they come.
  std::vector<double> x = {0, 4, 1, 5};
  std::vector<double> y = {0, 8, 0, 4};
  // 4 is the first abscissa not below 3, which picks the segment from (0, 0) to (4, 8): slope 2,
  // value 6. The later 1 plays no part.
  const Outcome at3 = interpolate(x, y, 3);
  ASSERT_TRUE(at3.completed);
  EXPECT_DOUBLE_EQ(at3.y, 6);
  EXPECT_DOUBLE_EQ(at3.slope, 2);
  // Above the second abscissa the third does not match, the last segment does.
  const Outcome at45 = interpolate(x, y, 4.5);
  ASSERT_TRUE(at45.completed);
  EXPECT_DOUBLE_EQ(at45.y, 3.5);
  EXPECT_DOUBLE_EQ(at45.slope, 1);
}

// The slope is taken from values rounded to thousandths.
TEST_F(FunctionsTest, SlopeUsesValuesRoundedToThousandths) {
  std::vector<double> x = {0, 1.0004, 2};
  std::vector<double> y = {0.0004, 2.0006, 3};
  // Only the reported slope is rounded: (2.001 - 0) / (1.000 - 0) = 2.001. The value uses the
  // exact entries and comes to about 0.0004 + 0.5 * 1.9994 = 1.0001; with the rounded slope it
  // would be about 1.0009.
  const Outcome o = interpolate(x, y, 0.5);
  ASSERT_TRUE(o.completed);
  EXPECT_DOUBLE_EQ(o.y, 0.0004 + 0.5 * (2.0006 - 0.0004) / 1.0004);
  EXPECT_DOUBLE_EQ(o.slope, 2.001 / 1.0);
}

TEST_F(FunctionsTest, NeighboursEqualInThousandthsRaiseDivisionByZero) {
  struct Case {
    std::vector<double> x;
    double at;
    bool completed;
  };
  // The argument decides which segment's width is the divisor. 0.0002 and -1 pick the first
  // segment, whose rounded width is 0, and raise; 0.5 picks the last, of rounded width 1, so the
  // equal neighbours before it do not matter.
  const Case cases[] = {
      // 0 and 0.0004 are both 0 in thousandths, although the values differ.
      {{0, 0.0004, 1}, 0.0002, false},
      {{0, 0.0004, 1}, 0.5, true},
      // Equal abscissae fail the rounded test, which comes first.
      {{0, 0, 1}, -1, false},
      {{0, 0, 1}, 0.5, true},
  };
  // Each case is copied because `interpolate` takes its tables by non-const reference.
  for (Case c : cases) {
    std::vector<double> y = {0, 1, 2};
    const Outcome o = interpolate(c.x, y, c.at);
    EXPECT_EQ(o.completed, c.completed) << c.x[1] << " at " << c.at;
    EXPECT_EQ(o.out,
              c.completed ? "" : "assert            | debug   | Division by zero ValNum / ValDen\n")
        << c.x[1] << " at " << c.at;
  }
  std::vector<double> x = {0, 0.0004, 1};
  std::vector<double> y = {0, 1, 2};
  const Outcome o = interpolate(x, y, 0.5);
  // The value divides by the exact width 0.9996 and comes to about 1.4998, while the slope divides
  // by the rounded width 1 and is 1, not 1.0004.
  EXPECT_DOUBLE_EQ(o.y, 1 + (0.5 - 0.0004) / 0.9996);
  EXPECT_DOUBLE_EQ(o.slope, 1);
}

TEST_F(FunctionsTest, NotANumberFallsToTheLastSegment) {
  std::vector<double> x = {0, 1, 2};
  std::vector<double> y = {0, 10, 30};
  // Comparisons with NaN are false, so no abscissa is found at or above the argument. The segment
  // slopes 10 and 20 differ to show which one was taken; the value becomes NaN through the
  // arithmetic, with nothing reported.
  const Outcome o = interpolate(x, y, kNaN);
  ASSERT_TRUE(o.completed);
  EXPECT_TRUE(std::isnan(o.y));
  EXPECT_EQ(o.slope, 20);
  EXPECT_EQ(o.out, "");
}

TEST_F(FunctionsTest, TablesOfDifferentSizesFailTheDimensionAssertion) {
  // No storage at all: the assertion comes before any element is read.
  _index_t three[] = {3};
  _index_t four[] = {4};
  RealArray x{1, three, nullptr, 0};
  RealArray y{1, four, nullptr, 0};
  bool completed = true;
  const std::string err = stderrOf([&] {
    completed = jex_protect(&td, Protect::Both, kKeepStage, [&] {
      vux_Vastrel_Functions_Utilities_LinearInterpolation__i(&td, x, y, 1, nullptr);
    });
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(
      err,
      "[/home/modeller/models/Vastrel 3.2/Functions/Utilities/LinearInterpolation_i:21:5-21:85:"
      "writable]Modelica Assert: LinearInterpolation: the dimensions of the tables are "
      "different!\n");
}

TEST_F(FunctionsTest, TableOfOneRowFailsTheSubscriptCheck) {
  std::vector<double> x = {1};
  std::vector<double> y = {2};
  // A segment needs the row before its end. Row 1 is both first and last here, so the start would
  // be row 0, below the lower bound 1.
  const Outcome o = interpolate(x, y, 1);
  EXPECT_FALSE(o.completed);
  EXPECT_EQ(o.err,
            "[:0:0-0:0:writable]Modelica Assert: Dimension 1 has bounds 1..1, got array subscript "
            "0!\n");
}

// Elements outside a table go to the element access's subscript check, in
// the order the interpolation reads them: TabY[IndX] first.
TEST_F(FunctionsTest, SubscriptsOutsideTheTablesFailTheSubscriptCheck) {
  struct Case {
    _index_t size;
    std::string message;
  };
  // With no rows to search, the index comes out as the size itself, 0 or -1, and is the subscript
  // named in the report. Both tables get the same size, so the dimension assertion lets these
  // cases through.
  const Case cases[] = {
      {0, "Dimension 1 has bounds 1..0, got array subscript 0"},
      // A flexible table whose shape is not known yet.
      {-1, "Dimension 1 has bounds 1..-1, got array subscript -1"},
  };
  for (const Case& c : cases) {
    _index_t size[] = {c.size};
    double element = 0;
    RealArray x{1, size, &element, 0};
    RealArray y{1, size, &element, 0};
    bool completed = true;
    const std::string err = stderrOf([&] {
      completed = jex_protect(&td, Protect::Both, kKeepStage, [&] {
        vux_Vastrel_Functions_Utilities_LinearInterpolation__i(&td, x, y, 1, nullptr);
      });
    });
    EXPECT_FALSE(completed) << c.size;
    EXPECT_EQ(err, "[:0:0-0:0:writable]Modelica Assert: " + c.message + "!\n") << c.size;
  }
}

using FunctionsDeathTest = FunctionsTest;

// A table of another rank stops the process in the element access, as one
// subscript does not fit it: whether the search reads it or only the end
// segment does, and whichever table it is.
TEST_F(FunctionsDeathTest, TableOfTwoDimensionsStopsTheProcess) {
  const auto aborted = vux_test::killedByAbort();
  for (_index_t rows : {3, 2}) {
    std::vector<double> elements(static_cast<size_t>(2 * rows), 0.0);
    for (size_t i = 0; i < elements.size(); ++i) elements[i] = static_cast<double>(i);
    RealArray matrix{};
    real_array_create(&matrix, elements.data(), 2, {rows, 2});
    RealArray column = table(elements);
    // The column covers 2 * rows elements at first, 6 against the matrix's 3. Cutting it to `rows`
    // makes the sizes agree; otherwise the dimension assertion would raise before the element
    // access under test.
    column.dim_size[0] = rows;
    // Each call runs in a child process, so the abort leaves this loop running. The pattern also
    // demands that nothing was written to stderr.
    EXPECT_EXIT(vux_Vastrel_Functions_LinearInterpolation(&td, matrix, column, 0.5), aborted, "^$")
        << rows;
    EXPECT_EXIT(vux_Vastrel_Functions_LinearInterpolation(&td, column, matrix, 0.5), aborted, "^$")
        << rows;
  }
}

TEST_F(FunctionsTest, BoxedWrappersUnboxTheArgumentAndBoxTheResults) {
  std::vector<double> xs = {0, 1, 2};
  std::vector<double> ys = {0, 10, 30};
  RealArray x = table(xs);
  RealArray y = table(ys);

  modelica_metatype at = jex_mk_rcon(1.5);
  EXPECT_EQ(headerOf(at), 1033);
  EXPECT_EQ(jex_unbox_real(at), 1.5);

  modelica_metatype boxed = boxptr_Vastrel_Functions_LinearInterpolation(&td, x, y, at);
  EXPECT_EQ(headerOf(boxed), 1033);
  EXPECT_EQ(jex_unbox_real(boxed), 20);

  modelica_metatype slope = nullptr;
  modelica_metatype value =
      boxptr_Vastrel_Functions_Utilities_LinearInterpolation__i(&td, x, y, at, &slope);
  ASSERT_NE(slope, nullptr);
  EXPECT_EQ(jex_unbox_real(value), 20);
  EXPECT_EQ(jex_unbox_real(slope), 20);
  EXPECT_EQ(headerOf(slope), 1033);
  // The value is boxed first, so it lies below the slope in the pool.
  EXPECT_EQ(static_cast<char*>(slope) - static_cast<char*>(value), 16);

  EXPECT_EQ(jex_unbox_real(
                boxptr_Vastrel_Functions_Utilities_LinearInterpolation__i(&td, x, y, at, nullptr)),
            20);
}

void* refused(size_t) {
  ADD_FAILURE() << "boxed reals come from the pooled table";
  return nullptr;
}

TEST_F(FunctionsTest, BoxedRealsComeFromThePoolWhateverTableIsActive) {
  vux_alloc_interface.malloc = refused;
  vux_alloc_interface.malloc_atomic = refused;
  modelica_metatype first = jex_mk_rcon(-0.25);
  modelica_metatype second = jex_mk_rcon(kNaN);
  // The pooled table is put back before the first ASSERT, which on failure would leave the test at
  // once with the refusing allocators still in place.
  vux_alloc_interface = vux_alloc_interface_pooled;
  ASSERT_NE(memory_pools, nullptr);
  char* block = static_cast<char*>(first) - 3;
  // Two boxes of 16 bytes, 8 of header and 8 of value, were taken last, so the first one starts 32
  // bytes below the used end of the pool block.
  EXPECT_EQ(block, static_cast<char*>(memory_pools->memory) + memory_pools->used - 32);
  EXPECT_EQ(static_cast<char*>(second) - static_cast<char*>(first), 16);
  EXPECT_EQ(jex_unbox_real(first), -0.25);
  EXPECT_TRUE(std::isnan(jex_unbox_real(second)));
}

// The model's radiation table, laid out in the real parameters as the
// parameter bindings copy it: times into Rayonnement.Tu, irradiance into
// Rayonnement.Ty.
class RadiationTableTest : public FunctionsTest {
 protected:
  void SetUp() override {
    FunctionsTest::SetUp();
    for (int k = 0; k < kRows; ++k) {
      // Descriptors alternate time and irradiance, so row k + 1 sits at offsets 2 * k and 2 * k +
      // 1: k = 1 copies entries 2 and 3 into Tu_2 and Ty_2.
      parameters[RP_Rayonnement_Tu_1 + k] =
          Plenwick_Corrindel_realParamDescriptors[RP_Rayonnement_Table_1_1 + 2 * k].start;
      parameters[RP_Rayonnement_Ty_1 + k] =
          Plenwick_Corrindel_realParamDescriptors[RP_Rayonnement_Table_1_1 + 2 * k + 1].start;
    }
    real_array_create(&times, &parameters[RP_Rayonnement_Tu_1], 1, {kRows});
    real_array_create(&irradiance, &parameters[RP_Rayonnement_Ty_1], 1, {kRows});
  }

  double timeAt(int row) const { return parameters[RP_Rayonnement_Tu_1 + row - 1]; }
  double irradianceAt(int row) const { return parameters[RP_Rayonnement_Ty_1 + row - 1]; }

  std::vector<double> parameters = std::vector<double>(NUMBER_OF_REAL_PARAMS);
  RealArray times{};
  RealArray irradiance{};
};

TEST_F(RadiationTableTest, ColumnsAreWrappedOverTheParameterStorage) {
  EXPECT_EQ(times.data, &parameters[RP_Rayonnement_Tu_1]);
  EXPECT_EQ(generic_array_get(&times, sizeof(double), {1}), &parameters[RP_Rayonnement_Tu_1]);
  EXPECT_EQ(generic_array_get(&times, sizeof(double), {kRows}), &parameters[RP_Rayonnement_Tu_74]);
  EXPECT_EQ(generic_array_get(&irradiance, sizeof(double), {kRows}),
            &parameters[RP_Rayonnement_Ty_74]);
  EXPECT_EQ(timeAt(1), 0);
  EXPECT_EQ(timeAt(2), 200);
  EXPECT_EQ(timeAt(3), 1200);
  EXPECT_EQ(timeAt(74), 43800);
  EXPECT_EQ(irradianceAt(1), 700);
  // A change of a parameter shows through the array.
  parameters[RP_Rayonnement_Ty_1 + 1] = 3;
  // 200 s is the time of row 2, whose irradiance has just been set to 3; a copy taken at set-up
  // would still give the old value.
  EXPECT_DOUBLE_EQ(vux_Vastrel_Functions_LinearInterpolation(&td, times, irradiance, 200), 3);
}

// The 1049 expected at -100 s follows from the first segment, which falls from 700 at 0 s to 2 at
// 200 s: 700 + 100 * 698 / 200.
TEST_F(RadiationTableTest, InterpolatesWithoutErrorOverTheExperimentAndBeyond) {
  bool completed = false;
  std::vector<double> samples;
  const std::string out = stdoutOf([&] {
    completed = jex_protect(&td, Protect::Both, kKeepStage, [&] {
      // 500 steps of 87.6 s end at 43800 s, the last time in the table, and give 501 samples. The
      // whole loop shares one recovery point, so an error at one time ends it and leaves
      // `completed` false.
      for (int i = 0; i <= 500; ++i) {
        const double t = i * 87.6;
        double slope = 0;
        samples.push_back(vux_Vastrel_Functions_Utilities_LinearInterpolation__i(
            &td, times, irradiance, t, &slope));
        EXPECT_TRUE(std::isfinite(slope)) << t;
      }
    });
  });
  EXPECT_TRUE(completed);
  EXPECT_EQ(out, "");
  ASSERT_EQ(samples.size(), 501u);
  EXPECT_EQ(samples.front(), 700);
  EXPECT_EQ(samples.back(), 0);
  for (double v : samples) EXPECT_TRUE(std::isfinite(v));

  for (int row = 1; row <= kRows; ++row) {
    EXPECT_NEAR(vux_Vastrel_Functions_LinearInterpolation(&td, times, irradiance, timeAt(row)),
                irradianceAt(row), 1e-9)
        << "row " << row;
  }
  // Half-way between rows 8 (327 at 4200 s) and 9 (287 at 4800 s).
  EXPECT_DOUBLE_EQ(vux_Vastrel_Functions_LinearInterpolation(&td, times, irradiance, 4500), 307);
  // Before the table the first segment is extended; after it the last one,
  // whose ends are both 0.
  EXPECT_DOUBLE_EQ(vux_Vastrel_Functions_LinearInterpolation(&td, times, irradiance, -100), 1049);
  EXPECT_EQ(vux_Vastrel_Functions_LinearInterpolation(&td, times, irradiance, 50000), 0);
  EXPECT_EQ(vux_Vastrel_Functions_LinearInterpolation(&td, times, irradiance, 1e7), 0);
}

}  // namespace
