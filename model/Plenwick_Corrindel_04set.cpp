// Dynamic state selection: the model has no state sets.
#include "model/Plenwick_Corrindel_model.h"

void Plenwick_Corrindel_initializeStateSets(int, StateSetRecord*, SimulationData*) {}
