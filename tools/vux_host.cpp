// A small FMI 2.0 host: unpacks (or reads from a directory) an FMU, loads its
// library as any host does, runs the default experiment in co-simulation (or
// in model exchange with its own integrator) and writes the results as CSV.
#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/fmu_loader.h"
#include "tools/model_description_reader.h"
#include "tools/zip_reader.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace fs = std::filesystem;
using namespace vux_host;

namespace {

struct Options {
  std::string fmu;
  bool modelExchange = false;
  std::optional<double> stopTime;
  std::optional<double> stepSize;
  std::string csv;
  bool logAll = false;
};

void usage() {
  fprintf(stderr,
          "usage: vux_host FMU|DIRECTORY [--me] [--stop T] [--step H] [--csv FILE] [--log]\n"
          "  --me      model exchange, integrated by the host (classical Runge-Kutta)\n"
          "  --stop T  stop time (default: the model's default experiment)\n"
          "  --step H  communication step size (default: the default experiment)\n"
          "  --csv F   write the results to F\n"
          "  --log     switch all of the FMU's logging categories on\n");
}

// Accepts the text only as a whole: end == text means no number was found, and anything left at
// end is trailing text, so 10s is refused. isfinite turns away inf, nan and an overflow such as
// 1e999.
bool parseDouble(const char* text, double* out) {
  char* end = nullptr;
  *out = strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(*out);
}

// Returns false for a missing or second FMU, an unknown option or a bad value; main then prints
// the usage and exits with 2.
bool parseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    double v = 0;
    if (a == "--me") {
      o->modelExchange = true;
    } else if (a == "--log") {
      o->logAll = true;
    } else if ((a == "--stop" || a == "--step" || a == "--csv") && i + 1 < argc) {
      const char* value = argv[++i];
      if (a == "--csv") {
        o->csv = value;
      } else if (!parseDouble(value, &v) || (a == "--step" && v <= 0)) {
        fprintf(stderr, "vux_host: bad value for %s: %s\n", a.c_str(), value);
        return false;
      } else if (a == "--stop") {
        o->stopTime = v;
      } else {
        o->stepSize = v;
      }
    } else if (!a.empty() && a[0] != '-' && o->fmu.empty()) {
      o->fmu = a;
    } else {
      return false;
    }
  }
  return !o->fmu.empty();
}

#ifdef _WIN32
// Windows has no unzip to count on: the host reads the archive itself.
bool unpack(const std::string& archive, const std::string& dir) {
  std::string error;
  if (unpackZip(archive, dir, &error)) return true;
  fprintf(stderr, "vux_host: %s\n", error.c_str());
  return false;
}

// A new directory of our own below the user's temporary folder.
std::optional<fs::path> makeUnpackDirectory() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return std::nullopt;
  const auto seed = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  // create_directory returns true only for a directory it has made itself, so a name already in
  // use leads to the next number instead of being shared.
  for (unsigned long long attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir = base / ("vux_host-" + std::to_string(seed + attempt));
    if (fs::create_directory(dir, ec)) return dir;
  }
  return std::nullopt;
}

// file:///C:/dir/resources, the form Windows hosts write.
std::string fileUri(const fs::path& p) { return "file:///" + fs::absolute(p).generic_string(); }

const char* const kPlatformFolder = "win64";
const char* const kLibrarySuffix = ".dll";
#else
// Unpacks the archive with unzip, started directly (no shell), so the path
// cannot be read as a command.
bool unpack(const std::string& archive, const std::string& dir) {
  // -o overwrites without a prompt and -d names the target. argv points into these strings, so
  // args must stay unchanged until the spawn.
  std::vector<std::string> args = {"unzip", "-q", "-o", archive, "-d", dir};
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "unzip", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  // A child ended by a signal has no exit code, so WIFEXITED is asked first.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<fs::path> makeUnpackDirectory() {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/vux_host-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return std::nullopt;
  return fs::path(tmpl);
}

std::string fileUri(const fs::path& p) { return "file://" + fs::absolute(p).string(); }

const char* const kPlatformFolder = "linux64";
const char* const kLibrarySuffix = ".so";
#endif

// Ties the FMI functions to the message log, so that a failed call is reported with what the FMU
// said about it. Both are references and must outlive the Run; c stays null until main has
// instantiated the FMU.
struct Run {
  const Fmi2Api& fmi;
  MessageLog& log;
  fmi2Component c = nullptr;

  // Tells whether the run may go on: OK and Warning let it, other statuses stop it. Anything but
  // OK is printed with the non-OK messages gathered in the log so far.
  bool check(fmi2Status s, const char* what) {
    if (s == fmi2OK) return true;
    fprintf(stderr, "vux_host: %s returned %s\n", what, statusName(s));
    for (const LoggedMessage& m : log.messages) {
      if (m.status != fmi2OK) {
        fprintf(stderr, "  [%s] %s: %s\n", statusName(m.status), m.category.c_str(),
                m.text.c_str());
      }
    }
    return s == fmi2Warning;
  }
};

}  // namespace

// Resolves the FMU to a directory, reads its description, loads the library, then takes one
// instance through setup, initialization, stepping and termination. Exit codes are 2 for a bad
// command line, 1 for a later failure and 0 for success. The order of the local objects matters:
// destructors run in reverse, so the instance is freed first, then the library object goes, then
// the unpacked files.
int main(int argc, char** argv) {
  Options o;
  if (!parseArgs(argc, argv, &o)) {
    usage();
    return 2;
  }

  fs::path root = o.fmu;
  // Set only when the host unpacks the archive itself. For a directory given by the user it stays
  // empty, and Cleanup then deletes nothing.
  fs::path unpacked;
  if (!fs::is_directory(root)) {
    const std::optional<fs::path> dir = makeUnpackDirectory();
    if (dir) unpacked = *dir;
    if (!dir || !unpack(o.fmu, dir->string())) {
      fprintf(stderr, "vux_host: cannot unpack %s\n", o.fmu.c_str());
      return 1;
    }
    root = *dir;
  }
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      if (!dir.empty()) fs::remove_all(dir, ec);
    }
  } cleanup{unpacked};

  std::string error;
  auto md = readModelDescription((root / "modelDescription.xml").string(), &error);
  if (!md) {
    fprintf(stderr, "vux_host: %s\n", error.c_str());
    return 1;
  }
  const std::string& identifier = o.modelExchange ? md->modelIdentifierMe : md->modelIdentifierCs;
  if (identifier.empty()) {
    fprintf(stderr, "vux_host: the FMU does not support %s\n",
            o.modelExchange ? "model exchange" : "co-simulation");
    return 1;
  }
  fs::path library = root / "binaries" / kPlatformFolder / (identifier + kLibrarySuffix);
  FmuLibrary lib;
  if (!lib.open(library.string())) {
    fprintf(stderr, "vux_host: cannot load %s: %s\n", library.string().c_str(), lib.error().c_str());
    return 1;
  }
  const Fmi2Api& fmi = lib.api();

  // The command line goes before the model's default experiment, which goes before a constant.
  // Without a step from either, the span is cut in 500: 0 s to 1 s gives 0.002 s.
  const double start = md->startTime.value_or(0.0);
  const double stop = o.stopTime.value_or(md->stopTime.value_or(1.0));
  const double step = o.stepSize.value_or(md->stepSize.value_or((stop - start) / 500));
  const double tolerance = md->tolerance.value_or(1e-6);

  const char* columns[] = {"Tout", "heatFlow", "Paroi3.Tp[1]", "solarCollector.Tglass[1]",
                           "Rayonnement.y.signal"};
  // Kept in the order of columns, so one index links name, value, minimum and maximum.
  std::vector<fmi2ValueReference> vrs;
  for (const char* name : columns) {
    auto it = md->variables.find(name);
    if (it == md->variables.end()) {
      fprintf(stderr, "vux_host: the model has no variable %s\n", name);
      return 1;
    }
    vrs.push_back(it->second.valueReference);
  }

  MessageLog log;
  log.echo = o.logAll;
  fmi2CallbackFunctions callbacks = makeCallbacks(&log);
  Run run{fmi, log};
  const std::string resources = fileUri(root / "resources");
  run.c = fmi.Instantiate("vux_host", o.modelExchange ? fmi2ModelExchange : fmi2CoSimulation,
                          md->guid.c_str(), resources.c_str(), &callbacks, fmi2False,
                          o.logAll ? fmi2True : fmi2False);
  if (run.c == nullptr) {
    // Instantiate returns a pointer and no status, so fmi2Error is passed in to get the messages
    // printed.
    run.check(fmi2Error, "fmi2Instantiate");
    return 1;
  }
  struct Free {
    const Fmi2Api& fmi;
    fmi2Component c;
    ~Free() { fmi.FreeInstance(c); }
  } freeInstance{fmi, run.c};
  // Without --log the FMU still tells why a call failed.
  if (!o.logAll) {
    const fmi2String statusCategories[] = {"logStatusWarning", "logStatusError", "logStatusFatal"};
    run.check(fmi.SetDebugLogging(run.c, fmi2True, 3, statusCategories), "fmi2SetDebugLogging");
  }

  FILE* csv = nullptr;
  if (!o.csv.empty()) {
    csv = fopen(o.csv.c_str(), "w");
    if (csv == nullptr) {
      fprintf(stderr, "vux_host: cannot write %s\n", o.csv.c_str());
      return 1;
    }
    fprintf(csv, "time");
    for (const char* name : columns) fprintf(csv, ",%s", name);
    fprintf(csv, "\n");
  }
  std::vector<double> values(vrs.size());
  std::vector<double> first, minimum, maximum;
  long rows = 0;
  // Reads the columns at the FMU's current point, updates the statistics and writes a CSV row. t
  // only labels the row, so the FMU must already stand at that time.
  auto record = [&](double t) -> bool {
    if (!run.check(fmi.GetReal(run.c, vrs.data(), vrs.size(), values.data()), "fmi2GetReal")) {
      return false;
    }
    if (rows == 0) {
      first = minimum = maximum = values;
    }
    for (size_t i = 0; i < values.size(); ++i) {
      minimum[i] = std::fmin(minimum[i], values[i]);
      maximum[i] = std::fmax(maximum[i], values[i]);
    }
    ++rows;
    if (csv != nullptr) {
      fprintf(csv, "%.17g", t);
      for (double v : values) fprintf(csv, ",%.17g", v);
      fprintf(csv, "\n");
    }
    return true;
  };

  auto began = std::chrono::steady_clock::now();
  bool ok = run.check(fmi.SetupExperiment(run.c, fmi2True, tolerance, start, fmi2True, stop),
                      "fmi2SetupExperiment") &&
            run.check(fmi.EnterInitializationMode(run.c), "fmi2EnterInitializationMode") &&
            run.check(fmi.ExitInitializationMode(run.c), "fmi2ExitInitializationMode");
  long steps = 0;
  // A remainder gets a shorter step of its own: a quotient of 2.5 gives 3 steps. The 1e-9 keeps
  // rounding from adding one, since 10.0000000001 gives 10 and not 11.
  const long n = static_cast<long>(std::ceil((stop - start) / step - 1e-9));
  if (ok && !o.modelExchange) {
    ok = record(start);
    for (long k = 0; ok && k < n; ++k) {
      // Computed from k instead of summed up, so rounding errors do not pile up over the steps.
      double t = start + k * step;
      // The last step ends on the stop time itself, not a rounding short of it.
      double h = k + 1 == n ? stop - t : std::fmin(step, stop - t);
      ok = run.check(fmi.DoStep(run.c, t, h, fmi2True), "fmi2DoStep") && record(t + h);
      if (ok) ++steps;
    }
  } else if (ok) {
    fmi2EventInfo info{};
    // Set by hand so that the event iteration runs at least once; it repeats until the FMU needs
    // no further round or wants to terminate.
    info.newDiscreteStatesNeeded = fmi2True;
    while (ok && info.newDiscreteStatesNeeded && !info.terminateSimulation) {
      ok = run.check(fmi.NewDiscreteStates(run.c, &info), "fmi2NewDiscreteStates");
    }
    ok = ok && run.check(fmi.EnterContinuousTimeMode(run.c), "fmi2EnterContinuousTimeMode");
    double x[2], k1[2], k2[2], k3[2], k4[2], y[2];
    ok = ok && run.check(fmi.GetContinuousStates(run.c, x, 2), "fmi2GetContinuousStates");
    ok = ok && record(start);
    // The wall's time constant is a few seconds: stay well below it.
    const int sub = static_cast<int>(std::ceil(step / 1.0));
    // Time and states go in first because GetDerivatives evaluates the model at whatever was set
    // last.
    auto derivatives = [&](double t, const double* state, double* dx) {
      return run.check(fmi.SetTime(run.c, t), "fmi2SetTime") &&
             run.check(fmi.SetContinuousStates(run.c, state, 2), "fmi2SetContinuousStates") &&
             run.check(fmi.GetDerivatives(run.c, dx, 2), "fmi2GetDerivatives");
    };
    for (long k = 0; ok && k < n; ++k) {
      double t0 = start + k * step;
      double H = k + 1 == n ? stop - t0 : std::fmin(step, stop - t0);
      double h = H / sub;
      for (int s = 0; ok && s < sub; ++s) {
        double t = t0 + s * h;
        // One slope at the start, two in the middle and one at the end, weighted 1, 2, 2, 1 over
        // 6. For dx/dt = -x with x = 1 and h = 1 they are -1, -0.5, -0.75 and -0.25, which gives x
        // = 0.375 against the exact 0.368.
        ok = derivatives(t, x, k1);
        for (int i = 0; i < 2; ++i) y[i] = x[i] + 0.5 * h * k1[i];
        ok = ok && derivatives(t + 0.5 * h, y, k2);
        for (int i = 0; i < 2; ++i) y[i] = x[i] + 0.5 * h * k2[i];
        ok = ok && derivatives(t + 0.5 * h, y, k3);
        for (int i = 0; i < 2; ++i) y[i] = x[i] + h * k3[i];
        ok = ok && derivatives(t + h, y, k4);
        for (int i = 0; i < 2; ++i) x[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
        // The fourth slope left the FMU at the trial state y, so the accepted x has to be set
        // before the step is reported as completed and the outputs are read.
        ok = ok && run.check(fmi.SetTime(run.c, t + h), "fmi2SetTime") &&
             run.check(fmi.SetContinuousStates(run.c, x, 2), "fmi2SetContinuousStates");
        fmi2Boolean enterEventMode = fmi2False, terminate = fmi2False;
        ok = ok &&
             run.check(fmi.CompletedIntegratorStep(run.c, fmi2True, &enterEventMode, &terminate),
                       "fmi2CompletedIntegratorStep");
      }
      ok = ok && record(t0 + H);
      if (ok) ++steps;
    }
  }
  if (ok) ok = run.check(fmi.Terminate(run.c), "fmi2Terminate");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (csv != nullptr) fclose(csv);

  printf("%s: %s from %g s to %g s, step %g s, %ld steps, %.3f s wall time%s\n",
         md->modelName.c_str(), o.modelExchange ? "model exchange" : "co-simulation", start, stop,
         step, steps, seconds, ok ? "" : " (FAILED)");
  if (rows > 0) {
    printf("%-26s %16s %16s %16s %16s\n", "variable", "first", "last", "min", "max");
    for (size_t i = 0; i < vrs.size(); ++i) {
      printf("%-26s %16.9g %16.9g %16.9g %16.9g\n", columns[i], first[i], values[i], minimum[i],
             maximum[i]);
    }
  }
  if (!o.csv.empty() && ok) printf("results written to %s\n", o.csv.c_str());
  return ok ? 0 : 1;
}
