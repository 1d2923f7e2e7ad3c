// Spatial distribution: the model uses no such operator.
#include "model/Plenwick_Corrindel_model.h"

int Plenwick_Corrindel_function_storeSpatialDistribution(SimulationData*, ThreadData*) { return 0; }

int Plenwick_Corrindel_function_initSpatialDistribution(SimulationData*, ThreadData*) { return 0; }
