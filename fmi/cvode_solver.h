#pragma once
// The CVODE integrator behind the co-simulation step: configuration from the
// run-time flags, creation, re-initialization and teardown, the callbacks
// that evaluate the model, and the step drivers.
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_nonlinearsolver.h>
#include <sundials/sundials_nvector.h>

#include <array>
#include <cstdint>

struct SimulationData;
struct ThreadData;
struct CoSimSolverInfo;

// Linear multistep methods; the codes are CVODE's own (CV_ADAMS, CV_BDF).
enum CVODE_LMM { CVODE_LMM_UNDEFINED = 0, CVODE_LMM_ADAMS = 1, CVODE_LMM_BDF = 2, CVODE_LMM_MAX };

// Nonlinear iterations; CV_ITER_MAX stands for "not set".
enum CVODE_ITER { CV_ITER_UNDEFINED = 0, CV_ITER_FIXED_POINT = 1, CV_ITER_NEWTON = 2, CV_ITER_MAX };

// Each table ends with an empty entry.
inline constexpr std::array<const char*, CVODE_LMM_MAX + 1> CVODE_LMM_NAME = {
    "undefined", "CV_ADAMS", "CV_BDF", ""};
inline constexpr std::array<const char*, CVODE_LMM_MAX + 1> CVODE_LMM_DESC = {
    "undefined",
    "Adams-Moulton linear multistep method. Use together with CV_ITER_FIXED_POINT for nonstiff "
    "problems.",
    "BDF linear multistep method. Use together with CV_ITER_NEWTON for stiff problems. Default "
    "option.",
    ""};
inline constexpr std::array<const char*, CV_ITER_MAX + 1> CVODE_ITER_NAME = {
    "undefined", "CV_ITER_FIXED_POINT", "CV_ITER_NEWTON", ""};
inline constexpr std::array<const char*, CV_ITER_MAX + 1> CVODE_ITER_DESC = {
    "undefined", "Nonlinear system solution through fixed-point iterations",
    "Nonlinear system solution through Newton iterations", ""};

struct CvodeSolverData {
  int32_t multistepMethod;  // CVODE_LMM
  int32_t iterationKind;    // CVODE_ITER
  int32_t internalSteps;    // 0: output on the equidistant time grid
  int32_t jacobianMethod;   // index into JACOBIAN_METHOD
  double minStepSize;
  double maxStepSize;      // 0: no limit
  double initialStepSize;  // 0: CVODE chooses
  int32_t maxOrder;
  int32_t maxConvergenceFailures;
  int32_t stabilityLimitDetection;
  int32_t rootFindingOn;
  // 0: the next interval re-initializes; before the first, and after an
  // interval too short to start on was passed
  int32_t isInitialized;
  int32_t stateCount;
  N_Vector stateVector;  // wraps the caller's state array, never copies it
  N_Vector absoluteTolerances;
  SUNLinearSolver linearSolver;
  N_Vector templateVector;
  SUNMatrix denseMatrix;
  SUNNonlinearSolver fixedPointSolver;
  N_Vector fixedPointVector;
  void* cvodeMemory;
  void* userData;  // CvodeUserData: how the callbacks reach the model
  // An empty vector lent to CVODE for the clone-empty requests of a step, so
  // that the difference-quotient Jacobian takes nothing from the heap; null
  // when it could not be made.
  N_Vector spareEmptyVector;
  int32_t spareLent;
  // Every SUNDIALS object of the record belongs to this context; created
  // first and freed last.
  SUNContext context;
};

// Fills the settings fields from the run-time flags or their defaults.
void cvodeGetConfig(CvodeSolverData* cvodeData, ThreadData* threadData, int isFMI);

// Creates the integrator over the current time slice's states. Returns 0;
// every failure raises an error. A record whose creation failed can still be
// released with cvode_solver_deinitial.
int cvode_solver_initial(SimulationData* data, ThreadData* threadData, CoSimSolverInfo* solverInfo,
                         CvodeSolverData* cvodeData, int isFMI);
int cvode_solver_reinit(SimulationData* data, ThreadData* threadData, CoSimSolverInfo* solverInfo,
                        CvodeSolverData* cvodeData);
// Releases what the record owns (not the record itself).
int cvode_solver_deinitial(CvodeSolverData* cvodeData);

// CVODE's callbacks; user data is the CvodeSolverData.
int cvodeRightHandSideODEFunction(sunrealtype time, N_Vector y, N_Vector ydot, void* userData);
int rootsFunctionCVODE(sunrealtype time, N_Vector y, sunrealtype* rootValues, void* userData);

// Integrates the states in `states` from the model time to `target`.
// 0 when the target was reached, otherwise -1.
int cvode_solver_fmi_step(SimulationData* data, ThreadData* threadData, CoSimSolverInfo* solverInfo,
                          double target, double* states);
// One step of solverStepSize over the current time slice's states; 0 or a
// CVODE flag, -1 after an error.
int cvode_solver_step(SimulationData* data, ThreadData* threadData, CoSimSolverInfo* solverInfo);
void cvode_save_statistics(void* cvodeMemory, uint32_t* counters, ThreadData* threadData);
