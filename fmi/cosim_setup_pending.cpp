// Stand-in for the co-simulation solver set-up until the co-simulation step
// provides it: an instance gets no solver data.
#include "fmi/Plenwick_Corrindel_FMU.h"
#include "fmi/fmu_instance.h"

int FMI2CS_initializeSolverData(FmuInstance* comp) {
  comp->coSimSolverInfo = nullptr;
  return 0;
}

int FMI2CS_deInitializeSolverData(FmuInstance* comp) {
  comp->coSimSolverInfo = nullptr;
  return 0;
}
