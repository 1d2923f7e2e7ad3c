// Random but well-typed host calls from a fixed seed: every entry point in
// every state, with bad value references, missing arrays, wrong counts,
// extreme values, both kinds, logging on and off, snapshots and resets in
// between. Every call must answer with a status within a bounded time, leave
// each instance in a state of its kind and send only the messages its
// categories let through; every instance, in whatever state, must still be
// freed with nothing of the host's memory kept.
//
// VUX_FUZZ_CALLS sets the number of calls per kind, VUX_FUZZ_SEED the seed;
// VUX_FUZZ_TRACE=1 prints every call on standard error before it is made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "fmi/fmu_instance.h"
#include "model/Plenwick_Corrindel_descriptors.h"
#include "tests/support/capture.h"
#include "tests/support/fmu_harness.h"
#include "util/file_util.h"
#include "util/log_stream.h"

namespace {

namespace fs = std::filesystem;
using vux_test::FmuHarness;
using vux_test::instanceOf;

constexpr long kDefaultCallsPerKind = 5000;
constexpr uint64_t kDefaultSeed = 0x5eed2024;
// Far above what a sequence takes even under valgrind; a call that does not
// come back within it hangs.
constexpr auto kSequenceBound = std::chrono::seconds(120);
// Counts the random calls between the opening instantiations and the final releases, which come on
// top.
constexpr size_t kLongestSequence = 80;
// Bounds the instances added in the middle of a sequence, so that the sequence can mix calls to
// several of them.
constexpr size_t kMostInstances = 3;

// Base 0 lets the text choose its own base: "16", "0x10" and "020" all give 16. Unset or empty
// text gives the fallback, but text that is no number gives 0.
long numberFromEnvironment(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtol(text, nullptr, 0);
}

// SplitMix64: the same numbers from the same seed on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Each draw moves the state on, so adding, removing or reordering a draw anywhere in the fuzzer
  // changes all that follows from the same seed. The sums and products wrap around, which is
  // defined for unsigned numbers.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The range is 0 to n - 1. n must not be 0, which would divide by zero.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  // True for p of the 100 equally likely values: 0 gives false throughout, 100 gives true. One
  // number is drawn in either case.
  bool percent(unsigned p) { return below(100) < p; }
  template <class T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  uint64_t state_;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
// Signed zeros, the smallest subnormal, a value just below the smallest normal number, the largest
// finite ones, infinities and NaN. 43800 and 87.6 also serve below as the stop time and as a step
// size.
constexpr double kExtremes[] = {0.0,  -0.0,  1.0,  -1.0,  300.0, 1e-300, -1e-300, kTiny,   2.2e-308,
                                kMax, -kMax, kInf, -kInf, kNaN,  1e20,   -1e20,   43800.0, 87.6};

// Six times in ten an extreme, otherwise a number from -1000 to 1000 in steps of 0.001: a draw of
// 1500000 becomes (1500000 - 1000000) / 1000 = 500.
double anyReal(Random& r) {
  if (r.percent(60)) return r.pick(kExtremes);
  return (static_cast<double>(r.below(2000001)) - 1000000.0) / 1000.0;
}

// A time a host might pass: mostly near the model's own, sometimes absurd.
double anyTime(Random& r, double now) {
  // The offset is -10, 0, 10, 20 or 30, so one in five of these times lies before the present one.
  if (r.percent(70)) return now + static_cast<double>(r.below(5)) * 10.0 - 10.0;
  return anyReal(r);
}

// The count must be at least 1, because 0 cannot be drawn from. One time in five the reference
// comes from the edge of the range: count - 1 is the last valid one, the others listed next to it
// lie past the end.
fmi2ValueReference anyReference(Random& r, fmi2ValueReference count) {
  if (r.percent(80)) return static_cast<fmi2ValueReference>(r.below(count));
  const fmi2ValueReference odd[] = {count - 1, count, count + 1, count + 2, 1000, UINT_MAX};
  return r.pick(odd);
}

const char* const kCategoryNames[] = {
    "logEvents",
    "logSingularLinearSystems",
    "logNonlinearSystems",
    "logDynamicStateSelection",
    "logStatusWarning",
    "logStatusDiscard",
    "logStatusError",
    "logStatusFatal",
    "logStatusPending",
    "logAll",
    "logFmi2Call",
    "logNoSuchCategory",
    "LOGALL",
    "",
};

// The states are single bits, so a set of them is their union and checkState can test membership
// with one AND. Event and continuous-time mode belong to model exchange alone, the completed step
// to co-simulation.
constexpr int32_t kModelExchangeStates =
    model_state_instantiated | model_state_initialization_mode | model_state_me_event_mode |
    model_state_me_continuous_time_mode | model_state_terminated | model_state_error;
constexpr int32_t kCoSimulationStates = model_state_instantiated | model_state_initialization_mode |
                                        model_state_cs_step_complete | model_state_terminated |
                                        model_state_error;

// Watches one sequence at a time: when a sequence does not end within the
// bound, prints its calls so far and ends the process.
class Watchdog {
 public:
  // The descriptor is borrowed from the test fixture, which also closes it, so it must stay open
  // as long as the watchdog lives.
  explicit Watchdog(int stderrCopy) : stderr_(stderrCopy), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      // The lock has to be given up before join: the thread needs the mutex to return from its
      // wait and see stop_, and would otherwise never end.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void start() {
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.clear();
    deadline_ = std::chrono::steady_clock::now() + kSequenceBound;
    armed_ = true;
    // Wakes the thread from its wait without a deadline, in which it stays while nothing is armed.
    wake_.notify_all();
  }
  void stopWatching() {
    std::lock_guard<std::mutex> lock(mutex_);
    // No wake-up is needed: a thread still waiting for the old deadline checks armed_ when it
    // comes back.
    armed_ = false;
  }
  // Called before the entry point itself, so that the last line of the trace names the call that
  // hangs.
  void record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.push_back(call);
  }
  std::string trace() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const std::string& call : trace_) text += "  " + call + "\n";
    return text;
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      // The loop returns to this test after each wake-up, so a spurious one does no harm.
      if (!armed_) {
        wake_.wait(lock);
        continue;
      }
      // The wait can run out just as the next sequence starts and moves the deadline. Comparing
      // the clock with the current deadline_ keeps such a late timeout from ending a sequence that
      // has only begun.
      if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ && !stop_ &&
          std::chrono::steady_clock::now() >= deadline_) {
        std::string text = "call sequence did not end within the bound; its calls:\n";
        // The trace is put together here again because the mutex is already held, and trace()
        // would lock it a second time.
        for (const std::string& call : trace_) text += "  " + call + "\n";
        if (write(stderr_, text.data(), text.size()) < 0) {
          // Nothing more to tell.
        }
        // The hanging call occupies the test's own thread and cannot be interrupted from here, so
        // the whole process has to end.
        std::abort();
      }
    }
  }

  int stderr_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::string> trace_;
  std::chrono::steady_clock::time_point deadline_{};
  bool armed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// One instance of a sequence and the snapshots taken from it.
struct Live {
  // Set to the handle that fmi2Instantiate returned; addInstance stores no entry when that handle
  // is null.
  fmi2Component c;
  fmi2Type kind;
  // Messages are matched to their instance by this name, so two live instances must not share one.
  std::string name;
  // Handles not yet freed. They have to go before the instance does, which release() sees to.
  std::vector<fmi2FMUstate> snapshots;
};

std::string printed(const char* fmt, ...) VUX_PRINTF(1, 2);
std::string printed(const char* fmt, ...) {
  // Longer text is cut at 511 characters, which affects only the trace and the reports.
  char text[512];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

class CallSequenceFuzzTest : public FmuHarness, public ::testing::WithParamInterface<fmi2Type> {
 protected:
  void SetUp() override {
    FmuHarness::SetUp();
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/vux_fuzz_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    // Explicit Euler by the settings, and settings that name no method.
    fs::create_directories(directory_ / "euler");
    fs::create_directories(directory_ / "none");
    // The temporary stream is destroyed at the end of the statement, which writes the file out and
    // closes it before an instance can read it.
    std::ofstream(directory_ / "euler" / "Plenwick_Corrindel_flags.json")
        << "{\n  \"s\" : \"euler\"\n}\n";
    std::ofstream(directory_ / "none" / "Plenwick_Corrindel_flags.json")
        << "{\n  \"s\" : \"Cvode\"\n}\n";
    // Good settings, settings that name an unknown method, no location and one that is no file:
    // addInstance expects an instance from each of them. Entry 0 is also the location used for
    // refused instantiations, so it must stay the ordinary one.
    locations_ = {resourcesUri(), vux_test::fileUri((directory_ / "euler").string()),
                  vux_test::fileUri((directory_ / "none").string()), "", "http://example.org/"};
    // Duplicated before any output is captured, so that the watchdog and the trace still reach the
    // real standard error during a sequence.
    stderrCopy_ = dup(2);
  }

  void TearDown() override {
    FmuHarness::TearDown();
    fs::remove_all(directory_);
    // Still -1 when SetUp gave up before the descriptor was duplicated.
    if (stderrCopy_ >= 0) close(stderrCopy_);
  }

  // Runs sequences until the budget of calls is spent; returns the calls made.
  long campaign(fmi2Type kind, long budget, uint64_t seed) {
    // One generator serves the whole campaign, so sequence 7 can be repeated only by running
    // sequences 0 to 6 before it with the same seed.
    Random r(seed);
    Watchdog watchdog(stderrCopy_);
    trace_ = numberFromEnvironment("VUX_FUZZ_TRACE", 0) != 0;
    calls_ = 0;
    int reported = 0;
    // The budget is checked between sequences, and a sequence once begun runs to its end, so the
    // number of calls made can exceed it.
    for (int sequence = 0; calls_ < budget; ++sequence) {
      problems_.clear();
      watchdog.start();
      // Has to be set before runSequence, since note() uses the pointer without a test.
      watchdog_ = &watchdog;
      const size_t length = 1 + r.below(kLongestSequence);
      {
        // The captures end with this block, before a failure is reported, so the report itself is
        // not swallowed.
        vux_test::CapturedStdout out;
        vux_test::CapturedStderr err;
        runSequence(r, kind, length);
      }
      watchdog.stopWatching();
      // At most five sequences are reported in one campaign. Later ones still run and count
      // towards the budget, but their problems are dropped.
      if (!problems_.empty() && reported < 5) {
        ++reported;
        std::string text;
        for (const std::string& p : problems_) text += "  " + p + "\n";
        ADD_FAILURE() << "sequence " << sequence << " (seed " << seed << "):\n"
                      << text << "calls:\n"
                      << watchdog.trace();
      }
    }
    // The watchdog is a local object, so the pointer must not outlast this function.
    watchdog_ = nullptr;
    return calls_;
  }

 private:
  // Each call is noted just before it is made. This is also what spends the budget, so an entry
  // point called without a note would not count.
  void note(const std::string& call) {
    ++calls_;
    watchdog_->record(call);
    if (trace_) {
      const std::string line = call + "\n";
      // When writing fails the trace is switched off and the test goes on without it.
      if (write(stderrCopy_, line.data(), line.size()) < 0) trace_ = false;
    }
  }

  void problem(const std::string& what) {
    // Caps the list of one sequence, as a single fault can show up again after each later call.
    if (problems_.size() < 20) problems_.push_back(what);
  }

  // The pointer returned leads into instances_ and is good only until the next instance is added
  // or removed. Null means that the instantiation failed, which has been noted as a problem by
  // then.
  Live* addInstance(Random& r, fmi2Type kind) {
    Live live{nullptr, kind, printed("fuzz%d", nextName_++), {}};
    const std::string& location = locations_[r.below(locations_.size())];
    const fmi2Boolean loggingOn = r.percent(50) ? fmi2True : fmi2False;
    note(printed("fmi2Instantiate(%s, %s, \"%s\", loggingOn=%d)", live.name.c_str(),
                 kind == fmi2ModelExchange ? "ME" : "CS", location.c_str(), loggingOn));
    live.c = fmi->Instantiate(live.name.c_str(), kind, kGuid, location.c_str(), &callbacks,
                              fmi2False, loggingOn);
    // With logging off, a successful instantiation must be silent. With logging on, the messages
    // are thrown away unchecked.
    for (const vux_host::LoggedMessage& m : log.messages) {
      if (!loggingOn) problem("fmi2Instantiate without logging sent \"" + m.text + "\"");
    }
    // The log is emptied after each step so that the next check sees only the messages of its own
    // call.
    log.clear();
    if (live.c == nullptr) {
      problem("fmi2Instantiate refused a valid instantiation");
      return nullptr;
    }
    instances_.push_back(live);
    checkState(instances_.back(), "fmi2Instantiate");
    return &instances_.back();
  }

  // Instantiations a host gets wrong: no instance and only the early error.
  void refusedInstantiation(Random& r, fmi2Type kind) {
    // Changed in a copy, since the harness's own callbacks are used again for the valid instances.
    fmi2CallbackFunctions broken = callbacks;
    const char* name = "fuzzRefused";
    const char* guid = kGuid;
    switch (r.below(4)) {
      case 0:
        name = nullptr;
        break;
      case 1:
        name = "";
        break;
      case 2:
        guid = "{00000000-0000-0000-0000-000000000000}";
        break;
      default:
        broken.freeMemory = nullptr;
        break;
    }
    note(printed("fmi2Instantiate(refused: %s, %s)", name == nullptr ? "no name" : name,
                 broken.freeMemory == nullptr ? "no freeMemory" : guid));
    // Logging is requested here, yet exactly one message is expected: status fmi2Error under the
    // category "error".
    fmi2Component c =
        fmi->Instantiate(name, kind, guid, locations_[0].c_str(), &broken, fmi2False, fmi2True);
    if (c != nullptr) {
      problem("a wrong instantiation gave an instance");
      fmi->FreeInstance(c);
    }
    if (log.messages.size() != 1 || log.messages[0].category != "error" ||
        log.messages[0].status != fmi2Error) {
      problem(printed("a refused instantiation sent %zu messages", log.messages.size()));
    }
    log.clear();
  }

  void checkState(const Live& live, const char* function) {
    const int32_t state = instanceOf(live.c)->state;
    const int32_t allowed =
        live.kind == fmi2ModelExchange ? kModelExchangeStates : kCoSimulationStates;
    // Clearing the lowest set bit must leave nothing, which holds for a single bit: 4 & 3 is 0,
    // while 6 & 5 is 4 and would mean two states at once. Zero is caught by the first test.
    if (state == 0 || (state & (state - 1)) != 0 || (state & allowed) == 0) {
      problem(printed("after %s %s is in state %d", function, live.name.c_str(), state));
    }
  }

  // Every message of the last call came from a live instance under a
  // category that was on (or is the answer to an unknown category).
  void checkMessages(const char* function, const std::vector<std::vector<int32_t>>& before) {
    for (const vux_host::LoggedMessage& m : log.messages) {
      if (m.status < fmi2OK || m.status > fmi2Pending) {
        problem(printed("%s logged with status %d", function, static_cast<int>(m.status)));
      }
      // The answer to an unknown category name comes as a warning under an error category,
      // whichever categories are on, so it is left out of the checks below.
      if (m.status == fmi2Warning && m.category == "logStatusError" &&
          m.text.rfind("logging category '", 0) == 0) {
        continue;
      }
      size_t k = 0;
      while (k < instances_.size() && instances_[k].name != m.instanceName) ++k;
      // The name matched none of the live instances, so the message came from one already freed or
      // carries a wrong name.
      if (k == instances_.size()) {
        problem(std::string(function) + " logged for no live instance: " + m.text);
        continue;
      }
      size_t category = 0;
      while (category < logCategoriesNames.size() && m.category != logCategoriesNames[category]) {
        ++category;
      }
      if (category == logCategoriesNames.size()) {
        problem(std::string(function) + " logged under \"" + m.category + "\": " + m.text);
        continue;
      }
      const int32_t* now = instanceOf(instances_[k].c)->logCategories;
      // A category counts as on if it was so before or after the call, because fmi2SetDebugLogging
      // changes the flags while it runs and may log on either side of the change. The entries of
      // before follow the order of instances_.
      const auto on = [&](size_t i) {
        return (k < before.size() && before[k][i] != 0) || now[i] != 0;
      };
      // The category for all messages lets through the others as well.
      if (!on(category) && !on(static_cast<size_t>(LogCategory::all))) {
        problem(std::string(function) + " logged under " + m.category +
                ", which is off: " + m.text);
      }
    }
    log.clear();
  }

  // One call of an entry point, chosen among those the instance's state
  // allows most of the time, with arguments of the right types.
  void callOne(Random& r, fmi2Type kind) {
    // None may be left, because fmi2FreeInstance is among the random calls; then a new
    // instantiation, valid or refused, is the one thing to do.
    Live* live = instances_.empty() ? nullptr : &instances_[r.below(instances_.size())];
    if (live == nullptr || r.percent(2)) {
      if (instances_.size() < kMostInstances && r.percent(70)) {
        // Usually the kind under test, otherwise the opposite one, so that instances of both kinds
        // can be alive side by side.
        addInstance(r, r.percent(85)
                           ? kind
                           : (kind == fmi2ModelExchange ? fmi2CoSimulation : fmi2ModelExchange));
      } else {
        refusedInstantiation(r, kind);
      }
      // Ends here because addInstance may have moved the vector's storage, which would leave live
      // pointing to the old one.
      return;
    }
    // A null handle goes with a function chosen for a real instance; further down the answer to it
    // must be fmi2Error.
    fmi2Component c = r.percent(3) ? nullptr : live->c;
    const char* function = choose(r, *live);
    // Most calls are made as a careful host makes them, so that instances
    // get deep into their states; the rest bring the bad arguments.
    clean_ = r.percent(85);

    // The categories of all instances are saved before the call, because checkMessages compares
    // them with those after it.
    std::vector<std::vector<int32_t>> flags;
    for (const Live& l : instances_) {
      const int32_t* f = instanceOf(l.c)->logCategories;
      flags.emplace_back(f, f + NUMBER_OF_CATEGORIES);
    }
    // A copy, not a reference, since freeing the instance destroys the entry that holds the name.
    const std::string name = c == nullptr ? "NULL" : live->name;
    const int status = invoke(r, function, c, *live, name);
    // After a release live no longer refers to this instance, and the saved flags no longer line
    // up with instances_, so the checks below are left out.
    if (std::strcmp(function, "fmi2FreeInstance") == 0 && c != nullptr) return;
    if (status != kNoStatus && (status < fmi2OK || status > fmi2Pending)) {
      problem(printed("%s returned %d", function, status));
    }
    if (c == nullptr && status != kNoStatus && status != fmi2Error) {
      problem(printed("%s without an instance returned %d", function, status));
    }
    // All live instances are checked, not just the one called, which shows whether a call
    // disturbed another one.
    for (const Live& l : instances_) checkState(l, function);
    checkMessages(function, flags);
  }

  // Mostly a call the state allows, preferring those that lead on to the
  // next state; sometimes any call at all.
  static const char* choose(Random& r, const Live& live) {
    // These draws ignore the state and are the main way in which forbidden and unsupported calls
    // are made.
    if (r.percent(15)) return r.pick(kEntries);
    std::vector<const char*> candidates;
    const bool onward = r.percent(40);
    for (const char* function :
         onward ? std::span<const char* const>(kOnward) : std::span<const char* const>(kEntries)) {
      // The unsupported ones answer the same in every state; a reset leads
      // on only from the error state.
      const bool backwards = onward && std::strcmp(function, "fmi2Reset") == 0 &&
                             instanceOf(live.c)->state != model_state_error;
      // allowedNow also accepts a function without an entry in the call table, so the table has to
      // be asked once more to leave those out here.
      if (allowedNow(live, function) && findCallSequence(function) != nullptr && !backwards) {
        // Repeated names are kept, which gives fmi2DoStep three chances in the onward list instead
        // of one.
        candidates.push_back(function);
      }
    }
    if (candidates.empty()) return r.pick(kEntries);
    return candidates[r.below(candidates.size())];
  }

  static bool allowedNow(const Live& live, const char* function) {
    const CallSequence* entry = findCallSequence(function);
    // A function missing from the table has no rule about states and counts as allowed.
    if (entry == nullptr) return true;
    // The mask follows the kind of this instance, which may differ from the kind under test.
    const int32_t mask =
        live.kind == fmi2ModelExchange ? entry->modelExchange : entry->coSimulation;
    return (instanceOf(live.c)->state & mask) != 0;
  }

  static double modelTime(fmi2Component c) {
    // Read from the instance's own data, as there is no entry point for it; without an instance or
    // data the time is 0.
    const SimulationData* data = c != nullptr ? instanceOf(c)->simulationData : nullptr;
    return data != nullptr && data->timeSlices != nullptr ? data->timeSlices[0]->time : 0.0;
  }

  // Stands for calls that return no status, and lies outside the range of real ones so that
  // callOne can tell it apart.
  static constexpr int kNoStatus = -1000;

  // The entry points the fuzzer calls with an instance.
  static constexpr const char* kEntries[] = {
      "fmi2SetDebugLogging",
      "fmi2SetupExperiment",
      "fmi2EnterInitializationMode",
      "fmi2ExitInitializationMode",
      "fmi2Terminate",
      "fmi2Reset",
      "fmi2FreeInstance",
      "fmi2GetReal",
      "fmi2GetInteger",
      "fmi2GetBoolean",
      "fmi2GetString",
      "fmi2SetReal",
      "fmi2SetInteger",
      "fmi2SetBoolean",
      "fmi2SetString",
      "fmi2GetFMUstate",
      "fmi2SetFMUstate",
      "fmi2FreeFMUstate",
      "fmi2SerializedFMUstateSize",
      "fmi2SerializeFMUstate",
      "fmi2DeSerializeFMUstate",
      "fmi2GetDirectionalDerivative",
      "fmi2EnterEventMode",
      "fmi2NewDiscreteStates",
      "fmi2EnterContinuousTimeMode",
      "fmi2CompletedIntegratorStep",
      "fmi2SetTime",
      "fmi2SetContinuousStates",
      "fmi2GetDerivatives",
      "fmi2GetEventIndicators",
      "fmi2GetContinuousStates",
      "fmi2GetNominalsOfContinuousStates",
      "fmi2SetRealInputDerivatives",
      "fmi2GetRealOutputDerivatives",
      "fmi2DoStep",
      "fmi2CancelStep",
      "fmi2GetStatus",
      "fmi2GetRealStatus",
      "fmi2GetIntegerStatus",
      "fmi2GetBooleanStatus",
      "fmi2GetStringStatus",
      "fmi2GetTypesPlatform",
      "fmi2GetVersion",
  };

  // Calls that take an instance on to its next states, or back from the
  // error state.
  static constexpr const char* kOnward[] = {
      "fmi2EnterInitializationMode",
      "fmi2ExitInitializationMode",
      "fmi2EnterContinuousTimeMode",
      "fmi2NewDiscreteStates",
      "fmi2EnterEventMode",
      "fmi2SetTime",
      "fmi2SetContinuousStates",
      "fmi2GetDerivatives",
      "fmi2CompletedIntegratorStep",
      "fmi2DoStep",
      "fmi2DoStep",
      "fmi2DoStep",
      "fmi2Terminate",
      "fmi2Reset",
  };

  // Value references and arrays for one call: the arrays may be missing,
  // and are otherwise as long as the count says.
  struct References {
    std::vector<fmi2ValueReference> vr;
    bool vrMissing = false;
    bool valuesMissing = false;
    // Counts the references even when vrMissing is set, so a null array is passed together with a
    // count that claims entries.
    size_t n() const { return vr.size(); }
    const fmi2ValueReference* vrs() const { return vrMissing ? nullptr : vr.data(); }
    std::string text() const {
      std::string t = printed("nvr=%zu%s%s [", vr.size(), vrMissing ? " vr=NULL" : "",
                              valuesMissing ? " value=NULL" : "");
      // Six references are listed and the rest shortened to dots, which keeps a call on all
      // references readable.
      for (size_t i = 0; i < vr.size() && i < 6; ++i) t += printed("%s%u", i ? "," : "", vr[i]);
      return t + (vr.size() > 6 ? ",...]" : "]");
    }
  };

  References references(Random& r, fmi2ValueReference count) const {
    References refs;
    size_t n;
    // One time in eight no reference at all, one time in eight the full range, otherwise one to
    // eight of them.
    switch (r.below(8)) {
      case 0:
        n = 0;
        break;
      case 1:
        n = clean_ ? count : count + 2;
        break;  // every reference, and past the end
      default:
        n = 1 + r.below(8);
        break;
    }
    for (size_t i = 0; i < n; ++i) {
      // Takes the references in order as soon as n reaches count: with count 1 and n = 4 they are
      // 0, 1, 2 and 3, so some lie past the end even in a clean call. It also covers a count of 0,
      // from which nothing could be drawn.
      if (n >= count) {
        refs.vr.push_back(static_cast<fmi2ValueReference>(i));
      } else {
        // Drawn independently, so the same reference can appear twice in one call.
        refs.vr.push_back(clean_ ? static_cast<fmi2ValueReference>(r.below(count))
                                 : anyReference(r, count));
      }
    }
    refs.vrMissing = !clean_ && r.percent(30);
    refs.valuesMissing = !clean_ && r.percent(30);
    return refs;
  }

  // The value a careful host would write: the current one, a little off.
  static double nearCurrent(Random& r, fmi2Component c, fmi2ValueReference vr) {
    // Kept when there is no instance, no data, or a reference behind the variables and parameters.
    double now = 300.0;
    const SimulationData* data = c != nullptr ? instanceOf(c)->simulationData : nullptr;
    if (data != nullptr && data->timeSlices != nullptr) {
      // Real references run through the variables first and then the parameters, so a parameter's
      // index is its reference less the number of variables.
      if (vr < static_cast<fmi2ValueReference>(NUMBER_OF_REAL_VARS)) {
        now = data->timeSlices[0]->realValues[vr];
      } else if (vr <
                 static_cast<fmi2ValueReference>(NUMBER_OF_REAL_VARS + NUMBER_OF_REAL_PARAMS)) {
        now = data->simulationState->realParameters[vr - NUMBER_OF_REAL_VARS];
      }
    }
    // The factor goes from 0.90 to 1.10 in steps of 0.01: a draw of 15 turns 300 into 300 * 1.05 =
    // 315. A current value of 0 stays 0.
    return now * (1.0 + (static_cast<double>(r.below(21)) - 10.0) / 100.0);
  }

  static std::string realsText(const std::vector<double>& v) {
    std::string t = "[";
    for (size_t i = 0; i < v.size() && i < 6; ++i) t += printed("%s%g", i ? "," : "", v[i]);
    return t + (v.size() > 6 ? ",...]" : "]");
  }

  // Chosen from the list, a count can still be the right one by chance. The caller makes its array
  // exactly this long, so a wrong count does not lead past the array.
  size_t anyCount(Random& r, size_t right) const {
    const size_t counts[] = {0, 1, 2, 3, 100};
    return clean_ ? right : r.pick(counts);
  }

  int invoke(Random& r, const char* function, fmi2Component c, Live& live,
             const std::string& name) {
    // As a std::string the name is compared by its text and not by its address.
    const std::string f = function;
    // Drawn for each call, including those that have no use for it.
    const fmi2Boolean flag = r.percent(50) ? fmi2True : fmi2False;

    if (f == "fmi2GetTypesPlatform" || f == "fmi2GetVersion") {
      note(f + "()");
      const char* text = f == "fmi2GetVersion" ? fmi->GetVersion() : fmi->GetTypesPlatform();
      if (text == nullptr) problem(f + " gave no text");
      return kNoStatus;
    }
    if (f == "fmi2SetDebugLogging") {
      // Three calls in ten name no category; the others name one to four, possibly the same one
      // twice.
      const size_t n = r.percent(30) ? 0 : 1 + r.below(4);
      std::vector<fmi2String> names;
      for (size_t i = 0; i < n; ++i)
        names.push_back(!clean_ && r.percent(20) ? nullptr : r.pick(kCategoryNames));
      const bool missing = n > 0 && !clean_ && r.percent(20);
      std::string t;
      for (fmi2String s : names) t += std::string(" ") + (s == nullptr ? "NULL" : s);
      note(printed("fmi2SetDebugLogging(%s, %d, %zu%s%s)", name.c_str(), flag, n,
                   missing ? " NULL" : "", t.c_str()));
      return fmi->SetDebugLogging(c, flag, n, missing ? nullptr : names.data());
    }
    if (f == "fmi2SetupExperiment") {
      // A clean call describes the same experiment each time, from 0 to 43800. Otherwise the
      // bounds are arbitrary and may be reversed, infinite or NaN.
      const double tolerance = clean_ ? 1e-6 : anyReal(r);
      const double start = clean_ ? 0.0 : anyReal(r);
      const double stop = clean_ ? 43800.0 : anyReal(r);
      const fmi2Boolean stopDefined = r.percent(50) ? fmi2True : fmi2False;
      note(printed("fmi2SetupExperiment(%s, %d, %g, %g, %d, %g)", name.c_str(), flag, tolerance,
                   start, stopDefined, stop));
      return fmi->SetupExperiment(c, flag, tolerance, start, stopDefined, stop);
    }
    if (f == "fmi2EnterInitializationMode") {
      note(f + "(" + name + ")");
      return fmi->EnterInitializationMode(c);
    }
    if (f == "fmi2ExitInitializationMode") {
      note(f + "(" + name + ")");
      return fmi->ExitInitializationMode(c);
    }
    if (f == "fmi2Terminate") {
      note(f + "(" + name + ")");
      return fmi->Terminate(c);
    }
    if (f == "fmi2Reset") {
      note(f + "(" + name + ")");
      return fmi->Reset(c);
    }
    if (f == "fmi2FreeInstance") {
      if (c == nullptr) {
        note("fmi2FreeInstance(NULL)");
        fmi->FreeInstance(nullptr);
      } else {
        // Goes through release() so that the snapshots are freed first and the entry leaves
        // instances_.
        release(live);
      }
      return kNoStatus;
    }
    if (f == "fmi2GetReal" || f == "fmi2GetInteger" || f == "fmi2GetBoolean" ||
        f == "fmi2GetString") {
      // The number of valid references differs by type, and references() needs it to tell valid
      // ones from those past the end.
      const fmi2ValueReference count = f == "fmi2GetReal"      ? kRealReferences
                                       : f == "fmi2GetInteger" ? NUMBER_OF_INT_PARAMS
                                       : f == "fmi2GetBoolean" ? NUMBER_OF_BOOL_PARAMS
                                                               : 1;
      const References refs = references(r, count);
      note(f + "(" + name + ", " + refs.text() + ")");
      // Each buffer has one element per reference, so an array that is passed is long enough and
      // the bad case is a null one.
      std::vector<double> reals(refs.n());
      std::vector<fmi2Integer> integers(refs.n());
      std::vector<fmi2Boolean> booleans(refs.n());
      std::vector<fmi2String> strings(refs.n());
      if (f == "fmi2GetReal") {
        return fmi->GetReal(c, refs.vrs(), refs.n(), refs.valuesMissing ? nullptr : reals.data());
      }
      if (f == "fmi2GetInteger") {
        return fmi->GetInteger(c, refs.vrs(), refs.n(),
                               refs.valuesMissing ? nullptr : integers.data());
      }
      if (f == "fmi2GetBoolean") {
        return fmi->GetBoolean(c, refs.vrs(), refs.n(),
                               refs.valuesMissing ? nullptr : booleans.data());
      }
      return fmi->GetString(c, refs.vrs(), refs.n(), refs.valuesMissing ? nullptr : strings.data());
    }
    if (f == "fmi2SetReal") {
      const References refs = references(r, kRealReferences);
      std::vector<double> values(refs.n());
      for (size_t i = 0; i < values.size(); ++i) {
        // Clean values stay near the present ones, so that the model can still be solved after
        // many writes.
        values[i] = clean_ ? nearCurrent(r, c, refs.vr[i]) : anyReal(r);
      }
      note(f + "(" + name + ", " + refs.text() + ", " + realsText(values) + ")");
      return fmi->SetReal(c, refs.vrs(), refs.n(), refs.valuesMissing ? nullptr : values.data());
    }
    if (f == "fmi2SetInteger") {
      const References refs = references(r, NUMBER_OF_INT_PARAMS);
      // Integers, booleans and strings take these values in clean calls too; clean_ governs only
      // their references and arrays.
      const fmi2Integer odd[] = {0, 1, -1, 2, 1000, INT_MIN, INT_MAX};
      std::vector<fmi2Integer> values(refs.n());
      for (fmi2Integer& v : values) v = r.pick(odd);
      note(f + "(" + name + ", " + refs.text() + ")");
      return fmi->SetInteger(c, refs.vrs(), refs.n(), refs.valuesMissing ? nullptr : values.data());
    }
    if (f == "fmi2SetBoolean") {
      const References refs = references(r, NUMBER_OF_BOOL_PARAMS);
      // Includes 2 and -1, which are neither fmi2True nor fmi2False.
      const fmi2Boolean odd[] = {0, 1, 2, -1};
      std::vector<fmi2Boolean> values(refs.n());
      for (fmi2Boolean& v : values) v = r.pick(odd);
      note(f + "(" + name + ", " + refs.text() + ")");
      return fmi->SetBoolean(c, refs.vrs(), refs.n(), refs.valuesMissing ? nullptr : values.data());
    }
    if (f == "fmi2SetString") {
      const References refs = references(r, 1);
      const fmi2String odd[] = {"", "text", nullptr};
      std::vector<fmi2String> values(refs.n());
      for (fmi2String& v : values) v = r.pick(odd);
      note(f + "(" + name + ", " + refs.text() + ")");
      return fmi->SetString(c, refs.vrs(), refs.n(), refs.valuesMissing ? nullptr : values.data());
    }
    if (f == "fmi2GetFMUstate") return getSnapshot(r, c, live, name);
    if (f == "fmi2SetFMUstate") {
      // Mostly one of its own; a snapshot of another instance of the model
      // fits as well.
      const Live& from = r.percent(70) ? live : instances_[r.below(instances_.size())];
      // Null when the chosen instance has no snapshot, and in half of the other calls that are not
      // clean.
      fmi2FMUstate s = from.snapshots.empty() || (!clean_ && r.percent(50))
                           ? nullptr
                           : from.snapshots[r.below(from.snapshots.size())];
      note(printed("fmi2SetFMUstate(%s, %p)", name.c_str(), s));
      return fmi->SetFMUstate(c, s);
    }
    if (f == "fmi2FreeFMUstate") return freeSnapshot(r, c, live, name);
    if (f == "fmi2SerializedFMUstateSize") {
      size_t size = 0;
      note(f + "(" + name + ")");
      // The snapshot is null in each of these calls; only the pointer for the size varies.
      return fmi->SerializedFMUstateSize(c, nullptr, r.percent(50) ? &size : nullptr);
    }
    if (f == "fmi2SerializeFMUstate") {
      fmi2Byte bytes[16] = {};
      note(f + "(" + name + ")");
      return fmi->SerializeFMUstate(c, nullptr, bytes, sizeof bytes);
    }
    if (f == "fmi2DeSerializeFMUstate") {
      const fmi2Byte bytes[16] = {};
      fmi2FMUstate s = nullptr;
      note(f + "(" + name + ")");
      return fmi->DeSerializeFMUstate(c, bytes, sizeof bytes, &s);
    }
    if (f == "fmi2GetDirectionalDerivative") {
      // Unknowns and knowns are drawn separately, so their numbers usually differ. The seed needs
      // one entry per known and the result one per unknown.
      const References unknowns = references(r, kRealReferences);
      const References knowns = references(r, kRealReferences);
      std::vector<double> seed(knowns.n(), 1.0);
      std::vector<double> result(unknowns.n());
      note(f + "(" + name + ", " + unknowns.text() + ", " + knowns.text() + ")");
      return fmi->GetDirectionalDerivative(c, unknowns.vrs(), unknowns.n(), knowns.vrs(),
                                           knowns.n(), seed.data(), result.data());
    }
    if (f == "fmi2EnterEventMode") {
      note(f + "(" + name + ")");
      return fmi->EnterEventMode(c);
    }
    if (f == "fmi2NewDiscreteStates") {
      fmi2EventInfo info{};
      const bool missing = !clean_ && r.percent(50);
      note(f + "(" + name + (missing ? ", NULL)" : ")"));
      return fmi->NewDiscreteStates(c, missing ? nullptr : &info);
    }
    if (f == "fmi2EnterContinuousTimeMode") {
      note(f + "(" + name + ")");
      return fmi->EnterContinuousTimeMode(c);
    }
    if (f == "fmi2CompletedIntegratorStep") {
      fmi2Boolean enter = 0;
      fmi2Boolean terminate = 0;
      const bool noEnter = !clean_ && r.percent(30);
      const bool noTerminate = !clean_ && r.percent(30);
      note(printed("%s(%s, %d%s%s)", function, name.c_str(), flag, noEnter ? " enter=NULL" : "",
                   noTerminate ? " terminate=NULL" : ""));
      return fmi->CompletedIntegratorStep(c, flag, noEnter ? nullptr : &enter,
                                          noTerminate ? nullptr : &terminate);
    }
    if (f == "fmi2SetTime") {
      // A clean host moves 0 to 99 time units ahead and never back.
      const double t =
          clean_ ? modelTime(c) + static_cast<double>(r.below(100)) : anyTime(r, modelTime(c));
      note(printed("fmi2SetTime(%s, %g)", name.c_str(), t));
      return fmi->SetTime(c, t);
    }
    if (f == "fmi2SetContinuousStates" || f == "fmi2GetDerivatives" ||
        f == "fmi2GetEventIndicators" || f == "fmi2GetContinuousStates" ||
        f == "fmi2GetNominalsOfContinuousStates") {
      // The right counts are those of this model: two continuous states and no event indicators.
      const size_t n = anyCount(r, f == "fmi2GetEventIndicators" ? 0 : 2);
      std::vector<double> values(n);
      for (size_t i = 0; i < n; ++i) {
        // References 0 and 1 supply the values near which the two states are set. For the
        // functions that only read, this is just the initial content of the output array.
        values[i] = clean_ ? nearCurrent(r, c, static_cast<fmi2ValueReference>(i % 2)) : anyReal(r);
      }
      const bool missing = !clean_ && r.percent(20);
      note(printed("%s(%s, %s%s, %zu)", function, name.c_str(), missing ? "NULL " : "",
                   realsText(values).c_str(), n));
      double* x = missing ? nullptr : values.data();
      if (f == "fmi2SetContinuousStates") return fmi->SetContinuousStates(c, x, n);
      if (f == "fmi2GetDerivatives") return fmi->GetDerivatives(c, x, n);
      if (f == "fmi2GetEventIndicators") return fmi->GetEventIndicators(c, x, n);
      if (f == "fmi2GetContinuousStates") return fmi->GetContinuousStates(c, x, n);
      return fmi->GetNominalsOfContinuousStates(c, x, n);
    }
    if (f == "fmi2SetRealInputDerivatives" || f == "fmi2GetRealOutputDerivatives") {
      const References refs = references(r, kRealReferences);
      std::vector<fmi2Integer> order(refs.n(), 1);
      std::vector<double> values(refs.n(), 1.0);
      note(f + "(" + name + ", " + refs.text() + ")");
      double* v = refs.valuesMissing ? nullptr : values.data();
      if (f == "fmi2SetRealInputDerivatives") {
        return fmi->SetRealInputDerivatives(c, refs.vrs(), refs.n(), order.data(), v);
      }
      return fmi->GetRealOutputDerivatives(c, refs.vrs(), refs.n(), order.data(), v);
    }
    if (f == "fmi2DoStep") {
      // 87.6 stands twice to double its chance. The rest are very short, empty, backward, huge and
      // non-finite steps.
      const double steps[] = {87.6, 87.6, 10.0, 1.0, 0.01, 0.0, -1.0, 1e-300, 1e6, kInf, kNaN};
      const double clean[] = {87.6, 10.0, 1.0};
      // A clean step starts where the model stands, as a host continuing its own run would ask
      // for.
      const double point = clean_ ? modelTime(c) : anyTime(r, modelTime(c));
      const double h = clean_ ? r.pick(clean) : r.percent(70) ? r.pick(steps) : anyReal(r);
      // Seventeen digits print the start time exactly, so that a call can be repeated from the
      // trace.
      note(printed("fmi2DoStep(%s, %.17g, %g, %d)", name.c_str(), point, h, flag));
      return fmi->DoStep(c, point, h, flag);
    }
    // The unsupported status functions and fmi2CancelStep.
    note(f + "(" + name + ")");
    fmi2Status status = fmi2OK;
    fmi2Real real = 0.0;
    fmi2Integer integer = 0;
    fmi2Boolean boolean = 0;
    fmi2String text = nullptr;
    // The output pointer is null in half of these calls, clean ones included.
    const bool out = r.percent(50);
    if (f == "fmi2CancelStep") return fmi->CancelStep(c);
    if (f == "fmi2GetStatus") return fmi->GetStatus(c, fmi2DoStepStatus, out ? &status : nullptr);
    if (f == "fmi2GetRealStatus") {
      return fmi->GetRealStatus(c, fmi2LastSuccessfulTime, out ? &real : nullptr);
    }
    if (f == "fmi2GetIntegerStatus") {
      return fmi->GetIntegerStatus(c, fmi2DoStepStatus, out ? &integer : nullptr);
    }
    if (f == "fmi2GetBooleanStatus") {
      return fmi->GetBooleanStatus(c, fmi2Terminated, out ? &boolean : nullptr);
    }
    // Reached by whatever name no test above has matched. A new name in kEntries needs a branch of
    // its own, or it would end up as this call.
    return fmi->GetStringStatus(c, fmi2PendingStatus, out ? &text : nullptr);
  }

  int getSnapshot(Random& r, fmi2Component c, Live& live, const std::string& name) {
    const size_t choice = r.below(10);
    // Half of the calls that are not clean pass no place for the handle. The other half have a
    // choice of 5 or more and go on to ask for a new snapshot.
    if (!clean_ && choice < 5) {
      note("fmi2GetFMUstate(" + name + ", NULL)");
      return fmi->GetFMUstate(c, nullptr);
    }
    if (choice < 4 && !live.snapshots.empty()) {
      fmi2FMUstate& kept = live.snapshots[r.below(live.snapshots.size())];
      // The call gets a copy of the handle, so the stored one survives a change and can be
      // compared with it: refilling must reuse the same snapshot.
      fmi2FMUstate handed = kept;
      note(printed("fmi2GetFMUstate(%s, &%p)", name.c_str(), handed));
      const int status = fmi->GetFMUstate(c, &handed);
      if (handed != kept) problem("fmi2GetFMUstate replaced a snapshot it was given to refill");
      return status;
    }
    fmi2FMUstate fresh = nullptr;
    note("fmi2GetFMUstate(" + name + ", &NULL)");
    const int status = fmi->GetFMUstate(c, &fresh);
    // Status and handle have to agree: fmi2OK comes with a snapshot, any other status without one.
    if (status == fmi2OK && fresh == nullptr) problem("fmi2GetFMUstate gave fmi2OK and nothing");
    if (status != fmi2OK && fresh != nullptr) problem("a refused fmi2GetFMUstate gave a snapshot");
    // Kept whatever the status was, so that release() still frees it.
    if (fresh != nullptr) live.snapshots.push_back(fresh);
    return status;
  }

  int freeSnapshot(Random& r, fmi2Component c, Live& live, const std::string& name) {
    const size_t choice = r.below(10);
    if (!clean_ && choice < 5) {
      note("fmi2FreeFMUstate(" + name + ", NULL)");
      return fmi->FreeFMUstate(c, nullptr);
    }
    // Freeing a null handle is tried now and then, and is all that can be done when there is no
    // snapshot.
    if (choice == 1 || live.snapshots.empty()) {
      fmi2FMUstate none = nullptr;
      note("fmi2FreeFMUstate(" + name + ", &NULL)");
      return fmi->FreeFMUstate(c, &none);
    }
    const size_t k = r.below(live.snapshots.size());
    fmi2FMUstate s = live.snapshots[k];
    note(printed("fmi2FreeFMUstate(%s, &%p)", name.c_str(), s));
    const int status = fmi->FreeFMUstate(c, &s);
    // Only a successful call takes the snapshot off the list. After a refusal, for instance
    // without an instance, it is still owned and release() frees it later.
    if (status == fmi2OK) {
      if (s != nullptr) problem("fmi2FreeFMUstate left the handle set");
      live.snapshots.erase(live.snapshots.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return status;
  }

  // Frees an instance from whatever state it is in. Its snapshots go first;
  // where the state refuses that, a reset makes it possible.
  void release(Live& live) {
    // Copied because erasing the entry below destroys the original, or moves another instance into
    // its place.
    const std::string name = live.name;
    if (!live.snapshots.empty() && !allowedNow(live, "fmi2FreeFMUstate")) {
      note("fmi2Reset(" + name + ")");
      if (fmi->Reset(live.c) != fmi2OK) problem("fmi2Reset refused before freeing " + name);
    }
    // The loop variable is a copy, so the call can clear it without touching the vector being
    // walked.
    for (fmi2FMUstate s : live.snapshots) {
      note(printed("fmi2FreeFMUstate(%s, &%p)", name.c_str(), s));
      if (fmi->FreeFMUstate(live.c, &s) != fmi2OK) problem("a snapshot of " + name + " stays");
    }
    // Messages of the reset and of the snapshot releases are discarded unchecked, here and again
    // after the instance is freed.
    log.clear();
    note("fmi2FreeInstance(" + name + ")");
    fmi->FreeInstance(live.c);
    for (size_t k = 0; k < instances_.size(); ++k) {
      if (instances_[k].c == live.c) {
        instances_.erase(instances_.begin() + static_cast<std::ptrdiff_t>(k));
        // Must leave the loop at once, since live.c no longer names the freed instance after the
        // erase.
        break;
      }
    }
    log.clear();
  }

  void runSequence(Random& r, fmi2Type kind, size_t length) {
    // Names can start again from 0 because the previous sequence released all its instances.
    nextName_ = 0;
    addInstance(r, kind);
    // One sequence in five begins with two instances, so that snapshots can be passed from one to
    // the other early on.
    if (r.percent(20)) addInstance(r, kind);
    for (size_t i = 0; i < length; ++i) callOne(r, kind);
    while (!instances_.empty()) release(instances_.back());
    // Meaningful only now that no instance is left: whatever the counter still holds was allocated
    // through the host's callbacks and not freed.
    if (counter.live() != 0) {
      problem(printed("%ld of the host's allocations were not given back", counter.live()));
    }
    // Starts afresh so that a leak is reported for the sequence that caused it and not for all
    // later ones.
    counter = vux_test::AllocationCounter{};
  }

  // The three groups follow each other in this order, and nearCurrent() relies on the first two.
  static constexpr fmi2ValueReference kRealReferences =
      NUMBER_OF_REAL_VARS + NUMBER_OF_REAL_PARAMS + NUMBER_OF_REAL_ALIASES;

  fs::path directory_;
  std::vector<std::string> locations_;
  // Adding or erasing moves entries, so references and pointers to them must not be kept across
  // either.
  std::vector<Live> instances_;
  std::vector<std::string> problems_;
  Watchdog* watchdog_ = nullptr;
  int stderrCopy_ = -1;
  int nextName_ = 0;
  long calls_ = 0;
  // Set anew by callOne for each call and read by the functions that build the arguments.
  bool clean_ = true;
  bool trace_ = false;
};

TEST_P(CallSequenceFuzzTest, EveryCallAnswersAndEveryInstanceCanBeFreed) {
  const fmi2Type kind = GetParam();
  const long budget = numberFromEnvironment("VUX_FUZZ_CALLS", kDefaultCallsPerKind);
  const auto seed = static_cast<uint64_t>(
      numberFromEnvironment("VUX_FUZZ_SEED", static_cast<long>(kDefaultSeed)));
  // The kind is added so that the two runs draw different numbers. A failure report shows this
  // sum: to repeat a co-simulation failure, VUX_FUZZ_SEED must be the reported seed less the value
  // of fmi2CoSimulation, which is 1.
  const long calls = campaign(kind, budget, seed + static_cast<uint64_t>(kind));
  RecordProperty("calls", std::to_string(calls));
  // Holds because campaign() stops only when the budget is spent; it guards against a run that
  // ended early and tested little.
  EXPECT_GE(calls, budget);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CallSequenceFuzzTest,
                         ::testing::Values(fmi2ModelExchange, fmi2CoSimulation),
                         [](const ::testing::TestParamInfo<fmi2Type>& info) {
                           // The text becomes part of the test's name, for which GoogleTest
                           // accepts only letters, digits and underscores.
                           return info.param == fmi2ModelExchange ? "ModelExchange"
                                                                  : "CoSimulation";
                         });

}  // namespace
