#include "tests/support/process_state.h"

#include <utility>
#include <vector>

#include "util/errors.h"
#include "util/log_stream.h"
#include "util/memory_pool.h"

namespace vux_test {

namespace {

std::vector<std::pair<const char*, void (*)()>>& registry() {
  static std::vector<std::pair<const char*, void (*)()>> resets;
  return resets;
}

}  // namespace

ResetRegistration::ResetRegistration(const char* name, void (*reset)()) {
  registry().emplace_back(name, reset);
}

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

  for (const auto& entry : registry()) entry.second();

  // Memory pool last: the pooled table again, then no blocks at all.
  vux_alloc_interface = vux_alloc_interface_pooled;
  free_memory_pool();
}

}  // namespace vux_test
