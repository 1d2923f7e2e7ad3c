/*
 * Integrates the model's wall and glass temperatures with CVODE alone, as the cost floor the
 * benchmark compares the FMU with. barePlantOf copies the constants and start states out of an
 * initialized model; runBareCvode builds CVODE's objects, integrates to one target per
 * communication step and hands back the two final values. CVODE calls bareRightHandSide with the
 * caller's BarePlant as user data, so that record has to outlive the run. Runs share no state:
 * each makes and releases its own objects.
 */
#include "bench/bare_cvode.h"

#include <cvode/cvode.h>
#include <cvode/cvode_ls.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <cmath>

#include "model/Plenwick_Corrindel_variables.h"
#include "simulation/simulation_data.h"

namespace {

// The ODE block's equations 39 to 47, each formula as the model writes it,
// with the divisions unchecked.
int bareRightHandSide(sunrealtype, N_Vector y, N_Vector ydot, void* userData) {
  const BarePlant& m = *static_cast<const BarePlant*>(userData);
  const double* x = N_VGetArrayPointer(y);
  double* dx = N_VGetArrayPointer(ydot);
  const double wall = x[0];
  const double glass = x[1];

  const double heatFlow = m.wallLambda * ((m.sourceTemperature - wall) / m.cse5) * m.wallTubes *
                          m.wallDx * (-6.283185307179586);
  const double convGlass = (glass - m.atmosphere) * m.convection * m.glassArea;
  const double radGlass = ((glass * glass) * (glass * glass) - (m.sky * m.sky) * (m.sky * m.sky)) *
                          m.epsGlass * m.glassArea * m.viewFactor * 5.67e-8;
  const double tube = convGlass + radGlass - m.irradiance * m.reflectorArea * m.optEff;
  const double conduction = ((-m.wallLambda) * wall) / m.cse4;
  // Solves the wall's heat balance for the outer temperature. Written out, it reduces to wall -
  // tube * cse4 / (2 * pi * wallDx * wallTubes * wallLambda), so with tube at 0 the result is wall
  // itself. Rearranging it would change the rounding that the benchmark compares with the FMU.
  const double out = ((m.wallDx * (conduction * m.wallTubes) * 6.283185307179586 + tube) * m.cse4) /
                     (((-6.283185307179586) * m.wallDx) * m.wallTubes * m.wallLambda);
  const double gradient = (out - glass) / (m.tubeDiameter * m.cse6);
  const double condWall = 2.0 * (gradient * m.glassLambda * m.tubeArea);
  const double radWall = ((out * out) * (out * out) - (glass * glass) * (glass * glass)) *
                         m.epsTube * m.tubeArea * 5.67e-8;
  dx[0] = (-tube - heatFlow) / (m.wallMass * m.wallCpw);
  dx[1] =
      (m.absorbedByGlass + condWall + radWall - convGlass - radGlass) / (m.glassCp * m.glassMass);
  return 0;
}

// CVODE's objects of one run, released in reverse order on every path.
struct BareCvode {
  SUNContext context = nullptr;
  N_Vector y = nullptr;
  N_Vector absoluteTolerances = nullptr;
  SUNMatrix matrix = nullptr;
  SUNLinearSolver linearSolver = nullptr;
  void* memory = nullptr;

  BareCvode() = default;
  BareCvode(const BareCvode&) = delete;
  BareCvode& operator=(const BareCvode&) = delete;
  ~BareCvode() {
    // The integrator record goes first because it refers to the solver, the matrix and the
    // vectors, and the context goes last because the others were created in it.
    CVodeFree(&memory);
    if (linearSolver != nullptr) SUNLinSolFree(linearSolver);
    if (matrix != nullptr) SUNMatDestroy(matrix);
    if (absoluteTolerances != nullptr) N_VDestroy(absoluteTolerances);
    if (y != nullptr) N_VDestroy(y);
    if (context != nullptr) SUNContext_Free(&context);
  }
};

}  // namespace

// The result holds plain copies, so the instance may be freed as soon as this returns, as the
// benchmark does. The model has to be initialized first, or the derived variables read here are
// not yet computed.
BarePlant barePlantOf(const SimulationData* data) {
  const double* v = data->timeSlices[0]->realValues;
  const double* p = data->simulationState->realParameters;
  const ModelDescription* model = data->modelDescription;
  BarePlant m{};
  m.cse4 = p[RP_cse4];
  m.cse5 = p[RP_cse5];
  m.cse6 = p[RP_cse6];
  m.wallCpw = p[RP_Paroi3_cpw];
  m.wallMass = p[RP_Paroi3_dM];
  m.wallDx = p[RP_Paroi3_dx];
  m.wallLambda = p[RP_Paroi3_lambda];
  m.wallTubes = p[RP_Paroi3_ntubes];
  m.atmosphere = p[RP_T_atm_k];
  m.sourceTemperature = p[RP_heatSource_T0_1];
  m.irradiance = p[RP_radiation_k];
  m.epsGlass = p[RP_solarCollector_EpsGlass];
  m.epsTube = p[RP_solarCollector_EpsTube];
  m.viewFactor = p[RP_solarCollector_F12];
  m.tubeDiameter = p[RP_solarCollector_DTube];
  m.glassLambda = p[RP_solarCollector_Lambda];
  m.glassCp = p[RP_solarCollector_cp_glass];
  m.convection = p[RP_solarCollector_h];
  m.glassArea = v[RV_solarCollector_AGlass];
  m.reflectorArea = v[RV_solarCollector_AReflector];
  m.tubeArea = v[RV_solarCollector_ATube];
  m.optEff = v[RV_solarCollector_OptEff];
  m.sky = v[RV_solarCollector_Tsky];
  m.absorbedByGlass = v[RV_solarCollector_WAbsGlass_1];
  m.glassMass = v[RV_solarCollector_dM];
  m.startStates = {v[RV_Paroi3_Tp_1], v[RV_solarCollector_Tglass_1]};
  m.nominals = {model->realVarDescriptors[RV_Paroi3_Tp_1].nominal,
                model->realVarDescriptors[RV_solarCollector_Tglass_1].nominal};
  m.tolerance = data->simulationState->tolerance;
  m.startTime = data->simulationState->startTime;
  return m;
}

bool runBareCvode(const BarePlant& plant, int steps, double stepSize,
                  std::array<double, 2>* states) {
  BareCvode cv;
  if (SUNContext_Create(nullptr, &cv.context) != 0) return false;
  cv.y = N_VNew_Serial(2, cv.context);
  cv.absoluteTolerances = N_VNew_Serial(2, cv.context);
  cv.matrix = SUNDenseMatrix(2, 2, cv.context);
  cv.memory = CVodeCreate(CV_BDF, cv.context);
  if (cv.y == nullptr || cv.absoluteTolerances == nullptr || cv.matrix == nullptr ||
      cv.memory == nullptr) {
    return false;
  }
  cv.linearSolver = SUNLinSol_Dense(cv.y, cv.matrix, cv.context);
  if (cv.linearSolver == nullptr) return false;

  double* y = N_VGetArrayPointer(cv.y);
  double* tolerances = N_VGetArrayPointer(cv.absoluteTolerances);
  for (int i = 0; i < 2; ++i) {
    y[i] = plant.startStates[i];
    // The absolute tolerance scales with the size of the state: a nominal of 300 at a tolerance of
    // 1e-6 gives 3e-4. The floor of 1e-32 keeps a nominal of 0 from multiplying the tolerance down
    // to exactly 0.
    tolerances[i] = fmax(fabs(plant.nominals[i]), 1e-32) * plant.tolerance;
  }
  // The co-simulation's settings: BDF with Newton and CVODE's own dense
  // difference-quotient Jacobian, its limits, no root finding.
  void* memory = cv.memory;
  const bool configured =
      CVodeInit(memory, bareRightHandSide, plant.startTime, cv.y) == CV_SUCCESS &&
      CVodeSVtolerances(memory, plant.tolerance, cv.absoluteTolerances) == CV_SUCCESS &&
      CVodeSetUserData(memory, const_cast<BarePlant*>(&plant)) == CV_SUCCESS &&
      CVodeSetLinearSolver(memory, cv.linearSolver, cv.matrix) == CVLS_SUCCESS &&
      CVodeSetJacFn(memory, nullptr) == CVLS_SUCCESS &&
      CVodeSetMinStep(memory, 1e-12) == CV_SUCCESS && CVodeSetMaxStep(memory, 0.0) == CV_SUCCESS &&
      CVodeSetInitStep(memory, 0.0) == CV_SUCCESS && CVodeSetMaxOrd(memory, 5) == CV_SUCCESS &&
      CVodeSetMaxConvFails(memory, 10) == CV_SUCCESS &&
      CVodeSetStabLimDet(memory, 0) == CV_SUCCESS &&
      CVodeSetMaxNonlinIters(memory, 5) == CV_SUCCESS &&
      CVodeSetMaxErrTestFails(memory, 100) == CV_SUCCESS &&
      CVodeSetMaxNumSteps(memory, 1000) == CV_SUCCESS;
  if (!configured) return false;

  double time = plant.startTime;
  for (int k = 1; k <= steps; ++k) {
    // Computed from k instead of summed up, so rounding does not build up over the steps: 500
    // steps of 87.6 from 0 end at 43800.
    const double target = plant.startTime + k * stepSize;
    // Set anew before each call, so that CVODE stops on the target instead of stepping past it and
    // interpolating back.
    if (CVodeSetStopTime(memory, target) != CV_SUCCESS) return false;
    const int flag = CVode(memory, target, cv.y, &time, CV_NORMAL);
    // Arriving by way of the stop time is a normal end of a step, so its flag counts as success. A
    // time short of the target does not, whatever the flag says.
    if ((flag != CV_SUCCESS && flag != CV_TSTOP_RETURN) || time < target) return false;
  }
  *states = {y[0], y[1]};
  return true;
}
