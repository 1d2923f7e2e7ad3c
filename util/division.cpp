/*
 * Decides what happens once a divisor was found to be zero or a quotient may not be a number. None
 * of the functions tests the divisor, so callers do that first. With noThrow set, a warning is
 * logged and evaluation goes on; otherwise an error is raised. isnan_error works on the finished
 * quotient instead.
 */
#include "util/division.h"

#include <cmath>

#include "util/log_stream.h"

int valid_number(double x) { return std::isfinite(x) ? 1 : 0; }

double division_error_equation_time(ThreadData* threadData, double a, double b,
                                    const char* divisionText, const int* equationIndexes,
                                    double time, modelica_boolean noThrow) {
  if (noThrow) {
    warningStreamPrintWithEquationIndexes(
        LOG_UTIL, 0, equationIndexes,
        "solver will try to handle division by zero at time %.16g: %s", time, divisionText);
    // The divisor goes back unchanged, so the caller must be able to cope with the zero.
    return b;
  }
  throwStreamPrintWithEquationIndexes(
      threadData, equationIndexes,
      "division by zero at time %.16g, (a=%.16g) / (b=%.16g), where divisor b expression is: %s",
      time, a, b, divisionText);
}

double division_error_time(ThreadData* threadData, double b, const char* divisionText, double time,
                           const char* file, int32_t line, modelica_boolean noThrow) {
  if (noThrow) {
    warningStreamPrint(LOG_UTIL, 0,
                       "division by zero in partial equation: %s\nat Time=%f\nsolver will try to "
                       "handle that.",
                       divisionText, time);
    return b;
  }
  // Logged before raising, because the error text itself carries neither expression nor position.
  warningStreamPrint(LOG_STDOUT, 0,
                     "division by zero in partial equation: %s\nat Time=%f\n[line] %ld | [file] %s",
                     divisionText, time, static_cast<long>(line), file);
  throwStreamPrint(threadData, "division by zero");
}

void division_error(ThreadData* threadData, double /*b*/, const char* divisionText,
                    const char* file, int32_t line) {
  warningStreamPrint(LOG_STDOUT, 0,
                     "division by zero in partial equation: %s\n[line] %ld | [file] %s",
                     divisionText, static_cast<long>(line), file);
  throwStreamPrint(threadData, "division by zero");
}

double isnan_error(ThreadData* threadData, double value, const char* divisionText, const char* file,
                   int32_t line) {
  // Only not-a-number is caught: 1.0/0.0 passes through as infinity, while 0.0/0.0 raises.
  if (!std::isnan(value)) {
    return value;
  }
  warningStreamPrint(LOG_STDOUT, 0,
                     "division result in NAN in partial equation: %s\n[line] %ld | [file] %s",
                     divisionText, static_cast<long>(line), file);
  throwStreamPrint(threadData, "division by zero");
}
