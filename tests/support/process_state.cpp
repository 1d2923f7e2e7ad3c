#include "tests/support/process_state.h"

#include <cstdlib>

#include "simulation/options.h"
#include "simulation/relations.h"
#include "simulation/simulation_asserts.h"
#include "util/errors.h"
#include "util/log_stream.h"
#include "util/memory_pool.h"

namespace vux_test {

void resetProcessState() {
  for (int i = 0; i < SIM_LOG_MAX; ++i) {
    useStream[i] = 0;
    level[i] = 0;
    lastType[i] = 0;
    backupUseStream[i] = 0;
  }
  lastStream = 0;
  showAllWarnings = 0;
  streamsActive = 1;
  messageFunction = messageText;
  messageClose = messageCloseText;
  messageCloseWarning = messageCloseTextWarning;
  vux_assert = vux_assert_function;
  vux_assert_warning = vux_assert_warning_function;
  vux_terminate = vux_terminate_function;
  vux_throw = vux_throw_function;
  jex_setThreadData(nullptr);

  // Memory pool: the pooled table again, then no blocks at all (released
  // through the restored table).
  vux_alloc_interface = vux_alloc_interface_pooled;
  free_memory_pool();

  // Option switches.
  for (int i = 0; i < FLAG_MAX; ++i) {
    vux_flag[i] = 0;
    vux_flagValue[i] = nullptr;
  }

  // Zero-crossing hysteresis, assertion hooks with equation indexes and the
  // termination record.
  tolZC = 0.0;
  vux_assert_withEquationIndexes = vux_assert_simulation_withEquationIndexes;
  vux_assert_warning_withEquationIndexes = vux_assert_warning_simulation_withEquationIndexes;
  terminationTerminate = 0;
  free(TermMsg);
  TermMsg = nullptr;
  TermMsgSize = 0;
  TermInfo = SourceInfo{"", 0, 0, 0, 0, 0};
}

}  // namespace vux_test
