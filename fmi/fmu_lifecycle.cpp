/*
 * Builds and tears down an instance and the model inside it. allocateInstance makes the bare
 * records with the host's allocator, setUpModel fills them and builds the equation systems, and
 * setUpFmiJacobians adds the optional Jacobians. releaseModel undoes the set-up but keeps the
 * records for another one, and releaseInstance gives back everything. Memory returns to the
 * allocator it came from: the host's for the records, the C library's for the arrays inside the
 * FMI Jacobians. Records are emptied or freed last, since their counts and callbacks steer the
 * release of the rest.
 */
#include "fmi/fmu_lifecycle.h"

#include <cstdlib>
#include <cstring>

#include "fmi/Plenwick_Corrindel_FMU.h"
#include "fmi/fmu_evaluation.h"
#include "fmi/fmu_instance.h"
#include "fmi/fmu_snapshots.h"
#include "model/Plenwick_Corrindel_model.h"
#include "simulation/model_callbacks.h"
#include "simulation/model_info.h"
#include "simulation/simulation_data_ops.h"
#include "simulation/state_sets.h"
#include "solvers/linear_solver.h"
#include "solvers/mixed_solver.h"
#include "solvers/nonlinear_solver.h"
#include "solvers/solver_helpers.h"
#include "util/log_stream.h"

namespace {

// Relies on the host's allocateMemory to return zeroed memory, as calloc does, or null on failure.
// Zeroed pointers let releaseInstance tell which parts of a half-built instance exist.
template <class T>
T* allocateZeroed(const fmi2CallbackFunctions& host, size_t count = 1) {
  return static_cast<T*>(host.allocateMemory(count, sizeof(T)));
}

// Copies the terminating zero as well: a text of 5 characters takes 6 bytes. The text must not be
// null.
char* copyText(const fmi2CallbackFunctions& host, const char* text) {
  const size_t length = std::strlen(text);
  char* copy = allocateZeroed<char>(host, length + 1);
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

void hostFree(const FmuInstance* comp, const void* memory) {
  if (memory != nullptr) comp->hostCallbacks.freeMemory(const_cast<void*>(memory));
}

// The records stay for the next set-up, emptied as instantiation made them;
// only the resources directory, which the host gave, survives.
void clearModelRecords(FmuInstance* comp) {
  // The pointers are dropped here, not freed, so whatever they own has to be released beforehand.
  // The callbacks go as well, so no model function can be reached through this data afterwards.
  SimulationData* data = comp->simulationData;
  ModelDescription* model = data->modelDescription;
  const char* resourcesDir = model->resourcesDir;
  *model = ModelDescription{};
  model->resourcesDir = resourcesDir;
  *data->simulationState = SimulationState{};
  data->timeSliceRing = nullptr;
  data->timeSlices = nullptr;
  data->callbacks = nullptr;
}

// The arrays and the pattern are released only when the flag is 1, that is, after the model's
// initialiser succeeded. The record itself came from the host and is returned even if the
// initialiser failed. Pointer and flag are reset together so that a second call does nothing.
void releaseFmiJacobian(const FmuInstance* comp, int32_t& has, AnalyticJacobian*& jacobian) {
  if (has == 1) {
    std::free(jacobian->seedVector);
    std::free(jacobian->resultVector);
    std::free(jacobian->temporaries);
    if (jacobian->pattern != nullptr) {
      std::free(jacobian->pattern->columnStarts);
      std::free(jacobian->pattern->rowIndexes);
      std::free(jacobian->pattern->extraIndexes);
      std::free(jacobian->pattern->columnColours);
      std::free(jacobian->pattern);
    }
  }
  hostFree(comp, jacobian);
  jacobian = nullptr;
  has = 0;
}

// The model's analytic Jacobians are filled into the data's table by their
// users (the nonlinear system's by its set-up, the state Jacobian by the
// CVODE set-up); nothing else releases what they hold.
void releaseAnalyticJacobians(SimulationData* data) {
  // Without a table nothing was filled in. Otherwise the count comes from the model description,
  // so this has to run before that record is emptied.
  AnalyticJacobian* jacobians = data->simulationState->analyticJacobians;
  if (jacobians == nullptr) return;
  for (int32_t i = 0; i < data->modelDescription->nJacobians; ++i) {
    freeAnalyticJacobian(&jacobians[i]);
  }
}

}  // namespace

// Fills the instance's records from the model and builds its equation systems, returning true only
// if every stage finished. Each stage raises its flag once it is complete, so a failure at any
// point shows exactly which parts can be released. After a failure the records are emptied and can
// be set up again.
bool setUpModel(FmuInstance* comp) {
  useStream[LOG_STDOUT] = 1;
  useStream[LOG_ASSERT] = 1;

  SimulationData* data = comp->simulationData;
  ThreadData* td = comp->threadData;
  bool dataBuilt = false;
  bool nonlinearSystemsBuilt = false;
  bool linearSystemsBuilt = false;
  bool mixedSystemsBuilt = false;
  bool infoFileRead = false;
  const bool completed = jex_protect(td, Protect::Both, kKeepStage, [&] {
    Plenwick_Corrindel_setupDataStruc(data, td);
    initializeDataStruc(data, td);
    dataBuilt = true;
    // Start values are put in place before the two calls that copy them into parameters and
    // variables.
    setDefaultStartValues(comp);
    setAllParamsToStart(data);
    setAllVarsToStart(data);
    data->callbacks->read_input_fmu(data->modelDescription, data->simulationState);
    // A malformed file has been reported on standard error already.
    if (modelInfoInit(&data->modelDescription->infoFile) != 0) return;
    infoFileRead = true;
    initializeNonlinearSystems(data, td);
    nonlinearSystemsBuilt = true;
    initializeLinearSystems(data, td);
    linearSystemsBuilt = true;
    initializeMixedSystems(data, td);
    mixedSystemsBuilt = true;
    initializeStateSetJacobians(data, td);
  });
  // Both tests are needed: a bad info file leaves the protected block by a plain return, so the
  // block counts as completed although no system was built.
  if (completed && infoFileRead) return true;

  if (dataBuilt) {
    // A system whose set-up failed half-way is left as it is: releasing it
    // could touch what was never built.
    if (nonlinearSystemsBuilt) {
      // Each release has its own protected call, so an error raised in one does not keep the
      // others from running.
      jex_protect(td, Protect::Both, kKeepStage, [&] { freeNonlinearSystems(data, td); });
    }
    if (linearSystemsBuilt) {
      jex_protect(td, Protect::Both, kKeepStage, [&] { freeLinearSystems(data, td); });
    }
    if (mixedSystemsBuilt) {
      jex_protect(td, Protect::Both, kKeepStage, [&] { freeMixedSystems(data, td); });
    }
    // Comes after the systems that use the Jacobians and before the data that holds their table.
    releaseAnalyticJacobians(data);
    deInitializeDataStruc(data);
  } else {
    // The data set-up may have named the info file before the failure.
    modelInfoDeinit(&data->modelDescription->infoFile);
  }
  clearModelRecords(comp);
  return false;
}

// Does nothing for an instance without model data, so releaseInstance can call it at any stage of
// construction.
void releaseModel(FmuInstance* comp) {
  if (!hasModelData(comp)) return;
  SimulationData* data = comp->simulationData;
  ThreadData* td = comp->threadData;
  {
    ThreadDataScope scope(comp);
    jex_protect(td, Protect::Both, kKeepStage, [&] {
      // External objects are destroyed first, while the model data handed to their destructors is
      // still complete.
      data->callbacks->callExternalObjectDestructors(data, td);
      freeNonlinearSystems(data, td);
      freeLinearSystems(data, td);
      freeMixedSystems(data, td);
    });
    // Outside the protected block, so the Jacobians are released even if an error cut that block
    // short.
    releaseAnalyticJacobians(data);
  }
  deInitializeDataStruc(data);
  clearModelRecords(comp);
}

// Accepts null and partly built instances, since hostFree skips null pointers. The model goes
// first because its release still needs the thread data and the records freed further down.
void releaseInstance(FmuInstance* comp) {
  if (comp == nullptr) return;
  // While the model's counts still say how large their copies are.
  freeLiveSnapshots(comp);
  releaseModel(comp);
  releaseFmiJacobian(comp, comp->hasFmiJacobian, comp->fmiJacobian);
  releaseFmiJacobian(comp, comp->hasFmiInitJacobian, comp->fmiInitJacobian);
  hostFree(comp, comp->stateBuffer);
  hostFree(comp, comp->derivativeBuffer);
  hostFree(comp, comp->eventIndicatorBuffer);
  comp->stateBuffer = comp->derivativeBuffer = comp->eventIndicatorBuffer = nullptr;
  if (comp->coSimSolverInfo != nullptr) FMI2CS_deInitializeSolverData(comp);
  // What the data record points to is freed before the record itself, and the resources directory
  // before the model description that names it.
  if (SimulationData* data = comp->simulationData; data != nullptr) {
    if (data->modelDescription != nullptr) hostFree(comp, data->modelDescription->resourcesDir);
    hostFree(comp, data->modelDescription);
    hostFree(comp, data->simulationState);
  }
  hostFree(comp, comp->threadData);
  hostFree(comp, comp->simulationData);
  hostFree(comp, comp->instanceName);
  hostFree(comp, comp->guid);
  // Must be last: every hostFree before it reads the host's callbacks out of this record.
  hostFree(comp, comp);
}

// Makes an instance with its names and empty records, but no model yet; null means that some
// allocation failed. The callbacks and both strings must be present, as they are used unchecked.
OwnedInstance allocateInstance(fmi2String instanceName, fmi2String guid,
                               const fmi2CallbackFunctions* functions) {
  OwnedInstance comp(allocateZeroed<FmuInstance>(*functions));
  if (!comp) return nullptr;
  comp->state = model_state_start_end;
  // Taken at once, so that a failure below can give back what it had.
  comp->hostCallbacks = *functions;

  const fmi2CallbackFunctions& host = comp->hostCallbacks;
  comp->instanceName = copyText(host, instanceName);
  comp->guid = copyText(host, guid);
  auto* data = allocateZeroed<SimulationData>(host);
  comp->simulationData = data;
  if (data != nullptr) {
    data->modelDescription = allocateZeroed<ModelDescription>(host);
    data->simulationState = allocateZeroed<SimulationState>(host);
  }
  auto* td = allocateZeroed<ThreadData>(host);
  comp->threadData = td;
  // All allocations are tested together at the end, which works because none of the steps above
  // reads a record that could be missing.
  if (comp->instanceName == nullptr || comp->guid == nullptr || data == nullptr ||
      data->modelDescription == nullptr || data->simulationState == nullptr || td == nullptr) {
    return nullptr;
  }
  std::memset(static_cast<void*>(td), 0, sizeof(ThreadData));
  // This link lets an assertion that knows only the ThreadData find the instance whose logger
  // should receive it.
  td->owningInstance = comp.get();
  return comp;
}

// Needs the callbacks that setUpModel installs. The old pointers are overwritten, not freed, so
// the instance must not hold Jacobians already.
void setUpFmiJacobians(FmuInstance* comp) {
  SimulationData* data = comp->simulationData;
  const ModelCallbacks* model = data->callbacks;
  comp->hasFmiJacobian = 0;
  comp->fmiJacobian = nullptr;
  if (model->initialFmiDerivativeJacobian != nullptr) {
    comp->fmiJacobian = allocateZeroed<AnalyticJacobian>(comp->hostCallbacks);
    // A failed allocation or a nonzero result from the initialiser leaves the flag at 0, and the
    // instance simply goes on without this Jacobian. The one for initialisation below follows the
    // same rule independently.
    if (comp->fmiJacobian != nullptr &&
        model->initialFmiDerivativeJacobian(data, comp->threadData, comp->fmiJacobian) == 0) {
      comp->hasFmiJacobian = 1;
    }
  }
  comp->hasFmiInitJacobian = 0;
  comp->fmiInitJacobian = nullptr;
  if (model->initialFmiInitDerivativeJacobian != nullptr) {
    comp->fmiInitJacobian = allocateZeroed<AnalyticJacobian>(comp->hostCallbacks);
    if (comp->fmiInitJacobian != nullptr &&
        model->initialFmiInitDerivativeJacobian(data, comp->threadData, comp->fmiInitJacobian) ==
            0) {
      comp->hasFmiInitJacobian = 1;
    }
  }
}
