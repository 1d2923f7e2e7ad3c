#include "tools/gen_model_structure.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include "model/Plenwick_Corrindel_variables.h"

namespace vux_gen {

namespace {

constexpr VarKey V(int realVariable) { return realVar(realVariable); }
constexpr VarKey P(int realParameter) { return realParam(realParameter); }

// Row k of the radiation table, its time and value columns, and the table's
// input and output vectors.
constexpr VarKey tableTime(int k) { return P(RP_Rayonnement_Table_1_1 + 2 * (k - 1)); }
constexpr VarKey tableValue(int k) { return P(RP_Rayonnement_Table_1_2 + 2 * (k - 1)); }
constexpr VarKey tableInput(int k) { return P(RP_Rayonnement_Tu_1 + (k - 1)); }
constexpr VarKey tableOutput(int k) { return P(RP_Rayonnement_Ty_1 + (k - 1)); }
constexpr int kTableRows = 74;

std::vector<Equation> buildEquations() {
  std::vector<Equation> eqs;
  auto add = [&eqs](int number, unsigned phases, std::vector<VarKey> defines,
                    std::vector<VarKey> reads) {
    eqs.push_back(Equation{number, phases, std::move(defines), std::move(reads)});
  };

  // The structural integer and boolean parameters are bound to the constants
  // 1 and true before any numbered binding runs.
  {
    std::vector<VarKey> bound;
    for (int k = 0; k < NUMBER_OF_INT_PARAMS; ++k) bound.push_back(intParam(k));
    for (int k = 0; k < NUMBER_OF_BOOL_PARAMS; ++k) bound.push_back(boolParam(k));
    add(kUnnumbered, kBindings, bound, {});
  }

  // Parameter-only variables: initial equations that the bindings evaluate too.
  add(1, kBindings | kInitial, {V(RV_heatSource_ISignal_signal)}, {});
  add(2, kBindings | kInitial, {V(RV_solarCollector_Tsky)}, {P(RP_T_atm_k)});
  add(3, kBindings | kInitial, {V(RV_solarCollector_IAM)}, {P(RP_angle_incidence_k)});
  add(4, kBindings | kInitial, {V(RV_solarCollector_AReflector)},
      {P(RP_solarCollector_RimAngle), P(RP_solarCollector_L), P(RP_solarCollector_f)});
  add(5, kBindings | kInitial, {V(RV_solarCollector_AGlass)},
      {P(RP_solarCollector_DGlass), P(RP_solarCollector_L)});
  add(6, kBindings | kInitial, {V(RV_solarCollector_dM)},
      {P(RP_solarCollector_e), P(RP_solarCollector_DGlass), P(RP_solarCollector_L),
       P(RP_solarCollector_rho_glass)});
  add(7, kBindings | kInitial, {V(RV_solarCollector_ATube)},
      {P(RP_solarCollector_DTube), P(RP_solarCollector_L)});
  add(8, kBindings | kInitial, {V(RV_solarCollector_TauAlphaN)},
      {P(RP_solarCollector_TauN), P(RP_solarCollector_AlphaN)});

  // Steady state.
  add(11, kInitial, {V(RV_der_Paroi3_Tp_1)}, {});
  add(12, kInitial, {V(RV_der_solarCollector_Tglass_1)}, {});

  // The torn equations of system 33, evaluated inside its residual.
  add(13, kInitial, {V(RV_solarCollector_WRadGlass_1)},
      {V(RV_solarCollector_Tglass_1), V(RV_solarCollector_Tsky), P(RP_solarCollector_EpsGlass),
       V(RV_solarCollector_AGlass), P(RP_solarCollector_F12)});
  add(14, kInitial, {V(RV_solarCollector_WConvGlass_1)},
      {V(RV_solarCollector_Tglass_1), P(RP_T_atm_k), P(RP_solarCollector_h),
       V(RV_solarCollector_AGlass)});
  add(15, kInitial, {V(RV_solarCollector_WTube_1)},
      {P(RP_radiation_k), V(RV_solarCollector_AReflector), V(RV_solarCollector_OptEff),
       V(RV_solarCollector_WRadGlass_1), V(RV_solarCollector_WConvGlass_1)});
  add(16, kInitial, {V(RV_heatFlow)},
      {V(RV_solarCollector_WTube_1), P(RP_Paroi3_cpw), V(RV_der_Paroi3_Tp_1), P(RP_Paroi3_dM)});
  add(17, kInitial, {V(RV_Paroi3_Tp_1)},
      {P(RP_Paroi3_lambda), P(RP_heatSource_T0_1), P(RP_Paroi3_e), P(RP_Paroi3_D),
       P(RP_Paroi3_ntubes), P(RP_Paroi3_dx), V(RV_heatFlow)});
  add(18, kInitial, {V(RV_Tout)},
      {P(RP_Paroi3_ntubes), P(RP_Paroi3_lambda), V(RV_Paroi3_Tp_1), P(RP_Paroi3_e), P(RP_Paroi3_D),
       P(RP_Paroi3_dx), V(RV_solarCollector_WTube_1)});
  add(19, kInitial, {V(RV_solarCollector_WRadWall_1)},
      {V(RV_Tout), V(RV_solarCollector_Tglass_1), P(RP_solarCollector_EpsTube),
       V(RV_solarCollector_ATube)});
  add(20, kInitial, {V(RV_solarCollector_WCondWall_1)},
      {V(RV_Tout), V(RV_solarCollector_Tglass_1), P(RP_solarCollector_DTube),
       P(RP_solarCollector_DGlass), P(RP_solarCollector_Lambda), V(RV_solarCollector_ATube)});

  // Equation 33 solves system 33 for the glass temperature; what it reads is
  // what the residual, the glass energy balance, reads.
  add(33, kInitial, {V(RV_solarCollector_Tglass_1)},
      {V(RV_solarCollector_WRadWall_1), V(RV_solarCollector_WCondWall_1),
       V(RV_solarCollector_WAbsGlass_1), P(RP_solarCollector_cp_glass),
       V(RV_der_solarCollector_Tglass_1), V(RV_solarCollector_dM),
       V(RV_solarCollector_WConvGlass_1), V(RV_solarCollector_WRadGlass_1)});
  add(34, kBindings | kInitial, {V(RV_solarCollector_WConvWall_1)}, {});

  // The simulation blocks; the event iteration that ends an initialization
  // runs them too.
  add(36, kInitial | kSimulation, {V(RV_solarCollector_OptEff)},
      {P(RP_solarCollector_Gamma), P(RP_solarCollector_R), V(RV_solarCollector_TauAlphaN),
       V(RV_solarCollector_IAM)});
  add(37, kInitial | kSimulation, {V(RV_solarCollector_WAbsGlass_1)},
      {P(RP_solarCollector_Gamma), P(RP_solarCollector_R), V(RV_solarCollector_IAM),
       P(RP_solarCollector_AlphaGlass), V(RV_solarCollector_AReflector), P(RP_radiation_k)});
  {
    // The radiation table, interpolated over time (time is no model variable).
    std::vector<VarKey> table;
    for (int k = 1; k <= kTableRows; ++k) table.push_back(tableInput(k));
    for (int k = 1; k <= kTableRows; ++k) table.push_back(tableOutput(k));
    add(38, kInitial | kSimulation, {V(RV_Rayonnement_y_signal)}, table);
  }
  add(39, kSimulation, {V(RV_heatFlow)},
      {P(RP_Paroi3_lambda), P(RP_heatSource_T0_1), V(RV_Paroi3_Tp_1), P(RP_cse5),
       P(RP_Paroi3_ntubes), P(RP_Paroi3_dx)});
  add(40, kSimulation, {V(RV_solarCollector_WConvGlass_1)},
      {V(RV_solarCollector_Tglass_1), P(RP_T_atm_k), P(RP_solarCollector_h),
       V(RV_solarCollector_AGlass)});
  add(41, kSimulation, {V(RV_solarCollector_WRadGlass_1)},
      {V(RV_solarCollector_Tglass_1), V(RV_solarCollector_Tsky), P(RP_solarCollector_EpsGlass),
       V(RV_solarCollector_AGlass), P(RP_solarCollector_F12)});
  add(42, kSimulation, {V(RV_solarCollector_WTube_1)},
      {V(RV_solarCollector_WConvGlass_1), V(RV_solarCollector_WRadGlass_1), P(RP_radiation_k),
       V(RV_solarCollector_AReflector), V(RV_solarCollector_OptEff)});
  add(43, kSimulation, {V(RV_Tout)},
      {P(RP_Paroi3_dx), P(RP_Paroi3_ntubes), P(RP_Paroi3_lambda), V(RV_Paroi3_Tp_1),
       V(RV_solarCollector_WTube_1), P(RP_cse4)});
  add(44, kSimulation, {V(RV_solarCollector_WCondWall_1)},
      {V(RV_Tout), V(RV_solarCollector_Tglass_1), P(RP_solarCollector_DTube), P(RP_cse6),
       P(RP_solarCollector_Lambda), V(RV_solarCollector_ATube)});
  add(45, kSimulation, {V(RV_solarCollector_WRadWall_1)},
      {V(RV_Tout), V(RV_solarCollector_Tglass_1), P(RP_solarCollector_EpsTube),
       V(RV_solarCollector_ATube)});
  add(46, kSimulation, {V(RV_der_Paroi3_Tp_1)},
      {V(RV_solarCollector_WTube_1), V(RV_heatFlow), P(RP_Paroi3_dM), P(RP_Paroi3_cpw)});
  add(47, kSimulation, {V(RV_der_solarCollector_Tglass_1)},
      {V(RV_solarCollector_WAbsGlass_1), V(RV_solarCollector_WCondWall_1),
       V(RV_solarCollector_WRadWall_1), V(RV_solarCollector_WConvGlass_1),
       V(RV_solarCollector_WRadGlass_1), P(RP_solarCollector_cp_glass), V(RV_solarCollector_dM)});

  // Common subexpressions.
  add(48, kBindings, {P(RP_cse4)}, {P(RP_Paroi3_e), P(RP_Paroi3_D)});
  add(49, kBindings, {P(RP_cse5)}, {P(RP_Paroi3_e), P(RP_Paroi3_D)});
  add(50, kBindings, {P(RP_cse6)}, {P(RP_solarCollector_DGlass), P(RP_solarCollector_DTube)});

  // Values passed on through connected blocks.
  const struct {
    int number;
    int target;
    int source;
  } copies[] = {
      {51, RP_T_atm_k, RP_Tatm},
      {52, RP_solarCollector_Tatm, RP_T_atm_k},
      {53, RP_solarCollector_AtmTemp_signal, RP_T_atm_k},
      {54, RP_T_atm_y_signal, RP_T_atm_k},
      {55, RP_radiation_k, RP_rad},
      {56, RP_solarCollector_PhiSun, RP_radiation_k},
      {57, RP_solarCollector_ISun_signal, RP_radiation_k},
      {58, RP_radiation_y_signal, RP_radiation_k},
      {59, RP_angle_incidence_k, RP_angle},
      {60, RP_solarCollector_Theta, RP_angle_incidence_k},
      {61, RP_solarCollector_IncidenceAngle_signal, RP_angle_incidence_k},
      {62, RP_angle_incidence_y_signal, RP_angle_incidence_k},
      {63, RP_Paroi3_Tp1_1, RP_heatSource_T0_1},
      {64, RP_Paroi3_WT1_1_T, RP_heatSource_T0_1},
      {65, RP_heatSource_C_1_T, RP_heatSource_T0_1},
  };
  for (const auto& c : copies) add(c.number, kBindings, {P(c.target)}, {P(c.source)});

  // The table's columns, last row first: values into Ty, then times into Tu.
  for (int m = 1; m <= kTableRows; ++m) {
    const int k = kTableRows + 1 - m;
    add(65 + m, kBindings, {tableOutput(k)}, {tableValue(k)});
  }
  for (int m = 1; m <= kTableRows; ++m) {
    const int k = kTableRows + 1 - m;
    add(139 + m, kBindings, {tableInput(k)}, {tableTime(k)});
  }

  // Wall and collector geometry.
  add(217, kBindings, {P(RP_Paroi3_L)}, {P(RP_L)});
  add(218, kBindings, {P(RP_Paroi3_dx)}, {P(RP_Paroi3_L)});
  add(219, kBindings, {P(RP_Paroi3_dM)},
      {P(RP_Paroi3_ntubes), P(RP_Paroi3_dx), P(RP_Paroi3_D), P(RP_Paroi3_e), P(RP_Paroi3_rhow)});
  add(224, kBindings, {P(RP_solarCollector_L)}, {P(RP_L)});

  std::stable_sort(eqs.begin(), eqs.end(),
                   [](const Equation& a, const Equation& b) { return a.number < b.number; });
  return eqs;
}

bool definedByBinding(VarKey key) {
  for (const Equation& e : modelEquations()) {
    if ((e.phases & kBindings) &&
        std::find(e.defines.begin(), e.defines.end(), key) != e.defines.end()) {
      return true;
    }
  }
  return false;
}

// The real variables, classified once from the equations above:
// - the states and their derivatives are local and continuous; the glass
//   temperature is the iteration variable of system 33 and starts from its
//   start value (approx); the wall temperature and both derivatives are
//   computed by the initial equations (calculated);
// - Tout and heatFlow are the model's outputs, computed from the states;
// - a variable computed from parameters only (directly or through other such
//   variables) cannot change after initialization: local, fixed, calculated;
// - every other variable is local, continuous and calculated.
struct RealVariableClass {
  int index;
  Classification c;
};
constexpr Classification kLocalContinuous{Causality::local, Variability::continuous,
                                          Initial::calculated};
constexpr Classification kLocalFixed{Causality::local, Variability::fixed, Initial::calculated};
constexpr Classification kOutput{Causality::output, Variability::continuous, Initial::calculated};
constexpr RealVariableClass kRealVariableClasses[NUMBER_OF_REAL_VARS] = {
    {RV_Paroi3_Tp_1, kLocalContinuous},
    {RV_solarCollector_Tglass_1, {Causality::local, Variability::continuous, Initial::approx}},
    {RV_der_Paroi3_Tp_1, kLocalContinuous},
    {RV_der_solarCollector_Tglass_1, kLocalContinuous},
    {RV_Rayonnement_y_signal, kLocalContinuous},  // follows time
    {RV_Tout, kOutput},
    {RV_heatFlow, kOutput},
    {RV_heatSource_ISignal_signal, kLocalFixed},
    {RV_solarCollector_AGlass, kLocalFixed},
    {RV_solarCollector_AReflector, kLocalFixed},
    {RV_solarCollector_ATube, kLocalFixed},
    {RV_solarCollector_IAM, kLocalFixed},
    {RV_solarCollector_OptEff, kLocalFixed},  // evaluated by the algebraic block, but from parameters only
    {RV_solarCollector_TauAlphaN, kLocalFixed},
    {RV_solarCollector_Tsky, kLocalFixed},
    {RV_solarCollector_WAbsGlass_1, kLocalFixed},  // likewise
    {RV_solarCollector_WCondWall_1, kLocalContinuous},
    {RV_solarCollector_WConvGlass_1, kLocalContinuous},
    {RV_solarCollector_WConvWall_1, kLocalFixed},
    {RV_solarCollector_WRadGlass_1, kLocalContinuous},
    {RV_solarCollector_WRadWall_1, kLocalContinuous},
    {RV_solarCollector_WTube_1, kLocalContinuous},
    {RV_solarCollector_dM, kLocalFixed},
};

bool isState(VarKey key) {
  for (const State& s : states()) {
    if (s.state == key) return true;
  }
  return false;
}

std::string nameOf(VarKey key) { return modelVariable(key).info->name; }

// Collects the knowns that `unknown` reaches through the equations of the
// given phases. A variable on the way that no such equation defines must be
// a constant of that mode (`mayStopAt`), or the dependencies are not known.
template <typename IsKnown, typename MayStopAt>
std::vector<VarKey> dependencies(VarKey unknown, unsigned phases, IsKnown isKnown,
                                 MayStopAt mayStopAt) {
  std::set<VarKey> found;
  std::vector<bool> visited(kVariableCount, false);
  std::vector<VarKey> pending{unknown};
  visited[unknown] = true;
  while (!pending.empty()) {
    const VarKey v = pending.back();
    pending.pop_back();
    bool defined = false;
    for (const Equation& e : modelEquations()) {
      if (!(e.phases & phases) ||
          std::find(e.defines.begin(), e.defines.end(), v) == e.defines.end()) {
        continue;
      }
      defined = true;
      for (VarKey r : e.reads) {
        if (isKnown(r)) {
          found.insert(r);
        } else if (!visited[r]) {
          visited[r] = true;
          pending.push_back(r);
        }
      }
    }
    if (!defined && (v == unknown || !mayStopAt(v))) {
      throw std::runtime_error("no equation defines " + nameOf(v) + ", needed for " +
                               nameOf(unknown));
    }
  }
  return {found.begin(), found.end()};
}

}  // namespace

ModelVariable modelVariable(VarKey key) {
  if (key < 0 || key >= kVariableCount) throw std::out_of_range("no variable at this position");
  int k = key;
  if (k < NUMBER_OF_REAL_VARS) {
    const RealVarDescriptor* d = &Plenwick_Corrindel_realVarDescriptors[k];
    return {Kind::Real, static_cast<unsigned>(k), &d->info, d, nullptr, nullptr};
  }
  k -= NUMBER_OF_REAL_VARS;
  if (k < NUMBER_OF_REAL_PARAMS) {
    const RealVarDescriptor* d = &Plenwick_Corrindel_realParamDescriptors[k];
    return {Kind::Real, static_cast<unsigned>(NUMBER_OF_REAL_VARS + k), &d->info, d, nullptr,
            nullptr};
  }
  k -= NUMBER_OF_REAL_PARAMS;
  if (k < NUMBER_OF_INT_PARAMS) {
    const IntVarDescriptor* d = &Plenwick_Corrindel_intParamDescriptors[k];
    return {Kind::Integer, static_cast<unsigned>(k), &d->info, nullptr, d, nullptr};
  }
  k -= NUMBER_OF_INT_PARAMS;
  const BoolVarDescriptor* d = &Plenwick_Corrindel_boolParamDescriptors[k];
  return {Kind::Boolean, static_cast<unsigned>(k), &d->info, nullptr, nullptr, d};
}

const std::vector<Equation>& modelEquations() {
  static const std::vector<Equation> equations = buildEquations();
  return equations;
}

Classification classify(VarKey key) {
  if (key < 0 || key >= kVariableCount) throw std::out_of_range("no variable at this position");
  if (key < NUMBER_OF_REAL_VARS) {
    for (const RealVariableClass& r : kRealVariableClasses) {
      if (realVar(r.index) == key) return r.c;
    }
    throw std::logic_error("real variable " + nameOf(key) + " is not classified");
  }
  // Parameters: a binding makes one a calculated parameter, whatever the host
  // set; the others are the model's free parameters.
  if (definedByBinding(key)) {
    return {Causality::calculatedParameter, Variability::fixed, Initial::calculated};
  }
  return {Causality::parameter, Variability::fixed, Initial::exact};
}

const char* causalityName(Causality c) {
  switch (c) {
    case Causality::parameter: return "parameter";
    case Causality::calculatedParameter: return "calculatedParameter";
    case Causality::output: return "output";
    case Causality::local: return "local";
  }
  return "";
}

const char* variabilityName(Variability v) {
  switch (v) {
    case Variability::fixed: return "fixed";
    case Variability::continuous: return "continuous";
  }
  return "";
}

const char* initialName(Initial i) {
  switch (i) {
    case Initial::exact: return "exact";
    case Initial::approx: return "approx";
    case Initial::calculated: return "calculated";
  }
  return "";
}

const std::vector<State>& states() {
  static const std::vector<State> s = {
      {V(RV_Paroi3_Tp_1), V(RV_der_Paroi3_Tp_1)},
      {V(RV_solarCollector_Tglass_1), V(RV_der_solarCollector_Tglass_1)},
  };
  return s;
}

std::vector<VarKey> outputs() {
  std::vector<VarKey> out;
  for (VarKey k = 0; k < kVariableCount; ++k) {
    if (classify(k).causality == Causality::output) out.push_back(k);
  }
  return out;
}

std::vector<VarKey> initialDependencies(VarKey unknown) {
  // Initialization runs the bindings, the initial equations and, to end it,
  // one event iteration over the simulation blocks.
  return dependencies(
      unknown, kBindings | kInitial | kSimulation,
      [](VarKey k) { return classify(k).initial == Initial::exact; },
      [](VarKey) { return false; });
}

std::vector<VarKey> continuousDependencies(VarKey unknown) {
  // Parameters and the variables fixed at initialization are constants here.
  return dependencies(
      unknown, kSimulation, [](VarKey k) { return isState(k); },
      [](VarKey k) { return classify(k).variability == Variability::fixed; });
}

}  // namespace vux_gen
