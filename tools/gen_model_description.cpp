// Writes the FMU's modelDescription.xml and the model's info file from the
// descriptor tables and the model structure, so that what a host reads and
// what the library does cannot drift apart.
//
//   gen_model_description <modelDescription.xml> <Plenwick_Corrindel_info.json>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/Plenwick_Corrindel_guid.h"
#include "tools/gen_model_structure.h"
#include "tools/gen_writers.h"

namespace vux_gen {

namespace {

constexpr char kModelName[] = "Plenwick.Corrindel";
constexpr char kModelIdentifier[] = "Plenwick_Corrindel";

// The interface's logging categories, in the order of its category flags.
constexpr const char* kLogCategories[] = {
    "logEvents",        "logSingularLinearSystems", "logNonlinearSystems", "logDynamicStateSelection",
    "logStatusWarning", "logStatusDiscard",         "logStatusError",      "logStatusFatal",
    "logStatusPending", "logAll",                   "logFmi2Call",
};

// How each display unit the descriptors name converts from its unit:
// display value = factor * value + offset.
struct DisplayUnitDef {
  const char* unit;
  const char* name;
  double factor;
  double offset;
};
// 300 K is shown as 1.0 * 300 - 273.15 = 26.85 degC, and 1000 kg/m3 as 1 g/cm3. K to K is listed
// although it changes nothing, because displayUnit() throws for a pair it does not find.
constexpr DisplayUnitDef kDisplayUnits[] = {
    {"K", "degC", 1.0, -273.15},
    {"K", "K", 1.0, 0.0},
    {"kg/m3", "g/cm3", 0.001, 0.0},
};

// Integer bounds that stand for "none declared".
constexpr int64_t kNoIntegerMin = -2147483647;
constexpr int64_t kNoIntegerMax = 2147483647;

std::string number(double v) {
  char buf[64];
  // Shortest text that reads back as the same double.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) throw std::runtime_error("cannot format a number");
  return std::string(buf, end);
}

// Makes text fit for an attribute in double quotes, which is why the apostrophe needs no escape.
// Line breaks and tabs are refused because an XML parser turns them into spaces inside an
// attribute, so the host would read a different text.
std::string escaped(std::string_view s) {
  std::string out;
  for (char ch : s) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n':
      case '\r':
      case '\t': throw std::runtime_error("line break or tab in \"" + std::string(s) + "\"");
      default: out += ch;
    }
  }
  return out;
}

std::string attribute(const char* name, std::string_view value) {
  return std::string(" ") + name + "=\"" + escaped(value) + "\"";
}

// FMI counts the ScalarVariable elements from 1 in file order, and modelVariables() writes them in
// key order, so key 0 has index 1. This is not the value reference, which comes from the
// ModelVariable.
int indexOf(VarKey key) { return key + 1; }

// Keys 0 and 4 give "1 5"; an empty list gives an empty string.
std::string indexList(const std::vector<VarKey>& keys) {
  std::string s;
  for (VarKey k : keys) {
    if (!s.empty()) s += ' ';
    s += std::to_string(indexOf(k));
  }
  return s;
}

// defaultExperiment() fills this by position, so the order of the fields must match its return
// statement.
struct Experiment {
  double startTime, stopTime, tolerance, stepSize;
};

// The default experiment as the model's variable descriptions write it.
Experiment defaultExperiment() {
  // The vectors only lend the four descriptor pointers of modelData room of the declared sizes.
  // They go away on return; just the four experiment values in the state are kept.
  std::vector<RealVarDescriptor> realVars(NUMBER_OF_REAL_VARS);
  std::vector<RealVarDescriptor> realParams(NUMBER_OF_REAL_PARAMS);
  std::vector<IntVarDescriptor> intParams(NUMBER_OF_INT_PARAMS);
  std::vector<BoolVarDescriptor> boolParams(NUMBER_OF_BOOL_PARAMS);
  ModelDescription modelData{};
  modelData.realVarDescriptors = realVars.data();
  modelData.realParamDescriptors = realParams.data();
  modelData.intParamDescriptors = intParams.data();
  modelData.boolParamDescriptors = boolParams.data();
  auto state = std::make_unique<SimulationState>();
  Plenwick_Corrindel_read_input_fmu(&modelData, state.get());
  return {state->startTime, state->stopTime, state->tolerance, state->stepSize};
}

// An unlisted pair stops the generator, so no display unit is written without a known conversion.
const DisplayUnitDef& displayUnit(std::string_view unit, std::string_view name) {
  for (const DisplayUnitDef& d : kDisplayUnits) {
    if (unit == d.unit && name == d.name) return d;
  }
  throw std::runtime_error("no conversion from " + std::string(unit) + " to display unit " +
                           std::string(name));
}

std::string unitDefinitions() {
  // Units in order of first use, each with the display units used with it.
  std::vector<std::pair<std::string, std::vector<std::string>>> units;
  for (VarKey k = 0; k < kVariableCount; ++k) {
    const ModelVariable v = modelVariable(k);
    if (v.kind != Kind::Real || v.real->unit[0] == '\0') continue;
    auto it = units.begin();
    while (it != units.end() && it->first != v.real->unit) ++it;
    // Inserting may move the elements, so the search position is replaced by the iterator that
    // insert returns.
    if (it == units.end()) it = units.insert(units.end(), {v.real->unit, {}});
    if (v.real->displayUnit[0] != '\0') {
      auto& shown = it->second;
      bool known = false;
      for (const std::string& d : shown) known = known || d == v.real->displayUnit;
      if (!known) shown.push_back(v.real->displayUnit);
    }
  }
  std::string s = "  <UnitDefinitions>\n";
  for (const auto& [unit, shown] : units) {
    if (shown.empty()) {
      s += "    <Unit" + attribute("name", unit) + "/>\n";
      continue;
    }
    s += "    <Unit" + attribute("name", unit) + ">\n";
    for (const std::string& name : shown) {
      const DisplayUnitDef& d = displayUnit(unit, name);
      s += "      <DisplayUnit" + attribute("name", name);
      // FMI takes a missing factor as 1 and a missing offset as 0, so only other values are
      // written: degC gets just an offset, g/cm3 just a factor, and K neither.
      if (d.factor != 1.0) s += attribute("factor", number(d.factor));
      if (d.offset != 0.0) s += attribute("offset", number(d.offset));
      s += "/>\n";
    }
    s += "    </Unit>\n";
  }
  s += "  </UnitDefinitions>\n";
  return s;
}

// The state whose derivative `key` is, if it is one.
const State* derivativeOf(VarKey key) {
  for (const State& s : states()) {
    if (s.derivative == key) return &s;
  }
  return nullptr;
}

// Each case leaves its element open, and the return closes it. Attributes that would only say
// "nothing declared", such as an empty unit or a bound at the limit of its type, are left out.
std::string typeElement(VarKey key, const Classification& c) {
  const ModelVariable v = modelVariable(key);
  // FMI allows no start value on a variable whose initial is "calculated"; the other kinds get
  // theirs from the descriptor.
  const bool withStart = c.initial != Initial::calculated;
  std::string s;
  switch (v.kind) {
    case Kind::Real: {
      const RealVarDescriptor& d = *v.real;
      s = "<Real";
      if (d.unit[0] != '\0') s += attribute("unit", d.unit);
      if (d.displayUnit[0] != '\0') s += attribute("displayUnit", d.displayUnit);
      if (d.min > std::numeric_limits<double>::lowest()) s += attribute("min", number(d.min));
      if (d.max < std::numeric_limits<double>::max()) s += attribute("max", number(d.max));
      if (d.useNominal) s += attribute("nominal", number(d.nominal));
      if (withStart) s += attribute("start", number(d.start));
      if (const State* st = derivativeOf(key)) {
        // Points from the derivative to its state by 1-based index: a state with key 4 gives
        // derivative="5".
        s += attribute("derivative", std::to_string(indexOf(st->state)));
      }
      break;
    }
    case Kind::Integer: {
      const IntVarDescriptor& d = *v.integer;
      s = "<Integer";
      if (d.min != kNoIntegerMin) s += attribute("min", std::to_string(d.min));
      if (d.max != kNoIntegerMax) s += attribute("max", std::to_string(d.max));
      if (withStart) s += attribute("start", std::to_string(d.start));
      break;
    }
    case Kind::Boolean:
      s = "<Boolean";
      if (withStart) s += attribute("start", v.boolean->start ? "true" : "false");
      break;
  }
  return s + "/>";
}

// Writes the variables in key order without skipping one. indexOf() relies on this; leaving out or
// moving an element would shift the indices in the derivative attributes and in the model
// structure.
std::string modelVariables() {
  std::string s = "  <ModelVariables>\n";
  for (VarKey k = 0; k < kVariableCount; ++k) {
    const ModelVariable v = modelVariable(k);
    const Classification c = classify(k);
    s += "    <ScalarVariable" + attribute("name", v.info->name) +
         attribute("valueReference", std::to_string(v.valueReference));
    if (v.info->comment[0] != '\0') s += attribute("description", v.info->comment);
    s += attribute("causality", causalityName(c.causality)) +
         attribute("variability", variabilityName(c.variability)) +
         attribute("initial", initialName(c.initial)) + ">\n";
    s += "      " + typeElement(k, c) + "\n";
    s += "    </ScalarVariable>\n";
  }
  s += "  </ModelVariables>\n";
  return s;
}

// An empty list is still written as dependencies="", which tells the host that the unknown depends
// on nothing. Without the attribute, FMI would have it assume a dependency on everything.
std::string unknown(VarKey key, const std::vector<VarKey>& dependencies) {
  return "      <Unknown" + attribute("index", std::to_string(indexOf(key))) +
         attribute("dependencies", indexList(dependencies)) + "/>\n";
}

// The order of the tests matters. A calculated parameter counts whatever its initial is; after
// that an exact start value rules a variable out, so outputs, states and derivatives count only
// when their value is approximate or calculated.
bool isInitialUnknown(VarKey key) {
  const Classification c = classify(key);
  if (c.causality == Causality::calculatedParameter) return true;
  if (c.initial == Initial::exact) return false;
  if (c.causality == Causality::output) return true;
  for (const State& s : states()) {
    if (s.state == key || s.derivative == key) return true;
  }
  return false;
}

std::string modelStructure() {
  std::string s = "  <ModelStructure>\n";
  s += "    <Outputs>\n";
  for (VarKey k : outputs()) s += unknown(k, continuousDependencies(k));
  s += "    </Outputs>\n";
  s += "    <Derivatives>\n";
  // Hosts take the order of the continuous state vector from this list, so states() must keep the
  // order in which the library exchanges states and derivatives.
  for (const State& st : states()) s += unknown(st.derivative, continuousDependencies(st.derivative));
  s += "    </Derivatives>\n";
  s += "    <InitialUnknowns>\n";
  // Walking the keys upwards lists the unknowns by ascending index, each once, even if one is both
  // an output and a state.
  for (VarKey k = 0; k < kVariableCount; ++k) {
    if (isInitialUnknown(k)) s += unknown(k, initialDependencies(k));
  }
  s += "    </InitialUnknowns>\n";
  s += "  </ModelStructure>\n";
  return s;
}

// Both kinds share these capabilities; the state snapshots are kept in
// memory only. canBeInstantiatedOnlyOncePerProcess keeps its default, false:
// instances share nothing that one of them changes under another, also when
// they run on different threads at once.
std::string sharedCapabilities() {
  return attribute("canNotUseMemoryManagementFunctions", "false") +
         attribute("canGetAndSetFMUstate", "true") + attribute("canSerializeFMUstate", "false") +
         attribute("providesDirectionalDerivative", "false");
}

}  // namespace

// The FMI schema fixes the order of the child elements, so the parts must be appended in this
// sequence. A failure in any part throws, and no partial text is returned.
std::string modelDescriptionText() {
  const Experiment e = defaultExperiment();
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<fmiModelDescription" + attribute("fmiVersion", "2.0") + attribute("modelName", kModelName) +
       attribute("guid", PLENWICK_CORRINDEL_GUID) + attribute("variableNamingConvention", "flat") +
       attribute("numberOfEventIndicators", "0") + ">\n";
  s += "  <ModelExchange" + attribute("modelIdentifier", kModelIdentifier) + sharedCapabilities() +
       "/>\n";
  s += "  <CoSimulation" + attribute("modelIdentifier", kModelIdentifier) +
       attribute("canHandleVariableCommunicationStepSize", "true") + sharedCapabilities() + "/>\n";
  s += unitDefinitions();
  s += "  <LogCategories>\n";
  for (const char* c : kLogCategories) s += "    <Category" + attribute("name", c) + "/>\n";
  s += "  </LogCategories>\n";
  s += "  <DefaultExperiment" + attribute("startTime", number(e.startTime)) +
       attribute("stopTime", number(e.stopTime)) + attribute("tolerance", number(e.tolerance)) +
       attribute("stepSize", number(e.stepSize)) + "/>\n";
  s += modelVariables();
  s += modelStructure();
  s += "</fmiModelDescription>\n";
  return s;
}

}  // namespace vux_gen

namespace {

bool writeFile(const char* path, const std::string& text) {
  // Binary mode keeps Windows from turning each "\n" into "\r\n", so the bytes are the same on
  // every platform.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a write that fails only then still shows in the result. A
  // failed open ends up there as well.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

// Returns 2 for a wrong number of arguments, 1 when generating or writing fails and 0 on success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <modelDescription.xml> <info.json>\n", argv[0]);
    return 2;
  }
  try {
    // Both texts are complete before a file is opened, so an exception from the tables leaves
    // existing files untouched.
    const std::string xml = vux_gen::modelDescriptionText();
    const std::string info = vux_gen::infoFileText();
    // The info file is not attempted when the first write fails; if only the second fails, the new
    // XML file stays in place.
    if (!writeFile(argv[1], xml) || !writeFile(argv[2], info)) {
      std::fprintf(stderr, "%s: cannot write %s or %s\n", argv[0], argv[1], argv[2]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
