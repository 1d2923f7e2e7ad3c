#pragma once
// Run-time options (flags), the names of the solver methods by code, and the
// fixed tuning values of the event iteration and the algebraic solvers.
#include <array>
#include <atomic>

// Flag numbers; FLAG_NAME and the other flag tables are indexed by them.
enum _FLAG {
  FLAG_UNKNOWN = 0,
  FLAG_ABORT_SLOW_SIMULATION,
  FLAG_ALARM,
  FLAG_CLOCK,
  FLAG_CPU,
  FLAG_CSV_OSTEP,
  FLAG_CVODE_NONLINEAR_SOLVER_ITERATION,
  FLAG_CVODE_LINEAR_MULTISTEP_METHOD,
  FLAG_CX,
  FLAG_DAE_MODE,
  FLAG_DELTA_X_LINEARIZE,
  FLAG_DELTA_X_SOLVER,
  FLAG_EMBEDDED_SERVER,
  FLAG_EMBEDDED_SERVER_PORT,
  FLAG_MAT_SYNC,
  FLAG_EMIT_PROTECTED,
  FLAG_EPS,
  FLAG_F,
  FLAG_HELP,
  FLAG_HOM_ADAPT_BEND,
  FLAG_HOM_BACKTRACE_STRATEGY,
  FLAG_HOM_H_EPS,
  FLAG_HOM_MAX_LAMBDA_STEPS,
  FLAG_HOM_MAX_NEWTON_STEPS,
  FLAG_HOM_MAX_TRIES,
  FLAG_HOM_NEG_START_DIR,
  FLAG_HOMOTOPY_ON_FIRST_TRY,
  FLAG_NO_HOMOTOPY_ON_FIRST_TRY,
  FLAG_HOM_TAU_DEC_FAC,
  FLAG_HOM_TAU_DEC_FAC_PREDICTOR,
  FLAG_HOM_TAU_INC_FAC,
  FLAG_HOM_TAU_INC_THRESHOLD,
  FLAG_HOM_TAU_MAX,
  FLAG_HOM_TAU_MIN,
  FLAG_HOM_TAU_START,
  FLAG_IDA_MAX_ERROR_TEST_FAILS,
  FLAG_IDA_MAX_NON_LIN_ITERS,
  FLAG_IDA_MAX_CONV_FAILS,
  FLAG_IDA_NON_LIN_CONV_COEF,
  FLAG_IDA_LS,
  FLAG_IDA_SCALING,
  FLAG_IDA_SENSITIVITY,
  FLAG_IGNORE_HIDE_RESULT,
  FLAG_IIF,
  FLAG_IIM,
  FLAG_IIT,
  FLAG_ILS,
  FLAG_IMP_RK_ORDER,
  FLAG_IMP_RK_LS,
  FLAG_INITIAL_STEP_SIZE,
  FLAG_CSV_INPUT,
  FLAG_EX_INPUT_FILE,
  FLAG_STATE_FILE,
  FLAG_INPUT_PATH,
  FLAG_IPOPT_HESSE,
  FLAG_IPOPT_INIT,
  FLAG_IPOPT_JAC,
  FLAG_IPOPT_MAX_ITER,
  FLAG_IPOPT_WARM_START,
  FLAG_JACOBIAN,
  FLAG_JACOBIAN_THREADS,
  FLAG_L,
  FLAG_L_DATAREC,
  FLAG_LOG_FORMAT,
  FLAG_LS,
  FLAG_LS_IPOPT,
  FLAG_LSS,
  FLAG_LSS_MAX_DENSITY,
  FLAG_LSS_MIN_SIZE,
  FLAG_LV,
  FLAG_LV_TIME,
  FLAG_MBI,
  FLAG_MEI,
  FLAG_MAX_INTEGRATION_ORDER,
  FLAG_MAX_STEP_SIZE,
  FLAG_MEASURE_TIME_PLOT_FORMAT,
  FLAG_NEWTON_F_TOL,
  FLAG_NEWTON_MAX_STEP_FACTOR,
  FLAG_NEWTON_X_TOL,
  FLAG_NEWTON,
  FLAG_NLS,
  FLAG_NLS_INFO,
  FLAG_NLS_LS,
  FLAG_NLSS_MAX_DENSITY,
  FLAG_NLSS_MIN_SIZE,
  FLAG_NOEMIT,
  FLAG_NO_EQUIDISTANT_TIME_GRID,
  FLAG_NO_EQUIDISTANT_OUTPUT_FREQUENCY,
  FLAG_NO_EQUIDISTANT_OUTPUT_TIME,
  FLAG_NO_EVENT_EMIT,
  FLAG_NO_RESTART,
  FLAG_NO_ROOT_FINDING,
  FLAG_NO_SCALING,
  FLAG_NO_SUPPRESS_ALG,
  FLAG_OPT_DEBUG_JAC,
  FLAG_OPTIMIZER_NP,
  FLAG_OPTIMIZER_TIME_GRID,
  FLAG_OUTPUT,
  FLAG_OUTPUT_PATH,
  FLAG_OVERRIDE,
  FLAG_OVERRIDE_FILE,
  FLAG_PORT,
  FLAG_R,
  FLAG_RECONCILE,
  FLAG_RECONCILE_BOUNDARY_CONDITIONS,
  FLAG_RT,
  FLAG_S,
  FLAG_SINGLE,
  FLAG_STEPS,
  FLAG_STEADY_STATE,
  FLAG_STEADY_STATE_TOL,
  FLAG_SX,
  FLAG_KEEP_HESSIAN,
  FLAG_W,
  FLAG_MAX
};

// Values of FLAG_TYPE.
enum FLAG_KIND { FLAG_TYPE_UNKNOWN = 0, FLAG_TYPE_FLAG = 1, FLAG_TYPE_OPTION = 2 };

// Values of FLAG_REPEAT_POLICIES: what giving a flag again does.
enum FLAG_REPEAT_POLICY {
  FLAG_REPEAT_POLICY_FORBID = 0,   // allowed only once
  FLAG_REPEAT_POLICY_IGNORE = 1,   // keep the first value
  FLAG_REPEAT_POLICY_REPLACE = 2,  // the new value replaces the old one
  FLAG_REPEAT_POLICY_COMBINE = 3,  // combine the values
};

// Text tables run to FLAG_MAX ("FLAG_MAX") and end with a null entry.
extern const std::array<const char*, FLAG_MAX + 2> FLAG_NAME;
extern const std::array<const char*, FLAG_MAX + 2> FLAG_DESC;
extern const std::array<const char*, FLAG_MAX + 2> FLAG_DETAILED_DESC;
extern const std::array<int, FLAG_MAX> FLAG_TYPE;
extern const std::array<int, FLAG_MAX> FLAG_REPEAT_POLICIES;
// The flags that the co-simulation settings file may set.
extern const std::array<int, 3> FMU_FLAG_MAP;

// Process-wide flag state: vux_flag[n] is 1 when flag n was given,
// vux_flagValue[n] the value of option n (it points into the arguments).
// Atomic flags: every instance's initialization may set homotopyOnFirstTry,
// to the same value, while other threads read it. The values are written by
// the parser alone, which nothing in the library calls.
extern std::atomic<int> vux_flag[FLAG_MAX];
extern const char* vux_flagValue[FLAG_MAX];

// Method codes as stored in the simulation state, and their names.
enum SOLVER_METHOD {
  S_UNKNOWN = 0,
  S_EULER,
  S_HEUN,
  S_RUNGEKUTTA,
  S_IMPEULER,
  S_TRAPEZOID,
  S_IMPRUNGEKUTTA,
  S_IRKSCO,
  S_DASSL,
  S_IDA,
  S_CVODE,
  S_ERKSSC,
  S_SYM_SOLVER,
  S_SYM_SOLVER_SSC,
  S_QSS,
  S_OPTIMIZATION,
  S_MAX
};

enum INIT_INIT_METHOD { IIM_UNKNOWN = 0, IIM_NONE, IIM_SYMBOLIC, IIM_MAX };

enum LINEAR_SOLVER {
  LS_NONE = 0,
  LS_LAPACK,
  LS_LIS,
  LS_KLU,
  LS_UMFPACK,
  LS_TOTALPIVOT,
  LS_DEFAULT,
  LS_MAX
};

enum LINEAR_SPARSE_SOLVER { LSS_NONE = 0, LSS_DEFAULT, LSS_LIS, LSS_KLU, LSS_UMFPACK, LSS_MAX };

enum NONLINEAR_SOLVER {
  NLS_NONE = 0,
  NLS_HYBRID,
  NLS_KINSOL,
  NLS_NEWTON,
  NLS_MIXED,
  NLS_HOMOTOPY,
  NLS_MAX
};

enum NEWTON_STRATEGY {
  NEWTON_NONE = 0,
  NEWTON_DAMPED,
  NEWTON_DAMPED2,
  NEWTON_DAMPED_LS,
  NEWTON_DAMPED_BT,
  NEWTON_PURE,
  NEWTON_MAX
};

enum JACOBIAN_METHOD_CODE {
  JAC_UNKNOWN = 0,
  JAC_COLORED_NUMERICAL,
  JAC_INTERNAL_NUMERICAL,
  JAC_COLORED_SYMBOLICAL,
  JAC_NUMERICAL,
  JAC_SYMBOLICAL,
  JAC_MAX
};

enum IDA_LS_CODE {
  IDA_LS_UNKNOWN = 0,
  IDA_LS_DENSE,
  IDA_LS_KLU,
  IDA_LS_SPGMR,
  IDA_LS_SPBCG,
  IDA_LS_SPTFQMR,
  IDA_LS_MAX
};

enum NLS_LS_CODE {
  NLS_LS_UNKNOWN = 0,
  NLS_LS_DEFAULT,
  NLS_LS_TOTALPIVOT,
  NLS_LS_LAPACK,
  NLS_LS_KLU,
  NLS_LS_MAX
};

enum IMPRK_LS_CODE { IMPRK_LS_UNKNOWN = 0, IMPRK_LS_ITERATIVE, IMPRK_LS_DENSE, IMPRK_LS_MAX };

enum HOM_BACK_STRAT {
  HOM_BACK_STRAT_UNKNOWN = 0,
  HOM_BACK_STRAT_FIX,
  HOM_BACK_STRAT_ORTHOGONAL,
  HOM_BACK_STRAT_MAX
};

// Tables sized *_MAX + 1 end with a null entry.
extern const std::array<const char*, S_MAX> SOLVER_METHOD_NAME;
extern const std::array<const char*, S_MAX> SOLVER_METHOD_DESC;
extern const std::array<const char*, IIM_MAX + 1> INIT_METHOD_NAME;
extern const std::array<const char*, IIM_MAX + 1> INIT_METHOD_DESC;
extern const std::array<const char*, LS_MAX + 1> LS_NAME;
extern const std::array<const char*, LS_MAX + 1> LS_DESC;
extern const std::array<const char*, LSS_MAX + 1> LSS_NAME;
extern const std::array<const char*, LSS_MAX + 1> LSS_DESC;
extern const std::array<const char*, NLS_MAX> NLS_NAME;
extern const std::array<const char*, NLS_MAX> NLS_DESC;
extern const std::array<const char*, NEWTON_MAX> NEWTONSTRATEGY_NAME;
extern const std::array<const char*, NEWTON_MAX> NEWTONSTRATEGY_DESC;
extern const std::array<const char*, JAC_MAX> JACOBIAN_METHOD;
extern const std::array<const char*, JAC_MAX> JACOBIAN_METHOD_DESC;
extern const std::array<const char*, IDA_LS_MAX> IDA_LS_METHOD;
extern const std::array<const char*, IDA_LS_MAX> IDA_LS_METHOD_DESC;
extern const std::array<const char*, NLS_LS_MAX + 1> NLS_LS_METHOD;
extern const std::array<const char*, NLS_LS_MAX + 1> NLS_LS_METHOD_DESC;
extern const std::array<const char*, IMPRK_LS_MAX + 1> IMPRK_LS_METHOD;
extern const std::array<const char*, IMPRK_LS_MAX + 1> IMPRK_LS_METHOD_DESC;
extern const std::array<const char*, HOM_BACK_STRAT_MAX + 1> HOM_BACK_STRAT_NAME;
extern const std::array<const char*, HOM_BACK_STRAT_MAX + 1> HOM_BACK_STRAT_DESC;

// Tuning values, fixed for the life of the process.
inline constexpr int maxEventIterations = 20;
inline constexpr double linearSparseSolverMaxDensity = 0.2;
inline constexpr int linearSparseSolverMinSize = 1000;
inline constexpr double newtonXTol = 1e-12;
inline constexpr double newtonFTol = 1e-12;
inline constexpr double homAdaptBend = 0.5;
inline constexpr double homHEps = 1e-5;
inline constexpr int homMaxNewtonSteps = 20;
inline constexpr int homMaxTries = 10;
inline constexpr double homTauDecreasingFactor = 10.0;
inline constexpr double homTauDecreasingFactorPredictor = 2.0;
inline constexpr double homTauIncreasingFactor = 2.0;
inline constexpr double homTauIncreasingThreshold = 10.0;
inline constexpr double homTauMax = 10.0;
inline constexpr double homTauMin = 1e-4;
inline constexpr double homTauStart = 0.2;
inline constexpr int homBacktraceStrategy = HOM_BACK_STRAT_FIX;
// 0: the path following takes 100 times the system size.
inline constexpr int homMaxLambdaSteps = 0;

// 1 when some argument is "-?" or else "-help".
int helpFlagSet(int argc, const char* const* argv);
// Fills vux_flag and vux_flagValue from command-line style arguments (the
// first is not parsed). 0 on success, 1 on an invalid or forbidden argument.
int checkCommandLineArguments(int argc, const char* const* argv);
// Applies the repetition rule of an option given again at `arg`; `form` is 0
// when the value is the next argument, 1 when it follows "=". 1 to go on,
// 0 for an error.
int handle_repeated_option(int flagIndex, const char* const* arg, int form);
