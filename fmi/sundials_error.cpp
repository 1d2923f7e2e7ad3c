/*
 * Turns the return flags of SUNDIALS calls into a plain return, a logged warning or a raised
 * error. checkReturnFlag_SUNDIALS picks the check by flag type, since CVODE and its linear solver
 * interface number their errors separately. Each check lets its success flags pass, looks up a
 * message for the rest and falls back to a generic one with the bare number. Callers may therefore
 * go on after a normal return, but learn nothing there about which success flag they had.
 */
#include "fmi/sundials_error.h"

#include <cvode/cvode.h>
#include <cvode/cvode_ls.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "util/log_stream.h"

namespace {

// The text is used directly as the format, with the flag name first and the function name second.
// A new entry needs exactly two %s in that order and no other conversion.
struct FlagText {
  int flag;
  const char* text;  // format with the flag's name and the function's name
};

// CVODE has no texts for -17 to -19; they take the generic one.
constexpr std::array<FlagText, 28> CV_FLAG_TEXT = {{
    {CV_TOO_MUCH_WORK,
     "##CVODE## %s In function %s: The solver took maximum number of internal steps but could "
     "not reach tout."},
    {CV_TOO_MUCH_ACC,
     "##CVODE## %s In function %s: The solver could not satisfy the accuracy demanded by the "
     "user for some internal step."},
    {CV_ERR_FAILURE,
     "##CVODE## %s In function %s: Error test failures occurred too many times during one "
     "internal time step or minimum step size was reached."},
    {CV_CONV_FAILURE,
     "##CVODE## %s In function %s: Convergence test failures occurred too many times during one "
     "internal time step or minimum step size was reached."},
    {CV_LINIT_FAIL,
     "##CVODE## %s In function %s: The linear solver’s initialization function failed."},
    {CV_LSETUP_FAIL,
     "##CVODE## %s In function %s: The linear solver’s setup function failed in an "
     "unrecoverable manner."},
    {CV_LSOLVE_FAIL,
     "##CVODE## %s In function %s: The linear solver’s solve function failed in an "
     "unrecoverable manner."},
    {CV_RHSFUNC_FAIL,
     "##CVODE## %s In function %s: The right-hand side function failed in an unrecoverable "
     "manner."},
    {CV_FIRST_RHSFUNC_ERR,
     "##CVODE## %s In function %s: The right-hand side function failed at the first call."},
    {CV_REPTD_RHSFUNC_ERR,
     "##CVODE## %s In function %s: The right-hand side function had repetead recoverable "
     "errors."},
    {CV_UNREC_RHSFUNC_ERR,
     "##CVODE## %s In function %s: The right-hand side function had a recoverable error, but no "
     "recovery is possible."},
    {CV_RTFUNC_FAIL,
     "##CVODE## %s In function %s: The rootfinding function failed in an unrecoverable manner."},
    {CV_NLS_INIT_FAIL, "##CVODE## %s In function %s: The nonlinear solver’s init routine failed."},
    {CV_NLS_SETUP_FAIL,
     "##CVODE## %s In function %s: The nonlinear solver’s setup routine failed."},
    {CV_CONSTR_FAIL,
     "##CVODE## %s In function %s: The inequality constraints were violated and the solver was "
     "unable to recover."},
    {CV_NLS_FAIL,
     "##CVODE## %s In function %s: The nonlinear solver failed in an unrecoverable manner."},
    {CV_MEM_FAIL, "##CVODE## %s In function %s: A memory allocation failed."},
    {CV_MEM_NULL, "##CVODE## %s In function %s: The cvode mem argument was NULL."},
    {CV_ILL_INPUT, "##CVODE## %s In function %s: One of the function inputs is illegal."},
    {CV_NO_MALLOC,
     "##CVODE## %s In function %s: The cvode memory block was not allocated by a call to "
     "CVodeMalloc."},
    {CV_BAD_K,
     "##CVODE## %s In function %s: The derivative order k is larger than the order used."},
    {CV_BAD_T, "##CVODE## %s In function %s: The time t is outside the last step taken."},
    {CV_BAD_DKY, "##CVODE## %s In function %s: The output derivative vector is NULL."},
    {CV_TOO_CLOSE,
     "##CVODE## %s In function %s: The output and initial times are too close to each other."},
    {CV_VECTOROP_ERR, "##CVODE## %s In function %s: A vector operation failed."},
    {CV_PROJ_MEM_NULL, "##CVODE## %s In function %s:  The projection memory was NULL."},
    {CV_PROJFUNC_FAIL,
     "##CVODE## %s In function %s: The projection function failed in an unrecoverable manner."},
    {CV_REPTD_PROJFUNC_ERR,
     "##CVODE## %s In function %s: The projection function had repeated recoverable errors."},
}};

// Kept apart from the table above because the numbers overlap: -1 is CVLS_MEM_NULL here but
// CV_TOO_MUCH_WORK there. The array size must match the entries: a larger one would leave trailing
// entries with flag 0 and a null text.
constexpr std::array<FlagText, 9> CVLS_FLAG_TEXT = {{
    {CVLS_MEM_NULL, "##CVODE## %s In function %s: The cvode mem argument was NULL."},
    {CVLS_LMEM_NULL,
     "##CVODE## %s In function %s: The cvls linear solver has not been initialized."},
    {CVLS_ILL_INPUT,
     "##CVODE## %s In function %s: The cvls solver is not compatible with the current nvector "
     "module."},
    {CVLS_MEM_FAIL, "##CVODE## %s In function %s: A memory allocation request failed."},
    {CVLS_PMEM_NULL,
     "##CVODE## %s In function %s: The preconditioner module has not been initialized."},
    {CVLS_JACFUNC_UNRECVR,
     "##CVODE## %s In function %s: The Jacobian function failed in an unrecoverable manner."},
    {CVLS_JACFUNC_RECVR,
     "##CVODE## %s In function %s: The Jacobian function had a recoverable error."},
    {CVLS_SUNMAT_FAIL,
     "##CVODE## %s In function %s: An error occurred with the current sunmatrix module"},
    {CVLS_SUNLS_FAIL,
     "##CVODE## %s In function %s: An error occurred with the current sunlinsol module"},
}};

// Gives null for a flag without an entry, which sends the caller on to raiseGeneric. The size is
// deduced, so both tables share this search.
template <size_t N>
const char* findText(const std::array<FlagText, N>& table, int flag) {
  for (const FlagText& entry : table) {
    if (entry.flag == flag) return entry.text;
  }
  return nullptr;
}

// SUNDIALS hands out flag names on the heap; the unwinding of a raise
// releases them too.
using FlagName = std::unique_ptr<char, decltype(&free)>;

// Prints the number instead of a name: flag -17 from CVode reads "In function CVode: Error with
// flag -17."
[[noreturn]] void raiseGeneric(int flag, const char* functionName) {
  throwStreamPrint(nullptr, "##CVODE## In function %s: Error with flag %i.", functionName, flag);
}

void checkCvodeFlag(int flag, const char* functionName) {
  // Reaching the stop time or a root is a normal end of a step, not an error. A caller that must
  // tell these apart has to look at the flag itself.
  if (flag == CV_SUCCESS || flag == CV_TSTOP_RETURN || flag == CV_ROOT_RETURN) return;
  // Fetched only after the success flags have left, so a normal step allocates no name.
  const FlagName name(CVodeGetReturnFlagName(flag), &free);
  // The one flag that is reported and still returns to the caller, so the integration can go on.
  if (flag == CV_WARNING) {
    warningStreamPrint(LOG_STDOUT, 0, "##CVODE## %s In function %s: Got some warning.", name.get(),
                       functionName);
    return;
  }
  if (const char* text = findText(CV_FLAG_TEXT, flag)) {
    // Does not return; otherwise control would run on into the generic raise below.
    throwStreamPrint(nullptr, text, name.get(), functionName);
  }
  raiseGeneric(flag, functionName);
}

// Only CVLS_SUCCESS passes. There is no warning case as for CVODE, so any other flag raises, a
// positive one included.
void checkLinearSolverFlag(int flag, const char* functionName) {
  if (flag == CVLS_SUCCESS) return;
  const FlagName name(CVodeGetLinReturnFlagName(flag), &free);
  if (const char* text = findText(CVLS_FLAG_TEXT, flag)) {
    throwStreamPrint(nullptr, text, name.get(), functionName);
  }
  raiseGeneric(flag, functionName);
}

}  // namespace

// The type must match the function that gave the flag: a linear solver's -1 checked as
// SUNDIALS_CV_FLAG would be reported as too many internal steps.
void checkReturnFlag_SUNDIALS(int flag, sundialsFlagType type, const char* functionName) {
  switch (type) {
    case SUNDIALS_GENERIC_FLAG:
      // A negative generic flag cannot be assigned to one of the tables, so only its number is
      // given. It is printed unsigned: -1 appears as 4294967295.
      if (flag < 0) {
        throwStreamPrint(nullptr, "##SUNDIALS##: Some error with value %u occured in function %s.",
                         static_cast<uint32_t>(flag), functionName);
      }
      // Zero and positive flags are judged as CVODE's: 0 returns, CV_WARNING is logged, and a
      // positive value CVODE does not know still raises.
      checkCvodeFlag(flag, functionName);
      return;
    case SUNDIALS_CV_FLAG:
      checkCvodeFlag(flag, functionName);
      return;
    case SUNDIALS_CVLS_FLAG:
      checkLinearSolverFlag(flag, functionName);
      return;
  }
  // Each case above returns, so this is reached only by a value outside the enumeration, such as
  // an integer cast to it.
  throwStreamPrint(nullptr, "In function checkReturnFlag_SUNDIALS: Invalid sundialsFlagType %u.",
                   static_cast<uint32_t>(type));
}
