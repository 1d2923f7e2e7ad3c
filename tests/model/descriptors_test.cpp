/*
 * Checks how Plenwick_Corrindel_read_input_fmu fills a model's descriptor arrays and its default
 * experiment. The fixture owns zero-filled arrays and lends their addresses and sizes to
 * modelData; a test then calls the function and reads the results either through the arrays or
 * through modelData, which refer to the same memory. Some tests compare with the constant tables,
 * others with values written out here, so an error in the tables themselves also shows. Real
 * variables and real parameters live in separate arrays but share one run of value references and
 * ids, which much of the index arithmetic below depends on.
 */
#include "model/Plenwick_Corrindel_descriptors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/Plenwick_Corrindel_variables.h"
#include "tests/support/process_state.h"

namespace {

// Stands for "no upper bound" in the expected values, and its negative for "no lower bound". The
// tests compare it exactly, so a merely very large bound would not pass.
constexpr double kMax = std::numeric_limits<double>::max();

// Expected source paths, compared by content with EXPECT_STREQ. They are plain text to match
// character for character; no test opens them.
const char* const kFileW = "/home/modeller/models/Vastrel 3.2/Thermal/HeatTransfer/HeatExchangerWall";
const char* const kFileS = "/home/modeller/models/Vastrel 3.2/Solar/Collectors/SolarCollector";
const char* const kFileC = "/home/modeller/models/Vastrel 3.2/InstrumentationAndControl/Connectors";
const char* const kFileM = "/home/modeller/models/SolarCollector/Plenwick";
const char* const kFileT =
    "/home/modeller/models/Vastrel 3.2/InstrumentationAndControl/Blocks/Tables/Table1DTemps";
const char* const kFileH = "/home/modeller/models/Vastrel 3.2/Thermal/BoundaryConditions/HeatSource";
const char* const kFileK =
    "/home/modeller/models/Vastrel 3.2/InstrumentationAndControl/Blocks/Sources/Constante";
const char* const kFileP = "/home/modeller/models/Vastrel 3.2/Thermal/Connectors";

// The arrays come from calloc, so they must go back through free; the default delete[] of
// unique_ptr would be undefined behaviour here.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// The T[] form gives indexed access. Because the deleter only frees the block, no element
// destructors run, so T has to be a plain record that needs none.
template <typename T>
using CArray = std::unique_ptr<T[], FreeDeleter>;

// Zero-filled, as the simulation data construction allocates them, with one
// spare element past the model's count so that a write beyond it shows.
template <typename T>
CArray<T> callocArray(int32_t count) {
  // For the 23 real variables this allocates 24 elements, and index 23 is the spare one that
  // CountsAndOnlyTheFourArraysAreWritten inspects. The count is widened to size_t before one is
  // added, so the sum is not done in 32 bits.
  return CArray<T>(static_cast<T*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(T))));
}

// Looks at the raw bytes, padding included, rather than at the fields. That works here because
// calloc clears the whole block, and it catches a write to any field without having to list them.
template <typename T>
bool isAllZero(const T& record) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (size_t i = 0; i < sizeof(T); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// GoogleTest builds a new fixture object for each test, so a test starts with freshly zeroed
// arrays and cannot see what another one wrote. The arrays are released with the fixture.
class DescriptorsTest : public vux_test::RuntimeTest {
 protected:
  // The base class is set up first, then modelData is connected. It receives raw pointers only:
  // ownership stays with the CArray members, which outlive the test body.
  void SetUp() override {
    RuntimeTest::SetUp();
    modelData.realVarDescriptors = realVars.get();
    modelData.realParamDescriptors = realParams.get();
    modelData.intParamDescriptors = intParams.get();
    modelData.boolParamDescriptors = boolParams.get();
    modelData.realAliasDescriptors = aliases.get();
    // The sizes given here must match those passed to callocArray below, since modelData carries
    // bare pointers that say nothing about their length.
    modelData.nRealVars = NUMBER_OF_REAL_VARS;
    modelData.nRealParams = NUMBER_OF_REAL_PARAMS;
    modelData.nIntParams = NUMBER_OF_INT_PARAMS;
    modelData.nBoolParams = NUMBER_OF_BOOL_PARAMS;
    modelData.nRealAliases = NUMBER_OF_REAL_ALIASES;
  }

  // A real value reference addresses the variables first, then the parameters.
  const RealVarDescriptor& real(int vr) const {
    // With 23 real variables, reference 22 is the last variable, 23 is realParams[0] and 371 is
    // realParams[348], the last parameter. There is no range check, so callers must stay within 0
    // to 371.
    return vr < NUMBER_OF_REAL_VARS ? modelData.realVarDescriptors[vr]
                                    : modelData.realParamDescriptors[vr - NUMBER_OF_REAL_VARS];
  }

  CArray<RealVarDescriptor> realVars = callocArray<RealVarDescriptor>(NUMBER_OF_REAL_VARS);
  CArray<RealVarDescriptor> realParams = callocArray<RealVarDescriptor>(NUMBER_OF_REAL_PARAMS);
  CArray<IntVarDescriptor> intParams = callocArray<IntVarDescriptor>(NUMBER_OF_INT_PARAMS);
  CArray<BoolVarDescriptor> boolParams = callocArray<BoolVarDescriptor>(NUMBER_OF_BOOL_PARAMS);
  CArray<AliasDescriptor> aliases = callocArray<AliasDescriptor>(NUMBER_OF_REAL_ALIASES);
  // The empty braces zero both records, so members that SetUp does not assign still have a defined
  // value before the call.
  ModelDescription modelData{};
  SimulationState simulationInfo{};
};

// The total of 380 is 23 + 349 + 6 + 2. The 12 aliases are not part of it, which is why they are
// counted apart.
TEST_F(DescriptorsTest, CountsAndOnlyTheFourArraysAreWritten) {
  EXPECT_EQ(NUMBER_OF_REAL_VARS, 23);
  EXPECT_EQ(NUMBER_OF_REAL_PARAMS, 349);
  EXPECT_EQ(NUMBER_OF_INT_PARAMS, 6);
  EXPECT_EQ(NUMBER_OF_BOOL_PARAMS, 2);
  EXPECT_EQ(NUMBER_OF_REAL_ALIASES, 12);
  EXPECT_EQ(NUMBER_OF_DESCRIPTORS, 380);

  ModelDescription before;
  // A byte copy rather than an assignment, because the later memcmp also compares padding, and an
  // assignment need not carry padding over.
  std::memcpy(&before, &modelData, sizeof before);
  Plenwick_Corrindel_read_input_fmu(&modelData, &simulationInfo);

  // The record itself (array references, counts, header) stays as it was.
  EXPECT_EQ(std::memcmp(&before, &modelData, sizeof before), 0);
  // These indices are one past the model's last element and land on the spare one. A loop running
  // one step too far would leave non-zero bytes here instead of silently damaging the heap.
  EXPECT_TRUE(isAllZero(realVars[NUMBER_OF_REAL_VARS]));
  EXPECT_TRUE(isAllZero(realParams[NUMBER_OF_REAL_PARAMS]));
  EXPECT_TRUE(isAllZero(intParams[NUMBER_OF_INT_PARAMS]));
  EXPECT_TRUE(isAllZero(boolParams[NUMBER_OF_BOOL_PARAMS]));
  // The aliases are resolved by the interface; their descriptors stay empty.
  for (int32_t k = 0; k < NUMBER_OF_REAL_ALIASES; ++k) {
    EXPECT_TRUE(isAllZero(aliases[k])) << "alias " << k;
  }
}

// Numbering runs across the four arrays in a fixed order: real variables, real parameters,
// integers, booleans. The vector below must be filled in that order, as the position in it
// determines the expected id.
TEST_F(DescriptorsTest, IdsRunWithoutGapAndTextsArePresent) {
  Plenwick_Corrindel_read_input_fmu(&modelData, &simulationInfo);

  std::vector<const VarInfo*> all;
  for (int32_t k = 0; k < NUMBER_OF_REAL_VARS; ++k) all.push_back(&realVars[k].info);
  for (int32_t k = 0; k < NUMBER_OF_REAL_PARAMS; ++k) all.push_back(&realParams[k].info);
  for (int32_t k = 0; k < NUMBER_OF_INT_PARAMS; ++k) all.push_back(&intParams[k].info);
  for (int32_t k = 0; k < NUMBER_OF_BOOL_PARAMS; ++k) all.push_back(&boolParams[k].info);
  ASSERT_EQ(all.size(), 380u);

  std::set<std::string> names;
  for (size_t i = 0; i < all.size(); ++i) {
    const VarInfo& info = *all[i];
    // Position 372 is the first integer parameter (23 + 349), hence id 1372; position 378 is the
    // first boolean, and 379, the last entry, gives 1379.
    EXPECT_EQ(info.id, 1000 + static_cast<int32_t>(i));
    // These must be ASSERT, which leaves the test, because building a std::string from a null name
    // further down would be undefined behaviour.
    ASSERT_NE(info.name, nullptr) << i;
    ASSERT_NE(info.comment, nullptr) << i;
    ASSERT_NE(info.info.filename, nullptr) << i;
    EXPECT_EQ(info.info.readonly, 0) << info.name;
    names.insert(info.name);
  }
  // The set drops duplicates, so a size of 380 shows that no two descriptors share a name, even
  // across the four arrays.
  EXPECT_EQ(names.size(), 380u);
  EXPECT_EQ(intParams[0].info.id, 1372);
  EXPECT_EQ(boolParams[1].info.id, 1379);

  // Ids follow the real value references: real variables 0 to 22, then the
  // real parameters from 23 on.
  for (int vr = 0; vr < NUMBER_OF_REAL_VARS + NUMBER_OF_REAL_PARAMS; ++vr) {
    EXPECT_EQ(real(vr).info.id, 1000 + vr);
    ASSERT_NE(real(vr).unit, nullptr) << vr;
    ASSERT_NE(real(vr).displayUnit, nullptr) << vr;
  }
  // Only parameters are required to be fixed. Among the variables the flag differs: RealSpotValues
  // expects 0 for Tout and 1 for solarCollector.dM.
  for (int32_t k = 0; k < NUMBER_OF_REAL_PARAMS; ++k) {
    EXPECT_EQ(realParams[k].fixed, 1) << realParams[k].info.name;
  }
  for (int32_t k = 0; k < NUMBER_OF_INT_PARAMS; ++k) {
    EXPECT_EQ(intParams[k].fixed, 1) << intParams[k].info.name;
  }
  for (int32_t k = 0; k < NUMBER_OF_BOOL_PARAMS; ++k) {
    EXPECT_EQ(boolParams[k].fixed, 1) << boolParams[k].info.name;
  }
}

// The descriptors are copies of the constant tables (the data the model
// description is built from) and refer to the tables' own texts.
TEST_F(DescriptorsTest, CopiesTheConstantTables) {
  Plenwick_Corrindel_read_input_fmu(&modelData, &simulationInfo);

  // Texts are compared by address, not by content. A descriptor holding a separate copy of the
  // same text would fail, which is how the test shows that the tables' own strings are referred
  // to.
  auto sameInfo = [](const VarInfo& a, const VarInfo& b) {
    return a.id == b.id && a.name == b.name && a.comment == b.comment &&
           a.info.filename == b.info.filename && a.info.lineStart == b.info.lineStart &&
           a.info.colStart == b.info.colStart && a.info.lineEnd == b.info.lineEnd &&
           a.info.colEnd == b.info.colEnd && a.info.readonly == b.info.readonly;
  };
  // Bounds, nominal and start are compared with ==, so no rounding is allowed for: the numbers are
  // to be copied, not recomputed. sameInfo is captured by reference and must stay in scope while
  // this is used.
  auto sameReal = [&](const RealVarDescriptor& a, const RealVarDescriptor& b) {
    return sameInfo(a.info, b.info) && a.unit == b.unit && a.displayUnit == b.displayUnit &&
           a.min == b.min && a.max == b.max && a.fixed == b.fixed && a.useNominal == b.useNominal &&
           a.nominal == b.nominal && a.start == b.start;
  };
  for (int32_t k = 0; k < NUMBER_OF_REAL_VARS; ++k) {
    EXPECT_TRUE(sameReal(realVars[k], Plenwick_Corrindel_realVarDescriptors[k])) << k;
  }
  for (int32_t k = 0; k < NUMBER_OF_REAL_PARAMS; ++k) {
    EXPECT_TRUE(sameReal(realParams[k], Plenwick_Corrindel_realParamDescriptors[k])) << k;
  }
  for (int32_t k = 0; k < NUMBER_OF_INT_PARAMS; ++k) {
    const IntVarDescriptor& a = intParams[k];
    const IntVarDescriptor& b = Plenwick_Corrindel_intParamDescriptors[k];
    EXPECT_TRUE(sameInfo(a.info, b.info) && a.min == b.min && a.max == b.max && a.fixed == b.fixed &&
                a.start == b.start)
        << k;
  }
  for (int32_t k = 0; k < NUMBER_OF_BOOL_PARAMS; ++k) {
    const BoolVarDescriptor& a = boolParams[k];
    const BoolVarDescriptor& b = Plenwick_Corrindel_boolParamDescriptors[k];
    EXPECT_TRUE(sameInfo(a.info, b.info) && a.fixed == b.fixed && a.start == b.start) << k;
  }
}

// Shows that the function overwrites what it finds rather than only filling empty fields, so that
// a repeated call restores the starts.
TEST_F(DescriptorsTest, SecondCallWritesTheSameContentsAgain) {
  Plenwick_Corrindel_read_input_fmu(&modelData, &simulationInfo);
  // Covers the 349 real parameters without the spare element. The bytes must be saved before the
  // starts are changed below, or there would be nothing to compare with.
  std::vector<unsigned char> first(sizeof(RealVarDescriptor) * NUMBER_OF_REAL_PARAMS);
  std::memcpy(first.data(), realParams.get(), first.size());

  // What initialization mode changes between two calls: the starts.
  for (int32_t k = 0; k < NUMBER_OF_REAL_PARAMS; ++k) realParams[k].start = -1.0;
  for (int32_t k = 0; k < NUMBER_OF_REAL_VARS; ++k) realVars[k].start = -1.0;
  intParams[IP_NSection].start = 7;
  boolParams[BP_Paroi3_steady_state].start = 1;
  Plenwick_Corrindel_read_input_fmu(&modelData, &simulationInfo);

  // Whole records are compared, so bounds, flags and text pointers have to come back unchanged
  // together with the starts.
  EXPECT_EQ(std::memcmp(first.data(), realParams.get(), first.size()), 0);
  // One start that is not zero and one that is: clearing the array alone could not satisfy both
  // lines.
  EXPECT_EQ(realVars[RV_solarCollector_Tglass_1].start, 300.0);
  EXPECT_EQ(realVars[RV_Paroi3_Tp_1].start, 0.0);
  EXPECT_EQ(intParams[IP_NSection].start, 0);
  EXPECT_EQ(boolParams[BP_Paroi3_steady_state].start, 0);
}

// One expected descriptor, flattened so that a row fits on a line. vr is a value reference as
// taken by real(), not an index into either array, so row 26 ("L") is realParams[3].
struct RealCase {
  int vr;
  const char* name;
  const char* comment;
  const char* unit;
  const char* displayUnit;
  double min;
  double max;
  int fixed;
  int useNominal;
  double nominal;
  double start;
  const char* file;
  int32_t lineStart, colStart, lineEnd, colEnd;
};

TEST_F(DescriptorsTest, RealSpotValues) {
  // The rows include both sides of the joints: 22 and 23 where variables give way to parameters,
  // 186 and 187 between Table and Tu, 334 and 335 after Ty, and 371 as the last reference. Where
  // useNominal is 0 the nominal is 1; where it is 1 the rows have 300 for temperatures and 300000
  // for heat flows. The $cse entries have no source position, so an empty file name and zeros are
  // expected.
  const RealCase cases[] = {
      {0, "Paroi3.Tp[1]", "Average wall temperature in section i", "K", "degC", 0, kMax, 0, 1, 300, 0, kFileW, 33, 3, 34, 44},
      {1, "solarCollector.Tglass[1]", "Glass temperature", "K", "degC", 0, kMax, 0, 1, 300, 300, kFileS, 60, 3, 61, 24},
      {2, "der(Paroi3.Tp[1])", "der(Average wall temperature in section i)", "s-1.K", "", -kMax, kMax, 0, 0, 1, 0, kFileW, 33, 3, 34, 44},
      {3, "der(solarCollector.Tglass[1])", "der(Glass temperature)", "s-1.K", "", -kMax, kMax, 0, 0, 1, 0, kFileS, 60, 3, 61, 24},
      {4, "Rayonnement.y.signal", "", "", "", -kMax, kMax, 0, 0, 1, 0, kFileC, 171, 7, 171, 25},
      {5, "Tout", "", "", "", 0, kMax, 0, 1, 300, 0, kFileM, 1200, 5, 1200, 56},
      {6, "heatFlow", "", "", "", -kMax, kMax, 0, 1, 300000, 0, kFileM, 1199, 5, 1199, 56},
      {7, "heatSource.ISignal.signal", "", "", "", -kMax, kMax, 1, 0, 1, 0, kFileC, 52, 5, 52, 22},
      {12, "solarCollector.OptEff", "Optical efficiency", "", "", -kMax, kMax, 0, 0, 1, 0, kFileS, 45, 3, 45, 44},
      {14, "solarCollector.Tsky", "Sky temperature", "K", "K", 0, kMax, 1, 1, 300, 300, kFileS, 59, 3, 59, 65},
      {18, "solarCollector.WConvWall[1]", "Convection of the wall", "W", "", -kMax, kMax, 1, 0, 1, 0, kFileS, 49, 3, 50, 29},
      {21, "solarCollector.WTube[1]", "Flux to the pipe", "", "", -kMax, kMax, 0, 1, 300000, 0, kFileS, 40, 3, 40, 54},
      {22, "solarCollector.dM", "Glass mass", "kg", "", 0, kMax, 1, 0, 1, 1, kFileS, 44, 3, 44, 49},
      {23, "$cse4", "", "", "", -kMax, kMax, 1, 0, 1, 0, "", 0, 0, 0, 0},
      {24, "$cse5", "", "", "", -kMax, kMax, 1, 0, 1, 0, "", 0, 0, 0, 0},
      {25, "$cse6", "", "", "", -kMax, kMax, 1, 0, 1, 0, "", 0, 0, 0, 0},
      {26, "L", "", "m", "", 0, kMax, 1, 0, 1, 450, kFileM, 1194, 5, 1194, 48},
      {29, "Paroi3.T0", "Initial temperature (active if steady_state=false)", "K", "degC", 0, kMax, 1, 1, 300, 350, kFileW, 12, 3, 13, 57},
      {31, "Paroi3.WT1[1].T", "Temperature", "K", "degC", 0, kMax, 1, 1, 300, 0, kFileP, 4, 5, 4, 49},
      {32, "Paroi3.cpw", "Wall specific heat capacity", "J/(kg.K)", "", -kMax, kMax, 1, 0, 1, 1000, kFileW, 9, 3, 10, 34},
      {38, "Paroi3.rhow", "Wall density", "kg/m3", "g/cm3", 0, kMax, 1, 0, 1, 7800, kFileW, 11, 3, 11, 62},
      {39, "Rayonnement.Table[1,1]", "Table (temps = première colonne)", "", "", -kMax, kMax, 1, 0, 1, 0, kFileT, 3, 3, 3, 78},
      {186, "Rayonnement.Table[74,2]", "Table (temps = première colonne)", "", "", -kMax, kMax, 1, 0, 1, 0, kFileT, 3, 3, 3, 78},
      {187, "Rayonnement.Tu[1]", "Entrées de la table", "", "", -kMax, kMax, 1, 0, 1, 0, kFileT, 8, 3, 8, 58},
      {334, "Rayonnement.Ty[74]", "Sorties de la table", "", "", -kMax, kMax, 1, 0, 1, 0, kFileT, 9, 3, 9, 57},
      {335, "T_atm.k", "Valeur de la sortie", "", "", -kMax, kMax, 1, 0, 1, 0, kFileK, 3, 3, 3, 43},
      {342, "heatSource.T0[1]", "Source temperature (active if option_temperature=1)", "K", "K", 0, kMax, 1, 1, 300, 300, kFileH, 3, 3, 4, 58},
      {343, "heatSource.W0[1]", "Heat power emitted by the source (active if option_temperature=2)", "W", "", -kMax, kMax, 1, 0, 1, 2000000, kFileH, 5, 3, 6, 72},
      {344, "rad", "radiation value", "", "", -kMax, kMax, 1, 0, 1, 70, kFileM, 1197, 5, 1197, 46},
      {347, "solarCollector.AlphaGlass", "Glass absorptivity at normal incidence", "", "", -kMax, kMax, 1, 0, 1, 0.0302, kFileS, 13, 3, 13, 74},
      {359, "solarCollector.Lambda", "Gas thermal conductivity", "W/(m.K)", "", -kMax, kMax, 1, 0, 1, 0.0289, kFileS, 18, 3, 19, 31},
      {364, "solarCollector.Tatm", "Atmospheric temperature", "K", "K", 0, kMax, 1, 1, 300, 0, kFileS, 39, 3, 39, 73},
      {370, "solarCollector.h", "Heat transfer coefficient", "W/(m2.K)", "", -kMax, kMax, 1, 0, 1, 3.06, kFileS, 20, 3, 21, 32},
      {371, "solarCollector.rho_glass", "Glass density", "kg/m3", "g/cm3", 0, kMax, 1, 0, 1, 2500, kFileS, 24, 3, 24, 68},
  };
  Plenwick_Corrindel_read_input_fmu(&modelData, &simulationInfo);

  for (const RealCase& c : cases) {
    // The expectations below print only the two values that differ; the trace adds the name of the
    // row they belong to.
    SCOPED_TRACE(c.name);
    const RealVarDescriptor& d = real(c.vr);
    EXPECT_EQ(d.info.id, 1000 + c.vr);
    EXPECT_STREQ(d.info.name, c.name);
    EXPECT_STREQ(d.info.comment, c.comment);
    EXPECT_STREQ(d.unit, c.unit);
    EXPECT_STREQ(d.displayUnit, c.displayUnit);
    EXPECT_EQ(d.min, c.min);
    EXPECT_EQ(d.max, c.max);
    EXPECT_EQ(d.fixed, c.fixed);
    EXPECT_EQ(d.useNominal, c.useNominal);
    EXPECT_EQ(d.nominal, c.nominal);
    EXPECT_EQ(d.start, c.start);
    // Compares the text itself, whereas CopiesTheConstantTables compares addresses. Together they
    // tie the descriptors to the tables and the tables to the literals above.
    EXPECT_STREQ(d.info.info.filename, c.file);
    EXPECT_EQ(d.info.info.lineStart, c.lineStart);
    EXPECT_EQ(d.info.info.colStart, c.colStart);
    EXPECT_EQ(d.info.info.lineEnd, c.lineEnd);
    EXPECT_EQ(d.info.info.colEnd, c.colEnd);
    EXPECT_EQ(d.info.info.readonly, 0);
  }
}

TEST_F(DescriptorsTest, IntegerAndBooleanParameters) {
  // Has no fields for bounds, fixed or start because these are the same for all the rows and are
  // checked as constants in the loops. That also lets the boolean table reuse it, although
  // booleans have no bounds.
  struct IntCase {
    int index;
    const char* name;
    const char* comment;
    const char* file;
    int32_t lineStart, colStart, lineEnd, colEnd;
  };
  const IntCase ints[] = {
      {0, "NSection", "", kFileM, 1195, 5, 1195, 35},
      {1, "Paroi3.Ns", "Number of sections inside the wall", kFileW, 8, 3, 8, 62},
      {2, "Rayonnement.option_interpolation", "1: linear interpolation - 2: spline interpolation", kFileT, 4, 3, 5, 56},
      {3, "heatSource.N", "", kFileH, 11, 3, 11, 33},
      {4, "heatSource.option_temperature", "1:temperature fixed - 2:heat power fixed", kFileH, 7, 3, 8, 47},
      {5, "solarCollector.Ns", "Number of cells", kFileS, 6, 3, 6, 44},
  };
  const IntCase bools[] = {
      {0, "Paroi3.steady_state", "true: start from steady state - false: start from T0", kFileW, 14, 3, 15, 59},
      {1, "solarCollector.steady_state", "true: start from steady state - false: start from T0", kFileS, 27, 3, 28, 59},
  };
  Plenwick_Corrindel_read_input_fmu(&modelData, &simulationInfo);

  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.name);
    const IntVarDescriptor& d = intParams[c.index];
    // The first integer id follows the 372 real ones: 1000 + 23 + 349. The six integers end at
    // 1377, so the booleans in the second loop count from 1378.
    EXPECT_EQ(d.info.id, 1372 + c.index);
    EXPECT_STREQ(d.info.name, c.name);
    EXPECT_STREQ(d.info.comment, c.comment);
    // The lower bound is the negative of the upper one and therefore one above the smallest 32-bit
    // integer, so INT32_MIN would be a wrong expectation here.
    EXPECT_EQ(d.min, -2147483647);
    EXPECT_EQ(d.max, 2147483647);
    EXPECT_EQ(d.fixed, 1);
    EXPECT_EQ(d.start, 0);
    EXPECT_STREQ(d.info.info.filename, c.file);
    EXPECT_EQ(d.info.info.lineStart, c.lineStart);
    EXPECT_EQ(d.info.info.colStart, c.colStart);
    EXPECT_EQ(d.info.info.lineEnd, c.lineEnd);
    EXPECT_EQ(d.info.info.colEnd, c.colEnd);
  }
  for (const IntCase& c : bools) {
    SCOPED_TRACE(c.name);
    const BoolVarDescriptor& d = boolParams[c.index];
    EXPECT_EQ(d.info.id, 1378 + c.index);
    EXPECT_STREQ(d.info.name, c.name);
    EXPECT_STREQ(d.info.comment, c.comment);
    EXPECT_EQ(d.fixed, 1);
    EXPECT_EQ(d.start, 0);
    EXPECT_STREQ(d.info.info.filename, c.file);
    EXPECT_EQ(d.info.info.lineStart, c.lineStart);
    EXPECT_EQ(d.info.info.colStart, c.colStart);
    EXPECT_EQ(d.info.info.lineEnd, c.lineEnd);
    EXPECT_EQ(d.info.info.colEnd, c.colEnd);
  }
}

// The three table families: names, positions and starts follow the index
// arithmetic that the bindings and the interpolation rely on.
TEST_F(DescriptorsTest, RadiationTableFamilies) {
  Plenwick_Corrindel_read_input_fmu(&modelData, &simulationInfo);

  for (int k = 1; k <= 74; ++k) {
    for (int j = 1; j <= 2; ++j) {
      // The table is stored row by row, two columns to a row, from parameter 16 on. Table[1,1] is
      // at 16, Table[1,2] at 17, Table[2,1] at 18 and Table[74,2] at 16 + 146 + 1 = 163.
      const RealVarDescriptor& d = realParams[16 + 2 * (k - 1) + (j - 1)];
      EXPECT_EQ(d.info.name, "Rayonnement.Table[" + std::to_string(k) + "," + std::to_string(j) + "]");
      EXPECT_EQ(d.info.info.lineStart, 3);
    }
    // k counts from 1, so Tu[1] is at 164, directly after the table, and Tu[74] at 237. Ty follows
    // in the same way from 238 to 311.
    const RealVarDescriptor& tu = realParams[163 + k];
    EXPECT_EQ(tu.info.name, "Rayonnement.Tu[" + std::to_string(k) + "]");
    EXPECT_STREQ(tu.info.comment, "Entrées de la table");
    // Only the table carries numbers in its starts. Tu and Ty have zero starts, so code that needs
    // the columns cannot take them from these descriptors.
    EXPECT_EQ(tu.start, 0.0);
    const RealVarDescriptor& ty = realParams[237 + k];
    EXPECT_EQ(ty.info.name, "Rayonnement.Ty[" + std::to_string(k) + "]");
    EXPECT_STREQ(ty.info.comment, "Sorties de la table");
    EXPECT_EQ(ty.start, 0.0);
  }

  // k is the row number counted from 1; time and value are the first and second column of that
  // row.
  struct Row {
    int k;
    double time;
    double value;
  };
  const Row rows[] = {
      {1, 0, 700},     {2, 200, 2},     {3, 1200, 2},     {5, 2400, 0.1},   {8, 4200, 327},
      {13, 7200, 26},  {33, 19200, 750}, {60, 35400, 13}, {61, 36000, 0.1}, {68, 40200, 0.1},
      {69, 40800, 0},  {74, 43800, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.k);
    // Row 13, for example, has its time 7200 at index 16 + 24 = 40 and its value 26 at index 41.
    EXPECT_EQ(realParams[16 + 2 * (r.k - 1)].start, r.time);
    EXPECT_EQ(realParams[17 + 2 * (r.k - 1)].start, r.value);
  }
  // Column 1 from row 3 on is evenly spaced up to the stop time.
  for (int k = 3; k <= 74; ++k) {
    // Row 3 gives 1200 and row 74 gives 1200 + 600 * 71 = 43800. The first two steps, 200 and
    // 1000, break the pattern, so the loop cannot begin earlier. All these whole numbers are exact
    // in a double, which permits EXPECT_EQ.
    EXPECT_EQ(realParams[16 + 2 * (k - 1)].start, 1200.0 + 600.0 * (k - 3)) << k;
  }
}

// Guards the named constants against a shift in the tables: inserting or removing a descriptor
// without renumbering would make a name point at its neighbour.
TEST_F(DescriptorsTest, NamedIndicesAddressTheirDescriptors) {
  struct Case {
    int index;
    const char* name;
  };
  const Case realVarCases[] = {
      {RV_Paroi3_Tp_1, "Paroi3.Tp[1]"},
      {RV_der_solarCollector_Tglass_1, "der(solarCollector.Tglass[1])"},
      {RV_Tout, "Tout"},
      {RV_heatFlow, "heatFlow"},
      {RV_solarCollector_WTube_1, "solarCollector.WTube[1]"},
      {RV_solarCollector_dM, "solarCollector.dM"},
  };
  // The RP_ constants count from the start of the parameter array, not from the first real
  // variable. Table[74,2] is 163 here but value reference 186 in RealSpotValues, 23 higher.
  const Case realParamCases[] = {
      {RP_cse4, "$cse4"},
      {RP_cse6, "$cse6"},
      {RP_Paroi3_D, "Paroi3.D"},
      {RP_Paroi3_WT1_1_T, "Paroi3.WT1[1].T"},
      {RP_Rayonnement_Table_1_1, "Rayonnement.Table[1,1]"},
      {RP_Rayonnement_Table_3_2, "Rayonnement.Table[3,2]"},
      {RP_Rayonnement_Table_74_2, "Rayonnement.Table[74,2]"},
      {RP_Rayonnement_Tu_1, "Rayonnement.Tu[1]"},
      {RP_Rayonnement_Ty_74, "Rayonnement.Ty[74]"},
      {RP_T_atm_k, "T_atm.k"},
      {RP_heatSource_T0_1, "heatSource.T0[1]"},
      {RP_radiation_k, "radiation.k"},
      {RP_solarCollector_L, "solarCollector.L"},
      {RP_solarCollector_rho_glass, "solarCollector.rho_glass"},
  };
  Plenwick_Corrindel_read_input_fmu(&modelData, &simulationInfo);

  for (const Case& c : realVarCases) EXPECT_STREQ(realVars[c.index].info.name, c.name);
  for (const Case& c : realParamCases) EXPECT_STREQ(realParams[c.index].info.name, c.name);
  EXPECT_STREQ(intParams[IP_NSection].info.name, "NSection");
  EXPECT_STREQ(intParams[IP_solarCollector_Ns].info.name, "solarCollector.Ns");
  EXPECT_STREQ(boolParams[BP_Paroi3_steady_state].info.name, "Paroi3.steady_state");
  EXPECT_STREQ(boolParams[BP_solarCollector_steady_state].info.name, "solarCollector.steady_state");

  // Positions the equation code is written against.
  EXPECT_EQ(RP_Rayonnement_Table_74_2, 163);
  // The families adjoin: Table ends at 163, Tu covers 164 to 237, Ty 238 to 311, and T_atm.k comes
  // next at 312. The last value, 348, is the end of the 349 parameters.
  EXPECT_EQ(RP_Rayonnement_Tu_1, 164);
  EXPECT_EQ(RP_Rayonnement_Ty_74, 311);
  EXPECT_EQ(RP_T_atm_k, 312);
  EXPECT_EQ(RP_solarCollector_rho_glass, 348);
}

TEST_F(DescriptorsTest, DefaultExperimentAndNothingElseOfTheState) {
  // A state full of other values: only the experiment fields may change.
  std::memset(&simulationInfo, 0x5A, sizeof simulationInfo);
  SimulationState expected;
  std::memcpy(&expected, &simulationInfo, sizeof expected);

  Plenwick_Corrindel_read_input_fmu(&modelData, &simulationInfo);

  EXPECT_EQ(simulationInfo.startTime, 0.0);
  EXPECT_EQ(simulationInfo.stopTime, 43800.0);
  // The step is a 500th of the run: 43800 / 500 = 87.6. The stop time equals the last time in the
  // radiation table.
  EXPECT_EQ(simulationInfo.stepSize, 87.6);
  EXPECT_EQ(simulationInfo.tolerance, 1e-6);
  EXPECT_STREQ(simulationInfo.solverMethodName, "dassl");
  EXPECT_STREQ(simulationInfo.outputFormat, "mat");
  EXPECT_STREQ(simulationInfo.variableFilter, ".*");

  // The seven fields already checked above are carried over, so the final comparison can fail only
  // on the remaining bytes of the state, padding included.
  expected.startTime = simulationInfo.startTime;
  expected.stopTime = simulationInfo.stopTime;
  expected.stepSize = simulationInfo.stepSize;
  expected.tolerance = simulationInfo.tolerance;
  expected.solverMethodName = simulationInfo.solverMethodName;
  expected.outputFormat = simulationInfo.outputFormat;
  expected.variableFilter = simulationInfo.variableFilter;
  EXPECT_EQ(std::memcmp(&expected, &simulationInfo, sizeof expected), 0);
}

}  // namespace
