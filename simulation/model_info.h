#pragma once
// The model's info file: equation numbers with the variables each defines, and
// the function names, lent to solver messages.
//
// Ownership: `fileName`, `text` and everything read from the file live on the
// C heap and belong to the record; modelInfoDeinit releases all of it. A
// missing file is normal: `fileName` becomes null and every getter answers
// with a dummy.
#include "simulation/simulation_data.h"
#include "util/var_info.h"

// Profiling switch: bit 0 asks for profiling blocks of the equations tagged
// as systems, bit 1 for every equation.
extern int measure_time_flag;

// Reads and parses the file. 0 on success, also when there is no file; -1
// when the file exists but cannot be read or is malformed (the reason is on
// standard error and the record is left without file).
int modelInfoInit(ModelInfoFile* file);
void modelInfoDeinit(ModelInfoFile* file);

// Entry `index`, parsing first when needed; the dummy without file.
EquationInfo modelInfoGetEquation(ModelInfoFile* file, int index);
FunctionInfo modelInfoGetFunction(ModelInfoFile* file, int index);
EquationInfo modelInfoGetDummyEquation();
FunctionInfo modelInfoGetDummyFunction();
// The first equation with the given profiling block number; raises (no
// ThreadData) when there is none.
EquationInfo modelInfoGetEquationIndexByProfileBlock(ModelInfoFile* file, int profileBlock);
