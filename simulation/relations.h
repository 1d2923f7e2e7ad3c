#pragma once
// Relations as the model evaluates them: plain comparisons, comparisons with
// a hysteresis around the switching point, and the event-generating
// operators, whose results change only at events.
#include "util/base_types.h"

struct SimulationData;
struct ThreadData;

// Width of the hysteresis; 0 until an initialization sets it. The calling
// thread's: each instance keeps its own and makes it the thread's for the
// duration of its calls, so that one instance's tolerance never changes
// another's relations. Reached like memory_pools, through the library's own
// thread block.
extern constinit thread_local double tolZC [[gnu::tls_model("local-dynamic")]];

// tolZC := max(tolerance, 1e-12) * 1e-4; a NaN tolerance counts as 1e-12.
void setZCtol(double relativeTolerance);

inline modelica_boolean Less(double a, double b) { return a < b; }
inline modelica_boolean LessEq(double a, double b) { return a <= b; }
inline modelica_boolean Greater(double a, double b) { return a > b; }
inline modelica_boolean GreaterEq(double a, double b) { return a >= b; }

// `direction` is the relation's previous value: a relation that held keeps
// holding until a - b has moved the hysteresis width past the switching
// point, and one that did not hold needs that width to switch on.
modelica_boolean LessZC(double a, double b, modelica_boolean direction);
modelica_boolean LessEqZC(double a, double b, modelica_boolean direction);
modelica_boolean GreaterZC(double a, double b, modelica_boolean direction);
modelica_boolean GreaterEqZC(double a, double b, modelica_boolean direction);

// Event-generating operators. In event mode (a discrete call outside an
// algebraic solve) they store their operands at `index` of mathEventValues;
// otherwise they compute from the operands stored at the last event.
modelica_integer _event_integer(double x, modelica_integer index, SimulationData* data);
double _event_floor(double x, modelica_integer index, SimulationData* data);
double _event_ceil(double x, modelica_integer index, SimulationData* data);
// Quotient truncated toward zero; uses [index] and [index + 1].
double _event_div_real(double a, double b, modelica_integer index, SimulationData* data);
// Truncating integer quotient; raises when the stored divisor is 0 or when
// a stored operand or the quotient does not fit a 64-bit integer.
modelica_integer _event_div_integer(modelica_integer a, modelica_integer b, modelica_integer index,
                                    SimulationData* data, ThreadData* threadData);
// a - floor(stored a / stored b) * b with the current a and b; uses [index]
// to [index + 2].
double _event_mod_real(double a, double b, modelica_integer index, SimulationData* data);
// Remainder with the sign of b, from the current arguments; a zero divisor
// raises the division error through the calling thread's record.
modelica_integer _event_mod_integer(modelica_integer a, modelica_integer b, modelica_integer index,
                                    SimulationData* data);
