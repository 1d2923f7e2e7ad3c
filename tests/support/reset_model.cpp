#include <algorithm>
#include <iterator>

#include "model/Plenwick_Corrindel_model.h"
#include "tests/support/process_state.h"

// The report-once flags of the model's range assertions and the one writable
// field of its callback record.
VUX_TEST_RESET(model) {
  std::fill(std::begin(Plenwick_Corrindel_rangeAssertionReported),
            std::end(Plenwick_Corrindel_rangeAssertionReported), 0);
  Plenwick_Corrindel_callback.homotopyMode = 1;
}
