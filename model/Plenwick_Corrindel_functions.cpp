#include "model/Plenwick_Corrindel_functions.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "util/errors.h"
#include "util/log_stream.h"
#include "util/memory_pool.h"
#include "util/var_info.h"

namespace {

constexpr const char* kLinearInterpolationFile =
    "/home/modeller/models/Vastrel 3.2/Functions/Utilities/LinearInterpolation_i";
constexpr SourceInfo kLinearInterpolationInfo = {kLinearInterpolationFile, 21, 5, 21, 85, 0};

constexpr int64_t kBoxedRealHeader = 1033;

// Truncation as the hardware does it: outside the 64-bit range, or for not a
// number, the most negative integer.
int64_t truncateToInteger(double x) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(x >= -kLimit && x < kLimit)) return INT64_MIN;
  return static_cast<int64_t>(x);
}

// The slope is taken at the table's precision of thousandths.
double roundToThousandths(double v) {
  return static_cast<double>(truncateToInteger(floor(1000.0 * v + 0.5))) / 1000.0;
}

double element(const BaseArray* table, int32_t i) {
  return *static_cast<const modelica_real*>(generic_array_get(table, sizeof(modelica_real), {i}));
}

// Whether the element access would pass subscripts first to last of a table:
// a one-dimensional table that holds them. There the elements are read
// directly; any other table goes through the access, which asserts or stops
// as it does.
bool holds(const BaseArray& table, int32_t first, int32_t last) {
  return table.ndims == 1 && first >= 1 && last <= table.dim_size[0];
}

// The smallest i from 2 to n - 1 with x at or below abscissa i, else n:
// unsorted tables are taken as they come, and a NaN x gives n.
template <class Abscissa>
int32_t segmentEnd(int32_t n, double x, Abscissa abscissa) {
  for (int32_t i = 2; i <= n - 1; ++i) {
    if (x <= abscissa(i)) return i;
  }
  return n;
}

}  // namespace

modelica_real vux_Vastrel_Functions_Utilities_LinearInterpolation__i(ThreadData* threadData,
                                                                     BaseArray _TabX,
                                                                     BaseArray _TabY,
                                                                     modelica_real _X,
                                                                     modelica_real* out_dY) {
  const int32_t n = static_cast<int32_t>(size_of_dimension_base_array(&_TabX, 1));
  if (static_cast<int32_t>(size_of_dimension_base_array(&_TabY, 1)) != n) {
    vux_assert(threadData, kLinearInterpolationInfo,
               "LinearInterpolation: the dimensions of the tables are different");
  }
  // The first abscissa at or above X picks the segment.
  const auto* tabX = static_cast<const modelica_real*>(_TabX.data);
  const auto* tabY = static_cast<const modelica_real*>(_TabY.data);
  const int32_t indX = holds(_TabX, 2, n - 1)
                           ? segmentEnd(n, _X, [tabX](int32_t i) { return tabX[i - 1]; })
                           : segmentEnd(n, _X, [&_TabX](int32_t i) { return element(&_TabX, i); });
  double yHigh;
  double yLow;
  double xHigh;
  double xLow;
  if (holds(_TabY, indX - 1, indX) && holds(_TabX, indX - 1, indX)) {
    yHigh = tabY[indX - 1];
    yLow = tabY[indX - 2];
    xHigh = tabX[indX - 1];
    xLow = tabX[indX - 2];
  } else {
    yHigh = element(&_TabY, indX);
    yLow = element(&_TabY, indX - 1);
    xHigh = element(&_TabX, indX);
    xLow = element(&_TabX, indX - 1);
  }

  // Checked first, whether or not the slope is wanted.
  const double valDen = roundToThousandths(xHigh) - roundToThousandths(xLow);
  if (valDen == 0.0) throwStreamPrint(threadData, "Division by zero %s", "ValNum / ValDen");
  if (xHigh - xLow == 0.0) {
    throwStreamPrint(threadData, "Division by zero %s",
                     "(TabY[IndX] - TabY[IndX - 1]) / (TabX[IndX] - TabX[IndX - 1])");
  }
  const double y = (_X - xLow) * ((yHigh - yLow) / (xHigh - xLow)) + yLow;
  if (out_dY != nullptr) {
    *out_dY = (roundToThousandths(yHigh) - roundToThousandths(yLow)) / valDen;
  }
  return y;
}

modelica_real vux_Vastrel_Functions_LinearInterpolation(ThreadData* threadData, BaseArray _TabX,
                                                        BaseArray _TabY, modelica_real _X) {
  modelica_real slope;
  return vux_Vastrel_Functions_Utilities_LinearInterpolation__i(threadData, _TabX, _TabY, _X,
                                                                &slope);
}

modelica_metatype boxptr_Vastrel_Functions_LinearInterpolation(ThreadData* threadData,
                                                               BaseArray _TabX, BaseArray _TabY,
                                                               modelica_metatype _X) {
  return jex_mk_rcon(
      vux_Vastrel_Functions_LinearInterpolation(threadData, _TabX, _TabY, jex_unbox_real(_X)));
}

modelica_metatype boxptr_Vastrel_Functions_Utilities_LinearInterpolation__i(
    ThreadData* threadData, BaseArray _TabX, BaseArray _TabY, modelica_metatype _X,
    modelica_metatype* out_dY) {
  modelica_real slope;
  const modelica_real y = vux_Vastrel_Functions_Utilities_LinearInterpolation__i(
      threadData, _TabX, _TabY, jex_unbox_real(_X), &slope);
  modelica_metatype boxedY = jex_mk_rcon(y);
  if (out_dY != nullptr) *out_dY = jex_mk_rcon(slope);
  return boxedY;
}

modelica_metatype jex_mk_rcon(modelica_real x) {
  char* block = static_cast<char*>(vux_alloc_interface_pooled.malloc_atomic(16));
  if (block == nullptr) jex_do_out_of_memory();
  memcpy(block, &kBoxedRealHeader, sizeof kBoxedRealHeader);
  memcpy(block + 8, &x, sizeof x);
  return block + 3;
}

modelica_real jex_unbox_real(modelica_metatype box) {
  modelica_real x;
  memcpy(&x, static_cast<const char*>(box) + 5, sizeof x);
  return x;
}
