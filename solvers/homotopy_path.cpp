#include "solvers/homotopy_path.h"

// Placeholder: fails every run safely until the path following lands.
void homotopyAlgorithm(HomotopySolverData* solverData, double* /*x*/) { solverData->info = -1; }
