// The packed FMU: the layout FMI 2.0 prescribes, the model's GUID, and the
// very files the build made.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/Plenwick_Corrindel_guid.h"
#include "tests/support/text.h"
#include "tools/model_description_reader.h"

extern char** environ;

using vux_test::readFile;

namespace {

const std::string kFmu = VUX_BINARY_DIR "/Plenwick_Corrindel.fmu";
const std::string kStaging = VUX_BINARY_DIR "/fmu";

// The status stays -1 unless the program was started and exited by itself, so a failed pipe or
// spawn, or death by a signal, never looks like exit code 0.
struct Output {
  int status = -1;
  std::string text;
};

// Runs a program found on PATH with fixed arguments and collects its
// standard output.
Output capture(std::vector<std::string> args) {
  Output out;
  // These pointers reach into the strings of `args`, which is taken by value so that they are
  // writable and live until the spawn is done.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return out;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard output becomes the pipe's write end first; only then can both original
  // descriptors be closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its own write end before reading: while any write end is open, read()
  // never reports the end of the output and the loop below would hang.
  close(fds[1]);
  if (spawned == 0) {
    char buf[65536];
    // The pipe is drained before waitpid, because a child with more output than the pipe holds
    // blocks until someone reads, and waiting first would deadlock.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.text.append(buf, n);
  }
  close(fds[0]);
  int status = 0;
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    out.status = WEXITSTATUS(status);
  }
  return out;
}

// With -p unzip writes only the entry's raw bytes, so the result can be compared byte for byte
// with a file. A failed extraction fails the test but still returns whatever was printed.
std::string entry(const std::string& name) {
  const Output o = capture({"unzip", "-p", kFmu, name});
  EXPECT_EQ(o.status, 0) << "unzip -p " << name;
  return o.text;
}

TEST(FmuArchive, HoldsExactlyTheFilesOfAnFmi2Fmu) {
  const Output listing = capture({"unzip", "-Z1", kFmu});
  ASSERT_EQ(listing.status, 0) << "cannot list " << kFmu;
  std::vector<std::string> entries;
  std::istringstream lines(listing.text);
  for (std::string line; std::getline(lines, line);) entries.push_back(line);
  // Sorting makes the packing order irrelevant; the expected list must therefore stand in byte
  // order, where "P" comes before "l".
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> expected = {
      "binaries/linux64/Plenwick_Corrindel.so",
      "binaries/linux64/libcminpack.so.1",
#ifdef VUX_WIN64_DLL
      // Packed with the library of the win64 build beside.
      "binaries/win64/Plenwick_Corrindel.dll",
#endif
      "modelDescription.xml",
      "resources/Plenwick_Corrindel_flags.json",
      "resources/Plenwick_Corrindel_info.json",
  };
  EXPECT_EQ(entries, expected);
  for (const std::string& e : entries) {
    EXPECT_NE(e.front(), '/') << e;
    EXPECT_NE(e.front(), '.') << e;
    EXPECT_EQ(e.find('\\'), std::string::npos) << e;
  }
}

TEST(FmuArchive, DescribesTheModelByItsGuidAndIdentifier) {
  const std::string xml = entry("modelDescription.xml");
  EXPECT_EQ(xml, readFile(kStaging + "/modelDescription.xml")) << "the archive is stale";
  std::string error;
  const auto md = vux_host::parseModelDescription(xml, &error);
  ASSERT_TRUE(md) << error;
  EXPECT_EQ(md->guid, PLENWICK_CORRINDEL_GUID);
  EXPECT_EQ(md->modelName, "Plenwick.Corrindel");
  // The identifier names the library in binaries/linux64.
  EXPECT_EQ(md->modelIdentifierMe, "Plenwick_Corrindel");
  EXPECT_EQ(md->modelIdentifierCs, "Plenwick_Corrindel");
  EXPECT_EQ(md->variables.size(), 380u);
  EXPECT_EQ(md->variables.at("Tout").valueReference, 5u);
  EXPECT_EQ(md->variables.at("Tout").causality, "output");
}

TEST(FmuArchive, CarriesTheBuiltLibraryAndItsCminpack) {
  const std::string library = entry("binaries/linux64/Plenwick_Corrindel.so");
  const std::string built = readFile(VUX_LIBRARY_PATH);
  // Two empty strings would compare equal, so an unreadable build product has to stop the test
  // here.
  ASSERT_FALSE(built.empty());
  // Compared inside EXPECT_TRUE so that a mismatch does not print both binaries.
  EXPECT_TRUE(library == built) << "the archived library is not the one built at "
                                << VUX_LIBRARY_PATH;
  // cminpack is found beside our library.
  EXPECT_NE(library.find("$ORIGIN"), std::string::npos);

  const std::string cminpack = entry("binaries/linux64/libcminpack.so.1");
  // The literal is split because E and F are hex digits, which the \x escape would otherwise
  // swallow.
  EXPECT_EQ(cminpack.substr(0, 4), "\x7f" "ELF") << "not a shared library, perhaps a link";
  EXPECT_NE(cminpack.find("libcminpack.so.1"), std::string::npos) << "another soname";
}

TEST(FmuArchive, CarriesTheSettingsAndTheInfoFile) {
  const std::string flags = entry("resources/Plenwick_Corrindel_flags.json");
  EXPECT_EQ(flags, "{\n  \"s\" : \"cvode\"\n}\n");
  EXPECT_EQ(entry("resources/Plenwick_Corrindel_info.json"),
            readFile(kStaging + "/resources/Plenwick_Corrindel_info.json"));
}

}  // namespace
