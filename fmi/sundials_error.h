#pragma once
// Turns SUNDIALS return flags into run-time errors with fixed texts.
#include <cstdint>

// Which family a flag belongs to.
enum sundialsFlagType : uint32_t {
  SUNDIALS_GENERIC_FLAG = 0,  // any SUNDIALS routine: negative means failure
  SUNDIALS_CV_FLAG = 1,       // CVODE's main flags
  SUNDIALS_CVLS_FLAG = 2,     // CVODE's linear-solver interface flags
};

// Returns when the flag is acceptable; otherwise raises an error for the
// calling thread's ThreadData.
void checkReturnFlag_SUNDIALS(int flag, sundialsFlagType type, const char* functionName);
