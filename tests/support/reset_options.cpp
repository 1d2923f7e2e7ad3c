#include "simulation/model_info.h"
#include "simulation/options.h"
#include "tests/support/process_state.h"

// Option switches and the profiling switch.
VUX_TEST_RESET(options) {
  for (int i = 0; i < FLAG_MAX; ++i) {
    vux_flag[i] = 0;
    vux_flagValue[i] = nullptr;
  }
  measure_time_flag = 0;
}
