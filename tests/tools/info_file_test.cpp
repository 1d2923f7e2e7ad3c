// The generated info file: strict JSON, in the fixed layout that the run
// time's reader scans, and naming for each equation the variables the model
// computes there.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/Plenwick_Corrindel_descriptors.h"
#include "tests/support/text.h"

using vux_test::readFile;

namespace {

const std::string kInfoPath = VUX_BINARY_DIR "/fmu/resources/Plenwick_Corrindel_info.json";
// Equations are numbered from 0, so the last one is 252. A number serves both as the position in
// the file and as the index into the scanned results.
constexpr int kEquations = 253;

// A strict JSON parser into a small tree; literals are refused because the
// run time's skipper refuses them.
struct Json {
  enum Type { String, Number, Array, Object } type = String;
  std::string text;  // string value, or the number as written
  std::vector<Json> items;
  // A vector rather than a map, so the tests can compare the order of the keys and look at the
  // first and last variable. A repeated key would be kept twice, and lookup would return the
  // first.
  std::vector<std::pair<std::string, Json>> members;  // in file order
  // Declared, so that clang need not complete the member pairs to learn
  // whether Json is default-constructible.
  Json() = default;

  // Searches in file order and throws on a missing key, so a test that reaches for an absent
  // member fails instead of reading an empty value. The reference lives as long as the tree it
  // points into.
  const Json& operator[](const std::string& key) const {
    for (const auto& [k, v] : members) {
      if (k == key) return v;
    }
    throw std::runtime_error("no member " + key);
  }
};

// A recursive descent parser: value() calls itself for the items of arrays and objects, and each
// helper leaves p_ just after what it consumed. It keeps only a reference to the text, which must
// therefore outlive the parser.
class JsonParser {
 public:
  explicit JsonParser(const std::string& s) : s_(s) {}
  Json document() {
    Json v = value();
    space();
    // value() stops after one complete value, so without this test a second document or stray
    // characters behind the closing brace would pass.
    if (p_ != s_.size()) fail("text after the document");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(what + " at offset " + std::to_string(p_));
  }
  void space() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) {
      ++p_;
    }
  }
  // The end of the text reads as '\0', a character that no grammar rule accepts, so callers can
  // look ahead without a bounds check of their own.
  char peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }
  void expect(char c) {
    if (peek() != c) fail(std::string("expected '") + c + "'");
    ++p_;
  }
  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      if (p_ >= s_.size()) fail("unterminated string");
      const char c = s_[p_++];
      if (c == '"') return out;
      // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text, would
      // otherwise be negative and count as control characters.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in string");
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = peek();
      ++p_;
      // strchr also finds the terminator of its own string, so the second condition is needed to
      // refuse a backslash that stands at the very end of the text.
      if (std::strchr("\"\\/bfnrt", e) && e != '\0') {
        out += e;
      } else if (e == 'u') {
        for (int i = 0; i < 4; ++i) {
          if (!std::isxdigit(static_cast<unsigned char>(peek()))) fail("bad \\u escape");
          ++p_;
        }
        out += '?';
      } else {
        fail("bad escape");
      }
    }
  }
  Json value() {
    space();
    Json v;
    const char c = peek();
    if (c == '"') {
      v.type = Json::String;
      v.text = string();
    } else if (c == '[') {
      v.type = Json::Array;
      ++p_;
      space();
      // The empty array has to be taken here, because the loop below demands a value first. That
      // same demand refuses a trailing comma: in [1,] the call after the comma meets the bracket
      // and fails.
      if (peek() == ']') {
        ++p_;
        return v;
      }
      for (;;) {
        v.items.push_back(value());
        space();
        if (peek() == ']') break;
        expect(',');
      }
      ++p_;
    } else if (c == '{') {
      v.type = Json::Object;
      ++p_;
      space();
      if (peek() == '}') {
        ++p_;
        return v;
      }
      for (;;) {
        space();
        std::string key = string();
        space();
        expect(':');
        // The key is not emptied before the nested call runs: std::move is only a cast, and the
        // pair is built after both arguments have been evaluated.
        v.members.emplace_back(std::move(key), value());
        space();
        if (peek() == '}') break;
        expect(',');
      }
      ++p_;
    } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      v.type = Json::Number;
      const size_t b = p_;
      if (peek() == '-') ++p_;
      // A leading zero ends the integer part. In 01 the number is 0, and the 1 left behind makes
      // the caller fail where it expects a comma, a closing bracket or the end.
      if (peek() == '0') {
        ++p_;
      } else {
        if (!std::isdigit(static_cast<unsigned char>(peek()))) fail("digit expected");
        while (std::isdigit(static_cast<unsigned char>(peek()))) ++p_;
      }
      if (peek() == '.') {
        ++p_;
        if (!std::isdigit(static_cast<unsigned char>(peek()))) fail("digit expected");
        while (std::isdigit(static_cast<unsigned char>(peek()))) ++p_;
      }
      if (peek() == 'e' || peek() == 'E') {
        ++p_;
        if (peek() == '+' || peek() == '-') ++p_;
        if (!std::isdigit(static_cast<unsigned char>(peek()))) fail("digit expected");
        while (std::isdigit(static_cast<unsigned char>(peek()))) ++p_;
      }
      // The digits are kept as written, so the tests compare spelling as well as value: a version
      // of 1.0 would not equal "1".
      v.text = s_.substr(b, p_ - b);
    } else {
      fail("string, number, array or object expected");
    }
    return v;
  }

  const std::string& s_;
  size_t p_ = 0;
};

// What the run time's reader takes from the file, scanned by its rules:
// whitespace is space, line feed and carriage return; the top-level keys
// come in a fixed order; the equation members it keeps must appear in their
// compact forms right after "eqIndex".
struct ReaderView {
  // An entry is empty both when the equation has no "defines" member in the expected place and
  // when its list is empty.
  std::vector<std::vector<std::string>> defines;  // per equation
  std::vector<std::string> functions;
};

// A second and separate pass over the same text. Where JsonParser accepts any valid layout, this
// one walks the file in a fixed order and throws at the first departure, so a file can be strict
// JSON and still fail here.
class ReaderScan {
 public:
  explicit ReaderScan(const std::string& s) : s_(s) {}

  // The counts come from the caller and must match exactly. One equation too few fails at the
  // comma before the next, and one too many fails at the closing bracket.
  ReaderView scan(int nEquations, int nFunctions) {
    ReaderView view;
    ws();
    expect('{');
    ws();
    literal("\"format\"");
    colon();
    literal("\"Transformational debugger info\"");
    ws();
    expect(',');
    ws();
    literal("\"version\"");
    colon();
    expect('1');
    ws();
    expect(',');
    // These two members only have to be present, in this order and skippable; their content is
    // checked through the parsed tree instead.
    for (const char* key : {"\"info\"", "\"variables\""}) {
      ws();
      literal(key);
      ws();
      expect(':');
      skipValue();
      ws();
      expect(',');
    }
    ws();
    literal("\"equations\"");
    colon();
    expect('[');
    for (int k = 0; k < nEquations; ++k) {
      if (k > 0) {
        ws();
        expect(',');
      }
      view.defines.push_back(equation(k));
    }
    ws();
    expect(']');
    ws();
    expect(',');
    ws();
    literal("\"functions\"");
    colon();
    expect('[');
    for (int j = 0; j < nFunctions; ++j) {
      if (j > 0) {
        ws();
        expect(',');
      }
      ws();
      view.functions.push_back(rawString());
    }
    ws();
    expect(']');
    ws();
    expect('}');
    return view;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error(what + " at offset " + std::to_string(p_) + ": " +
                             s_.substr(p_, 20));
  }
  void ws() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
  }
  // compare stops at the end of the text, so a remainder shorter than t is simply unequal.
  bool at(const char* t) const { return s_.compare(p_, std::strlen(t), t) == 0; }
  void expect(char c) {
    if (p_ >= s_.size() || s_[p_] != c) fail(std::string("expected '") + c + "'");
    ++p_;
  }
  void literal(const char* t) {
    if (!at(t)) fail(std::string("expected ") + t);
    p_ += std::strlen(t);
  }
  void colon() {
    ws();
    expect(':');
    ws();
  }
  // Returns the characters up to the next quote without decoding them, so names must not contain
  // an escaped quote. p_ is set on the closing quote, not behind it, because skipStringRest
  // consumes that quote itself.
  std::string rawString() {
    expect('"');
    const size_t close = s_.find('"', p_);
    if (close == std::string::npos) fail("unterminated string");
    std::string raw = s_.substr(p_, close - p_);
    p_ = close;
    skipStringRest();
    return raw;
  }
  // Expects p_ inside a string. A backslash takes the following character with it, so an escaped
  // quote does not end the string.
  void skipStringRest() {
    while (p_ < s_.size() && s_[p_] != '"') p_ += s_[p_] == '\\' ? 2 : 1;
    expect('"');
  }
  // Steps over one value of any kind without keeping it. Tabs are not skipped and true, false and
  // null are refused, so either one between or in place of values stops the scan.
  void skipValue() {
    ws();
    if (p_ >= s_.size()) fail("value expected");
    const char c = s_[p_];
    if (c == '"') {
      ++p_;
      skipStringRest();
    } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      char* end = nullptr;
      std::strtod(s_.c_str() + p_, &end);
      p_ = static_cast<size_t>(end - s_.c_str());
    } else if (c == '[') {
      ++p_;
      ws();
      if (p_ < s_.size() && s_[p_] == ']') {
        ++p_;
        return;
      }
      for (;;) {
        skipValue();
        ws();
        if (p_ < s_.size() && s_[p_] == ']') break;
        expect(',');
      }
      ++p_;
    } else if (c == '{') {
      ++p_;
      skipObjectRest(true);
    } else {
      fail("JSON value expected");
    }
  }
  // Members up to and including the closing brace.
  void skipObjectRest(bool first) {
    for (;;) {
      ws();
      if (p_ < s_.size() && s_[p_] == '}') {
        ++p_;
        return;
      }
      if (!first) expect(',');
      first = false;
      skipValue();
      ws();
      expect(':');
      skipValue();
    }
  }
  std::vector<std::string> equation(int k) {
    ws();
    expect('{');
    ws();
    literal("\"eqIndex\"");
    colon();
    char* end = nullptr;
    const double n = std::strtod(s_.c_str() + p_, &end);
    if (end == s_.c_str() + p_) fail("expected number");
    // Number and position must agree, because defines is later indexed by equation number.
    if (n != k) fail("eqIndex " + std::to_string(n) + " in position " + std::to_string(k));
    p_ = static_cast<size_t>(end - s_.c_str());
    ws();
    // Each member may be missing, but those present must follow this order with no space inside
    // the pattern. With "tag" written before "section", the loop has passed "section" by then, the
    // "defines" test below does not match, and the equation comes out with no names.
    for (const char* form : {",\"parent\":", ",\"section\":", ",\"tag\":", ",\"display\":",
                             ",\"unknowns\":"}) {
      if (at(form)) {
        p_ += std::strlen(form);
        skipValue();
        ws();
      }
    }
    std::vector<std::string> names;
    if (at(",\"defines\":[")) {
      p_ += std::strlen(",\"defines\":[");
      ws();
      if (p_ < s_.size() && s_[p_] == ']') {
        ++p_;
      } else {
        for (;;) {
          names.push_back(rawString());
          ws();
          if (p_ < s_.size() && s_[p_] == ']') break;
          expect(',');
          ws();
        }
        ++p_;
      }
    }
    // "eqIndex" has already been read, so whatever remains before the brace has to begin with a
    // comma.
    skipObjectRest(false);
    return names;
  }

  const std::string& s_;
  size_t p_ = 0;
};

// The file is read once for the whole suite and shared by the tests, which only read it. Empty
// text counts as a missing file.
class InfoFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    text_ = new std::string(readFile(kInfoPath));
    ASSERT_FALSE(text_->empty()) << "missing " << kInfoPath;
  }
  static void TearDownTestSuite() {
    delete text_;
    text_ = nullptr;
  }
  static const std::string& text() { return *text_; }

 private:
  static std::string* text_;
};
std::string* InfoFile::text_ = nullptr;

// Merges the names of all four descriptor tables, since an equation may define a variable or a
// parameter of any type.
std::set<std::string> descriptorNames() {
  std::set<std::string> names;
  for (const auto& d : Plenwick_Corrindel_realVarDescriptors) names.insert(d.info.name);
  for (const auto& d : Plenwick_Corrindel_realParamDescriptors) names.insert(d.info.name);
  for (const auto& d : Plenwick_Corrindel_intParamDescriptors) names.insert(d.info.name);
  for (const auto& d : Plenwick_Corrindel_boolParamDescriptors) names.insert(d.info.name);
  return names;
}

TEST_F(InfoFile, IsStrictJsonWithoutTabs) {
  Json doc;
  ASSERT_NO_THROW(doc = JsonParser(text()).document());
  // Needs its own check because the strict parser accepts tabs between values as legal JSON white
  // space.
  EXPECT_EQ(text().find('\t'), std::string::npos) << "the reader does not skip tabs";

  ASSERT_EQ(doc.type, Json::Object);
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.members) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "info", "variables", "equations",
                                            "functions"}));
  EXPECT_EQ(doc["format"].text, "Transformational debugger info");
  EXPECT_EQ(doc["version"].text, "1");

  // Every variable of the model, under its name, in value-reference order.
  const Json& variables = doc["variables"];
  ASSERT_EQ(variables.members.size(), static_cast<size_t>(NUMBER_OF_DESCRIPTORS));
  // Here only the count and the two ends of the list are compared with the tables, which catches a
  // list that is shifted, cut short or begun with the wrong table.
  EXPECT_EQ(variables.members.front().first, Plenwick_Corrindel_realVarDescriptors[0].info.name);
  EXPECT_EQ(variables.members.back().first,
            Plenwick_Corrindel_boolParamDescriptors[NUMBER_OF_BOOL_PARAMS - 1].info.name);
  EXPECT_EQ(variables["Paroi3.Tp[1]"]["comment"].text, "Average wall temperature in section i");
  EXPECT_EQ(variables["Paroi3.Tp[1]"]["kind"].text, "state");

  const Json& equations = doc["equations"];
  ASSERT_EQ(equations.items.size(), static_cast<size_t>(kEquations));
  for (int k = 0; k < kEquations; ++k) {
    EXPECT_EQ(equations.items[k]["eqIndex"].text, std::to_string(k));
  }
}

TEST_F(InfoFile, FollowsTheLayoutTheReaderScans) {
  ReaderView view;
  ASSERT_NO_THROW(view = ReaderScan(text()).scan(kEquations, 2));
  EXPECT_EQ(view.defines.size(), static_cast<size_t>(kEquations));
  EXPECT_EQ(view.functions, (std::vector<std::string>{
                                "Vastrel.Functions.LinearInterpolation",
                                "Vastrel.Functions.Utilities.LinearInterpolation_i"}));
}

TEST_F(InfoFile, NamesTheVariableEachEquationDefines) {
  const ReaderView view = ReaderScan(text()).scan(kEquations, 2);
  // The rows sample the ends of long runs. Equations 66 to 139 are 74 equations for
  // Rayonnement.Ty, counting down from 74 to 1, and 140 to 213 do the same for Rayonnement.Tu. A
  // variable may appear twice, as heatFlow does at 16 and 39, because more than one equation
  // computes it.
  const struct {
    int equation;
    const char* defines;
  } defined[] = {
      {1, "heatSource.ISignal.signal"},
      {2, "solarCollector.Tsky"},
      {8, "solarCollector.TauAlphaN"},
      {11, "der(Paroi3.Tp[1])"},
      {12, "der(solarCollector.Tglass[1])"},
      {13, "solarCollector.WRadGlass[1]"},
      {16, "heatFlow"},
      {17, "Paroi3.Tp[1]"},
      {18, "Tout"},
      {20, "solarCollector.WCondWall[1]"},
      {33, "solarCollector.Tglass[1]"},  // names the iteration variable of system 33
      {34, "solarCollector.WConvWall[1]"},
      {36, "solarCollector.OptEff"},
      {38, "Rayonnement.y.signal"},
      {39, "heatFlow"},
      {43, "Tout"},
      {46, "der(Paroi3.Tp[1])"},
      {47, "der(solarCollector.Tglass[1])"},
      {48, "$cse4"},
      {50, "$cse6"},
      {51, "T_atm.k"},
      {65, "heatSource.C[1].T"},
      {66, "Rayonnement.Ty[74]"},
      {139, "Rayonnement.Ty[1]"},
      {140, "Rayonnement.Tu[74]"},
      {213, "Rayonnement.Tu[1]"},
      {217, "Paroi3.L"},
      {219, "Paroi3.dM"},
      {224, "solarCollector.L"},
  };
  for (const auto& d : defined) {
    EXPECT_EQ(view.defines.at(d.equation), std::vector<std::string>{d.defines})
        << "equation " << d.equation;
  }
  // Equation 0, the Jacobian's equations, the assertions and the numbers no
  // block evaluates define no model variable.
  for (int none : {0, 9, 10, 21, 22, 32, 35, 214, 216, 220, 223, 225, 234, 235, 249, 250, 252}) {
    EXPECT_TRUE(view.defines.at(none).empty()) << "equation " << none;
  }

  const std::set<std::string> names = descriptorNames();
  // Counts the equations that name a variable. The expected sum is 8 + 10 + 2 + 189 - 3 - 4 = 202,
  // so an equation outside the samples above that gains or loses its name shifts the total.
  int defining = 0;
  for (int k = 0; k < kEquations; ++k) {
    EXPECT_LE(view.defines[k].size(), 1u) << "equation " << k;
    for (const std::string& name : view.defines[k]) {
      EXPECT_TRUE(names.count(name)) << name << " of equation " << k;
    }
    defining += view.defines[k].empty() ? 0 : 1;
  }
  // 1-8, 11-20, 33, 34 and 36-224 but for 214-216 and 220-223.
  EXPECT_EQ(defining, 8 + 10 + 2 + (224 - 36 + 1) - 3 - 4);
}

}  // namespace
