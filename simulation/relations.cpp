/*
 * Evaluates comparisons with a dead band around the switching point, and rounding and division
 * operators that hold their outcome between events. The band scales with the thread's tolZC, so it
 * has no width on a thread until that is set. The operators share the instance's mathEventValues:
 * a call in event mode writes its slots, and calls outside it work from what was written, except
 * the integer remainder, which uses its current arguments.
 */
#include "simulation/relations.h"

#include <cmath>

#include "simulation/simulation_data.h"
#include "util/division.h"
#include "util/log_stream.h"

constinit thread_local double tolZC = 0.0;

void setZCtol(double relativeTolerance) {
  // Written so that NaN falls to the lower bound too.
  const double tolerance = relativeTolerance > 1e-12 ? relativeTolerance : 1e-12;
  // A tolerance of 1e-6 gives 1e-10. A tolerance of 0 still leaves 1e-16, so the band never closes
  // completely.
  tolZC = tolerance * 1e-4;
  infoStreamPrint(LOG_EVENTS_V, 0, "Set tolerance for zero-crossing hysteresis to: %e", tolZC);
}

namespace {

// The width grows with the operands' magnitude. A NaN |a| makes the
// comparison false, so the width then follows |b|.
double hysteresis(double a, double b) {
  const double absA = std::fabs(a);
  const double absB = std::fabs(b);
  const double m = absA > absB ? absA : absB;
  // The 1 keeps the band open when both operands are near zero. With tolZC = 1e-10, a = 3 and b =
  // 2 the width is 1e-10 * (1 + 3) = 4e-10.
  return tolZC * (1.0 + m);
}

}  // namespace

modelica_boolean LessZC(double a, double b, modelica_boolean direction) {
  const double eps = hysteresis(a, b);
  return direction ? (a - b <= eps) : (a - b <= -eps);
}

modelica_boolean LessEqZC(double a, double b, modelica_boolean direction) {
  const double eps = hysteresis(a, b);
  // The exact negation of GreaterZC with the opposite direction, so the pair stays complementary
  // at the band's edges. A NaN operand therefore gives true here but false in LessZC.
  return direction ? !(a - b >= eps) : !(a - b >= -eps);
}

modelica_boolean GreaterZC(double a, double b, modelica_boolean direction) {
  const double eps = hysteresis(a, b);
  return direction ? (a - b >= -eps) : (a - b >= eps);
}

modelica_boolean GreaterEqZC(double a, double b, modelica_boolean direction) {
  const double eps = hysteresis(a, b);
  return direction ? !(a - b <= -eps) : !(a - b <= eps);
}

namespace {

// During an algebraic solve the slots stay untouched, so trial values of the iteration cannot move
// a stored operand.
bool inEventMode(const SimulationData* data) {
  const SimulationState* state = data->simulationState;
  return state->discreteCall && !state->solvingSystem;
}

double currentTime(const SimulationData* data) { return data->timeSlices[0]->time; }

}  // namespace

modelica_integer _event_integer(double x, modelica_integer index, SimulationData* data) {
  double* stored = data->simulationState->mathEventValues;
  // Unlike its neighbours this stores the rounded value, not x: -2.5 is kept as -3. The slot must
  // belong to this one operator call, or another would overwrite it.
  if (inEventMode(data)) stored[index] = std::floor(x);
  return static_cast<modelica_integer>(stored[index]);
}

double _event_floor(double x, modelica_integer index, SimulationData* data) {
  double* stored = data->simulationState->mathEventValues;
  if (inEventMode(data)) stored[index] = x;
  return std::floor(stored[index]);
}

double _event_ceil(double x, modelica_integer index, SimulationData* data) {
  double* stored = data->simulationState->mathEventValues;
  if (inEventMode(data)) stored[index] = x;
  return std::ceil(stored[index]);
}

double _event_div_real(double a, double b, modelica_integer index, SimulationData* data) {
  double* stored = data->simulationState->mathEventValues;
  if (inEventMode(data)) {
    stored[index] = a;
    stored[index + 1] = b;
  }
  return std::trunc(stored[index] / stored[index + 1]);
}

modelica_integer _event_div_integer(modelica_integer a, modelica_integer b, modelica_integer index,
                                    SimulationData* data, ThreadData* threadData) {
  double* stored = data->simulationState->mathEventValues;
  if (inEventMode(data)) {
    stored[index] = static_cast<double>(a);
    stored[index + 1] = static_cast<double>(b);
  }
  const double x1 = stored[index];
  const double x2 = stored[index + 1];
  // The stored doubles round integers near the 64-bit limits up to 2^63,
  // which no integer holds, and the most negative dividend over -1 traps.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The upper bound is exclusive because 2^63 itself is a double but not an integer value; -2^63
  // is both. A NaN fails the test as well.
  const auto fits = [](double v) { return v >= -kLimit && v < kLimit; };
  if (!fits(x1) || !fits(x2) || (x1 == -kLimit && x2 == -1.0)) {
    throwStreamPrint(threadData,
                     "event_div_integer failed at time %f because x1 / x2 = %.0f / %.0f is out of "
                     "the integer range!",
                     currentTime(data), x1, x2);
  }
  const auto dividend = static_cast<modelica_integer>(x1);
  const auto divisor = static_cast<modelica_integer>(x2);
  if (divisor == 0) {
    throwStreamPrint(threadData, "event_div_integer failed at time %f because x2 is zero!",
                     currentTime(data));
  }
  return dividend / divisor;
}

double _event_mod_real(double a, double b, modelica_integer index, SimulationData* data) {
  double* stored = data->simulationState->mathEventValues;
  if (inEventMode(data)) {
    stored[index] = a;
    stored[index + 1] = b;
    stored[index + 2] = a / b;
  }
  // Holding only the quotient lets the result follow a and b smoothly. After an event with a = 7
  // and b = 3 the floor stays 2, so a = 9.5 gives 3.5 until the next event.
  return a - std::floor(stored[index + 2]) * b;
}

modelica_integer _event_mod_integer(modelica_integer a, modelica_integer b, modelica_integer index,
                                    SimulationData* data) {
  double* stored = data->simulationState->mathEventValues;
  if (inEventMode(data)) {
    stored[index] = static_cast<double>(a);
    stored[index + 1] = static_cast<double>(b);
  }
  if (b == 0) {
    // The hardware would trap; report it like any other division by zero.
    division_error_equation_time(nullptr, static_cast<double>(a), static_cast<double>(b),
                                 "b of mod(a, b)", nullptr, currentTime(data), 0);
  }
  // Every remainder by -1 is 0, and computing it would trap for the most
  // negative a.
  if (b == -1) return 0;
  const modelica_integer r = a % b;
  // C++ gives the remainder the sign of a, so one b is added where the signs differ: -7 mod 3 goes
  // from -1 to 2. Opposite signs also mean the sum cannot overflow.
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}
