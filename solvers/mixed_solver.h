#pragma once
// Mixed discrete/continuous systems of the model.
struct SimulationData;

// 1 when some mixed system is unsolved, else 0.
int check_mixed_solutions(SimulationData* data, int printFailingSystems);
