// The generated modelDescription.xml: valid under the FMI 2.0 schema, true to
// the descriptor tables, and within the rules hosts check beyond the schema.
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_guid.h"
#include "tests/support/text.h"

// POSIX leaves it to the program to declare this. run() hands it to the child, which thereby
// inherits the environment of the test.
extern char** environ;

using vux_test::readFile;

namespace {

const std::string kXmlPath = VUX_BINARY_DIR "/fmu/modelDescription.xml";
const std::string kSchemaFolder = VUX_SHARED_DIR "/fmi2-schema";
// Built from kSchemaFolder, which must stay defined above it: constants of one file are
// initialized in the order in which they are written.
const std::string kSchemaPath = kSchemaFolder + "/fmi2ModelDescription.xsd";

// One node of the parsed XML. Children keep their file order, which the 1-based variable indexes
// depend on, while attributes are sorted by name and lose theirs.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::vector<Element> children;

  bool has(const std::string& a) const { return attributes.count(a) != 0; }
  // An absent attribute reads as an empty string, so a comparison with an empty expected value
  // passes for both. Use has() where the difference matters.
  std::string at(const std::string& a) const {
    auto it = attributes.find(a);
    return it == attributes.end() ? std::string() : it->second;
  }
  // Returns the first child of that name, or null. The pointer refers into this element and is
  // valid only while the tree stays unchanged.
  const Element* child(const std::string& n) const {
    for (const Element& c : children) {
      if (c.name == n) return &c;
    }
    return nullptr;
  }
};

// Just enough XML for a generated file: elements, attributes in double
// quotes, the five predefined entities, a declaration and comments.
class XmlParser {
 public:
  // Keeps its own copy of the text, so the caller's string need not outlive the parser.
  explicit XmlParser(std::string text) : s_(std::move(text)) {}

  Element document() {
    skipMisc();
    Element root = element();
    skipMisc();
    if (p_ != s_.size()) fail("text after the root element");
    return root;
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + " at offset " + std::to_string(p_));
  }
  // Compares without running past the end: a remainder shorter than t is unequal. At the end of
  // the text it is therefore false for every token, which turns truncated input into an error in
  // element().
  bool startsWith(const char* t) const { return s_.compare(p_, std::strlen(t), t) == 0; }
  void skipSpace() {
    while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
  }
  // Loops because comments and declarations can follow one another with space between them.
  // element() also calls it between children, so comments never reach the tree.
  void skipMisc() {
    for (;;) {
      skipSpace();
      if (startsWith("<?")) {
        p_ = s_.find("?>", p_);
        if (p_ == std::string::npos) fail("unterminated declaration");
        p_ += 2;
      } else if (startsWith("<!--")) {
        p_ = s_.find("-->", p_);
        if (p_ == std::string::npos) fail("unterminated comment");
        p_ += 3;
      } else {
        return;
      }
    }
  }
  std::string nameToken() {
    size_t b = p_;
    while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_' ||
                              s_[p_] == ':' || s_[p_] == '-' || s_[p_] == '.')) {
      ++p_;
    }
    // An empty name is an error; without this check, a stray character would be taken for a
    // nameless attribute.
    if (b == p_) fail("name expected");
    return s_.substr(b, p_ - b);
  }
  // Works in one pass from left to right, so decoded characters are not read again: &amp;lt;
  // becomes &lt; and not a bare less-than sign. Numeric character references are refused as
  // unknown.
  std::string decoded(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        out += raw[i];
        continue;
      }
      static const std::pair<const char*, char> entities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool known = false;
      for (const auto& [e, c] : entities) {
        if (raw.compare(i, std::strlen(e), e) == 0) {
          out += c;
          // One less than the length, because the loop adds the last step. For &lt; at position 0,
          // i becomes 3 here and 4 at the next turn, the first character behind the entity.
          i += std::strlen(e) - 1;
          known = true;
          break;
        }
      }
      if (!known) fail("unknown entity");
    }
    return out;
  }
  // Expects p_ on the opening bracket and leaves it behind the end tag, or behind the slash and
  // bracket of an empty element. Nested elements are read by recursion.
  Element element() {
    if (!startsWith("<")) fail("element expected");
    ++p_;
    Element e;
    e.name = nameToken();
    for (;;) {
      skipSpace();
      if (startsWith("/>")) {
        p_ += 2;
        return e;
      }
      if (startsWith(">")) {
        ++p_;
        break;
      }
      std::string key = nameToken();
      skipSpace();
      if (!startsWith("=")) fail("'=' expected");
      ++p_;
      skipSpace();
      if (!startsWith("\"")) fail("quote expected");
      size_t close = s_.find('"', p_ + 1);
      if (close == std::string::npos) fail("unterminated attribute");
      // XML forbids repeated attributes, and the map would otherwise silently keep just the last
      // value.
      if (e.attributes.count(key)) fail("attribute " + key + " given twice");
      e.attributes[key] = decoded(s_.substr(p_ + 1, close - p_ - 1));
      p_ = close + 1;
    }
    for (;;) {
      skipMisc();
      if (startsWith("</")) {
        p_ += 2;
        if (nameToken() != e.name) fail("mismatched end tag of " + e.name);
        skipSpace();
        if (!startsWith(">")) fail("'>' expected");
        ++p_;
        return e;
      }
      // Reached for character data and also at the end of the text, so an element that is never
      // closed fails here instead of looping.
      if (!startsWith("<")) fail("unexpected text in " + e.name);
      e.children.push_back(element());
    }
  }

  std::string s_;
  size_t p_ = 0;
};

// Runs a program found on PATH with fixed arguments; its exit status.
int run(std::vector<std::string> args) {
  // The pointers refer into args, which is taken by value and so stays alive and writable until
  // the child has started. The list must end with a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The arguments go to the program directly and not through a shell, so paths with spaces need no
  // quoting. A program that cannot be started gives -1.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // Waiting also reaps the child. One that was ended by a signal has no exit status and gives -1
  // too, which no caller can mistake for success.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// from_chars ignores the locale, so the decimal point is a point on every machine. The whole
// string must be used up: 87.6x is reported as a failure, and so is an empty string, which returns
// 0.
double toDouble(const std::string& s) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  EXPECT_TRUE(ec == std::errc() && ptr == s.data() + s.size()) << "not a number: " << s;
  return v;
}

// Splits the list at white space. An empty attribute and a missing one both give an empty vector,
// so a test that cares must ask has() first.
std::vector<int> indexes(const Element& unknown) {
  std::vector<int> out;
  std::istringstream in(unknown.at("dependencies"));
  for (int i = 0; in >> i;) out.push_back(i);
  return out;
}

// The description is parsed once and shared by the tests, which get only const access. The helpers
// hand out references into that tree, valid until the suite is torn down.
class ModelDescriptionFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string text = readFile(kXmlPath);
    ASSERT_FALSE(text.empty()) << "missing " << kXmlPath;
    root_ = new Element(XmlParser(text).document());
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }

  static const Element& root() { return *root_; }
  static const std::vector<Element>& variables() { return root_->child("ModelVariables")->children; }
  // 1-based, as ModelStructure counts.
  static const Element& variable(int index) { return variables().at(index - 1); }
  // Gives the 1-based position that ModelStructure uses. A missing name records a failure and
  // returns 0, which is no valid index: variable(0) then throws from at().
  static int indexOf(const std::string& name) {
    const auto& vs = variables();
    for (size_t i = 0; i < vs.size(); ++i) {
      if (vs[i].at("name") == name) return static_cast<int>(i) + 1;
    }
    ADD_FAILURE() << "no variable " << name;
    return 0;
  }
  // Relies on the type element, such as Real or Integer, being the first child of its variable;
  // at() throws when there is none.
  static const Element& typeOf(const Element& v) { return v.children.at(0); }
  // This and the next helper fill in the FMI 2.0 defaults, local and continuous, so the tests need
  // not tell an omitted attribute from one written out.
  static std::string causality(const Element& v) {
    return v.has("causality") ? v.at("causality") : "local";
  }
  static std::string variability(const Element& v) {
    return v.has("variability") ? v.at("variability") : "continuous";
  }
  static const std::vector<Element>& structure(const char* list) {
    return root_->child("ModelStructure")->child(list)->children;
  }

 private:
  static Element* root_;
};
Element* ModelDescriptionFile::root_ = nullptr;

TEST_F(ModelDescriptionFile, IsValidUnderTheFmi2Schema) {
  // A clone on its own has no schema beside it; the CI job always has one.
  if (!std::filesystem::is_directory(kSchemaFolder)) {
    // Without the schema the test is skipped on a developer's machine but fails where CI is set,
    // so validation cannot drop out of the automated run unnoticed.
    if (std::getenv("CI") != nullptr) {
      FAIL() << "the FMI 2.0 schema folder " << kSchemaFolder << " is missing";
    }
    GTEST_SKIP() << "the FMI 2.0 schema folder " << kSchemaFolder
                 << " is missing (configure with -DVUX_SHARED_DIR=<folder holding fmi2-schema>)";
  }
  // xmllint returns 0 only if the file validates. A missing xmllint gives a nonzero result as well
  // and fails the test.
  EXPECT_EQ(run({"xmllint", "--noout", "--schema", kSchemaPath, kXmlPath}), 0);
}

TEST_F(ModelDescriptionFile, NamesTheModelItsCapabilitiesAndExperiment) {
  const Element& r = root();
  EXPECT_EQ(r.name, "fmiModelDescription");
  EXPECT_EQ(r.at("fmiVersion"), "2.0");
  EXPECT_EQ(r.at("modelName"), "Plenwick.Corrindel");
  EXPECT_EQ(r.at("guid"), PLENWICK_CORRINDEL_GUID);
  // A GUID has 32 hex digits and 4 hyphens, and the enclosing braces bring it to 38 characters.
  EXPECT_EQ(r.at("guid").size(), 38u);
  EXPECT_EQ(r.at("variableNamingConvention"), "flat");
  EXPECT_EQ(r.at("numberOfEventIndicators"), "0");

  for (const char* kind : {"ModelExchange", "CoSimulation"}) {
    SCOPED_TRACE(kind);
    const Element* k = r.child(kind);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->at("modelIdentifier"), "Plenwick_Corrindel");
    EXPECT_EQ(k->at("canGetAndSetFMUstate"), "true");
    EXPECT_EQ(k->at("canSerializeFMUstate"), "false");
    EXPECT_EQ(k->at("providesDirectionalDerivative"), "false");
    EXPECT_EQ(k->at("canNotUseMemoryManagementFunctions"), "false");
    // FMI 2.0 treats these flags as false when they are omitted, so absence is the statement being
    // checked, here and for the two attributes of CoSimulation below.
    EXPECT_FALSE(k->has("canBeInstantiatedOnlyOncePerProcess"));
    EXPECT_FALSE(k->has("needsExecutionTool"));
  }
  EXPECT_EQ(r.child("CoSimulation")->at("canHandleVariableCommunicationStepSize"), "true");
  EXPECT_FALSE(r.child("CoSimulation")->has("canInterpolateInputs"));
  EXPECT_FALSE(r.child("CoSimulation")->has("maxOutputDerivativeOrder"));

  std::vector<std::string> categories;
  for (const Element& c : r.child("LogCategories")->children) categories.push_back(c.at("name"));
  // The comparison covers order as well as content, so moving a category fails just as removing
  // one does.
  EXPECT_EQ(categories,
            (std::vector<std::string>{"logEvents", "logSingularLinearSystems", "logNonlinearSystems",
                                      "logDynamicStateSelection", "logStatusWarning",
                                      "logStatusDiscard", "logStatusError", "logStatusFatal",
                                      "logStatusPending", "logAll", "logFmi2Call"}));

  const Element* e = r.child("DefaultExperiment");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(toDouble(e->at("startTime")), 0.0);
  EXPECT_EQ(toDouble(e->at("stopTime")), 43800.0);
  EXPECT_EQ(toDouble(e->at("tolerance")), 1e-6);
  // With this step the default experiment takes 43800 / 87.6 = 500 steps.
  EXPECT_EQ(toDouble(e->at("stepSize")), 87.6);
}

// Names, value references, descriptions, units, bounds and start values
// are those of the descriptor tables, in value-reference order.
TEST_F(ModelDescriptionFile, VariablesFollowTheDescriptorTables) {
  // Has to stop the test on a mismatch, because the loop further down indexes variables() by the
  // size of the expected list.
  ASSERT_EQ(variables().size(), static_cast<size_t>(NUMBER_OF_DESCRIPTORS));
  // What one ScalarVariable should say. Exactly one of the last three pointers is set, and it
  // selects the checks for the type.
  struct Expected {
    const char* type;
    unsigned valueReference;
    const VarInfo* info;
    const RealVarDescriptor* real;
    const IntVarDescriptor* integer;
    const BoolVarDescriptor* boolean;
  };
  std::vector<Expected> expected;
  for (int k = 0; k < NUMBER_OF_REAL_VARS; ++k) {
    const auto& d = Plenwick_Corrindel_realVarDescriptors[k];
    expected.push_back({"Real", static_cast<unsigned>(k), &d.info, &d, nullptr, nullptr});
  }
  // Real parameters continue the numbering of the real variables, so the first one has the
  // reference NUMBER_OF_REAL_VARS. Integers and Booleans each start again at 0, which means a
  // reference identifies a variable only together with its type.
  for (int k = 0; k < NUMBER_OF_REAL_PARAMS; ++k) {
    const auto& d = Plenwick_Corrindel_realParamDescriptors[k];
    expected.push_back(
        {"Real", static_cast<unsigned>(NUMBER_OF_REAL_VARS + k), &d.info, &d, nullptr, nullptr});
  }
  for (int k = 0; k < NUMBER_OF_INT_PARAMS; ++k) {
    const auto& d = Plenwick_Corrindel_intParamDescriptors[k];
    expected.push_back({"Integer", static_cast<unsigned>(k), &d.info, nullptr, &d, nullptr});
  }
  for (int k = 0; k < NUMBER_OF_BOOL_PARAMS; ++k) {
    const auto& d = Plenwick_Corrindel_boolParamDescriptors[k];
    expected.push_back({"Boolean", static_cast<unsigned>(k), &d.info, nullptr, nullptr, &d});
  }

  std::set<std::string> names;
  for (size_t i = 0; i < expected.size(); ++i) {
    const Expected& x = expected[i];
    const Element& v = variables()[i];
    SCOPED_TRACE(x.info->name);
    EXPECT_EQ(v.name, "ScalarVariable");
    EXPECT_EQ(v.at("name"), x.info->name);
    EXPECT_TRUE(names.insert(v.at("name")).second) << "name given twice";
    EXPECT_EQ(v.at("name").find_first_of("\r\n\t"), std::string::npos);
    EXPECT_EQ(v.at("valueReference"), std::to_string(x.valueReference));
    if (x.info->comment[0] != '\0') {
      EXPECT_EQ(v.at("description"), x.info->comment);
    } else {
      EXPECT_FALSE(v.has("description"));
    }
    // Stops here on a mismatch, since typeOf() below needs the type element to exist.
    ASSERT_EQ(v.children.size(), 1u);
    const Element& t = typeOf(v);
    EXPECT_EQ(t.name, x.type);
    if (x.real) {
      EXPECT_EQ(t.at("unit"), x.real->unit);
      EXPECT_EQ(t.at("displayUnit"), x.real->displayUnit);
      // Only declared bounds: the table's extreme doubles stand for none.
      EXPECT_EQ(t.has("min"), x.real->min > std::numeric_limits<double>::lowest());
      // max() pairs with lowest() in the check above. min() would be wrong there, because for
      // double it is the smallest positive normal value and not the most negative one.
      EXPECT_EQ(t.has("max"), x.real->max < std::numeric_limits<double>::max());
      if (t.has("min")) {
        EXPECT_EQ(toDouble(t.at("min")), x.real->min);
      }
      if (t.has("max")) {
        EXPECT_EQ(toDouble(t.at("max")), x.real->max);
      }
      EXPECT_EQ(t.has("nominal"), x.real->useNominal != 0);
      if (t.has("nominal")) {
        EXPECT_EQ(toDouble(t.at("nominal")), x.real->nominal);
      }
      if (t.has("start")) {
        // Compared for exact equality, so the file must carry enough digits for the text to give
        // back the same double.
        EXPECT_EQ(toDouble(t.at("start")), x.real->start);
        if (t.has("min")) {
          EXPECT_GE(toDouble(t.at("start")), toDouble(t.at("min")));
        }
      }
    } else if (x.integer) {
      EXPECT_FALSE(t.has("min"));
      EXPECT_FALSE(t.has("max"));
      if (t.has("start")) {
        EXPECT_EQ(t.at("start"), std::to_string(x.integer->start));
      }
    } else if (t.has("start")) {
      EXPECT_EQ(t.at("start"), x.boolean->start ? "true" : "false");
    }
  }
}

// (causality, variability, initial) as FMI 2.0 allows them; a missing
// initial stands for the default of its causality and variability.
TEST_F(ModelDescriptionFile, EveryVariableHasALegalCombinationAndItsStart) {
  // Each entry joins causality, variability and initial with single spaces, and the loop builds
  // its key the same way. A tunable parameter marked calculated, for instance, gives "parameter
  // tunable calculated", which is not in the set.
  const std::set<std::string> legal = {
      "parameter fixed exact",        "parameter tunable exact",
      "calculatedParameter fixed calculated", "calculatedParameter fixed approx",
      "calculatedParameter tunable calculated", "calculatedParameter tunable approx",
      "input discrete exact",         "input continuous exact",
      "output constant exact",        "output discrete calculated",
      "output discrete exact",        "output discrete approx",
      "output continuous calculated", "output continuous exact",
      "output continuous approx",     "local constant exact",
      "local fixed calculated",       "local fixed approx",
      "local tunable calculated",     "local tunable approx",
      "local discrete calculated",    "local discrete exact",
      "local discrete approx",        "local continuous calculated",
      "local continuous exact",       "local continuous approx",
  };
  for (const Element& v : variables()) {
    SCOPED_TRACE(v.at("name"));
    // Although the standard has defaults, this file is required to write initial out, and the
    // checks below read it directly.
    ASSERT_TRUE(v.has("initial")) << "every variable states its initial";
    const std::string c = causality(v), var = variability(v), init = v.at("initial");
    EXPECT_TRUE(legal.count(c + " " + var + " " + init)) << c << " " << var << " " << init;
    const Element& t = typeOf(v);
    // FMI allows continuous variability only for Real variables. Because variability() supplies
    // continuous when the attribute is absent, an Integer or Boolean has to state its own.
    if (t.name != "Real") {
      EXPECT_NE(var, "continuous");
    }
    // The equality below works both ways: a start value must be there for exact, approx and
    // inputs, and must not be there for a calculated variable.
    const bool needsStart = init == "exact" || init == "approx" || c == "input";
    EXPECT_EQ(t.has("start"), needsStart);
  }
}

TEST_F(ModelDescriptionFile, ClassifiesTheVariablesAsTheModelComputesThem) {
  struct Case {
    const char* name;
    const char* causality;
    const char* variability;
    const char* initial;
    const char* start;  // nullptr: no start
  };
  // The two states differ on purpose. solarCollector.Tglass[1] is approx with a start of 300, a
  // first guess for an iteration, while Paroi3.Tp[1] follows by calculation and so carries no
  // start.
  const Case cases[] = {
      // states and derivatives
      {"Paroi3.Tp[1]", "local", "continuous", "calculated", nullptr},
      {"solarCollector.Tglass[1]", "local", "continuous", "approx", "300"},
      {"der(Paroi3.Tp[1])", "local", "continuous", "calculated", nullptr},
      {"der(solarCollector.Tglass[1])", "local", "continuous", "calculated", nullptr},
      // outputs and other variables
      {"Tout", "output", "continuous", "calculated", nullptr},
      {"heatFlow", "output", "continuous", "calculated", nullptr},
      {"Rayonnement.y.signal", "local", "continuous", "calculated", nullptr},
      {"solarCollector.WTube[1]", "local", "continuous", "calculated", nullptr},
      {"solarCollector.Tsky", "local", "fixed", "calculated", nullptr},
      {"solarCollector.OptEff", "local", "fixed", "calculated", nullptr},
      {"solarCollector.WConvWall[1]", "local", "fixed", "calculated", nullptr},
      // free parameters
      {"rad", "parameter", "fixed", "exact", "70"},
      {"L", "parameter", "fixed", "exact", "450"},
      {"Rayonnement.Table[1,2]", "parameter", "fixed", "exact", "700"},
      {"Rayonnement.Table[74,1]", "parameter", "fixed", "exact", "43800"},
      {"heatSource.W0[1]", "parameter", "fixed", "exact", "2000000"},
      // bound parameters
      {"$cse4", "calculatedParameter", "fixed", "calculated", nullptr},
      {"Paroi3.L", "calculatedParameter", "fixed", "calculated", nullptr},
      {"T_atm.k", "calculatedParameter", "fixed", "calculated", nullptr},
      {"Rayonnement.Tu[1]", "calculatedParameter", "fixed", "calculated", nullptr},
      {"Rayonnement.Ty[74]", "calculatedParameter", "fixed", "calculated", nullptr},
      {"NSection", "calculatedParameter", "fixed", "calculated", nullptr},
      {"Paroi3.steady_state", "calculatedParameter", "fixed", "calculated", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Element& v = variable(indexOf(c.name));
    EXPECT_EQ(causality(v), c.causality);
    EXPECT_EQ(variability(v), c.variability);
    EXPECT_EQ(v.at("initial"), c.initial);
    const Element& t = typeOf(v);
    if (c.start) {
      // Both sides are converted, so 2000000 and 2e+06 count as the same start value.
      EXPECT_EQ(toDouble(t.at("start")), toDouble(c.start));
    } else {
      EXPECT_FALSE(t.has("start"));
    }
  }

  std::map<std::string, int> perCausality;
  for (const Element& v : variables()) ++perCausality[causality(v)];
  // The four counts add up to 179 + 178 + 2 + 21 = 380 variables. Adding a variable or moving one
  // to another causality means updating them.
  EXPECT_EQ(perCausality["parameter"], 179);
  EXPECT_EQ(perCausality["calculatedParameter"], 178);
  EXPECT_EQ(perCausality["output"], 2);
  EXPECT_EQ(perCausality["local"], 21);
  // The lookups above add no keys once their counts are nonzero, so a size of 4 shows that no
  // other causality, such as input, occurs.
  EXPECT_EQ(perCausality.size(), 4u);
}

TEST_F(ModelDescriptionFile, DeclaresEveryUnitAndDisplayUnit) {
  // Maps each unit to its display units and their elements. The pointers refer into the shared
  // tree, which outlives the test.
  std::map<std::string, std::map<std::string, const Element*>> declared;
  for (const Element& u : root().child("UnitDefinitions")->children) {
    EXPECT_FALSE(declared.count(u.at("name"))) << u.at("name") << " declared twice";
    // The lookup creates the entry even when the unit has no display units, so such a unit still
    // counts as declared. The duplicate check has to come before it for that reason.
    auto& shown = declared[u.at("name")];
    for (const Element& d : u.children) {
      EXPECT_EQ(d.name, "DisplayUnit");
      EXPECT_TRUE(shown.emplace(d.at("name"), &d).second) << d.at("name") << " declared twice";
    }
  }
  std::set<std::string> used;
  for (const Element& v : variables()) {
    const Element& t = typeOf(v);
    // A display unit converts from a unit, so it makes no sense on a variable that has none.
    if (!t.has("unit")) {
      EXPECT_FALSE(t.has("displayUnit")) << v.at("name");
      continue;
    }
    used.insert(t.at("unit"));
    ASSERT_TRUE(declared.count(t.at("unit"))) << t.at("unit") << " of " << v.at("name");
    if (t.has("displayUnit")) {
      EXPECT_TRUE(declared[t.at("unit")].count(t.at("displayUnit")))
          << t.at("displayUnit") << " of " << v.at("name");
    }
  }
  // The loop has shown that each used unit is declared, so equal sizes mean that the two sets are
  // the same.
  EXPECT_EQ(used.size(), declared.size()) << "a unit is declared that no variable uses";

  // A missing entry yields a null pointer, which the next line catches. FMI computes the shown
  // value as factor times value plus offset: 300 K gives 300 - 273.15 = 26.85 degC, and an omitted
  // factor counts as 1.
  const Element* degC = declared["K"]["degC"];
  ASSERT_NE(degC, nullptr);
  EXPECT_EQ(toDouble(degC->at("offset")), -273.15);
  EXPECT_FALSE(degC->has("factor"));
  // Here the offset is omitted and counts as 0: 1000 kg/m3 times 0.001 is shown as 1 g/cm3.
  const Element* gcm3 = declared["kg/m3"]["g/cm3"];
  ASSERT_NE(gcm3, nullptr);
  EXPECT_EQ(toDouble(gcm3->at("factor")), 0.001);
  EXPECT_FALSE(gcm3->has("offset"));
}

TEST_F(ModelDescriptionFile, ModelStructureListsEveryUnknownInOrder) {
  const int n = static_cast<int>(variables().size());
  std::vector<int> expectedOutputs, expectedDerivatives, expectedInitial;
  std::set<int> states;
  // The states are gathered in a pass of their own, because a state carries no mark itself: it is
  // known only from the derivative that refers to it, which may come later in the list.
  for (int i = 1; i <= n; ++i) {
    const Element& t = typeOf(variable(i));
    if (t.has("derivative")) {
      // The derivative attribute stands on the derivative and holds the 1-based index of its
      // state, not a value reference.
      const int s = std::stoi(t.at("derivative"));
      states.insert(s);
      expectedDerivatives.push_back(i);
      EXPECT_EQ(variability(variable(s)), "continuous");
      EXPECT_EQ(variable(i).at("name"), "der(" + variable(s).at("name") + ")");
    }
  }
  for (int i = 1; i <= n; ++i) {
    const Element& v = variable(i);
    const std::string c = causality(v), init = v.at("initial");
    if (c == "output") expectedOutputs.push_back(i);
    const bool computed = init == "approx" || init == "calculated";
    const bool stateOrDerivative = states.count(i) || typeOf(v).has("derivative");
    // The FMI 2.0 rule for InitialUnknowns: computed outputs, calculated parameters, and states or
    // derivatives that are computed. A state with initial exact is left out, as its start value is
    // already known.
    if ((c == "output" && computed) || c == "calculatedParameter" ||
        (stateOrDerivative && computed)) {
      expectedInitial.push_back(i);
    }
  }
  auto listed = [](const char* list) {
    std::vector<int> out;
    for (const Element& u : structure(list)) {
      EXPECT_EQ(u.name, "Unknown");
      out.push_back(std::stoi(u.at("index")));
    }
    return out;
  };
  // Vectors are compared, not sets, so each list must be complete, free of extras and in ascending
  // index order.
  EXPECT_EQ(listed("Outputs"), expectedOutputs);
  EXPECT_EQ(listed("Derivatives"), expectedDerivatives);
  EXPECT_EQ(listed("InitialUnknowns"), expectedInitial);
  EXPECT_EQ(expectedOutputs, (std::vector<int>{indexOf("Tout"), indexOf("heatFlow")}));
  EXPECT_EQ(states, (std::set<int>{indexOf("Paroi3.Tp[1]"), indexOf("solarCollector.Tglass[1]")}));
  // Made up of 178 calculated parameters, 2 outputs, 2 states and 2 derivatives.
  EXPECT_EQ(expectedInitial.size(), 184u);
}

// Dependencies may name only knowns: the states at communication points and
// in continuous time, the variables with initial exact in initialization.
TEST_F(ModelDescriptionFile, DependenciesNameOnlyKnownsInAscendingOrder) {
  std::set<int> states;
  for (const Element& v : variables()) {
    if (typeOf(v).has("derivative")) states.insert(std::stoi(typeOf(v).at("derivative")));
  }
  for (const char* list : {"Outputs", "Derivatives", "InitialUnknowns"}) {
    for (const Element& u : structure(list)) {
      SCOPED_TRACE(std::string(list) + " " + variable(std::stoi(u.at("index"))).at("name"));
      // An omitted list means in FMI that the unknown may depend on every known, while an empty
      // one means that it depends on none. The attribute therefore has to be present even when
      // there is nothing to name.
      ASSERT_TRUE(u.has("dependencies"));
      EXPECT_FALSE(u.has("dependenciesKind"));
      const std::vector<int> deps = indexes(u);
      // Looks for a neighbouring pair whose left index is greater than or equal to the right one,
      // so duplicates are refused as well: 3 5 5 is caught at the second 5.
      EXPECT_TRUE(std::adjacent_find(deps.begin(), deps.end(), std::greater_equal<int>()) ==
                  deps.end())
          << "not ascending";
      for (int d : deps) {
        // The range is asserted first because variable(d) below would throw for an index outside
        // the list.
        ASSERT_GE(d, 1);
        ASSERT_LE(d, static_cast<int>(variables().size()));
        if (std::string(list) == "InitialUnknowns") {
          EXPECT_EQ(variable(d).at("initial"), "exact") << variable(d).at("name");
        } else {
          EXPECT_TRUE(states.count(d)) << variable(d).at("name");
        }
      }
    }
  }
}

TEST_F(ModelDescriptionFile, DependenciesFollowTheEquations) {
  // Turns the indexes of one unknown into names, so the expectations do not depend on positions.
  // An unknown missing from the list records a failure, which keeps it apart from one that is
  // listed with no dependencies.
  auto dependencyNames = [](const char* list, const std::string& name) {
    std::set<std::string> names;
    for (const Element& u : structure(list)) {
      if (std::stoi(u.at("index")) != indexOf(name)) continue;
      for (int d : indexes(u)) names.insert(variable(d).at("name"));
      return names;
    }
    ADD_FAILURE() << name << " is not in " << list;
    return names;
  };
  using Names = std::set<std::string>;
  const Names states = {"Paroi3.Tp[1]", "solarCollector.Tglass[1]"};
  EXPECT_EQ(dependencyNames("Outputs", "Tout"), states);
  // Unlike Tout, heatFlow depends on one state alone, so listing both states for every output
  // would fail here.
  EXPECT_EQ(dependencyNames("Outputs", "heatFlow"), Names{"Paroi3.Tp[1]"});
  EXPECT_EQ(dependencyNames("Derivatives", "der(Paroi3.Tp[1])"), states);
  EXPECT_EQ(dependencyNames("Derivatives", "der(solarCollector.Tglass[1])"), states);

  EXPECT_EQ(dependencyNames("InitialUnknowns", "Paroi3.dM"),
            (Names{"L", "Paroi3.D", "Paroi3.e", "Paroi3.ntubes", "Paroi3.rhow"}));
  EXPECT_EQ(dependencyNames("InitialUnknowns", "solarCollector.Tatm"), Names{"Tatm"});
  // Each table row feeds two parameters: column 1 goes to Rayonnement.Tu and column 2 to
  // Rayonnement.Ty, so row 2 must not show up under any other index.
  EXPECT_EQ(dependencyNames("InitialUnknowns", "Rayonnement.Tu[2]"), Names{"Rayonnement.Table[2,1]"});
  EXPECT_EQ(dependencyNames("InitialUnknowns", "Rayonnement.Ty[2]"), Names{"Rayonnement.Table[2,2]"});
  EXPECT_EQ(dependencyNames("InitialUnknowns", "$cse6"),
            (Names{"solarCollector.DGlass", "solarCollector.DTube"}));
  // Bound to constants: present and empty.
  EXPECT_EQ(dependencyNames("InitialUnknowns", "NSection"), Names{});
  EXPECT_EQ(dependencyNames("InitialUnknowns", "solarCollector.steady_state"), Names{});

  // The steady state couples everything through system 33, but neither the
  // time table nor the parameters that steady state leaves unused.
  const Names glass = dependencyNames("InitialUnknowns", "solarCollector.Tglass[1]");
  for (const char* used : {"rad", "Tatm", "angle", "L", "heatSource.T0[1]", "Paroi3.lambda",
                           "solarCollector.EpsTube", "solarCollector.cp_glass"}) {
    EXPECT_TRUE(glass.count(used)) << used;
  }
  for (const char* unused : {"Paroi3.T0", "solarCollector.T0", "heatSource.W0[1]",
                             "Rayonnement.Table[1,1]", "Rayonnement.Table[1,2]"}) {
    EXPECT_FALSE(glass.count(unused)) << unused;
  }
  // The names above are samples, 8 that must be present and 5 that must be absent. The total of 28
  // catches a dependency gained or lost among the others.
  EXPECT_EQ(glass.size(), 28u);
  for (const char* coupled : {"Paroi3.Tp[1]", "Tout", "heatFlow"}) {
    // The whole sets are compared: what influences one of these coupled unknowns at the steady
    // state must be listed for the others too.
    EXPECT_EQ(dependencyNames("InitialUnknowns", coupled), glass) << coupled;
  }
}

}  // namespace
