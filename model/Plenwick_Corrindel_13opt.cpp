// Optimisation: the model has no goal function, so every entry refuses.
#include "model/Plenwick_Corrindel_model.h"
#include "util/log_stream.h"

namespace {

// Being [[noreturn]], this lets the int entries below end without a return statement. It relies on
// throwStreamPrint not coming back, so a variant that logged and returned would break that promise
// and be undefined behaviour.
[[noreturn]] void notCompiledForOptimization() {
  throwStreamPrint(nullptr,
                   "The model was not compiled with -g=Optimica and the corresponding goal "
                   "function. The optimization solver cannot be used.");
}

}  // namespace

int Plenwick_Corrindel_mayer(SimulationData*, double**, short*) { notCompiledForOptimization(); }

int Plenwick_Corrindel_lagrange(SimulationData*, double**, short*, short*) {
  notCompiledForOptimization();
}

// None of the output arrays is touched before the error, so bounds, names and start values keep
// what the caller had in them.
int Plenwick_Corrindel_pickUpBoundsForInputsInOptimization(SimulationData*, double*, double*,
                                                           double*, modelica_boolean*, char**,
                                                           double*, double*) {
  notCompiledForOptimization();
}

int Plenwick_Corrindel_setInputData(SimulationData*, modelica_boolean) {
  notCompiledForOptimization();
}

int Plenwick_Corrindel_getTimeGrid(SimulationData*, int64_t*, double**) {
  notCompiledForOptimization();
}
