/*
 * Checks 32-bit rational arithmetic: normalising, the four operations, rounding, and the errors
 * raised when a result does not fit. Tests are tables of operations with expected numerators and
 * denominators, both compared, so an equal but unreduced result fails. The raising cases run
 * through a helper that collects the output, and the whole text must match, including the operands
 * named in it.
 */
#include "util/rational.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/raised_output.h"
#include "util/errors.h"

using vux_test::stdoutOf;

namespace {

// Minus 2^31 has no positive counterpart in 32 bits, which is why it appears in so many edge cases
// below.
constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

// Fills the fields directly, without the normalising of makeRATIONAL. Callers pass reduced
// fractions with a positive denominator, so an error can only come from the operation under test.
RATIONAL r(int32_t m, int32_t n) { return RATIONAL{m, n}; }

// Rational errors unwind through the calling thread's record.
class RationalTest : public vux_test::CallingThreadTest {};

TEST_F(RationalTest, MakeNormalises) {
  struct Case {
    int32_t m, n, em, en;
  };
  // The sign moves to the numerator and zero becomes 0/1. In 2/-2^31 the common divisor 2 is
  // removed first, giving -1/2^30, which fits.
  const Case cases[] = {
      {4, -6, -2, 3},
      {0, 5, 0, 1},
      {0, -5, 0, 1},
      {6, 3, 2, 1},
      {-3, -9, 1, 3},
      {7, 1, 7, 1},
      {kMin, 1, kMin, 1},
      // A common divisor of 2^31 does not fit 32 bits but still divides.
      {kMin, kMin, 1, 1},
      {0, kMin, 0, 1},
      {2, kMin, -1, 1 << 30},
  };
  for (const Case& c : cases) {
    RATIONAL v = makeRATIONAL(c.m, c.n);
    EXPECT_EQ(v.m, c.em) << c.m << "/" << c.n;
    EXPECT_EQ(v.n, c.en) << c.m << "/" << c.n;
  }
}

TEST_F(RationalTest, ArithmeticStaysExactAndReduced) {
  struct Case {
    const char* what;
    std::function<RATIONAL()> op;
    int32_t em, en;
  };
  // 46341 * 46341 is 2147488281, just above the 32-bit maximum of 2147483647, so the plain product
  // of those denominators would not fit.
  const Case cases[] = {
      {"1/6 + 1/10", [] { return addRat(r(1, 6), r(1, 10)); }, 4, 15},
      {"1/2 + -1/2", [] { return addRat(r(1, 2), r(-1, 2)); }, 0, 1},
      {"-1/3 + 1/6", [] { return addRat(r(-1, 3), r(1, 6)); }, -1, 6},
      // Only fits because the denominators share their divisor first.
      {"1/46341 + 1/46341", [] { return addRat(r(1, 46341), r(1, 46341)); }, 2, 46341},
      {"1/2 - 1/3", [] { return subRat(r(1, 2), r(1, 3)); }, 1, 6},
      {"2/3 * 9/4", [] { return mulRat(r(2, 3), r(9, 4)); }, 3, 2},
      {"-2/3 * 3/4", [] { return mulRat(r(-2, 3), r(3, 4)); }, -1, 2},
      {"0/1 * 5/7", [] { return mulRat(r(0, 1), r(5, 7)); }, 0, 1},
      // Only fits because of the cross-cancelling.
      {"max/2 * 2/max", [] { return mulRat(r(kMax, 2), r(2, kMax)); }, 1, 1},
      {"1/2 / -1/4", [] { return divRat(r(1, 2), r(-1, 4)); }, -2, 1},
      {"3/4 / 3/4", [] { return divRat(r(3, 4), r(3, 4)); }, 1, 1},
      {"-(3/4)", [] { return negRat(r(3, 4)); }, -3, 4},
      {"(5/1)^-1", [] { return invRat(r(5, 1)); }, 1, 5},
      {"(-2/3)^-1", [] { return invRat(r(-2, 3)); }, -3, 2},
      {"int -5", [] { return int2Rat(-5); }, -5, 1},
  };
  for (const Case& c : cases) {
    RATIONAL v = c.op();
    EXPECT_EQ(v.m, c.em) << c.what;
    EXPECT_EQ(v.n, c.en) << c.what;
  }
  EXPECT_EQ(rat2Real(r(1, 4)), 0.25);
  EXPECT_EQ(rat2Real(r(-7, 2)), -3.5);
  // 1/3 has no exact double, so the result must be the same single rounded division.
  EXPECT_EQ(rat2Real(r(1, 3)), 1.0 / 3.0);
}

TEST_F(RationalTest, RoundingIncludingStrictForms) {
  struct Case {
    int32_t m, n, floor, ceil, floorStrict, ceilStrict;
  };
  // The strict forms give the nearest integer below or above that differs from the value: 2/1
  // gives 1 and 3, while -7/2 gives -4 and -3 as usual. Negative fractions matter because C++
  // division truncates towards zero, turning -7/2 into -3 rather than the floor -4.
  const Case cases[] = {
      {-7, 2, -4, -3, -4, -3}, {7, 2, 3, 4, 3, 4},    {2, 1, 2, 2, 1, 3}, {0, 1, 0, 0, -1, 1},
      {-4, 1, -4, -4, -5, -3}, {-1, 3, -1, 0, -1, 0}, {1, 3, 0, 1, 0, 1},
      // The extremes whose strict neighbours still fit.
      {kMin + 1, 1, kMin + 1, kMin + 1, kMin, kMin + 2},
      {kMax - 1, 1, kMax - 1, kMax - 1, kMax - 2, kMax},
      {kMin, 3, -715827883, -715827882, -715827883, -715827882},
      {kMax, 2, 1073741823, 1073741824, 1073741823, 1073741824},
  };
  for (const Case& c : cases) {
    RATIONAL v = r(c.m, c.n);
    EXPECT_EQ(floorRat(v), c.floor) << c.m << "/" << c.n;
    EXPECT_EQ(ceilRat(v), c.ceil) << c.m << "/" << c.n;
    EXPECT_EQ(floorRatStrict(v), c.floorStrict) << c.m << "/" << c.n;
    EXPECT_EQ(ceilRatStrict(v), c.ceilStrict) << c.m << "/" << c.n;
  }
}

TEST_F(RationalTest, OverflowAndZeroDivisorsRaise) {
  struct Case {
    std::function<void()> op;
    const char* message;
  };
  // The messages show how operations are composed. Subtraction adds the negated operand, so max -
  // (-1) is reported as a sum with 1/1, and a divisor that cannot be negated or inverted fails in
  // that step. Division multiplies by the inverse, so max / (1/2) is reported as a product with
  // 2/1. 3/-2^31 raises because 3 shares no factor with 2^31, unlike the 2 in MakeNormalises.
  const Case cases[] = {
      {[] { makeRATIONAL(1, 0); }, "RATIONAL zero denominator."},
      {[] { makeRATIONAL(kMin, -1); }, "RATIONAL numerator overflow."},
      {[] { makeRATIONAL(1, kMin); }, "RATIONAL denominator overflow."},
      {[] { makeRATIONAL(3, kMin); }, "RATIONAL denominator overflow."},
      {[] { addRat(r(kMax, 1), r(1, 1)); },
       "RATIONAL overflow. Unable to store result of (2147483647/1) + (1/1)"},
      {[] { addRat(r(1, 65536), r(1, 65537)); },
       "RATIONAL overflow. Unable to store result of (1/65536) + (1/65537)"},
      {[] { addRat(r(kMin, 1), r(-1, 1)); },
       "RATIONAL overflow. Unable to store result of (-2147483648/1) + (-1/1)"},
      {[] { negRat(r(kMin, 1)); }, "RATIONAL overflow. Unable to store result of -(-2147483648/1)"},
      {[] { subRat(r(0, 1), r(kMin, 3)); },
       "RATIONAL overflow. Unable to store result of -(-2147483648/3)"},
      {[] { subRat(r(kMax, 1), r(-1, 1)); },
       "RATIONAL overflow. Unable to store result of (2147483647/1) + (1/1)"},
      {[] { mulRat(r(65536, 1), r(65536, 1)); },
       "RATIONAL overflow. Unable to store result of (65536/1) * (65536/1)"},
      {[] { mulRat(r(1, 65536), r(1, 65536)); },
       "RATIONAL overflow. Unable to store result of (1/65536) * (1/65536)"},
      {[] { mulRat(r(kMin, 1), r(-1, 1)); },
       "RATIONAL overflow. Unable to store result of (-2147483648/1) * (-1/1)"},
      {[] { invRat(r(0, 1)); }, "RATIONAL division by zero."},
      {[] { invRat(r(kMin, 3)); },
       "RATIONAL overflow. Unable to store result of (-2147483648/3)^(-1)"},
      {[] { divRat(r(1, 1), r(0, 1)); }, "RATIONAL division by zero."},
      {[] { divRat(r(1, 1), r(kMin, 1)); },
       "RATIONAL overflow. Unable to store result of (-2147483648/1)^(-1)"},
      {[] { divRat(r(kMax, 1), r(1, 2)); },
       "RATIONAL overflow. Unable to store result of (2147483647/1) * (2/1)"},
      {[] { floorRatStrict(r(kMin, 1)); },
       "RATIONAL overflow. Unable to store result of floorRatStrict(-2147483648/1)"},
      {[] { ceilRatStrict(r(kMax, 1)); },
       "RATIONAL overflow. Unable to store result of ceilRatStrict(2147483647/1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(c.op), std::string("assert            | debug   | ") + c.message + "\n");
  }
}

}  // namespace
