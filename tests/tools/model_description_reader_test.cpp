/*
 * Feeds small XML texts to parseModelDescription and checks the optional result together with the
 * error text. The cases cover a complete description, one with misleading elements inside
 * comments, and input that must be refused. No files are read, so each test holds its whole input.
 */
#include "tools/model_description_reader.h"

#include <gtest/gtest.h>

namespace {

using vux_host::parseModelDescription;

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
  // A refused text gives an empty result and fills error, which is why the assertion prints it
  // before anything is dereferenced.
  auto md = parseModelDescription(xml, &error);
  ASSERT_TRUE(md) << error;
  EXPECT_EQ(md->guid, "{g}");
  EXPECT_EQ(md->modelName, "A.B");
  EXPECT_EQ(md->modelIdentifierMe, "A_B");
  EXPECT_EQ(md->modelIdentifierCs, "A_B");
  EXPECT_EQ(md->stopTime, 43800);
  EXPECT_EQ(md->stepSize, 87.6);
  EXPECT_EQ(md->tolerance, 1e-6);
  ASSERT_EQ(md->variables.size(), 2u);
  EXPECT_EQ(md->variables["x[1]"].valueReference, 0u);
  EXPECT_EQ(md->variables["x[1]"].type, "Real");
  // The XML gives x[1] no causality, so this checks the default that FMI 2.0 defines.
  EXPECT_EQ(md->variables["x[1]"].causality, "local");
  EXPECT_EQ(md->variables["n"].valueReference, 3u);
  EXPECT_EQ(md->variables["n"].type, "Integer");
  EXPECT_EQ(md->variables["n"].causality, "parameter");
}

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
  // The only ModelExchange element stands in a comment, so its identifier stays empty rather than
  // becoming "Old".
  EXPECT_EQ(md->modelIdentifierMe, "");
  EXPECT_EQ(md->modelIdentifierCs, "A_B");
  EXPECT_EQ(md->stopTime, 10);
  // An attribute that is absent stays unset, which keeps it distinct from a step size of zero.
  EXPECT_EQ(md->stepSize, std::nullopt);
  ASSERT_EQ(md->variables.size(), 1u);
  // The commented Integer comes before the Real element, so a reader that took the first type tag
  // it saw would report the wrong type.
  EXPECT_EQ(md->variables["x"].type, "Real");
  // A comment that never ends hides the rest.
  EXPECT_FALSE(parseModelDescription("<!-- <fmiModelDescription guid=\"x\"/>", &error));
  EXPECT_EQ(error, "no fmiModelDescription element");
}

// Covers two refusals: a wrong root element, and a variable whose value reference "z" is not a
// number. The second message names the variable, so the faulty entry can be found.
TEST(ModelDescriptionReader, RefusesWhatIsNotAModelDescription) {
  std::string error;
  EXPECT_FALSE(parseModelDescription("<html/>", &error));
  EXPECT_EQ(error, "no fmiModelDescription element");
  EXPECT_FALSE(parseModelDescription(
      R"(<fmiModelDescription guid="x"><ScalarVariable name="v" valueReference="z"/></fmiModelDescription>)",
      &error));
  EXPECT_EQ(error, "variable 'v' has no valid valueReference");
}

}  // namespace
