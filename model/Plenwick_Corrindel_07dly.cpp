// Delays: the model has no delay expressions.
#include "model/Plenwick_Corrindel_model.h"

int Plenwick_Corrindel_function_storeDelayed(SimulationData*, ThreadData*) { return 0; }
