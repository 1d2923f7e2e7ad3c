// The Windows library beside the Linux one, when a win64 build is configured
// with this one: its import and export tables read with the cross binutils,
// and the two-platform FMU that carries both.
#ifdef VUX_WIN64_DLL
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/text.h"
#include "tests/tools/exported_symbols.h"
#include "tools/zip_reader.h"
#include "util/file_util.h"

namespace {

namespace fs = std::filesystem;

// The lines a command prints; the command must succeed.
std::vector<std::string> linesOf(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  char line[4096];
  // A line longer than the buffer would arrive as several entries.
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    lines.push_back(text);
  }
  // pclose waits for the command and returns its status, so it comes after the output has been
  // read to its end.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

std::vector<std::string> objdump() {
  // The option -p prints the import and export tables together; the two tests below each pick
  // their part from the same text. The quotes keep paths with spaces whole in the shell.
  return linesOf(std::string("'") + VUX_MINGW_OBJDUMP + "' -p '" + VUX_WIN64_DLL + "'");
}

std::string lower(std::string text) {
  // tolower is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(Win64Library, ImportsOnlyWindowsSystemLibraries) {
  const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "advapi32.dll",
                                        "user32.dll", "ntdll.dll"};
  const std::string marker = "DLL Name: ";
  std::set<std::string> imported;
  for (const std::string& line : objdump()) {
    const size_t at = line.find(marker);
    // Windows ignores case in library names, so "DLL Name: KERNEL32.dll" is stored as
    // "kernel32.dll" to match the list above.
    if (at != std::string::npos) imported.insert(lower(line.substr(at + marker.size())));
  }
  // Without an import found, the loop below would pass without checking anything.
  ASSERT_FALSE(imported.empty());
  // The C++ run time, libgcc, winpthreads and the dependencies are linked in.
  for (const std::string& name : imported) {
    EXPECT_EQ(system.count(name), 1u) << name << " is not a Windows system library";
  }
}

TEST(Win64Library, ExportsExactlyTheNamesOfTheLinuxLibrary) {
  std::set<std::string> windows;
  bool inNames = false;
  for (const std::string& line : objdump()) {
    if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
      inNames = true;
      continue;
    }
    if (!inNames) continue;
    const size_t close = line.find("] ");
    // The first line without a bracketed index ends the table. Stopping there keeps brackets in
    // later parts of the dump from being read as names.
    if (line.empty() || line.find('[') == std::string::npos || close == std::string::npos) break;
    // An entry such as "[   3] name" yields "name", the text after the first "] ".
    windows.insert(line.substr(close + 2));
  }

  std::set<std::string> onLinux;
  for (const auto& [name, type] : vux_test::exportedSymbols(VUX_LIBRARY_PATH)) onLinux.insert(name);
  // The fixed count guards the comparison below against two sets that are equal but empty or cut
  // short. It has to be changed together with the library's exports.
  ASSERT_EQ(onLinux.size(), 59u);
  EXPECT_EQ(windows, onLinux);
}

TEST(Win64Library, TwoPlatformFmuCarriesTheLibraryOfTheWin64Build) {
  char templ[] = "/tmp/vux-fmu2-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const fs::path dir = templ;
  std::string error;
  // A failed unpacking is not fatal, so the directory is still removed at the end.
  EXPECT_TRUE(vux_host::unpackZip(VUX_BINARY_DIR "/Plenwick_Corrindel.fmu", dir, &error)) << error;
  EXPECT_EQ(vux_test::readFile((dir / "binaries/win64/Plenwick_Corrindel.dll").string()),
            vux_test::readFile(VUX_WIN64_DLL));
  fs::remove_all(dir);
}

TEST(Win64Dependencies, SourcePackageThatCannotBeHadStopsTheBuildNamingIt) {
  // An empty cache and an apt-get that fails, as without the archive.
  char templ[] = "/tmp/vux-deps-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const fs::path dir = templ;
  fs::create_directory(dir / "bin");
  {
    FILE* stub = fopen((dir / "bin/apt-get").c_str(), "w");
    ASSERT_NE(stub, nullptr);
    fputs("#!/bin/sh\nexit 100\n", stub);
    fclose(stub);
  }
  // The shell runs a file found on PATH only if it is executable, which a file made by fopen is
  // not.
  fs::permissions(dir / "bin/apt-get", fs::perms::owner_all);
  // The stub's directory comes first on PATH and hides the real apt-get, while the script still
  // finds its other tools behind it. Standard error is joined in because popen reads standard
  // output only.
  const std::string command = "PATH='" + (dir / "bin").string() + "':\"$PATH\" bash '" +
                              VUX_SOURCE_DIR "/scripts/win64_deps.sh' '" + (dir / "cache").string() +
                              "' '" VUX_SOURCE_DIR "/cmake/win64-toolchain.cmake' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char line[1024];
  while (fgets(line, sizeof line, pipe) != nullptr) out += line;
  const int status = pclose(pipe);

  EXPECT_NE(status, 0);
  // The version is asked of the installed package, so the expected message follows the machine the
  // test runs on. Should the query print nothing, at(0) throws and the test fails.
  const std::string version = linesOf("dpkg-query -W -f='${source:Version}' libsundials-dev").at(0);
  EXPECT_NE(out.find("win64 dependencies: cannot get the source package sundials " + version +
                     ": the list of Debian's source packages cannot be read\n"),
            std::string::npos)
      << out;
  // Nothing was built.
  EXPECT_FALSE(fs::exists(dir / "cache/prefix/lib/libsundials_cvode.a"));
  fs::remove_all(dir);
}

}  // namespace
#endif
