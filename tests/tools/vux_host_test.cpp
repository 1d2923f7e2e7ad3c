// The project's host run as users run it: the built FMU through vux_host,
// its exit status, what it prints and the CSV it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/text.h"

// Starts the built host as a child process and checks what a user would see: the exit status, both
// output streams and the CSV. The fixture gives each test a fresh temporary directory. host() puts
// the program path before the arguments and hands over to spawn(), which sends the streams to
// files there and returns them in a HostRun once the child has ended. rows() then turns the CSV
// into numbers, and expectSteadyState() compares its rows with the first. The environ declared
// here is what spawn() passes on, so children inherit the test's environment.
extern char** environ;

using vux_test::readFile;

namespace {

namespace fs = std::filesystem;

const std::string kHost = VUX_BINARY_DIR "/tools/vux_host";
// The packed FMU and its unpacked directory are both valid first arguments of the host. Tests that
// look inside the FMU or alter a copy start from the directory.
const std::string kFmu = VUX_BINARY_DIR "/Plenwick_Corrindel.fmu";
const std::string kUnpacked = VUX_BINARY_DIR "/fmu";
// The tests address columns by their place in this header: 0 is the time, 1 to 4 are the outputs
// and states held steady, 5 is the radiation signal. A column added or moved here shifts those
// indices and the width that rows() checks.
const std::string kHeader =
    "time,Tout,heatFlow,Paroi3.Tp[1],solarCollector.Tglass[1],"
    "Rayonnement.y.signal";

struct HostRun {
  // It also stays -1 when the program could not be started. An exit status read by WEXITSTATUS
  // lies between 0 and 255, so -1 cannot be mistaken for one.
  int status = -1;  // exit status; -1 when the host did not end normally
  std::string out;
  std::string err;
};

class VuxHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/vux_host_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override { fs::remove_all(directory_); }

  // Runs the host with these arguments.
  HostRun host(std::vector<std::string> args) {
    args.insert(args.begin(), kHost);
    return spawn(std::move(args));
  }

  // Runs a program (a path, or a name found on PATH); its standard streams
  // go to files, so neither can fill up while the other is read.
  HostRun spawn(std::vector<std::string> args) {
    // The pointers lead into the strings of args, which is taken by value. They stay valid until
    // the function returns, as long as args is not changed after this loop.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outFile = (directory_ / "stdout").string();
    const std::string errFile = (directory_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC matters when a test starts several programs: both files are reused, and a shorter
    // output must not keep the tail of an earlier one.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself. A name with a slash, such as the host's path,
    // is used as it is; a bare name such as ldd is looked up on PATH.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    HostRun run;
    EXPECT_EQ(spawned, 0) << "cannot start " << args.front();
    if (spawned != 0) return run;
    int status = 0;
    // The wait has to come before the files are read, since their content is complete only after
    // the child has ended. A child killed by a signal fails WIFEXITED and leaves the status at -1.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    return run;
  }

  // The CSV as rows of numbers, after checking its header.
  std::vector<std::vector<double>> rows(const fs::path& csv) {
    std::istringstream lines(readFile(csv));
    std::string line;
    std::getline(lines, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A function that returns a value cannot use the ASSERT macros, so a wrong header is recorded
    // as a failure and parsing goes on.
    EXPECT_EQ(line, kHeader);
    std::vector<std::vector<double>> result;
    while (std::getline(lines, line)) {
      // A CSV written on Windows ends its lines with a carriage return too.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<double> row;
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, ',');) {
        row.push_back(std::strtod(field.c_str(), nullptr));
      }
      EXPECT_EQ(row.size(), 6u) << line;
      result.push_back(row);
    }
    return result;
  }

  // Every row's outputs and states as in the first row, within 1e-6.
  static void expectSteadyState(const std::vector<std::vector<double>>& rows) {
    // A fatal failure here leaves this helper, not the test that called it.
    ASSERT_FALSE(rows.empty());
    const std::vector<double>& first = rows.front();
    // This ties the first row to a known value. Without it, a run that stays constant at a wrong
    // temperature would pass the comparison below.
    EXPECT_NEAR(first[1], 300.23993, 1e-5);
    for (const std::vector<double>& row : rows) {
      SCOPED_TRACE(row[0]);
      // Column 5, the radiation, is left out because it changes during the run. The bound is
      // relative: a first value of 300.24 allows a deviation of about 0.0003.
      for (size_t column = 1; column <= 4; ++column) {
        EXPECT_LE(std::fabs(row[column] - first[column]), 1e-6 * std::fabs(first[column]))
            << "column " << column;
      }
    }
  }

  fs::path directory_;
};

TEST_F(VuxHostTest, RunsTheDefaultExperimentInCoSimulation) {
  const fs::path csv = directory_ / "default_experiment.csv";
  const HostRun run = host({kFmu, "--csv", csv.string()});

  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Plenwick.Corrindel: co-simulation from 0 s to 43800 s, step 87.6 s, "
                         "500 steps, "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("results written to " + csv.string() + "\n"), std::string::npos);
  EXPECT_EQ(run.out.find("FAILED"), std::string::npos);

  const std::vector<std::vector<double>> result = rows(csv);
  // 43800 s in steps of 87.6 s make 500 steps, and the row for the start makes 501. The check is
  // fatal because the lines below index into the rows.
  ASSERT_EQ(result.size(), 501u);
  EXPECT_EQ(result.front()[0], 0.0);
  // The comparison is exact, so rounding errors gathered over the 500 steps may not show in the
  // last time.
  EXPECT_EQ(result.back()[0], 43800.0);
  expectSteadyState(result);
  // The radiation table: its first row, then 87.6 s into its first segment.
  EXPECT_EQ(result[0][5], 700.0);
  // From 700 the signal falls by 305.724 in the first 87.6 s, which is 3.49 per second along a
  // straight segment.
  EXPECT_NEAR(result[1][5], 394.276, 1e-9);
  EXPECT_NEAR(result.back()[5], 0.0, 1e-12);
}

TEST_F(VuxHostTest, RunsModelExchangeWithItsOwnIntegrator) {
  const fs::path csv = directory_ / "me.csv";
  // The unpacked directory is used here, which covers the other kind of argument the host takes.
  // 876 s are 10 steps of 87.6 s, hence 11 rows.
  const HostRun run = host({kUnpacked, "--me", "--stop", "876", "--csv", csv.string()});

  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(
      run.out.find("Plenwick.Corrindel: model exchange from 0 s to 876 s, step 87.6 s, 10 steps, "),
      std::string::npos)
      << run.out;
  const std::vector<std::vector<double>> result = rows(csv);
  ASSERT_EQ(result.size(), 11u);
  EXPECT_EQ(result.back()[0], 876.0);
  expectSteadyState(result);
}

// The FMU says why a step failed, even without --log.
TEST_F(VuxHostTest, ReportsAFailedStepAndExitsWithOne) {
  // The test works on a copy because it overwrites the flags file, and the unpacked FMU is shared
  // with other tests.
  const fs::path fmu = directory_ / "fmu";
  fs::copy(kUnpacked, fmu, fs::copy_options::recursive);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the host reads it.
  std::ofstream(fmu / "resources" / "Plenwick_Corrindel_flags.json", std::ios::trunc)
      << "{\n  \"s\" : \"Cvode\"\n}\n";

  // 175.2 s would be two steps, but the very first one fails, so the summary has to report 0
  // steps.
  const HostRun run = host({fmu.string(), "--stop", "175.2"});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "vux_host: fmi2DoStep returned Fatal\n"
            "  [Fatal] logStatusFatal: fmi2DoStep: Unknown solver method 0.\n");
  EXPECT_NE(run.out.find("Plenwick.Corrindel: co-simulation from 0 s to 175.2 s, step 87.6 s, "
                         "0 steps, "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(" (FAILED)\n"), std::string::npos);
}

// On a machine without our build dependencies the library still loads: it
// needs the C and C++ run time and the cminpack it carries, nothing else.
TEST_F(VuxHostTest, ShippedLibraryNeedsOnlyTheRunTimeAndWhatTheFmuCarries) {
  const std::string binaries = kUnpacked + "/binaries/linux64";
  const HostRun ldd = spawn({"ldd", binaries + "/Plenwick_Corrindel.so"});
  ASSERT_EQ(ldd.status, 0) << ldd.err;

  std::vector<std::string> runTime = {"linux-vdso.so.1", "libm.so.6", "libstdc++.so.6",
                                      "libgcc_s.so.1",   "libc.so.6", "ld-linux-x86-64.so.2"};
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build carries the sanitizers' run time as well.
  runTime.insert(runTime.end(), {"libasan.so.8", "libubsan.so.1"});
#endif
  std::istringstream lines(ldd.out);
  bool cminpackCarried = false;
  for (std::string line; std::getline(lines, line);) {
    // A line reads "name => path (address)". Where there is no arrow, the later words hold
    // something else or stay empty, and only the name is used.
    std::istringstream words(line);
    std::string name, arrow, path;
    words >> name >> arrow >> path;
    // The loader is listed with its full path, so the name is cut down to its last part before it
    // is compared.
    const std::string base = fs::path(name).filename().string();
    if (base == "libcminpack.so.1") {
      EXPECT_EQ(arrow, "=>") << line;
      // equivalent() compares the files themselves and not the spelling of their paths. A cminpack
      // found elsewhere on the system fails here although its name is right.
      cminpackCarried = fs::equivalent(fs::path(path), fs::path(binaries) / base);
      EXPECT_TRUE(cminpackCarried) << line;
    } else {
      EXPECT_NE(std::find(runTime.begin(), runTime.end(), base), runTime.end()) << line;
    }
  }
  // Catches the case where the loop met no cminpack line at all.
  EXPECT_TRUE(cminpackCarried) << ldd.out;
}

TEST_F(VuxHostTest, RefusesWhatItCannotRun) {
  const std::string usage =
      "usage: vux_host FMU|DIRECTORY [--me] [--stop T] [--step H] [--csv FILE] [--log]\n"
      "  --me      model exchange, integrated by the host (classical Runge-Kutta)\n"
      "  --stop T  stop time (default: the model's default experiment)\n"
      "  --step H  communication step size (default: the default experiment)\n"
      "  --csv F   write the results to F\n"
      "  --log     switch all of the FMU's logging categories on\n";
  const std::string empty = (directory_ / "empty").string();
  fs::create_directory(empty);
  // A faulty command line gives status 2 and the usage text, after a line naming the bad value if
  // there is one. An FMU that cannot be opened gives status 1 and no usage text.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;
  } kCases[] = {
      {"no FMU", {}, 2, usage},
      {"an unknown option", {kFmu, "--fast"}, 2, usage},
      {"a step that is not positive",
       {kFmu, "--step", "0"},
       2,
       "vux_host: bad value for --step: 0\n" + usage},
      {"a stop time that is no number",
       {kFmu, "--stop", "soon"},
       2,
       "vux_host: bad value for --stop: soon\n" + usage},
      {"a directory that is no FMU",
       {empty},
       1,
       "vux_host: cannot open " + empty + "/modelDescription.xml\n"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.what);
    const HostRun run = host(test.args);
    EXPECT_EQ(run.status, test.status);
    EXPECT_EQ(run.err, test.err);
    // Refusals go to standard error alone, so a caller that reads standard output gets nothing
    // from them.
    EXPECT_EQ(run.out, "");
  }
}

#ifdef VUX_WIN64_HOST
// The Windows host under Wine runs the Windows library from the same FMU and
// ends where the Linux host with the Linux library ends.
TEST_F(VuxHostTest, WindowsHostUnderWineReachesTheValuesOfLinux) {
  for (const bool modelExchange : {false, true}) {
    SCOPED_TRACE(modelExchange ? "model exchange" : "co-simulation");
    std::vector<std::string> options;
    if (modelExchange) options = {"--me", "--stop", "876"};
    const fs::path linuxCsv = directory_ / "linux.csv";
    const fs::path windowsCsv = directory_ / "windows.csv";

    std::vector<std::string> linuxArgs = {kFmu, "--csv", linuxCsv.string()};
    linuxArgs.insert(linuxArgs.end(), options.begin(), options.end());
    const HostRun linuxRun = host(linuxArgs);
    // spawn() hands on the environment unchanged, so env sets the two Wine variables for this one
    // child.
    std::vector<std::string> windowsArgs = {"/usr/bin/env", "WINEPREFIX=" VUX_WIN64_WINEPREFIX,
                                            "WINEDEBUG=-all", VUX_WINE64, VUX_WIN64_HOST,
                                            kFmu, "--csv", windowsCsv.string()};
    windowsArgs.insert(windowsArgs.end(), options.begin(), options.end());
    const HostRun windowsRun = spawn(windowsArgs);
    ASSERT_EQ(linuxRun.status, 0) << linuxRun.out << linuxRun.err;
    ASSERT_EQ(windowsRun.status, 0) << windowsRun.out << windowsRun.err;
    EXPECT_EQ(windowsRun.err, "");

    const std::vector<std::vector<double>> onLinux = rows(linuxCsv);
    const std::vector<std::vector<double>> onWindows = rows(windowsCsv);
    ASSERT_EQ(onWindows.size(), onLinux.size());
    ASSERT_FALSE(onLinux.empty());
    const std::vector<double>& last = onLinux.back();
    // Fixed values for the last row, so that two hosts that agree on a wrong result do not pass.
    EXPECT_NEAR(last[1], 300.239934, 1e-6);
    EXPECT_NEAR(last[2], 96742.8446, 1e-4);
    // The time in column 0 is compared too. The bound is relative, about 3e-7 for a temperature of
    // 300.24; where Linux gives exactly 0, Windows must give 0 as well.
    for (size_t column = 0; column < last.size(); ++column) {
      EXPECT_LE(std::fabs(onWindows.back()[column] - last[column]), 1e-9 * std::fabs(last[column]))
          << "column " << column << ": " << onWindows.back()[column] << " on Windows, "
          << last[column] << " on Linux";
    }
  }
}
#endif

}  // namespace
