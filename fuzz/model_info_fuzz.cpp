// The info-file reader, fed as the component feeds it: the input is the
// file in a resources directory, read through `fileName`, with the model's
// counts and with small ones, and with the profiling switch on and off.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "simulation/model_info.h"

namespace {

struct Counts {
  int32_t nEquations;
  int32_t nFunctions;
  int profiling;  // measure_time_flag
};

constexpr Counts kCounts[] = {
    {253, 2, 0}, {3, 1, 0}, {3, 1, 3}, {1, 0, 1}, {0, 0, 2},
};

std::string& infoPath() {
  static std::string path =
      vux_fuzz::scratchDirectory("info") + "/Plenwick_Corrindel_info.json";
  return path;
}

// What a successful parse promises the solvers that read names from it.
void checkParsed(ModelInfoFile& file, const Counts& counts, size_t inputSize) {
  using vux_fuzz::check;
  const int equations = counts.nEquations > 0 ? counts.nEquations : 1;
  for (int k = 0; k < equations; ++k) {
    const EquationInfo eq = modelInfoGetEquation(&file, k);
    check(eq.id == k, "equation numbers in order");
    check(eq.numVar >= 0 && (eq.numVar == 0) == (eq.vars == nullptr), "variable count");
    for (int i = 0; i < eq.numVar; ++i) check(strlen(eq.vars[i]) < inputSize, "variable name");
  }
  for (int j = 0; j < counts.nFunctions; ++j) {
    const FunctionInfo fn = modelInfoGetFunction(&file, j);
    check(fn.id == j && fn.name != nullptr, "function entries");
  }
  check(file.text == nullptr && file.length == 0, "text released");
  if (counts.profiling != 0) {
    // The lookup raises for a block it cannot find; either way it returns.
    for (int block = 0; block <= file.nProfileBlocks + 1; ++block) {
      vux_fuzz::protectedRun([&] { modelInfoGetEquationIndexByProfileBlock(&file, block); });
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vux_fuzz::InputScope scope;
  vux_fuzz::writeFile(infoPath(), data, size);
  for (const Counts& counts : kCounts) {
    measure_time_flag = counts.profiling;
    ModelInfoFile file{};
    file.fileName = strdup(infoPath().c_str());
    file.nEquations = counts.nEquations;
    file.nFunctions = counts.nFunctions;
    const int result = modelInfoInit(&file);
    vux_fuzz::check(result == 0 || file.fileName == nullptr, "a failed read forgets the file");
    vux_fuzz::check(file.fileName != nullptr || (file.equations == nullptr &&
                                                 file.functions == nullptr),
                    "nothing kept without file");
    if (result == 0 && file.fileName != nullptr) checkParsed(file, counts, size);
    modelInfoDeinit(&file);
  }
  measure_time_flag = 0;
  return 0;
}
