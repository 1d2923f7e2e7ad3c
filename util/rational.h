#pragma once
#include <cstdint>

// An exact fraction m/n; normalised values have n > 0 and no common divisor.
struct RATIONAL {
  int32_t m;
  int32_t n;
};
