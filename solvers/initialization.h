#pragma once
// The initialization driver: a consistent initial state of the model at its
// start time, and the preparations of the event handling there.
#include <cstddef>

struct SimulationData;
struct ThreadData;
struct ModelDescription;

// Equidistant lambda steps of the global homotopy here and of the local one
// in the nonlinear solve driver (defined there); 3.
extern int init_lambda_steps;

// Size of the buffer that homotopy_log_file_path formats into.
inline constexpr std::size_t HOMOTOPY_LOG_PATH_SIZE = 4096;

// Initializes the model with `method` ("fmi", "" and "symbolic" solve the
// initial equations, "none" keeps the start values). Returns the result of
// the symbolic initialization, -2, -3 or -4 when a nonlinear, linear or mixed
// system was left unsolved. Errors propagate to the caller's recovery point,
// with `initial` and `lambda` as they were on entry.
int initialization(SimulationData* data, ThreadData* threadData, const char* method,
                   const char* initFile);

// Solves the initial equations with the model's homotopy strategy; returns
// the result of the model's removed initial equations.
int symbolic_initialization(SimulationData* data, ThreadData* threadData);

// The model's sample set-up, then the first sample times from startTime.
// stopTime is not used.
void initSample(SimulationData* data, ThreadData* threadData, double startTime, double stopTime);

// Lists parameters (LOG_INIT_V) and the initial solution (LOG_SOTI).
void dumpInitialSolution(SimulationData* data);

// Writes the header (header != 0) or one row of the global homotopy log.
void log_homotopy_lambda_vars(SimulationData* data, ThreadData* threadData, const char* fileName,
                              const char* separator, double lambda, int header);

// Formats the global homotopy log's name into `buffer` (HOMOTOPY_LOG_PATH_SIZE
// bytes) and logs it; a name that does not fit is refused with a warning and
// false.
bool homotopy_log_file_path(char* buffer, const char* suffix,
                            const ModelDescription* modelDescription);
