/*
 * Passes XML text to parseModelDescription and checks what comes back: on success the fields and
 * the variables map, on refusal an empty result and the exact error string. Documents are mostly
 * literals or strings built here, but one test reads the description from the build tree, so the
 * FMU must have been built first. The two number tests share describedWith, whose line breaks fix
 * the line number in the expected messages. The timing test goes through secondsToParse, which
 * empties the error string before each parse so that "" afterwards means the text was accepted.
 */
#include "tools/model_description_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "tests/support/text.h"

namespace {

using vux_host::parseModelDescription;

// The first variable states no causality and the second does, so both the default "local" and a
// given value are covered. The identifiers of the two interface elements are read into separate
// fields although they are equal here.
TEST(ModelDescriptionReader, ReadsIdentityExperimentAndVariables) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<fmiModelDescription fmiVersion="2.0" modelName="A.B" guid="{g}" numberOfEventIndicators="0">
  <ModelExchange modelIdentifier="A_B"/>
  <CoSimulation modelIdentifier="A_B" canHandleVariableCommunicationStepSize="true"/>
  <DefaultExperiment startTime="0" stopTime="43800" tolerance="1e-06" stepSize="87.6"/>
  <ModelVariables>
    <ScalarVariable name="x[1]" valueReference="0" description="a &lt; b">
      <Real start="1"/>
    </ScalarVariable>
    <ScalarVariable name="n" valueReference="3" causality="parameter" variability="fixed">
      <Integer start="2"/>
    </ScalarVariable>
  </ModelVariables>
</fmiModelDescription>)";
  std::string error;
  auto md = parseModelDescription(xml, &error);
  // Fatal, because the lines below dereference md; the reader's message shows why it refused the
  // text.
  ASSERT_TRUE(md) << error;
  EXPECT_EQ(md->guid, "{g}");
  EXPECT_EQ(md->modelName, "A.B");
  EXPECT_EQ(md->modelIdentifierMe, "A_B");
  EXPECT_EQ(md->modelIdentifierCs, "A_B");
  EXPECT_EQ(md->stopTime, 43800);
  // This comparison is exact, so the text 87.6 must become the very double the compiler makes of
  // the literal. A conversion that is off in the last bit fails here.
  EXPECT_EQ(md->stepSize, 87.6);
  EXPECT_EQ(md->tolerance, 1e-6);
  // The count comes before the lookups because subscripting a standard map adds a missing key,
  // which would change the size and hide a variable that was not read.
  ASSERT_EQ(md->variables.size(), 2u);
  EXPECT_EQ(md->variables["x[1]"].valueReference, 0u);
  EXPECT_EQ(md->variables["x[1]"].type, "Real");
  EXPECT_EQ(md->variables["x[1]"].causality, "local");
  EXPECT_EQ(md->variables["n"].valueReference, 3u);
  EXPECT_EQ(md->variables["n"].type, "Integer");
  EXPECT_EQ(md->variables["n"].causality, "parameter");
}

// Comments stand before the root, among its children, around a whole variable and inside a
// variable. Reading any of them would show: as guid "{old}", as a model exchange identifier "Old",
// as a second variable "gone", or as type Integer for x.
TEST(ModelDescriptionReader, SkipsWhatCommentsHold) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- <fmiModelDescription guid="{old}"> -->
<fmiModelDescription fmiVersion="2.0" modelName="A.B" guid="{g}">
  <!-- <ModelExchange modelIdentifier="Old"/> -->
  <CoSimulation modelIdentifier="A_B"/>
  <DefaultExperiment startTime="0" stopTime="10"/>
  <ModelVariables>
    <!--
    <ScalarVariable name="gone" valueReference="9">
      <Real/>
    </ScalarVariable>
    -->
    <ScalarVariable name="x" valueReference="0"> <!-- <Integer/> -->
      <Real start="1"/>
    </ScalarVariable>
  </ModelVariables>
</fmiModelDescription>)";
  std::string error;
  auto md = parseModelDescription(xml, &error);
  ASSERT_TRUE(md) << error;
  EXPECT_EQ(md->guid, "{g}");
  // Absence has two forms: a missing interface element leaves an empty identifier, while a missing
  // stepSize leaves an empty optional, which a caller can tell from a step of 0.
  EXPECT_EQ(md->modelIdentifierMe, "");
  EXPECT_EQ(md->modelIdentifierCs, "A_B");
  EXPECT_EQ(md->stopTime, 10);
  EXPECT_EQ(md->stepSize, std::nullopt);
  ASSERT_EQ(md->variables.size(), 1u);
  EXPECT_EQ(md->variables["x"].type, "Real");
  // A comment that never ends hides the rest.
  EXPECT_FALSE(parseModelDescription("<!-- <fmiModelDescription guid=\"x\"/>", &error));
  EXPECT_EQ(error, "no fmiModelDescription element");
}

// The first text has the wrong root element. The second has the right one and fails further in, on
// a reference that is no number; that message names the variable and carries no line number.
TEST(ModelDescriptionReader, RefusesWhatIsNotAModelDescription) {
  std::string error;
  EXPECT_FALSE(parseModelDescription("<html/>", &error));
  EXPECT_EQ(error, "no fmiModelDescription element");
  EXPECT_FALSE(parseModelDescription(
      R"(<fmiModelDescription guid="x"><ModelVariables><ScalarVariable name="v" valueReference="z"/></ModelVariables></fmiModelDescription>)",
      &error));
  EXPECT_EQ(error, "variable 'v' has no valid valueReference");
}

TEST(ModelDescriptionReader, ReadsTheBuiltDescription) {
  const std::string xml = vux_test::readFile(VUX_BINARY_DIR "/fmu/modelDescription.xml");
  std::string error;
  auto md = parseModelDescription(xml, &error);
  ASSERT_TRUE(md) << error;
  size_t declared = 0;
  // Counts the opening tags by plain text search, independently of the reader. The blank after the
  // element name leaves out closing tags and longer names, and p + 1 moves the search past the
  // match just counted.
  for (size_t p = xml.find("<ScalarVariable "); p != std::string::npos;
       p = xml.find("<ScalarVariable ", p + 1)) {
    ++declared;
  }
  EXPECT_EQ(md->variables.size(), declared);
  EXPECT_EQ(md->modelName, "Plenwick.Corrindel");
  EXPECT_TRUE(md->stopTime.has_value());
  // An empty type would mean that the reader took a variable without finding the element inside it
  // that gives its type.
  for (const auto& [name, v] : md->variables) EXPECT_NE(v.type, "") << name;
}

// A description whose default experiment has stopTime `stop` and whose one
// variable has valueReference `vr`.
std::string describedWith(const std::string& stop, const std::string& vr) {
  return "<fmiModelDescription guid=\"{g}\">\n"
         "  <DefaultExperiment startTime=\"0\" stopTime=\"" + stop + "\"/>\n"
         "  <ModelVariables>\n"
         "    <ScalarVariable name=\"v\" valueReference=\"" + vr + "\"><Real/></ScalarVariable>\n"
         "  </ModelVariables>\n"
         "</fmiModelDescription>\n";
}

TEST(ModelDescriptionReader, ReadsNumbersInEveryFormTheSchemaAllows) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string stop;
    double expected;
  };
  // Blanks are tried both as literal characters and as references, because XML turns a literal tab
  // in an attribute into a space but keeps the tab that &#9; stands for; the reader has to strip
  // both. Digits may be missing on one side of the point, and leading zeros do not change the
  // value.
  const Case times[] = {
      {"43800", 43800},  {"+43800", 43800}, {" 43800 ", 43800}, {"\t43800\n", 43800},
      {"&#9;43800&#10;", 43800}, {"4.38e4", 43800}, {"4.38E+4", 43800}, {"43800.", 43800},
      {".5", 0.5},        {"-.5", -0.5},      {"+0.5e-0", 0.5},  {"0043800", 43800},
      {"INF", kInf},      {"-INF", -kInf},
  };
  for (const Case& c : times) {
    std::string error;
    auto md = parseModelDescription(describedWith(c.stop, "0"), &error);
    ASSERT_TRUE(md) << c.stop << ": " << error;
    // stopTime is an optional, and an empty one is unequal to any number, so this also fails when
    // the attribute was not read.
    EXPECT_EQ(md->stopTime, c.expected) << c.stop;
  }
  std::string error;
  // NaN is unequal to itself, so it cannot go into the table above, which compares with EXPECT_EQ.
  auto nan = parseModelDescription(describedWith("NaN", "0"), &error);
  ASSERT_TRUE(nan) << error;
  ASSERT_TRUE(nan->stopTime.has_value());
  EXPECT_TRUE(std::isnan(*nan->stopTime));

  struct Reference {
    std::string vr;
    unsigned int expected;
  };
  // 4294967295 is 2^32 - 1, the largest value 32 bits hold. A minus sign is accepted before zero,
  // since the value is still in range.
  const Reference references[] = {
      {"7", 7}, {"+7", 7}, {" 7 ", 7}, {"007", 7}, {"-0", 0}, {"4294967295", 4294967295u},
  };
  for (const Reference& c : references) {
    auto md = parseModelDescription(describedWith("1", c.vr), &error);
    ASSERT_TRUE(md) << c.vr << ": " << error;
    EXPECT_EQ(md->variables["v"].valueReference, c.expected) << c.vr;
  }
}

TEST(ModelDescriptionReader, RefusesNumbersTheSchemaDoesNot) {
  struct Case {
    std::string stop, vr;
    std::string error;
  };
  // Each row has one bad value and one good one, so the message can come from one place. Several
  // refused forms, such as inf, nan, Infinity and 0x10, are ones strtod takes. "Out of range" is
  // kept for well-formed numbers: 4294967296 is 2^32 and would wrap to 0, 18446744073709551617 is
  // 2^64 + 1 and would wrap to 1 even in 64 bits. 1.0 is no integer at all, so it gets the other
  // message.
  const Case cases[] = {
      {"inf", "0", "line 2: DefaultExperiment stopTime 'inf' is not a number"},
      {"+INF", "0", "line 2: DefaultExperiment stopTime '+INF' is not a number"},
      {"nan", "0", "line 2: DefaultExperiment stopTime 'nan' is not a number"},
      {"Infinity", "0", "line 2: DefaultExperiment stopTime 'Infinity' is not a number"},
      {"1,5", "0", "line 2: DefaultExperiment stopTime '1,5' is not a number"},
      {"0x10", "0", "line 2: DefaultExperiment stopTime '0x10' is not a number"},
      {"1e", "0", "line 2: DefaultExperiment stopTime '1e' is not a number"},
      {".", "0", "line 2: DefaultExperiment stopTime '.' is not a number"},
      {"", "0", "line 2: DefaultExperiment stopTime '' is not a number"},
      {"1 2", "0", "line 2: DefaultExperiment stopTime '1 2' is not a number"},
      {"++1", "0", "line 2: DefaultExperiment stopTime '++1' is not a number"},
      {"1e999", "0", "line 2: DefaultExperiment stopTime '1e999' is out of range"},
      {"1", "4294967296", "variable 'v' has a valueReference out of range: 4294967296"},
      {"1", "18446744073709551617",
       "variable 'v' has a valueReference out of range: 18446744073709551617"},
      {"1", "-1", "variable 'v' has a valueReference out of range: -1"},
      {"1", "1.0", "variable 'v' has no valid valueReference"},
      {"1", "0x1", "variable 'v' has no valid valueReference"},
      {"1", "1 2", "variable 'v' has no valid valueReference"},
      {"1", "+", "variable 'v' has no valid valueReference"},
      {"1", "", "variable 'v' has no valid valueReference"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseModelDescription(describedWith(c.stop, c.vr), &error)) << c.stop << c.vr;
    EXPECT_EQ(error, c.error);
  }
}

TEST(ModelDescriptionReader, RefusesTwoVariablesOfOneName) {
  // The last variable repeats the name of the first and the reference 2 of the second; the message
  // has to be about the name.
  const std::string xml = R"(<fmiModelDescription guid="{g}">
  <ModelVariables>
    <ScalarVariable name="Tout" valueReference="1"><Real/></ScalarVariable>
    <ScalarVariable name="heatFlow" valueReference="2"><Real/></ScalarVariable>
    <ScalarVariable name="Tout" valueReference="2"><Real/></ScalarVariable>
  </ModelVariables>
</fmiModelDescription>)";
  std::string error;
  EXPECT_FALSE(parseModelDescription(xml, &error));
  EXPECT_EQ(error, "two variables are named 'Tout'");
}

TEST(ModelDescriptionReader, DecodesReferencesAndRefusesMalformedXml) {
  std::string error;
  // Covers single quotes around a value, decimal and hexadecimal references and four of the named
  // ones. &#x3C; yields a '<' that would be refused if it stood there bare, as a case below shows.
  auto md = parseModelDescription(
      "<fmiModelDescription guid='{g}' modelName=\"a&#228;&#x3C;&amp;&apos;&quot;&gt;\r\nb\"/>",
      &error);
  ASSERT_TRUE(md) << error;
  EXPECT_EQ(md->guid, "{g}");
  // A line end in an attribute reads as one space.
  EXPECT_EQ(md->modelName, "a\xC3\xA4<&'\"> b");

  struct Case {
    std::string xml;
    std::string error;
  };
  const Case cases[] = {
      {"<fmiModelDescription guid=\"a & b\"/>",
       "line 1: malformed value of guid in <fmiModelDescription>"},
      {"<fmiModelDescription guid=\"&foo;\"/>",
       "line 1: malformed value of guid in <fmiModelDescription>"},
      {"<fmiModelDescription guid=\"&#0;\"/>",
       "line 1: malformed value of guid in <fmiModelDescription>"},
      {"<fmiModelDescription guid=\"<\"/>",
       "line 1: malformed value of guid in <fmiModelDescription>"},
      {"<fmiModelDescription guid=\"a\" guid=\"b\"/>",
       "line 1: attribute guid repeated in <fmiModelDescription>"},
      {"<fmiModelDescription guid=a/>", "line 1: unquoted attribute guid in <fmiModelDescription>"},
      {"<fmiModelDescription guid=\"a\"", "line 1: unterminated <fmiModelDescription>"},
      {"<fmiModelDescription>\n<ModelVariables>\n</fmiModelDescription>",
       "line 3: </fmiModelDescription> closes no open element"},
      {"<fmiModelDescription>\n<ModelVariables/>\n", "line 3: <fmiModelDescription> is not closed"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(parseModelDescription(c.xml, &error)) << c.xml;
    EXPECT_EQ(error, c.error);
  }
}

// Seconds that parsing `xml` takes; `error` gets what it refused, or "".
double secondsToParse(const std::string& xml, std::string* error) {
  // A steady clock cannot be set back or forward during the parse, as the wall clock can.
  const auto start = std::chrono::steady_clock::now();
  error->clear();
  parseModelDescription(xml, error);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bounds far above what one pass takes even under valgrind, and far below
// what a reader that rescans the document per variable or per reference
// takes even in a Release build.
TEST(ModelDescriptionReader, ReadsInTimeLinearInTheDocument) {
  // Seconds allowed for each of the three parses, not for the test as a whole.
  constexpr double kBound = 10.0;
  std::string error;
  std::string integers = "<fmiModelDescription guid=\"{g}\">\n<ModelVariables>\n";
  constexpr int kVariables = 100000;
  // The names must differ, or the document would be refused as having a repeated name. Comparing
  // each new name with all earlier ones would take about 5 * 10^9 comparisons for 100000
  // variables.
  for (int i = 0; i < kVariables; ++i) {
    integers += "<ScalarVariable name=\"n" + std::to_string(i) + "\" valueReference=\"" +
                std::to_string(i) + "\"><Integer start=\"1\"/></ScalarVariable>\n";
  }
  integers += "</ModelVariables>\n</fmiModelDescription>\n";
  EXPECT_LT(secondsToParse(integers, &error), kBound);
  EXPECT_EQ(error, "");

  // Two million references of five characters make a value of 10 MB. Decoding in place by moving
  // the tail down after each one would move about 10^13 bytes.
  constexpr size_t kReferences = 2000000;
  std::string references;
  for (size_t i = 0; i < kReferences; ++i) references += "&amp;";
  EXPECT_LT(secondsToParse("<fmiModelDescription description=\"" + references + "\"/>", &error),
            kBound);
  EXPECT_EQ(error, "");
  // Ampersands that start no reference, and no ';' to end one.
  const std::string bare(kReferences, '&');
  EXPECT_LT(secondsToParse("<fmiModelDescription description=\"" + bare + "\"/>", &error),
            kBound);
  EXPECT_EQ(error, "line 1: malformed value of description in <fmiModelDescription>");
}

}  // namespace
