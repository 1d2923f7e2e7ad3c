// A small FMI 2.0 host: unpacks (or reads from a directory) an FMU, loads its
// library as any host does, runs the default experiment in co-simulation (or
// in model exchange with its own integrator) and writes the results as CSV.
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/fmu_loader.h"
#include "tools/model_description_reader.h"
#include "tools/zip_reader.h"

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

// The folder the archive is unpacked into. Process-wide because a signal may
// end the host anywhere; the mutex keeps its removal apart from its creation.
struct UnpackFolder {
  std::mutex mutex;
  fs::path path;
};

// Never destroyed: the signal watcher may use it while the process exits.
UnpackFolder& unpackFolder() {
  static UnpackFolder* const folder = new UnpackFolder;
  return *folder;
}

// Removes the folder, if there is one; false, having said why, when it stays.
bool removeUnpackFolder() {
  UnpackFolder& folder = unpackFolder();
  std::lock_guard<std::mutex> lock(folder.mutex);
  if (folder.path.empty()) return true;
  std::error_code ec;
  fs::remove_all(folder.path, ec);
  const bool removed = !ec && !fs::exists(fs::symlink_status(folder.path, ec));
  if (!removed) {
    fprintf(stderr, "vux_host: cannot remove the unpack folder %s: %s\n",
            folder.path.string().c_str(), ec ? ec.message().c_str() : "it is still there");
  }
  folder.path.clear();
  return removed;
}

// Every byte outside the unreserved set escaped; '/' stays the separator.
std::string percentEncoded(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
        byte == '~' || byte == '/') {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri;
}

std::string utf8(const fs::path& p) {
  const std::u8string text = p.generic_u8string();
  return std::string(text.begin(), text.end());
}

#ifdef _WIN32
// Console events stop the host between two steps, so that the library is
// unloaded before its folder is removed (Windows keeps a loaded DLL's file).
std::atomic<bool> stopRequested{false};
// Set once the folder is gone: a closing console waits for it.
std::atomic<bool> cleanedUp{false};

BOOL WINAPI onConsoleEvent(DWORD event) {
  stopRequested = true;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // Windows ends the process when this returns: give the host the time it
  // has (a few seconds) to clean up.
  for (int i = 0; i < 450 && !cleanedUp; ++i) Sleep(10);
  return TRUE;
}

void watchSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool interrupted() { return stopRequested; }

// What a console program stopped by Ctrl+C ends with.
constexpr int kInterruptedStatus = static_cast<int>(0xC000013AL);

// A new folder of our own below the user's temporary folder.
bool makeUnpackFolder(UnpackFolder* folder) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) {
    fprintf(stderr, "vux_host: no temporary folder: %s\n", ec.message().c_str());
    return false;
  }
  const auto seed = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  for (unsigned long long attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir = base / ("vux_host-" + std::to_string(seed + attempt));
    if (fs::create_directory(dir, ec)) {
      folder->path = dir;
      return true;
    }
  }
  fprintf(stderr, "vux_host: cannot create a folder in %s: %s\n", base.string().c_str(),
          ec.message().c_str());
  return false;
}

// file:///C:/dir/resources, the form Windows hosts write; the drive's colon
// stays as it is.
std::string fileUri(const fs::path& absolute) {
  const std::string path = utf8(absolute);
  const size_t drive = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  return "file:///" + path.substr(0, drive) + percentEncoded(std::string_view(path).substr(drive));
}

const char* const kPlatformFolder = "win64";
const char* const kLibrarySuffix = ".dll";
#else
// A thread of its own takes the signals that end the host, removes the unpack
// folder and ends the process by the same signal, wherever the host is.
void watchSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // What the host was started to ignore (nohup, a background job) it keeps
    // ignoring.
    struct sigaction action;
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
      sigaddset(&signals, signal);
    }
  }
  // Blocked before any other thread starts, so that every thread inherits it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) return;
    removeUnpackFolder();
    ::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
    _exit(128 + signal);
  }).detach();
}

bool interrupted() { return false; }

constexpr int kInterruptedStatus = 130;

bool makeUnpackFolder(UnpackFolder* folder) {
  const char* tmpdir = getenv("TMPDIR");
  const std::string base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  std::string name = base + "/vux_host-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) {
    fprintf(stderr, "vux_host: cannot create a folder in %s: %s\n", base.c_str(), strerror(errno));
    return false;
  }
  folder->path = name;
  return true;
}

std::string fileUri(const fs::path& absolute) { return "file://" + percentEncoded(utf8(absolute)); }

const char* const kPlatformFolder = "linux64";
const char* const kLibrarySuffix = ".so";
#endif

// Unpacks the archive into a new folder; a signal meanwhile waits, so that
// nothing is written into the folder after its removal.
std::optional<fs::path> unpack(const std::string& archive) {
  UnpackFolder& folder = unpackFolder();
  std::lock_guard<std::mutex> lock(folder.mutex);
  if (!makeUnpackFolder(&folder)) return std::nullopt;
  std::string error;
  if (!unpackZip(archive, folder.path, &error)) {
    fprintf(stderr, "vux_host: cannot unpack %s: %s\n", archive.c_str(), error.c_str());
    return std::nullopt;
  }
  return folder.path;
}

// The library's name must not lead out of the FMU's binaries folder.
bool plainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

// At most this many steps, of the host's integrator in model exchange: more
// cannot be run or written in any sensible time.
constexpr double kMostSteps = 1e9;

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

// Runs the experiment; the exit status. The unpack folder is main's to remove.
int runHost(const Options& o) {
  fs::path root = o.fmu;
  std::error_code ec;
  const fs::file_status status = fs::status(root, ec);
  if (ec) {
    fprintf(stderr, "vux_host: cannot read %s: %s\n", o.fmu.c_str(), ec.message().c_str());
    return 1;
  }
  if (!fs::is_directory(status)) {
    const std::optional<fs::path> dir = unpack(o.fmu);
    if (!dir) return 1;
    root = *dir;
  }
  if (interrupted()) return kInterruptedStatus;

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
  if (!plainFileName(identifier)) {
    fprintf(stderr, "vux_host: the model identifier %s is not a plain file name\n",
            identifier.c_str());
    return 1;
  }

  const double start = md->startTime.value_or(0.0);
  const double stop = o.stopTime.value_or(md->stopTime.value_or(1.0));
  const double step = o.stepSize.value_or(md->stepSize.value_or((stop - start) / 500));
  const double tolerance = md->tolerance.value_or(1e-6);
  if (!std::isfinite(start) || !std::isfinite(stop)) {
    fprintf(stderr, "vux_host: cannot run from %g s to %g s\n", start, stop);
    return 1;
  }
  if (!(stop > start)) {
    fprintf(stderr, "vux_host: the stop time %g s is not after the start time %g s\n", stop,
            start);
    return 1;
  }
  if (!std::isfinite(step) || !(step > 0)) {
    fprintf(stderr, "vux_host: the step %g s is not a positive number of seconds\n", step);
    return 1;
  }
  // A step longer than the interval is one step to the stop time.
  const double count = std::fmax(1.0, std::ceil((stop - start) / step - 1e-9));
  // The wall's time constant is a few seconds: the host's integrator stays
  // well below it.
  const double sub = o.modelExchange ? std::ceil(std::fmin(step, stop - start) / 1.0) : 1.0;
  if (!(count * sub <= kMostSteps)) {
    if (o.modelExchange) {
      fprintf(stderr,
              "vux_host: %.3g steps of %g s from %g s to %g s, of %g integrator steps each, "
              "are more than the %g the host takes\n",
              count, step, start, stop, sub, kMostSteps);
    } else {
      fprintf(stderr,
              "vux_host: %.3g steps of %g s from %g s to %g s are more than the %g the host "
              "takes\n",
              count, step, start, stop, kMostSteps);
    }
    return 1;
  }
  const long n = static_cast<long>(count);
  const long substeps = static_cast<long>(sub);

  fs::path library = root / "binaries" / kPlatformFolder / (identifier + kLibrarySuffix);
  FmuLibrary lib;
  if (!lib.open(library.string())) {
    fprintf(stderr, "vux_host: cannot load %s: %s\n", library.string().c_str(), lib.error().c_str());
    return 1;
  }
  const Fmi2Api& fmi = lib.api();

  const char* columns[] = {"Tout", "heatFlow", "Paroi3.Tp[1]", "solarCollector.Tglass[1]",
                           "Rayonnement.y.signal"};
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
  const fs::path absoluteRoot = fs::absolute(root, ec);
  if (ec) {
    fprintf(stderr, "vux_host: cannot locate %s: %s\n", root.string().c_str(),
            ec.message().c_str());
    return 1;
  }
  const std::string resources = fileUri(absoluteRoot / "resources");
  run.c = fmi.Instantiate("vux_host", o.modelExchange ? fmi2ModelExchange : fmi2CoSimulation,
                          md->guid.c_str(), resources.c_str(), &callbacks, fmi2False,
                          o.logAll ? fmi2True : fmi2False);
  if (run.c == nullptr) {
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
  bool csvWritten = true;
  // Says so once, on the first write that fails.
  auto checkCsv = [&]() -> bool {
    if (csvWritten && ferror(csv) != 0) {
      fprintf(stderr, "vux_host: cannot write %s: %s\n", o.csv.c_str(), strerror(errno));
      csvWritten = false;
    }
    return csvWritten;
  };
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
      return checkCsv();
    }
    return true;
  };

  auto began = std::chrono::steady_clock::now();
  bool ok = run.check(fmi.SetupExperiment(run.c, fmi2True, tolerance, start, fmi2True, stop),
                      "fmi2SetupExperiment") &&
            run.check(fmi.EnterInitializationMode(run.c), "fmi2EnterInitializationMode") &&
            run.check(fmi.ExitInitializationMode(run.c), "fmi2ExitInitializationMode");
  long steps = 0;
  if (ok && !o.modelExchange) {
    ok = record(start);
    for (long k = 0; ok && k < n; ++k) {
      if (interrupted()) break;
      double t = start + k * step;
      // The last step ends on the stop time itself, not a rounding short of it.
      double h = k + 1 == n ? stop - t : std::fmin(step, stop - t);
      ok = run.check(fmi.DoStep(run.c, t, h, fmi2True), "fmi2DoStep") && record(t + h);
      if (ok) ++steps;
    }
  } else if (ok) {
    fmi2EventInfo info{};
    info.newDiscreteStatesNeeded = fmi2True;
    while (ok && info.newDiscreteStatesNeeded && !info.terminateSimulation) {
      ok = run.check(fmi.NewDiscreteStates(run.c, &info), "fmi2NewDiscreteStates");
    }
    ok = ok && run.check(fmi.EnterContinuousTimeMode(run.c), "fmi2EnterContinuousTimeMode");
    double x[2], k1[2], k2[2], k3[2], k4[2], y[2];
    ok = ok && run.check(fmi.GetContinuousStates(run.c, x, 2), "fmi2GetContinuousStates");
    ok = ok && record(start);
    auto derivatives = [&](double t, const double* state, double* dx) {
      return run.check(fmi.SetTime(run.c, t), "fmi2SetTime") &&
             run.check(fmi.SetContinuousStates(run.c, state, 2), "fmi2SetContinuousStates") &&
             run.check(fmi.GetDerivatives(run.c, dx, 2), "fmi2GetDerivatives");
    };
    for (long k = 0; ok && k < n; ++k) {
      if (interrupted()) break;
      double t0 = start + k * step;
      double H = k + 1 == n ? stop - t0 : std::fmin(step, stop - t0);
      double h = H / substeps;
      for (long s = 0; ok && s < substeps; ++s) {
        double t = t0 + s * h;
        ok = derivatives(t, x, k1);
        for (int i = 0; i < 2; ++i) y[i] = x[i] + 0.5 * h * k1[i];
        ok = ok && derivatives(t + 0.5 * h, y, k2);
        for (int i = 0; i < 2; ++i) y[i] = x[i] + 0.5 * h * k2[i];
        ok = ok && derivatives(t + 0.5 * h, y, k3);
        for (int i = 0; i < 2; ++i) y[i] = x[i] + h * k3[i];
        ok = ok && derivatives(t + h, y, k4);
        for (int i = 0; i < 2; ++i) x[i] += h / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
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
  if (interrupted()) {
    fprintf(stderr, "vux_host: interrupted\n");
    ok = false;
  }
  if (ok) ok = run.check(fmi.Terminate(run.c), "fmi2Terminate");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (csv != nullptr) {
    // What is still buffered is written now.
    if (fclose(csv) != 0 && csvWritten) {
      fprintf(stderr, "vux_host: cannot write %s: %s\n", o.csv.c_str(), strerror(errno));
      csvWritten = false;
    }
    ok = ok && csvWritten;
  }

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
  if (interrupted()) return kInterruptedStatus;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseArgs(argc, argv, &o)) {
    usage();
    return 2;
  }
  watchSignals();
  int status = 1;
  try {
    status = runHost(o);
  } catch (const std::exception& e) {
    fprintf(stderr, "vux_host: %s\n", e.what());
    status = 1;
  } catch (...) {
    fprintf(stderr, "vux_host: unexpected error\n");
    status = 1;
  }
  if (!removeUnpackFolder() && status == 0) status = 1;
#ifdef _WIN32
  cleanedUp = true;
#endif
  return status;
}
