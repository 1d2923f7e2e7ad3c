// The model's callback record, its data set-up and the entries that have
// nothing, or almost nothing, to compute for this model.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_guid.h"
#include "model/Plenwick_Corrindel_model.h"
#include "simulation/model_info.h"
#include "simulation/resource_uri.h"
#include "tests/model/model_fixture.h"
#include "util/memory_pool.h"
#include "util/modelica_string.h"

namespace {

// Every field of the record, in its order: the positional initializer must
// not shift an entry into its neighbour.
TEST(CallbackRecordTest, FieldsHoldTheModelsFunctions) {
  // Neighbouring fields such as input_function and input_function_init share one function type, so
  // a swapped pair would still compile, and only comparing addresses field by field shows it. The
  // checks are non-fatal, so one run reports each field that has moved, which helps to locate
  // where a shift starts.
  const ModelCallbacks& c = Plenwick_Corrindel_callback;
  EXPECT_EQ(c.leadingEntry1, nullptr);
  EXPECT_EQ(c.leadingEntry2, nullptr);
  EXPECT_EQ(c.leadingEntry3, nullptr);
  EXPECT_EQ(c.callExternalObjectDestructors, &Plenwick_Corrindel_callExternalObjectDestructors);
  EXPECT_EQ(c.initialNonLinearSystem, &Plenwick_Corrindel_initialNonLinearSystem);
  EXPECT_EQ(c.initialLinearSystem, nullptr);
  EXPECT_EQ(c.initialMixedSystem, nullptr);
  EXPECT_EQ(c.initializeStateSets, &Plenwick_Corrindel_initializeStateSets);
  EXPECT_EQ(c.initializeDAEmodeData, &Plenwick_Corrindel_initializeDAEmodeData);
  EXPECT_EQ(c.functionODE, &Plenwick_Corrindel_functionODE);
  EXPECT_EQ(c.functionAlgebraics, &Plenwick_Corrindel_functionAlgebraics);
  EXPECT_EQ(c.functionDAE, &Plenwick_Corrindel_functionDAE);
  EXPECT_EQ(c.functionLocalKnownVars, &Plenwick_Corrindel_functionLocalKnownVars);
  EXPECT_EQ(c.input_function, &Plenwick_Corrindel_input_function);
  EXPECT_EQ(c.input_function_init, &Plenwick_Corrindel_input_function_init);
  EXPECT_EQ(c.input_function_updateStartValues,
            &Plenwick_Corrindel_input_function_updateStartValues);
  EXPECT_EQ(c.data_function, &Plenwick_Corrindel_data_function);
  EXPECT_EQ(c.output_function, &Plenwick_Corrindel_output_function);
  EXPECT_EQ(c.setc_function, &Plenwick_Corrindel_setc_function);
  EXPECT_EQ(c.function_storeDelayed, &Plenwick_Corrindel_function_storeDelayed);
  EXPECT_EQ(c.function_storeSpatialDistribution,
            &Plenwick_Corrindel_function_storeSpatialDistribution);
  EXPECT_EQ(c.function_initSpatialDistribution,
            &Plenwick_Corrindel_function_initSpatialDistribution);
  EXPECT_EQ(c.updateBoundVariableAttributes, &Plenwick_Corrindel_updateBoundVariableAttributes);
  EXPECT_EQ(c.functionInitialEquations, &Plenwick_Corrindel_functionInitialEquations);
  EXPECT_EQ(c.homotopyMode, 1);
  EXPECT_EQ(c.functionInitialEquations_lambda0, nullptr);
  EXPECT_EQ(c.functionRemovedInitialEquations, &Plenwick_Corrindel_functionRemovedInitialEquations);
  EXPECT_EQ(c.updateBoundParameters, &Plenwick_Corrindel_updateBoundParameters);
  EXPECT_EQ(c.checkForAsserts, &Plenwick_Corrindel_checkForAsserts);
  EXPECT_EQ(c.function_ZeroCrossingsEquations, &Plenwick_Corrindel_function_ZeroCrossingsEquations);
  EXPECT_EQ(c.function_ZeroCrossings, &Plenwick_Corrindel_function_ZeroCrossings);
  EXPECT_EQ(c.function_updateRelations, &Plenwick_Corrindel_function_updateRelations);
  EXPECT_EQ(c.zeroCrossingDescription, &Plenwick_Corrindel_zeroCrossingDescription);
  EXPECT_EQ(c.relationDescription, &Plenwick_Corrindel_relationDescription);
  EXPECT_EQ(c.function_initSample, &Plenwick_Corrindel_function_initSample);
  // The five indexes count down from A at 5 to F at 1. With nJacobians at 6, as HeaderAndCounts
  // expects, all of them stay inside the range 0 to 5, and index 0 belongs to none of the five.
  EXPECT_EQ(c.jacobianIndexA, 5);
  EXPECT_EQ(c.jacobianIndexB, 4);
  EXPECT_EQ(c.jacobianIndexC, 3);
  EXPECT_EQ(c.jacobianIndexD, 2);
  EXPECT_EQ(c.jacobianIndexF, 1);
  EXPECT_EQ(c.initialAnalyticJacobianA, &Plenwick_Corrindel_initialAnalyticJacobianA);
  EXPECT_EQ(c.initialAnalyticJacobianB, &Plenwick_Corrindel_initialAnalyticJacobianB);
  EXPECT_EQ(c.initialAnalyticJacobianC, &Plenwick_Corrindel_initialAnalyticJacobianC);
  EXPECT_EQ(c.initialAnalyticJacobianD, &Plenwick_Corrindel_initialAnalyticJacobianD);
  EXPECT_EQ(c.initialAnalyticJacobianF, &Plenwick_Corrindel_initialAnalyticJacobianF);
  EXPECT_EQ(c.functionJacA_column, &Plenwick_Corrindel_functionJacA_column);
  EXPECT_EQ(c.functionJacB_column, &Plenwick_Corrindel_functionJacB_column);
  EXPECT_EQ(c.functionJacC_column, &Plenwick_Corrindel_functionJacC_column);
  EXPECT_EQ(c.functionJacD_column, &Plenwick_Corrindel_functionJacD_column);
  EXPECT_EQ(c.functionJacF_column, &Plenwick_Corrindel_functionJacF_column);
  EXPECT_EQ(c.linear_model_frame, &Plenwick_Corrindel_linear_model_frame);
  EXPECT_EQ(c.linear_model_datarecovery_frame, &Plenwick_Corrindel_linear_model_datarecovery_frame);
  EXPECT_EQ(c.mayer, &Plenwick_Corrindel_mayer);
  EXPECT_EQ(c.lagrange, &Plenwick_Corrindel_lagrange);
  EXPECT_EQ(c.pickUpBoundsForInputsInOptimization,
            &Plenwick_Corrindel_pickUpBoundsForInputsInOptimization);
  EXPECT_EQ(c.setInputData, &Plenwick_Corrindel_setInputData);
  EXPECT_EQ(c.getTimeGrid, &Plenwick_Corrindel_getTimeGrid);
  EXPECT_EQ(c.symbolicInlineSystem, &Plenwick_Corrindel_symbolicInlineSystem);
  EXPECT_EQ(c.function_initSynchronous, &Plenwick_Corrindel_function_initSynchronous);
  EXPECT_EQ(c.function_updateSynchronous, &Plenwick_Corrindel_function_updateSynchronous);
  EXPECT_EQ(c.function_equationsSynchronous, &Plenwick_Corrindel_function_equationsSynchronous);
  EXPECT_EQ(c.inputNames, &Plenwick_Corrindel_inputNames);
  EXPECT_EQ(c.dataReconciliationInputNames, &Plenwick_Corrindel_dataReconciliationInputNames);
  EXPECT_EQ(c.read_input_fmu, &Plenwick_Corrindel_read_input_fmu);
  EXPECT_EQ(c.initialFmiDerivativeJacobian, nullptr);
  EXPECT_EQ(c.fmiDerivativeJacobianColumn, nullptr);
  // An index of -1 lies outside the range 0 to 5 and goes with the two null functions above it.
  // The three fields have to agree, and the same holds for the Init group that follows.
  EXPECT_EQ(c.fmiDerivativeJacobianIndex, -1);
  EXPECT_EQ(c.initialFmiInitDerivativeJacobian, nullptr);
  EXPECT_EQ(c.fmiInitDerivativeJacobianColumn, nullptr);
  EXPECT_EQ(c.fmiInitDerivativeJacobianIndex, -1);
}

// Runs the data set-up on bare, zero-initialized records, so what a test finds afterwards was put
// there by the set-up or by the test itself.
class DataSetUpTest : public vux_test::RuntimeTest {
 protected:
  // The info file record is a member of this class, so the base class cannot release it. This also
  // runs after MissingDataIsAnError, where the record is still all zero.
  void TearDown() override {
    modelInfoDeinit(&description.infoFile);
    RuntimeTest::TearDown();
  }

  // Differs from GoogleTest's SetUp by its lower-case first letter, so the framework does not call
  // it. Each test calls it by hand, after choosing resourcesDir and as often as it needs. A failed
  // ASSERT in here leaves this helper alone; the calling test carries on.
  void setUp() {
    // The set-up can raise an error, which jex_protect turns into a false result instead of
    // letting it leave the test.
    ASSERT_TRUE(jex_protect(&td, Protect::Both, kKeepStage,
                            [&] { Plenwick_Corrindel_setupDataStruc(&data, &td); }));
  }

  ModelDescription description{};
  SimulationState state{};
  // Ties the record to the two members above. The callbacks pointer is not supplied here, so it
  // has to come from the set-up.
  SimulationData data{nullptr, nullptr, &description, &state, nullptr};
  ThreadData td{};
};

TEST_F(DataSetUpTest, HeaderAndCounts) {
  // Has to be set before setUp, which builds the info file name from it.
  description.resourcesDir = "/opt/fmu/resources";
  setUp();
  // The set-up links in both directions: the thread data learns about the simulation data, and the
  // simulation data gets the model's functions.
  EXPECT_EQ(td.simulationData, &data);
  EXPECT_EQ(data.callbacks, &Plenwick_Corrindel_callback);
  // The model name keeps its dot, while the file prefix has an underscore in its place. It is the
  // prefix that starts the name of the info file checked further down.
  EXPECT_STREQ(description.modelName, "Plenwick.Corrindel");
  EXPECT_STREQ(description.modelFilePrefix, "Plenwick_Corrindel");
  EXPECT_STREQ(description.modelGuid, PLENWICK_CORRINDEL_GUID);
  EXPECT_STREQ(description.resourcesDir, "/opt/fmu/resources");
  // Pairs a count with its field name, so that a failure in the loop says which one is wrong.
  struct Count {
    const char* name;
    int32_t value;
    int32_t expected;
  };
  const ModelDescription& d = description;
  // The initializer copies the counts at this moment, so the table has to be built after setUp.
  // Built earlier, it would hold the zeros of the fresh description.
  const Count counts[] = {
      {"nStates", d.nStates, 2},
      {"nRealVars", d.nRealVars, 23},
      {"nDiscreteReals", d.nDiscreteReals, 0},
      {"nIntVars", d.nIntVars, 0},
      {"nBoolVars", d.nBoolVars, 0},
      {"nStringVars", d.nStringVars, 0},
      {"nRealParams", d.nRealParams, 349},
      {"nIntParams", d.nIntParams, 6},
      {"nBoolParams", d.nBoolParams, 2},
      {"nStringParams", d.nStringParams, 0},
      {"nInputs", d.nInputs, 0},
      {"nOutputs", d.nOutputs, 2},
      {"nZeroCrossings", d.nZeroCrossings, 0},
      {"nRelations", d.nRelations, 0},
      {"nMathEvents", d.nMathEvents, 0},
      {"nDelays", d.nDelays, 0},
      {"nSpatialDistributions", d.nSpatialDistributions, 0},
      {"nExternalObjects", d.nExternalObjects, 0},
      {"nMixedSystems", d.nMixedSystems, 0},
      {"nLinearSystems", d.nLinearSystems, 0},
      {"nNonlinearSystems", d.nNonlinearSystems, 1},
      {"nStateSets", d.nStateSets, 0},
      {"nRealAliases", d.nRealAliases, 12},
      {"nIntAliases", d.nIntAliases, 0},
      {"nBoolAliases", d.nBoolAliases, 0},
      {"nStringAliases", d.nStringAliases, 0},
      {"nJacobians", d.nJacobians, 6},
      {"nSensitivityVars", d.nSensitivityVars, 0},
      {"nSensitivityParams", d.nSensitivityParams, 0},
      {"nSamples", d.nSamples, 0},
      {"nBaseClocks", d.nBaseClocks, 0},
      {"infoFile.nFunctions", d.infoFile.nFunctions, 2},
      {"infoFile.nEquations", d.infoFile.nEquations, 253},
      {"infoFile.nProfileBlocks", d.infoFile.nProfileBlocks, 0},
  };
  for (const Count& c : counts) EXPECT_EQ(c.value, c.expected) << c.name;
  // The name is the directory, a slash, the file prefix and "_info.json", joined in that order.
  EXPECT_STREQ(d.infoFile.fileName, "/opt/fmu/resources/Plenwick_Corrindel_info.json");
  // The set-up records only where the file is. Its text stays null and its length 0.
  EXPECT_EQ(d.infoFile.text, nullptr);
  EXPECT_EQ(d.infoFile.length, 0u);
}

// The resource-name table: five libraries in ascending byte order, each with
// an absolute directory; constant data, so it outlives every pool block.
TEST_F(DataSetUpTest, RegistersTheResourceDirectories) {
  // resourcesDir is still null here, which shows that the table does not depend on it.
  setUp();
  ASSERT_NE(td.uriMapping, nullptr);
  // The table is flat: even slots hold library names and the odd slot after each holds its
  // directory, so five libraries take ten slots.
  const std::string_view expected[10] = {
      "Complex",          "/home/modeller/models/libraries",
      "Modelica",         "/home/modeller/models/libraries/Modelica 3.2.3",
      "ModelicaServices", "/home/modeller/models/libraries/ModelicaServices 4.0.0",
      "Plenwick",         "/home/modeller/models/SolarCollector",
      "Vastrel",          "/home/modeller/models/Vastrel 3.2",
  };
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(jex_string_view(td.uriMapping[k]), expected[k]) << k;
    // The text has to end exactly where the stored length says. For "Complex" both give 7; a
    // missing terminator or a wrong length would make them differ.
    EXPECT_EQ(std::strlen(jex_string_data(td.uriMapping[k])), expected[k].size()) << k;
  }
  // Steps over the names alone, comparing slot 0 with 2, then 2 with 4, up to 6 with 8. The
  // comparison is strict, so a duplicate fails too. "Modelica" comes before "ModelicaServices"
  // because a prefix sorts first.
  for (int k = 2; k < 10; k += 2) {
    EXPECT_LT(jex_string_view(td.uriMapping[k - 2]), jex_string_view(td.uriMapping[k]));
  }
  // A null in slot 10 ends the table, so a reader needs no separate count.
  EXPECT_EQ(td.uriMapping[10], nullptr);

  // The run time's lookup finds every library in it.
  jex_setThreadData(&td);
  struct Case {
    const char* uri;
    const char* path;
  };
  // The library name is replaced by its directory and the rest of the path is kept. Complex maps
  // to the libraries directory itself, so a.txt lands there without a Complex level. Modelica and
  // ModelicaServices share a prefix, which a lookup must not confuse.
  const Case cases[] = {
      {"modelica://Complex/a.txt", "/home/modeller/models/libraries/a.txt"},
      {"modelica://Modelica/b.txt", "/home/modeller/models/libraries/Modelica 3.2.3/b.txt"},
      {"modelica://ModelicaServices/c.txt",
       "/home/modeller/models/libraries/ModelicaServices 4.0.0/c.txt"},
      {"modelica://Plenwick/d.txt", "/home/modeller/models/SolarCollector/d.txt"},
      {"modelica://Vastrel/e.txt", "/home/modeller/models/Vastrel 3.2/e.txt"},
  };
  for (const Case& c : cases) {
    modelica_string path = nullptr;
    // A failed lookup ends the test here, before the null path could be read below.
    ASSERT_TRUE(jex_protect(&td, Protect::Both, kKeepStage, [&] {
      path = Tolvane_uriToFilename_impl(&td, jex_mk_scon(c.uri), nullptr);
    })) << c.uri;
    EXPECT_EQ(jex_string_view(path), c.path);
  }
}

// With no resources directory there is no info file to look for; otherwise
// the name is the record's own heap text, new at every set-up.
TEST_F(DataSetUpTest, InfoFileName) {
  // The cast gives both list elements the type const char*, without which the loop could not
  // deduce one. Null and the empty string have to behave alike, and the second round sets up a
  // record that has been through it once.
  for (const char* dir : {static_cast<const char*>(nullptr), ""}) {
    description.resourcesDir = dir;
    setUp();
    EXPECT_EQ(description.infoFile.fileName, nullptr);
    EXPECT_EQ(modelInfoInit(&description.infoFile), 0);
  }

  description.resourcesDir = "/r";
  setUp();
  const char* first = description.infoFile.fileName;
  ASSERT_NE(first, nullptr);
  // The next setUp makes a new name, so the old pointer may not be read after it. The copy keeps
  // the text for the comparison.
  const std::string firstText = first;
  // This points into the fixture, not at a heap block, so the set-up has to drop it without
  // freeing it. The length of 12 makes sure that the later 0 was really written.
  description.infoFile.text = reinterpret_cast<char*>(&state);  // as a stale reference would be
  description.infoFile.length = 12;
  setUp();
  EXPECT_EQ(firstText, "/r/Plenwick_Corrindel_info.json");
  EXPECT_STREQ(description.infoFile.fileName, "/r/Plenwick_Corrindel_info.json");
  EXPECT_EQ(description.infoFile.text, nullptr);
  EXPECT_EQ(description.infoFile.length, 0u);
  // The pool may go; the name stays.
  free_memory_pool();
  EXPECT_STREQ(description.infoFile.fileName, "/r/Plenwick_Corrindel_info.json");
}

TEST_F(DataSetUpTest, MissingDataIsAnError) {
  // The expectation runs inside the capture, so one call checks both that the error is raised and
  // what it prints.
  std::string out = vux_test::stdoutOf([&] {
    EXPECT_FALSE(jex_protect(&td, Protect::Both, kKeepStage,
                             [&] { Plenwick_Corrindel_setupDataStruc(nullptr, &td); }));
  });
  EXPECT_EQ(out, "assert            | debug   | Error while initialize Data\n");
  // Both fields are still null from the fixture, so the error comes before anything is written to
  // the thread data.
  EXPECT_EQ(td.simulationData, nullptr);
  EXPECT_EQ(td.uriMapping, nullptr);
}

class TrivialEntriesTest : public vux_test::ModelTest {};

TEST_F(TrivialEntriesTest, DescriptionsOfZeroCrossingsAndRelations) {
  // The model has no zero crossings and no relations, so no index is valid, and the answer must be
  // the same for zero, positive and negative ones.
  for (int i : {0, 1, 7, -3}) {
    int list[2] = {1, 5};
    // Starts out pointing at a real list, so the null found afterwards must have been written by
    // the call.
    int* indexes = list;
    EXPECT_STREQ(Plenwick_Corrindel_zeroCrossingDescription(i, &indexes), "empty");
    EXPECT_EQ(indexes, nullptr);
    EXPECT_STREQ(Plenwick_Corrindel_relationDescription(i), "empty");
  }
}

TEST_F(TrivialEntriesTest, JacobiansThatAreNotGenerated) {
  for (JacobianInitFunction init :
       {Plenwick_Corrindel_initialAnalyticJacobianB, Plenwick_Corrindel_initialAnalyticJacobianC,
        Plenwick_Corrindel_initialAnalyticJacobianD, Plenwick_Corrindel_initialAnalyticJacobianF}) {
    AnalyticJacobian jacobian;
    // Fills the structure with a recognizable byte pattern. The initializers must return 1 and
    // leave it alone, and the comparison with the copy reveals a changed byte.
    std::memset(&jacobian, 0x3c, sizeof jacobian);
    AnalyticJacobian copy = jacobian;
    EXPECT_EQ(init(&data, &td, &jacobian), 1);
    EXPECT_EQ(std::memcmp(&jacobian, &copy, sizeof jacobian), 0);
  }
  for (JacobianColumnFunction column :
       {Plenwick_Corrindel_functionJacB_column, Plenwick_Corrindel_functionJacC_column,
        Plenwick_Corrindel_functionJacD_column, Plenwick_Corrindel_functionJacF_column,
        Plenwick_Corrindel_functionJacNLSJac0_constantEqns,
        Plenwick_Corrindel_functionJacA_constantEqns}) {
    // The same Jacobian is passed to all six functions, whichever matrix they are named for, and
    // the last argument is null. They have to return 0 regardless.
    EXPECT_EQ(column(&data, &td, &jacobians[1], nullptr), 0);
  }
}

TEST_F(TrivialEntriesTest, OptimisationIsRefused) {
  // The optimisation entries take no thread data argument, so it is registered here before they
  // raise their errors.
  jex_setThreadData(&td);
  double* res = nullptr;
  short index = 0;
  double value = 0.0;
  modelica_boolean flag = 0;
  char* name = nullptr;
  int64_t count = 0;
  // The entries have different signatures, and wrapping each call in a lambda lets one loop run
  // them. The variables above serve only as valid arguments.
  const std::function<void()> entries[] = {
      [&] { Plenwick_Corrindel_mayer(&data, &res, &index); },
      [&] { Plenwick_Corrindel_lagrange(&data, &res, &index, &index); },
      [&] {
        Plenwick_Corrindel_pickUpBoundsForInputsInOptimization(&data, &value, &value, &value, &flag,
                                                               &name, &value, &value);
      },
      [&] { Plenwick_Corrindel_setInputData(&data, 1); },
      [&] { Plenwick_Corrindel_getTimeGrid(&data, &count, &res); },
  };
  for (const auto& entry : entries) {
    EXPECT_EQ(raisedOutput(entry),
              "assert            | debug   | The model was not compiled with -g=Optimica and the "
              "corresponding goal function. The optimization solver cannot be used.\n");
  }
}

TEST_F(TrivialEntriesTest, SynchronousPartitionsAreUnknown) {
  jex_setThreadData(&td);
  EXPECT_EQ(raisedOutput([&] { Plenwick_Corrindel_function_updateSynchronous(&data, &td, 3); }),
            "assert            | debug   | Internal Error: unknown base partition 3\n");
  // The two numbers differ on purpose: the message must name 4, the first of them, and not 2.
  EXPECT_EQ(
      raisedOutput([&] { Plenwick_Corrindel_function_equationsSynchronous(&data, &td, 4, 2); }),
      "assert            | debug   | Internal Error: unknown base-clock partition 4\n");
}

// Both release what they replace or clear, so repeated initializations and
// resets leave nothing behind (the sanitizer build checks).
TEST_F(TrivialEntriesTest, ArraysOfClocksAndExternalObjects) {
  // Allocated with calloc because the function under test releases it. The first call replaces
  // this array, the second replaces the result of the first, and the test frees what remains.
  state.baseClocks = static_cast<BaseClock*>(calloc(2, sizeof(BaseClock)));
  Plenwick_Corrindel_function_initSynchronous(&data, &td);
  Plenwick_Corrindel_function_initSynchronous(&data, &td);
  free(state.baseClocks);

  state.externalObjects = static_cast<void**>(calloc(1, sizeof(void*)));
  Plenwick_Corrindel_callExternalObjectDestructors(&data, &td);
  EXPECT_EQ(state.externalObjects, nullptr);
  // The second call meets the null left by the first and has to accept it.
  Plenwick_Corrindel_callExternalObjectDestructors(&data, &td);
  EXPECT_EQ(state.externalObjects, nullptr);
}

TEST_F(TrivialEntriesTest, EntriesWithoutWork) {
  double gout = 3.0;
  EXPECT_EQ(Plenwick_Corrindel_function_ZeroCrossingsEquations(&data, &td), 0);
  EXPECT_EQ(Plenwick_Corrindel_function_ZeroCrossings(&data, &td, &gout), 0);
  EXPECT_EQ(Plenwick_Corrindel_function_ZeroCrossings(&data, &td, &gout), 0);
  // The counters are separate: one call of the equations and two of the crossings give 1 and 2.
  // gout keeps its 3.0 because there is no crossing to store.
  EXPECT_EQ(state.zeroCrossingEquationCalls, 1);
  EXPECT_EQ(state.zeroCrossingCalls, 2);
  EXPECT_EQ(gout, 3.0);
  EXPECT_EQ(Plenwick_Corrindel_function_updateRelations(&data, &td, 1), 0);
  // These two answer -1, unlike the entries around them, which return 0. The first must do so even
  // with a null second argument.
  EXPECT_EQ(Plenwick_Corrindel_initializeDAEmodeData(&data, nullptr), -1);
  EXPECT_EQ(Plenwick_Corrindel_symbolicInlineSystem(&data, &td), -1);
  EXPECT_EQ(Plenwick_Corrindel_functionRemovedInitialEquations(&data, &td), 0);
  for (ModelFunction f :
       {Plenwick_Corrindel_functionLocalKnownVars, Plenwick_Corrindel_input_function,
        Plenwick_Corrindel_input_function_init, Plenwick_Corrindel_input_function_updateStartValues,
        Plenwick_Corrindel_data_function, Plenwick_Corrindel_setc_function,
        Plenwick_Corrindel_function_storeDelayed,
        Plenwick_Corrindel_function_storeSpatialDistribution,
        Plenwick_Corrindel_function_initSpatialDistribution}) {
    EXPECT_EQ(f(&data, &td), 0);
  }
  // With no inputs there are no names to store, so the pointer has to stay null through both
  // calls.
  char* names = nullptr;
  EXPECT_EQ(Plenwick_Corrindel_inputNames(&data, &names), 0);
  EXPECT_EQ(Plenwick_Corrindel_dataReconciliationInputNames(&data, &names), 0);
  EXPECT_EQ(names, nullptr);
}

TEST_F(TrivialEntriesTest, LinearisationTemplates) {
  struct Case {
    const char* text;
    int holes;
  };
  const Case cases[] = {{Plenwick_Corrindel_linear_model_frame(), 6},
                        {Plenwick_Corrindel_linear_model_datarecovery_frame(), 9}};
  for (const Case& c : cases) {
    const std::string_view text = c.text;
    // The comparison is exact, including the blank before the line break.
    EXPECT_TRUE(text.starts_with("model linearized_model \"Plenwick_Corrindel\" \n"));
    EXPECT_TRUE(text.ends_with("end linearized_model;\n"));
    int holes = 0;
    // Visits every percent sign, resuming one character after the last. Each must begin "%s", so
    // "%d" or "%%" fails. At the very end of the text substr returns a single character, which
    // fails as well instead of reading past the end.
    for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
      EXPECT_EQ(text.substr(at, 2), "%s");
      ++holes;
    }
    // A caller that fills in the template has to pass exactly this many strings, 6 for the first
    // and 9 for the second, so a changed template needs a matching change there.
    EXPECT_EQ(holes, c.holes);
  }
}

}  // namespace
