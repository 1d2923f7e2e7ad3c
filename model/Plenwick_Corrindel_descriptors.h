#pragma once
// The model's variables and parameters, described once. The run time's
// descriptor arrays are filled from these tables, and the build derives the
// model description and the info file from the very same data.
#include <cstdint>

#include "simulation/simulation_data.h"

inline constexpr int32_t NUMBER_OF_REAL_VARS = 23;
inline constexpr int32_t NUMBER_OF_REAL_PARAMS = 349;
inline constexpr int32_t NUMBER_OF_INT_PARAMS = 6;
inline constexpr int32_t NUMBER_OF_BOOL_PARAMS = 2;
// Real value references past the parameters; they have no descriptors.
inline constexpr int32_t NUMBER_OF_REAL_ALIASES = 12;
inline constexpr int32_t NUMBER_OF_DESCRIPTORS =
    NUMBER_OF_REAL_VARS + NUMBER_OF_REAL_PARAMS + NUMBER_OF_INT_PARAMS + NUMBER_OF_BOOL_PARAMS;
// Ids run from here without gap over real variables, real parameters,
// integer and boolean parameters.
inline constexpr int32_t FIRST_DESCRIPTOR_ID = 1000;

// Indexed like the value arrays (model/Plenwick_Corrindel_variables.h).
// Real variable k has value reference k, real parameter k value reference
// NUMBER_OF_REAL_VARS + k; integer and boolean parameter k have k.
extern const RealVarDescriptor Plenwick_Corrindel_realVarDescriptors[NUMBER_OF_REAL_VARS];
extern const RealVarDescriptor Plenwick_Corrindel_realParamDescriptors[NUMBER_OF_REAL_PARAMS];
extern const IntVarDescriptor Plenwick_Corrindel_intParamDescriptors[NUMBER_OF_INT_PARAMS];
extern const BoolVarDescriptor Plenwick_Corrindel_boolParamDescriptors[NUMBER_OF_BOOL_PARAMS];

// Writes the default experiment into the state and every descriptor of the
// four filled arrays of the description, in array order.
void Plenwick_Corrindel_read_input_fmu(ModelDescription* modelData, SimulationState* simulationInfo);
