// The project's host run as users run it: the built FMU through vux_host,
// its exit status, what it prints and the CSV it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/text.h"

// POSIX has programs declare this themselves; start() reads it to hand the test's environment on
// to the child.
extern char** environ;

using vux_test::readFile;

namespace {

namespace fs = std::filesystem;

const std::string kHost = VUX_BINARY_DIR "/tools/vux_host";
const std::string kFmu = VUX_BINARY_DIR "/Plenwick_Corrindel.fmu";
// The FMU as a folder. It lies in the build tree and is shared by the tests, so a test that needs
// another content edits a copy.
const std::string kUnpacked = VUX_BINARY_DIR "/fmu";
// Column order matters beyond this line: tests index rows by number, with time at 0, Tout at 1,
// heatFlow at 2 and the radiation signal at 5. A change here also touches the column count in
// rows() and the range in expectSteadyState().
const std::string kHeader =
    "time,Tout,heatFlow,Paroi3.Tp[1],solarCollector.Tglass[1],"
    "Rayonnement.y.signal";

// What finish() collects from one program. A status of -1 also stands for a program that could not
// be started.
struct HostRun {
  int status = -1;  // exit status; -1 when the host did not end normally
  std::string out;
  std::string err;
};

// Each test gets a folder of its own, in which every started program writes to the same two files,
// stdout and stderr. A program therefore has to be finished before the next one starts, or the
// second truncates what the first wrote.
class VuxHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array. The folder it
    // makes is open to its owner alone; tests that run the host as another user widen that first.
    char pattern[] = "/tmp/vux_host_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  // remove_all cannot empty a folder that its user may not write or search, so the tests give back
  // the permissions they took away before they end.
  void TearDown() override { fs::remove_all(directory_); }

  // Runs the host with these arguments.
  HostRun host(std::vector<std::string> args) {
    args.insert(args.begin(), kHost);
    return spawn(std::move(args));
  }

  // Runs a program (a path, or a name found on PATH); its standard streams
  // go to files, so neither can fill up while the other is read.
  HostRun spawn(std::vector<std::string> args) { return finish(start(std::move(args))); }

  // Starts a program as spawn() does, with `tmpdir` as TMPDIR when it is not
  // empty; 0 when it cannot start. The signals that end the host are in their
  // default state, whatever the test runner ignores.
  pid_t start(std::vector<std::string> args, const std::string& tmpdir = "") {
    // The pointers lead into the strings of args, a copy owned by this call, which must stay
    // unchanged until the spawn. The list ends with a null pointer, as the spawn call requires.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    // An inherited TMPDIR is dropped when a new one is given. With two entries of that name, the
    // child could find the old one first.
    for (char** e = environ; *e != nullptr; ++e) {
      if (tmpdir.empty() || strncmp(*e, "TMPDIR=", 7) != 0) environment.push_back(*e);
    }
    if (!tmpdir.empty()) environment.push_back("TMPDIR=" + tmpdir);
    // Pointers are taken once the vector is complete, because a later push_back could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string outFile = (directory_ / "stdout").string();
    const std::string errFile = (directory_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens these files before it executes the program. Under setpriv that happens with
    // the test's own rights, and the host inherits the open descriptors even where it could not
    // open the files itself. O_TRUNC drops the output of the previous run.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // A signal that is ignored stays ignored in an executed program, so a runner that ignores
    // SIGHUP, say, would make the host ignore it as well and the signal test would wait for the
    // whole simulation.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Blocked signals are inherited too; the empty mask lets a signal reach the program at once.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags the two sets above have no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // The error comes back as the return value, not in errno. The 'p' variant searches PATH for a
    // name without a slash, which "sh", "ldd" and "setpriv" rely on.
    const int spawned =
        posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // EXPECT, since the fatal ASSERT macros do not compile in a function that returns a value. The
    // 0 returned below carries the failure on to finish().
    EXPECT_EQ(spawned, 0) << "cannot start " << args.front();
    return spawned == 0 ? pid : 0;
  }

  // Waits for a program start() started.
  HostRun finish(pid_t pid, int* signal = nullptr) {
    HostRun run;
    // Needed before waitpid, for which a pid of 0 means any child in the caller's process group.
    if (pid == 0) return run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid) {
      // A program ended by a signal keeps status -1. The caller learns the signal through the
      // pointer, which gets 0 when the program exited by itself.
      if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
      if (signal != nullptr) *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // Read after the wait, when the program has ended and its output is complete.
    run.out = readFile((directory_ / "stdout").string());
    run.err = readFile((directory_ / "stderr").string());
    return run;
  }

  // The host's arguments, run without root's rights when the test has them
  // (root reads and searches every folder and removes what is read-only).
  static std::vector<std::string> unprivileged(std::vector<std::string> args) {
    // The command must already start with the program to run, because setpriv and its options go
    // in front of it. Clearing the supplementary groups matters: one left over from root could
    // still open a file. Without root the arguments are returned unchanged, as the limits then
    // apply anyway.
    if (geteuid() == 0) {
      args.insert(args.begin(),
                  {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    return args;
  }

  // A folder anyone may write, as TMPDIR for a host that may run unprivileged.
  fs::path makeTemporaryFolder(const std::string& name) {
    const fs::path folder = directory_ / name;
    fs::create_directories(folder);
    // Set explicitly because the mode given at creation is cut by the umask.
    fs::permissions(folder, fs::perms::all);
    return folder;
  }

  // A copy of the unpacked FMU with `from` replaced by `to` in its description.
  fs::path editedFmu(const std::string& name, const std::string& from, const std::string& to) {
    const fs::path fmu = directory_ / name;
    fs::copy(kUnpacked, fmu, fs::copy_options::recursive);
    std::string xml = readFile((fmu / "modelDescription.xml").string());
    // Replaces every occurrence and goes on behind the inserted text, so a replacement that
    // contains `from` cannot loop for ever. When `from` does not occur, the copy stays as it was
    // without a failure; the text must match the built description to the letter.
    for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at + to.size())) {
      xml.replace(at, from.size(), to);
    }
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // a host can read the file.
    std::ofstream(fmu / "modelDescription.xml", std::ios::trunc | std::ios::binary) << xml;
    return fmu;
  }

  // Zips `entries` of `folder` (relative to it) into `archive`, with zip's
  // own options.
  void zip(const fs::path& folder, const std::string& options, const fs::path& archive,
           const std::string& entries) {
    // The cd makes the stored names relative to the folder, so `archive` must be an absolute path.
    // The two paths stand in single quotes and must hold none themselves; options and entries are
    // left bare so that the shell splits them into words.
    const HostRun zipped = spawn({"sh", "-c",
                                  "cd '" + folder.string() + "' && zip -q " + options + " '" +
                                      archive.string() + "' " + entries});
    ASSERT_EQ(zipped.status, 0) << zipped.err;
  }

  // The CSV as rows of numbers, after checking its header.
  std::vector<std::vector<double>> rows(const fs::path& csv) {
    std::istringstream lines(readFile(csv));
    std::string line;
    std::getline(lines, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_EQ(line, kHeader);
    std::vector<std::vector<double>> result;
    while (std::getline(lines, line)) {
      // A CSV written on Windows ends its lines with a carriage return too.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<double> row;
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, ',');) {
        // strtod gives 0 for a field that holds no number, so a failure of this kind shows up in
        // the caller's comparisons, not here.
        row.push_back(std::strtod(field.c_str(), nullptr));
      }
      EXPECT_EQ(row.size(), 6u) << line;
      result.push_back(row);
    }
    return result;
  }

  // Every row's outputs and states as in the first row, within 1e-6.
  static void expectSteadyState(const std::vector<std::vector<double>>& rows) {
    ASSERT_FALSE(rows.empty());
    const std::vector<double>& first = rows.front();
    // Ties the first row to a known value. Without it, a run that stood still at wrong values
    // would pass the loop, which compares rows with each other.
    EXPECT_NEAR(first[1], 300.23993, 1e-5);
    for (const std::vector<double>& row : rows) {
      SCOPED_TRACE(row[0]);
      // Column 5 is left out because the radiation changes during the run, from 700 to 394.276 in
      // the first step of the default experiment.
      for (size_t column = 1; column <= 4; ++column) {
        // The bound is relative: about 3e-4 for a Tout near 300. With "less or equal" a column
        // that starts at exactly 0 passes as long as it stays 0, and a NaN fails because its
        // comparison is false.
        EXPECT_LE(std::fabs(row[column] - first[column]), 1e-6 * std::fabs(first[column]))
            << "column " << column;
      }
    }
  }

  fs::path directory_;
};

TEST_F(VuxHostTest, RunsTheDefaultExperimentInCoSimulation) {
  const fs::path csv = directory_ / "default_experiment.csv";
  // Neither --stop nor --step is given, so the interval and the step must come from the
  // description.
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
  // 43800 / 87.6 gives 500 steps, and the state at the start adds one row.
  ASSERT_EQ(result.size(), 501u);
  EXPECT_EQ(result.front()[0], 0.0);
  // An exact comparison: adding 87.6, which binary cannot hold exactly, 500 times need not end on
  // 43800, but the last row must.
  EXPECT_EQ(result.back()[0], 43800.0);
  expectSteadyState(result);
  // The radiation table: its first row, then 87.6 s into its first segment.
  EXPECT_EQ(result[0][5], 700.0);
  // The signal falls by 305.724 from 700 within 87.6 s, which is 3.49 per second along the
  // segment.
  EXPECT_NEAR(result[1][5], 394.276, 1e-9);
  EXPECT_NEAR(result.back()[5], 0.0, 1e-12);
}

TEST_F(VuxHostTest, RunsModelExchangeWithItsOwnIntegrator) {
  const fs::path csv = directory_ / "me.csv";
  // Starts from the unpacked folder, where the test above starts from the archive, so both forms
  // of the argument get a full run. 876 / 87.6 gives 10 steps and thus 11 rows.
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
  const fs::path fmu = directory_ / "fmu";
  fs::copy(kUnpacked, fmu, fs::copy_options::recursive);
  // The FMU reads its solver from this file. Naming one that the library does not know makes the
  // first step fail, after the FMU was loaded without complaint.
  std::ofstream(fmu / "resources" / "Plenwick_Corrindel_flags.json", std::ios::trunc)
      << "{\n  \"s\" : \"Cvode\"\n}\n";

  const HostRun run = host({fmu.string(), "--stop", "175.2"});

  EXPECT_EQ(run.status, 1);
  // Standard error holds the host's own line first and the FMU's message indented below it; the
  // exact comparison also rules out any further output.
  EXPECT_EQ(run.err,
            "vux_host: fmi2DoStep returned Fatal\n"
            "  [Fatal] logStatusFatal: fmi2DoStep: Unknown solver method 0.\n");
  // Two steps were due, 175.2 / 87.6, and the first already failed, so none is counted. The
  // summary is printed all the same.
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

  // The full list of what may come from the system. A new dependency of the library fails the test
  // until it is added here or carried in the FMU.
  std::vector<std::string> runTime = {"linux-vdso.so.1", "libm.so.6", "libstdc++.so.6",
                                      "libgcc_s.so.1",   "libc.so.6", "ld-linux-x86-64.so.2"};
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build carries the sanitizers' run time as well.
  runTime.insert(runTime.end(), {"libasan.so.8", "libubsan.so.1"});
#endif
  std::istringstream lines(ldd.out);
  bool cminpackCarried = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, arrow, path;
    // A usual line reads "name => path (address)". Lines without an arrow, such as the one for
    // linux-vdso, put something else in the later words, so those are used for cminpack alone.
    words >> name >> arrow >> path;
    // ldd gives the loader with its full path, and taking the last part makes it match the list.
    const std::string base = fs::path(name).filename().string();
    if (base == "libcminpack.so.1") {
      EXPECT_EQ(arrow, "=>") << line;
      // Compares the files themselves and not their paths, which may be spelled differently. A
      // cminpack installed on the system would satisfy the name but not this check.
      cminpackCarried = fs::equivalent(fs::path(path), fs::path(binaries) / base);
      EXPECT_TRUE(cminpackCarried) << line;
    } else {
      EXPECT_NE(std::find(runTime.begin(), runTime.end(), base), runTime.end()) << line;
    }
  }
  // Catches a list without any cminpack line, which the loop would pass over.
  EXPECT_TRUE(cminpackCarried) << ldd.out;
}

TEST_F(VuxHostTest, RefusesWhatItCannotRun) {
  // Compared as a whole with standard error, so a change to the host's help text must be made here
  // too.
  const std::string usage =
      "usage: vux_host FMU|DIRECTORY [--me] [--stop T] [--step H] [--csv FILE] [--log]\n"
      "  --me      model exchange, integrated by the host (classical Runge-Kutta)\n"
      "  --stop T  stop time (default: the model's default experiment)\n"
      "  --step H  communication step size (default: the default experiment)\n"
      "  --csv F   write the results to F\n"
      "  --log     switch all of the FMU's logging categories on\n";
  const std::string empty = (directory_ / "empty").string();
  fs::create_directory(empty);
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
    EXPECT_EQ(run.out, "");
  }
}

// The unpack folder's random part, masked, so that messages can be compared.
std::string masked(const std::string& text) {
  // Masks the name alone and leaves the path before it, so an expected message still checks which
  // folder was used.
  static const std::regex kUnpackFolder("vux_host-[A-Za-z0-9]{6}");
  return std::regex_replace(text, kUnpackFolder, "vux_host-XXXXXX");
}

// The unpack folders a text names.
std::vector<fs::path> unpackFoldersIn(const std::string& text) {
  // Takes an absolute path without blanks or colons and ends it after the six random characters.
  // From "cannot open /tmp/a/vux_host-Ab12Cd/modelDescription.xml" it yields
  // "/tmp/a/vux_host-Ab12Cd".
  static const std::regex kUnpackFolder("/[^\\s:]*vux_host-[A-Za-z0-9]{6}");
  std::vector<fs::path> folders;
  for (std::sregex_iterator it(text.begin(), text.end(), kUnpackFolder), end; it != end; ++it) {
    folders.push_back(it->str());
  }
  return folders;
}

// Inputs and arguments a user may get wrong: each is refused with a message
// and a non-zero status or run soundly; no unpack folder stays behind.
TEST_F(VuxHostTest, RefusesBadInputsOrRunsThemSoundly) {
  // The unprivileged host must be able to reach the files in here, which the mode set by mkdtemp
  // forbids. It gets no right to write.
  fs::permissions(directory_, fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec);
  const fs::path missing = directory_ / "missing.fmu";
  const fs::path unreadable = directory_ / "unreadable.fmu";
  fs::copy_file(kFmu, unreadable);
  // Root reads the file even so, which is why its case runs unprivileged; the same goes for the
  // locked folder below.
  fs::permissions(unreadable, fs::perms::none);
  const fs::path locked = directory_ / "locked";
  fs::create_directory(locked);
  fs::copy_file(kFmu, locked / "model.fmu");
  // Done after the copy, since nothing can be put into the folder afterwards without root's
  // rights.
  fs::permissions(locked, fs::perms::none);
  const fs::path loop = directory_ / "loop.fmu";
  // The link points to itself, so resolving it ends with the system's loop error.
  fs::create_symlink(loop, loop);
  // 304 characters with the extension, above the 255 that common Linux file systems allow for one
  // name.
  const fs::path tooLong = directory_ / (std::string(300, 'a') + ".fmu");
  const fs::path notZip = directory_ / "not-a-zip.fmu";
  std::ofstream(notZip) << "not an archive\n";
  // unzip read a name as a pattern: "model[1].fmu" meant "model1.fmu".
  const fs::path bracketed = directory_ / "model[1].fmu";
  fs::copy_file(kFmu, bracketed);
  // The decoy: if the brackets were read as a pattern, this file would be opened and refused as no
  // archive, while the expected run succeeds.
  std::ofstream(directory_ / "model1.fmu") << "not an archive\n";
  const fs::path encrypted = directory_ / "encrypted.fmu";
  zip(kUnpacked, "-P secret", encrypted, "modelDescription.xml");
  // An archive without a description, its folder stored read-only.
  const fs::path readOnlyFolder = directory_ / "read-only";
  fs::create_directories(readOnlyFolder / "resources");
  std::ofstream(readOnlyFolder / "resources" / "data.txt") << "data\n";
  // zip stores these permissions, so unpacking brings back a folder its owner may not write to,
  // yet the host has to put data.txt into it and remove both afterwards. Root would not notice,
  // hence the unprivileged run.
  fs::permissions(readOnlyFolder / "resources", fs::perms::owner_read | fs::perms::owner_exec |
                                                    fs::perms::group_read | fs::perms::group_exec |
                                                    fs::perms::others_read |
                                                    fs::perms::others_exec);
  const fs::path noDescription = directory_ / "no-description.fmu";
  zip(readOnlyFolder, "", noDescription, "-r resources");
  // Gives the write permission back so that TearDown can empty the folder.
  fs::permissions(readOnlyFolder / "resources", fs::perms::owner_all);
  // The resource location of a folder whose name needs escapes.
  const fs::path percent = directory_ / "50%off";
  fs::create_directory(percent);
  fs::copy(kUnpacked, percent / "fmu", fs::copy_options::recursive);
  const std::string experiment =
      "startTime=\"0\" stopTime=\"43800\" tolerance=\"1e-06\" stepSize=\"87.6\"";
  const fs::path lateStart =
      editedFmu("late-start", experiment,
                "startTime=\"100\" stopTime=\"43800\" tolerance=\"1e-06\" stepSize=\"87.6\"");
  const fs::path zeroStep =
      editedFmu("zero-step", "stepSize=\"87.6\"", "stepSize=\"0\"");
  const fs::path nanStep = editedFmu("nan-step", "stepSize=\"87.6\"", "stepSize=\"NaN\"");
  const fs::path infiniteStop =
      editedFmu("infinite-stop", "stopTime=\"43800\"", "stopTime=\"INF\"");
  // The edit reaches every element with this identifier, so the case does not depend on which
  // interface the host runs.
  const fs::path parentIdentifier = editedFmu(
      "parent-identifier", "modelIdentifier=\"Plenwick_Corrindel\"", "modelIdentifier=\"../x\"");
  // Points at a library that exists, so that a missing file cannot be the reason for the refusal.
  // When std::filesystem joins a folder with an absolute path, the folder is dropped and the
  // absolute path wins.
  const std::string absoluteLibrary = kUnpacked + "/binaries/linux64/Plenwick_Corrindel";
  const fs::path absoluteIdentifier =
      editedFmu("absolute-identifier", "modelIdentifier=\"Plenwick_Corrindel\"",
                "modelIdentifier=\"" + absoluteLibrary + "\"");

  // What the archive or the description must not carry.
  const fs::path linked = directory_ / "linked";
  fs::copy(kUnpacked, linked, fs::copy_options::recursive);
  fs::remove(linked / "modelDescription.xml");
  fs::create_symlink(kUnpacked + "/modelDescription.xml", linked / "modelDescription.xml");
  const fs::path linkEntry = directory_ / "link-entry.fmu";
  // -y stores the link itself; without it zip would follow the link and store an ordinary file.
  zip(linked, "-y", linkEntry, "-r .");
  const fs::path badName = directory_ / "bad-name";
  fs::copy(kUnpacked, badName, fs::copy_options::recursive);
  // The byte FF occurs in no UTF-8 text. The expected message shows it as the four characters
  // \xff.
  std::ofstream(badName / "resources" / "\xff.txt") << "data\n";
  const fs::path badNameEntry = directory_ / "bad-name.fmu";
  zip(badName, "", badNameEntry, "-r .");
  const fs::path signedStop = editedFmu("signed-stop", "stopTime=\"43800\"", "stopTime=\"+43800\"");
  const fs::path paddedStop =
      editedFmu("padded-stop", "stopTime=\"43800\"", "stopTime=\" 43800 \"");
  // 4294967302 is 2^32 + 6, so cutting it to 32 bits would give 6 and silently read a different
  // variable than the one with reference 5.
  const fs::path wideReference =
      editedFmu("wide-reference", "name=\"Tout\" valueReference=\"5\"",
                "name=\"Tout\" valueReference=\"4294967302\"");
  const fs::path twoNames = editedFmu("two-names", "name=\"heatFlow\"", "name=\"Tout\"");

  // This folder is not created, which is the point of the case that uses it as TMPDIR.
  const std::string none = (directory_ / "none").string();
  const std::string coSimulation = "Plenwick.Corrindel: co-simulation from 0 s to ";
  struct Case {
    std::string what;
    std::vector<std::string> args;
    int status;
    // All of standard error, the unpack folder masked; <TMPDIR> stands for
    // the case's own TMPDIR.
    std::string err;
    // What standard output holds, in this order; nothing at all when empty.
    std::vector<std::string> out = {};
    // Set where root's rights would hide what the case is about.
    bool unprivileged = false;
    std::string tmpdir = "";  // TMPDIR; when empty, a folder of the case's own
  };
  // Numbers appear as the host prints them. 1e-320 is too small for full precision and shows as
  // 9.99989e-321; dividing 43800 by it overflows to inf. 1e300 / 87.6 gives 1.14e+298 steps. In
  // model exchange the integrator's steps count against the limit too, so one step of 3e9 s is
  // refused for its 3e9 inner steps. 4.38e13 is 43800 times 10^9, yet it makes a single step that
  // is cut at the stop time.
  const Case kCases[] = {
      // What cannot be read.
      {"a missing FMU",
       {missing.string()},
       1,
       "vux_host: cannot read " + missing.string() + ": No such file or directory\n"},
      {"an unreadable FMU",
       {unreadable.string()},
       1,
       "vux_host: cannot unpack " + unreadable.string() + ": cannot open " +
           unreadable.string() + "\n",
       {},
       true},
      {"an FMU in an unsearchable folder",
       {(locked / "model.fmu").string()},
       1,
       "vux_host: cannot read " + (locked / "model.fmu").string() + ": Permission denied\n",
       {},
       true},
      {"a symbolic link loop",
       {loop.string()},
       1,
       "vux_host: cannot read " + loop.string() + ": Too many levels of symbolic links\n"},
      {"a name too long for the file system",
       {tooLong.string()},
       1,
       "vux_host: cannot read " + tooLong.string() + ": File name too long\n"},
      {"a file that is no archive",
       {notZip.string()},
       1,
       "vux_host: cannot unpack " + notZip.string() + ": not a zip archive\n"},
      {"an encrypted archive, never a password prompt",
       {encrypted.string()},
       1,
       "vux_host: cannot unpack " + encrypted.string() + ": modelDescription.xml is encrypted\n"},
      {"an archive without a description, a folder stored read-only",
       {noDescription.string()},
       1,
       "vux_host: cannot open <TMPDIR>/vux_host-XXXXXX/modelDescription.xml\n",
       {},
       true},
      {"a TMPDIR that names no folder",
       {kFmu},
       1,
       "vux_host: cannot create a folder in " + none + ": No such file or directory\n",
       {},
       false,
       none},
      // Names taken literally.
      {"brackets in the FMU's name",
       {bracketed.string(), "--stop", "876"},
       0,
       "",
       {coSimulation + "876 s, step 87.6 s, 10 steps, "}},
      {"a folder name that needs escapes in the resource location",
       {(percent / "fmu").string()},
       0,
       "",
       {coSimulation + "43800 s, step 87.6 s, 500 steps, "}},
      {"a model identifier naming a parent folder",
       {parentIdentifier.string()},
       1,
       "vux_host: the model identifier ../x is not a plain file name\n"},
      {"a model identifier that is an absolute path",
       {absoluteIdentifier.string(), "--me"},
       1,
       "vux_host: the model identifier " + absoluteLibrary + " is not a plain file name\n"},
      {"a symbolic link stored in the archive",
       {linkEntry.string()},
       1,
       "vux_host: cannot unpack " + linkEntry.string() +
           ": refusing the symbolic link modelDescription.xml\n"},
      {"an entry name that is not UTF-8",
       {badNameEntry.string()},
       1,
       "vux_host: cannot unpack " + badNameEntry.string() +
           ": refusing the entry name resources/\\xff.txt\n"},
      {"a value reference past 32 bits, never cut to another variable's",
       {wideReference.string()},
       1,
       "vux_host: variable 'Tout' has a valueReference out of range: 4294967302\n"},
      {"two variables of one name",
       {twoNames.string()},
       1,
       "vux_host: two variables are named 'Tout'\n"},
      // Numbers in every form the schema gives them.
      {"a stop time with its sign",
       {signedStop.string()},
       0,
       "",
       {coSimulation + "43800 s, step 87.6 s, 500 steps, "}},
      {"a stop time between blanks",
       {paddedStop.string()},
       0,
       "",
       {coSimulation + "43800 s, step 87.6 s, 500 steps, "}},
      // Experiments that cannot be run.
      {"a stop time before the start",
       {kFmu, "--stop", "-5"},
       1,
       "vux_host: the stop time -5 s is not after the start time 0 s\n"},
      {"a stop time at the start",
       {kUnpacked, "--stop", "0"},
       1,
       "vux_host: the stop time 0 s is not after the start time 0 s\n"},
      {"a stop time before the description's start",
       {lateStart.string(), "--stop", "50"},
       1,
       "vux_host: the stop time 50 s is not after the start time 100 s\n"},
      {"a step too small to count",
       {kFmu, "--step", "1e-320"},
       1,
       "vux_host: inf steps of 9.99989e-321 s from 0 s to 43800 s are more than the 1e+09 the "
       "host takes\n"},
      {"a stop time too far away",
       {kUnpacked, "--stop", "1e300"},
       1,
       "vux_host: 1.14e+298 steps of 87.6 s from 0 s to 1e+300 s are more than the 1e+09 the "
       "host takes\n"},
      {"model exchange with too many integrator steps in one step",
       {kUnpacked, "--me", "--stop", "3e9", "--step", "3e9"},
       1,
       "vux_host: 1 steps of 3e+09 s from 0 s to 3e+09 s, of 3e+09 integrator steps each, "
       "are more than the 1e+09 the host takes\n"},
      {"a description's zero step",
       {zeroStep.string()},
       1,
       "vux_host: the step 0 s is not a positive number of seconds\n"},
      {"a description's step that is no number",
       {nanStep.string()},
       1,
       "vux_host: the step nan s is not a positive number of seconds\n"},
      {"a description's infinite stop time",
       {infiniteStop.string()},
       1,
       "vux_host: cannot run from 0 s to inf s\n"},
      // A step longer than the interval ends at the stop time.
      {"a step a billion times the interval",
       {kUnpacked, "--step", "4.38e13"},
       0,
       "",
       {coSimulation + "43800 s, step 4.38e+13 s, 1 steps, "}},
      {"model exchange with a step longer than the interval",
       {kUnpacked, "--me", "--step", "1e10"},
       0,
       "",
       {"Plenwick.Corrindel: model exchange from 0 s to 43800 s, step 1e+10 s, 1 steps, ",
        // The radiation at the stop time, not the one at the start.
        "Rayonnement.y.signal                    700                0                0         "
        "     700\n"}},
      // Results that cannot be written.
      {"a CSV file on a full device",
       {kFmu, "--csv", "/dev/full"},
       1,
       "vux_host: cannot write /dev/full: No space left on device\n",
       {" (FAILED)\n"}},
  };
  int index = 0;
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.what);
    // A new folder for each case, so that anything found in it at the end was left by this run.
    const fs::path tmpdir = makeTemporaryFolder("tmp-" + std::to_string(index++));
    std::vector<std::string> args = test.args;
    args.insert(args.begin(), kHost);
    // The host's path has to be in front already, as setpriv is put before it.
    if (test.unprivileged) args = unprivileged(std::move(args));
    const HostRun run = finish(start(args, test.tmpdir.empty() ? tmpdir.string() : test.tmpdir));

    EXPECT_EQ(run.status, test.status) << run.out << run.err;
    std::string err = test.err;
    // The folder's name depends on the case's number, so the placeholder, 8 characters long, is
    // filled in here and not in the table.
    if (const size_t at = err.find("<TMPDIR>"); at != std::string::npos) {
      err.replace(at, 8, tmpdir.string());
    }
    EXPECT_EQ(masked(run.err), err);
    if (test.out.empty()) {
      EXPECT_EQ(run.out, "");
    }
    size_t at = 0;
    for (const std::string& part : test.out) {
      // Each search starts where the previous part was found, which checks the order. After a miss
      // the loop stops, because a search from npos would report all later parts as missing too.
      at = run.out.find(part, at);
      EXPECT_NE(at, std::string::npos) << part << "\nnot in\n" << run.out;
      if (at == std::string::npos) break;
    }
    if (test.status != 0) {
      // A run that failed must not claim to have written its results.
      EXPECT_EQ(run.out.find("results written"), std::string::npos);
    }
    // Checks the case's own folder. The loop after it follows the paths the host printed, which
    // also covers an unpack folder made somewhere else.
    EXPECT_TRUE(fs::is_empty(tmpdir)) << "left in " << tmpdir;
    for (const fs::path& folder : unpackFoldersIn(run.out + run.err)) {
      EXPECT_FALSE(fs::exists(folder)) << "left behind: " << folder;
    }
  }
  // Without this, TearDown could not remove the folder when the tests run without root.
  fs::permissions(locked, fs::perms::owner_all);
}

// A signal that ends the host ends it by that signal, its unpack folder
// removed; a removal that fails says so.
TEST_F(VuxHostTest, RemovesItsUnpackFolderWhenASignalEndsIt) {
  // The host may run as another user and has to pass through this folder to reach its TMPDIR and
  // its CSV folder.
  fs::permissions(directory_, fs::perms::all);
  const struct {
    int signal;
    bool removable;
  } kCases[] = {{SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}, {SIGTERM, false}};
  int index = 0;
  for (const auto& test : kCases) {
    SCOPED_TRACE(std::string(strsignal(test.signal)) + (test.removable ? "" : ", not removable"));
    const fs::path tmpdir = makeTemporaryFolder("tmp-" + std::to_string(index));
    const fs::path csv = makeTemporaryFolder("csv-" + std::to_string(index++)) / "results.csv";
    // Model exchange to 10^8 s runs for half a minute at least.
    const pid_t pid = start(unprivileged({kHost, kFmu, "--me", "--stop", "1e8", "--csv",
                                          csv.string()}),
                            tmpdir.string());
    ASSERT_NE(pid, 0);
    // The CSV is opened once the FMU is unpacked and instantiated.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(csv) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Not fatal on purpose of the lines below: after a timeout the process must still be signalled
    // and waited for, or it would run on after the test.
    EXPECT_TRUE(fs::exists(csv));
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(tmpdir)) {
      folders.push_back(entry.path());
    }
    EXPECT_EQ(folders.size(), 1u);
    // The host's own user may no longer remove what is in TMPDIR.
    if (!test.removable) {
      // Removing an entry needs write permission on the folder that holds it. Taking it from the
      // owner as well makes the case work without root, where the host runs as the folder's owner.
      fs::permissions(tmpdir, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    kill(pid, test.signal);
    int signal = 0;
    const HostRun run = finish(pid, &signal);
    // Restored before the checks, so that TearDown can remove what the host had to leave.
    fs::permissions(tmpdir, fs::perms::all);

    // The host must die of the signal itself, as a shell would expect to see, and not exit with a
    // code of its own; in that case this would be 0.
    EXPECT_EQ(signal, test.signal) << run.out << run.err;
    if (test.removable) {
      EXPECT_EQ(run.err, "");
      // Holds for the three removable cases; in the last one the folder stays and the message has
      // to name it.
      EXPECT_TRUE(fs::is_empty(tmpdir));
    } else if (!folders.empty()) {
      EXPECT_EQ(run.err, "vux_host: cannot remove the unpack folder " + folders[0].string() +
                             ": Permission denied\n");
    }
  }
}

#ifdef VUX_WIN64_HOST
// The Windows host under Wine runs the Windows library from the same FMU and
// ends where the Linux host with the Linux library ends.
TEST_F(VuxHostTest, WindowsHostUnderWineReachesTheValuesOfLinux) {
  // Co-simulation runs the whole default experiment, model exchange stops after 10 steps. Both
  // write to the same two CSV names, so each pass must read them before the next begins.
  for (const bool modelExchange : {false, true}) {
    SCOPED_TRACE(modelExchange ? "model exchange" : "co-simulation");
    std::vector<std::string> options;
    if (modelExchange) options = {"--me", "--stop", "876"};
    const fs::path linuxCsv = directory_ / "linux.csv";
    const fs::path windowsCsv = directory_ / "windows.csv";

    std::vector<std::string> linuxArgs = {kFmu, "--csv", linuxCsv.string()};
    linuxArgs.insert(linuxArgs.end(), options.begin(), options.end());
    const HostRun linuxRun = host(linuxArgs);
    // env sets the variables Wine needs, since start() can change TMPDIR alone. WINEDEBUG=-all
    // silences Wine's own messages, which would otherwise break the check for an empty standard
    // error.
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
    // Fixed values for Tout and heatFlow, so that two hosts that agree on a wrong result still
    // fail.
    EXPECT_NEAR(last[1], 300.239934, 1e-6);
    EXPECT_NEAR(last[2], 96742.8446, 1e-4);
    for (size_t column = 0; column < last.size(); ++column) {
      // Relative to the Linux value and therefore strict near zero: where Linux ends at exactly 0,
      // Windows must as well. The time column is compared too.
      EXPECT_LE(std::fabs(onWindows.back()[column] - last[column]), 1e-9 * std::fabs(last[column]))
          << "column " << column << ": " << onWindows.back()[column] << " on Windows, "
          << last[column] << " on Linux";
    }
  }
}

// The Windows host's own paths: the resource location of a folder whose name
// needs escapes, in the file:///Z:/ form, and Ctrl+C (Wine's SIGINT), which
// stops it between steps and removes its unpack folder.
TEST_F(VuxHostTest, WindowsHostUnderWineEscapesItsResourcesAndCleansUpOnCtrlC) {
  // Puts Wine and the Windows host before the arguments, so callers give them as they would to
  // host().
  auto windowsHost = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/env", "WINEPREFIX=" VUX_WIN64_WINEPREFIX,
                               "WINEDEBUG=-all", VUX_WINE64, VUX_WIN64_HOST});
    return args;
  };
  const fs::path percent = directory_ / "50%off";
  fs::create_directory(percent);
  fs::copy(kUnpacked, percent / "fmu", fs::copy_options::recursive);
  const HostRun escaped = spawn(windowsHost({(percent / "fmu").string()}));
  EXPECT_EQ(escaped.status, 0) << escaped.out << escaped.err;
  EXPECT_NE(escaped.out.find("co-simulation from 0 s to 43800 s, step 87.6 s, 500 steps, "),
            std::string::npos)
      << escaped.out;

  // Wine keeps the temporary folder of its Windows tree in the user's folder.
  auto unpackFolders = [] {
    std::vector<fs::path> folders;
    for (const fs::directory_entry& user :
         fs::directory_iterator(fs::path(VUX_WIN64_WINEPREFIX) / "drive_c" / "users")) {
      std::error_code ec;
      // The error code form yields an empty range for a user without a Temp folder, where the
      // plain form would throw.
      for (const fs::directory_entry& entry : fs::directory_iterator(user.path() / "Temp", ec)) {
        if (entry.path().filename().string().starts_with("vux_host-")) {
          folders.push_back(entry.path());
        }
      }
    }
    return folders;
  };
  // Folders already there, perhaps from another run, are noted first so that they are not taken
  // for this host's.
  const std::vector<fs::path> before = unpackFolders();
  const fs::path csv = directory_ / "results.csv";
  const pid_t pid =
      start(windowsHost({kFmu, "--me", "--stop", "1e8", "--csv", csv.string()}));
  ASSERT_NE(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(csv) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The existence of the CSV shows that unpacking is over, so the folder searched for next must be
  // there.
  ASSERT_TRUE(fs::exists(csv));
  std::vector<fs::path> started;
  for (const fs::path& folder : unpackFolders()) {
    if (std::find(before.begin(), before.end(), folder) == before.end()) {
      started.push_back(folder);
    }
  }
  // Without a folder found here, the removal check at the end would pass with nothing to look at.
  EXPECT_FALSE(started.empty());
  // env replaces itself with Wine, so this process number is Wine's, which turns the signal into
  // Ctrl+C for the host.
  kill(pid, SIGINT);
  const HostRun stopped = finish(pid);

  // What Windows gives a console program that Ctrl+C ends, 0xC000013A, as
  // its low byte.
  EXPECT_EQ(stopped.status, 0x3A) << stopped.out << stopped.err;
  std::string err = stopped.err;
  // Windows writes a carriage return before each line feed.
  std::erase(err, '\r');
  // The Linux host prints nothing when a signal ends it and its folder is removed; the Windows
  // host reports the interruption.
  EXPECT_EQ(err, "vux_host: interrupted\n");
  for (const fs::path& folder : started) EXPECT_FALSE(fs::exists(folder)) << folder;
}
#endif

}  // namespace
