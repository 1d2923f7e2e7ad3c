// The model's info file. The run time's reader is no general JSON parser: it
// wants the top-level keys in a fixed order, every equation from 0 up in
// order with "eqIndex" first and "defines" in the compact form, no tabs, and
// in the parts it skips nothing but strings, numbers, arrays and objects.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/gen_model_structure.h"
#include "tools/gen_writers.h"

namespace vux_gen {

namespace {

// The library functions the model calls (the table interpolation).
constexpr const char* kFunctions[] = {
    "Vastrel.Functions.LinearInterpolation",
    "Vastrel.Functions.Utilities.LinearInterpolation_i",
};

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (u < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[u >> 4];
      out += hex[u & 0xf];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// The reader takes a defined name as the raw bytes between its quotes.
std::string rawName(std::string_view s) {
  for (char ch : s) {
    if (ch == '"' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) {
      throw std::runtime_error("name \"" + std::string(s) + "\" cannot be written unescaped");
    }
  }
  std::string out(1, '"');
  out.append(s);
  out += '"';
  return out;
}

const char* kindOf(VarKey key) {
  for (const State& s : states()) {
    if (s.state == key) return "state";
    if (s.derivative == key) return "derivative";
  }
  return key < realParam(0) ? "variable" : "parameter";
}

std::string variableEntry(VarKey key) {
  const ModelVariable v = modelVariable(key);
  const SourceInfo& src = v.info->info;
  std::string s = quoted(v.info->name) + ":{\"comment\":" + quoted(v.info->comment) +
                  ",\"kind\":" + quoted(kindOf(key)) + ",\"type\":";
  switch (v.kind) {
    case Kind::Real:
      s += "\"Real\",\"unit\":" + quoted(v.real->unit) + ",\"displayUnit\":" +
           quoted(v.real->displayUnit);
      break;
    case Kind::Integer: s += "\"Integer\""; break;
    case Kind::Boolean: s += "\"Boolean\""; break;
  }
  s += ",\"source\":{\"file\":" + quoted(src.filename) +
       ",\"lineStart\":" + std::to_string(src.lineStart) +
       ",\"colStart\":" + std::to_string(src.colStart) +
       ",\"lineEnd\":" + std::to_string(src.lineEnd) +
       ",\"colEnd\":" + std::to_string(src.colEnd) + "}}";
  return s;
}

}  // namespace

std::string infoFileText() {
  std::vector<std::vector<VarKey>> defines(kLastEquationNumber + 1);
  for (const Equation& e : modelEquations()) {
    if (e.number == kUnnumbered) continue;
    if (e.number < 0 || e.number > kLastEquationNumber) {
      throw std::runtime_error("equation " + std::to_string(e.number) + " is out of range");
    }
    auto& d = defines[e.number];
    d.insert(d.end(), e.defines.begin(), e.defines.end());
  }

  std::string s = "{\n";
  s += "  \"format\" : \"Transformational debugger info\",\n";
  s += "  \"version\" : 1,\n";
  s += "  \"info\" : {\"name\":\"Plenwick.Corrindel\",\"description\":\"\"},\n";
  s += "  \"variables\" : {\n";
  for (VarKey k = 0; k < kVariableCount; ++k) {
    s += "    " + variableEntry(k) + (k + 1 < kVariableCount ? ",\n" : "\n");
  }
  s += "  },\n";
  s += "  \"equations\" : [\n";
  for (int n = 0; n <= kLastEquationNumber; ++n) {
    s += "    {\"eqIndex\":" + std::to_string(n);
    if (!defines[n].empty()) {
      s += ",\"defines\":[";
      for (size_t i = 0; i < defines[n].size(); ++i) {
        if (i > 0) s += ",";
        s += rawName(modelVariable(defines[n][i]).info->name);
      }
      s += "]";
    }
    s += n < kLastEquationNumber ? "},\n" : "}\n";
  }
  s += "  ],\n";
  s += "  \"functions\" : [";
  for (size_t i = 0; i < std::size(kFunctions); ++i) {
    s += (i > 0 ? ", " : "") + quoted(kFunctions[i]);
  }
  s += "]\n";
  s += "}\n";
  return s;
}

}  // namespace vux_gen
