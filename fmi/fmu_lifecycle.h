#pragma once
// What an instance owns and how it is built and taken down: the records made
// at instantiation, and the model's data set up from the model and released
// again.
#include <memory>

#include "fmi/fmi2_types.h"
#include "fmi/fmu_instance.h"

// Switches on the "stdout" and "assert" log streams and runs the model's
// set-up chain under a recovery point. False when an error ended it or the
// info file was malformed; what the chain had built is then released again.
bool setUpModel(FmuInstance* comp);

// True while the model's data is built (from a successful setUpModel to
// releaseModel).
inline bool hasModelData(const FmuInstance* comp) {
  return comp->simulationData != nullptr && comp->simulationData->timeSliceRing != nullptr;
}

// Releases the model's external objects, its algebraic systems and the
// SimulationData arrays, and clears the records for the next set-up; the
// resources directory stays. Nothing to do without model data.
void releaseModel(FmuInstance* comp);

// Releases everything the instance owns, the instance last (through the
// host's freeMemory); the records may be incomplete.
void releaseInstance(FmuInstance* comp);

struct InstanceDeleter {
  void operator()(FmuInstance* comp) const { releaseInstance(comp); }
};
using OwnedInstance = std::unique_ptr<FmuInstance, InstanceDeleter>;

// Allocates the instance, its copies of name and GUID and the records made
// with it through the host's allocateMemory (zero-filled), linked to each
// other. None when an allocation fails; what was had is released then.
OwnedInstance allocateInstance(fmi2String instanceName, fmi2String guid,
                               const fmi2CallbackFunctions* functions);

// The directional-derivative Jacobians, when the model supplies their set-up
// (this one does not).
void setUpFmiJacobians(FmuInstance* comp);
