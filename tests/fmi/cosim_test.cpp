// The co-simulation solver as a host meets it: the settings file that picks
// the method, the step with explicit Euler and with CVODE over the default
// experiment, and the ways a step fails.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fmi/Plenwick_Corrindel_FMU.h"
#include "fmi/cosim_setup.h"
#include "fmi/cosim_solver.h"
#include "fmi/cvode_solver.h"
#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "simulation/model_callbacks.h"
#include "simulation/options.h"
#include "tests/support/capture.h"
#include "tests/support/fmu_harness.h"
#include "util/file_util.h"
#include "util/log_stream.h"

namespace {

using vux_test::FmuHarness;
using vux_test::instanceOf;

// A real variable's reference is its index in the model's array of real values, which is why
// FailingDerivativesFailTheStep can use kWall to index realValues directly.
constexpr fmi2ValueReference kWall = RV_Paroi3_Tp_1;
constexpr fmi2ValueReference kGlass = RV_solarCollector_Tglass_1;
constexpr fmi2ValueReference kWallDerivative = RV_der_Paroi3_Tp_1;
constexpr fmi2ValueReference kGlassDerivative = RV_der_solarCollector_Tglass_1;
constexpr fmi2ValueReference kRadiation = RV_Rayonnement_y_signal;
constexpr fmi2ValueReference kTout = RV_Tout;
constexpr fmi2ValueReference kHeatFlow = RV_heatFlow;
// Parameters are numbered on from the variables: a real parameter's reference is
// NUMBER_OF_REAL_VARS plus its RP_ index. Without the offset the reference would name a variable.
constexpr fmi2ValueReference kWallHeatCapacity = NUMBER_OF_REAL_VARS + RP_Paroi3_cpw;
constexpr fmi2ValueReference kTableTimes = NUMBER_OF_REAL_VARS + RP_Rayonnement_Tu_1;
constexpr fmi2ValueReference kTableValues = NUMBER_OF_REAL_VARS + RP_Rayonnement_Ty_1;
// Times and values are two separate runs of 74 consecutive references each, so reals() can read a
// whole column from its first reference.
constexpr int kTableRows = 74;
// The first reference past the aliases: fmi2SetReal lets it through to the
// store, which refuses it and leaves the state alone.
constexpr fmi2ValueReference kRealReferences =
    NUMBER_OF_REAL_VARS + NUMBER_OF_REAL_PARAMS + NUMBER_OF_REAL_ALIASES;

// The three constants belong together: 500 steps of 87.6 make 43800, so a full run ends exactly on
// the stop time. Change one and the others must follow.
constexpr double kStopTime = 43800.0;
constexpr double kStepSize = 87.6;
constexpr int kSteps = 500;

// The run time's report of the zero heat capacity; the numerator is what
// the steady state leaves of the wall's heat balance.
const std::string kDivisionByZero =
    "assert            \\| debug   \\| division by zero at time 0, \\(a=[-+.e0-9]+\\) / \\(b=0\\), "
    "where divisor b expression is: Paroi3\\.dM \\* Paroi3\\.cpw\n";

// SetUpTracesWhereTheSettingsComeFrom compares this path with the trace as text, so it has to be
// spelled just as the set-up spells it.
const std::string kShippedSettings =
    vux_test::builtResourcesDirectory() + "/Plenwick_Corrindel_flags.json";

using vux_test::SettingsDirectory;

// One communication point of a run.
struct Row {
  // Taken from the model itself, not from the point the test asked for, so a step that stops short
  // shows up here.
  double time;
  // row() fills these by position. Their order must match its list of references, or values land
  // under the wrong name without a compile error.
  double wall, glass, tout, heatFlow, radiation;
};

// Drives an instance through the FMI function table and looks into its memory where the interface
// shows too little, as for the chosen method or the model time. experiment() yields an instance
// ready to step, run() steps it and records rows, and complaints() reduces the log to what went
// wrong.
class CosimTest : public FmuHarness {
 protected:
  // A co-simulation instance, initialized for the default experiment.
  fmi2Component experiment(const std::string& resources = resourcesUri(),
                           fmi2Boolean loggingOn = fmi2True) {
    fmi2Component c = nullptr;
    // CVODE reports its configuration on standard output while it is built.
    vux_test::stdoutOf([&] { c = instantiate(fmi2CoSimulation, loggingOn, resources); });
    // EXPECT, not ASSERT: the fatal macros return without a value, which does not compile in a
    // function that returns one. The null goes back to the caller, whose own ASSERT_NE ends the
    // test.
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return nullptr;
    // Defines the tolerance 1e-6, the start time 0 and the stop time. It has to come before
    // initialize(). Tests that need another stop time, or none, make their instance by hand
    // instead.
    EXPECT_EQ(fmi->SetupExperiment(c, fmi2True, 1e-6, 0.0, fmi2True, kStopTime), fmi2OK);
    initialize(c);
    return c;
  }

  // Gives -1 instead of following a null pointer when the instance has no solver record, a state
  // that RefusedSolverMemoryLeavesNoRunnableMethod brings about.
  static int32_t methodOf(fmi2Component c) {
    const CoSimSolverInfo* solver = instanceOf(c)->coSimSolverInfo;
    return solver != nullptr ? solver->solverMethod : -1;
  }

  // Reads the current time slice in memory. No FMI call is made, so the log a test is about to
  // check gains no entry.
  static double modelTime(fmi2Component c) {
    return instanceOf(c)->simulationData->timeSlices[0]->time;
  }

  // Fetches the five values in one GetReal call. They start at zero, so after a failed read the
  // row holds zeros rather than garbage, and the EXPECT has already marked the test as failed.
  Row row(fmi2Component c) {
    const fmi2ValueReference vrs[] = {kWall, kGlass, kTout, kHeatFlow, kRadiation};
    double values[5] = {};
    EXPECT_EQ(fmi->GetReal(c, vrs, 5, values), fmi2OK);
    return {modelTime(c), values[0], values[1], values[2], values[3], values[4]};
  }

  // The default experiment: every communication point from the start on.
  std::vector<Row> run(fmi2Component c, int steps = kSteps, double stepSize = kStepSize) {
    // The start counts as a row, so a complete run of n steps gives n + 1 rows, and rows[k]
    // belongs to the time k * stepSize.
    std::vector<Row> rows = {row(c)};
    for (int k = 0; k < steps; ++k) {
      // Each point is computed as k * stepSize instead of by adding up steps, so rounding does not
      // pile up over 500 steps.
      const fmi2Status status = fmi->DoStep(c, k * stepSize, stepSize, fmi2True);
      EXPECT_EQ(status, fmi2OK) << "step " << k;
      // Stops at the first step that fails and hands back fewer rows. Callers check the size
      // before they index into the result.
      if (status != fmi2OK) break;
      rows.push_back(row(c));
    }
    return rows;
  }

  // Reads count values whose references follow one another from first, such as one column of the
  // radiation table.
  std::vector<double> reals(fmi2Component c, fmi2ValueReference first, int count) {
    std::vector<fmi2ValueReference> vrs;
    for (int i = 0; i < count; ++i) vrs.push_back(first + static_cast<fmi2ValueReference>(i));
    std::vector<double> values(static_cast<size_t>(count));
    EXPECT_EQ(fmi->GetReal(c, vrs.data(), vrs.size(), values.data()), fmi2OK);
    return values;
  }

  // The messages that are not call traces.
  std::vector<std::string> complaints() const {
    std::vector<std::string> result;
    for (const vux_host::LoggedMessage& m : log.messages) {
      if (m.status != fmi2OK) result.push_back(m.category + ": " + m.text);
    }
    return result;
  }
};

// The allowed difference scales with the expected value: 1e-6 around 300 allows about 0.0003. With
// an expected value of 0 only an exact match passes, and a NaN fails because every comparison with
// it is false.
void expectRelativelyNear(double actual, double expected, double tolerance, const char* what) {
  EXPECT_LE(std::fabs(actual - expected), tolerance * std::fabs(expected))
      << what << ": " << actual << " against " << expected;
}

// ---------------------------------------------------------------------------
// The default experiment with the shipped settings

TEST_F(CosimTest, DefaultExperimentWithCvodeStaysAtTheSteadyState) {
  // Uses the shipped resources, so the check of the method below also shows that the shipped
  // settings file selects CVODE.
  fmi2Component c = experiment();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(methodOf(c), S_CVODE);

  std::vector<Row> rows;
  // Building the integrator prints its configuration, but that happened inside experiment(). From
  // here on the steps must print nothing.
  const std::string output = vux_test::stdoutOf([&] { rows = run(c); });

  EXPECT_EQ(output, "");
  EXPECT_EQ(complaints(), std::vector<std::string>{});
  ASSERT_EQ(rows.size(), static_cast<size_t>(kSteps + 1));
  // Compares within a few units in the last place, since the final time may carry rounding from
  // the step arithmetic.
  EXPECT_DOUBLE_EQ(rows.back().time, kStopTime);
  const Row& start = rows.front();
  EXPECT_NEAR(start.tout, 300.23993, 1e-5);
  // Each row is held against the first, not against its neighbour, so a slow drift cannot slip
  // through in small steps. Radiation is left out because it does change, from 700 down to 2
  // within the first three steps; the next test covers it.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.time);
    expectRelativelyNear(r.tout, start.tout, 1e-6, "Tout");
    expectRelativelyNear(r.heatFlow, start.heatFlow, 1e-6, "heatFlow");
    expectRelativelyNear(r.wall, start.wall, 1e-6, "Paroi3.Tp[1]");
    expectRelativelyNear(r.glass, start.glass, 1e-6, "solarCollector.Tglass[1]");
  }
  EXPECT_EQ(stateOf(c), model_state_cs_step_complete);
  EXPECT_EQ(fmi->Terminate(c), fmi2OK);
}

// Checks the table lookup twice: against a few values worked out by hand, then at each point
// against an interpolation done here from the table the model itself reports.
TEST_F(CosimTest, RadiationFollowsTheTableAtTheCommunicationPoints) {
  fmi2Component c = experiment();
  ASSERT_NE(c, nullptr);
  const std::vector<Row> rows = run(c);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kSteps + 1));

  // Worked out by hand from the table's rows.
  const struct {
    // Index into the rows, at time point * 87.6. Point 27 is at 2365.2, which is 565.2 past the
    // table row at 1800, and point 49 is at 4292.4, which is 92.4 past the row at 4200.
    int point;
    double radiation;
  } kCases[] = {
      {0, 700.0},    // first row
      {1, 394.276},  // 700 + 87.6 * (2 - 700) / 200
      {2, 88.552},   // 700 + 175.2 * (2 - 700) / 200
      {3, 2.0},      // between (200, 2) and (1200, 2)
      {27, 0.2102},  // 2 + 565.2 * (0.1 - 2) / 600
      {49, 320.84},  // 327 + 92.4 * (287 - 327) / 600
      {500, 0.0},    // last row
  };
  for (const auto& expected : kCases) {
    SCOPED_TRACE(expected.point);
    EXPECT_NEAR(rows[static_cast<size_t>(expected.point)].radiation, expected.radiation, 1e-9);
  }

  // Every point lies on the straight line between its two table rows.
  const std::vector<double> times = reals(c, kTableTimes, kTableRows);
  const std::vector<double> values = reals(c, kTableValues, kTableRows);
  // The table spans the whole experiment, so no communication point needs a value from outside it.
  EXPECT_EQ(times.front(), 0.0);
  EXPECT_EQ(times.back(), kStopTime);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.time);
    // Finds the first table row i whose time is not before r.time. Starting at 1 keeps i - 1
    // valid, and the bound keeps i on the last row even if rounding puts the final time a little
    // past it. For 262.8, row 1 at 200 is too early and row 2 at 1200 ends the search, so the line
    // runs between two values of 2. A time that falls exactly on a row uses the segment ending
    // there.
    size_t i = 1;
    while (i + 1 < times.size() && r.time > times[i]) ++i;
    const double line = values[i - 1] + (r.time - times[i - 1]) * (values[i] - values[i - 1]) /
                                            (times[i] - times[i - 1]);
    // Relative for large values, but no tighter than 1e-9 absolute: near the zeros of the table a
    // purely relative bound would demand an exact match.
    EXPECT_NEAR(r.radiation, line, 1e-9 * std::fmax(1.0, std::fabs(line)));
  }
}

// Ten steps, a reset, then the same ten steps again. The results must agree to the last bit, so
// anything the integrator carried over from the first run would show.
TEST_F(CosimTest, ResetBuildsTheIntegratorAgain) {
  fmi2Component c = experiment();
  ASSERT_NE(c, nullptr);
  const std::vector<Row> first = run(c, 10);

  // The reset builds the integrator anew and prints its configuration again, hence the capture. An
  // ASSERT inside a lambda leaves just the lambda; the test itself goes on.
  vux_test::stdoutOf([&] { ASSERT_EQ(fmi->Reset(c), fmi2OK); });
  EXPECT_EQ(methodOf(c), S_CVODE);
  // After a reset the instance is back before initialization, so the experiment has to be set up
  // and initialized again before it can step.
  ASSERT_EQ(fmi->SetupExperiment(c, fmi2True, 1e-6, 0.0, fmi2True, kStopTime), fmi2OK);
  initialize(c);
  const std::vector<Row> second = run(c, 10);

  // Must hold before the loop, which indexes both runs with the same k.
  ASSERT_EQ(second.size(), first.size());
  for (size_t k = 0; k < first.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(second[k].time, first[k].time);
    EXPECT_EQ(second[k].tout, first[k].tout);
    EXPECT_EQ(second[k].glass, first[k].glass);
  }
}

// ---------------------------------------------------------------------------
// Explicit Euler

TEST_F(CosimTest, EulerWithoutSettingsTakesOneStepPerCommunicationStep) {
  // With nullopt the directory exists but holds no settings file, and the set-up falls back to
  // Euler.
  SettingsDirectory resources(std::nullopt);
  fmi2Component c = experiment(resources.uri());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(methodOf(c), S_EULER);
  // Off the steady state, so that the derivatives are not nearly zero.
  setReal(c, kWall, real(c, kWall) + 1.0);
  // Everything the expected result is built from is read before the step and after the write. The
  // derivatives then belong to the raised wall temperature, the state the step starts from.
  const double wall = real(c, kWall);
  const double glass = real(c, kGlass);
  const double wallDerivative = real(c, kWallDerivative);
  const double glassDerivative = real(c, kGlassDerivative);
  // Guards the test itself: with a derivative near zero, a step that moved nothing would pass too.
  ASSERT_GT(std::fabs(wallDerivative), 1e-3);

  ASSERT_EQ(fmi->DoStep(c, 0.0, kStepSize, fmi2True), fmi2OK);

  EXPECT_EQ(modelTime(c), kStepSize);
  // Exact equality is meant. One Euler step is the old value plus the interval times the old
  // derivative; two half steps, or a derivative taken later, would give another number. The
  // interval is written as end minus start.
  EXPECT_EQ(real(c, kWall), wall + (kStepSize - 0.0) * wallDerivative);
  EXPECT_EQ(real(c, kGlass), glass + (kStepSize - 0.0) * glassDerivative);
}

// With one Euler step per communication step the step size decides: the
// wall's time constant is about 5.7 s.
TEST_F(CosimTest, EulerFollowsTheSteadyStateOnlyWithAShortStep) {
  // Per step, Euler multiplies the wall's deviation by about 1 - h / 5.7. For h = 5 that is 0.12,
  // so 1 K dies away. For h = 87.6 it is about -14.4, so 1 K grows to some 14 K after one step and
  // past 200 K after two.
  const struct {
    const char* what;
    double stepSize;
    bool stable;
  } kCases[] = {
      {"5 s", 5.0, true},
      {"the default step", kStepSize, false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    SettingsDirectory resources("{\n  \"s\" : \"euler\"\n}\n");
    fmi2Component c = experiment(resources.uri(), fmi2False);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(methodOf(c), S_EULER);
    const double steady = real(c, kWall);
    setReal(c, kWall, steady + 1.0);

    bool diverged = false;
    double deviation = 1.0;
    for (int k = 0; k < 20 && !diverged; ++k) {
      // The status is not looked at, since a run that blows up may well end in a failing step. The
      // deviation alone decides.
      vux_test::stdoutOf([&] { fmi->DoStep(c, k * test.stepSize, test.stepSize, fmi2True); });
      deviation = std::fabs(real(c, kWall) - steady);
      // Written as a negated "less than" so that a NaN counts as diverged; "deviation >= 100.0"
      // would be false for it.
      diverged = !(deviation < 100.0);
    }
    if (test.stable) {
      // Twenty steps of 5 s cover 100 s, many time constants of the wall, so hardly anything of
      // the initial 1 K may remain.
      EXPECT_LT(deviation, 1e-3);
    } else {
      EXPECT_TRUE(diverged) << deviation;
    }
    freeInstance(c);
  }
}

// ---------------------------------------------------------------------------
// The settings file

TEST(SettingsScan, PicksTheMethodWhereTheScanLands) {
  // parseFlags gets the text directly, with no file and no instance. Together the rows pin down a
  // line-by-line scan, not a JSON parser: the key must be the first thing quoted where the scan
  // lands, the rest of its line is ignored, "nls" is passed over, and a different key ends the
  // scan. What was found before that point stands.
  const struct {
    const char* what;
    // A std::string so that a text can hold a zero byte. That case passes its length of 30
    // explicitly, 15 characters before the zero byte, the byte itself and 14 after it; without the
    // length the string would end at the zero byte and the second key would not be there to
    // ignore.
    std::string text;
    int32_t method;
  } kCases[] = {
      {"the shipped file", "{\n  \"s\" : \"cvode\"\n}\n", S_CVODE},
      {"no spaces", "{\"s\":\"euler\"}", S_EULER},
      {"a method that cannot run", "\"s\" : \"heun\"\n", S_HEUN},
      {"names are compared exactly", "{\n  \"s\" : \"Cvode\"\n}\n", S_UNKNOWN},
      {"a value must be quoted", "{\n  \"s\" : cvode\n}\n", S_UNKNOWN},
      {"the value on the next line", "{\n  \"s\" :\n    \"cvode\"\n}\n", S_CVODE},
      {"another key first ends the scan",
       "{\n  \"tolerance\" : \"1e-3\",\n  \"s\" : \"cvode\"\n}\n", S_UNKNOWN},
      {"nls is skipped", "{\n  \"nls\" : \"newton\",\n  \"s\" : \"cvode\"\n}\n", S_CVODE},
      {"a later key overrides", "{\n  \"s\" : \"cvode\",\n  \"s\" : \"euler\"\n}\n", S_EULER},
      {"an unknown later value keeps the earlier",
       "{\n  \"s\" : \"cvode\",\n  \"s\" : \"lsoda\"\n}\n", S_CVODE},
      {"the rest of a key's line is skipped", "{\"s\" : \"euler\", \"tolerance\" : \"1\"\n}",
       S_EULER},
      {"a key only where the scan lands", "{\n  \"nls\" : \"newton\", \"s\" : \"cvode\"\n}\n",
       S_UNKNOWN},
      {"the text ends at a zero byte", std::string("{\"s\" : \"euler\"\n\0\"s\" : \"cvode\"}", 30),
       S_EULER},
      {"a key that only begins like s", "{\n  \"solver\" : \"cvode\"\n}\n", S_UNKNOWN},
      {"no quotes at all", "s : cvode", S_UNKNOWN},
      {"empty", "", S_UNKNOWN},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    // A fresh, zeroed record for each text. An unknown value leaves an earlier method in place, so
    // a reused record would carry one case's result into the next.
    CoSimSolverInfo info{};
    parseFlags(&info, test.text);
    EXPECT_EQ(info.solverMethod, test.method);
  }
}

TEST(SettingsScan, QuotesAndSkips) {
  EXPECT_EQ(quote("cvode"), "\"cvode\"");
  EXPECT_EQ(quote(""), "\"\"");
  // skipTo gives the index of the first match at or after the start position. The start itself
  // counts, so from 2 the answer is 2. With no match left it gives the length of the text: 4 for
  // "ab:c" from 3, and 0 for the empty text.
  EXPECT_EQ(skipTo("ab:c", 0, ':'), 2u);
  EXPECT_EQ(skipTo("ab:c", 2, ':'), 2u);
  EXPECT_EQ(skipTo("ab:c", 3, ':'), 4u);
  EXPECT_EQ(skipTo("", 0, ':'), 0u);
}

// The same choice as in the scan tests, now through a file on disk and a whole instantiation,
// followed by one step to show that the chosen method runs.
TEST_F(CosimTest, SettingsFileChoosesTheMethodAtInstantiation) {
  const struct {
    const char* what;
    std::optional<std::string> settings;
    int32_t method;
  } kCases[] = {
      {"no file", std::nullopt, S_EULER},
      {"euler", "{\"s\" : \"euler\"}\n", S_EULER},
      {"cvode", "{\"s\" : \"cvode\"}\n", S_CVODE},
      {"the value on the next line", "{\"s\" :\n\"cvode\"}\n", S_CVODE},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    SettingsDirectory resources(test.settings);
    fmi2Component c = experiment(resources.uri());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(methodOf(c), test.method);
    // Holds for the missing file as well: falling back to Euler is not reported as an error or a
    // warning.
    EXPECT_EQ(complaints(), std::vector<std::string>{});
    EXPECT_EQ(fmi->DoStep(c, 0.0, kStepSize, fmi2True), fmi2OK);
    EXPECT_EQ(modelTime(c), kStepSize);
    freeInstance(c);
  }
}

// Pins the exact traces and their order for each source of settings. With an http address there is
// no local directory to search, so the search trace is absent. The trace about CVODE appears just
// where the settings select it.
TEST_F(CosimTest, SetUpTracesWhereTheSettingsComeFrom) {
  SettingsDirectory missing(std::nullopt);
  SettingsDirectory present("{\"s\" : \"euler\"}\n");
  const struct {
    const char* what;
    std::string resources;
    std::vector<std::string> traces;
  } kCases[] = {
      {"no resources directory",
       "http://example.com/resources",
       {"fmi2Instantiate: Using default simulation settings."}},
      {"no settings file",
       missing.uri(),
       {"fmi2Instantiate: Trying to find simulation settings " + missing.settingsFile() + ".",
        "fmi2Instantiate: Using default simulation settings."}},
      {"a settings file",
       present.uri(),
       {"fmi2Instantiate: Trying to find simulation settings " + present.settingsFile() + ".",
        "fmi2Instantiate: Found simulation settings " + present.settingsFile() + "."}},
      {"the shipped settings",
       resourcesUri(),
       {"fmi2Instantiate: Trying to find simulation settings " + kShippedSettings + ".",
        "fmi2Instantiate: Found simulation settings " + kShippedSettings + ".",
        "Initializing CVODE ODE Solver"}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    // Cleared so that the list compared below holds this instantiation's messages and none from
    // the case before.
    log.clear();
    fmi2Component c = nullptr;
    vux_test::stdoutOf([&] { c = instantiate(fmi2CoSimulation, fmi2True, test.resources); });
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(texts("logAll"), test.traces);
    for (const vux_host::LoggedMessage& m : log.messages) {
      if (m.category == "logAll") {
        EXPECT_EQ(m.status, fmi2OK);
      }
    }
    // Cleared a second time so that the next comparison sees the traces of freeing the instance
    // and nothing else.
    log.clear();
    freeInstance(c);
    EXPECT_EQ(texts("logAll"), std::vector<std::string>{"fmi2FreeInstance: Freeing solver data."});
  }
  // Every instance made above has been freed, so a count other than zero means that set-up or
  // freeing lost an allocation.
  EXPECT_EQ(counter.live(), 0);
}

// With no method that can run, the instance works but every step fails.
TEST_F(CosimTest, NoRunnableMethodFailsEveryStep) {
  // S_UNKNOWN comes from a text in which the scan finds no method; S_HEUN is recognized but has no
  // implementation in the step. Both must end the same way, apart from the number in the message.
  const struct {
    const char* what;
    std::string settings;
    int32_t method;
  } kCases[] = {
      {"a name in other letters", "{\n  \"s\" : \"Cvode\"\n}\n", S_UNKNOWN},
      {"another key first", "{\n  \"tolerance\" : \"1e-3\",\n  \"s\" : \"cvode\"\n}\n", S_UNKNOWN},
      {"a method of the table that the step lacks", "{\"s\" : \"heun\"}\n", S_HEUN},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    SettingsDirectory resources(test.settings);
    log.clear();
    fmi2Component c = experiment(resources.uri());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(methodOf(c), test.method);
    // One complaint and no more: setting up the experiment and initializing, which experiment()
    // does after the instantiation, go through without another.
    EXPECT_EQ(complaints(),
              std::vector<std::string>{"logStatusError: fmi2Instantiate: Unknown solver method."});
    const double wall = real(c, kWall);

    // The same step twice: the first failure must leave nothing behind that would change the
    // outcome of the second, neither a state nor a time.
    for (int k = 0; k < 2; ++k) {
      log.clear();
      EXPECT_EQ(fmi->DoStep(c, 0.0, kStepSize, fmi2True), fmi2Fatal);
      EXPECT_EQ(complaints(), std::vector<std::string>{"logStatusFatal: fmi2DoStep: Unknown solver "
                                                       "method " +
                                                       std::to_string(test.method) + "."});
      // Although the step returns fmi2Fatal, the instance stays in step complete and can still be
      // read, as the wall temperature below is.
      EXPECT_EQ(stateOf(c), model_state_cs_step_complete);
      EXPECT_EQ(modelTime(c), 0.0);
    }
    EXPECT_EQ(real(c, kWall), wall);

    log.clear();
    freeInstance(c);
    // Freeing reports the unknown method once more but still gives back all memory, as the count
    // at the end confirms.
    EXPECT_EQ(complaints(),
              std::vector<std::string>{"logStatusError: fmi2FreeInstance: Unknown solver method."});
  }
  EXPECT_EQ(counter.live(), 0);
}

TEST_F(CosimTest, UnreadableSettingsFailTheInstantiation) {
  // Starts without a settings file, because the next step puts a directory under that very name.
  SettingsDirectory resources(std::nullopt);
  // Present for the existence check, but no file to read.
  std::filesystem::create_directory(resources.settingsFile());

  fmi2Component c = nullptr;
  const std::string output =
      vux_test::stdoutOf([&] { c = instantiate(fmi2CoSimulation, fmi2False, resources.uri()); });

  EXPECT_EQ(c, nullptr);
  // The reason after the colon is the file system's. Windows does not open a
  // directory as a file at all.
#ifdef _WIN32
  const std::string failure = "Failed to open file " + resources.settingsFile() + " for reading";
#else
  const std::string failure = "Failed to read file " + resources.settingsFile();
#endif
  // The system's reason differs between platforms, so the pattern accepts any run of letters and
  // spaces there. The rest is fixed text, and regex_match must cover the whole output, so an
  // additional line would fail the test.
  const std::regex report("assert            \\| debug   \\| " + failure + ": [A-Za-z ]+\n");
  EXPECT_TRUE(std::regex_match(output, report)) << output;
  expectOnlyMessage(fmi2Error, "error", "fmi2Instantiate: Setting up the model failed.");
  // The instantiation had already allocated when it failed. With no instance returned, the host
  // has nothing to free, so the set-up must release it all itself.
  EXPECT_EQ(counter.live(), 0);
}

// A reset reads the settings file again. The first instantiation succeeds with a readable file,
// which is then replaced by a directory of the same name.
TEST_F(CosimTest, UnreadableSettingsFailTheReset) {
  SettingsDirectory resources("{\"s\" : \"euler\"}\n");
  fmi2Component c = experiment(resources.uri());
  ASSERT_NE(c, nullptr);
  // The file has to go first, as a directory cannot be created under a name that is taken.
  std::filesystem::remove(resources.settingsFile());
  std::filesystem::create_directory(resources.settingsFile());
  log.clear();

  fmi2Status status = fmi2OK;
  vux_test::stdoutOf([&] { status = fmi->Reset(c); });

  EXPECT_EQ(status, fmi2Error);
  // Unlike a failed instantiation, a failed reset leaves the host holding an instance. It is in
  // the error state and still has to be freed, which must release everything.
  EXPECT_EQ(stateOf(c), model_state_error);
  EXPECT_EQ(complaints(),
            std::vector<std::string>{"logStatusError: fmi2Reset: Setting up the model failed."});
  freeInstance(c);
  EXPECT_EQ(counter.live(), 0);
}

// The set-up's own records: when one cannot be had the instance is still
// made, with no method that can run.
TEST_F(CosimTest, RefusedSolverMemoryLeavesNoRunnableMethod) {
  // The solver record, the settings path and the CVODE record are the last
  // three allocations of an instantiation.
  fmi2Component probe = nullptr;
  vux_test::stdoutOf([&] { probe = instantiate(fmi2CoSimulation, fmi2False); });
  ASSERT_NE(probe, nullptr);
  // Read before the probe is freed, as the total that the failing allocations below are counted
  // back from.
  const long allocations = counter.allocations;
  freeInstance(probe);

  const struct {
    const char* what;
    // Distance from the end of the probe's allocations, which are numbered from 0. If the probe
    // made 20, the last has number 19, so fromEnd 1 refuses that one, the CVODE record, and
    // fromEnd 3 refuses number 17, the solver record.
    long fromEnd;
    // Without the path no file is read and no method is chosen, which adds the complaint about the
    // unknown method. In the other two cases running out of memory is the sole report.
    std::vector<std::string> messages;
    // Whether the solver record exists afterwards. It is missing just when its own allocation was
    // the one refused.
    bool record;
  } kCases[] = {
      {"the solver record", 3, {"logStatusError: fmi2Instantiate: Out of memory."}, false},
      {"the settings path",
       2,
       {"logStatusError: fmi2Instantiate: Out of memory.",
        "logStatusError: fmi2Instantiate: Unknown solver method."},
       true},
      {"the CVODE record", 1, {"logStatusError: fmi2Instantiate: Out of memory."}, true},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    log.clear();
    // Reset first, then set failAt: the assignment replaces the whole counter, so the other way
    // round it would wipe out the number of the allocation to refuse.
    counter = {};
    counter.failAt = allocations - test.fromEnd;
    fmi2Component c = nullptr;
    vux_test::stdoutOf([&] { c = instantiate(fmi2CoSimulation); });
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(complaints(), test.messages);
    EXPECT_EQ(instanceOf(c)->coSimSolverInfo != nullptr, test.record);
    // The record must exist before its CVODE pointer can be looked at. With the record present,
    // that pointer has to be null, not left pointing at something half built.
    if (test.record) {
      EXPECT_EQ(instanceOf(c)->coSimSolverInfo->cvodeData, nullptr);
    }
    initialize(c);

    log.clear();
    EXPECT_EQ(fmi->DoStep(c, 0.0, kStepSize, fmi2True), fmi2Fatal);
    // The message names method 0 in all three cases, including the one that has no record to read
    // a method from.
    EXPECT_EQ(complaints(),
              std::vector<std::string>{"logStatusFatal: fmi2DoStep: Unknown solver method 0."});
    freeInstance(c);
    EXPECT_EQ(counter.live(), 0);
  }
}

// An integrator that cannot be created refuses the instance and keeps
// nothing of what it had built. The run-time flags exist only in the
// statically linked library, so this instance is made there.
TEST_F(CosimTest, FailedIntegratorCreationRefusesTheInstance) {
  // Names a multistep method that CVODE does not have, so creation fails partway, after some of
  // its memory has been allocated.
  vux_flag[FLAG_CVODE_LINEAR_MULTISTEP_METHOD] = 1;
  vux_flagValue[FLAG_CVODE_LINEAR_MULTISTEP_METHOD] = "CV_RADAU";
  const std::string resources = resourcesUri();

  fmi2Component c = nullptr;
  const std::string output = vux_test::stdoutOf([&] {
    c = fmi2Instantiate("collector", fmi2CoSimulation, kGuid, resources.c_str(), &callbacks,
                        fmi2False, fmi2False);
  });

  EXPECT_EQ(c, nullptr);
  // Searched for rather than matched whole, because building the integrator may print other lines
  // around it.
  EXPECT_NE(output.find("| Unrecognized linear multistep method CV_RADAU for CVODE.\n"),
            std::string::npos)
      << output;
  expectOnlyMessage(fmi2Error, "error", "fmi2Instantiate: Setting up the model failed.");
  EXPECT_EQ(counter.live(), 0);
  // The solver's log stream is off again.
  EXPECT_EQ(useStream[LOG_SOLVER], 0);
}

// ---------------------------------------------------------------------------
// The step

TEST_F(CosimTest, StepBeyondTheStopTimeOnlyIterates) {
  // Built by hand instead of with experiment(), which would set the stop time to 43800 rather than
  // the 10 used here.
  SettingsDirectory resources("{\"s\" : \"euler\"}\n");
  fmi2Component c = nullptr;
  vux_test::stdoutOf([&] { c = instantiate(fmi2CoSimulation, fmi2True, resources.uri()); });
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(fmi->SetupExperiment(c, fmi2True, 1e-6, 0.0, fmi2True, 10.0), fmi2OK);
  initialize(c);
  const double wall = real(c, kWall);
  log.clear();

  // The step would end at 10.5, past the stop time of 10. It fails, yet the instance stays usable:
  // the step to exactly 10 below succeeds from the same point.
  EXPECT_EQ(fmi->DoStep(c, 0.0, 10.5, fmi2True), fmi2Error);

  // The event iteration ran, nothing else did, and nothing complains.
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "internalEventUpdate: Start Event Update! Next Sample Event 0",
                         "internalEventUpdate: newDiscreteStatesNeeded false",
                         "internalEventUpdate: Checked for Sample Events! Next Sample Event 0",
                     }));
  EXPECT_EQ(modelTime(c), 0.0);
  EXPECT_EQ(stateOf(c), model_state_cs_step_complete);

  // Up to the stop time itself is fine.
  EXPECT_EQ(fmi->DoStep(c, 0.0, 10.0, fmi2True), fmi2OK);
  EXPECT_EQ(modelTime(c), 10.0);
  // Initialization leaves the model at its steady state, so one Euler step of 10 s hardly moves
  // the wall.
  EXPECT_NEAR(real(c, kWall), wall, 1e-6);
}

// SetupExperiment is not called at all, so no stop time is defined and one step of a million
// seconds is accepted. The test looks at status and time, not at the resulting temperatures.
TEST_F(CosimTest, WithoutAStopTimeNoStepIsTooLong) {
  SettingsDirectory resources("{\"s\" : \"euler\"}\n");
  fmi2Component c = nullptr;
  vux_test::stdoutOf([&] { c = instantiate(fmi2CoSimulation, fmi2True, resources.uri()); });
  ASSERT_NE(c, nullptr);
  initialize(c);
  EXPECT_EQ(fmi->DoStep(c, 0.0, 1e6, fmi2True), fmi2OK);
  EXPECT_EQ(modelTime(c), 1e6);
}

// A host that restarts its grid: the model's own time decides where the step
// begins.
TEST_F(CosimTest, ModelTimeBehindTheCommunicationPointIsBroughtUpFirst) {
  SettingsDirectory resources("{\"s\" : \"euler\"}\n");
  fmi2Component late = experiment(resources.uri(), fmi2False);
  fmi2Component stepwise = experiment(resources.uri(), fmi2False);
  ASSERT_NE(late, nullptr);
  ASSERT_NE(stepwise, nullptr);
  // Both start equally far from the steady state. Without this the derivatives would be almost
  // zero and a skipped first stretch would go unnoticed.
  for (fmi2Component c : {late, stepwise}) setReal(c, kWall, real(c, kWall) + 1.0);

  // From the model's time 0: first to the communication point, then to the
  // step end, like two steps of a host that kept the grid.
  ASSERT_EQ(fmi->DoStep(late, kStepSize, kStepSize, fmi2True), fmi2OK);
  ASSERT_EQ(fmi->DoStep(stepwise, 0.0, kStepSize, fmi2True), fmi2OK);
  ASSERT_EQ(fmi->DoStep(stepwise, kStepSize, kStepSize, fmi2True), fmi2OK);

  // The single call covers 175.2 s: from the model's time 0 to the given point 87.6, then on to
  // the step end.
  EXPECT_EQ(modelTime(late), 2 * kStepSize);
  EXPECT_EQ(modelTime(stepwise), 2 * kStepSize);
  // Exact equality shows that the stretch up to the communication point was a step of its own. One
  // Euler step over the whole 175.2 s would give a different temperature.
  EXPECT_EQ(real(late, kWall), real(stepwise, kWall));
  EXPECT_EQ(real(late, kGlass), real(stepwise, kGlass));
}

TEST_F(CosimTest, ModelTimePastTheStepEndIntegratesNothing) {
  for (const char* settings : {"{\"s\" : \"euler\"}\n", "{\"s\" : \"cvode\"}\n"}) {
    SCOPED_TRACE(settings);
    SettingsDirectory resources(settings);
    fmi2Component c = experiment(resources.uri(), fmi2False);
    ASSERT_NE(c, nullptr);
    // Away from the steady state, so that any integration in the two later steps would change the
    // temperatures.
    setReal(c, kWall, real(c, kWall) + 1.0);
    // Takes the model to 175.2 in one step. Of the two steps that follow, one ends at 87.6, behind
    // the model, and the other exactly at 175.2; both succeed and move neither time nor state.
    ASSERT_EQ(fmi->DoStep(c, 0.0, 2 * kStepSize, fmi2True), fmi2OK);
    const Row before = row(c);

    EXPECT_EQ(fmi->DoStep(c, 0.0, kStepSize, fmi2True), fmi2OK);
    EXPECT_EQ(fmi->DoStep(c, kStepSize, kStepSize, fmi2True), fmi2OK);

    const Row after = row(c);
    EXPECT_EQ(after.time, before.time);
    EXPECT_EQ(after.wall, before.wall);
    EXPECT_EQ(after.glass, before.glass);
    freeInstance(c);
  }
}

// A derivative evaluation that fails ends the step before anything moves.
TEST_F(CosimTest, FailingDerivativesFailTheStep) {
  for (const char* settings : {"{\"s\" : \"euler\"}\n", "{\"s\" : \"cvode\"}\n"}) {
    SCOPED_TRACE(settings);
    SettingsDirectory resources(settings);
    fmi2Component c = experiment(resources.uri());
    ASSERT_NE(c, nullptr);
    const double wall = real(c, kWall);
    // The wall's heat capacity is a divisor in the equations, so each evaluation from now on ends
    // in the division by zero.
    setReal(c, kWallHeatCapacity, 0.0);
    log.clear();

    fmi2Status status = fmi2OK;
    const std::string output =
        vux_test::stdoutOf([&] { status = fmi->DoStep(c, 0.0, kStepSize, fmi2True); });

    // An error, not a fatal one. Compare FailingRightHandSideInCvodeIsFatalForTheStep, where the
    // same division fails inside the integrator.
    EXPECT_EQ(status, fmi2Error);
    EXPECT_EQ(complaints(), (std::vector<std::string>{
                                "logFmi2Call: internalEventUpdate: terminated by an assertion.",
                                "logFmi2Call: fmi2GetDerivatives: terminated by an assertion.",
                            }));
    // Once in the event iteration, once in the derivatives.
    EXPECT_TRUE(std::regex_match(output, std::regex("(" + kDivisionByZero + "){2}"))) << output;
    EXPECT_EQ(stateOf(c), model_state_cs_step_complete);
    EXPECT_EQ(modelTime(c), 0.0);
    // Read straight from the array of values: the heat capacity is still 0, and this way nothing
    // has to be evaluated to get at the wall's temperature.
    EXPECT_EQ(instanceOf(c)->simulationData->timeSlices[0]->realValues[kWall], wall);
    freeInstance(c);
  }
}

// The right-hand side fails only when CVODE calls it: the wall's heat
// capacity drops to zero inside the integrator.
const ModelCallbacks* modelCallbacks = nullptr;

// Stands in for the model's functionODE. Outside the integrator it passes the call on unchanged,
// so the event iteration and the derivatives before the step succeed. The callback is a plain
// function pointer and cannot capture anything, which is why the original table is reached through
// a variable outside the test.
int odeFailingInTheIntegrator(SimulationData* data, ThreadData* threadData) {
  if (threadData->currentErrorStage == ERROR_INTEGRATOR) {
    data->simulationState->realParameters[RP_Paroi3_cpw] = 0.0;
  }
  return modelCallbacks->functionODE(data, threadData);
}

TEST_F(CosimTest, FailingRightHandSideInCvodeIsFatalForTheStep) {
  fmi2Component c = experiment();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(methodOf(c), S_CVODE);
  SimulationData* data = instanceOf(c)->simulationData;
  modelCallbacks = data->callbacks;
  ModelCallbacks failing = *data->callbacks;
  failing.functionODE = odeFailingInTheIntegrator;
  data->callbacks = &failing;
  log.clear();

  fmi2Status status = fmi2OK;
  std::string output;
  // CVODE reports the failure on standard error in its own words.
  vux_test::stderrOf([&] {
    output = vux_test::stdoutOf([&] { status = fmi->DoStep(c, 0.0, kStepSize, fmi2True); });
  });

  EXPECT_EQ(status, fmi2Fatal);
  EXPECT_EQ(complaints(),
            std::vector<std::string>{"logStatusFatal: fmi2DoStep: CVODE integrator step failed."});
  EXPECT_TRUE(std::regex_match(
      output,
      std::regex(kDivisionByZero + "fmi2DoStep: ##CVODE## -8 error occurred at time = 0\\.\n")))
      << output;
  EXPECT_EQ(stateOf(c), model_state_cs_step_complete);
  EXPECT_EQ(modelTime(c), 0.0);
  data->callbacks = const_cast<ModelCallbacks*>(modelCallbacks);
}

// A refused re-initialization of the integrator fails the step instead of
// ending the host's process.
TEST_F(CosimTest, FailedReinitializationIsFatalForTheStep) {
  fmi2Component c = experiment();
  ASSERT_NE(c, nullptr);
  CvodeSolverData* cvodeData = instanceOf(c)->coSimSolverInfo->cvodeData;
  ASSERT_NE(cvodeData, nullptr);
  // Kept aside and put back after the failed step; otherwise the instance could not step again and
  // the integrator's memory would be lost.
  void* memory = cvodeData->cvodeMemory;
  // CVODE refuses to re-initialize without its memory.
  cvodeData->cvodeMemory = nullptr;
  log.clear();

  fmi2Status status = fmi2OK;
  std::string output;
  // CVODE reports the failure on standard error in its own words.
  vux_test::stderrOf([&] {
    output = vux_test::stdoutOf([&] { status = fmi->DoStep(c, 0.0, kStepSize, fmi2True); });
  });
  cvodeData->cvodeMemory = memory;

  EXPECT_EQ(status, fmi2Fatal);
  EXPECT_EQ(complaints(),
            std::vector<std::string>{"logStatusFatal: fmi2DoStep: CVODE integrator step failed."});
  // The text is constant, so it is compared whole, unlike the patterns used where a number varies.
  EXPECT_EQ(
      output,
      "assert            | debug   | ##CVODE## CV_MEM_NULL In function CVodeReInit: The cvode "
      "mem argument was NULL.\n");
  EXPECT_EQ(stateOf(c), model_state_cs_step_complete);

  // The next step re-initializes again and runs.
  EXPECT_EQ(fmi->DoStep(c, 0.0, kStepSize, fmi2True), fmi2OK);
  // The failed step left the model at time 0, so this one covers the full interval from there.
  EXPECT_EQ(modelTime(c), kStepSize);
}

// A state the host writes between two steps is where the next step starts,
// whichever the method: CVODE must not go on from its own history.
TEST_F(CosimTest, BothMethodsStepOnFromAWrittenState) {
  const char* const kMethods[] = {"{\"s\" : \"euler\"}\n", "{\"s\" : \"cvode\"}\n"};
  // One entry per method: Euler's result first, CVODE's second. The checks at the end rely on that
  // order.
  std::vector<double> moved;
  for (const char* settings : kMethods) {
    SCOPED_TRACE(settings);
    SettingsDirectory resources(settings);
    fmi2Component c = experiment(resources.uri(), fmi2False);
    ASSERT_NE(c, nullptr);
    // Steps that give CVODE a history at the steady state.
    double t = 0.0;
    for (int k = 0; k < 3; ++k, t += kStepSize) {
      ASSERT_EQ(fmi->DoStep(c, t, kStepSize, fmi2True), fmi2OK);
    }
    const double steady = real(c, kWall);
    setReal(c, kWall, steady + 10.0);
    // Short steps, so that Euler is close to the solution too.
    for (int k = 0; k < 10; ++k, t += 0.1) ASSERT_EQ(fmi->DoStep(c, t, 0.1, fmi2True), fmi2OK);
    // What is left of the 10 K after ten steps of 0.1 s, measured from the steady temperature read
    // just before the write.
    moved.push_back(real(c, kWall) - steady);
    freeInstance(c);
  }
  // The wall's time constant is about 5.7 s: 1 s later most of the 10 K are
  // still there.
  ASSERT_EQ(moved.size(), 2u);
  // With a time constant of 5.7 s, 10 * exp(-1 / 5.7) is about 8.4. An integrator that went on
  // from its three steps at the steady state would miss the added 10 K and land far from that.
  EXPECT_NEAR(moved[0], 8.37, 0.05);
  EXPECT_NEAR(moved[1], moved[0], 0.05);
}

// Every write that can change the states or the equations starts the
// integrator afresh at the next step; a step clears the mark again.
TEST_F(CosimTest, WritesBetweenStepsRestartTheIntegrator) {
  using Api = vux_host::Fmi2Api;
  const fmi2ValueReference wall[] = {kWall};
  // The order matters: the wall is stored first, then the second reference is refused. The call
  // fails although a state has already changed.
  const fmi2ValueReference wallAndRefused[] = {kWall, kRealReferences};
  const fmi2ValueReference refused[] = {kRealReferences};
  const fmi2ValueReference heatCapacity[] = {kWallHeatCapacity};
  const fmi2ValueReference first[] = {0};
  // The second value goes with the refused reference and is stored nowhere. Calls that pass one
  // reference use just the first.
  const double temperature[] = {305.0, 1.0};
  const double capacity[] = {1100.0};
  const fmi2Integer integer[] = {1};
  const fmi2Boolean boolean[] = {fmi2True};
  const struct {
    const char* what;
    std::function<fmi2Status(const Api&, fmi2Component)> write;
    fmi2Status status;
    // Expected didEventStep right after the write. It follows from what was stored, not from the
    // status: a call that failed halfway still sets the mark, and one that stored nothing does
    // not.
    int32_t restart;
  } kCases[] = {
      {"a state",
       [&](const Api& fmi, fmi2Component c) { return fmi.SetReal(c, wall, 1, temperature); },
       fmi2OK, 1},
      {"a real parameter",
       [&](const Api& fmi, fmi2Component c) { return fmi.SetReal(c, heatCapacity, 1, capacity); },
       fmi2OK, 1},
      {"an integer parameter",
       [&](const Api& fmi, fmi2Component c) { return fmi.SetInteger(c, first, 1, integer); },
       fmi2OK, 1},
      {"a boolean parameter",
       [&](const Api& fmi, fmi2Component c) { return fmi.SetBoolean(c, first, 1, boolean); },
       fmi2OK, 1},
      {"a state, then a reference refused",
       [&](const Api& fmi, fmi2Component c) {
         return fmi.SetReal(c, wallAndRefused, 2, temperature);
       },
       fmi2Error, 1},
      {"nothing stored",
       [&](const Api& fmi, fmi2Component c) { return fmi.SetReal(c, refused, 1, temperature); },
       fmi2Error, 0},
  };
  SettingsDirectory resources("{\"s\" : \"cvode\"}\n");
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    fmi2Component c = experiment(resources.uri(), fmi2False);
    ASSERT_NE(c, nullptr);
    // Points into the instance, so the same pointer shows the mark before the write, after it and
    // after the next step.
    const CoSimSolverInfo* solver = instanceOf(c)->coSimSolverInfo;
    ASSERT_EQ(fmi->DoStep(c, 0.0, kStepSize, fmi2True), fmi2OK);
    // The mark has to be clear beforehand, or finding it set after the write would prove nothing.
    ASSERT_EQ(solver->didEventStep, 0);

    EXPECT_EQ(test.write(*fmi, c), test.status);
    EXPECT_EQ(solver->didEventStep, test.restart);
    EXPECT_EQ(stateOf(c), model_state_cs_step_complete);
    EXPECT_EQ(fmi->DoStep(c, kStepSize, kStepSize, fmi2True), fmi2OK);
    EXPECT_EQ(solver->didEventStep, 0);
    freeInstance(c);
  }
}

// A host whose grid is k * h finds the model's time, (k - 1) * h + h, one
// rounding unit short of its point at about a fifth of the default grid's
// points; the step then first takes that sub-interval. After anything that
// starts the integrator afresh, CVODE cannot start on it and the step must
// pass it: at every point of the grid, for every kind of restart.
TEST_F(CosimTest, RestartedStepsPassTheSubIntervalRoundingLeavesAtEveryGridPoint) {
  using Api = vux_host::Fmi2Api;
  const fmi2ValueReference wall[] = {kWall};
  const fmi2ValueReference first[] = {0};
  fmi2FMUstate snapshot = nullptr;
  // Each call in turn; the first that fails answers.
  const auto inTurn = [](std::initializer_list<std::function<fmi2Status()>> calls) {
    for (const auto& call : calls) {
      const fmi2Status status = call();
      if (status != fmi2OK) return status;
    }
    return fmi2OK;
  };
  double real = 0.0;
  fmi2Integer integer = 0;
  fmi2Boolean boolean = fmi2False;
  const struct {
    const char* what;
    std::function<fmi2Status(const Api&, fmi2Component)> restart;
  } kCases[] = {
      {"a real written with the value it holds",
       [&](const Api& fmi, fmi2Component c) {
         return inTurn({[&] { return fmi.GetReal(c, wall, 1, &real); },
                        [&] { return fmi.SetReal(c, wall, 1, &real); }});
       }},
      {"an integer written with the value it holds",
       [&](const Api& fmi, fmi2Component c) {
         return inTurn({[&] { return fmi.GetInteger(c, first, 1, &integer); },
                        [&] { return fmi.SetInteger(c, first, 1, &integer); }});
       }},
      {"a boolean written with the value it holds",
       [&](const Api& fmi, fmi2Component c) {
         return inTurn({[&] { return fmi.GetBoolean(c, first, 1, &boolean); },
                        [&] { return fmi.SetBoolean(c, first, 1, &boolean); }});
       }},
      {"a state 5 K off",
       [&](const Api& fmi, fmi2Component c) {
         return inTurn({[&] { return fmi.GetReal(c, wall, 1, &real); },
                        [&] {
                          real += 5.0;
                          return fmi.SetReal(c, wall, 1, &real);
                        }});
       }},
      {"a snapshot taken",
       [&](const Api& fmi, fmi2Component c) { return fmi.GetFMUstate(c, &snapshot); }},
      {"a snapshot taken and restored",
       [&](const Api& fmi, fmi2Component c) {
         return inTurn({[&] { return fmi.GetFMUstate(c, &snapshot); },
                        [&] { return fmi.SetFMUstate(c, snapshot); }});
       }},
  };
  int shortOfThePoint = 0;
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    fmi2Component c = experiment(resourcesUri(), fmi2False);
    ASSERT_NE(c, nullptr);
    snapshot = nullptr;
    std::vector<int> failed;
    shortOfThePoint = 0;
    vux_test::stderrOf([&] {
      ASSERT_EQ(fmi->DoStep(c, 0.0, kStepSize, fmi2True), fmi2OK);
      for (int k = 1; k < kSteps; ++k) {
        if (modelTime(c) < k * kStepSize) ++shortOfThePoint;
        ASSERT_EQ(test.restart(*fmi, c), fmi2OK) << "point " << k;
        std::string output;
        fmi2Status status = fmi2OK;
        output = vux_test::stdoutOf(
            [&] { status = fmi->DoStep(c, k * kStepSize, kStepSize, fmi2True); });
        // A failed step leaves the model's time behind; the next step
        // brings it up to the grid again.
        if (status != fmi2OK || !output.empty()) failed.push_back(k);
      }
    });
    EXPECT_EQ(failed, std::vector<int>{}) << failed.size() << " of " << kSteps - 1 << " failed";
    EXPECT_EQ(complaints(), std::vector<std::string>{});
    EXPECT_DOUBLE_EQ(modelTime(c), kStopTime);
    EXPECT_EQ(stateOf(c), model_state_cs_step_complete);
    if (snapshot != nullptr) fmi->FreeFMUstate(c, &snapshot);
    freeInstance(c);
  }
  // The grid has the points the test is about.
  EXPECT_EQ(shortOfThePoint, 108);
}

// The pattern of a host that rolls back rejected steps: the run goes through
// and ends where the run without snapshots ends.
TEST_F(CosimTest, SnapshotRestoredBeforeEveryStepRunsTheDefaultExperiment) {
  fmi2Component plain = experiment(resourcesUri(), fmi2False);
  fmi2Component restored = experiment(resourcesUri(), fmi2False);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(restored, nullptr);
  const std::vector<Row> expected = run(plain);
  ASSERT_EQ(expected.size(), static_cast<size_t>(kSteps + 1));

  fmi2FMUstate snapshot = nullptr;
  std::vector<int> failed;
  vux_test::stderrOf([&] {
    vux_test::stdoutOf([&] {
      for (int k = 0; k < kSteps; ++k) {
        ASSERT_EQ(fmi->GetFMUstate(restored, &snapshot), fmi2OK);
        ASSERT_EQ(fmi->SetFMUstate(restored, snapshot), fmi2OK);
        if (fmi->DoStep(restored, k * kStepSize, kStepSize, fmi2True) != fmi2OK)
          failed.push_back(k);
      }
    });
  });
  EXPECT_EQ(failed, std::vector<int>{});
  EXPECT_EQ(complaints(), std::vector<std::string>{});
  const Row end = row(restored);
  const Row& expectedEnd = expected.back();
  EXPECT_EQ(end.time, expectedEnd.time);
  expectRelativelyNear(end.tout, expectedEnd.tout, 1e-9, "Tout");
  expectRelativelyNear(end.heatFlow, expectedEnd.heatFlow, 1e-9, "heatFlow");
  expectRelativelyNear(end.wall, expectedEnd.wall, 1e-9, "Paroi3.Tp[1]");
  expectRelativelyNear(end.glass, expectedEnd.glass, 1e-9, "solarCollector.Tglass[1]");
  fmi->FreeFMUstate(restored, &snapshot);
}

// A step far below what CVODE resolves, taken by a freshly started
// integrator: passed without integrating, the states as they were, and the
// integrator starts at its end on the next step that it can take.
TEST_F(CosimTest, StepFarBelowWhatCvodeResolvesLeavesTheStates) {
  const struct {
    const char* what;
    double offset;  // from the steady state
  } kCases[] = {
      {"at the steady state", 0.0},
      {"a state 5 K off", 5.0},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    fmi2Component c = experiment(resourcesUri(), fmi2False);
    ASSERT_NE(c, nullptr);
    setReal(c, kWall, real(c, kWall) + test.offset);
    const Row before = row(c);

    fmi2Status statuses[2] = {fmi2Error, fmi2Error};
    double between = 0.0;
    std::string output;
    vux_test::stderrOf([&] {
      output = vux_test::stdoutOf([&] {
        statuses[0] = fmi->DoStep(c, 0.0, 1e-300, fmi2True);
        between = modelTime(c);
        statuses[1] = fmi->DoStep(c, 1e-300, 1e-300, fmi2True);
      });
    });
    EXPECT_EQ(statuses[0], fmi2OK);
    EXPECT_EQ(statuses[1], fmi2OK);
    EXPECT_EQ(between, 1e-300);
    EXPECT_EQ(output, "");
    EXPECT_EQ(complaints(), std::vector<std::string>{});
    const Row after = row(c);
    EXPECT_EQ(after.time, 2e-300);
    EXPECT_EQ(after.wall, before.wall);
    EXPECT_EQ(after.glass, before.glass);

    // The next step integrates from where the tiny ones left the states.
    ASSERT_EQ(fmi->DoStep(c, 2e-300, kStepSize, fmi2True), fmi2OK);
    EXPECT_EQ(modelTime(c), 2e-300 + kStepSize);
    if (test.offset != 0.0) {
      EXPECT_LT(std::fabs(real(c, kWall) - (before.wall - test.offset)), 1e-3);
    }
    freeInstance(c);
  }
}

// Arguments that make no step are refused before anything runs, the event
// iteration included; the instance stays as it was, in step complete, and
// takes the next sound step. Without a stop time nothing else would stop a
// step to infinity.
TEST_F(CosimTest, ArgumentsThatMakeNoStepAreRefused) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // In the row with 1e308 twice, each argument is finite but their sum exceeds the largest double,
  // about 1.8e308, and becomes infinite. It is reported as an invalid step size. Zero is refused
  // with either sign, and the message keeps the sign.
  const struct {
    const char* what;
    double point;
    double stepSize;
    std::string message;
  } kCases[] = {
      {"a step of NaN", 0.0, kNaN, "fmi2DoStep: Invalid communication step size nan."},
      {"an infinite step", 0.0, kInf, "fmi2DoStep: Invalid communication step size inf."},
      {"minus an infinite step", 0.0, -kInf, "fmi2DoStep: Invalid communication step size -inf."},
      {"a step of 0", 0.0, 0.0, "fmi2DoStep: Invalid communication step size 0."},
      {"a step of -0", 0.0, -0.0, "fmi2DoStep: Invalid communication step size -0."},
      {"a negative step", kStepSize, -kStepSize,
       "fmi2DoStep: Invalid communication step size -87.6."},
      {"an end beyond the doubles", 1e308, 1e308,
       "fmi2DoStep: Invalid communication step size 1e+308."},
      {"a point of NaN", kNaN, kStepSize, "fmi2DoStep: Invalid communication point nan."},
      {"an infinite point", kInf, kStepSize, "fmi2DoStep: Invalid communication point inf."},
      {"minus an infinite point", -kInf, kStepSize,
       "fmi2DoStep: Invalid communication point -inf."},
  };
  for (const char* settings : {"{\"s\" : \"euler\"}\n", "{\"s\" : \"cvode\"}\n"}) {
    SCOPED_TRACE(settings);
    SettingsDirectory resources(settings);
    fmi2Component c = nullptr;
    vux_test::stdoutOf([&] { c = instantiate(fmi2CoSimulation, fmi2True, resources.uri()); });
    ASSERT_NE(c, nullptr);
    // The stop time is marked as undefined, so no limit can catch the infinite cases before the
    // argument check does.
    ASSERT_EQ(fmi->SetupExperiment(c, fmi2True, 1e-6, 0.0, fmi2False, 0.0), fmi2OK);
    initialize(c);
    setReal(c, kWall, real(c, kWall) + 1.0);
    // Moves the model to time 1 with the wall still off its steady state, so a refused step that
    // did run would alter the row compared below.
    ASSERT_EQ(fmi->DoStep(c, 0.0, 1.0, fmi2True), fmi2OK);
    const Row before = row(c);

    for (const auto& test : kCases) {
      SCOPED_TRACE(test.what);
      log.clear();
      EXPECT_EQ(fmi->DoStep(c, test.point, test.stepSize, fmi2True), fmi2Error);
      // Logging is on, so an event iteration would leave its traces in the log. A single message
      // shows that the refusal came before it.
      expectOnlyMessage(fmi2Error, "logStatusError", test.message);
      EXPECT_EQ(stateOf(c), model_state_cs_step_complete);
      const Row after = row(c);
      EXPECT_EQ(after.time, before.time);
      EXPECT_EQ(after.wall, before.wall);
      EXPECT_EQ(after.glass, before.glass);
    }

    // Goes on from time 1, where the last accepted step ended; the refused calls in between must
    // not have shifted it.
    ASSERT_EQ(fmi->DoStep(c, 1.0, 1.0, fmi2True), fmi2OK);
    EXPECT_EQ(modelTime(c), 2.0);
    EXPECT_TRUE(std::isfinite(real(c, kWall)));
    // Finite and different from before: the step really integrated, and no NaN or infinity from
    // the refused calls found its way into the state.
    EXPECT_NE(real(c, kWall), before.wall);
    freeInstance(c);
  }
}

// The instance is created but not initialized. Calling in the wrong state puts it into the error
// state, whereas bad arguments in the right state leave it in step complete.
TEST_F(CosimTest, StepIsRefusedOutsideStepComplete) {
  fmi2Component c = nullptr;
  vux_test::stdoutOf([&] { c = instantiate(fmi2CoSimulation); });
  ASSERT_NE(c, nullptr);
  log.clear();
  EXPECT_EQ(fmi->DoStep(c, 0.0, kStepSize, fmi2True), fmi2Error);
  expectOnlyMessage(fmi2Error, "logStatusError",
                    "fmi2DoStep: Illegal co-simulation call sequence. fmi2DoStep is not allowed in "
                    "model_state_instantiated state.");
  EXPECT_EQ(stateOf(c), model_state_error);
}

}  // namespace
