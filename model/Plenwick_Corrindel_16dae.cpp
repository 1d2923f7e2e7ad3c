// DAE mode: not generated for this model.
#include "model/Plenwick_Corrindel_model.h"

int Plenwick_Corrindel_initializeDAEmodeData(SimulationData*, DAEModeData*) { return -1; }
