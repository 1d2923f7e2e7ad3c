// The resources directory as Windows hosts hand it over: in the forms of
// resource location they write, and on paths beyond the 260 characters that
// need the long-path prefix. Both the settings file (CVODE) and the info file
// must be found.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "fmi/cosim_solver.h"
#include "simulation/options.h"
#include "tests/support/capture.h"
#include "tests/support/fmu_harness.h"
#include "tests/support/windows_paths.h"
#include "util/file_util.h"

namespace {

using vux_test::FmuHarness;
using vux_test::instanceOf;

class WindowsResourcesTest : public FmuHarness {
 protected:
  void SetUp() override {
    FmuHarness::SetUp();
    char templ[] = "/tmp/vux-winres-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = vux_test::absoluteOf(templ);
  }
  void TearDown() override {
    FmuHarness::TearDown();
    vux_test::removeTree(vux_test::prefixed(dir_));
  }

  // A copy of the built resources in `directory` (made if missing).
  static void copyResources(const std::string& directory) {
    vux_test::createDirectories(directory);
    for (const char* name : {"Plenwick_Corrindel_flags.json", "Plenwick_Corrindel_info.json"}) {
      const std::string from =
          vux_test::absoluteOf(vux_test::builtResourcesDirectory() + "/" + name);
      ASSERT_NE(CopyFileW(vux_test::prefixed(from).c_str(),
                          vux_test::prefixed(directory + "\\" + name).c_str(), FALSE),
                0)
          << directory.size();
    }
  }

  // The instance found the settings file (it runs CVODE) and the info file.
  void expectBothFilesFound(const std::string& uri) {
    SCOPED_TRACE(uri);
    fmi2Component c = nullptr;
    vux_test::stdoutOf([&] { c = instantiate(fmi2CoSimulation, fmi2False, uri); });
    ASSERT_NE(c, nullptr);
    ASSERT_NE(instanceOf(c)->coSimSolverInfo, nullptr);
    EXPECT_EQ(instanceOf(c)->coSimSolverInfo->solverMethod, S_CVODE);
    EXPECT_NE(instanceOf(c)->simulationData->modelDescription->infoFile.fileName, nullptr);
    freeInstance(c);
  }

  std::string dir_;
};

// Forward slashes, as in a URI.
std::string uriPath(std::string path) {
  for (char& ch : path) {
    if (ch == '\\') ch = '/';
  }
  return path;
}

TEST_F(WindowsResourcesTest, EveryFormOfResourceLocationFindsTheFiles) {
  const std::string resources = dir_ + "\\my resources";
  copyResources(resources);
  const std::string path = uriPath(resources);  // "Z:/.../my resources"
  std::string escaped;
  for (char ch : path) escaped += ch == ' ' ? std::string("%20") : std::string(1, ch);

  for (const std::string& uri : {"file:///" + escaped, "file:/" + escaped,
                                 "file://localhost/" + escaped, "file://" + escaped,
                                 "file:///" + path}) {
    expectBothFilesFound(uri);
  }
}

TEST_F(WindowsResourcesTest, ResourcesDirectoryOnALongPathFindsTheFiles) {
  for (size_t length : {300u, 1000u}) {
    const std::string resources = vux_test::directoryOfLength(dir_, length);
    ASSERT_EQ(resources.size(), length);
    copyResources(resources);
    expectBothFilesFound("file:///" + uriPath(resources));
  }
}

}  // namespace
#endif
