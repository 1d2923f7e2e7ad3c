/*
 * Checks the run time's command-line option tables, its default tuning values and the two
 * functions that read arguments. The table tests compare names, descriptions, kinds and repetition
 * rules, which are parallel arrays indexed by the same flag or method code, so an entry added to
 * one array must be added at the same position in the others. The parsing tests pass argument
 * lists to checkCommandLineArguments and then read what it left in the globals vux_flag and
 * vux_flagValue, along with its return code and captured standard output. Because those globals
 * outlive a call, several tests also check that a new parse starts from cleared flags.
 */
#include "simulation/options.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/log_stream.h"

using vux_test::stdoutOf;

namespace {

// Copies a table into strings so that a whole table can be compared in one assertion, which fixes
// its length and order as well as its texts. A null entry becomes "<null>", since building a
// std::string from a null pointer is undefined; tables that end in a null marker therefore show
// "<null>" last in the expected lists.
template <size_t N>
std::vector<std::string> texts(const std::array<const char*, N>& table) {
  std::vector<std::string> out;
  for (const char* text : table) out.emplace_back(text != nullptr ? text : "<null>");
  return out;
}

// Spot-checks names at chosen flag numbers, then checks the whole range for gaps and duplicates.
// Slot 0 and slot FLAG_MAX hold marker names, and the slot after FLAG_MAX holds a null that ends
// the table.
TEST(FlagTables, NamesByNumberWithTheEndMarker) {
  struct Case {
    int flag;
    const char* name;
  };
  const Case cases[] = {
      {FLAG_UNKNOWN, "FLAG_UNKNOWN"},
      {FLAG_ABORT_SLOW_SIMULATION, "abortSlowSimulation"},
      {FLAG_CVODE_NONLINEAR_SOLVER_ITERATION, "cvodeNonlinearSolverIteration"},
      {FLAG_CVODE_LINEAR_MULTISTEP_METHOD, "cvodeLinearMultistepMethod"},
      {FLAG_MAT_SYNC, "mat_sync"},
      {FLAG_HELP, "help"},
      {FLAG_HOMOTOPY_ON_FIRST_TRY, "homotopyOnFirstTry"},
      {FLAG_NO_HOMOTOPY_ON_FIRST_TRY, "noHomotopyOnFirstTry"},
      {FLAG_HOM_TAU_START, "homTauStart"},
      {FLAG_IDA_SENSITIVITY, "idaSensitivity"},
      {FLAG_INITIAL_STEP_SIZE, "initialStepSize"},
      {FLAG_INPUT_PATH, "inputPath"},
      {FLAG_JACOBIAN, "jacobian"},
      {FLAG_LV, "lv"},
      {FLAG_MEI, "mei"},
      {FLAG_NEWTON, "newton"},
      {FLAG_NLS, "nls"},
      {FLAG_NO_EQUIDISTANT_TIME_GRID, "noEquidistantTimeGrid"},
      {FLAG_NO_ROOT_FINDING, "noRootFinding"},
      {FLAG_OUTPUT_PATH, "outputPath"},
      {FLAG_S, "s"},
      {FLAG_KEEP_HESSIAN, "keepHessian"},
      {FLAG_W, "w"},
      {FLAG_MAX, "FLAG_MAX"},
  };
  // Adding or removing a flag stops compilation here first; the count of 113 below and the literal
  // flag numbers in the next test then need the same update.
  static_assert(FLAG_MAX == 114);
  for (const Case& c : cases) EXPECT_STREQ(FLAG_NAME[c.flag], c.name) << c.flag;
  EXPECT_EQ(FLAG_NAME[FLAG_MAX + 1], nullptr);

  // The set drops duplicates, so its size equals the number of real flags (1 to 113) only if no
  // two share a name. The fatal ASSERT_NE leaves the test before a null could be turned into a
  // std::string.
  std::set<std::string> names;
  for (int i = 1; i < FLAG_MAX; ++i) {
    ASSERT_NE(FLAG_NAME[i], nullptr) << i;
    names.insert(FLAG_NAME[i]);
  }
  EXPECT_EQ(names.size(), 113u);
}

TEST(FlagTables, KindsAndRepetitionRules) {
  // Flags that take no value, listed by raw number. Inserting a flag in the middle of the
  // enumeration shifts the later ones: a new flag at 10 would turn 15 into 16, and so on up to
  // 113.
  const std::set<int> switches = {1,  4,  9,  15, 25, 26, 27,  40,  41,  42,  62,  81, 85,
                                  86, 89, 90, 91, 92, 93, 103, 104, 107, 108, 109, 113};
  EXPECT_EQ(switches.size(), 25u);
  EXPECT_EQ(FLAG_TYPE[FLAG_UNKNOWN], FLAG_TYPE_UNKNOWN);
  for (int i = 1; i < FLAG_MAX; ++i) {
    EXPECT_EQ(FLAG_TYPE[i], switches.count(i) ? FLAG_TYPE_FLAG : FLAG_TYPE_OPTION) << FLAG_NAME[i];
    // Only help and lv may be given twice, with the later value winning; a repeat of another flag
    // is an error. The parsing tests below show both outcomes, with lv replaced and s and w
    // refused.
    const int policy =
        (i == FLAG_HELP || i == FLAG_LV) ? FLAG_REPEAT_POLICY_REPLACE : FLAG_REPEAT_POLICY_FORBID;
    EXPECT_EQ(FLAG_REPEAT_POLICIES[i], policy) << FLAG_NAME[i];
  }
  // This map leads from its own small index to a flag number, so the results are looked up in
  // FLAG_NAME to check them by name: index 1 gives "s" and index 2 gives "nls".
  EXPECT_EQ(FMU_FLAG_MAP[0], FLAG_UNKNOWN);
  EXPECT_STREQ(FLAG_NAME[FMU_FLAG_MAP[1]], "s");
  EXPECT_STREQ(FLAG_NAME[FMU_FLAG_MAP[2]], "nls");
}

// Compares selected short descriptions character for character, so any rewording, even of
// punctuation, has to be repeated here. The remaining flags only need non-empty short and detailed
// texts.
TEST(FlagTables, DescriptionsOfTheFlagsTheSystemReads) {
  struct Case {
    int flag;
    const char* desc;
  };
  const Case cases[] = {
      {FLAG_UNKNOWN, "unknown"},
      {FLAG_CVODE_NONLINEAR_SOLVER_ITERATION, "nonlinear solver iteration for CVODE solver"},
      {FLAG_CVODE_LINEAR_MULTISTEP_METHOD, "linear multistep method for CVODE solver"},
      {FLAG_HELP, "get detailed information that specifies the command-line flag"},
      {FLAG_HOM_NEG_START_DIR, "start to run along the homotopy path in the negative direction"},
      {FLAG_HOMOTOPY_ON_FIRST_TRY,
       "directly use the homotopy method to solve the initialization problem"},
      {FLAG_NO_HOMOTOPY_ON_FIRST_TRY,
       "disable the use of the homotopy method to solve the initialization problem"},
      {FLAG_IDA_SENSITIVITY, "flag to add sensitivity information to the result files"},
      {FLAG_INITIAL_STEP_SIZE, "value specifies an initial step size for supported solver"},
      {FLAG_INPUT_PATH,
       "value specifies a path for reading the input files i.e., model_init.xml and "
       "model_info.json"},
      {FLAG_JACOBIAN,
       "select the calculation method of the Jacobian used only by ida and dassl solver."},
      {FLAG_LV, "[string list] value specifies the logging level"},
      {FLAG_MEI, "[int (default 20)] value specifies the maximum number of event iterations"},
      {FLAG_NLS, "value specifies the nonlinear solver"},
      {FLAG_NO_EQUIDISTANT_TIME_GRID,
       "stores results not in equidistant time grid as given by stepSize or numberOfIntervals, "
       "instead the variable step size of dassl or ida integrator."},
      {FLAG_NO_ROOT_FINDING,
       "disables the internal root finding procedure of methods: dassl and ida."},
      {FLAG_OUTPUT_PATH,
       "value specifies a path for writing the output files i.e., model_res.mat, "
       "model_prof.intdata, model_prof.realdata etc."},
      {FLAG_S, "value specifies the integration method"},
      {FLAG_MAX, "FLAG_MAX"},
  };
  for (const Case& c : cases) EXPECT_STREQ(FLAG_DESC[c.flag], c.desc) << FLAG_NAME[c.flag];
  EXPECT_STREQ(FLAG_DETAILED_DESC[FLAG_UNKNOWN], "unknown");
  EXPECT_STREQ(FLAG_DETAILED_DESC[FLAG_MAX], "FLAG_MAX");
  EXPECT_EQ(FLAG_DESC[FLAG_MAX + 1], nullptr);
  EXPECT_EQ(FLAG_DETAILED_DESC[FLAG_MAX + 1], nullptr);
  // Null is ruled out with a fatal assertion before the std::string conversions, which would be
  // undefined on a null pointer.
  for (int i = 1; i < FLAG_MAX; ++i) {
    ASSERT_NE(FLAG_DESC[i], nullptr) << i;
    ASSERT_NE(FLAG_DETAILED_DESC[i], nullptr) << i;
    EXPECT_NE(std::string(FLAG_DESC[i]), "") << FLAG_NAME[i];
    EXPECT_NE(std::string(FLAG_DETAILED_DESC[i]), "") << FLAG_NAME[i];
  }
}

// The position in each list is the method's code, so entries marked as not available still hold
// their place: dropping "lis-not-available" from LS_NAME would move "klu" from 3 to 2. Lists
// without a final "<null>" have no end marker, so a loop over those tables must stop by size.
TEST(MethodTables, NamesByCode) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(texts(SOLVER_METHOD_NAME),
            (Names{"unknown", "euler", "heun", "rungekutta", "impeuler", "trapezoid",
                   "imprungekutta", "irksco", "dassl", "ida", "cvode", "rungekuttaSsc", "symSolver",
                   "symSolverSsc", "qss", "optimization"}));
  EXPECT_EQ(texts(INIT_METHOD_NAME), (Names{"unknown", "none", "symbolic", "<null>"}));
  EXPECT_EQ(texts(LS_NAME), (Names{"LS_UNKNOWN", "lapack", "lis-not-available", "klu", "umfpack",
                                   "totalpivot", "default", "<null>"}));
  EXPECT_EQ(texts(LSS_NAME),
            (Names{"LS_UNKNOWN", "default", "lis-not-available", "klu", "umfpack", "<null>"}));
  EXPECT_EQ(texts(NLS_NAME), (Names{"NLS_UNKNOWN", "hybrid-not-available", "kinsol-not-available",
                                    "newton-not-available", "mixed-not-available", "homotopy"}));
  EXPECT_EQ(texts(NEWTONSTRATEGY_NAME),
            (Names{"NEWTON_UNKNOWN", "damped", "damped2", "damped_ls", "damped_bt", "pure"}));
  EXPECT_EQ(texts(JACOBIAN_METHOD), (Names{"unknown", "coloredNumerical", "internalNumerical",
                                           "coloredSymbolical", "numerical", "symbolical"}));
  EXPECT_EQ(texts(IDA_LS_METHOD), (Names{"unknown", "dense", "klu", "spgmr", "spbcg", "sptfqmr"}));
  EXPECT_EQ(texts(NLS_LS_METHOD),
            (Names{"unknown", "default", "totalpivot", "lapack", "klu", "<null>"}));
  EXPECT_EQ(texts(IMPRK_LS_METHOD), (Names{"unknown", "iterative", "dense", "<null>"}));
  EXPECT_EQ(texts(HOM_BACK_STRAT_NAME),
            (Names{"HOM_BACK_STRAT_UNKNOWN", "fix", "orthogonal", "<null>"}));
}

TEST(MethodTables, DescriptionsRunParallelToTheNames) {
  struct Case {
    const char* name;
    const char* desc;
  };
  // Codes the run time stores, and texts users see when a method is named.
  const Case cases[] = {
      {SOLVER_METHOD_NAME[S_EULER], SOLVER_METHOD_DESC[S_EULER]},
      {SOLVER_METHOD_NAME[S_CVODE], SOLVER_METHOD_DESC[S_CVODE]},
      {INIT_METHOD_NAME[IIM_SYMBOLIC], INIT_METHOD_DESC[IIM_SYMBOLIC]},
      {LS_NAME[LS_DEFAULT], LS_DESC[LS_DEFAULT]},
      {LSS_NAME[LSS_DEFAULT], LSS_DESC[LSS_DEFAULT]},
      {NLS_NAME[NLS_HOMOTOPY], NLS_DESC[NLS_HOMOTOPY]},
      {NLS_LS_METHOD[NLS_LS_LAPACK], NLS_LS_METHOD_DESC[NLS_LS_LAPACK]},
      {JACOBIAN_METHOD[JAC_INTERNAL_NUMERICAL], JACOBIAN_METHOD_DESC[JAC_INTERNAL_NUMERICAL]},
      {HOM_BACK_STRAT_NAME[HOM_BACK_STRAT_FIX], HOM_BACK_STRAT_DESC[HOM_BACK_STRAT_FIX]},
  };
  // Entries pair up with those in cases by position, and the loop below takes its bound from cases
  // alone. Both arrays must grow together, or expected would be read past its end.
  const Case expected[] = {
      {"euler", "euler - Euler - explicit, fixed step size, order 1"},
      {"cvode",
       "cvode - experimental implementation of SUNDIALS CVODE solver - BDF or Adams-Moulton "
       "method - step size control, order 1-12"},
      {"symbolic", "solves the initialization problem symbolically - default"},
      {"default", "default method - LAPACK with total pivoting as fallback"},
      {"default",
       "the default sparse linear solver (or a dense solver if there is none available) "},
      {"homotopy",
       "Damped Newton solver if failing case fixed-point and Newton homotopies are tried."},
      {"lapack", "use external LAPACK implementation."},
      {"internalNumerical", "Dense solver internal numerical Jacobian."},
      {"fix", "go back to the path by fixing one coordinate"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_STREQ(cases[i].name, expected[i].name);
    EXPECT_STREQ(cases[i].desc, expected[i].desc);
  }
  // Code 0 is described as plain "unknown" in each of these tables, even where the matching name
  // is longer, as with "LS_UNKNOWN" or "NLS_UNKNOWN".
  for (const char* unknown :
       {SOLVER_METHOD_DESC[0], INIT_METHOD_DESC[0], LS_DESC[0], LSS_DESC[0], NLS_DESC[0],
        NEWTONSTRATEGY_DESC[0], JACOBIAN_METHOD_DESC[0], IDA_LS_METHOD_DESC[0],
        NLS_LS_METHOD_DESC[0], IMPRK_LS_METHOD_DESC[0], HOM_BACK_STRAT_DESC[0]}) {
    EXPECT_STREQ(unknown, "unknown");
  }
  EXPECT_EQ(LS_DESC[LS_MAX], nullptr);
  EXPECT_EQ(NLS_LS_METHOD_DESC[NLS_LS_MAX], nullptr);
}

// The floating-point checks are exact, without a tolerance. That works while a default is written
// as the same literal; one that is computed could differ in the last bit and fail.
TEST(TuningValues, FixedValues) {
  EXPECT_EQ(maxEventIterations, 20);
  EXPECT_EQ(linearSparseSolverMaxDensity, 0.2);
  EXPECT_EQ(linearSparseSolverMinSize, 1000);
  EXPECT_EQ(newtonXTol, 1e-12);
  EXPECT_EQ(newtonFTol, 1e-12);
  EXPECT_EQ(homAdaptBend, 0.5);
  EXPECT_EQ(homHEps, 1e-5);
  EXPECT_EQ(homMaxNewtonSteps, 20);
  EXPECT_EQ(homMaxTries, 10);
  EXPECT_EQ(homTauDecreasingFactor, 10.0);
  EXPECT_EQ(homTauDecreasingFactorPredictor, 2.0);
  EXPECT_EQ(homTauIncreasingFactor, 2.0);
  EXPECT_EQ(homTauIncreasingThreshold, 10.0);
  EXPECT_EQ(homTauMax, 10.0);
  EXPECT_EQ(homTauMin, 1e-4);
  EXPECT_EQ(homTauStart, 0.2);
  // The strategy is stored as a code, so it is checked through the name table, which also proves
  // that the code is a valid index there.
  EXPECT_STREQ(HOM_BACK_STRAT_NAME[homBacktraceStrategy], "fix");
  EXPECT_EQ(homMaxLambdaSteps, 0);
}

class CommandLineTest : public vux_test::RuntimeTest {
 protected:
  // Runs the parser on args and stores what it printed in out. The result starts at -1, a value no
  // test expects, so a parser call that never ran would show up as a failure. Unlike the argv of
  // main, the array has no null after its last element, so the parser has to stop by the count.
  // The vector is gone after the return, but the tests pass string literals, so pointers to the
  // texts stay valid.
  int parse(std::vector<const char*> args, std::string* out) {
    int result = -1;
    *out = stdoutOf(
        [&] { result = checkCommandLineArguments(static_cast<int>(args.size()), args.data()); });
    return result;
  }
};

TEST_F(CommandLineTest, OptionsTakeTheNextArgumentOrTheTextAfterEquals) {
  vux_flag[FLAG_CPU] = 1;  // left over from an earlier parse
  std::string out;
  EXPECT_EQ(parse({"-w", "-s", "cvode", "-nls=homotopy", "-noRootFinding", "-inputPath", "-w",
                   "-lv=LOG_NLS,LOG_LS"},
                  &out),
            0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(vux_flag[FLAG_CPU], 0);
  EXPECT_STREQ(vux_flagValue[FLAG_S], "cvode");
  EXPECT_STREQ(vux_flagValue[FLAG_NLS], "homotopy");
  // A value may look like a flag; it is taken, not parsed.
  EXPECT_STREQ(vux_flagValue[FLAG_INPUT_PATH], "-w");
  // Neither "-w" in the list counts as a flag: the first sits in the program name's place and the
  // second was used up as the value of -inputPath.
  EXPECT_EQ(vux_flag[FLAG_W], 0);
  EXPECT_STREQ(vux_flagValue[FLAG_LV], "LOG_NLS,LOG_LS");
  EXPECT_EQ(vux_flag[FLAG_NO_ROOT_FINDING], 1);
  EXPECT_EQ(vux_flagValue[FLAG_NO_ROOT_FINDING], nullptr);
  // Summing all flags catches ones set by mistake. The five are s, nls, noRootFinding, inputPath
  // and lv.
  int given = 0;
  for (int i = 0; i < FLAG_MAX; ++i) given += vux_flag[i];
  EXPECT_EQ(given, 5);
}

TEST_F(CommandLineTest, RefusedArguments) {
  struct Case {
    std::vector<const char*> args;
    // Whether the LOG_STDOUT stream is on during the parse. The two repetition errors are expected
    // even with it off.
    bool stdoutOn;
    const char* output;
  };
  const Case cases[] = {
      {{"prog", "-s", "euler", "-s=cvode"},
       false,
       "stdout            | error   | Command line option 's' can be specified only once.\n"},
      {{"prog", "-w", "-w"},
       false,
       "stdout            | error   | Command line flag 'w' can be specified only once.\n"},
      // An option without its value, and a switch given a value, match nothing.
      {{"prog", "-s"}, true, "stdout            | warning | invalid command line option: -s\n"},
      {{"prog", "-noRootFinding=1"},
       true,
       "stdout            | warning | invalid command line option: -noRootFinding=1\n"},
      {{"prog", "--s=euler"},
       true,
       "stdout            | warning | invalid command line option: --s=euler\n"},
      {{"prog", "euler"}, false, ""},
  };
  for (const Case& c : cases) {
    // Flags and stream settings are global, so each case starts from a reset state and then sets
    // its own stream.
    vux_test::resetProcessState();
    useStream[LOG_STDOUT] = c.stdoutOn;
    std::string out;
    // The second argument labels a failure, so each case needs at least two arguments.
    EXPECT_EQ(parse(c.args, &out), 1) << c.args[1];
    EXPECT_EQ(out, c.output) << c.args[1];
  }
}

TEST_F(CommandLineTest, RepeatedLoggingLevelReplacesTheValue) {
  // The value must be replaced whether or not the warning is shown. There is no reset between the
  // passes, so the second one also relies on the parser clearing earlier flags; otherwise -w would
  // count as a repeat and be refused.
  for (int on : {1, 0}) {
    useStream[LOG_STDOUT] = on;
    std::string out;
    EXPECT_EQ(parse({"prog", "-lv=LOG_NLS", "-lv", "LOG_LS", "-w"}, &out), 0);
    EXPECT_STREQ(vux_flagValue[FLAG_LV], "LOG_LS");
    EXPECT_EQ(vux_flag[FLAG_W], 1);
    EXPECT_EQ(out, on ? "stdout            | warning | Command line option 'lv' specified again. "
                        "Value has been overriden from 'LOG_NLS' to 'LOG_LS'.\n"
                      : "");
  }
}

// Index 0 is taken as the program name, whatever it contains. An empty list, with a count of zero,
// is accepted too.
TEST_F(CommandLineTest, FirstArgumentIsNeverParsed) {
  std::string out;
  EXPECT_EQ(parse({"-w"}, &out), 0);
  EXPECT_EQ(vux_flag[FLAG_W], 0);
  EXPECT_EQ(parse({}, &out), 0);
}

// Unlike the parser, this check includes index 0, so "-?" alone is found. The match is on the
// whole text: "-help=s", "--help" and "-?x" do not count as a bare request for help.
TEST(HelpFlag, LooksAtEveryArgument) {
  struct Case {
    std::vector<const char*> args;
    int expected;
  };
  const Case cases[] = {
      {{}, 0},
      {{"-?"}, 1},
      {{"prog", "-w", "-help"}, 1},
      {{"prog", "-help=s"}, 0},
      {{"prog", "--help"}, 0},
      {{"prog", "-?x"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(helpFlagSet(static_cast<int>(c.args.size()), c.args.data()), c.expected)
        << c.args.size();
  }
}

}  // namespace
