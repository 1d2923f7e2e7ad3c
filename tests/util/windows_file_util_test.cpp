// The Windows branch of the file helpers on a real Windows file system:
// UTF-8 names widened, paths made absolute and given the long-path prefix
// from 260 characters on.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/windows_paths.h"
#include "util/errors.h"
#include "util/file_util.h"

namespace {

namespace fs = std::filesystem;
using vux_test::absoluteOf;
using vux_test::fromUtf8;
using vux_test::prefixed;
using vux_test::removeTree;
using vux_test::stdoutOf;

std::string longPathWarning(const std::string& path) {
  return "Warning: Maximum path length limitation reached while opening\n\t" + path +
         "\nConsider changing the working directory, using shorter names or to enable longer "
         "paths in Windows.\nSee https://learn.microsoft.com/windows/win32/fileio/"
         "maximum-file-path-limitation for the maximum path length in Windows.\n";
}

class WindowsFileUtilTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    char templ[] = "/tmp/vux-win-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = absoluteOf(templ);
    jex_setThreadData(&td_);
  }
  void TearDown() override {
    EXPECT_TRUE(removeTree(prefixed(dir_)));
    RuntimeTest::TearDown();
  }

  std::string directoryOfLength(size_t length) const {
    const std::string path = vux_test::directoryOfLength(dir_, length);
    EXPECT_FALSE(path.empty()) << length;
    return path;
  }

  // Writes, stats, reads back and removes `path` through the helpers.
  void roundTrip(const std::string& path, const std::string& content) {
    FILE* f = vux_fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(content.data(), 1, content.size(), f), content.size());
    ASSERT_EQ(fclose(f), 0);

    vux_stat_t status{};
    ASSERT_EQ(vux_stat(path.c_str(), &status), 0);
    EXPECT_EQ(static_cast<size_t>(status.st_size), content.size());
    EXPECT_EQ(vux_access(path.c_str(), 0), 0);

    InMemoryFile file = vux_mmap_open_read_inmemory(path.c_str());
    EXPECT_EQ(std::string(file.data, static_cast<size_t>(file.size)), content);
    vux_mmap_close_read_inmemory(file);

    ASSERT_EQ(vux_unlink(path.c_str()), 0);
    EXPECT_EQ(vux_stat(path.c_str(), &status), -1);
    EXPECT_EQ(vux_access(path.c_str(), 0), -1);
  }

  ThreadData td_{};
  std::string dir_;
};

TEST_F(WindowsFileUtilTest, NonAsciiNameRoundTripsThroughEveryHelper) {
  // "Grüße-Ωmega-日本" in UTF-8.
  const std::string name = "Gr\xC3\xBC\xC3\x9F" "e-\xCE\xA9mega-\xE6\x97\xA5\xE6\x9C\xAC.txt";
  const std::string path = dir_ + "\\" + name;
  FILE* f = vux_fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("content", f);
  fclose(f);
  // The file carries the name itself, not its bytes read in some code page.
  EXPECT_TRUE(fs::exists(fs::path(fromUtf8(dir_)) / L"Gr\u00fc\u00dfe-\u03a9mega-\u65e5\u672c.txt"));
  roundTrip(path, "a name beyond ASCII");
}

TEST_F(WindowsFileUtilTest, RelativePathIsMadeAbsoluteFromTheWorkingDirectory) {
  wchar_t current[VUX_FULL_PATH_BUFFER];
  ASSERT_GT(GetCurrentDirectoryW(VUX_FULL_PATH_BUFFER, current), 0u);
  wchar_t* absolute = longabspath(L"sub\\..\\name.txt");
  ASSERT_NE(absolute, nullptr);
  std::wstring expected = current;
  if (expected.back() != L'\\') expected += L'\\';
  EXPECT_EQ(std::wstring(absolute), expected + L"name.txt");
  free(absolute);

  // A relative name opens the file in the working directory.
  const fs::path saved = fs::current_path();
  fs::current_path(fromUtf8(dir_));
  roundTrip("relative.txt", "relative");
  fs::current_path(saved);
}

TEST_F(WindowsFileUtilTest, LongPathsGoThroughThePrefixAfterTheWarning) {
  struct Case {
    size_t length;  // of the absolute path of the file
    bool prefixed;
  };
  const Case cases[] = {{259, false}, {260, true}, {300, true}, {1100, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string directory = directoryOfLength(c.length - 2);
    std::string path = directory;
    path += "\\f";
    ASSERT_EQ(path.size(), c.length);
    const std::string out = stdoutOf([&] { roundTrip(path, std::string(c.length, 'x')); });
    // Each of the seven helper calls of the round trip warns once.
    std::string warnings;
    for (int i = 0; c.prefixed && i < 7; ++i) warnings += longPathWarning(path);
    EXPECT_EQ(out, warnings);

    wchar_t* decorated = nullptr;
    stdoutOf([&] { decorated = longabspath(fromUtf8(path).c_str()); });
    ASSERT_NE(decorated, nullptr);
    const std::wstring expected = (c.prefixed ? L"\\\\?\\" : L"") + fromUtf8(path).wstring();
    EXPECT_EQ(std::wstring(decorated), expected);
    free(decorated);
  }
}

TEST_F(WindowsFileUtilTest, PathThatCannotBeMadeAbsoluteTouchesNoFile) {
  // GetFullPathNameW has no absolute form of an empty name.
  // The code is what the call leaves as the thread's last error.
  wchar_t probe[8];
  SetLastError(0);
  ASSERT_EQ(GetFullPathNameW(L"", 8, probe, nullptr), 0u);
  const std::string line =
      "GetFullPathName failed for  with error code " + std::to_string(GetLastError()) + "\n";
  vux_stat_t status{};
  FILE* stream = reinterpret_cast<FILE*>(1);
  int statResult = 0;
  int unlinkResult = 0;
  int error = -1;
  const std::string out = stdoutOf([&] {
    errno = 0;
    SetLastError(0);
    stream = vux_fopen("", "rb");
    SetLastError(0);
    statResult = vux_stat("", &status);
    SetLastError(0);
    unlinkResult = vux_unlink("");
    error = errno;
  });
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(statResult, -1);
  EXPECT_EQ(unlinkResult, -1);
  // The C run time was never asked, so it set no error number.
  EXPECT_EQ(error, 0);
  EXPECT_EQ(out, line + line + line);

  // More than the path buffer holds: refused the same way.
  const std::wstring overlong(VUX_FULL_PATH_BUFFER + 10, L'a');
  wchar_t* none = reinterpret_cast<wchar_t*>(1);
  const std::string tooLong = stdoutOf([&] { none = longabspath(overlong.c_str()); });
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(tooLong, "GetFullPathName failed for " + std::string(overlong.begin(), overlong.end()) +
                         " with error code " + std::to_string(ERROR_FILENAME_EXCED_RANGE) + "\n");
}

TEST_F(WindowsFileUtilTest, RealpathNeverFailsTowardsItsCaller) {
  char resolved[VUX_PATH_MAX];
  const std::string relative = "sub\\..\\x";
  ASSERT_EQ(realpath(relative.c_str(), resolved), resolved);
  EXPECT_EQ(std::string(resolved), absoluteOf(fs::current_path()) + "\\x");
}

}  // namespace
#endif
