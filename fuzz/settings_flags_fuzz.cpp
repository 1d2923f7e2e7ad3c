// The settings-file scanner of the co-simulation set-up, fed as the set-up
// feeds it: the input is the settings file in a resources directory, read
// whole into memory and scanned.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fmi/cosim_setup.h"
#include "fmi/cosim_solver.h"
#include "fuzz/fuzz_support.h"
#include "simulation/options.h"
#include "util/file_util.h"

namespace {

const std::string& settingsPath() {
  static const std::string path =
      vux_fuzz::scratchDirectory("flags") + "/Plenwick_Corrindel_flags.json";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vux_fuzz::InputScope scope;
  vux_fuzz::threadRecord();
  vux_fuzz::writeFile(settingsPath(), data, size);

  InMemoryFile file{};
  const bool read = vux_fuzz::protectedRun(
      [&] { file = vux_mmap_open_read_inmemory(settingsPath().c_str()); });
  vux_fuzz::check(read, "the settings file reads back");

  CoSimSolverInfo info{};
  parseFlags(&info, std::string_view(file.data, static_cast<size_t>(file.size)));
  const int method = info.solverMethod;
  vux_fuzz::check(method >= S_UNKNOWN && method < S_MAX, "a method of the table or none");
  if (method != S_UNKNOWN) {
    // A method is chosen only by its quoted name standing in the text.
    const std::string quoted = quote(SOLVER_METHOD_NAME[method]);
    const std::string_view text(file.data, strnlen(file.data, static_cast<size_t>(file.size)));
    vux_fuzz::check(text.find(quoted) != std::string_view::npos, "the chosen name is in the text");
    vux_fuzz::check(text.find("\"s\"") != std::string_view::npos, "the method key is in the text");
  }
  vux_mmap_close_read_inmemory(file);
  return 0;
}
