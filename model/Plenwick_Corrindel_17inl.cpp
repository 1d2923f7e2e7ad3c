// Inline integration: not generated for this model.
#include "model/Plenwick_Corrindel_model.h"

int Plenwick_Corrindel_symbolicInlineSystem(SimulationData*, ThreadData*) { return -1; }
