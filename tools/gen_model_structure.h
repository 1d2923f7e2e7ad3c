#pragma once
// What the build knows about the model beyond its descriptor tables: which
// equation defines which variable from which others, and from that the
// causality, variability and initial of every variable and the dependencies
// of the model structure. The model description and the info file are both
// written from this and from the descriptors, never by hand.
#include <vector>

#include "model/Plenwick_Corrindel_descriptors.h"

namespace vux_gen {

// A variable by its 0-based position in the model description's
// ModelVariables: real variables, real parameters, integer parameters and
// boolean parameters, each in value-reference order. The twelve real aliases
// have no names in the model and so no position.
using VarKey = int;
inline constexpr int kVariableCount = NUMBER_OF_DESCRIPTORS;

inline constexpr VarKey realVar(int k) { return k; }
inline constexpr VarKey realParam(int k) { return NUMBER_OF_REAL_VARS + k; }
inline constexpr VarKey intParam(int k) { return NUMBER_OF_REAL_VARS + NUMBER_OF_REAL_PARAMS + k; }
inline constexpr VarKey boolParam(int k) {
  return NUMBER_OF_REAL_VARS + NUMBER_OF_REAL_PARAMS + NUMBER_OF_INT_PARAMS + k;
}

enum class Kind { Real, Integer, Boolean };

// The descriptor behind a position; exactly one of the three is set.
struct ModelVariable {
  Kind kind;
  unsigned valueReference;
  const VarInfo* info;
  const RealVarDescriptor* real;
  const IntVarDescriptor* integer;
  const BoolVarDescriptor* boolean;
};
ModelVariable modelVariable(VarKey key);

// Where an equation is evaluated.
enum Phase : unsigned {
  kBindings = 1u << 0,    // the parameter bindings, first in every initialization
  kInitial = 1u << 1,     // the initial equations
  kSimulation = 1u << 2,  // the ODE, algebraic and event-mode blocks
};

// Bindings without an equation number of their own.
inline constexpr int kUnnumbered = -1;

struct Equation {
  int number;
  unsigned phases;
  std::vector<VarKey> defines;
  std::vector<VarKey> reads;
};

// Every equation that defines a model variable, in ascending number, the
// unnumbered bindings first.
const std::vector<Equation>& modelEquations();

// The info file describes equations 0 to this number.
inline constexpr int kLastEquationNumber = 252;

enum class Causality { parameter, calculatedParameter, output, local };
enum class Variability { fixed, continuous };
enum class Initial { exact, approx, calculated };

struct Classification {
  Causality causality;
  Variability variability;
  Initial initial;
};
Classification classify(VarKey key);

const char* causalityName(Causality c);
const char* variabilityName(Variability v);
const char* initialName(Initial i);

struct State {
  VarKey state;
  VarKey derivative;
};
// The continuous states with their derivatives, in state order.
const std::vector<State>& states();
// The variables with causality output, in position order.
std::vector<VarKey> outputs();

// The knowns an unknown depends on, ascending; empty when it depends on none.
// In initialization the knowns are the variables with initial exact; in
// continuous time and at communication points they are the states.
std::vector<VarKey> initialDependencies(VarKey unknown);
std::vector<VarKey> continuousDependencies(VarKey unknown);

}  // namespace vux_gen
