#include "fmi/cosim_setup.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "fmi/Plenwick_Corrindel_FMU.h"
#include "fmi/cosim_solver.h"
#include "fmi/cvode_solver.h"
#include "fmi/fmu_instance.h"
#include "simulation/options.h"
#include "util/file_util.h"
#include "util/log_stream.h"

namespace {

// A scan that keeps finding keys still ends.
constexpr int kMaxScanRounds = 1000;

// Room for "/", "_flags.json" and the terminator, with some to spare.
constexpr size_t kSettingsPathExtra = 20;

// Records taken from the host's allocateMemory go back through its
// freeMemory, on the error paths as on the normal one.
struct HostFree {
  const fmi2CallbackFunctions* host;
  void operator()(void* memory) const {
    if (memory != nullptr) host->freeMemory(memory);
  }
};

template <class T>
using HostOwned = std::unique_ptr<T, HostFree>;

template <class T>
HostOwned<T> allocateZeroed(const FmuInstance* comp, size_t count = 1) {
  return HostOwned<T>(static_cast<T*>(comp->hostCallbacks.allocateMemory(count, sizeof(T))),
                      HostFree{&comp->hostCallbacks});
}

// An integrator whose creation stopped half-way is released as far as it
// was built.
struct CvodeRelease {
  const fmi2CallbackFunctions* host;
  void operator()(CvodeSolverData* cvodeData) const {
    if (cvodeData == nullptr) return;
    cvode_solver_deinitial(cvodeData);
    host->freeMemory(cvodeData);
  }
};

using OwnedCvode = std::unique_ptr<CvodeSolverData, CvodeRelease>;

struct InMemoryFileRelease {
  void operator()(InMemoryFile* file) const { vux_mmap_close_read_inmemory(*file); }
};


bool hasResourcesDirectory(const ModelDescription* model) {
  return model->resourcesDir != nullptr && model->resourcesDir[0] != '\0';
}

// The settings file, when there is one, chooses the method; without it the
// model is integrated with explicit Euler. An unreadable file raises.
void readSettings(FmuInstance* comp, CoSimSolverInfo* info) {
  const ModelDescription* model = comp->simulationData->modelDescription;
  // Tested before the path is built from it.
  if (!hasResourcesDirectory(model)) {
    filteredLog(comp, fmi2OK, LogCategory::all,
                "fmi2Instantiate: Using default simulation settings.");
    info->solverMethod = S_EULER;
    return;
  }

  const size_t length =
      strlen(model->resourcesDir) + strlen(model->modelFilePrefix) + kSettingsPathExtra;
  HostOwned<char> path = allocateZeroed<char>(comp, length);
  if (!path) {
    // Leaves the instance without a runnable method.
    filteredLog(comp, fmi2Error, LogCategory::statusError, "fmi2Instantiate: Out of memory.");
    return;
  }
  snprintf(path.get(), length, "%s/%s_flags.json", model->resourcesDir, model->modelFilePrefix);
  filteredLog(comp, fmi2OK, LogCategory::all,
              "fmi2Instantiate: Trying to find simulation settings %s.", path.get());

  // Through the long-path helpers: on Windows the plain check fails for a
  // resources directory beyond 259 characters or with non-ASCII names.
  if (vux_access(path.get(), 0) != 0) {
    filteredLog(comp, fmi2OK, LogCategory::all,
                "fmi2Instantiate: Using default simulation settings.");
    info->solverMethod = S_EULER;
    return;
  }
  filteredLog(comp, fmi2OK, LogCategory::all, "fmi2Instantiate: Found simulation settings %s.",
              path.get());
  InMemoryFile file = vux_mmap_open_read_inmemory(path.get());
  const std::unique_ptr<InMemoryFile, InMemoryFileRelease> release(&file);
  parseFlags(info, std::string_view(file.data, static_cast<size_t>(file.size)));
}

// The integrator for the chosen method. 0, or -1 when the method cannot run.
int setUpIntegrator(FmuInstance* comp, CoSimSolverInfo* info) {
  switch (info->solverMethod) {
    case S_EULER:
      return 0;
    case S_CVODE: {
      // LOG_SOLVER is on only while CVODE reports its configuration, and only
      // for this thread.
      const ThreadStreamScope solverStream(LOG_SOLVER);
      filteredLog(comp, fmi2OK, LogCategory::all, "Initializing CVODE ODE Solver");
      OwnedCvode cvodeData(static_cast<CvodeSolverData*>(
                               comp->hostCallbacks.allocateMemory(1, sizeof(CvodeSolverData))),
                           CvodeRelease{&comp->hostCallbacks});
      if (!cvodeData) {
        filteredLog(comp, fmi2Error, LogCategory::statusError, "fmi2Instantiate: Out of memory.");
        // Without the integrator no step can run; each one says so.
        info->solverMethod = S_UNKNOWN;
        return -1;
      }
      const int result =
          cvode_solver_initial(comp->simulationData, comp->threadData, info, cvodeData.get(), 1);
      info->cvodeData = cvodeData.release();
      return result;
    }
    default:
      filteredLog(comp, fmi2Error, LogCategory::statusError,
                  "fmi2Instantiate: Unknown solver method.");
      return -1;
  }
}

}  // namespace

std::string quote(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '"';
  quoted += name;
  quoted += '"';
  return quoted;
}

size_t skipTo(std::string_view text, size_t position, char character) {
  const size_t found = text.find(character, position);
  return found == std::string_view::npos ? text.size() : found;
}

void parseFlags(CoSimSolverInfo* solverInfo, std::string_view text) {
  text = text.substr(0, skipTo(text, 0, '\0'));
  const std::string methodKey = quote(FLAG_NAME[FMU_FLAG_MAP[1]]);
  const std::string nonlinearSolverKey = quote(FLAG_NAME[FMU_FLAG_MAP[2]]);
  // The value is the first quoted text after the key's colon, on its line or
  // a later one.
  const auto valueAfter = [&](size_t key) { return skipTo(text, skipTo(text, key, ':'), '"'); };

  size_t p = skipTo(text, 0, '"');
  for (int round = 0; round < kMaxScanRounds && p < text.size(); ++round) {
    const std::string_view rest = text.substr(p);
    if (rest.starts_with(methodKey)) {
      const size_t v = valueAfter(p);
      const std::string_view value = text.substr(v);
      for (int method = S_EULER; method < S_MAX; ++method) {
        if (value.starts_with(quote(SOLVER_METHOD_NAME[method]))) {
          solverInfo->solverMethod = method;
          break;
        }
      }
      p = skipTo(text, v, '\n');
    } else if (rest.starts_with(nonlinearSolverKey)) {
      p = skipTo(text, valueAfter(p), '\n');
    } else {
      // A quoted text that is no key ends the scan.
      break;
    }
    p = skipTo(text, p, '"');
  }
}

int FMI2CS_initializeSolverData(FmuInstance* comp) {
  comp->coSimSolverInfo = nullptr;
  HostOwned<CoSimSolverInfo> info = allocateZeroed<CoSimSolverInfo>(comp);
  if (!info) {
    // No record: every step reports the missing method.
    filteredLog(comp, fmi2Error, LogCategory::statusError, "fmi2Instantiate: Out of memory.");
    return -1;
  }

  readSettings(comp, info.get());

  int result;
  if (comp->simulationData->modelDescription->nStates <= 0) {
    filteredLog(comp, fmi2OK, LogCategory::all,
                "fmi2Instantiate: No states present, continuing without ODE solver.");
    info->solverMethod = S_EULER;
    result = 0;
  } else {
    result = setUpIntegrator(comp, info.get());
  }
  comp->coSimSolverInfo = info.release();
  return result;
}

int FMI2CS_deInitializeSolverData(FmuInstance* comp) {
  CoSimSolverInfo* info = comp->coSimSolverInfo;
  if (info == nullptr) return 0;
  filteredLog(comp, fmi2OK, LogCategory::all, "fmi2FreeInstance: Freeing solver data.");

  int result = 0;
  switch (info->solverMethod) {
    case S_EULER:
    case S_CVODE:
      break;
    default:
      filteredLog(comp, fmi2Error, LogCategory::statusError,
                  "fmi2FreeInstance: Unknown solver method.");
      result = -1;
      break;
  }
  // Whatever the method says, an integrator that exists is released.
  if (CvodeSolverData* cvodeData = info->cvodeData; cvodeData != nullptr) {
    const int teardown = cvode_solver_deinitial(cvodeData);
    comp->hostCallbacks.freeMemory(cvodeData);
    info->cvodeData = nullptr;
    if (info->solverMethod == S_CVODE) result = teardown;
  }
  comp->hostCallbacks.freeMemory(info);
  comp->coSimSolverInfo = nullptr;
  return result;
}
