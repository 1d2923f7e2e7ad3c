// Hosts run instances of one library in parallel threads: co-simulation
// masters with worker threads, parameter sweeps in a thread pool. Each thread
// here runs its own instances, interleaved, and an instance may also move
// from one thread to another between calls. Every value read must be that of
// the same instance run alone, bit for bit, and nothing may pile up from
// round to round.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include "model/Plenwick_Corrindel_descriptors.h"
#include "model/Plenwick_Corrindel_variables.h"
#include "simulation/model_callbacks.h"
#include "simulation/simulation_data.h"
#include "tests/support/capture.h"
#include "tests/support/fmu_harness.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/thread_barrier.h"
#include "tools/fmu_loader.h"
#include "util/errors.h"

namespace {

using vux_host::Fmi2Api;
using vux_test::FmuHarness;

constexpr fmi2ValueReference kRad = NUMBER_OF_REAL_VARS + RP_rad;
static_assert(kRad == 344);
constexpr fmi2ValueReference kOutputs[] = {RV_Tout, RV_heatFlow};
constexpr double kStepSize = 87.6;
// None: the model's own radiation.
const std::optional<double> kRadiations[] = {std::nullopt, 80.0, 0.0, 500.0};
constexpr int kThreads = 8;
constexpr int kRounds = 10;

// The default experiment (0 s to 43800 s) has 500 steps; valgrind runs the
// threads one after the other, many times slower, so there the experiments
// are cut short.
int experimentSteps() { return RUNNING_ON_VALGRIND ? 20 : 500; }

// The host's memory, counted over all threads.
std::atomic<long> hostBlocks{0};

void* hostCalloc(size_t n, size_t size) {
  void* memory = std::calloc(std::max<size_t>(n, 1), std::max<size_t>(size, 1));
  if (memory != nullptr) hostBlocks.fetch_add(1);
  return memory;
}

void hostFree(void* memory) {
  if (memory == nullptr) return;
  hostBlocks.fetch_sub(1);
  std::free(memory);
}

// One thread's side of the host: its own logger and message log.
struct Host {
  vux_host::MessageLog log;
  fmi2CallbackFunctions callbacks{vux_host::recordingLogger, hostCalloc, hostFree, nullptr, &log};
};

// Every value a run read, in order, and the worst status any of its calls
// answered.
struct Trace {
  std::vector<double> values;
  fmi2Status worst = fmi2OK;
  void note(fmi2Status status) { worst = std::max(worst, status); }
};

// Bit for bit, so that a NaN equals itself and -0 differs from 0.
std::string differenceBetween(const Trace& got, const Trace& expected) {
  if (got.worst != fmi2OK) return "a call answered " + std::to_string(got.worst);
  if (got.values.size() != expected.values.size()) {
    return std::to_string(got.values.size()) + " values instead of " +
           std::to_string(expected.values.size());
  }
  for (size_t k = 0; k < got.values.size(); ++k) {
    if (std::memcmp(&got.values[k], &expected.values[k], sizeof(double)) != 0) {
      std::ostringstream text;
      text.precision(17);
      text << "value " << k << " is " << got.values[k] << " instead of " << expected.values[k];
      return text.str();
    }
  }
  return "";
}

// An instance of a run and what its calls answered. A refused instance
// counts as a failed call; the run's later calls then do nothing.
class RunInstance {
 public:
  explicit RunInstance(const Fmi2Api& fmi) : fmi_(fmi) {}

  bool create(Host& host, fmi2Type kind, const std::string& resources) {
    c_ = fmi_.Instantiate("collector", kind, PLENWICK_CORRINDEL_GUID, resources.c_str(),
                          &host.callbacks, fmi2False, fmi2False);
    if (c_ == nullptr) trace.note(fmi2Fatal);
    return c_ != nullptr;
  }

  void free() {
    if (c_ != nullptr) fmi_.FreeInstance(c_);
    c_ = nullptr;
  }

  bool alive() const { return c_ != nullptr; }
  const Fmi2Api& fmi() const { return fmi_; }
  fmi2Component c() const { return c_; }

  Trace trace;

 private:
  const Fmi2Api& fmi_;
  fmi2Component c_ = nullptr;
};

// A co-simulation instance running the default experiment in pieces, with
// the built resources (CVODE) and a radiation of its own; after every step
// it reads Tout and heatFlow.
class CosimRun {
 public:
  CosimRun(const Fmi2Api& fmi, std::optional<double> rad) : run_(fmi), rad_(rad) {}

  void start(Host& host) {
    if (!run_.create(host, fmi2CoSimulation,
                     vux_test::fileUri(vux_test::builtResourcesDirectory()))) {
      return;
    }
    const Fmi2Api& fmi = run_.fmi();
    fmi2Component c = run_.c();
    run_.trace.note(fmi.SetupExperiment(c, fmi2True, 1e-6, 0.0, fmi2False, 0.0));
    if (rad_) run_.trace.note(fmi.SetReal(c, &kRad, 1, &*rad_));
    run_.trace.note(fmi.EnterInitializationMode(c));
    run_.trace.note(fmi.ExitInitializationMode(c));
  }

  void steps(int from, int to) {
    if (!run_.alive()) return;
    for (int k = from; k < to; ++k) {
      run_.trace.note(run_.fmi().DoStep(run_.c(), k * kStepSize, kStepSize, fmi2True));
      double outputs[2] = {};
      run_.trace.note(run_.fmi().GetReal(run_.c(), kOutputs, 2, outputs));
      run_.trace.values.insert(run_.trace.values.end(), outputs, outputs + 2);
    }
  }

  void finish() { run_.free(); }
  const Trace& trace() const { return run_.trace; }

 private:
  RunInstance run_;
  std::optional<double> rad_;
};

// A model-exchange instance as a host's integrator drives it: at each point
// new states, then the derivatives and the outputs.
class DerivativeSweep {
 public:
  explicit DerivativeSweep(const Fmi2Api& fmi) : run_(fmi) {}

  void start(Host& host) {
    if (!run_.create(host, fmi2ModelExchange, "")) return;
    const Fmi2Api& fmi = run_.fmi();
    fmi2Component c = run_.c();
    run_.trace.note(fmi.EnterInitializationMode(c));
    run_.trace.note(fmi.ExitInitializationMode(c));
    run_.trace.note(fmi.EnterContinuousTimeMode(c));
    run_.trace.note(fmi.GetContinuousStates(c, start_, 2));
  }

  void points(int from, int to) {
    if (!run_.alive()) return;
    const Fmi2Api& fmi = run_.fmi();
    fmi2Component c = run_.c();
    for (int k = from; k < to; ++k) {
      const double states[2] = {start_[0] + 0.05 * k, start_[1] - 0.03 * k};
      double derivatives[2] = {};
      double outputs[2] = {};
      run_.trace.note(fmi.SetTime(c, k * kStepSize));
      run_.trace.note(fmi.SetContinuousStates(c, states, 2));
      run_.trace.note(fmi.GetDerivatives(c, derivatives, 2));
      run_.trace.note(fmi.GetReal(c, kOutputs, 2, outputs));
      run_.trace.values.insert(run_.trace.values.end(), derivatives, derivatives + 2);
      run_.trace.values.insert(run_.trace.values.end(), outputs, outputs + 2);
    }
  }

  void finish() { run_.free(); }
  const Trace& trace() const { return run_.trace; }

 private:
  RunInstance run_;
  double start_[2] = {};
};

// The four experiments and the sweep of one round.
struct Round {
  std::array<Trace, 4> cosim;
  Trace sweep;
};

// Each case alone, one after the other: what every other run must repeat.
Round sequentialReference(const Fmi2Api& fmi, Host& host, int steps) {
  Round reference;
  for (size_t i = 0; i < 4; ++i) {
    CosimRun run(fmi, kRadiations[i]);
    run.start(host);
    run.steps(0, steps);
    run.finish();
    reference.cosim[i] = run.trace();
  }
  DerivativeSweep sweep(fmi);
  sweep.start(host);
  sweep.points(0, steps);
  sweep.finish();
  reference.sweep = sweep.trace();
  return reference;
}

// All five instances alive at once on the calling thread, one step of each
// in turn.
Round interleavedRound(const Fmi2Api& fmi, Host& host, int steps) {
  std::vector<CosimRun> runs;
  for (const std::optional<double>& rad : kRadiations) runs.emplace_back(fmi, rad);
  DerivativeSweep sweep(fmi);
  for (CosimRun& run : runs) run.start(host);
  sweep.start(host);
  for (int k = 0; k < steps; ++k) {
    for (CosimRun& run : runs) run.steps(k, k + 1);
    sweep.points(k, k + 1);
  }
  for (CosimRun& run : runs) run.finish();
  sweep.finish();
  Round round;
  for (size_t i = 0; i < 4; ++i) round.cosim[i] = runs[i].trace();
  round.sweep = sweep.trace();
  return round;
}

// What differs between two rounds, one text per run, each naming where.
std::vector<std::string> differencesBetween(const Round& got, const Round& expected,
                                            const std::string& where) {
  std::vector<std::string> found;
  for (size_t i = 0; i < 4; ++i) {
    const std::string d = differenceBetween(got.cosim[i], expected.cosim[i]);
    if (!d.empty()) {
      found.push_back(where + ", co-simulation with radiation " +
                      (kRadiations[i] ? std::to_string(*kRadiations[i]) : "default") + ": " + d);
    }
  }
  const std::string d = differenceBetween(got.sweep, expected.sweep);
  if (!d.empty()) found.push_back(where + ", derivative sweep: " + d);
  return found;
}

// The lines of a text, sorted: threads interleave whole lines, never parts.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

class ThreadsTest : public FmuHarness {};

TEST_F(ThreadsTest, InstancesOnParallelThreadsRepeatTheSequentialRunBitForBit) {
  const int steps = experimentSteps();
  Host mainHost;
  Round reference;
  const std::string referenceOutput =
      vux_test::stdoutOf([&] { reference = sequentialReference(*fmi, mainHost, steps); });
  for (const Trace& trace : reference.cosim) {
    ASSERT_EQ(trace.worst, fmi2OK);
    ASSERT_EQ(trace.values.size(), static_cast<size_t>(2 * steps));
  }
  ASSERT_EQ(reference.sweep.worst, fmi2OK);
  // The radiation reaches the outputs: the four references differ.
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_NE(differenceBetween(reference.cosim[i], reference.cosim[0]), "") << "case " << i;
  }
  EXPECT_TRUE(mainHost.log.messages.empty());

  // Heap in use whenever every thread has ended a round, its instances freed.
  std::vector<size_t> heapAfterRound;
  vux_test::ThreadBarrier roundEnd(
      kThreads, [&] { heapAfterRound.push_back(vux_test::heapAndMappingsInUse()); });
  // Each thread compares its rounds as it goes, keeping only what differs,
  // so that the test's own memory stays flat too.
  std::vector<std::vector<std::string>> differences(kThreads);
  std::vector<int> roundsRun(kThreads);
  std::vector<Host> hosts(kThreads);
  const std::string output = vux_test::stdoutOf([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int r = 0; r < kRounds; ++r) {
          const std::vector<std::string> found =
              differencesBetween(interleavedRound(*fmi, hosts[t], steps), reference,
                                 "thread " + std::to_string(t) + ", round " + std::to_string(r));
          differences[t].insert(differences[t].end(), found.begin(), found.end());
          ++roundsRun[t];
          roundEnd.arrive_and_wait();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  });

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(roundsRun[t], kRounds);
    EXPECT_EQ(differences[t], std::vector<std::string>{}) << "thread " << t;
    EXPECT_TRUE(hosts[t].log.messages.empty()) << "thread " << t;
  }
  EXPECT_EQ(hostBlocks.load(), 0);

  // What the run time printed: every round's set-up messages once per round
  // and thread, each line whole.
  std::string expectedOutput;
  for (int n = 0; n < kThreads * kRounds; ++n) expectedOutput += referenceOutput;
  EXPECT_EQ(sortedLines(output), sortedLines(expectedOutput));

  // Allocators keep caches per thread; after the first rounds the footprint
  // may only wobble.
  ASSERT_EQ(heapAfterRound.size(), static_cast<size_t>(kRounds));
  if (!RUNNING_ON_VALGRIND) {
    EXPECT_LT(heapAfterRound.back(), heapAfterRound[1] + 256 * 1024)
        << "heap " << heapAfterRound[1] << " -> " << heapAfterRound.back();
  }
}

// A host may create an instance on one thread and hand it to others between
// calls; the calls themselves it serializes.
TEST_F(ThreadsTest, AnInstanceMovedBetweenThreadsGivesTheSameResults) {
  const int steps = experimentSteps();
  Host host;
  CosimRun alone(*fmi, 80.0);
  DerivativeSweep sweepAlone(*fmi);
  vux_test::stdoutOf([&] {
    alone.start(host);
    alone.steps(0, steps);
    alone.finish();
    sweepAlone.start(host);
    sweepAlone.points(0, steps);
    sweepAlone.finish();
  });

  CosimRun moved(*fmi, 80.0);
  DerivativeSweep sweepMoved(*fmi);
  const auto onThread = [](auto&& work) { std::thread(work).join(); };
  vux_test::stdoutOf([&] {
    onThread([&] {
      moved.start(host);
      sweepMoved.start(host);
    });
    onThread([&] {
      moved.steps(0, steps / 2);
      sweepMoved.points(0, steps / 2);
    });
    // Another thread's instance in between, on the thread that goes on.
    onThread([&] {
      CosimRun other(*fmi, 500.0);
      other.start(host);
      other.steps(0, 3);
      moved.steps(steps / 2, steps);
      other.finish();
      sweepMoved.points(steps / 2, steps);
    });
    onThread([&] {
      moved.finish();
      sweepMoved.finish();
    });
  });

  EXPECT_EQ(differenceBetween(moved.trace(), alone.trace()), "");
  EXPECT_EQ(differenceBetween(sweepMoved.trace(), sweepAlone.trace()), "");
  EXPECT_TRUE(host.log.messages.empty());
  EXPECT_EQ(hostBlocks.load(), 0);
}

// A range assertion that instances on several threads violate at the same
// moment is still reported once in the life of the process.
TEST_F(ThreadsTest, ARangeAssertionViolatedOnManyThreadsIsReportedOnce) {
  constexpr fmi2ValueReference kWallStart = NUMBER_OF_REAL_VARS + RP_Paroi3_T0;
  const fmi2String warningsOnly[] = {"logStatusWarning"};
  const double below = -1.0;
  std::vector<Host> hosts(kThreads);
  std::vector<fmi2Status> results(kThreads, fmi2Fatal);
  vux_test::ThreadBarrier ready(kThreads);
  const std::string output = vux_test::stdoutOf([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        fmi2Component c = fmi->Instantiate("collector", fmi2ModelExchange, kGuid, "",
                                           &hosts[t].callbacks, fmi2False, fmi2False);
        if (c != nullptr) {
          fmi->SetDebugLogging(c, fmi2True, 1, warningsOnly);
          fmi->SetReal(c, &kWallStart, 1, &below);
          fmi->EnterInitializationMode(c);
        }
        ready.arrive_and_wait();
        if (c == nullptr) return;
        results[t] = fmi->ExitInitializationMode(c);
        fmi->FreeInstance(c);
      });
    }
    for (std::thread& thread : threads) thread.join();
  });

  std::vector<vux_host::LoggedMessage> sent;
  for (const Host& host : hosts) {
    sent.insert(sent.end(), host.log.messages.begin(), host.log.messages.end());
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], fmi2OK) << "thread " << t;
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, fmi2Warning);
  EXPECT_EQ(sent[0].category, "logStatusWarning");
  EXPECT_EQ(sent[0].text,
            "/home/modeller/models/Vastrel 3.2/Thermal/HeatTransfer/HeatExchangerWall:12: The "
            "following assertion has been violated at time 0.000000\nParoi3.T0 >= 0.0");
  EXPECT_EQ(output,
            "assert            | warning | Variable violating min constraint: 0.0 <= Paroi3.T0, "
            "has value: -1\n");
}

// The right-hand side fails only when CVODE calls it: the wall's heat
// capacity drops to zero inside the integrator, so that a step fails at its
// start. The model's own callbacks are taken before any thread starts.
const ModelCallbacks* modelCallbacks = nullptr;

int odeFailingInTheIntegrator(SimulationData* data, ThreadData* threadData) {
  if (threadData->currentErrorStage == ERROR_INTEGRATOR) {
    data->simulationState->realParameters[RP_Paroi3_cpw] = 0.0;
  }
  return modelCallbacks->functionODE(data, threadData);
}

// A co-simulation instance with CVODE: its set-up logs on the solver's
// stream; with `failing` its first step fails in the integrator, which
// reports that on standard output too.
fmi2Status cvodeRound(const Fmi2Api& fmi, Host& host, bool failing) {
  const std::string resources = vux_test::fileUri(vux_test::builtResourcesDirectory());
  fmi2Component c = fmi.Instantiate("collector", fmi2CoSimulation, PLENWICK_CORRINDEL_GUID,
                                    resources.c_str(), &host.callbacks, fmi2False, fmi2False);
  if (c == nullptr) return fmi2Fatal;
  fmi2Status status = fmi.EnterInitializationMode(c);
  if (status == fmi2OK) status = fmi.ExitInitializationMode(c);
  if (failing && status == fmi2OK) {
    SimulationData* data = vux_test::instanceOf(c)->simulationData;
    const ModelCallbacks* own = data->callbacks;
    ModelCallbacks patched = *own;
    patched.functionODE = odeFailingInTheIntegrator;
    data->callbacks = &patched;
    status = fmi.DoStep(c, 0.0, kStepSize, fmi2True);
    data->callbacks = const_cast<ModelCallbacks*>(own);
  }
  fmi.FreeInstance(c);
  return status;
}

// Threads whose steps fail beside threads that only log: every line of
// standard output is one whole message, the integrator's report included.
TEST_F(ThreadsTest, FailingStepsBesideLoggingThreadsPrintOnlyWholeLines) {
  const int rounds = RUNNING_ON_VALGRIND ? 3 : 25;
  const std::string report = "fmi2DoStep: ##CVODE## -8 error occurred at time = 0.";
  Host mainHost;
  {
    fmi2Component c = nullptr;
    vux_test::stdoutOf([&] { c = instantiate(fmi2CoSimulation, fmi2False); });
    ASSERT_NE(c, nullptr);
    modelCallbacks = vux_test::instanceOf(c)->simulationData->callbacks;
    freeInstance(c);
  }
  fmi2Status failed = fmi2OK;
  fmi2Status logged = fmi2Error;
  // CVODE reports the failure on standard error in its own words.
  vux_test::CapturedStderr cvodeErrors;
  const std::string reference = vux_test::stdoutOf([&] {
    failed = cvodeRound(*fmi, mainHost, true);
    logged = cvodeRound(*fmi, mainHost, false);
  });
  ASSERT_EQ(failed, fmi2Fatal);
  ASSERT_EQ(logged, fmi2OK);
  // Every line the two rounds print; the report is one of them.
  const std::vector<std::string> referenceLines = sortedLines(reference);
  ASSERT_TRUE(std::binary_search(referenceLines.begin(), referenceLines.end(), report))
      << reference;

  std::vector<Host> hosts(kThreads);
  std::vector<int> unexpected(kThreads, 0);
  vux_test::ThreadBarrier start(kThreads);
  const std::string output = vux_test::stdoutOf([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const bool failing = t % 2 == 0;
        start.arrive_and_wait();
        for (int r = 0; r < rounds; ++r) {
          if (cvodeRound(*fmi, hosts[t], failing) != (failing ? fmi2Fatal : fmi2OK)) {
            ++unexpected[t];
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
  cvodeErrors.finish();

  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(unexpected[t], 0) << "thread " << t;
  const std::vector<std::string> lines = sortedLines(output);
  std::vector<std::string> broken;
  for (const std::string& line : lines) {
    if (!std::binary_search(referenceLines.begin(), referenceLines.end(), line)) {
      broken.push_back(line);
    }
  }
  EXPECT_EQ(broken, std::vector<std::string>{});
  EXPECT_EQ(std::count(lines.begin(), lines.end(), report), kThreads / 2 * rounds);
  EXPECT_FALSE(output.empty() || output.back() != '\n');
  EXPECT_EQ(hostBlocks.load(), 0);
}

// The zero-crossing tolerance follows each instance's own experiment: what a
// later instance's initialization sets does not change an earlier one's.
TEST_F(ThreadsTest, EveryInstanceKeepsTheZeroCrossingToleranceOfItsExperiment) {
  struct Case {
    double tolerance;
    double zeroCrossingTolerance;
  };
  const Case cases[] = {{1e-6, 1e-6 * 1e-4}, {1e-3, 1e-3 * 1e-4}, {0.0, 1e-12 * 1e-4}};
  std::vector<fmi2Component> instances;
  for (const Case& c : cases) {
    fmi2Component instance = instantiate(fmi2ModelExchange, fmi2False, "");
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(fmi->SetupExperiment(instance, fmi2True, c.tolerance, 0.0, fmi2False, 0.0), fmi2OK);
    instances.push_back(instance);
  }
  std::thread([&] { ASSERT_EQ(fmi->EnterInitializationMode(instances[0]), fmi2OK); }).join();
  for (size_t i = 1; i < instances.size(); ++i) {
    ASSERT_EQ(fmi->EnterInitializationMode(instances[i]), fmi2OK);
  }
  for (size_t i = 0; i < instances.size(); ++i) {
    EXPECT_EQ(vux_test::instanceOf(instances[i])->zeroCrossingTolerance,
              cases[i].zeroCrossingTolerance)
        << "tolerance " << cases[i].tolerance;
  }
}

}  // namespace
