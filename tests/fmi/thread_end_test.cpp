// Hosts end their threads and unload the library on their own schedule: a
// clean-up at thread end that still calls the library, worker threads that
// outlive one load of it and serve the next. Neither may crash, fail a call
// or leave a thread's working memory behind.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include "model/Plenwick_Corrindel_variables.h"
#include "tests/support/capture.h"
#include "tests/support/fmu_harness.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/thread_barrier.h"
#include "tools/dl_compat.h"
#include "tools/fmu_loader.h"

namespace {

using vux_host::Fmi2Api;

constexpr double kStepSize = 87.6;
constexpr fmi2ValueReference kOutputs[] = {RV_Tout, RV_heatFlow};
// A thread's working memory starts at 2 MiB; less than that in all is the
// allocator's own wobble.
constexpr size_t kWobble = 512 * 1024;

// The default experiment (0 s to 43800 s) has 500 steps; under valgrind,
// many times slower, the experiments are cut short.
int experimentSteps() { return RUNNING_ON_VALGRIND ? 20 : 500; }

// One thread's side of a host: its own logger and message log.
struct Host {
  vux_host::MessageLog log;
  fmi2CallbackFunctions callbacks = vux_host::makeCallbacks(&log);
};

// A co-simulation instance with the built resources (CVODE), initialized
// and ready for its first step; null when refused. `worst` keeps the worst
// status any call answered, a refusal counting as fmi2Fatal.
fmi2Component startExperiment(const Fmi2Api& fmi, Host& host, fmi2Status& worst) {
  const std::string resources = vux_test::fileUri(vux_test::builtResourcesDirectory());
  fmi2Component c = fmi.Instantiate("collector", fmi2CoSimulation, PLENWICK_CORRINDEL_GUID,
                                    resources.c_str(), &host.callbacks, fmi2False, fmi2False);
  if (c == nullptr) {
    worst = fmi2Fatal;
    return nullptr;
  }
  const auto note = [&](fmi2Status status) { worst = std::max(worst, status); };
  note(fmi.SetupExperiment(c, fmi2True, 1e-6, 0.0, fmi2False, 0.0));
  note(fmi.EnterInitializationMode(c));
  note(fmi.ExitInitializationMode(c));
  return c;
}

// Steps from..to of the experiment, reading the outputs after each.
void runSteps(const Fmi2Api& fmi, fmi2Component c, int from, int to, fmi2Status& worst) {
  if (c == nullptr) return;
  for (int k = from; k < to; ++k) {
    worst = std::max(worst, fmi.DoStep(c, k * kStepSize, kStepSize, fmi2True));
    double outputs[2] = {};
    worst = std::max(worst, fmi.GetReal(c, kOutputs, 2, outputs));
  }
}

// ---------------------------------------------------------------------------
// A host's clean-up at thread end

// What one thread leaves to its clean-up, and what the clean-up saw.
struct ThreadEnd {
  const Fmi2Api* fmi = nullptr;
  Host host;
  fmi2Component stepped = nullptr;  // freed by the clean-up
  bool runsAnew = false;            // the clean-up runs an instance of its own
  bool ran = false;
  fmi2Status worst = fmi2OK;
};

// The destructor of the host's key, created after the library's keys: it
// runs after the library released what the thread held.
void cleanUpAtThreadEnd(void* value) {
  auto* end = static_cast<ThreadEnd*>(value);
  end->ran = true;
  if (end->stepped != nullptr) {
    end->fmi->FreeInstance(end->stepped);
    end->stepped = nullptr;
  }
  if (end->runsAnew) {
    fmi2Component c = startExperiment(*end->fmi, end->host, end->worst);
    runSteps(*end->fmi, c, 0, 1, end->worst);
    if (c != nullptr) end->fmi->FreeInstance(c);
  }
}

class ThreadEndTest : public vux_test::FmuHarness {};

TEST_F(ThreadEndTest, AHostsCleanUpAtThreadEndMayStillCallTheLibrary) {
  // The library's keys exist before the host's, and the process's first
  // instance has set up what every later one shares.
  fmi2Component first = nullptr;
  vux_test::stdoutOf([&] { first = instantiate(fmi2CoSimulation, fmi2False); });
  ASSERT_NE(first, nullptr);
  freeInstance(first);
  pthread_key_t hostKey;
  ASSERT_EQ(pthread_key_create(&hostKey, cleanUpAtThreadEnd), 0);

  struct Case {
    const char* what;
    bool ownInstance;  // made on the thread and freed by its clean-up
    bool runsAnew;
  };
  const Case cases[] = {
      {"frees the instance the thread stepped", true, false},
      {"runs an instance anew after stepping the main thread's", false, true},
      {"frees the thread's instance, then runs one anew", true, true},
  };
  constexpr int kThreadsPerCase = 4;
  constexpr size_t kCases = sizeof cases / sizeof cases[0];
  std::vector<ThreadEnd> ends(kCases * kThreadsPerCase);
  std::vector<fmi2Component> mainInstances;
  const int steps = experimentSteps();

  size_t heapBefore = 0;
  size_t heapAfter = 0;
  vux_test::stdoutOf([&] {
    heapBefore = vux_test::heapAndMappingsInUse();
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ends.size(); ++i) {
      const Case& c = cases[i / kThreadsPerCase];
      ThreadEnd& end = ends[i];
      end.fmi = fmi;
      end.runsAnew = c.runsAnew;
      fmi2Component theMainThreads = nullptr;
      if (!c.ownInstance) {
        theMainThreads = startExperiment(*fmi, end.host, end.worst);
        mainInstances.push_back(theMainThreads);
      }
      threads.emplace_back([&end, &c, theMainThreads, steps, hostKey] {
        fmi2Component instance =
            c.ownInstance ? startExperiment(*end.fmi, end.host, end.worst) : theMainThreads;
        runSteps(*end.fmi, instance, 0, steps, end.worst);
        if (c.ownInstance) end.stepped = instance;
        pthread_setspecific(hostKey, &end);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (fmi2Component c : mainInstances) {
      if (c != nullptr) fmi->FreeInstance(c);
    }
    heapAfter = vux_test::heapAndMappingsInUse();
  });
  pthread_key_delete(hostKey);

  for (size_t i = 0; i < ends.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i / kThreadsPerCase].what) + ", thread " + std::to_string(i));
    EXPECT_TRUE(ends[i].ran);
    EXPECT_EQ(ends[i].worst, fmi2OK);
    EXPECT_EQ(ends[i].stepped, nullptr);
    EXPECT_TRUE(ends[i].host.log.messages.empty());
  }
  // valgrind's allocator keeps no counters; its leak check looks instead.
  if (!RUNNING_ON_VALGRIND) {
    EXPECT_LT(heapAfter, heapBefore + kWobble) << "heap " << heapBefore << " -> " << heapAfter;
  }
}

// ---------------------------------------------------------------------------
// Unloading under live threads

// A host with a pool of worker threads that loads and unloads the library
// again and again: each load the main thread makes and initializes the
// instances, the workers run the default experiment on them, the main
// thread frees them and unloads. The workers end after the last unload.
TEST(UnloadTest, UnloadingReleasesTheMemoryOfThreadsThatLiveOn) {
  const std::string library = VUX_LIBRARY_PATH;
  if (dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr) {
    GTEST_SKIP() << "the library is already loaded by this process";
  }
  constexpr int kWorkers = 4;
  // The dynamic loader and the allocator settle over the first loads.
  constexpr int kWarmUp = 5;
  const int loads = RUNNING_ON_VALGRIND ? 3 : 50;
  const int steps = experimentSteps();

  std::vector<Host> hosts(kWorkers);
  std::vector<fmi2Component> instances(kWorkers);
  std::vector<fmi2Status> worst(kWorkers, fmi2OK);
  std::vector<int> experiments(kWorkers, 0);
  const Fmi2Api* fmi = nullptr;
  std::string openError;
  int stillLoaded = 0;
  std::vector<size_t> heapAfterUnload;
  // Instances ready, experiments done, and at the end the library gone.
  vux_test::ThreadBarrier meet(kWorkers + 1);

  vux_test::stdoutOf([&] {
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        for (int load = 0; load < loads; ++load) {
          meet.arrive_and_wait();
          if (fmi != nullptr && instances[w] != nullptr) {
            runSteps(*fmi, instances[w], 0, steps, worst[w]);
            ++experiments[w];
          }
          meet.arrive_and_wait();
        }
        meet.arrive_and_wait();
      });
    }
    for (int load = 0; load < loads; ++load) {
      vux_host::FmuLibrary fmu;
      if (fmu.open(library)) {
        fmi = &fmu.api();
        for (int w = 0; w < kWorkers; ++w) instances[w] = startExperiment(*fmi, hosts[w], worst[w]);
      } else {
        openError = fmu.error();
      }
      meet.arrive_and_wait();
      meet.arrive_and_wait();
      if (fmi != nullptr) {
        for (fmi2Component& c : instances) {
          if (c != nullptr) fmi->FreeInstance(c);
          c = nullptr;
        }
      }
      fmi = nullptr;
      fmu.close();
      if (dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr) ++stillLoaded;
      heapAfterUnload.push_back(vux_test::heapAndMappingsInUse());
    }
    meet.arrive_and_wait();
    for (std::thread& worker : workers) worker.join();
  });

  EXPECT_EQ(openError, "");
  EXPECT_EQ(stillLoaded, 0);
  for (int w = 0; w < kWorkers; ++w) {
    EXPECT_EQ(experiments[w], loads) << "worker " << w;
    EXPECT_EQ(worst[w], fmi2OK) << "worker " << w;
    EXPECT_TRUE(hosts[w].log.messages.empty()) << "worker " << w;
  }
  ASSERT_EQ(heapAfterUnload.size(), static_cast<size_t>(loads));
  // valgrind's allocator keeps no counters; its leak check looks instead.
  // On Windows every load's own winpthreads keeps some kilobytes, well below
  // the wobble over these loads.
  if (!RUNNING_ON_VALGRIND) {
    EXPECT_LT(heapAfterUnload.back(), heapAfterUnload[kWarmUp] + kWobble)
        << "heap after unload " << ::testing::PrintToString(heapAfterUnload);
  }
}

}  // namespace
