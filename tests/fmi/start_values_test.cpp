/*
 * Checks the functions that write the start values in the model's descriptors:
 * setDefaultStartValues puts in the built-in ones, setStartValues takes over the instance's
 * current values. The fixture builds just enough of an instance by hand, with zeroed arrays that
 * the instance's structures point into. The tests take a byte image of all descriptors, patch the
 * expected starts into it, call the function and compare, so a missed start and a write outside
 * the start fields both show. Plenwick_Corrindel_read_input_fmu, which fills in the full
 * descriptions, serves as the second source of the built-in starts.
 */
#include "fmi/Plenwick_Corrindel_FMU.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "fmi/fmu_instance.h"
#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "tests/support/process_state.h"

namespace {

// Memory from calloc has to go back through free; the default deleter of unique_ptr would use
// delete[].
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using CArray = std::unique_ptr<T[], FreeDeleter>;

// Zeroes the whole block, padding included, so images of two descriptor sets do not differ by
// leftover bytes. No constructors run, so T must be a type that is usable when all its bytes are
// zero.
template <typename T>
CArray<T> callocArray(int32_t count) {
  return CArray<T>(static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T))));
}

// One model description with its four descriptor arrays.
struct Descriptors {
  // The member initializers below run before this body, so the arrays exist although modelData is
  // declared last. The model description only borrows the pointers; the CArray members own the
  // memory.
  Descriptors() {
    modelData.realVarDescriptors = realVars.get();
    modelData.realParamDescriptors = realParams.get();
    modelData.intParamDescriptors = intParams.get();
    modelData.boolParamDescriptors = boolParams.get();
  }
  CArray<RealVarDescriptor> realVars = callocArray<RealVarDescriptor>(NUMBER_OF_REAL_VARS);
  CArray<RealVarDescriptor> realParams = callocArray<RealVarDescriptor>(NUMBER_OF_REAL_PARAMS);
  CArray<IntVarDescriptor> intParams = callocArray<IntVarDescriptor>(NUMBER_OF_INT_PARAMS);
  CArray<BoolVarDescriptor> boolParams = callocArray<BoolVarDescriptor>(NUMBER_OF_BOOL_PARAMS);
  ModelDescription modelData{};
};

// The byte image of every descriptor, to show which bytes a writer changed.
struct Image {
  explicit Image(const Descriptors& d)
      : realVars(bytesOf(d.realVars.get(), NUMBER_OF_REAL_VARS)),
        realParams(bytesOf(d.realParams.get(), NUMBER_OF_REAL_PARAMS)),
        intParams(bytesOf(d.intParams.get(), NUMBER_OF_INT_PARAMS)),
        boolParams(bytesOf(d.boolParams.get(), NUMBER_OF_BOOL_PARAMS)) {}
  template <typename T>
  static std::vector<unsigned char> bytesOf(const T* p, int32_t n) {
    // Works on raw bytes instead of fields, so names, units or padding changed by a writer are
    // noticed without listing the fields here.
    std::vector<unsigned char> v(sizeof(T) * static_cast<size_t>(n));
    std::memcpy(v.data(), p, v.size());
    return v;
  }
  // Patches the start of record k within an image. The record is copied out, assigned and partly
  // copied back, as the vector holds mere bytes and not T objects. The assignment converts the
  // value to the field's own type, as a writer's assignment would. For k = 3 the bytes written
  // begin at 3 * sizeof(T) + offsetof(T, start).
  template <typename T, typename V>
  static void setStart(std::vector<unsigned char>& image, int32_t k, V value) {
    T record;
    std::memcpy(&record, image.data() + sizeof(T) * static_cast<size_t>(k), sizeof(T));
    record.start = value;
    // Only the start's bytes go back, so padding stays as it was.
    std::memcpy(image.data() + sizeof(T) * static_cast<size_t>(k) + offsetof(T, start),
                reinterpret_cast<const unsigned char*>(&record) + offsetof(T, start),
                sizeof(record.start));
  }
  bool operator==(const Image&) const = default;
  std::vector<unsigned char> realVars, realParams, intParams, boolParams;
};

// An instance as far as the start-value functions reach: the simulation data
// with its description, state and three time slices.
class StartValuesTest : public vux_test::RuntimeTest {
 protected:
  // Connects the parts through raw pointers only. The fixture's members own all the memory, so
  // nothing reached through comp may be freed by the code under test.
  void SetUp() override {
    RuntimeTest::SetUp();
    for (int i = 0; i < SIZERINGBUFFER; ++i) {
      slices[i].realValues = sliceValues[i].get();
      slicePointers[i] = &slices[i];
    }
    simulationInfo.realParameters = realParameters.get();
    simulationInfo.integerParameters = integerParameters.get();
    simulationInfo.booleanParameters = booleanParameters.get();
    data.timeSlices = slicePointers;
    data.modelDescription = &descriptors.modelData;
    data.simulationState = &simulationInfo;
    comp.simulationData = &data;
  }

  Descriptors descriptors;
  // One initializer per slice: with a larger SIZERINGBUFFER the additional entries would be null
  // pointers, so this list has to change along with it.
  CArray<double> sliceValues[SIZERINGBUFFER] = {callocArray<double>(NUMBER_OF_REAL_VARS),
                                                callocArray<double>(NUMBER_OF_REAL_VARS),
                                                callocArray<double>(NUMBER_OF_REAL_VARS)};
  CArray<double> realParameters = callocArray<double>(NUMBER_OF_REAL_PARAMS);
  CArray<int64_t> integerParameters = callocArray<int64_t>(NUMBER_OF_INT_PARAMS);
  CArray<modelica_boolean> booleanParameters = callocArray<modelica_boolean>(NUMBER_OF_BOOL_PARAMS);
  TimeSlice slices[SIZERINGBUFFER]{};
  TimeSlice* slicePointers[SIZERINGBUFFER]{};
  SimulationState simulationInfo{};
  SimulationData data{};
  FmuInstance comp{};
};

// Both writers of the built-in starts must agree value for value: the values
// are set from the first, and the descriptions then write the second.
TEST_F(StartValuesTest, DefaultStartsAreThoseOfTheVariableDescriptions) {
  // A separate set, filled by the description writer, which provides the expected starts; the
  // fixture's own set is left to setDefaultStartValues.
  Descriptors described;
  SimulationState experiment{};
  Plenwick_Corrindel_read_input_fmu(&described.modelData, &experiment);

  // Filled with a pattern, so that a missed descriptor and a stray write show.
  std::memset(descriptors.realVars.get(), 0xA5, sizeof(RealVarDescriptor) * NUMBER_OF_REAL_VARS);
  std::memset(descriptors.realParams.get(), 0xA5, sizeof(RealVarDescriptor) * NUMBER_OF_REAL_PARAMS);
  std::memset(descriptors.intParams.get(), 0xA5, sizeof(IntVarDescriptor) * NUMBER_OF_INT_PARAMS);
  std::memset(descriptors.boolParams.get(), 0xA5, sizeof(BoolVarDescriptor) * NUMBER_OF_BOOL_PARAMS);
  // Taken after the fill, so every byte outside the starts is expected to keep the pattern.
  Image expected(descriptors);
  for (int32_t k = 0; k < NUMBER_OF_REAL_VARS; ++k) {
    Image::setStart<RealVarDescriptor>(expected.realVars, k, described.realVars[k].start);
  }
  for (int32_t k = 0; k < NUMBER_OF_REAL_PARAMS; ++k) {
    Image::setStart<RealVarDescriptor>(expected.realParams, k, described.realParams[k].start);
  }
  for (int32_t k = 0; k < NUMBER_OF_INT_PARAMS; ++k) {
    Image::setStart<IntVarDescriptor>(expected.intParams, k, described.intParams[k].start);
  }
  for (int32_t k = 0; k < NUMBER_OF_BOOL_PARAMS; ++k) {
    Image::setStart<BoolVarDescriptor>(expected.boolParams, k, described.boolParams[k].start);
  }

  setDefaultStartValues(&comp);

  Image actual(descriptors);
  // Compared array by array, so a failure tells which kind of descriptor is affected.
  EXPECT_TRUE(actual.realVars == expected.realVars);
  EXPECT_TRUE(actual.realParams == expected.realParams);
  EXPECT_TRUE(actual.intParams == expected.intParams);
  EXPECT_TRUE(actual.boolParams == expected.boolParams);
  // Name the first disagreement, if any.
  for (int32_t k = 0; k < NUMBER_OF_REAL_PARAMS; ++k) {
    // Comparing the bits tells 0.0 from -0.0 and lets equal NaNs match. The name in the message
    // comes from described, because the info of the fixture's own descriptors holds nothing but
    // the fill pattern.
    ASSERT_EQ(std::bit_cast<uint64_t>(descriptors.realParams[k].start),
              std::bit_cast<uint64_t>(described.realParams[k].start))
        << described.realParams[k].info.name;
  }
  for (int32_t k = 0; k < NUMBER_OF_REAL_VARS; ++k) {
    ASSERT_EQ(std::bit_cast<uint64_t>(descriptors.realVars[k].start),
              std::bit_cast<uint64_t>(described.realVars[k].start))
        << described.realVars[k].info.name;
  }
}

// Fixed numbers as an independent anchor: the comparison of the two writers above would also pass
// if both had the same wrong value.
TEST_F(StartValuesTest, BuiltInStartSpotValues) {
  setDefaultStartValues(&comp);
  const ModelDescription& md = descriptors.modelData;

  EXPECT_EQ(md.realVarDescriptors[RV_solarCollector_Tglass_1].start, 300.0);
  EXPECT_EQ(md.realVarDescriptors[RV_solarCollector_Tsky].start, 300.0);
  EXPECT_EQ(md.realVarDescriptors[RV_solarCollector_AGlass].start, 1.0);
  EXPECT_EQ(md.realVarDescriptors[RV_Paroi3_Tp_1].start, 0.0);
  EXPECT_EQ(md.realParamDescriptors[RP_L].start, 450.0);
  EXPECT_EQ(md.realParamDescriptors[RP_Paroi3_e].start, 0.006);
  EXPECT_EQ(md.realParamDescriptors[RP_rad].start, 70.0);
  EXPECT_EQ(md.realParamDescriptors[RP_solarCollector_AlphaGlass].start, 0.0302);
  EXPECT_EQ(md.realParamDescriptors[RP_solarCollector_f].start, 1.79);
  EXPECT_EQ(md.realParamDescriptors[RP_Rayonnement_Table_1_2].start, 700.0);
  EXPECT_EQ(md.realParamDescriptors[RP_Rayonnement_Table_2_1].start, 200.0);
  EXPECT_EQ(md.realParamDescriptors[RP_Rayonnement_Table_61_2].start, 0.1);
  EXPECT_EQ(md.realParamDescriptors[RP_Rayonnement_Table_74_1].start, 43800.0);
  EXPECT_EQ(md.realParamDescriptors[RP_Rayonnement_Tu_1].start, 0.0);
  EXPECT_EQ(md.realParamDescriptors[RP_Paroi3_L].start, 0.0);
  EXPECT_EQ(md.intParamDescriptors[IP_heatSource_option_temperature].start, 0);
  EXPECT_EQ(md.boolParamDescriptors[BP_solarCollector_steady_state].start, 0);
}

TEST_F(StartValuesTest, CurrentValuesBecomeTheStarts) {
  // Fills in complete descriptions first, so the image comparison also shows that setStartValues
  // leaves their other fields as they are.
  Plenwick_Corrindel_read_input_fmu(&descriptors.modelData, &simulationInfo);
  for (int32_t k = 0; k < NUMBER_OF_REAL_VARS; ++k) {
    // Each index gets its own value, so a start taken from the wrong index shows as well.
    sliceValues[0][k] = 1000.5 + k;
    sliceValues[1][k] = -1.0;  // only the current slice counts
    sliceValues[2][k] = -2.0;
  }
  for (int32_t k = 0; k < NUMBER_OF_REAL_PARAMS; ++k) realParameters[k] = -(k + 0.25);
  // Beyond 32 bits, so that a narrowing copy shows.
  for (int32_t k = 0; k < NUMBER_OF_INT_PARAMS; ++k) integerParameters[k] = (int64_t{1} << 40) + k;
  booleanParameters[0] = 1;
  booleanParameters[1] = 0;
  // Set against the current value 0, so that the copy of a zero is visible; a start already at 0
  // would look right even if it were skipped.
  descriptors.boolParams[1].start = 1;

  Image expected(descriptors);
  for (int32_t k = 0; k < NUMBER_OF_REAL_VARS; ++k) {
    Image::setStart<RealVarDescriptor>(expected.realVars, k, sliceValues[0][k]);
  }
  for (int32_t k = 0; k < NUMBER_OF_REAL_PARAMS; ++k) {
    Image::setStart<RealVarDescriptor>(expected.realParams, k, realParameters[k]);
  }
  for (int32_t k = 0; k < NUMBER_OF_INT_PARAMS; ++k) {
    Image::setStart<IntVarDescriptor>(expected.intParams, k, integerParameters[k]);
  }
  for (int32_t k = 0; k < NUMBER_OF_BOOL_PARAMS; ++k) {
    Image::setStart<BoolVarDescriptor>(expected.boolParams, k, booleanParameters[k]);
  }

  setStartValues(&comp);

  EXPECT_TRUE(Image(descriptors) == expected);
  // The literals follow from the patterns above: 1000.5 + 22 = 1022.5 for variable 22, -(348 +
  // 0.25) = -348.25 for parameter 348, and 2^40 + 5 for integer parameter 5. They check the named
  // indices as well as the copy.
  EXPECT_EQ(descriptors.realVars[RV_solarCollector_dM].start, 1022.5);
  EXPECT_EQ(descriptors.realParams[RP_solarCollector_rho_glass].start, -348.25);
  EXPECT_EQ(descriptors.intParams[IP_solarCollector_Ns].start, (int64_t{1} << 40) + 5);
  EXPECT_EQ(descriptors.boolParams[BP_Paroi3_steady_state].start, 1);
  EXPECT_EQ(descriptors.boolParams[BP_solarCollector_steady_state].start, 0);
}

// A host value taken over at the entry into initialization mode lasts until
// the next reset, which writes the built-in starts again.
TEST_F(StartValuesTest, ResetRestoresTheBuiltInStarts) {
  // The same order of calls as after the reset below, so the two images can be compared byte for
  // byte.
  setDefaultStartValues(&comp);
  Plenwick_Corrindel_read_input_fmu(&descriptors.modelData, &simulationInfo);
  Image instantiated(descriptors);

  realParameters[RP_rad] = 80.0;
  setStartValues(&comp);
  EXPECT_EQ(descriptors.realParams[RP_rad].start, 80.0);

  setDefaultStartValues(&comp);
  // Checked before the descriptions are read again, since that call writes the starts too and
  // would hide a reset that had left the 80.0 in place.
  EXPECT_EQ(descriptors.realParams[RP_rad].start, 70.0);
  Plenwick_Corrindel_read_input_fmu(&descriptors.modelData, &simulationInfo);
  EXPECT_TRUE(Image(descriptors) == instantiated);
}

}  // namespace
