#pragma once
// A small fake model with one nonlinear system, built by hand around the
// records the Newton and homotopy solver reads: the system record, its
// analytic Jacobian with a dense pattern, the simulation data and the thread
// data. The model's residual, Jacobian and constraint are plain lambdas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "simulation/options.h"
#include "simulation/simulation_data.h"
#include "solvers/homotopy_solver.h"
#include "util/errors.h"
#include "util/log_stream.h"

namespace vux_test {

class NlsFixture {
 public:
  using Residual = std::function<void(const double* x, double* res)>;
  using Jacobian = std::function<void(const double* x, double* jac)>;  // size x size, by column
  using Constraint = std::function<int(const double* x, double* res)>;

  // A system of `size` iteration variables solved for n unknowns (n = size
  // unless lambda is the system's last variable).
  explicit NlsFixture(int size, int n = -1) : size_(size), n_(n < 0 ? size : n) {
    current() = this;
    xSol.assign(size_, 0.0);
    xExtra.assign(size_, 0.0);
    xOld.assign(size_, 0.0);
    nominal.assign(size_, 1.0);
    min.assign(size_, -1e300);
    max.assign(size_, 1e300);
    relations.assign(4, 0);
    relationsPre.assign(4, 0);

    system.size = size_;
    system.equationIndex = 33;
    system.min = min.data();
    system.max = max.data();
    system.nominal = nominal.data();
    system.jacobianIndex = -1;
    system.evalResidual = &residualThunk;
    system.evalJacobianColumn = &jacobianColumnThunk;
    system.method = NLS_HOMOTOPY;
    system.xSol = xSol.data();
    system.xOld = xOld.data();
    system.xExtra = xExtra.data();

    slice.time = 0.5;
    slices[0] = &slice;
    description.nRelations = static_cast<int32_t>(relations.size());
    description.nNonlinearSystems = 1;
    state.nlsMethod = NLS_HOMOTOPY;
    state.nlsLinearSolver = NLS_LS_LAPACK;
    state.relations = relations.data();
    state.relationsPre = relationsPre.data();
    state.nonlinearSystems = &system;
    state.analyticJacobians = &analytic;
    data.timeSlices = slices;
    data.modelDescription = &description;
    data.simulationState = &state;

    threadData.currentErrorStage = ERROR_NONLINEARSOLVER;
    jex_setThreadData(&threadData);
    allocateHomotopyData(static_cast<uint64_t>(n_), &system.solverData);
  }

  ~NlsFixture() {
    freeHomotopyData(&system.solverData);
    free(system.solverData);
    current() = nullptr;
  }

  NlsFixture(const NlsFixture&) = delete;
  NlsFixture& operator=(const NlsFixture&) = delete;

  HomotopySolverData* solver() { return static_cast<HomotopySolverData*>(system.solverData); }

  // The model's analytic Jacobian with a dense pattern, every column its own
  // colour (or one colour for all when `oneColour`, for a diagonal Jacobian).
  void useAnalyticJacobian(Jacobian j, bool oneColour = false) {
    jacobian = std::move(j);
    columnStarts.resize(static_cast<size_t>(size_) + 1);
    rowIndexes.clear();
    colours.assign(size_, 1);
    for (int c = 0; c < size_; ++c) {
      columnStarts[c] = static_cast<int32_t>(rowIndexes.size());
      if (oneColour) {
        rowIndexes.push_back(c);
      } else {
        for (int r = 0; r < size_; ++r) rowIndexes.push_back(r);
        colours[c] = c + 1;
      }
    }
    columnStarts[size_] = static_cast<int32_t>(rowIndexes.size());
    pattern.columnStarts = columnStarts.data();
    pattern.rowIndexes = rowIndexes.data();
    pattern.columnColours = colours.data();
    pattern.nonZeroCount = static_cast<int32_t>(rowIndexes.size());
    pattern.colourCount = oneColour ? 1 : size_;
    seed.assign(size_, 0.0);
    result.assign(size_, 0.0);
    analytic.columnCount = size_;
    analytic.rowCount = size_;
    analytic.pattern = &pattern;
    analytic.seedVector = seed.data();
    analytic.resultVector = result.data();
    system.jacobianIndex = 0;
  }

  // A casual tearing set: the system offers a strict tearing set and a
  // constraint residual.
  void makeCasualTearingSet(Constraint c) {
    constraint = std::move(c);
    system.solveStrictTearingSet = &strictTearingThunk;
    system.evalConstraintResidual = &constraintThunk;
  }

  // Sets the start values the solver reads: xSol in a discrete call, xExtra
  // otherwise.
  void start(std::vector<double> values) {
    for (int i = 0; i < size_; ++i) {
      xSol[i] = values[i];
      xExtra[i] = values[i];
    }
  }

  // solveHomotopy under a recovery point of the caller (as the solve driver
  // has one); `escaped` tells whether an error left the solver.
  int solve() {
    int solved = -1;
    escaped = !jex_protect(&threadData, Protect::Innermost, kKeepStage,
                           [&] { solved = solveHomotopy(&data, &threadData, 0); });
    return solved;
  }

  // Raises a model error from inside a residual or Jacobian.
  [[noreturn]] void raise() { throwStreamPrint(&threadData, "model error"); }

  Residual residual;
  Jacobian jacobian;
  Constraint constraint;
  int residualCalls = 0;
  int jacobianCalls = 0;
  std::vector<std::vector<double>> points;  // every point the residual saw

  std::vector<double> xSol, xExtra, xOld, nominal, min, max;
  std::vector<modelica_boolean> relations, relationsPre;
  NonlinearSystemRecord system{};
  AnalyticJacobian analytic{};
  SparsePattern pattern{};
  TimeSlice slice{};
  TimeSlice* slices[1]{};
  ModelDescription description{};
  SimulationState state{};
  SimulationData data{};
  ThreadData threadData{};
  bool escaped = false;

 private:
  static NlsFixture*& current() {
    static NlsFixture* fixture = nullptr;
    return fixture;
  }

  static void residualThunk(ResidualUserData* userData, const double* x, double* res,
                            const int* /*flag*/) {
    NlsFixture* f = current();
    EXPECT_EQ(userData->data, &f->data);
    EXPECT_EQ(userData->threadData, &f->threadData);
    f->residualCalls += 1;
    f->lastX.assign(x, x + f->size_);
    f->points.push_back(f->lastX);
    f->residual(x, res);
  }

  static int constraintThunk(ResidualUserData* userData, const double* x, double* res,
                             const int* flag) {
    NlsFixture* f = current();
    residualThunk(userData, x, res, flag);
    return f->constraint(x, res);
  }

  static int strictTearingThunk(SimulationData*, ThreadData*) { return 0; }

  // The model evaluates its Jacobian at the point of the last residual call.
  static int jacobianColumnThunk(SimulationData*, ThreadData*, AnalyticJacobian* A,
                                 AnalyticJacobian* /*parent*/) {
    NlsFixture* f = current();
    f->jacobianCalls += 1;
    const int n = f->size_;
    std::vector<double> full(static_cast<size_t>(n) * n);
    f->jacobian(f->lastX.data(), full.data());
    for (int r = 0; r < n; ++r) A->resultVector[r] = 0.0;
    for (int c = 0; c < n; ++c) {
      if (A->seedVector[c] != 1.0) continue;
      for (int r = 0; r < n; ++r) A->resultVector[r] += full[r + c * n];
    }
    return 0;
  }

  int size_;
  int n_;
  std::vector<double> lastX;
  std::vector<int32_t> columnStarts, rowIndexes, colours;
  std::vector<double> seed, result;
};

// The output without the lines of errors raised by the fixture's model.
inline std::string withoutModelErrors(const std::string& out) {
  const std::string line = "assert            | debug   | model error\n";
  std::string kept = out;
  for (size_t at = kept.find(line); at != std::string::npos; at = kept.find(line, at)) {
    kept.erase(at, line.size());
  }
  return kept;
}

// An info file as the reader leaves it after a parse, with names for the
// entry of equation `index`.
class InfoFileNames {
 public:
  InfoFileNames(ModelDescription& description, int index, std::vector<const char*> names)
      : names_(std::move(names)), equations_(static_cast<size_t>(index) + 1) {
    equations_[index] = EquationInfo{index, -1, static_cast<int32_t>(names_.size()), names_.data()};
    file_ = &description.infoFile;
    file_->fileName = "Plenwick_Corrindel_info.json";
    file_->nEquations = index + 1;
    file_->equations = equations_.data();
    file_->functions = &function_;
  }
  ~InfoFileNames() { *file_ = ModelInfoFile{}; }
  InfoFileNames(const InfoFileNames&) = delete;
  InfoFileNames& operator=(const InfoFileNames&) = delete;

 private:
  std::vector<const char*> names_;
  std::vector<EquationInfo> equations_;
  FunctionInfo function_{};
  ModelInfoFile* file_;
};

}  // namespace vux_test
