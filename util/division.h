#pragma once
// What generated equations and the array library call when a divisor is zero
// or a quotient is not a number: either hand the value back so the solver can
// deal with it, or report the equation and raise.
#include <cstdint>

#include "util/base_types.h"

struct ThreadData;

// 1 when x is finite, 0 for infinities and not-a-number.
int valid_number(double x);

// Returns b when noThrow is set; otherwise raises with the equation indexes.
double division_error_equation_time(ThreadData* threadData, double a, double b,
                                    const char* divisionText, const int* equationIndexes,
                                    double time, modelica_boolean noThrow);

// For the analytic Jacobian equations. Returns b when noThrow is set.
double division_error_time(ThreadData* threadData, double b, const char* divisionText, double time,
                           const char* file, int32_t line, modelica_boolean noThrow);

// For the checked array divisions; b is not used.
[[noreturn]] void division_error(ThreadData* threadData, double b, const char* divisionText,
                                 const char* file, int32_t line);

// Returns value unless it is not a number.
double isnan_error(ThreadData* threadData, double value, const char* divisionText, const char* file,
                   int32_t line);
