#pragma once
// A small fake model with up to two linear systems (equations 40 and 41) for
// the linear solvers: a dense system filled through the run time's element
// setters, or a torn one with a residual and an analytic Jacobian whose
// pattern and colouring the test chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "simulation/model_callbacks.h"
#include "simulation/options.h"
#include "solvers/linear_solver.h"
#include "solvers/solver_helpers.h"
#include "tests/solvers/fake_model_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/log_stream.h"

namespace vux_test {

class LinearSystemTest : public FakeModelTest {
 protected:
  static LinearSystemTest* self;

  using Matrix = std::vector<std::vector<double>>;  // row by row

  LinearSystemRecord systems[2]{};
  const char* systemNames[2] = {"x", "y"};
  bool initialized = false;

  // The model: A x = b for a dense system; for a torn one the residual
  // J x - b + curvature x_i^2, of which the Jacobian knows only J.
  Matrix matrix;
  std::vector<double> rhs;
  double curvature = 0.0;
  std::vector<int> columnColours;  // 1-based colour per column of J
  int initJacobianResult = 0;
  std::vector<int> staticDataFills;
  std::vector<std::string> calls;  // model functions in the order called
  std::vector<modelica_boolean> noThrowSeen;
  int strictTearingResult = -1;  // -1: no strict tearing set
  bool fillMatrixRaises = false;

  void SetUp() override {
    RuntimeTest::SetUp();
    resetModel();
  }

  void TearDown() override {
    releaseModel();
    RuntimeTest::TearDown();
  }

  // For tables whose cases each need a fresh model.
  void restart() {
    releaseModel();
    resetProcessState();
    resetModel();
  }

  void resetModel() {
    self = this;
    resetFakeModel();
    for (LinearSystemRecord& system : systems) system = LinearSystemRecord{};
    matrix = {{2, 0, 0}, {1, 4, 0}, {0, 0, 5}};
    rhs = {2, 9, 10};  // x = (1, 2, 2)
    curvature = 0.0;
    columnColours.clear();
    initJacobianResult = 0;
    staticDataFills.clear();
    calls.clear();
    noThrowSeen.clear();
    strictTearingResult = -1;
    fillMatrixRaises = false;

    description.nLinearSystems = 1;
    slice.time = 0.5;
    state.lsMethod = LS_DEFAULT;
    state.lssMethod = LSS_DEFAULT;
    state.linearSystems = systems;

    for (LinearSystemRecord& system : systems) {
      system.size = 3;
      system.nonZeroCount = 9;
      system.jacobianIndex = -1;
      system.method = 0;
      system.fillMatrix = &fillMatrix;
      system.fillRhs = &fillRhs;
      system.fillStaticData = &fillStaticData;
    }
    systems[0].equationIndex = 40;
    systems[1].equationIndex = 41;
  }

  // Size n: the fixture matrix and right-hand side are set by the test.
  void makeTorn(LinearSystemRecord& system, std::vector<int> colours) {
    system.method = kTornLinearSystem;
    system.size = static_cast<int64_t>(matrix.size());
    system.jacobianIndex = 0;
    system.evalResidual = &residual;
    system.evalJacobianColumn = &jacobianColumn;
    system.initJacobian = &initJacobian;
    columnColours = std::move(colours);
  }

  void withStrictTearingSet(LinearSystemRecord& system, int result) {
    strictTearingResult = result;
    system.solveStrictTearingSet = &strictTearingSet;
  }

  void releaseModel() {
    if (!initialized) return;
    initialized = false;
    // Also after a test spoiled the methods: what can be released is.
    state.lsMethod = LS_DEFAULT;
    for (LinearSystemRecord& system : systems) system.useSparseSolver = 0;
    stdoutOf([&] {
      jex_protect(&td, Protect::Both, kKeepStage, [&] { freeLinearSystems(&data, &td); });
    });
    // A failing set-up leaves the Jacobian to the fixture.
    freeAnalyticJacobian(&jacobians[0]);
  }

  void initialize() {
    initialized = true;
    initializeLinearSystems(&data, &td);
  }

  // The model's info file, naming `names` variables of equation 40.
  void withInfoFile(int32_t names) {
    infoFile.install(description, 42,
                     {EquationInfo{40, -1, names, systemNames}, EquationInfo{41, -1, 0, nullptr}});
  }

  // Solves system `k` from x; standard output goes into `out`.
  int solve(std::vector<double>& x, std::string* out = nullptr, int k = 0) {
    int result = -1;
    std::string text = stdoutOf([&] { result = solve_linear_system(&data, &td, k, x.data()); });
    if (out != nullptr) *out = text;
    return result;
  }

  static void fillMatrix(SimulationData* data, ThreadData*, LinearSystemRecord* system) {
    self->calls.push_back("fillMatrix");
    self->noThrowSeen.push_back(data->simulationState->noThrowDivZero);
    if (self->fillMatrixRaises) throwStreamPrint(nullptr, "fixture matrix fails");
    for (int i = 0; i < static_cast<int>(system->size); ++i) {
      for (int j = 0; j < static_cast<int>(system->size); ++j) {
        const double value = self->matrix[i][j];
        if (value != 0.0) system->setAElement(i, j, value, -1, system);
      }
    }
  }

  static void fillRhs(SimulationData*, ThreadData*, LinearSystemRecord* system) {
    self->calls.push_back("fillRhs");
    for (int i = 0; i < static_cast<int>(system->size); ++i) {
      system->setBElement(i, self->rhs[i], system);
    }
  }

  static void fillStaticData(SimulationData*, ThreadData*, LinearSystemRecord* system) {
    self->staticDataFills.push_back(static_cast<int>(system->equationIndex));
    for (int64_t i = 0; i < system->size; ++i) {
      system->nominal[i] = 1.0 + static_cast<double>(i);
      system->min[i] = -10.0;
      system->max[i] = 10.0;
    }
  }

  static void residual(ResidualUserData* userData, const double* x, double* res, const int*) {
    self->calls.push_back("residual");
    self->noThrowSeen.push_back(userData->data->simulationState->noThrowDivZero);
    const size_t n = self->matrix.size();
    for (size_t i = 0; i < n; ++i) {
      double sum = 0.0;
      for (size_t j = 0; j < n; ++j) sum += self->matrix[i][j] * x[j];
      res[i] = sum - self->rhs[i] + self->curvature * x[i] * x[i];
    }
  }

  static int initJacobian(SimulationData*, ThreadData*, AnalyticJacobian* jacobian) {
    self->calls.push_back("initJacobian");
    if (self->initJacobianResult != 0) return self->initJacobianResult;
    const int n = static_cast<int>(self->matrix.size());
    auto* pattern = static_cast<SparsePattern*>(calloc(1, sizeof(SparsePattern)));
    pattern->columnStarts = static_cast<int32_t*>(calloc(n + 1, sizeof(int32_t)));
    pattern->rowIndexes = static_cast<int32_t*>(calloc(n * n, sizeof(int32_t)));
    pattern->columnColours = static_cast<int32_t*>(calloc(n, sizeof(int32_t)));
    int nonZeros = 0;
    int colours = 0;
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        if (self->matrix[i][j] != 0.0) pattern->rowIndexes[nonZeros++] = i;
      }
      pattern->columnStarts[j + 1] = nonZeros;
      pattern->columnColours[j] = self->columnColours[j];
      colours = std::max(colours, self->columnColours[j]);
    }
    pattern->nonZeroCount = nonZeros;
    pattern->colourCount = colours;
    jacobian->columnCount = n;
    jacobian->rowCount = n;
    jacobian->pattern = pattern;
    jacobian->seedVector = static_cast<double*>(calloc(n, sizeof(double)));
    jacobian->resultVector = static_cast<double*>(calloc(n, sizeof(double)));
    jacobian->constantEquations = &constantEquations;
    return 0;
  }

  // The directional derivative J seed; its columns of one colour share no
  // row, so each result row belongs to one column.
  static int jacobianColumn(SimulationData*, ThreadData*, AnalyticJacobian* jacobian,
                            AnalyticJacobian*) {
    std::string seeds;
    for (int j = 0; j < jacobian->columnCount; ++j) {
      seeds += jacobian->seedVector[j] == 1.0 ? '1' : '0';
    }
    self->calls.push_back("column " + seeds);
    for (int i = 0; i < jacobian->rowCount; ++i) {
      double sum = 0.0;
      for (int j = 0; j < jacobian->columnCount; ++j) {
        sum += self->matrix[i][j] * jacobian->seedVector[j];
      }
      jacobian->resultVector[i] = sum;
    }
    return 0;
  }

  static int constantEquations(SimulationData*, ThreadData*, AnalyticJacobian*, AnalyticJacobian*) {
    self->calls.push_back("constantEquations");
    return 0;
  }

  static int strictTearingSet(SimulationData*, ThreadData*) {
    self->calls.push_back("strictTearingSet");
    return self->strictTearingResult;
  }
};

inline LinearSystemTest* LinearSystemTest::self = nullptr;

}  // namespace vux_test
