/*
 * Does exact arithmetic on 32-bit fractions kept in lowest terms with a positive denominator.
 * makeRATIONAL brings arbitrary pairs into that form; the other operations expect it of their
 * operands and keep it. Common factors are removed through a 64-bit gcd, and a result that does
 * not fit is reported through throwStreamPrint.
 */
#include "util/rational.h"

#include "util/log_stream.h"

namespace {

// On 64-bit values, so that |INT32_MIN| and a remainder by -1 stay defined;
// the result can be 2^31 and is only ever used as a divisor.
int64_t gcd(int64_t a, int64_t b) {
  while (b != 0) {
    const int64_t r = a % b;
    a = b;
    b = r;
  }
  // A remainder takes the sign of its dividend, so the last value can be negative: 12 and -18 end
  // with -6 and give 6. The result is 0 only if both arguments are 0.
  return a < 0 ? -a : a;
}

[[noreturn]] void overflow(RATIONAL a, char op, RATIONAL b) {
  throwStreamPrint(nullptr, "RATIONAL overflow. Unable to store result of (%ld/%ld) %c (%ld/%ld)",
                   static_cast<long>(a.m), static_cast<long>(a.n), op, static_cast<long>(b.m),
                   static_cast<long>(b.n));
}

// Only the strict forms can step past the 32-bit range.
[[noreturn]] void roundingOverflow(const char* operation, RATIONAL a) {
  throwStreamPrint(nullptr, "RATIONAL overflow. Unable to store result of %s(%ld/%ld)", operation,
                   static_cast<long>(a.m), static_cast<long>(a.n));
}

// A quotient by a divisor of at least 1 always fits again.
int32_t divide(int32_t x, int64_t divisor) { return static_cast<int32_t>(x / divisor); }

// The inverse of a with the error texts of inversion.
RATIONAL inverse(RATIONAL a) {
  if (a.m == 0) {
    throwStreamPrint(nullptr, "RATIONAL division by zero.");
  }
  if (a.m > 0) {
    return RATIONAL{a.n, a.m};
  }
  if (a.m == INT32_MIN) {
    throwStreamPrint(nullptr, "RATIONAL overflow. Unable to store result of (%ld/%ld)^(-1)",
                     static_cast<long>(a.m), static_cast<long>(a.n));
  }
  return RATIONAL{-a.n, -a.m};
}

}  // namespace

RATIONAL makeRATIONAL(int32_t m, int32_t n) {
  if (n == 0) {
    throwStreamPrint(nullptr, "RATIONAL zero denominator.");
  }
  int64_t mm = m;
  int64_t nn = n;
  const int64_t g = gcd(mm, nn);
  if (g != 0) {
    mm /= g;
    nn /= g;
  }
  // The reduction comes before the sign change so that more pairs fit: INT32_MIN/-2 is first cut
  // to -2^30/-1 and then becomes 2^30/1, whereas INT32_MIN/-1 still raises.
  if (nn < 0) {
    if (mm == INT32_MIN) {
      throwStreamPrint(nullptr, "RATIONAL numerator overflow.");
    }
    if (nn == INT32_MIN) {
      throwStreamPrint(nullptr, "RATIONAL denominator overflow.");
    }
    mm = -mm;
    nn = -nn;
  }
  return RATIONAL{static_cast<int32_t>(mm), static_cast<int32_t>(nn)};
}

// Works over the least common denominator. For 1/6 + 1/3, g is 3, the denominator 2 * 3 = 6 and
// the numerator 1 * 1 + 1 * 2 = 3; the final gcd of 3 leaves 1/2.
RATIONAL addRat(RATIONAL a, RATIONAL b) {
  const int64_t g = gcd(a.n, b.n);
  const int32_t qg = divide(a.n, g);
  const int32_t sg = divide(b.n, g);
  int32_t denominator, left, right, numerator;
  if (__builtin_mul_overflow(qg, b.n, &denominator) || __builtin_mul_overflow(a.m, sg, &left) ||
      __builtin_mul_overflow(b.m, qg, &right) || __builtin_add_overflow(left, right, &numerator)) {
    overflow(a, '+', b);
  }
  const int64_t common = gcd(denominator, numerator);
  return RATIONAL{divide(numerator, common), divide(denominator, common)};
}

RATIONAL negRat(RATIONAL a) {
  if (a.m == INT32_MIN) {
    throwStreamPrint(nullptr, "RATIONAL overflow. Unable to store result of -(%ld/%ld)",
                     static_cast<long>(a.m), static_cast<long>(a.n));
  }
  return RATIONAL{-a.m, a.n};
}

RATIONAL subRat(RATIONAL a, RATIONAL b) { return addRat(a, negRat(b)); }

// For 4/9 * 3/8, g1 is 4 and g2 is 3, leaving 1 * 1 over 3 * 2. Normalised operands have no other
// common factors, so the product needs no further reduction.
RATIONAL mulRat(RATIONAL a, RATIONAL b) {
  // Cross-cancelling first keeps the products as small as they can be.
  const int64_t g1 = gcd(b.n, a.m);
  const int64_t g2 = gcd(a.n, b.m);
  int32_t numerator, denominator;
  if (__builtin_mul_overflow(divide(a.m, g1), divide(b.m, g2), &numerator) ||
      __builtin_mul_overflow(divide(a.n, g2), divide(b.n, g1), &denominator)) {
    overflow(a, '*', b);
  }
  return RATIONAL{numerator, denominator};
}

RATIONAL invRat(RATIONAL a) { return inverse(a); }

RATIONAL divRat(RATIONAL a, RATIONAL b) { return mulRat(a, inverse(b)); }

double rat2Real(RATIONAL a) { return static_cast<double>(a.m) / static_cast<double>(a.n); }

RATIONAL int2Rat(int32_t i) { return RATIONAL{i, 1}; }

int32_t floorRat(RATIONAL a) {
  int32_t q = a.m / a.n;
  // Division truncates toward zero, which is already the floor for positive values. For -7/2 it
  // gives -3 with a remainder, so one is taken off to reach -4.
  if (a.m < 0 && a.m % a.n != 0) q -= 1;
  return q;
}

int32_t ceilRat(RATIONAL a) {
  int32_t q = a.m / a.n;
  if (a.m > 0 && a.m % a.n != 0) q += 1;
  return q;
}

// The greatest integer strictly below a: 7/2 gives 3, but 6/2 gives 2 and 0 gives -1. Only a whole
// INT32_MIN has no such integer in range.
int32_t floorRatStrict(RATIONAL a) {
  int32_t q = a.m / a.n;
  if ((a.m <= 0 || a.m % a.n == 0) && __builtin_sub_overflow(q, 1, &q)) {
    roundingOverflow("floorRatStrict", a);
  }
  return q;
}

// The mirror image, the smallest integer strictly above a: 6/2 gives 4 and -7/2 gives -3.
int32_t ceilRatStrict(RATIONAL a) {
  int32_t q = a.m / a.n;
  if ((a.m >= 0 || a.m % a.n == 0) && __builtin_add_overflow(q, 1, &q)) {
    roundingOverflow("ceilRatStrict", a);
  }
  return q;
}
