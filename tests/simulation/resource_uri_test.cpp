/*
 * Checks how resource references become file names, how FMI resource locations become local
 * directories, and how reals are raised to integer powers. ResourceUriTest replaces the assertion
 * hooks with recorders that put error texts and warnings into globals, which the tests then
 * compare. ResourceTreeTest adds a directory tree on disk, moves the working directory into it and
 * registers a table of library names, so that resolve runs against real paths. An error unwinds
 * and is therefore provoked inside errorOf, while a warning returns and lets the lookup go on to
 * its fallback.
 */
#include "simulation/resource_uri.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "simulation/simulation_data.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/file_util.h"
#include "util/modelica_string.h"

namespace {

// What the assertion hooks were given; the error hook then unwinds as the
// default one does.
std::string lastError;
// In the order raised, since one lookup can warn more than once.
std::vector<std::string> warnings;
// One hook call with a non-empty position turns this false for the rest of the test, so a single
// check at the end covers the calls before it.
bool positionsEmpty = true;

std::string format(const char* fmt, va_list args) VUX_PRINTF(1, 0);

// Text beyond 2047 characters is cut, so expected messages have to stay shorter than that.
std::string format(const char* fmt, va_list args) {
  char buffer[2048];
  vsnprintf(buffer, sizeof buffer, fmt, args);
  return buffer;
}

// Reads the first character of the name, so filename must not be null. The readonly flag is not
// compared.
bool isEmpty(SourceInfo info) {
  return info.filename[0] == '\0' && info.lineStart == 0 && info.colStart == 0 &&
         info.lineEnd == 0 && info.colEnd == 0;
}

// Must not return to the code that raised the error. The text is copied and va_end is called
// first, because nothing after the unwinding call runs.
void recordingAssert(ThreadData* threadData, SourceInfo info, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  lastError = format(fmt, args);
  va_end(args);
  positionsEmpty = positionsEmpty && isEmpty(info);
  jex_unwind_global(threadData);
}

// Returns normally, so the code under test carries on and its fallback result can be checked too.
void recordingWarning(SourceInfo info, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  warnings.push_back(format(fmt, args));
  va_end(args);
  positionsEmpty = positionsEmpty && isEmpty(info);
}

// Given a null buffer, realpath allocates the result, which has to be freed here. A path that
// cannot be resolved gives an empty string.
std::string canonical(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  std::string result = resolved != nullptr ? resolved : "";
  free(resolved);
  return result;
}

// ASSERT_TRUE needs a function returning void and leaves only this helper. After a failure the
// test is marked as failed, but the calling SetUp continues; makeFile behaves the same way.
void makeDir(const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)) << path; }

// An empty file is enough, as the tests compare names and do not read contents.
void makeFile(const std::string& path) {
  FILE* file = fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr) << path;
  fclose(file);
}

// Its callers are all in tests that are compiled out on Windows, where the function would
// otherwise be reported as unused.
[[maybe_unused]] std::string text(modelica_string s) { return std::string(jex_string_view(s)); }

const std::string kNotInResources =
    " not in the resources directory. The FMU might not work as expected if you send it to a "
    "different system";

class ResourceUriTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The recorders are globals that outlive a test, so each test has to start by emptying them.
    lastError.clear();
    warnings.clear();
    positionsEmpty = true;
    vux_assert = recordingAssert;
    vux_assert_warning = recordingWarning;
    jex_setThreadData(&threadData);
  }

  // Raises: the error text; fails the test when the body returns.
  template <class Body>
  std::string errorOf(Body&& body) {
    // Keeps the text of an earlier error from being taken for the result of this call.
    lastError.clear();
    const bool completed = jex_protect(&threadData, Protect::Both, kKeepStage, body);
    EXPECT_FALSE(completed);
    return lastError;
  }

  ThreadData threadData{};
};

// A directory tree below a fresh temporary directory:
//   lib/file.txt, lib/Sub/x.txt, lib/inner/file.txt  (the library "Lib")
//   res/only_in_res.txt, res/both.txt                 (a resources directory)
//   work/only_in_cwd.txt, work/both.txt               (the working directory)
class ResourceTreeTest : public ResourceUriTest {
 protected:
  void SetUp() override {
    ResourceUriTest::SetUp();
    // A writable array, because mkdtemp replaces the six X characters in place.
    char templ[] = "/tmp/vux_uri_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    // The temporary directory may be reached through a symbolic link. Results are canonical, so
    // the expected paths must start from the resolved root.
    root = canonical(templ);
    lib = root + "/lib";
    res = root + "/res";
    work = root + "/work";
    for (const std::string& dir : {lib, lib + "/Sub", lib + "/inner", res, work}) makeDir(dir);
    for (const std::string& file :
         {lib + "/file.txt", lib + "/Sub/x.txt", lib + "/inner/file.txt", res + "/only_in_res.txt",
          res + "/both.txt", work + "/only_in_cwd.txt", work + "/both.txt"}) {
      makeFile(file);
    }
    // Saved before the change below, since TearDown has to return to it.
    ASSERT_NE(getcwd(savedCwd, sizeof savedCwd), nullptr);
    ASSERT_EQ(chdir(work.c_str()), 0);

    // The table holds pairs of a name and a directory. Lib has a real directory, Missing one that
    // is not on disk, Empty an empty text and NoDir a null. The last two make the name count as
    // not found.
    libDir = jex_mk_scon(lib);
    missingDir = jex_mk_scon(root + "/missing");
    // Ascending in byte order, ended by a null name.
    table = {jex_mk_scon("Empty"),
             jex_emptystring,
             jex_mk_scon("Lib"),
             libDir,
             jex_mk_scon("Missing"),
             missingDir,
             jex_mk_scon("NoDir"),
             nullptr,
             nullptr,
             nullptr};
    Tolvane_updateUriMapping(&threadData, table.data());
  }

  void TearDown() override {
    // The working directory lies inside the tree, so it is left before the tree is deleted; later
    // tests would otherwise start in a directory that no longer exists.
    ASSERT_EQ(chdir(savedCwd), 0);
    std::error_code error;
    // This overload reports a failure through the error code instead of throwing, so the base
    // TearDown still runs.
    std::filesystem::remove_all(root, error);
    EXPECT_FALSE(error) << error.message();
    ResourceUriTest::TearDown();
  }

  // Unwinds on a malformed or unknown reference, so calls meant to fail go through errorOf.
  modelica_string resolve(const std::string& uri, const char* resourcesDir = nullptr) {
    return Tolvane_uriToFilename_impl(&threadData, jex_mk_scon(uri), resourcesDir);
  }

  // Canonical absolute paths without a trailing slash, ready for a "/name" to be appended.
  std::string root, lib, res, work;
  char savedCwd[4096] = {};
  modelica_string libDir = nullptr;
  modelica_string missingDir = nullptr;
  std::vector<modelica_string> table;
};

#ifndef _WIN32
// The POSIX canonical form (realpath: links resolved, forward slashes); on
// Windows the canonical form is the C run time's _fullpath.
TEST_F(ResourceTreeTest, ReferencesResolveToFileNames) {
  // For a plain relative path the resources directory is tried first, then the working directory,
  // which brings a warning. If neither has the file, as with absent.txt, the result still points
  // into the resources directory, without a warning.
  struct Case {
    std::string uri;
    const char* resourcesDir;
    std::string expected;
    std::vector<std::string> warnings;
  };
  // The table keeps only the pointer from c_str(), so this string must stay alive and unchanged
  // while the cases are used.
  const std::string resDir = res;
  // Schemes match in either letter case. Dotted parts after the library name select subdirectories
  // that exist: Lib.Sub leads to lib/Sub, while Lib.Other stays at lib. The file itself need not
  // exist. Below a resources directory a drive path loses its colon and its backslashes become
  // slashes, so C:\dir\f.txt ends in /C/dir/f.txt.
  const std::vector<Case> cases = {
      {"modelica://Lib/file.txt", nullptr, lib + "/file.txt", {}},
      {"MODELICA://Lib/file.txt", nullptr, lib + "/file.txt", {}},
      {"modelica://Lib/absent.txt", nullptr, lib + "/absent.txt", {}},
      {"modelica://Lib.Sub/x.txt", nullptr, lib + "/Sub/x.txt", {}},
      {"modelica://Lib.Other/file.txt", nullptr, lib + "/file.txt", {}},
      {"modelica://Lib./file.txt", nullptr, lib + "/file.txt", {}},
      {"modelica://Lib", nullptr, lib, {}},
      {"modelica://Lib/", nullptr, lib + "/", {}},
      {"modelica://Lib.Sub/", nullptr, lib + "/Sub/", {}},
      {"modelica://Missing/a.txt", nullptr, root + "/missing/a.txt", {}},
      // The library's copy inside a resources directory of its own wins.
      {"modelica://Lib/file.txt", "inner", lib + "/inner/file.txt", {}},
      {"modelica://Lib/file.txt",
       "nowhere",
       lib + "/file.txt",
       {"Returning path (" + lib + ")" + kNotInResources}},
      {"file://" + lib + "/Sub/x.txt", nullptr, lib + "/Sub/x.txt", {}},
      {"FILE://" + lib + "/file.txt", nullptr, lib + "/file.txt", {}},
      {"/nonexistent/abc", nullptr, "/nonexistent/abc", {}},
      {"C:/x/y", nullptr, "C:/x/y", {}},
      {"nothing.txt", nullptr, work + "/nothing.txt", {}},
      {"only_in_cwd.txt", nullptr, work + "/only_in_cwd.txt", {}},
      {"only_in_res.txt", resDir.c_str(), res + "/only_in_res.txt", {}},
      {"both.txt", resDir.c_str(), res + "/both.txt", {}},
      {"absent.txt", resDir.c_str(), res + "/absent.txt", {}},
      {"C:\\dir\\f.txt", resDir.c_str(), res + "/C/dir/f.txt", {}},
      {"only_in_cwd.txt",
       resDir.c_str(),
       work + "/only_in_cwd.txt",
       {"Returning path (only_in_cwd.txt)" + kNotInResources}},
      // An empty resources directory is none.
      {"only_in_cwd.txt", "", work + "/only_in_cwd.txt", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri + " with " + (c.resourcesDir != nullptr ? c.resourcesDir : "none"));
    // SetUp empties the list once per test, but the comparison below is per case.
    warnings.clear();
    EXPECT_EQ(text(resolve(c.uri, c.resourcesDir)), c.expected);
    EXPECT_EQ(warnings, c.warnings);
  }
  EXPECT_TRUE(positionsEmpty);
}
#endif

#ifndef _WIN32
// The POSIX canonical form (realpath: links resolved, forward slashes); on
// Windows the canonical form is the C run time's _fullpath.
TEST_F(ResourceTreeTest, PlainPathEqualToTheResultIsReturnedItself) {
  for (const std::string& path : {lib + "/file.txt", std::string("/nonexistent/abc")}) {
    modelica_string uri = jex_mk_scon(path);
    // Compares the string objects, not their texts: when the resolved name equals the input, the
    // input itself comes back rather than a new string with the same content.
    EXPECT_EQ(Tolvane_uriToFilename_impl(&threadData, uri, nullptr), uri) << path;
  }
  // A file URI is never its own result.
  modelica_string uri = jex_mk_scon("file://" + lib + "/file.txt");
  EXPECT_NE(Tolvane_uriToFilename_impl(&threadData, uri, nullptr), uri);
}
#endif

TEST_F(ResourceTreeTest, MalformedOrUnknownReferencesRaise) {
  struct Case {
    std::string uri;
    std::string error;
  };
  // Longer than the limit of 260 on its own, so these cases fail wherever the temporary directory
  // lies.
  const std::string longName(300, 'a');
  // Empty and NoDir are in the table but have no usable directory, and they fail with the same
  // text as a name that is not listed. A double dot is rejected, although the single trailing dot
  // in "Lib./file.txt" is accepted.
  const std::vector<Case> cases = {
      {"modelica:///x", "Malformed URI (couldn't get a class name): modelica:///x"},
      {"modelica://", "Malformed URI (couldn't get a class name): modelica://"},
      {"modelica://Lib..Sub", "Malformed URI (double dot in class name): modelica://Lib..Sub"},
      {"modelica://Unknown/x",
       "Failed to lookup URI (is the package loaded?) modelica://Unknown/x"},
      {"modelica://Empty/x", "Failed to lookup URI (is the package loaded?) modelica://Empty/x"},
      {"modelica://NoDir/x", "Failed to lookup URI (is the package loaded?) modelica://NoDir/x"},
      {"abc://x", "Unknown URI schema: abc://x"},
      {"modelica://Lib/" + longName,
       "Failed to resolve URI; path longer than PATH_MAX(260): modelica://Lib/" + longName},
      {"modelica://Lib." + longName,
       "Failed to resolve URI; path longer than PATH_MAX(260): modelica://Lib." + longName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(errorOf([&] { resolve(c.uri); }), c.error);
  }
  // The failing lookups raise straight away, without a warning beforehand.
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(positionsEmpty);
}

TEST_F(ResourceTreeTest, LibraryLookupWithoutATableFindsNothing) {
  // A null table removes the mapping made in SetUp, so even Lib is unknown.
  Tolvane_updateUriMapping(&threadData, nullptr);
  EXPECT_EQ(errorOf([&] { resolve("modelica://Lib/file.txt"); }),
            "Failed to lookup URI (is the package loaded?) modelica://Lib/file.txt");
}

#ifndef _WIN32
// The POSIX canonical form (realpath: links resolved, forward slashes); on
// Windows the canonical form is the C run time's _fullpath.
TEST_F(ResourceTreeTest, OverlongPathsWarnAndFallBack) {
  // The directory has 259 characters and is under the limit alone; adding "/only_in_cwd.txt" gives
  // 275. The lookup then skips the resources directory and falls back to the working directory.
  const std::string longDir = "/" + std::string(258, 'r');
  const std::string longFile(255, 'f');
  warnings.clear();
  EXPECT_EQ(text(resolve("only_in_cwd.txt", longDir.c_str())), work + "/only_in_cwd.txt");
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"Path longer than PATH_MAX: " + longDir + "/only_in_cwd.txt",
                                      "Returning path (only_in_cwd.txt)" + kNotInResources}));

  warnings.clear();
  // With the working directory in front, the 255 characters exceed the limit, so the name comes
  // back as given and stays relative.
  EXPECT_EQ(text(resolve(longFile)), longFile);
  EXPECT_EQ(warnings, (std::vector<std::string>{"Path longer than PATH_MAX: " + work + "/" +
                                                longFile + ", returning " + longFile}));

  warnings.clear();
  // Joined to the library directory this is too long, so the resources directory is ignored and
  // the library's own copy is used.
  const std::string longLibDir = std::string(250, 'l');
  EXPECT_EQ(text(resolve("modelica://Lib/file.txt", longLibDir.c_str())), lib + "/file.txt");
  EXPECT_EQ(warnings, (std::vector<std::string>{"Path longer than PATH_MAX: " + lib + "/" +
                                                longLibDir + ", ignoring the resourcesDir"}));
}
#endif

#ifndef _WIN32
// The POSIX canonical form (realpath: links resolved, forward slashes); on
// Windows the canonical form is the C run time's _fullpath.
TEST_F(ResourceTreeTest, LoadResourceUsesTheInstanceResourcesDirectory) {
  // The directory is found by way of the thread record, its simulation data and the model
  // description. These are locals, so the links hold only within this test body.
  ModelDescription model{};
  model.resourcesDir = res.c_str();
  SimulationData data{};
  data.modelDescription = &model;
  threadData.simulationData = &data;
  EXPECT_EQ(text(Tolvane_fmuLoadResource(&threadData, jex_mk_scon("only_in_res.txt"))),
            res + "/only_in_res.txt");
}
#endif

TEST_F(ResourceUriTest, NamesCompareByteWise) {
  // The sign tells where the searched name sorts relative to the entry: Complex comes before
  // Modelica and gives a negative value, while a longer name that starts with the entry comes
  // after it.
  const modelica_string entry[] = {jex_mk_scon("Modelica"), jex_emptystring};
  EXPECT_EQ(findString("Modelica", entry), 0);
  EXPECT_LT(findString("Complex", entry), 0);
  EXPECT_GT(findString("ModelicaServices", entry), 0);
  EXPECT_GT(findString("modelica", entry), 0);  // lower case sorts after upper case
}

TEST_F(ResourceUriTest, FmiResourceLocationsGiveTheLocalDirectory) {
  struct Case {
    const char* location;
    std::optional<std::string> expected;
  };
  // The scheme must be lower case, and the authority must be empty or localhost in either letter
  // case. A single letter with a colon is taken as a drive, so "1:" and "CD:" are refused as
  // foreign hosts. The slash before a drive is dropped, even when its colon is written as %3a.
  // Cut-off or non-hexadecimal escapes, and an escape for the null character, give no result.
  const Case cases[] = {
      {"file:///C:/m/resources", "C:/m/resources"},
      {"file:///home/m/resources", "/home/m/resources"},
      {"file:/home/m/resources", "/home/m/resources"},
      {"file://localhost/home/m/resources", "/home/m/resources"},
      {"file://LocalHost/C:/m", "C:/m"},
      // A drive where the authority would be begins the path.
      {"file://C:/dir/resources", "C:/dir/resources"},
      {"file://d:/my%20dir", "d:/my dir"},
      {"file://C:\\dir", "C:\\dir"},
      {"file://C:", "C:"},
      {"file://1:/dir", std::nullopt},
      {"file://CD:/dir", std::nullopt},
      {"file:/C:\\m", "C:\\m"},
      {"file:C:/r", "C:/r"},
      {"file:////home/m", "/home/m"},
      {"file:///home/my%20model/resources", "/home/my model/resources"},
      {"file:///C%3a/m", "C:/m"},
      {"file:///home/%41%62", "/home/Ab"},
      {"file:///home/a:b", "/home/a:b"},
      {"file:///m/", "/m/"},
      {"abc://x", std::nullopt},
      {"http://host/m", std::nullopt},
      {"File:///home/m", std::nullopt},
      {"file://otherhost/home/m", std::nullopt},
      {"file://localhost", std::nullopt},
      {"file://", std::nullopt},
      {"file:", std::nullopt},
      {"file:///bad%2", std::nullopt},
      {"file:///bad%zz", std::nullopt},
      {"file:///nul%00", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location != nullptr ? c.location : "none");
    EXPECT_EQ(Tolvane_parseFmuResourcePath(c.location), c.expected);
  }
}

TEST_F(ResourceUriTest, IntegerPowers) {
  struct Case {
    double x;
    int64_t n;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // INT64_MIN has no positive counterpart in 64 bits, so the exponent cannot simply be negated. It
  // is even, which makes (-1)^n equal to 1, and 2^n underflows to 0. An exponent of 0 gives 1 even
  // for an unordered base.
  const Case cases[] = {
      {2.0, -2, 0.25},
      {2.0, 10, 1024.0},
      {-3.0, 3, -27.0},
      {0.5, -3, 8.0},
      {1.5, 2, 2.25},
      {0.0, 5, 0.0},
      {0.0, 0, 1.0},
      {nan, 0, 1.0},
      {-1.0, std::numeric_limits<int64_t>::min(), 1.0},
      {2.0, std::numeric_limits<int64_t>::min(), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "^" << c.n);
    // Exact comparison works because each expected value is representable in binary.
    EXPECT_EQ(real_int_pow(&threadData, c.x, c.n), c.expected);
  }
  // An unordered base is not zero: no error, and the result stays unordered.
  EXPECT_TRUE(std::isnan(real_int_pow(&threadData, nan, -1)));
}

TEST_F(ResourceUriTest, ZeroToANegativePowerIsAModelError) {
  EXPECT_EQ(errorOf([&] { real_int_pow(&threadData, 0.0, -1); }),
            "Model error. 0^(-1) is not defined");
  // Negative zero compares equal to zero, so it raises too, and the message shows the base as
  // plain 0.
  EXPECT_EQ(errorOf([&] { real_int_pow(&threadData, -0.0, -2); }),
            "Model error. 0^(-2) is not defined");
  EXPECT_TRUE(positionsEmpty);
}

class ResourceUriDeathTest : public vux_test::RuntimeTest {};

// The empty pattern matches whatever is printed, so only the end of the process is checked.
TEST_F(ResourceUriDeathTest, UriToFilenameEndsTheProcess) { EXPECT_DEATH(uriToFilename(), ""); }

}  // namespace
