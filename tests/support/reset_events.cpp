#include <cstdlib>

#include "simulation/relations.h"
#include "simulation/simulation_asserts.h"
#include "tests/support/process_state.h"

// Zero-crossing hysteresis, assertion hooks with equation indexes and the
// termination record.
VUX_TEST_RESET(events) {
  tolZC = 0.0;
  vux_assert_withEquationIndexes = vux_assert_simulation_withEquationIndexes;
  vux_assert_warning_withEquationIndexes = vux_assert_warning_simulation_withEquationIndexes;
  terminationTerminate = 0;
  free(TermMsg);
  TermMsg = nullptr;
  TermMsgSize = 0;
  TermInfo = SourceInfo{"", 0, 0, 0, 0, 0};
}
