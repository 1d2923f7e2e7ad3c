/*
 * Checks the reader that turns a model's JSON info file into equation names, function names and
 * profiling block numbers, with well-formed documents, malformed ones and files that cannot be
 * read. A typical test writes a document into a temporary directory, wraps its path in an
 * InfoRecord, loads it with modelInfoInit or through a getter, and compares what the getters
 * return. The equation and function counts given to InfoRecord are part of the input, because the
 * reader expects exactly that many entries. Error output is compared as exact text, so the small
 * document many cases are edited from and the expected messages have to change together.
 */
#include "simulation/model_info.h"

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#endif
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "simulation/options.h"
#include "tests/support/capture.h"
#include "tests/support/comma_locale.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/file_util.h"

using vux_test::CommaLocale;
using vux_test::stderrOf;
using vux_test::stdoutOf;

namespace {

// An info-file record as the model's data set-up leaves it; released like the
// simulation data releases it.
struct InfoRecord {
  ModelInfoFile file{};
  // The name is duplicated because the record owns it: a refused or absent file makes the reader
  // set fileName to null, and releasing is left to modelInfoDeinit.
  InfoRecord(const std::string& path, int nEquations, int nFunctions) {
    file.fileName = strdup(path.c_str());
    file.nEquations = nEquations;
    file.nFunctions = nFunctions;
  }
  // Some tests have already called modelInfoDeinit or had the load refused, so this has to work on
  // a record whose pointers are null.
  ~InfoRecord() { modelInfoDeinit(&file); }
  InfoRecord(const InfoRecord&) = delete;
  InfoRecord& operator=(const InfoRecord&) = delete;
};

// Joins the names with '|'. Dummies have numVar -1 and real equations without names 0; in both
// cases the loop does not run and vars, which is null then, is not touched.
std::string names(const EquationInfo& eq) {
  std::string out;
  for (int i = 0; i < eq.numVar; ++i) {
    if (i > 0) out += '|';
    out += eq.vars[i];
  }
  return out;
}

// The layout the model's info file has: equation 0, then 1 to 252 in the
// member forms the reader keeps, with whitespace between the tokens.
std::string modelDocument() {
  // Entries here replace the generated equation of the same number. Equation 8 mixes tabs, blanks
  // and line ends into its list, and its first name holds two backslashes that must come back
  // unchanged. Equations 33, 50 and 100 carry the tags that ProfilingBlocksOfSystems expects to be
  // counted as systems.
  std::map<int, std::string> special = {
      {0, R"({"eqIndex":0,"tag":"dummy"})"},
      // Members out of order or not in their exact form are skipped, not kept.
      {4, R"({"eqIndex":4,"section":"initial","parent":2,"defines":["lost"]})"},
      {5, R"({"eqIndex":5,"section":"regular","equation":["x"],"defines":["lost"]})"},
      {6, R"({"eqIndex":6,"defines" :["lost"]})"},
      {7, R"({"eqIndex":7,"defines":[],"uses":[]})"},
      {8, "{\"eqIndex\" :\t8,\"defines\":[ \"a\\\\b\" ,\r\n\"c\"\t]}"},
      {33, R"({"eqIndex":33,"parent":0,"section":"initial","tag":"system","display":"non-linear",)"
           R"("unknowns":1,"defines":["solarCollector.Tglass[1]"],"equation":[[34,35]],)"
           R"("source":{"info":{"file":"Plenwick.mo","lineStart":12,"lineEnd":12}}})"},
      {34, R"({"eqIndex":34,"parent":33,"section":"initial","tag":"residual","defines":[]})"},
      {50, R"({"eqIndex":50,"section":"regular","tag":"tornsystem","defines":["p","q","r"]})"},
      {100, R"({"eqIndex":100,"tag":"system","display":"linear","defines":["s"]})"},
  };
  std::string doc =
      "{\r\n\t\"format\" : \"Transformational debugger info\",\n\"version\":1,\n"
      R"("info":{"name":"Plenwick.Corrindel","description":"solar \"collector\""},)"
      "\n"
      R"("variables":{"Paroi3.Tp[1]":{"comment":"","kind":"state","type":"Real","unit":"K",)"
      R"("source":{"info":{"file":"Plenwick.mo","lineStart":3,"lineEnd":3}}},)"
      R"("time":{"kind":"independent","nominal":1e0,"min":-1.7976931348623157E+308}},)"
      "\n\"equations\":[";
  const char* separators[] = {",\n", ",\r\n\t", " , "};
  // 253 equations are numbered 0 to 252, matching the count the tests pass to InfoRecord; changing
  // one without the other makes the load fail. k % 3 rotates the separators, so commas appear with
  // different whitespace around them.
  for (int k = 0; k < 253; ++k) {
    if (k > 0) doc += separators[k % 3];
    auto found = special.find(k);
    if (found != special.end()) {
      doc += found->second;
      continue;
    }
    // An ordinary equation, such as 12, defines the single name v.12. Members after defines, with
    // a negative fraction and exponent in lineEnd, are there to be skipped.
    const std::string n = std::to_string(k);
    doc += R"({"eqIndex":)" + n + R"(,"section":"regular","tag":"assign","defines":["v.)" + n +
           R"("],"uses":["time"],"equation":["v.)" + n + R"( = 2.5 * time"],)" +
           R"("source":{"info":{"file":"Plenwick.mo","lineStart":)" + n +
           R"(,"lineEnd":-1.25e-1}}})";
  }
  doc +=
      "],\n\"functions\":[\"Vastrel.Functions.LinearInterpolation\",\t"
      "\"Vastrel.Functions.Utilities.LinearInterpolation\\\"i\"]\n}\ntrailing text is not read";
  return doc;
}

class ModelInfoTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char templ[] = "/tmp/vux-info-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    jex_setThreadData(&td_);
  }
  void TearDown() override {
    std::error_code ec;
    EXPECT_GT(std::filesystem::remove_all(dir_, ec), 0u) << ec.message();
    RuntimeTest::TearDown();
  }

  std::string write(const std::string& content, const std::string& name = "info.json") {
    const std::string path = dir_ + "/" + name;
    // Binary mode keeps the carriage returns and line feeds of the document as they are. Writing
    // to a name again replaces the earlier file, which the loops over cases rely on.
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    return path;
  }

  ThreadData td_{};
  std::string dir_;
};

TEST_F(ModelInfoTest, ReadsTheModelsInfoFile) {
  InfoRecord info(write(modelDocument()), 253, 2);
  std::string err = stderrOf([&] { EXPECT_EQ(modelInfoInit(&info.file), 0); });
  EXPECT_EQ(err, "");
  // The file's text is gone after a successful load, so the names read below cannot depend on it.
  EXPECT_EQ(info.file.text, nullptr);
  EXPECT_EQ(info.file.length, 0u);
  ASSERT_NE(info.file.fileName, nullptr);
  EXPECT_EQ(info.file.nProfileBlocks, 0);

  struct Case {
    int index;
    int numVar;
    std::string names;
  };
  const Case cases[] = {
      {0, 0, ""},         {1, 1, "v.1"},
      {4, 0, ""},  // section before parent
      {5, 0, ""},  // an unknown member before defines
      {6, 0, ""},  // a blank before the colon
      {7, 0, ""},  // empty list
      {8, 2, "a\\\\b|c"}, {33, 1, "solarCollector.Tglass[1]"},
      {50, 3, "p|q|r"},   {252, 1, "v.252"},
  };
  for (const Case& c : cases) {
    EquationInfo eq = modelInfoGetEquation(&info.file, c.index);
    EXPECT_EQ(eq.id, c.index);
    EXPECT_EQ(eq.profileBlockIndex, 0) << c.index;
    EXPECT_EQ(eq.numVar, c.numVar) << c.index;
    EXPECT_EQ(names(eq), c.names) << c.index;
    if (c.numVar == 0) {
      EXPECT_EQ(eq.vars, nullptr) << c.index;
    }
  }

  FunctionInfo first = modelInfoGetFunction(&info.file, 0);
  FunctionInfo second = modelInfoGetFunction(&info.file, 1);
  EXPECT_EQ(first.id, 0);
  EXPECT_STREQ(first.name, "Vastrel.Functions.LinearInterpolation");
  EXPECT_EQ(second.id, 1);
  // Raw bytes between the quotes: the escaped quote does not end the name.
  EXPECT_STREQ(second.name, "Vastrel.Functions.Utilities.LinearInterpolation\\\"i");
  EXPECT_STREQ(second.info.filename, "");
  EXPECT_EQ(second.info.lineStart, 0);
  EXPECT_EQ(second.info.colEnd, 0);
}

// Equation k defines the names of `defines[k]`.
std::string documentDefining(const std::vector<std::vector<std::string>>& defines) {
  // Names go in without escaping, so they must not contain quotes or backslashes. The function
  // list is empty, which requires a function count of 0.
  std::string doc =
      "{\"format\":\"Transformational debugger info\",\"version\":1,\"info\":{},"
      "\"variables\":{},\"equations\":[";
  for (size_t k = 0; k < defines.size(); ++k) {
    if (k > 0) doc += ",";
    doc += R"({"eqIndex":)" + std::to_string(k) + R"(,"defines":[)";
    for (size_t i = 0; i < defines[k].size(); ++i) {
      if (i > 0) doc += ",";
      doc += "\"" + defines[k][i] + "\"";
    }
    doc += "]}";
  }
  return doc + "],\"functions\":[]}";
}

// The names of many equations share blocks of storage: lists that fill
// several blocks, and one name longer than a block, all come back whole.
TEST_F(ModelInfoTest, NamesOfManyEquationsComeBackWhole) {
  std::vector<std::vector<std::string>> defines(60);
  for (size_t k = 1; k < defines.size(); ++k) {
    // Equation k gets k % 4 names: equation 5 one name of 105 letters plus its number, equation 7
    // three of 107 letters, equation 8 none. That makes ninety names of more than 100 bytes,
    // before equation 30 is replaced.
    for (size_t i = 0; i < k % 4; ++i) {
      defines[k].push_back(std::string(100 + k, static_cast<char>('a' + i)) + std::to_string(k));
    }
  }
  // The 20000-byte name sits between two short ones, so damage to its neighbours would show.
  defines[30] = {"before", std::string(20000, 'L'), "after"};
  InfoRecord info(write(documentDefining(defines)), static_cast<int>(defines.size()), 0);
  ASSERT_EQ(modelInfoInit(&info.file), 0);
  for (size_t k = 0; k < defines.size(); ++k) {
    const EquationInfo eq = modelInfoGetEquation(&info.file, static_cast<int>(k));
    ASSERT_EQ(eq.numVar, static_cast<int32_t>(defines[k].size())) << k;
    for (size_t i = 0; i < defines[k].size(); ++i) EXPECT_EQ(eq.vars[i], defines[k][i]) << k;
  }
}

TEST_F(ModelInfoTest, EquationNumberMustMatchItsPosition) {
  std::string doc = modelDocument();
  // 13 is the length of the text replaced. The comma in the pattern keeps it from matching
  // equations 40 to 49.
  doc.replace(doc.find("{\"eqIndex\":4,"), 13, "{\"eqIndex\":5,");
  InfoRecord info(write(doc), 253, 2);
  int result = 0;
  const std::string err = stderrOf([&] { result = modelInfoInit(&info.file); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(err, "Got number 5.000000, expected: 4.000000\n");
}

TEST_F(ModelInfoTest, OutOfRangeNumbersGiveTheDummies) {
  InfoRecord info(write(modelDocument()), 253, 2);
  ASSERT_EQ(modelInfoInit(&info.file), 0);
  for (int index : {-1, 254, 100000}) {
    EXPECT_EQ(modelInfoGetEquation(&info.file, index).numVar, -1) << index;
  }
  for (int index : {-1, 2}) {
    EXPECT_EQ(modelInfoGetFunction(&info.file, index).id, -1) << index;
  }
}

// modelInfoInit is not called here: the first getter loads the file itself. Each getter gets a
// fresh record, because a lookup after an earlier load would not show this.
TEST_F(ModelInfoTest, GettersParseOnDemand) {
  InfoRecord info(write(modelDocument()), 253, 2);
  EXPECT_EQ(names(modelInfoGetEquation(&info.file, 33)), "solarCollector.Tglass[1]");
  modelInfoDeinit(&info.file);
  EXPECT_EQ(info.file.fileName, nullptr);
  EXPECT_EQ(info.file.equations, nullptr);
  EXPECT_EQ(info.file.functions, nullptr);

  InfoRecord again(write(modelDocument()), 253, 2);
  EXPECT_STREQ(modelInfoGetFunction(&again.file, 0).name, "Vastrel.Functions.LinearInterpolation");
}

// An absent file is not an error: the load returns 0 without output and clears fileName. From then
// on the lookups give dummies, even once a file of that name exists.
TEST_F(ModelInfoTest, MissingFileMeansNoNamesAndNoFurtherLookups) {
  const std::string path = dir_ + "/absent_info.json";
  InfoRecord info(path, 253, 2);
  std::string err = stderrOf([&] { EXPECT_EQ(modelInfoInit(&info.file), 0); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(info.file.fileName, nullptr);

  write(modelDocument(), "absent_info.json");  // appears too late
  EquationInfo eq = modelInfoGetEquation(&info.file, 33);
  EXPECT_EQ(eq.id, -1);
  EXPECT_EQ(eq.profileBlockIndex, 0);
  EXPECT_EQ(eq.numVar, -1);
  EXPECT_EQ(eq.vars, nullptr);
  FunctionInfo fn = modelInfoGetFunction(&info.file, 0);
  EXPECT_EQ(fn.id, -1);
  EXPECT_STREQ(fn.name, "");
  EXPECT_STREQ(fn.info.filename, "");
  EXPECT_EQ(modelInfoGetEquationIndexByProfileBlock(&info.file, 1).numVar, -1);
  EXPECT_EQ(info.file.equations, nullptr);
}

TEST_F(ModelInfoTest, InputPathOptionPrefixesTheName) {
  write(modelDocument());
  // The record's name is relative and the prefix has no trailing slash, so the reader has to join
  // the two. The flag holds a pointer into dir_, which must stay unchanged until the lookup is
  // done.
  vux_flag[FLAG_INPUT_PATH] = 1;
  vux_flagValue[FLAG_INPUT_PATH] = dir_.c_str();
  InfoRecord info("info.json", 253, 2);
  EXPECT_EQ(modelInfoInit(&info.file), 0);
  EXPECT_EQ(names(modelInfoGetEquation(&info.file, 50)), "p|q|r");
}

// Two equations and one function, so records for it use the counts 2 and 1. The info value holds
// an array, numbers and an escaped quote for the part of the reader that skips. Tests find their
// edit points by searching this exact text.
const char* const kSmall =
    R"({"format":"Transformational debugger info","version":1,"info":{"a":[1,-2.5e3,"s\"q"]},)"
    R"("variables":{},"equations":[{"eqIndex":0},{"eqIndex":1,"defines":["x"]}],)"
    R"("functions":["f"]})";

// Changes the first match. A missing pattern fails the test and returns the text unchanged, since
// std::string::replace would throw at npos.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Malformed {
  std::string document;
  std::string message;
};

std::vector<Malformed> malformedDocuments() {
  const std::string small = kSmall;
  // The text is cut just after the 7 characters of "info": and goes on with 300 open brackets,
  // more than the 255 that NestingUpToTheBoundIsAccepted gets through.
  const std::string nested = small.substr(0, small.find("\"info\":") + 7) + std::string(300, '[');
  // Messages quote up to 20 bytes from where reading stopped. With version 10 the reader matches
  // the 1, then wants a comma and reports from the 0 on; the quoted text up to "-2." is exactly 20
  // bytes. Near the end of the document the quote is shorter, or empty when nothing is left.
  return {
      {"[]", "Expected '{', got: []\n"},
      {replaced(small, "\"version\":1,", "\"version\":10,"),
       "Expected ',', got: 0,\"info\":{\"a\":[1,-2.\n"},
      {replaced(small, "\"version\":1,", "\"version\":2,"),
       "Expected '1', got: 2,\"info\":{\"a\":[1,-2.\n"},
      {replaced(small, "\"version\":1,", "\"version\" 1,"),
       "Expected ':', got: 1,\"info\":{\"a\":[1,-2.\n"},
      {replaced(small, "debugger info", "debugger"),
       "JSON string value Transformational debugger info expected, got: \"Transformational de\n"},
      {replaced(small, "\"variables\"", "\"vars\""),
       "JSON string value variables expected, got: \"vars\":{},\"equations\n"},
      {replaced(small, "\"equations\":[", "\"equations\":{"),
       "Expected '[', got: {{\"eqIndex\":0},{\"eqI\n"},
      {replaced(small, "{\"eqIndex\":1,", "{\"eqIndex\":5,"),
       "Got number 5.000000, expected: 1.000000\n"},
      {replaced(small, "{\"eqIndex\":1,", "{\"eqIndex\":\"1\","),
       "Expected number, got: \"1\",\"defines\":[\"x\"]}\n"},
      {replaced(small, ",{\"eqIndex\":1,\"defines\":[\"x\"]}", ""),
       "Expected ',', got: ],\"functions\":[\"f\"]}\n"},
      {replaced(small, "[\"x\"]}]", "[\"x\"]},{\"eqIndex\":2}]"),
       "Expected ']', got: ,{\"eqIndex\":2}],\"fun\n"},
      {replaced(small, "[\"x\"]", "[1]"), "Expected '\"', got: 1]}],\"functions\":[\"f\n"},
      {replaced(small, "[\"x\"]}", "[\"x\"}"), "Expected ']', got: }],\"functions\":[\"f\"]\n"},
      {replaced(small, "[\"f\"]", "[]"), "Expected '\"', got: ]}\n"},
      {small.substr(0, small.size() - 1), "Expected '}', got: \n"},
      {small.substr(0, small.size() - 1) + "x", "Expected '}', got: x\n"},
      {small.substr(0, small.find("\"defines\":[\"x") + 13), "Expected '\"', got: \n"},
      // The skipper's own messages.
      {small.substr(0, small.find("s\\\"q")), "Found end of file, expected end of string"},
      {small.substr(0, small.find("s\\\"q") + 2), "Found end of file, expected end of string"},
      {replaced(small, "-2.5e3", "-x"), "Not a number, got -x,\"s\\\"q\"]},\"variabl\n"},
      {replaced(small, "1,-2.5e3", "1 -2.5e3"),
       "JSON array expected ',' or ']', got: -2.5e3,\"s\\\"q\"]},\"var\n"},
      {replaced(small, "{\"a\":[", "{\"a\" ["),
       "JSON object expected ':', got: [1,-2.5e3,\"s\\\"q\"]},\"\n"},
      {replaced(small, "\"s\\\"q\"]}", "\"s\\\"q\"] \"b\":2}"),
       "JSON object expected ',' or '}', got: \"b\":2},\"variables\":{\n"},
      {replaced(small, "{\"a\":[1,-2.5e3,\"s\\\"q\"]}", "null"),
       "JSON value expected, got: null,\"variables\":{},\n"},
      {replaced(small, "{\"eqIndex\":1,\"defines\":[\"x\"]}", "{\"eqIndex\":1,\"x\":1"),
       "JSON object expected ',' or '}', got: ],\"functions\":[\"f\"]}\n"},
      // Nesting beyond the bound is refused before it can exhaust the stack.
      {nested, "JSON value nested too deeply, got: [[[[[[[[[[[[[[[[[[[[\n"},
  };
}

TEST_F(ModelInfoTest, MalformedFileIsRefusedWithItsMessage) {
  for (const Malformed& c : malformedDocuments()) {
    InfoRecord info(write(c.document), 2, 1);
    int result = 0;
    std::string err = stderrOf([&] { result = modelInfoInit(&info.file); });
    EXPECT_EQ(result, -1) << c.document;
    EXPECT_EQ(err, c.message) << c.document;
    // Nothing is kept; the getters answer with dummies and do not parse again.
    EXPECT_EQ(info.file.fileName, nullptr);
    EXPECT_EQ(info.file.text, nullptr);
    EXPECT_EQ(info.file.equations, nullptr);
    EXPECT_EQ(info.file.functions, nullptr);
    err = stderrOf([&] { EXPECT_EQ(modelInfoGetEquation(&info.file, 1).numVar, -1); });
    EXPECT_EQ(err, "");
  }
}

// A heap copy of `text` without terminator, followed by bytes that are not
// part of it: visible as "Z" in what the reader prints should it read on, and
// poisoned for the address sanitizer.
char* unterminatedCopy(const std::string& text) {
  constexpr size_t kTail = 32;
  // The buffer comes from malloc and the tests do not free it: it passes to the record with
  // file.text, which is null again after the load.
  char* copy = static_cast<char*>(malloc(text.size() + kTail));
  memcpy(copy, text.data(), text.size());
  memset(copy + text.size(), 'Z', kTail);
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(copy + text.size(), kTail);
#endif
  return copy;
}

TEST_F(ModelInfoTest, ParseStaysInsideAnUnterminatedText) {
  for (const Malformed& c : malformedDocuments()) {
    InfoRecord info(write(c.document), 2, 1);
    // The same document is also on disk, but the load starts with the text already in place, where
    // length alone marks the end. The messages must equal those of the file case, so a stray Z
    // would show.
    info.file.text = unterminatedCopy(c.document);
    info.file.length = c.document.size();
    int result = 0;
    std::string err = stderrOf([&] { result = modelInfoInit(&info.file); });
    EXPECT_EQ(result, -1) << c.document;
    EXPECT_EQ(err, c.message) << c.document;
    EXPECT_EQ(info.file.text, nullptr);
  }
  InfoRecord valid(write(kSmall), 2, 1);
  valid.file.text = unterminatedCopy(kSmall);
  valid.file.length = strlen(kSmall);
  EXPECT_EQ(modelInfoInit(&valid.file), 0);
  EXPECT_EQ(names(modelInfoGetEquation(&valid.file, 1)), "x");
}

// Every number is read as strtod reads it: the integers the generator
// writes, and the forms where strtod reads on past the digits.
TEST_F(ModelInfoTest, NumbersAreReadAsStrtodReadsThem) {
  struct Case {
    std::string eqIndex;  // of equation 1
    std::string message;  // empty: accepted
  };
  // 10e-1 equals 1 and is accepted like the plain digit. 12345678901234567 lies midway between two
  // doubles, ending in 566 and 568, because they are 2 apart at this size; the tie goes to the
  // even one, 568. In 1x the number is read as 1, and the x then fails as a missing separator.
  const Case cases[] = {
      {"1", ""},
      {"01", ""},
      {"1.0", ""},
      {"1e0", ""},
#ifndef _WIN32
      // The Windows C run time's strtod reads no hexadecimal numbers.
      {"0x1", ""},
#endif
      {"10e-1", ""},
      {"000000000000001", ""},
      {"0000000000000001", ""},
      {"-1", "Got number -1.000000, expected: 1.000000\n"},
      {"1.5", "Got number 1.500000, expected: 1.000000\n"},
#ifndef _WIN32
      {"0x10", "Got number 16.000000, expected: 1.000000\n"},
#endif
      {"999999999999999", "Got number 999999999999999.000000, expected: 1.000000\n"},
      // Beyond 2^53: the nearest double, as strtod rounds.
      {"12345678901234567", "Got number 12345678901234568.000000, expected: 1.000000\n"},
      {"1x", "JSON object expected ',' or '}', got: x,\"defines\":[\"x\"]}],\n"},
  };
  for (const Case& c : cases) {
    const std::string document =
        replaced(kSmall, "{\"eqIndex\":1,", "{\"eqIndex\":" + c.eqIndex + ",");
    InfoRecord info(write(document), 2, 1);
    int result = 0;
    const std::string err = stderrOf([&] { result = modelInfoInit(&info.file); });
    EXPECT_EQ(result, c.message.empty() ? 0 : -1) << c.eqIndex;
    EXPECT_EQ(err, c.message) << c.eqIndex;
  }

  // Skipped numbers of every form, and minus zero as the first equation.
#ifdef _WIN32
  const std::string hexadecimal;
#else
  // The piece brings its own comma, so the list stays well formed whether or not the hexadecimal
  // number is in it.
  const std::string hexadecimal = "0x1F,";
#endif
  const std::string numbers = "[" + hexadecimal + "1e5,-0,007,12345678901234567890,-12,9.,";
  // -0 compares equal to 0, so it is accepted as the number of equation 0.
  const std::string skipped =
      replaced(replaced(kSmall, "[1,-2.5e3,", numbers), "{\"eqIndex\":0}", "{\"eqIndex\":-0}");
  InfoRecord info(write(skipped), 2, 1);
  const std::string err = stderrOf([&] { EXPECT_EQ(modelInfoInit(&info.file), 0); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(names(modelInfoGetEquation(&info.file, 1)), "x");
}

// A backslash takes the next byte with it: a quote after an even run of
// backslashes ends the string, after an odd run it does not. The function
// names, raw bytes between the quotes, show where each string ended.
TEST_F(ModelInfoTest, StringsEndAtTheFirstQuoteThatNoBackslashTakes) {
  struct Case {
    std::string functions;
    std::string first;
    std::string second;
  };
  const Case cases[] = {
      {R"(["a\\\\","b"])", R"(a\\\\)", "b"},
      {R"(["a\\","b"])", R"(a\\)", "b"},
      {R"(["a\"b","c"])", R"(a\"b)", "c"},
      {R"(["\\\"q","c"])", R"(\\\"q)", "c"},
      {R"(["\\\\\"q\\","c\""])", R"(\\\\\"q\\)", R"(c\")"},
      {R"(["", "\\"])", "", R"(\\)"},
      // Strings are searched sixteen bytes a step: a backslash ending one
      // step takes the quote that begins the next, and the ends of longer
      // strings lie in later steps.
      {R"(["aaaaaaaaaaaaaaa\"b","c"])", R"(aaaaaaaaaaaaaaa\"b)", "c"},
      {R"(["aaaaaaaaaaaaaaaa","c"])", "aaaaaaaaaaaaaaaa", "c"},
      {R"(["0123456789abcdef0123456789abcdef\\","c"])", R"(0123456789abcdef0123456789abcdef\\)",
       "c"},
  };
  for (const Case& c : cases) {
    // The skipper meets the same strings in the info member.
    const std::string document =
        replaced(replaced(kSmall, "[\"f\"]", c.functions), "\"s\\\"q\"", c.functions);
    InfoRecord info(write(document), 2, 2);
    const std::string err = stderrOf([&] { EXPECT_EQ(modelInfoInit(&info.file), 0); });
    EXPECT_EQ(err, "") << c.functions;
    EXPECT_STREQ(modelInfoGetFunction(&info.file, 0).name, c.first.c_str()) << c.functions;
    EXPECT_STREQ(modelInfoGetFunction(&info.file, 1).name, c.second.c_str()) << c.functions;
  }
  // The last quote is taken by the single backslash in the first text and by the third one in the
  // second, so both documents end while the string is still open.
  for (const std::string& open : {std::string(R"("a\")"), std::string(R"("a\\\)")}) {
    InfoRecord info(write(replaced(kSmall, "[\"f\"]}", "[" + open)), 2, 1);
    const std::string err = stderrOf([&] { EXPECT_EQ(modelInfoInit(&info.file), -1); });
    EXPECT_EQ(err, "Found end of file, expected end of string") << open;
  }
}

TEST_F(ModelInfoTest, NestingUpToTheBoundIsAccepted) {
  const std::string small = kSmall;
  // 255 levels pass here and 300 are refused among the malformed documents, so the tests leave
  // open where between them the bound lies.
  const std::string deep = std::string(255, '[') + std::string(255, ']');
  InfoRecord info(write(replaced(small, "{\"a\":[1,-2.5e3,\"s\\\"q\"]}", deep)), 2, 1);
  EXPECT_EQ(modelInfoInit(&info.file), 0);
}

#ifndef _WIN32
// Pipes named by /dev/fd and Unix sockets have no Windows equivalent.
TEST_F(ModelInfoTest, FileThatCannotBeReadIsRefused) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The fixture's own write hides the POSIX function, hence the leading ::. Ten bytes fit into the
  // pipe, so the call does not block.
  ASSERT_EQ(::write(fds[1], kSmall, 10), 10);
  const std::string pipePath = "/dev/fd/" + std::to_string(fds[0]);
  InfoRecord fromPipe(pipePath, 2, 1);
  std::string err = stderrOf([&] { EXPECT_EQ(modelInfoInit(&fromPipe.file), -1); });
  EXPECT_EQ(err, "Failed to read file " + pipePath + ": Illegal seek\n");
  EXPECT_EQ(fromPipe.file.fileName, nullptr);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(ModelInfoTest, FileThatCannotBeOpenedIsRefused) {
  // A socket has a status but cannot be opened as a file, whoever asks.
  const std::string path = dir_ + "/info.sock";
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array; the strict comparison leaves room for the terminator that the
  // copy of size() + 1 bytes includes.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  InfoRecord info(path, 2, 1);
  const std::string err = stderrOf([&] { EXPECT_EQ(modelInfoInit(&info.file), -1); });
  EXPECT_EQ(err, "Failed to open file " + path + " for reading: No such device or address\n");
  EXPECT_EQ(info.file.fileName, nullptr);
  close(sock);
}
#endif

TEST_F(ModelInfoTest, ProfilingBlocksOfSystems) {
  struct Case {
    int flag;
    int blocks;
    std::map<int, int> blockOf;  // equation -> profiling block
  };
  // With flag 1, equations 33, 50 and 100 get the blocks 0, 1 and 2, while the residual 34 and the
  // assignment 1 report 0 as well. A profileBlockIndex of 0 therefore does not tell the first
  // system from an equation without a block.
  const Case cases[] = {
      {0, 0, {{33, 0}, {50, 0}, {100, 0}, {1, 0}}},
      // Systems only: numbered in order from 0.
      {1, 3, {{33, 0}, {50, 1}, {100, 2}, {1, 0}, {34, 0}}},
      // Every equation from 1 on, numbered from 1.
      {2, 253, {{1, 1}, {33, 33}, {252, 252}}},
  };
  for (const Case& c : cases) {
    // The flag and the registered thread data are process-wide, so each case starts from a reset
    // and registers td_ again, as SetUp does.
    vux_test::resetProcessState();
    jex_setThreadData(&td_);
    measure_time_flag = c.flag;
    InfoRecord info(write(modelDocument()), 253, 2);
    ASSERT_EQ(modelInfoInit(&info.file), 0) << c.flag;
    EXPECT_EQ(info.file.nProfileBlocks, c.blocks) << c.flag;
    for (const auto& [index, block] : c.blockOf) {
      EXPECT_EQ(modelInfoGetEquation(&info.file, index).profileBlockIndex, block)
          << c.flag << " " << index;
    }
    // The system tag is taken as a marker, so it is not there for the kept names.
    EXPECT_EQ(names(modelInfoGetEquation(&info.file, 33)), "solarCollector.Tglass[1]");
  }
}

TEST_F(ModelInfoTest, EquationByProfilingBlock) {
  measure_time_flag = 1;
  InfoRecord info(write(modelDocument()), 253, 2);
  EXPECT_EQ(modelInfoGetEquationIndexByProfileBlock(&info.file, 1).id, 50);
  EXPECT_EQ(modelInfoGetEquationIndexByProfileBlock(&info.file, 2).id, 100);

  struct Case {
    int block;
    const char* message;
  };
  // The three blocks are 0, 1 and 2. Index 4 fails the range check; index 3 gets past it and is
  // reported by the search that finds no such equation.
  const Case cases[] = {
      {4, "Requested equation with profiler index 4, but we only have 3 such blocks"},
      {3, "Requested equation with profiler index 3, but could not find it!"},
  };
  for (const Case& c : cases) {
    bool completed = true;
    std::string out = stdoutOf([&] {
      completed = jex_protect(&td_, Protect::Both, kKeepStage, [&] {
        modelInfoGetEquationIndexByProfileBlock(&info.file, c.block);
      });
    });
    EXPECT_FALSE(completed) << c.block;
    EXPECT_EQ(out, std::string("assert            | debug   | ") + c.message + "\n");
  }
}

TEST_F(ModelInfoTest, NumbersAreReadWhateverTheHostsLocale) {
  CommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "cannot build a decimal-comma locale";
  // Under a decimal comma strtod would stop at the point in 1.0e0 and leave .0e0 behind, which the
  // reader would refuse as a missing separator. A plain 1 would not show this.
  InfoRecord info(write(replaced(kSmall, "{\"eqIndex\":1,", "{\"eqIndex\":1.0e0,")), 2, 1);
  std::string err = stderrOf([&] { EXPECT_EQ(modelInfoInit(&info.file), 0); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(names(modelInfoGetEquation(&info.file, 1)), "x");
}

}  // namespace
