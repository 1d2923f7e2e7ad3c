#pragma once
#include <cstddef>
#include <cstdint>

// An exact fraction m/n; normalised values have n > 0 and no common divisor.
struct RATIONAL {
  int32_t m;
  int32_t n;
};

// Passed and returned as one 64-bit word, numerator in the low half.
static_assert(sizeof(RATIONAL) == 8 && offsetof(RATIONAL, m) == 0);

// Every operation returns a normalised value for normalised operands and
// raises instead of wrapping around on 32-bit overflow.
RATIONAL makeRATIONAL(int32_t m, int32_t n);
RATIONAL addRat(RATIONAL a, RATIONAL b);
RATIONAL negRat(RATIONAL a);
RATIONAL subRat(RATIONAL a, RATIONAL b);
RATIONAL mulRat(RATIONAL a, RATIONAL b);
RATIONAL invRat(RATIONAL a);
RATIONAL divRat(RATIONAL a, RATIONAL b);
double rat2Real(RATIONAL a);
RATIONAL int2Rat(int32_t i);
int32_t floorRat(RATIONAL a);
int32_t ceilRat(RATIONAL a);
int32_t floorRatStrict(RATIONAL a);
int32_t ceilRatStrict(RATIONAL a);
