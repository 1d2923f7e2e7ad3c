#include "solvers/nonlinear_solver.h"
#include "tests/support/process_state.h"

// The number of equidistant lambda steps.
VUX_TEST_RESET(nonlinear_solver) { init_lambda_steps = 3; }
