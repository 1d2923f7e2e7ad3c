#include "tests/support/process_state.h"

#include "simulation/model_info.h"
#include "simulation/options.h"
#include "util/errors.h"
#include "util/log_stream.h"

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
  vux_assert = vux_assert_function;
  vux_assert_warning = vux_assert_warning_function;
  vux_terminate = vux_terminate_function;
  vux_throw = vux_throw_function;
  jex_setThreadData(nullptr);
  // Option switches and the profiling switch.
  for (int i = 0; i < FLAG_MAX; ++i) {
    vux_flag[i] = 0;
    vux_flagValue[i] = nullptr;
  }
  measure_time_flag = 0;
}

}  // namespace vux_test
