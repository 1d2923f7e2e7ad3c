/*
 * Checks how the return flags of SUNDIALS calls are judged: which ones pass silently, which print
 * a warning and go on, and which raise an error with a fixed text. Each test goes through the
 * fixture's check(), which makes the call under a recovery point with stdout captured and hands
 * back whether it raised and what it printed. The same number can be judged differently by flag
 * type, so every case pairs a flag with its type. The expected texts are compared whole, so a
 * change of wording, spacing or punctuation in the checked function has to be repeated here.
 */
#include "fmi/sundials_error.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"

namespace {

// The checked function takes no thread record as an argument, so the fixture owns one and makes it
// the calling thread's record before each test.
class SundialsErrorTest : public vux_test::RuntimeTest {
 protected:
  // The record is installed after the base class has finished its own set-up, so nothing done
  // there can replace it. Without it, jex_protect and the raise would not meet in the same record.
  void SetUp() override {
    RuntimeTest::SetUp();
    jex_setThreadData(&threadData_);
  }

  // Both halves are needed to tell the three results apart: silent acceptance, a warning that
  // prints but returns, and a raise that prints and does not return.
  struct Outcome {
    bool raised;
    std::string output;
  };

  // Runs the check under an outermost recovery point of the calling thread's
  // record, which is where the check raises.
  Outcome check(int flag, sundialsFlagType type, const char* function) {
    // Takes the result of jex_protect, which is true when the lambda ran to its end and false when
    // a raise cut it short. The value is carried out of the capturing lambda by reference.
    bool completed = false;
    // The recovery point lies inside the capture, so a raise ends in jex_protect and stdoutOf
    // still finishes normally and returns the text printed before the jump.
    const std::string output = vux_test::stdoutOf([&] {
      completed = jex_protect(&threadData_, Protect::Both, kKeepStage,
                              [&] { checkReturnFlag_SUNDIALS(flag, type, function); });
    });
    return {!completed, output};
  }

  // Zeroed for each test, since googletest builds a new fixture object every time. It must outlive
  // the calls made in the test body because the run time holds its address.
  ThreadData threadData_{};
};

// The type is a plain uint32_t here, not sundialsFlagType, so that the table can also hold 3 and
// 5, which the check refuses as types.
struct RaisedCase {
  int flag;
  uint32_t type;
  const char* function;
  const char* line;  // what the raise prints on "assert"
};

// Covers flags with a text of their own, flags without one, which fall back to "Error with flag
// N", and types that are not known at all.
TEST_F(SundialsErrorTest, UnacceptableFlagsRaiseTheirFixedText) {
  // For CVODE flags the table runs from -1 to -32 without a gap; -17, -18, -19 and -32 get the
  // fallback text, as does the positive 3. For the linear solver interface even 1 raises, although
  // 1 passes as a CVODE flag. A generic flag of -22 prints as 4294967274, which is 4294967296 -
  // 22. An unknown type raises whatever the flag: type 5 does so with flag 0, and the message then
  // names the checking function instead of the caller.
  const RaisedCase cases[] = {
      {-1, SUNDIALS_CV_FLAG, "CVodeInit",
       "##CVODE## CV_TOO_MUCH_WORK In function CVodeInit: The solver took maximum number of "
       "internal steps but could not reach tout."},
      {-2, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_TOO_MUCH_ACC In function CVode: The solver could not satisfy the accuracy "
       "demanded by the user for some internal step."},
      {-3, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_ERR_FAILURE In function CVode: Error test failures occurred too many times "
       "during one internal time step or minimum step size was reached."},
      {-4, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_CONV_FAILURE In function CVode: Convergence test failures occurred too many "
       "times during one internal time step or minimum step size was reached."},
      {-5, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_LINIT_FAIL In function CVode: The linear solver’s initialization function "
       "failed."},
      {-6, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_LSETUP_FAIL In function CVode: The linear solver’s setup function failed in "
       "an unrecoverable manner."},
      {-7, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_LSOLVE_FAIL In function CVode: The linear solver’s solve function failed in "
       "an unrecoverable manner."},
      {-8, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_RHSFUNC_FAIL In function CVode: The right-hand side function failed in an "
       "unrecoverable manner."},
      {-9, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_FIRST_RHSFUNC_ERR In function CVode: The right-hand side function failed at "
       "the first call."},
      {-10, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_REPTD_RHSFUNC_ERR In function CVode: The right-hand side function had "
       "repetead recoverable errors."},
      {-11, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_UNREC_RHSFUNC_ERR In function CVode: The right-hand side function had a "
       "recoverable error, but no recovery is possible."},
      {-12, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_RTFUNC_FAIL In function CVode: The rootfinding function failed in an "
       "unrecoverable manner."},
      {-13, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_NLS_INIT_FAIL In function CVode: The nonlinear solver’s init routine "
       "failed."},
      // The flag names are SUNDIALS' own, misspelt or missing ("NONE") ones included.
      {-14, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_NLS_SETUPT_FAIL In function CVode: The nonlinear solver’s setup routine "
       "failed."},
      {-15, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## NONE In function CVode: The inequality constraints were violated and "
       "the solver was unable to recover."},
      {-16, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_NLS_FAIL In function CVode: The nonlinear solver failed in an unrecoverable "
       "manner."},
      {-17, SUNDIALS_CV_FLAG, "CVode", "##CVODE## In function CVode: Error with flag -17."},
      {-18, SUNDIALS_CV_FLAG, "CVode", "##CVODE## In function CVode: Error with flag -18."},
      {-19, SUNDIALS_CV_FLAG, "CVode", "##CVODE## In function CVode: Error with flag -19."},
      {-20, SUNDIALS_CV_FLAG, "CVodeInit",
       "##CVODE## CV_MEM_FAIL In function CVodeInit: A memory allocation failed."},
      {-21, SUNDIALS_CV_FLAG, "CVodeSetUserData",
       "##CVODE## CV_MEM_NULL In function CVodeSetUserData: The cvode mem argument was NULL."},
      {-22, SUNDIALS_CV_FLAG, "CVodeSetMaxOrd",
       "##CVODE## CV_ILL_INPUT In function CVodeSetMaxOrd: One of the function inputs is "
       "illegal."},
      {-23, SUNDIALS_CV_FLAG, "CVodeReInit",
       "##CVODE## CV_NO_MALLOC In function CVodeReInit: The cvode memory block was not allocated "
       "by a call to CVodeMalloc."},
      {-24, SUNDIALS_CV_FLAG, "CVodeGetDky",
       "##CVODE## CV_BAD_K In function CVodeGetDky: The derivative order k is larger than the "
       "order used."},
      {-25, SUNDIALS_CV_FLAG, "CVodeGetDky",
       "##CVODE## CV_BAD_T In function CVodeGetDky: The time t is outside the last step taken."},
      {-26, SUNDIALS_CV_FLAG, "CVodeGetDky",
       "##CVODE## CV_BAD_DKY In function CVodeGetDky: The output derivative vector is NULL."},
      {-27, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_TOO_CLOSE In function CVode: The output and initial times are too close to "
       "each other."},
      {-28, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## NONE In function CVode: A vector operation failed."},
      {-29, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_PROJ_MEM_NULL In function CVode:  The projection memory was NULL."},
      {-30, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_PROJFUNC_FAIL In function CVode: The projection function failed in an "
       "unrecoverable manner."},
      {-31, SUNDIALS_CV_FLAG, "CVode",
       "##CVODE## CV_REPTD_PROJFUNC_ERR In function CVode: The projection function had repeated "
       "recoverable errors."},
      {-32, SUNDIALS_CV_FLAG, "CVode", "##CVODE## In function CVode: Error with flag -32."},
      {3, SUNDIALS_CV_FLAG, "CVode", "##CVODE## In function CVode: Error with flag 3."},

      {-1, SUNDIALS_CVLS_FLAG, "CVodeSetLinearSolver",
       "##CVODE## CVLS_MEM_NULL In function CVodeSetLinearSolver: The cvode mem argument was "
       "NULL."},
      {-2, SUNDIALS_CVLS_FLAG, "CVodeSetJacFn",
       "##CVODE## CVLS_LMEM_NULL In function CVodeSetJacFn: The cvls linear solver has not been "
       "initialized."},
      {-3, SUNDIALS_CVLS_FLAG, "CVodeSetLinearSolver",
       "##CVODE## CVLS_ILL_INPUT In function CVodeSetLinearSolver: The cvls solver is not "
       "compatible with the current nvector module."},
      {-4, SUNDIALS_CVLS_FLAG, "CVodeSetLinearSolver",
       "##CVODE## CVLS_MEM_FAIL In function CVodeSetLinearSolver: A memory allocation request "
       "failed."},
      {-5, SUNDIALS_CVLS_FLAG, "CVodeSetLinearSolver",
       "##CVODE## CVLS_PMEM_NULL In function CVodeSetLinearSolver: The preconditioner module has "
       "not been initialized."},
      {-6, SUNDIALS_CVLS_FLAG, "CVodeSetJacFn",
       "##CVODE## CVLS_JACFUNC_UNRECVR In function CVodeSetJacFn: The Jacobian function failed in "
       "an unrecoverable manner."},
      {-7, SUNDIALS_CVLS_FLAG, "CVodeSetJacFn",
       "##CVODE## CVLS_JACFUNC_RECVR In function CVodeSetJacFn: The Jacobian function had a "
       "recoverable error."},
      {-8, SUNDIALS_CVLS_FLAG, "CVodeSetLinearSolver",
       "##CVODE## CVLS_SUNMAT_FAIL In function CVodeSetLinearSolver: An error occurred with the "
       "current sunmatrix module"},
      {-9, SUNDIALS_CVLS_FLAG, "CVodeSetLinearSolver",
       "##CVODE## CVLS_SUNLS_FAIL In function CVodeSetLinearSolver: An error occurred with the "
       "current sunlinsol module"},
      {-10, SUNDIALS_CVLS_FLAG, "CVodeGetNumJacEvals",
       "##CVODE## In function CVodeGetNumJacEvals: Error with flag -10."},
      {1, SUNDIALS_CVLS_FLAG, "CVodeSetJacFn",
       "##CVODE## In function CVodeSetJacFn: Error with flag 1."},
      {3, SUNDIALS_CVLS_FLAG, "CVodeSetJacFn",
       "##CVODE## In function CVodeSetJacFn: Error with flag 3."},

      // Any routine: a negative flag is shown unsigned; others are CVODE flags.
      {-1, SUNDIALS_GENERIC_FLAG, "SUNContext_Create",
       "##SUNDIALS##: Some error with value 4294967295 occured in function SUNContext_Create."},
      {-22, SUNDIALS_GENERIC_FLAG, "N_VMake_Serial",
       "##SUNDIALS##: Some error with value 4294967274 occured in function N_VMake_Serial."},
      {5, SUNDIALS_GENERIC_FLAG, "SUNLinSolFree",
       "##CVODE## In function SUNLinSolFree: Error with flag 5."},

      {0, 5, "CVode", "In function checkReturnFlag_SUNDIALS: Invalid sundialsFlagType 5."},
      {-1, 3, "CVode", "In function checkReturnFlag_SUNDIALS: Invalid sundialsFlagType 3."},
  };
  for (const RaisedCase& c : cases) {
    // All cases share the same assertion lines, so the flag and type are added to a failure
    // message to show which entry broke.
    SCOPED_TRACE(testing::Message() << "flag " << c.flag << ", type " << c.type);
    const Outcome outcome = check(c.flag, static_cast<sundialsFlagType>(c.type), c.function);
    EXPECT_TRUE(outcome.raised);
    // The whole output must be this one line: stream name padded to 18 characters, level padded to
    // 8, then the text. Comparing for equality also proves that nothing else was printed before
    // the raise.
    EXPECT_EQ(outcome.output, std::string("assert            | debug   | ") + c.line + "\n");
  }
}

// For CVODE and generic flags 0, 1 and 2 all pass, while the linear solver interface has just 0
// here; its flag 1 is among the raising cases above. The function name does not matter, as no text
// is built from it.
TEST_F(SundialsErrorTest, AcceptableFlagsReturnSilently) {
  const struct {
    int flag;
    sundialsFlagType type;
  } cases[] = {
      {0, SUNDIALS_CV_FLAG},      {1, SUNDIALS_CV_FLAG},      {2, SUNDIALS_CV_FLAG},
      {0, SUNDIALS_CVLS_FLAG},    {0, SUNDIALS_GENERIC_FLAG}, {1, SUNDIALS_GENERIC_FLAG},
      {2, SUNDIALS_GENERIC_FLAG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << c.flag << ", type " << c.type);
    const Outcome outcome = check(c.flag, c.type, "CVode");
    EXPECT_FALSE(outcome.raised);
    // A flag that returns but leaves a message would pass the check on raised, so the empty output
    // is tested as well.
    EXPECT_EQ(outcome.output, "");
  }
}

// Flag 99 lies between the two other outcomes: it produces a message, yet control comes back to
// the caller.
TEST_F(SundialsErrorTest, WarningFlagPrintsOnStdoutAndReturns) {
  for (const sundialsFlagType type : {SUNDIALS_CV_FLAG, SUNDIALS_GENERIC_FLAG}) {
    // The warning goes out on the stdout stream, so that stream is switched on before the check; a
    // raise uses the assert stream instead.
    useStream[LOG_STDOUT] = 1;
    const Outcome outcome = check(99, type, "CVode");
    EXPECT_FALSE(outcome.raised);
    // Both types give the same line, "##CVODE##" included, because a generic flag that is not
    // negative is treated as a CVODE flag.
    EXPECT_EQ(
        outcome.output,
        "stdout            | warning | ##CVODE## NONE In function CVode: Got some warning.\n");
  }
}

}  // namespace
