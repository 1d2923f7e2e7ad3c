// What the calls a host makes cost, each against a bare floor in the same
// run: the ODE block linked statically on a set-up model, and a bare CVODE
// loop over the same two state equations for the whole default experiment;
// everything else goes through the shipped library, loaded like a host loads
// it. Each benchmark also counts the C-heap requests per iteration, and the
// report ends with the figures the speed work aims at, from the medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bare_cvode.h"
#include "fmi/Plenwick_Corrindel_FMU.h"
#include "fmi/fmu_instance.h"
#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_guid.h"
#include "model/Plenwick_Corrindel_model.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "tools/fmu_loader.h"

// ---------------------------------------------------------------------------
// C-heap requests of the whole process, the loaded library's included

namespace {
std::atomic<long> heapRequests{0};
}  // namespace

// The sanitizers own the allocator; there the count stays 0.
#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);

void* malloc(size_t size) {
  heapRequests.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  heapRequests.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* memory, size_t size) {
  heapRequests.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(memory, size);
}
}
#endif

namespace {

using vux_host::Fmi2Api;

const std::string kFmuDir = VUX_FMU_DIR;
const std::string kLibrary = kFmuDir + "/binaries/linux64/Plenwick_Corrindel.so";
const std::string kResources = "file://" + kFmuDir + "/resources";
// No resources directory: no settings file, so the step is explicit Euler.
const std::string kNoResources = "http://example.com/resources";

constexpr double kStopTime = 43800.0;
constexpr double kStepSize = 87.6;
constexpr int kSteps = 500;

// Medians of this many runs; the machine is shared and noisy.
constexpr int kRepetitions = 20;

// How every benchmark here is run and reported.
void medianOfRuns(benchmark::internal::Benchmark* b) {
  b->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
}

constexpr fmi2ValueReference kTout = RV_Tout;
constexpr fmi2ValueReference kHeatFlow = RV_heatFlow;
constexpr fmi2ValueReference kTatm = NUMBER_OF_REAL_VARS + RP_Tatm;
constexpr fmi2ValueReference kStates[] = {RV_Paroi3_Tp_1, RV_solarCollector_Tglass_1};

// The bare loop and the FMU take the same CVODE steps; their final states
// may differ only by rounding.
constexpr double kStateAgreement = 1e-9;

// The shipped library's entry points, resolved once like a host does.
const Fmi2Api& fmu() {
  static vux_host::FmuLibrary library;
  if (!library.isOpen() && !library.open(kLibrary)) {
    fprintf(stderr, "cannot load %s: %s\n", kLibrary.c_str(), library.error().c_str());
    std::exit(1);
  }
  return library.api();
}

// A host that discards the messages (logging is off anyway).
void silentLogger(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

const fmi2CallbackFunctions kCallbacks = {silentLogger, calloc, free, nullptr, nullptr};

// CVODE reports its configuration on standard output at every set-up; the
// benchmark's own report must stay readable. Each benchmark runs quiet as a
// whole, so that the redirection stays out of the measured loops.
class QuietStdout {
 public:
  QuietStdout() {
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;
  ~QuietStdout() {
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

fmi2Component instantiate(const Fmi2Api& fmi, fmi2Type kind, const std::string& resources) {
  return fmi.Instantiate("bench", kind, PLENWICK_CORRINDEL_GUID, resources.c_str(), &kCallbacks,
                         fmi2False, fmi2False);
}

// Instantiated and initialized for the default experiment; the stop time is
// left open for the step benchmarks, which run past it.
fmi2Component initialized(fmi2Type kind, const std::string& resources, bool stopTime = false) {
  const Fmi2Api& fmi = fmu();
  fmi2Component c = instantiate(fmi, kind, resources);
  if (c == nullptr ||
      fmi.SetupExperiment(c, fmi2True, 1e-6, 0.0, stopTime ? fmi2True : fmi2False, kStopTime) !=
          fmi2OK ||
      fmi.EnterInitializationMode(c) != fmi2OK || fmi.ExitInitializationMode(c) != fmi2OK) {
    fprintf(stderr, "cannot set up the model\n");
    std::exit(1);
  }
  return c;
}

// Heap requests per iteration, as a counter of the benchmark.
class HeapCount {
 public:
  explicit HeapCount(benchmark::State& state) : state_(state), start_(heapRequests.load()) {}
  HeapCount(const HeapCount&) = delete;
  HeapCount& operator=(const HeapCount&) = delete;
  ~HeapCount() {
    state_.counters["heap/iter"] = benchmark::Counter(
        static_cast<double>(heapRequests.load() - start_), benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  long start_;
};

// ---------------------------------------------------------------------------
// The floors

// The library's own set-up, linked statically, at the steady state. Null
// after a failure, which the benchmark reports.
fmi2Component staticModel() {
  fmi2Component c = fmi2Instantiate("floor", fmi2ModelExchange, PLENWICK_CORRINDEL_GUID,
                                    kResources.c_str(), &kCallbacks, fmi2False, fmi2False);
  if (c != nullptr &&
      (fmi2EnterInitializationMode(c) != fmi2OK || fmi2ExitInitializationMode(c) != fmi2OK)) {
    fmi2FreeInstance(c);
    return nullptr;
  }
  return c;
}

void OdeBlock(benchmark::State& state) {
  const QuietStdout quiet;
  fmi2Component c = staticModel();
  if (c == nullptr) {
    state.SkipWithError("cannot set up the model");
    return;
  }
  SimulationData* data = static_cast<FmuInstance*>(c)->simulationData;
  ThreadData* td = static_cast<FmuInstance*>(c)->threadData;
  {
    const HeapCount heap(state);
    for (auto _ : state) {
      Plenwick_Corrindel_functionODE(data, td);
      benchmark::DoNotOptimize(data->timeSlices[0]->realValues[RV_der_Paroi3_Tp_1]);
      benchmark::ClobberMemory();
    }
  }
  fmi2FreeInstance(c);
}
BENCHMARK(OdeBlock)->Apply(medianOfRuns);

// The default experiment as a host runs it, from instantiation to freeing,
// through the shipped library; the final states for the check of the bare
// loop. False when a step fails.
bool defaultExperiment(const Fmi2Api& fmi, std::array<double, 2>* states) {
  const fmi2ValueReference outputs[] = {kTout, kHeatFlow};
  double values[2] = {};
  fmi2Component c = initialized(fmi2CoSimulation, kResources, true);
  bool ok = true;
  for (int k = 0; ok && k < kSteps; ++k) {
    const double time = k * kStepSize;
    ok = fmi.DoStep(c, time, kStepSize, fmi2True) == fmi2OK &&
         fmi.GetReal(c, outputs, 2, values) == fmi2OK;
  }
  benchmark::DoNotOptimize(values);
  if (ok && states != nullptr) ok = fmi.GetReal(c, kStates, 2, states->data()) == fmi2OK;
  fmi.Terminate(c);
  fmi.FreeInstance(c);
  return ok;
}

// The default experiment over the bare state equations. The set-up checks
// that the bare loop ends where the FMU ends, so that the floor computes what
// the FMU computes.
void BareCvodeLoop(benchmark::State& state) {
  const QuietStdout quiet;
  fmi2Component c = staticModel();
  if (c == nullptr) {
    state.SkipWithError("cannot set up the model");
    return;
  }
  const BarePlant plant = barePlantOf(static_cast<FmuInstance*>(c)->simulationData);
  fmi2FreeInstance(c);

  std::array<double, 2> bare{};
  std::array<double, 2> fmuStates{};
  if (!runBareCvode(plant, kSteps, kStepSize, &bare) || !defaultExperiment(fmu(), &fmuStates)) {
    state.SkipWithError("the default experiment failed");
    return;
  }
  double disagreement = 0.0;
  for (size_t i = 0; i < bare.size(); ++i) {
    disagreement =
        std::max(disagreement, std::fabs(bare[i] - fmuStates[i]) / std::fabs(fmuStates[i]));
  }
  state.counters["states rel. diff"] = disagreement;
  if (!(disagreement <= kStateAgreement)) {
    state.SkipWithError("the bare loop does not end where the FMU ends");
    return;
  }

  const HeapCount heap(state);
  for (auto _ : state) {
    if (!runBareCvode(plant, kSteps, kStepSize, &bare)) {
      state.SkipWithError("CVODE failed");
      break;
    }
    benchmark::DoNotOptimize(bare);
  }
}
BENCHMARK(BareCvodeLoop)
    ->Unit(benchmark::kMillisecond)
    ->Apply(medianOfRuns);

// ---------------------------------------------------------------------------
// Values

void GetRealOne(benchmark::State& state) {
  const QuietStdout quiet;
  const Fmi2Api& fmi = fmu();
  fmi2Component c = initialized(fmi2CoSimulation, kResources);
  double value = 0.0;
  fmi.GetReal(c, &kTout, 1, &value);  // evaluates once; the reads below do not
  {
    const HeapCount heap(state);
    for (auto _ : state) {
      fmi.GetReal(c, &kTout, 1, &value);
      benchmark::DoNotOptimize(value);
    }
  }
  fmi.FreeInstance(c);
}
BENCHMARK(GetRealOne)->Apply(medianOfRuns);

void GetRealOutputs(benchmark::State& state) {
  const QuietStdout quiet;
  const Fmi2Api& fmi = fmu();
  fmi2Component c = initialized(fmi2CoSimulation, kResources);
  const fmi2ValueReference outputs[] = {kTout, kHeatFlow};
  double values[2] = {};
  fmi.GetReal(c, outputs, 2, values);
  {
    const HeapCount heap(state);
    for (auto _ : state) {
      fmi.GetReal(c, outputs, 2, values);
      benchmark::DoNotOptimize(values);
    }
  }
  fmi.FreeInstance(c);
}
BENCHMARK(GetRealOutputs)->Apply(medianOfRuns);

void SetRealOne(benchmark::State& state) {
  const QuietStdout quiet;
  const Fmi2Api& fmi = fmu();
  fmi2Component c = initialized(fmi2CoSimulation, kResources);
  double value = 0.0;
  fmi.GetReal(c, &kTatm, 1, &value);
  {
    const HeapCount heap(state);
    for (auto _ : state) {
      fmi.SetReal(c, &kTatm, 1, &value);
      benchmark::ClobberMemory();
    }
  }
  fmi.FreeInstance(c);
}
BENCHMARK(SetRealOne)->Apply(medianOfRuns);

// A read after a write: the model is evaluated again (ODE, algebraic block,
// outputs).
void SetRealThenGetRealOutputs(benchmark::State& state) {
  const QuietStdout quiet;
  const Fmi2Api& fmi = fmu();
  fmi2Component c = initialized(fmi2CoSimulation, kResources);
  const fmi2ValueReference outputs[] = {kTout, kHeatFlow};
  double values[2] = {};
  double tatm = 0.0;
  fmi.GetReal(c, &kTatm, 1, &tatm);
  {
    const HeapCount heap(state);
    for (auto _ : state) {
      fmi.SetReal(c, &kTatm, 1, &tatm);
      fmi.GetReal(c, outputs, 2, values);
      benchmark::DoNotOptimize(values);
    }
  }
  fmi.FreeInstance(c);
}
BENCHMARK(SetRealThenGetRealOutputs)->Apply(medianOfRuns);

// ---------------------------------------------------------------------------
// Model exchange

void SetStatesGetDerivatives(benchmark::State& state) {
  const QuietStdout quiet;
  const Fmi2Api& fmi = fmu();
  fmi2Component c = initialized(fmi2ModelExchange, kResources);
  fmi.EnterContinuousTimeMode(c);
  double states[2] = {};
  double derivatives[2] = {};
  fmi.GetContinuousStates(c, states, 2);
  {
    const HeapCount heap(state);
    for (auto _ : state) {
      fmi.SetContinuousStates(c, states, 2);
      fmi.GetDerivatives(c, derivatives, 2);
      benchmark::DoNotOptimize(derivatives);
    }
  }
  fmi.FreeInstance(c);
}
BENCHMARK(SetStatesGetDerivatives)->Apply(medianOfRuns);

// ---------------------------------------------------------------------------
// Co-simulation

// One communication step at the steady state; Euler with a step it is stable
// with, CVODE with the default step.
void DoStep(benchmark::State& state, const std::string& resources, double stepSize) {
  const QuietStdout quiet;
  const Fmi2Api& fmi = fmu();
  fmi2Component c = initialized(fmi2CoSimulation, resources);
  double time = 0.0;
  {
    const HeapCount heap(state);
    for (auto _ : state) {
      if (fmi.DoStep(c, time, stepSize, fmi2True) != fmi2OK) {
        state.SkipWithError("the step failed");
        break;
      }
      time += stepSize;
    }
  }
  fmi.FreeInstance(c);
}
BENCHMARK_CAPTURE(DoStep, euler, kNoResources, 5.0)
    ->Apply(medianOfRuns);
BENCHMARK_CAPTURE(DoStep, cvode, kResources, kStepSize)
    ->Apply(medianOfRuns);

void DefaultExperimentCvode(benchmark::State& state) {
  const QuietStdout quiet;
  const Fmi2Api& fmi = fmu();
  const HeapCount heap(state);
  for (auto _ : state) {
    if (!defaultExperiment(fmi, nullptr)) {
      state.SkipWithError("the step failed");
      break;
    }
  }
}
BENCHMARK(DefaultExperimentCvode)
    ->Unit(benchmark::kMillisecond)
    ->Apply(medianOfRuns);

// Instantiate, initialize and free: model exchange, and co-simulation with
// the shipped settings (CVODE is created and destroyed too).
void Lifecycle(benchmark::State& state, fmi2Type kind) {
  const QuietStdout quiet;
  const Fmi2Api& fmi = fmu();
  const HeapCount heap(state);
  for (auto _ : state) {
    fmi2Component c = initialized(kind, kResources);
    fmi.FreeInstance(c);
  }
}
BENCHMARK_CAPTURE(Lifecycle, model_exchange, fmi2ModelExchange)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(medianOfRuns);
BENCHMARK_CAPTURE(Lifecycle, co_simulation, fmi2CoSimulation)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(medianOfRuns);

// ---------------------------------------------------------------------------
// The report: every benchmark's time as a multiple of the ODE block, then
// the figures the speed work aims at

// A figure: the benchmark's median CPU time in nanoseconds times `scale`, or
// divided by the floor's; at most `limit`.
struct Target {
  const char* label;
  const char* benchmark;
  const char* floor;  // null: an absolute time
  double scale;
  double limit;
};
constexpr Target kTargets[] = {
    {"default experiment / bare CVODE loop", "DefaultExperimentCvode", "BareCvodeLoop", 1.0, 1.3},
    {"instantiate to free, model exchange [us]", "Lifecycle/model_exchange", nullptr, 1e-3, 100.0},
    {"instantiate to free, co-simulation [us]", "Lifecycle/co_simulation", nullptr, 1e-3, 100.0},
    {"fmi2GetReal of one value [ns]", "GetRealOne", nullptr, 1.0, 12.0},
    {"set states + derivatives / ODE block", "SetStatesGetDerivatives", "OdeBlock", 1.0, 2.0},
};
// The calls that must not ask the C heap for memory (a step after the first:
// the first is spread over all iterations).
constexpr const char* kHeapFree[] = {"GetRealOne", "GetRealOutputs", "SetStatesGetDerivatives",
                                     "DoStep/euler", "DoStep/cvode"};

// With repetitions the medians are compared. CPU time, so that a shared
// machine's descheduling does not enter the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.error_occurred || !(single || median)) continue;
      // The name without the repetition count.
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      if (!nanoseconds_.contains(name)) names_.push_back(name);
      nanoseconds_[name] =
          run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto heap = run.counters.find("heap/iter");
      if (heap != run.counters.end()) heapPerIteration_[name] = heap->second.value;
    }
  }

  void Finalize() override {
    benchmark::ConsoleReporter::Finalize();
    const auto floor = nanoseconds_.find("OdeBlock");
    if (floor != nanoseconds_.end() && floor->second > 0.0) {
      printf("\n%-36s %16s %14s\n", "benchmark", "CPU time [ns]", "x floor");
      for (const std::string& name : names_) {
        const double ns = nanoseconds_[name];
        printf("%-36s %16.1f %14.2f\n", name.c_str(), ns, ns / floor->second);
      }
    }
    printf("\n%-48s %12s %10s\n", "target", "figure", "at most");
    for (const Target& target : kTargets) {
      const auto measured = nanoseconds_.find(target.benchmark);
      if (measured == nanoseconds_.end()) continue;
      double figure = measured->second * target.scale;
      if (target.floor != nullptr) {
        const auto base = nanoseconds_.find(target.floor);
        if (base == nanoseconds_.end() || base->second <= 0.0) continue;
        figure /= base->second;
      }
      printf("%-48s %12.2f %10.2f\n", target.label, figure, target.limit);
    }
    for (const char* name : kHeapFree) {
      const auto heap = heapPerIteration_.find(name);
      if (heap == heapPerIteration_.end()) continue;
      const std::string label = std::string("heap requests per call, ") + name;
      printf("%-48s %12.3g %10d\n", label.c_str(), heap->second, 0);
    }
  }

 private:
  std::vector<std::string> names_;
  std::map<std::string, double> nanoseconds_;
  std::map<std::string, double> heapPerIteration_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
