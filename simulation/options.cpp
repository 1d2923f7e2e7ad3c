/*
 * Turns the command line into two arrays indexed by flag number, vux_flag for whether a flag was
 * given and vux_flagValue for its text, and holds the constant tables of method names and
 * descriptions. The flag tables are cut at compile time from one list of rows, FLAGS.
 * checkCommandLineArguments checks the end markers, clears both arrays and then matches the
 * arguments against these columns; a flag given twice goes through its repetition policy. Values
 * are stored as pointers into argv, so those strings must outlive their readers. The parser does
 * not compare values with the method tables.
 */
#include "simulation/options.h"

#include <cstring>
#include <iterator>

#include "util/log_stream.h"

namespace {

// One row per flag, so that a flag's name, kind, repetition rule and texts
// cannot drift apart; the public tables are columns of it.
struct FlagSpec {
  // Written without the leading dash, because isDashName and valueAfterEquals step over the dash
  // before they compare. It must not contain '=', since the first '=' of an argument is taken as
  // the end of the name. Matching is case-sensitive.
  const char* name;
  // Decides which spellings the parser accepts. FLAG_TYPE_OPTION needs a value, as "-name value"
  // or "-name=value"; FLAG_TYPE_FLAG is a bare "-name". FLAG_TYPE_UNKNOWN fits neither branch of
  // the parser, so such a row cannot be matched.
  int type;
  // Read when the flag turns up a second time: by handle_repeated_option for an option, by
  // repeatedSwitch for a switch. The two do not accept the same policies; REPLACE works for an
  // option but stops the parse for a switch.
  int repeatPolicy;
  // One-line summary. Where a default exists it is often quoted here as plain text, so a changed
  // default has to be edited in this string as well; nothing ties the two together.
  const char* desc;
  // Longer text that carries its own layout: a line break inside it is followed by two spaces,
  // which indent the continuation line. Keep that pattern when adding rows so that the texts print
  // alike.
  const char* detailedDesc;
};

// The position of a row is its flag number, so the rows must stand in the order of the FLAG_
// constants. The comment above each row names the constant it belongs to, but the compiler does
// not compare them: two swapped rows still build and would store one flag's value under the
// other's number. Insert a new row at the same place as its new constant.
constexpr FlagSpec FLAGS[] = {
    // FLAG_UNKNOWN
    {"FLAG_UNKNOWN", FLAG_TYPE_UNKNOWN, FLAG_REPEAT_POLICY_FORBID, "unknown", "unknown"},
    // FLAG_ABORT_SLOW_SIMULATION
    {"abortSlowSimulation", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "aborts the simulation when the integrator's step size becomes too small",
     "Ends the simulation as soon as the integrator's step size falls so low\n"
     "  that the simulation would not finish in reasonable time."},
    // FLAG_ALARM
    {"alarm", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 0)] aborts the simulation after the given number of seconds",
     "Aborts the simulation after the given number of seconds of wall-clock time.\n"
     "  0 waits forever."},
    // FLAG_CLOCK
    {"clock", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[string (default RT)] selects the kind of clock used for time measurements",
     "Selects the clock for time measurements: RT (real time), CYC (CPU cycles)\n"
     "  or CPU (process time)."},
    // FLAG_CPU
    {"cpu", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "dumps the CPU time of every output step into the result file",
     "Adds a column with the CPU time spent up to each output step\n"
     "  to the result file."},
    // FLAG_CSV_OSTEP
    {"csvOstep", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies a csv file with the output steps",
     "Writes the values of every integrator step to the given csv file,\n"
     "  meant for debugging the integration."},
    // FLAG_CVODE_NONLINEAR_SOLVER_ITERATION
    {"cvodeNonlinearSolverIteration", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "nonlinear solver iteration for CVODE solver",
     "Selects the iteration that CVODE uses for its nonlinear systems:\n"
     "  CV_ITER_NEWTON (default) or CV_ITER_FIXED_POINT."},
    // FLAG_CVODE_LINEAR_MULTISTEP_METHOD
    {"cvodeLinearMultistepMethod", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "linear multistep method for CVODE solver",
     "Selects CVODE's linear multistep method: CV_BDF (default, stiff problems)\n"
     "  or CV_ADAMS (nonstiff problems)."},
    // FLAG_CX
    {"cx", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies a csv file with the starting values of the optimization",
     "Reads the starting values of the states and inputs of a dynamic\n"
     "  optimization from the given csv file."},
    // FLAG_DAE_MODE
    {"daeMode", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID, "solves the model in DAE mode",
     "Hands the equations to the integrator as a differential-algebraic system\n"
     "  instead of an ordinary differential equation."},
    // FLAG_DELTA_X_LINEARIZE
    {"deltaXLinearize", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default sqrt(DBL_EPSILON))] value specifies the perturbation for the numerical "
     "linearization",
     "Relative perturbation of the states and inputs when the linearization\n"
     "  takes its Jacobians by finite differences."},
    // FLAG_DELTA_X_SOLVER
    {"deltaXSolver", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default sqrt(DBL_EPSILON))] value specifies the perturbation for the numerical "
     "Jacobian of the integrator",
     "Relative perturbation of the states when the integrator takes its\n"
     "  Jacobian by finite differences."},
    // FLAG_EMBEDDED_SERVER
    {"embeddedServer", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "enables an embedded server for interactive simulation",
     "Starts an embedded server (none, opc-ua or opc-da) through which\n"
     "  the running simulation can be watched and changed."},
    // FLAG_EMBEDDED_SERVER_PORT
    {"embeddedServerPort", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default depends on the server)] value specifies the port of the embedded server",
     "Port on which the embedded server listens."},
    // FLAG_MAT_SYNC
    {"mat_sync", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 0)] syncs the result file every n steps",
     "Writes the header of the mat result file every n steps so that\n"
     "  a partial result can be read while the simulation runs. 0 never syncs."},
    // FLAG_EMIT_PROTECTED
    {"emit_protected", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "emits protected variables to the result file",
     "Writes protected variables to the result file as well."},
    // FLAG_EPS
    {"eps", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 1)] value specifies the number of convergence iterations of the "
     "optimization",
     "Number of convergence iterations of the dynamic optimization."},
    // FLAG_F
    {"f", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies a new setup XML file to the generated simulation code",
     "Reads the simulation set-up from the given XML file instead of\n"
     "  the file generated with the model."},
    // FLAG_HELP
    {"help", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_REPLACE,
     "get detailed information that specifies the command-line flag",
     "Prints the detailed description of the named flag, for example\n"
     "  -help=f prints the description of the flag f."},
    // FLAG_HOM_ADAPT_BEND
    {"homAdaptBend", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 0.5)] maximum trajectory bending to accept the homotopy step",
     "Largest bend of the homotopy path, relative to the step size,\n"
     "  that the adaptive path following accepts without shortening the step."},
    // FLAG_HOM_BACKTRACE_STRATEGY
    {"homBacktraceStrategy", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[string (default fix)] value specifies the backtrace strategy in the homotopy corrector "
     "step",
     "How the corrector goes back to the homotopy path:\n"
     "  fix keeps one coordinate fixed, orthogonal goes orthogonally to the tangent."},
    // FLAG_HOM_H_EPS
    {"homHEps", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 1e-5)] tolerance respecting residuals for the homotopy H-function",
     "Tolerance on the residuals of the homotopy function that the\n"
     "  corrector step must reach."},
    // FLAG_HOM_MAX_LAMBDA_STEPS
    {"homMaxLambdaSteps", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default size dependent)] maximum lambda steps allowed to run the homotopy path",
     "Largest number of accepted lambda steps along the homotopy path;\n"
     "  0 allows 100 times the size of the system."},
    // FLAG_HOM_MAX_NEWTON_STEPS
    {"homMaxNewtonSteps", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 20)] maximum newton steps in the homotopy corrector step",
     "Largest number of Newton steps that one corrector step may take."},
    // FLAG_HOM_MAX_TRIES
    {"homMaxTries", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 10)] maximum number of tries for one homotopy lambda step",
     "Largest number of attempts, with shorter steps, to take one lambda step."},
    // FLAG_HOM_NEG_START_DIR
    {"homNegStartDir", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "start to run along the homotopy path in the negative direction",
     "Follows the homotopy path in the negative direction first; when that\n"
     "  fails the positive direction is tried."},
    // FLAG_HOMOTOPY_ON_FIRST_TRY
    {"homotopyOnFirstTry", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "directly use the homotopy method to solve the initialization problem",
     "Solves the initialization problem with homotopy right away\n"
     "  instead of trying the plain solve first."},
    // FLAG_NO_HOMOTOPY_ON_FIRST_TRY
    {"noHomotopyOnFirstTry", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "disable the use of the homotopy method to solve the initialization problem",
     "Never starts the initialization with homotopy, even when the model\n"
     "  asks for it."},
    // FLAG_HOM_TAU_DEC_FAC
    {"homTauDecFac", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 10.0)] decrease homotopy step size tau by this factor if tau is too "
     "big in the homotopy corrector step",
     "Factor by which the step size tau shrinks when the corrector step fails."},
    // FLAG_HOM_TAU_DEC_FAC_PREDICTOR
    {"homTauDecFacPredictor", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 2.0)] decrease homotopy step size tau by this factor if tau is too big "
     "in the homotopy predictor step",
     "Factor by which the step size tau shrinks when the predictor step fails."},
    // FLAG_HOM_TAU_INC_FAC
    {"homTauIncFac", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 2.0)] increase homotopy step size tau by this factor if tau can be "
     "increased after the homotopy corrector step",
     "Factor by which the step size tau grows after an easy corrector step."},
    // FLAG_HOM_TAU_INC_THRESHOLD
    {"homTauIncThreshold", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 10.0)] increase the homotopy step size tau if homAdaptBend/bend "
     "exceeds this threshold",
     "Threshold on the ratio of allowed to measured bend above which\n"
     "  the step size tau grows."},
    // FLAG_HOM_TAU_MAX
    {"homTauMax", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 10.0)] maximum homotopy step size tau for the homotopy process",
     "Largest step size tau of the homotopy path following."},
    // FLAG_HOM_TAU_MIN
    {"homTauMin", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 1e-4)] minimum homotopy step size tau for the homotopy process",
     "Smallest step size tau; below it the path following gives up."},
    // FLAG_HOM_TAU_START
    {"homTauStart", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 0.2)] homotopy step size tau at the beginning of the homotopy process",
     "Step size tau with which the path following starts."},
    // FLAG_IDA_MAX_ERROR_TEST_FAILS
    {"idaMaxErrorTestFails", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 7)] value specifies the maximum number of error test failures in one step "
     "of ida",
     "Largest number of error test failures that IDA accepts in one step."},
    // FLAG_IDA_MAX_NON_LIN_ITERS
    {"idaMaxNonLinIters", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 3)] value specifies the maximum number of nonlinear solver iterations in "
     "one step of ida",
     "Largest number of nonlinear iterations that IDA takes in one step."},
    // FLAG_IDA_MAX_CONV_FAILS
    {"idaMaxConvFails", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 10)] value specifies the maximum number of nonlinear solver convergence "
     "failures in one step of ida",
     "Largest number of nonlinear convergence failures that IDA accepts in one step."},
    // FLAG_IDA_NON_LIN_CONV_COEF
    {"idaNonLinConvCoef", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 0.33)] value specifies the safety factor in the nonlinear convergence "
     "test of ida",
     "Safety factor of IDA's nonlinear convergence test."},
    // FLAG_IDA_LS
    {"idaLS", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the linear solver of the ida integration method",
     "Linear solver of IDA: dense, klu (default), spgmr, spbcg or sptfqmr."},
    // FLAG_IDA_SCALING
    {"idaScaling", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID, "enable scaling of the IDA solver",
     "Scales the residuals and states for IDA by their nominal values."},
    // FLAG_IDA_SENSITIVITY
    {"idaSensitivity", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "flag to add sensitivity information to the result files",
     "Computes the sensitivities of the states with respect to the parameters\n"
     "  and writes them to the result file."},
    // FLAG_IGNORE_HIDE_RESULT
    {"ignoreHideResult", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "ignore the HideResult annotation",
     "Writes the variables marked as hidden by the model to the result file too."},
    // FLAG_IIF
    {"iif", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies an external file for the initialization of the model",
     "Takes the start values of the initialization from the given result file."},
    // FLAG_IIM
    {"iim", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the initialization method",
     "Initialization method: none or symbolic (default)."},
    // FLAG_IIT
    {"iit", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default -1)] value specifies a time for the initialization of the model",
     "Time in the file given with -iif at which the start values are taken;\n"
     "  -1 takes the file's start time."},
    // FLAG_ILS
    {"ils", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 1)] value specifies the number of steps for homotopy method",
     "Number of equidistant lambda steps of the homotopy initialization."},
    // FLAG_IMP_RK_ORDER
    {"impRKOrder", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 5)] value specifies the integration order of the implicit Runge-Kutta "
     "method",
     "Order of the implicit Runge-Kutta method, 1 to 6."},
    // FLAG_IMP_RK_LS
    {"impRKLS", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the linear solver of the implicit Runge-Kutta method",
     "Linear solver of the implicit Runge-Kutta method: iterative or dense."},
    // FLAG_INITIAL_STEP_SIZE
    {"initialStepSize", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies an initial step size for supported solver",
     "Step size with which a variable-step integrator starts."},
    // FLAG_CSV_INPUT
    {"csvInput", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies a csv file with inputs for the simulation",
     "Reads the inputs of the simulation over time from the given csv file."},
    // FLAG_EX_INPUT_FILE
    {"exInputFile", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies an external file with the measurement data for the parameter estimation",
     "Reads the measurement data of a parameter estimation from the given file."},
    // FLAG_STATE_FILE
    {"stateFile", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies a file with the start values of the states",
     "Reads the start values of the states from the given file."},
    // FLAG_INPUT_PATH
    {"inputPath", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies a path for reading the input files i.e., model_init.xml and "
     "model_info.json",
     "Directory from which the set-up file and the info file are read\n"
     "  instead of the model's own directory."},
    // FLAG_IPOPT_HESSE
    {"ipopt_hesse", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the hessian for Ipopt",
     "How the dynamic optimization obtains the Hessian for Ipopt."},
    // FLAG_IPOPT_INIT
    {"ipopt_init", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the initial guess for Ipopt",
     "How the dynamic optimization builds Ipopt's initial guess."},
    // FLAG_IPOPT_JAC
    {"ipopt_jac", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the jacobian for Ipopt",
     "How the dynamic optimization obtains the Jacobian for Ipopt."},
    // FLAG_IPOPT_MAX_ITER
    {"ipopt_max_iter", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the maximal number of iterations for Ipopt",
     "Largest number of Ipopt iterations of the dynamic optimization."},
    // FLAG_IPOPT_WARM_START
    {"ipopt_warm_start", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the warm start for Ipopt", "Starts Ipopt from the given warm start level."},
    // FLAG_JACOBIAN
    {"jacobian", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "select the calculation method of the Jacobian used only by ida and dassl solver.",
     "How DASSL and IDA obtain their Jacobian: coloredNumerical, internalNumerical,\n"
     "  coloredSymbolical, numerical or symbolical."},
    // FLAG_JACOBIAN_THREADS
    {"jacobianThreads", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 1)] value specifies the number of threads for the jacobian evaluation",
     "Number of threads that evaluate the columns of a Jacobian."},
    // FLAG_L
    {"l", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies a time where the linearization of the model should be performed",
     "Time at which the model is linearized."},
    // FLAG_L_DATAREC
    {"l_datarec", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "emit data recovery matrices with model linearization",
     "Writes the data recovery matrices along with the linearization."},
    // FLAG_LOG_FORMAT
    {"logFormat", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the log format of the executable",
     "Format of the log output: text (default), xml or xmltcp."},
    // FLAG_LS
    {"ls", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID, "value specifies the linear solver method",
     "Solver of the dense linear systems: lapack, totalpivot, klu, umfpack\n"
     "  or default (LAPACK with total pivoting as fallback)."},
    // FLAG_LS_IPOPT
    {"ls_ipopt", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the linear solver method for ipopt",
     "Linear solver that Ipopt uses inside the dynamic optimization."},
    // FLAG_LSS
    {"lss", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the linear sparse solver method",
     "Solver of the sparse linear systems: default, klu or umfpack."},
    // FLAG_LSS_MAX_DENSITY
    {"lssMaxDensity", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 0.2)] value specifies the maximum density for using a linear sparse "
     "solver",
     "A linear system whose Jacobian is less dense than this uses\n"
     "  the sparse solver."},
    // FLAG_LSS_MIN_SIZE
    {"lssMinSize", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 1000)] value specifies the minimum system size for using a linear sparse "
     "solver",
     "A linear system of more unknowns than this uses the sparse solver."},
    // FLAG_LV
    {"lv", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_REPLACE,
     "[string list] value specifies the logging level",
     "Comma-separated list of log streams to switch on; a stream name\n"
     "  preceded by a minus sign switches it off."},
    // FLAG_LV_TIME
    {"lv_time", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double list] specifies in which time interval logging is active",
     "Start and end time, separated by a comma, between which\n"
     "  the streams of -lv are active."},
    // FLAG_MBI
    {"mbi", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 0)] value specifies the maximum number of bisections in the event search",
     "Largest number of bisections with which the event search locates an event."},
    // FLAG_MEI
    {"mei", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 20)] value specifies the maximum number of event iterations",
     "Largest number of iterations of the discrete event iteration\n"
     "  before the simulation is terminated."},
    // FLAG_MAX_INTEGRATION_ORDER
    {"maxIntegrationOrder", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the maximum integration order of the integrator",
     "Highest order that a variable-order integrator may use."},
    // FLAG_MAX_STEP_SIZE
    {"maxStepSize", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the maximum absolute step size of the integrator",
     "Largest step that the integrator may take."},
    // FLAG_MEASURE_TIME_PLOT_FORMAT
    {"measureTimePlotFormat", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the plot format of the profiling output",
     "Format of the plots of the profiling output: svg, jpg, ps, gif or none."},
    // FLAG_NEWTON_F_TOL
    {"newtonFTol", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 1e-12)] tolerance respecting residuals for updating solution vector in "
     "Newton solver",
     "The Newton solver has converged when the residuals fall below this."},
    // FLAG_NEWTON_MAX_STEP_FACTOR
    {"newtonMaxStepFactor", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 1e12)] maximum newton step factor",
     "Largest Newton step, as a multiple of the norm of the unknowns."},
    // FLAG_NEWTON_X_TOL
    {"newtonXTol", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 1e-12)] tolerance respecting newton correction for updating solution "
     "vector in Newton solver",
     "The Newton solver has converged when its corrections fall below this."},
    // FLAG_NEWTON
    {"newton", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the damping strategy for the newton solver",
     "Damping strategy of the Newton solver: damped, damped2, damped_ls,\n"
     "  damped_bt or pure."},
    // FLAG_NLS
    {"nls", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID, "value specifies the nonlinear solver",
     "Solver of the nonlinear systems: homotopy is the one available here."},
    // FLAG_NLS_INFO
    {"nlsInfo", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "outputs detailed information about solving process of non-linear systems into csv files",
     "Writes the progress of every nonlinear solve to csv files."},
    // FLAG_NLS_LS
    {"nlsLS", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the linear solver used by the non-linear solver",
     "Linear solver inside the nonlinear solver: default, totalpivot,\n"
     "  lapack or klu."},
    // FLAG_NLSS_MAX_DENSITY
    {"nlssMaxDensity", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 0.1)] value specifies the maximum density for using a non-linear "
     "sparse solver",
     "A nonlinear system whose Jacobian is less dense than this uses\n"
     "  the sparse solver."},
    // FLAG_NLSS_MIN_SIZE
    {"nlssMinSize", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[int (default 1000)] value specifies the minimum system size for using a non-linear "
     "sparse solver",
     "A nonlinear system of more unknowns than this uses the sparse solver."},
    // FLAG_NOEMIT
    {"noemit", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "do not emit any results to the result file", "Writes no result file."},
    // FLAG_NO_EQUIDISTANT_TIME_GRID
    {"noEquidistantTimeGrid", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "stores results not in equidistant time grid as given by stepSize or numberOfIntervals, "
     "instead the variable step size of dassl or ida integrator.",
     "Writes a result row at every integrator step instead of on the\n"
     "  equidistant output grid."},
    // FLAG_NO_EQUIDISTANT_OUTPUT_FREQUENCY
    {"noEquidistantOutputFrequency", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value control the output frequency in noEquidistantTimeGrid mode",
     "With -noEquidistantTimeGrid, writes only every n-th step."},
    // FLAG_NO_EQUIDISTANT_OUTPUT_TIME
    {"noEquidistantOutputTime", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value control the output time point in noEquidistantOutputTime mode",
     "With -noEquidistantTimeGrid, writes at most one row per given time span."},
    // FLAG_NO_EVENT_EMIT
    {"noEventEmit", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "do not emit event points to the result file", "Writes no extra result rows at events."},
    // FLAG_NO_RESTART
    {"noRestart", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "disables the restart of the integration method after an event",
     "Continues the integrator after an event instead of restarting it."},
    // FLAG_NO_ROOT_FINDING
    {"noRootFinding", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "disables the internal root finding procedure of methods: dassl and ida.",
     "Lets DASSL and IDA step over events instead of locating them\n"
     "  with their root finding."},
    // FLAG_NO_SCALING
    {"noScaling", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "switches off scaling of the nonlinear system",
     "Solves the nonlinear systems without scaling the unknowns by their nominals."},
    // FLAG_NO_SUPPRESS_ALG
    {"noSuppressAlg", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "flag to not suppress algebraic variables in the local error test of ida solver",
     "Includes the algebraic variables in IDA's local error test."},
    // FLAG_OPT_DEBUG_JAC
    {"optDebugJac", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the time step for which the jacobian of the optimization is dumped",
     "Writes the Jacobian of the dynamic optimization at the given step."},
    // FLAG_OPTIMIZER_NP
    {"optimizerNP", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the number of collocation points of the optimization",
     "Number of collocation points per interval of the dynamic optimization: 1 or 3."},
    // FLAG_OPTIMIZER_TIME_GRID
    {"optimizerTimeGrid", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies a file with the time grid of the optimization",
     "Reads the time grid of the dynamic optimization from the given file."},
    // FLAG_OUTPUT
    {"output", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "output the variables a, b and c at the end of the simulation to the standard output",
     "Prints the values of the named variables, separated by commas,\n"
     "  at the end of the simulation."},
    // FLAG_OUTPUT_PATH
    {"outputPath", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies a path for writing the output files i.e., model_res.mat, "
     "model_prof.intdata, model_prof.realdata etc.",
     "Directory into which the result, profiling and log files are written."},
    // FLAG_OVERRIDE
    {"override", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "override the variables or the simulation settings in the XML setup file",
     "Comma-separated list of name=value pairs that replace values\n"
     "  of the set-up file."},
    // FLAG_OVERRIDE_FILE
    {"overrideFile", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "will override the variables or the simulation settings in the XML setup file with the "
     "values from the file",
     "Reads name=value pairs, one per line, that replace values\n"
     "  of the set-up file."},
    // FLAG_PORT
    {"port", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the port for simulation status (default disabled)",
     "Port to which the simulation reports its progress."},
    // FLAG_R
    {"r", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies a new result file than the default Model_res.mat",
     "Name of the result file."},
    // FLAG_RECONCILE
    {"reconcile", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "runs the data reconciliation procedure",
     "Runs the data reconciliation after the simulation."},
    // FLAG_RECONCILE_BOUNDARY_CONDITIONS
    {"reconcileBoundaryConditions", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "runs the data reconciliation procedure for boundary conditions",
     "Runs the data reconciliation of the boundary conditions after the simulation."},
    // FLAG_RT
    {"rt", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the scaling factor for real-time synchronization (0 disables)",
     "Slows the simulation down to the given multiple of real time; 0 runs freely."},
    // FLAG_S
    {"s", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID, "value specifies the integration method",
     "Integration method, by name: euler, heun, rungekutta, impeuler, trapezoid,\n"
     "  imprungekutta, irksco, dassl, ida, cvode, rungekuttaSsc, symSolver,\n"
     "  symSolverSsc, qss or optimization."},
    // FLAG_SINGLE
    {"single", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID, "output in single precision",
     "Writes the result file with single-precision numbers."},
    // FLAG_STEPS
    {"steps", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "dumps information about each integration step", "Reports every step of the integrator."},
    // FLAG_STEADY_STATE
    {"steadyState", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "aborts the simulation if a steady state is reached",
     "Ends the simulation as soon as all derivatives fall below -steadyStateTol."},
    // FLAG_STEADY_STATE_TOL
    {"steadyStateTol", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "[double (default 1e-3)] tolerance for the steady state detection",
     "Largest relative derivative that still counts as steady state."},
    // FLAG_SX
    {"sx", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies a csv file with the start values of the optimization",
     "Reads the start values of the states and inputs of a dynamic optimization\n"
     "  from the given csv file."},
    // FLAG_KEEP_HESSIAN
    {"keepHessian", FLAG_TYPE_OPTION, FLAG_REPEAT_POLICY_FORBID,
     "value specifies the number of steps which keep the hessian matrix constant",
     "Number of optimization steps for which the Hessian is kept."},
    // FLAG_W
    {"w", FLAG_TYPE_FLAG, FLAG_REPEAT_POLICY_FORBID,
     "shows all warnings even if a related log stream is inactive",
     "Prints every warning, also those of streams that are switched off."},
};
// Catches a constant added without a row, or a row without a constant, when compiling. It also
// keeps the loops below inside the table, since they run to FLAG_MAX and not to the size of FLAGS.
// It checks the count, not the order.
static_assert(std::size(FLAGS) == FLAG_MAX, "one row per flag number");

// Copies one text field of every row into an array of its own; the pointer to member chooses the
// field, so the same function serves names, short and long descriptions. The array has two entries
// more than there are flags: the end marker at index FLAG_MAX and a null pointer behind it. Being
// constexpr, it can fill constinit tables without any work at program start.
constexpr std::array<const char*, FLAG_MAX + 2> textColumn(const char* FlagSpec::*field) {
  std::array<const char*, FLAG_MAX + 2> column{};
  // Index i is the same in the row list and in the column, which is what lets one flag number
  // address every public table.
  for (int i = 0; i < FLAG_MAX; ++i) column[i] = FLAGS[i].*field;
  // Marks the end; the parser checks it is in place.
  column[FLAG_MAX] = "FLAG_MAX";
  // The braces above have already set this entry to null; writing it out shows that the terminator
  // is part of the layout, for code that walks the table until it meets null.
  column[FLAG_MAX + 1] = nullptr;
  return column;
}

// The counterpart of textColumn for the numeric fields. It has exactly FLAG_MAX entries, without
// marker or terminator, because a number has no spare value that could mean the end; loops over
// these columns must be bounded by FLAG_MAX.
constexpr std::array<int, FLAG_MAX> intColumn(int FlagSpec::*field) {
  std::array<int, FLAG_MAX> column{};
  // Every entry is overwritten here, as the array is exactly as long as the loop. The braces above
  // are still needed, because a constexpr function before C++20 may not leave a variable
  // uninitialized.
  for (int i = 0; i < FLAG_MAX; ++i) column[i] = FLAGS[i].*field;
  return column;
}

}  // namespace

// constinit makes the build fail if the table could not be computed at compile time. Code that
// runs during the initialization of other static objects can therefore read it without depending
// on the order in which source files are initialized. The same holds for the other constinit
// tables below.
constinit const std::array<const char*, FLAG_MAX + 2> FLAG_NAME = textColumn(&FlagSpec::name);
// The parser uses this column only to check its end marker; the texts themselves are for whoever
// prints help.
constinit const std::array<const char*, FLAG_MAX + 2> FLAG_DESC = textColumn(&FlagSpec::desc);
// Same length and marker as FLAG_NAME, so one index yields a flag's name, short text and long text
// together.
constinit const std::array<const char*, FLAG_MAX + 2> FLAG_DETAILED_DESC =
    textColumn(&FlagSpec::detailedDesc);
// The parser looks here first for each candidate flag, to know whether the argument may carry a
// value, and again after a match, to choose between the switch and the option path.
constinit const std::array<int, FLAG_MAX> FLAG_TYPE = intColumn(&FlagSpec::type);
// Most rows hold FORBID; help and lv hold REPLACE, so that a later -help or -lv takes the place of
// an earlier one.
constinit const std::array<int, FLAG_MAX> FLAG_REPEAT_POLICIES = intColumn(&FlagSpec::repeatPolicy);
// Translates a small index into a flag number: 1 gives FLAG_S, the integration method, and 2 gives
// FLAG_NLS, the nonlinear solver. Index 0 is the unknown entry. The order is a numbering of its
// own, unrelated to the order of FLAGS.
constinit const std::array<int, 3> FMU_FLAG_MAP = {FLAG_UNKNOWN, FLAG_S, FLAG_NLS};

// Nonzero once the flag was given; the parser stores just 0 and 1. A single load or store is
// atomic, but that does not cover the matching entry in vux_flagValue, which is a plain pointer
// and is written after this one. Finish parsing before other threads read the pair.
std::atomic<int> vux_flag[FLAG_MAX];
// Text of an option's value, borrowed from argv and not copied or freed here. It stays null for a
// switch and for an option that was not given. An empty value, as in "-r=", is a pointer to an
// empty string and so differs from null.
const char* vux_flagValue[FLAG_MAX];

// Indexed by the solver's number, so the order has to follow the S_ constants. The table has S_MAX
// entries and no closing null; loops must be bounded by S_MAX. The long text of the s flag in
// FLAGS repeats these names and has to be kept in step by hand.
constinit const std::array<const char*, S_MAX> SOLVER_METHOD_NAME = {
    "unknown",       "euler",        "heun",  "rungekutta",  "impeuler", "trapezoid",
    "imprungekutta", "irksco",       "dassl", "ida",         "cvode",    "rungekuttaSsc",
    "symSolver",     "symSolverSsc", "qss",   "optimization"};

// Parallel to SOLVER_METHOD_NAME. Long entries are split over several literals that the compiler
// joins, so the commas alone separate entries: a comma lost between two of them would merge both,
// move every later description one solver up and leave the last entry null, with no error from the
// compiler.
constinit const std::array<const char*, S_MAX> SOLVER_METHOD_DESC = {
    "unknown",
    "euler - Euler - explicit, fixed step size, order 1",
    "heun - Heun's method - explicit, fixed step, order 2",
    "rungekutta - classical Runge-Kutta - explicit, fixed step, order 4",
    "impeuler - Euler - implicit, fixed step size, order 1",
    "trapezoid - trapezoidal rule - implicit, fixed step size, order 2",
    "imprungekutta - Runge-Kutta methods based on Radau and Lobatto IIA - implicit, fixed step "
    "size, order 1-6(selected manually by flag -impRKOrder)",
    "irksco - own developed Runge-Kutta solver - implicit, step size control, order 1-2",
    "dassl - default solver - BDF method - implicit, step size control, order 1-5",
    "ida - SUNDIALS IDA solver - BDF method with sparse linear solver - implicit, step size "
    "control, order 1-5",
    "cvode - experimental implementation of SUNDIALS CVODE solver - BDF or Adams-Moulton method - "
    "step size control, order 1-12",
    "rungekuttaSsc - embedded explicit Runge-Kutta pair - explicit, step size control, order 4-5 "
    "[experimental]",
    "symSolver - symbolic inline Solver [compiler flag +symSolver needed] - fixed step size, "
    "order 1",
    "symSolverSsc - symbolic implicit Euler with step size control [compiler flag +symSolver "
    "needed] - step size control, order 1",
    "qss - A QSS solver [experimental]",
    "optimization - Special solver for dynamic optimization"};

// Here the size is IIM_MAX + 1, because a closing null follows the names. A loop may stop either
// at IIM_MAX or at the null, which the tables sized by the bare constant do not allow.
constinit const std::array<const char*, IIM_MAX + 1> INIT_METHOD_NAME = {"unknown", "none",
                                                                         "symbolic", nullptr};
// Same positions and closing null as INIT_METHOD_NAME; position 1 describes "none" and position 2
// "symbolic", the default.
constinit const std::array<const char*, IIM_MAX + 1> INIT_METHOD_DESC = {
    "unknown", "sets all variables to their start values and skips the initialization process",
    "solves the initialization problem symbolically - default", nullptr};

// The unavailable solver keeps its place under a name that says so. Removing the entry would move
// klu from position 3 to 2 and shift all names behind it away from their LS_ constants.
constinit const std::array<const char*, LS_MAX + 1> LS_NAME = {
    "LS_UNKNOWN", "lapack",     "lis-not-available", "klu",
    "umfpack",    "totalpivot", "default",           nullptr};
// Runs parallel to LS_NAME, including the place of the unavailable solver and the closing null, so
// both tables have to be edited together.
constinit const std::array<const char*, LS_MAX + 1> LS_DESC = {
    "unknown",
    "method using LAPACK LU factorization",
    "iterative solver Lis is not available",
    "method using KLU sparse linear solver",
    "method using UMFPACK sparse linear solver",
    "method using a total pivoting LU factorization for underdetermination systems",
    "default method - LAPACK with total pivoting as fallback",
    nullptr};

// Numbered separately from LS_NAME, although several names are the same: "default" is at position
// 1 here and at position 6 there. A number found in one table must not be used to index the other.
constinit const std::array<const char*, LSS_MAX + 1> LSS_NAME = {
    "LS_UNKNOWN", "default", "lis-not-available", "klu", "umfpack", nullptr};
// Same positions as LSS_NAME. Position 1 covers the case in which no sparse solver can be had and
// a dense one steps in, so "default" does not promise a sparse solve.
constinit const std::array<const char*, LSS_MAX + 1> LSS_DESC = {
    "unknown",
    "the default sparse linear solver (or a dense solver if there is none available) ",
    "iterative solver Lis not available",
    "method using klu sparse linear solver",
    "method using umfpack sparse linear solver",
    nullptr};

// Four of the six places are held by names that mark a method as unavailable, so that "homotopy"
// stays at position 5, where its constant expects it. There is no closing null; stop at NLS_MAX.
constinit const std::array<const char*, NLS_MAX> NLS_NAME = {
    "NLS_UNKNOWN",          "hybrid-not-available", "kinsol-not-available",
    "newton-not-available", "mixed-not-available",  "homotopy"};
// Describes the unavailable methods too, at the same positions as in NLS_NAME, so that an index
// taken from one table fits the other.
constinit const std::array<const char*, NLS_MAX> NLS_DESC = {
    "unknown",
    "Modification of the Powell hybrid method from minpack - former default solver. Not "
    "available in minimal runtime.",
    "SUNDIALS/KINSOL includes interface to the sparse direct solver, KLU. See simulation option "
    "-nlsLS for more information.",
    "Newton Raphson - prototype implementation. Not available in minimal runtime.",
    "Mixed strategy. First the homotopy solver is tried and then as fallback the hybrid solver. "
    "Not available in minimal runtime.",
    "Damped Newton solver if failing case fixed-point and Newton homotopies are tried."};

// Position 0 is the unknown strategy, so the usable names begin at 1, from "damped" to "pure" at
// position 5. No null follows; the bound is NEWTON_MAX.
constinit const std::array<const char*, NEWTON_MAX> NEWTONSTRATEGY_NAME = {
    "NEWTON_UNKNOWN", "damped", "damped2", "damped_ls", "damped_bt", "pure"};
// Same order as NEWTONSTRATEGY_NAME. The names differ by short suffixes, and these texts tell them
// apart: "damped_ls" is the line search, "damped_bt" the backtracking variant.
constinit const std::array<const char*, NEWTON_MAX> NEWTONSTRATEGY_DESC = {
    "unknown",
    "Newton with a damping strategy",
    "Newton with a damping strategy 2",
    "Newton with a damping line search",
    "Newton with a damping backtracking and a minimum search via golden ratio method",
    "Newton without damping strategy"};

// The long text of the jacobian flag in FLAGS lists the same five names, so a new method needs an
// entry here, a description below and a change to that text. The table ends at JAC_MAX without a
// null.
constinit const std::array<const char*, JAC_MAX> JACOBIAN_METHOD = {
    "unknown",           "coloredNumerical", "internalNumerical",
    "coloredSymbolical", "numerical",        "symbolical"};
// Parallel to JACOBIAN_METHOD. The two symbolical entries, positions 3 and 5, name a compiler flag
// the model has to be built with, so choosing them on the command line is not enough by itself.
constinit const std::array<const char*, JAC_MAX> JACOBIAN_METHOD_DESC = {
    "unknown",
    "Colored numerical Jacobian, which is default for dassl and ida. With option -idaLS=klu a "
    "sparse matrix is used.",
    "Dense solver internal numerical Jacobian.",
    "Colored symbolical Jacobian. Needs vux compiler flag --generateSymbolicJacobian. With option "
    "-idaLS=klu a sparse matrix is used.",
    "Dense numerical Jacobian.",
    "Dense symbolical Jacobian. Needs vux compiler flag --generateSymbolicJacobian."};

// The default named in the texts is klu at position 2, not the first usable entry, so falling back
// to position 1 would select the dense method instead. Without closing null; stop at IDA_LS_MAX.
constinit const std::array<const char*, IDA_LS_MAX> IDA_LS_METHOD = {"unknown", "dense", "klu",
                                                                     "spgmr",   "spbcg", "sptfqmr"};
// Same order as IDA_LS_METHOD. Positions 1 and 2 are the direct methods, 3 to 5 the iterative
// ones.
constinit const std::array<const char*, IDA_LS_MAX> IDA_LS_METHOD_DESC = {
    "unknown",
    "ida internal dense method.",
    "ida use sparse direct solver KLU. (default)",
    "ida generalized minimal residual method. Iterative method",
    "ida Bi-CGStab. Iterative method",
    "ida TFQMR. Iterative method"};

// The linear solvers inside the nonlinear solver have a numbering of their own: "lapack" is at
// position 3 here but at position 1 in LS_NAME. The table closes with a null after the names.
constinit const std::array<const char*, NLS_LS_MAX + 1> NLS_LS_METHOD = {
    "unknown", "default", "totalpivot", "lapack", "klu", nullptr};
// Same positions and closing null as NLS_LS_METHOD. What "default" at position 1 means depends on
// the nonlinear solver in use, so it does not stand for one fixed linear solver.
constinit const std::array<const char*, NLS_LS_MAX + 1> NLS_LS_METHOD_DESC = {
    "unknown",
    "chooses the nls linear solver based on which nls is being used.",
    "internal total pivot implementation. Solve in some case even under-determined systems.",
    "use external LAPACK implementation.",
    "use KLU direct sparse solver. Only with KINSOL available.",
    nullptr};

// Two usable methods at positions 1 and 2, between the unknown entry and the closing null. The
// impRKLS row in FLAGS repeats their names.
constinit const std::array<const char*, IMPRK_LS_MAX + 1> IMPRK_LS_METHOD = {"unknown", "iterative",
                                                                             "dense", nullptr};
// Parallel to IMPRK_LS_METHOD, with the null at the same place, so both tables can be walked
// together.
constinit const std::array<const char*, IMPRK_LS_MAX + 1> IMPRK_LS_METHOD_DESC = {
    "unknown", "use sparse iterative solvers", "use direct dense method", nullptr};

// Position 0 is a placeholder text; the names meant for homBacktraceStrategy are "fix", its
// default, and "orthogonal".
constinit const std::array<const char*, HOM_BACK_STRAT_MAX + 1> HOM_BACK_STRAT_NAME = {
    "HOM_BACK_STRAT_UNKNOWN", "fix", "orthogonal", nullptr};
// Same positions as HOM_BACK_STRAT_NAME. Both strategies bring the corrector back to the homotopy
// path and differ in the direction taken.
constinit const std::array<const char*, HOM_BACK_STRAT_MAX + 1> HOM_BACK_STRAT_DESC = {
    "unknown", "go back to the path by fixing one coordinate",
    "go back to the path in an orthogonal direction to the tangent vector", nullptr};

namespace {

// "-name" exactly.
bool isDashName(const char* arg, const char* name) {
  // The dash is tested first, so for an empty argument the comparison is skipped and nothing
  // behind its terminator is read. One dash is skipped, no more: "--w" is compared as "-w" with
  // the name "w" and does not match.
  return arg[0] == '-' && strcmp(arg + 1, name) == 0;
}

// "-name=value": the value, or null.
const char* valueAfterEquals(const char* arg, const char* name) {
  // Leaves early for an empty argument as well, whose first character is the terminator. This
  // guards the reads from arg + 1 below.
  if (arg[0] != '-') return nullptr;
  // Length of the name alone, without dash and equals sign; the offsets below add these two.
  const size_t n = strlen(name);
  // The order of the two tests matters: once the first n characters agree, arg has not ended
  // before position 1 + n, so reading that character is valid, at worst it is the terminator. The
  // '=' test rejects names that merely begin alike: "-lv_time=0,1" agrees with "lv" for two
  // characters, but then comes '_' and not '='.
  if (strncmp(arg + 1, name, n) != 0 || arg[1 + n] != '=') return nullptr;
  // Skips the dash, the name and the '='. For "-s=ida" the name has length 1, so the result points
  // at index 3, the 'i' of "ida". For "-s=" it points at the terminator: an empty value, which
  // still counts as a match because it is not null.
  return arg + 2 + n;
}

}  // namespace

// Looks for a bare request for help, independently of the flag arrays, so it can be called before
// parsing. That order matters: "-?" has no row in FLAGS and a closing "-help" has no value, so
// checkCommandLineArguments refuses both. Returns 1 when found and 0 otherwise, also for an empty
// list.
int helpFlagSet(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    // Whole arguments are compared, so "-help=f" is not found here, whereas "-help f" is, because
    // its first word is exactly "-help". The loop begins at index 0 and thus looks at the program
    // name too.
    if (strcmp(argv[i], "-?") == 0 || strcmp(argv[i], "-help") == 0) return 1;
  }
  return 0;
}

// Decides what happens to an option that already has a value; returns 1 to go on and 0 to stop the
// parse. arg points at the option's place in argv, not at a copy, because with form 0 the new
// value is the element after it. With form 1 the value is inside arg[0] behind an '='. The caller
// must have matched the option in that form, otherwise arg[1] or the '=' may not exist.
int handle_repeated_option(int flagIndex, const char* const* arg, int form) {
  const char* name = FLAG_NAME[flagIndex];
  // The policy comes from the flag's row, so changing how an option reacts to repetition means
  // editing FLAGS and not this code.
  switch (FLAG_REPEAT_POLICIES[flagIndex]) {
    case FLAG_REPEAT_POLICY_FORBID:
      errorStreamPrint(LOG_STDOUT, 0, "Command line option '%s' can be specified only once.", name);
      // The first value stays in vux_flagValue, but the 0 makes checkCommandLineArguments return
      // 1, so the command line as a whole is refused. "-s=ida -s=dassl" ends here, even if both
      // values were equal.
      return 0;
    case FLAG_REPEAT_POLICY_IGNORE:
      warningStreamPrint(LOG_STDOUT, 0,
                         "Command line option '%s' specified again. Keeping the first value '%s' "
                         "and ignoring the rest.",
                         name, vux_flagValue[flagIndex]);
      // Goes on with the first value untouched. The caller still steps over a separate value
      // argument, so the ignored text is not mistaken for the next flag.
      return 1;
    case FLAG_REPEAT_POLICY_REPLACE: {
      // strchr finds the first '=', which is the one after the name since no name in FLAGS
      // contains that sign; any further '=' remains part of the value. Adding 1 is valid because
      // form 1 is passed only after valueAfterEquals has seen the '='.
      const char* value = form == 0 ? arg[1] : strchr(arg[0], '=') + 1;
      // Printed before the new value is stored, because the message shows the old one as well;
      // after the assignment below both would read the same.
      warningStreamPrint(LOG_STDOUT, 0,
                         "Command line option '%s' specified again. Value has been overriden from "
                         "'%s' to '%s'.",
                         name, vux_flagValue[flagIndex], value);
      // The last value wins as a whole and is not merged with the earlier one: after "-lv=a -lv=b"
      // the stored list is "b". vux_flag is already 1 and needs no change.
      vux_flagValue[flagIndex] = value;
      return 1;
    }
    case FLAG_REPEAT_POLICY_COMBINE:
      errorStreamPrint(LOG_STDOUT, 0,
                       "Command line option %s is supposed to be combined on repetition. This has "
                       "not bee implemented yet",
                       name);
      return 0;
    // Reached for a policy number without a case above. Refusing the option is stricter than going
    // on, and it brings a wrong row to light at the first repetition.
    default:
      errorStreamPrint(LOG_STDOUT, 0, "Error: Unknow repetition policy for command line option %s.",
                       name);
      return 0;
  }
}

namespace {

// A switch given again; true to go on.
bool repeatedSwitch(int flagIndex) {
  // A switch has no value to replace or combine, so of the four policies IGNORE alone lets the
  // parse continue. The messages say "flag" where handle_repeated_option says "option".
  const char* name = FLAG_NAME[flagIndex];
  switch (FLAG_REPEAT_POLICIES[flagIndex]) {
    case FLAG_REPEAT_POLICY_IGNORE:
      warningStreamPrint(LOG_STDOUT, 0, "Command line flag '%s' specified again. Ignoring.", name);
      // Nothing has to be stored: the switch is already on, and giving it twice means the same as
      // giving it once.
      return true;
    case FLAG_REPEAT_POLICY_FORBID:
      // The policy of the switches in FLAGS, so "-w -w" stops the parse here and
      // checkCommandLineArguments returns 1.
      errorStreamPrint(LOG_STDOUT, 0, "Command line flag '%s' can be specified only once.", name);
      return false;
    // This case and the next report a row whose policy does not fit its type. They show up when a
    // user repeats the switch, not at start, so check the policy when adding a switch to FLAGS.
    case FLAG_REPEAT_POLICY_REPLACE:
      errorStreamPrint(LOG_STDOUT, 0,
                       "Command line flag %s is supposed to be replaced on repetition. This "
                       "option does not apply for flags. Fix the repetition policy for the flag.",
                       name);
      return false;
    case FLAG_REPEAT_POLICY_COMBINE:
      errorStreamPrint(LOG_STDOUT, 0,
                       "Command line flag %s is supposed to be combined on repetition. This "
                       "option does not apply for flags. Fix the repetition policy for the flag.",
                       name);
      return false;
    default:
      errorStreamPrint(LOG_STDOUT, 0, "Error: Unknow repetition policy for command line flag %s.",
                       name);
      return false;
  }
}

}  // namespace

// Fills vux_flag and vux_flagValue from argv. Returns 0 when every argument was accepted and 1 at
// the first one refused; the flags read before that point stay set, so after a 1 the arrays
// describe just part of the command line. Arguments are taken from left to right, which is what
// gives meaning to "first" and "last" in the repetition policies.
int checkCommandLineArguments(int argc, const char* const* argv) {
  // Looks for the marker that textColumn writes at index FLAG_MAX. A mismatch is an error in the
  // program and not in the user's input, hence it raises instead of returning 1. The null argument
  // means that no ThreadData is at hand yet.
  if (strcmp(FLAG_NAME[FLAG_MAX], "FLAG_MAX") != 0) {
    throwStreamPrint(nullptr, "unbalanced command line flag structure: FLAG_NAME");
  }
  if (strcmp(FLAG_DESC[FLAG_MAX], "FLAG_MAX") != 0) {
    throwStreamPrint(nullptr, "unbalanced command line flag structure: FLAG_DESC");
  }
  if (strcmp(FLAG_DETAILED_DESC[FLAG_MAX], "FLAG_MAX") != 0) {
    throwStreamPrint(nullptr, "unbalanced command line flag structure: FLAG_DETAILED_DESC");
  }

  // Clears what an earlier call left behind. Without this, a second parse would treat each flag
  // from the first one as a repetition and refuse those with the FORBID policy.
  for (int i = 0; i < FLAG_MAX; ++i) {
    vux_flag[i] = 0;
    vux_flagValue[i] = nullptr;
  }

  // Starts at 1 because argv[0] is the program name. The index is also advanced at the end of the
  // body when an option has used up the following argument.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // FLAG_UNKNOWN doubles as "no match so far" and is the condition that keeps the search below
    // running.
    int found = FLAG_UNKNOWN;
    // 0 means the value is the next argument, 1 that it follows an '=' in the same one. It is
    // needed after the search, by handle_repeated_option and for skipping the value.
    int form = 0;
    const char* value = nullptr;
    // Tries the flags in table order and ends at the first match. It begins at 1 to leave out the
    // placeholder row, so "-FLAG_UNKNOWN" on the command line is an invalid option.
    for (int f = 1; f < FLAG_MAX && found == FLAG_UNKNOWN; ++f) {
      if (FLAG_TYPE[f] == FLAG_TYPE_OPTION) {
        // The bound keeps argv[i + 1] inside the list. An option that comes last without a value
        // fails here, finds no '=' in the next test either and is reported as invalid. The
        // following argument is taken whatever it looks like: "-r -w" stores "-w" as the name of
        // the result file and does not switch on w.
        if (isDashName(arg, FLAG_NAME[f]) && i + 1 < argc) {
          found = f;
          form = 0;
          value = argv[i + 1];
        } else if ((value = valueAfterEquals(arg, FLAG_NAME[f])) != nullptr) {
          // The condition above has already assigned value. For a flag that does not match it puts
          // null there, but the search stops at a match, so the value left at the end belongs to
          // the flag found.
          found = f;
          form = 1;
        }
      } else if (FLAG_TYPE[f] == FLAG_TYPE_FLAG && isDashName(arg, FLAG_NAME[f])) {
        // A switch matches in its bare form alone. "-w=1" fits neither this test nor any option
        // and ends as an invalid option.
        found = f;
      }
    }
    // Also reached by a word without a dash and by an empty argument, as both matchers insist on
    // the dash. Free-standing words are accepted only as the value of the option before them.
    if (found == FLAG_UNKNOWN) {
      warningStreamPrint(LOG_STDOUT, 0, "invalid command line option: %s", arg);
      // The message is a warning, but the parse ends here and the arguments behind this one are
      // not looked at.
      return 1;
    }

    if (FLAG_TYPE[found] == FLAG_TYPE_FLAG) {
      // On the first occurrence the left side is 0 and the policy is not consulted. On a
      // repetition repeatedSwitch prints the message and decides whether to go on.
      if (vux_flag[found] && !repeatedSwitch(found)) return 1;
      vux_flag[found] = 1;
      // Leaves out the value handling below. A switch does not use up the next argument, and form
      // is still 0 here, so without this the ++i at the end would skip an argument that nobody has
      // read.
      continue;
    }
    // First occurrence: the value is stored directly. Once the flag is set, the policy decides
    // instead, so an existing value is replaced just by handle_repeated_option.
    if (!vux_flag[found]) {
      vux_flag[found] = 1;
      // Stores the pointer, not the characters. The text is taken as it stands; whether it is a
      // number or a known method name is left to whoever reads the option.
      vux_flagValue[found] = value;
    } else if (!handle_repeated_option(found, argv + i, form)) {
      // handle_repeated_option has printed the reason already, so no further message is needed
      // here.
      return 1;
    }
    // Has to come after handle_repeated_option, which reads the value relative to argv + i. With
    // "-s ida -w", i is 1 at "-s", becomes 2 here, and the loop's own step leads to 3, where "-w"
    // is read. Without the skip, "ida" would be tried as a flag and refused.
    if (form == 0) ++i;  // the value was the next argument
  }
  // Also the result for a command line without arguments; both arrays are then fully cleared.
  return 0;
}
