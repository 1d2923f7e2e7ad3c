/*
 * Exercises file opening, status, removal, whole-file reading and writing, path resolution and
 * number parsing, largely against real files. The fixture makes a temporary directory for each
 * test, installs td_ as the thread's record so that failing calls find a recovery point, and
 * removes the directory at the end. Its write and read go straight to the C library, so that
 * contents are checked independently of the functions under test. Expected errors pass through
 * raised, which hands back their printed text. Long paths are tested as strings, without touching
 * the disk.
 */
#include "util/file_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/capture.h"
#include "tests/support/comma_locale.h"
#include "tests/support/process_state.h"
#include "util/errors.h"

using vux_test::CommaLocale;
using vux_test::stderrOf;
using vux_test::stdoutOf;

namespace {

class FileUtilTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/vux-files-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    // The raising file functions take no record argument, so they have to find td_ through the
    // calling thread.
    jex_setThreadData(&td_);
  }
  void TearDown() override {
    std::error_code ec;
    // On success remove_all returns the number of entries removed, at least 1 for the directory
    // itself. The error_code form reports trouble without throwing out of TearDown.
    EXPECT_GT(std::filesystem::remove_all(dir_, ec), 0u) << ec.message();
    RuntimeTest::TearDown();
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Binary mode keeps newlines and zero bytes as given. A failed ASSERT leaves just this helper,
  // so the calling test carries on.
  void write(const std::string& name, const std::string& content) const {
    FILE* f = fopen(path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(content.data(), 1, content.size(), f), content.size());
    ASSERT_EQ(fclose(f), 0);
  }

  // A file that cannot be opened yields a marker string, which then shows up in the caller's
  // comparison.
  std::string read(const std::string& name) const {
    std::string content;
    FILE* f = fopen(path(name).c_str(), "rb");
    if (f == nullptr) return "<missing>";
    // An int, so that EOF stays distinct from the byte 0xff.
    int c;
    while ((c = fgetc(f)) != EOF) content.push_back(static_cast<char>(c));
    fclose(f);
    return content;
  }

  // Runs `body` under a recovery point; returns what the raise printed, or
  // "<completed>" when nothing was raised.
  template <class Body>
  std::string raised(Body&& body) {
    bool completed = true;
    std::string out =
        stdoutOf([&] { completed = jex_protect(&td_, Protect::Both, kKeepStage, body); });
    return completed ? "<completed>" : out;
  }

  ThreadData td_{};
  std::string dir_;
};

TEST_F(FileUtilTest, OpenStatAndUnlinkByUtf8Path) {
  // The name mixes one-, two- and three-byte UTF-8 sequences, so a conversion that treats bytes as
  // characters would miss the file.
  const std::string file = path("r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac.txt");
  FILE* f = vux_fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("12345", f);
  fclose(f);

  vux_stat_t status;
  ASSERT_EQ(vux_stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 5);

  EXPECT_EQ(vux_unlink(file.c_str()), 0);
  // Once the file is gone the path must fail in each call: -1 from the status and from a second
  // removal, null from opening.
  EXPECT_EQ(vux_stat(file.c_str(), &status), -1);
  EXPECT_EQ(vux_unlink(file.c_str()), -1);
  EXPECT_EQ(vux_fopen(file.c_str(), "rb"), nullptr);
}

TEST_F(FileUtilTest, WholeFileReadKeepsEveryByteAndAddsAHiddenZero) {
  // The explicit length is needed because of the zero byte inside: built from the pointer alone,
  // the string would end after the first 7 bytes.
  const std::string content("line 1\n\0binary\xff tail", 19);
  write("data.bin", content);
  InMemoryFile file = vux_mmap_open_read_inmemory(path("data.bin").c_str());
  ASSERT_EQ(file.size, content.size());
  EXPECT_EQ(std::string(file.data, file.size), content);
  // The byte just past size is readable and zero but is not counted, so text can be used as a C
  // string without changing the length.
  EXPECT_EQ(file.data[file.size], '\0');
  vux_mmap_close_read_inmemory(file);

  write("empty", "");
  InMemoryFile empty = vux_mmap_open_read_inmemory(path("empty").c_str());
  EXPECT_EQ(empty.size, 0u);
  // An empty file still gives a real buffer holding the extra zero, so a caller can read data[0]
  // without a special case.
  ASSERT_NE(empty.data, nullptr);
  EXPECT_EQ(empty.data[0], '\0');
  vux_mmap_close_read_inmemory(empty);
}

TEST_F(FileUtilTest, WholeFileReadOfAFileLargerThanAStreamBuffer) {
  // Three stream buffers and 5 more bytes catch a reader that stops after one buffer or drops the
  // tail. The running letters expose bytes that are out of place.
  std::string content(3 * BUFSIZ + 5, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  write("large", content);
  InMemoryFile file = vux_mmap_open_read_inmemory(path("large").c_str());
  ASSERT_EQ(file.size, content.size());
  EXPECT_EQ(std::string(file.data, file.size), content);
  EXPECT_EQ(file.data[file.size], '\0');
  vux_mmap_close_read_inmemory(file);
}

TEST_F(FileUtilTest, UnopenableFileRaisesForBothForms) {
  const std::string missing = path("missing.json");
  const std::string expected = "assert            | debug   | Failed to open file " + missing +
                               " for reading: No such file or directory\n";
  EXPECT_EQ(raised([&] { vux_mmap_open_read_inmemory(missing.c_str()); }), expected);
  // The writable form needs an existing file too: asking for 4 bytes does not create it, and the
  // message is the same.
  EXPECT_EQ(raised([&] { vux_mmap_open_write_inmemory(missing.c_str(), 4); }), expected);
}

#ifndef _WIN32
// A pipe named by /dev/fd has no Windows equivalent.
TEST_F(FileUtilTest, ReadWithoutLengthFailsInsteadOfGuessing) {
  // A pipe has no length: the reader must refuse it, not hand back a buffer
  // of some size.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The pipe holds data, so reading would succeed; what it lacks is a length to be found by
  // seeking.
  ASSERT_EQ(::write(fds[1], "abc", 3), 3);
  // Names the read end that is already open in this process, which lets a pipe be opened by path.
  const std::string name = "/dev/fd/" + std::to_string(fds[0]);

  InMemoryFile file{99, nullptr};
  FileReadFailure failure{};
  EXPECT_FALSE(vux_try_read_inmemory(name.c_str(), &file, &failure));
  // Opening the pipe works and finding its length fails with ESPIPE. This flag separates that from
  // a missing file, where it is true.
  EXPECT_FALSE(failure.openFailed);
  EXPECT_EQ(failure.error, ESPIPE);
  EXPECT_EQ(file.data, nullptr);
  EXPECT_EQ(describeReadFailure(name.c_str(), failure),
            "Failed to read file " + name + ": Illegal seek\n");
  EXPECT_EQ(raised([&] { vux_mmap_open_read_inmemory(name.c_str()); }),
            "assert            | debug   | Failed to read file " + name + ": Illegal seek\n");
  close(fds[0]);
  close(fds[1]);
}
#endif

TEST_F(FileUtilTest, TryReadReportsAMissingFileAsAnOpeningFailure) {
  InMemoryFile file{};
  FileReadFailure failure{};
  EXPECT_FALSE(vux_try_read_inmemory(path("none").c_str(), &file, &failure));
  EXPECT_TRUE(failure.openFailed);
  EXPECT_EQ(failure.error, ENOENT);
}

TEST_F(FileUtilTest, FreadReportsShortReads) {
  struct Case {
    const char* mode;
    int allowEarlyEnd;
    size_t expectedItems;
    const char* expectedError;
  };
  // Each row asks for 10 one-byte items from a file of 4. Reaching the end gives 4 items either
  // way, and allowEarlyEnd decides only whether that is reported.
  const Case cases[] = {
      {"rb", 0, 4,
       "Error reading stream: unexpected end of file.\nExpected to read 10. Read only 4\n"},
      {"rb", 1, 4, ""},
#ifndef _WIN32
      // Reading a stream opened for writing sets its error indicator (not so
      // in the Windows C run time).
      {"ab", 0, 0, "Error: vux_fread() failed to read file.\n"},
#endif
  };
  // Written once for all rows: neither reading nor the append mode of the last row empties the
  // file.
  write("four", "wxyz");
  for (const Case& c : cases) {
    FILE* f = fopen(path("four").c_str(), c.mode);
    ASSERT_NE(f, nullptr);
    char buffer[10];
    size_t items = 0;
    const std::string err = stderrOf([&] { items = vux_fread(buffer, 1, 10, f, c.allowEarlyEnd); });
    fclose(f);
    EXPECT_EQ(items, c.expectedItems) << c.mode << " " << c.allowEarlyEnd;
    EXPECT_EQ(err, c.expectedError) << c.mode << " " << c.allowEarlyEnd;
  }
}

TEST_F(FileUtilTest, WritableInMemoryFileFollowsTheSizeRule) {
  struct Case {
    uint64_t size;
    std::string inMemory;  // what the buffer holds after opening
    std::string written;   // the file after upper-casing the buffer and closing
  };
  // Size 0 takes the whole file. Size 2 takes a prefix, and closing leaves the rest, cd, as it
  // was. Size 7 pads the 4 bytes with three zeros, which are written back too, so the file grows
  // to 7 bytes.
  const Case cases[] = {
      {0, "abcd", "ABCD"},
      {2, "ab", "ABcd"},
      {7, std::string("abcd\0\0\0", 7), std::string("ABCD\0\0\0", 7)},
  };
  for (const Case& c : cases) {
    // Rewritten for each row because closing the previous buffer changed the file.
    write("edit", "abcd");
    InMemoryWritableFile file = vux_mmap_open_write_inmemory(path("edit").c_str(), c.size);
    ASSERT_NE(file.file, nullptr);
    ASSERT_EQ(file.size, c.inMemory.size());
    EXPECT_EQ(std::string(file.data, file.size), c.inMemory) << c.size;
    for (uint64_t i = 0; i < file.size; ++i) {
      // The range test leaves the zero padding alone; subtracting 32 turns an ASCII small letter
      // into its capital.
      if (file.data[i] >= 'a' && file.data[i] <= 'z')
        file.data[i] = static_cast<char>(file.data[i] - 32);
    }
    vux_mmap_close_write_inmemory(file);
    EXPECT_EQ(read("edit"), c.written) << c.size;
  }
}

TEST_F(FileUtilTest, IncompleteWriteBackRaisesAfterReleasing) {
#ifndef _WIN32
  // The device takes the bytes into the stream's buffer and refuses them when
  // the stream is flushed at closing. Windows has no such device.
  FILE* probe = fopen("/dev/full", "rb+");
  if (probe == nullptr) GTEST_SKIP() << "no /dev/full";
  fclose(probe);
  InMemoryWritableFile file = vux_mmap_open_write_inmemory("/dev/full", 4);
  memcpy(file.data, "data", 4);
  EXPECT_EQ(raised([&] { vux_mmap_close_write_inmemory(file); }),
            "assert            | debug   | Failed to write back to file\n");
#endif

  write("target", "abcd");
  FILE* readOnly = fopen(path("target").c_str(), "rb");
  char* data = static_cast<char*>(calloc(5, 1));
  // Put together by hand around a stream opened for reading, so that the write back is refused.
  // The buffer has 4 bytes of content and one zero after them.
  InMemoryWritableFile unwritable{4, readOnly, data};
  EXPECT_EQ(raised([&] { vux_mmap_close_write_inmemory(unwritable); }),
            "assert            | debug   | Failed to write back to file\n");
  EXPECT_EQ(read("target"), "abcd");
}

TEST(LongPath, PrefixFromTheLimitOnAndRefusedWhenItWouldBeCut) {
  struct Case {
    size_t length;
    bool prefixed;
    bool fits;
  };
  // Length 259 is the last one left alone, and from 260 on the four-character prefix is added.
  // 4091 + 4 = 4095 still fits, but 4092 + 4 = 4096 does not, and such a path comes back empty
  // instead of cut.
  const Case cases[] = {
      {3, false, true},   {259, false, true},  {260, true, true},   {300, true, true},
      {4091, true, true}, {4092, true, false}, {5000, true, false},
  };
  for (const Case& c : cases) {
    // The drive part takes 3 characters, so the letters make up the remaining length - 3.
    std::wstring full = L"C:\\" + std::wstring(c.length - 3, L'a');
    LongPathDecoration decorated = decorateLongPath(full);
    // The flag says that a prefix was called for, so it is true also for paths that then do not
    // fit.
    EXPECT_EQ(decorated.prefixed, c.prefixed) << c.length;
    EXPECT_EQ(decorated.fits, c.fits) << c.length;
    if (!c.fits) {
      EXPECT_TRUE(decorated.path.empty()) << c.length;
    } else if (c.prefixed) {
      EXPECT_EQ(decorated.path, L"\\\\?\\" + full) << c.length;
    } else {
      EXPECT_EQ(decorated.path, full) << c.length;
    }
  }
}

TEST(LongPath, WarningNamesThePathAndTheDocumentation) {
  const std::string out = stdoutOf([] { printLongPathWarning(L"C:\\deep\\file.txt"); });
  EXPECT_EQ(out,
            "Warning: Maximum path length limitation reached while opening\n"
            "\tC:\\deep\\file.txt\n"
            "Consider changing the working directory, using shorter names or to enable longer "
            "paths in Windows.\n"
            "See https://learn.microsoft.com/windows/win32/fileio/maximum-file-path-limitation "
            "for the maximum path length in Windows.\n");
}

#ifndef _WIN32
// The POSIX realpath; the Windows one never fails (see the Windows tests).
TEST_F(FileUtilTest, RealpathHoldsToTheRunTimeLimit) {
  char resolved[VUX_PATH_MAX];
  ASSERT_TRUE(std::filesystem::create_directory(path("sub")));
  // The path contains both .. and . steps, and the return value must be the caller's own buffer.
  ASSERT_EQ(vux_realpath((dir_ + "/sub/../sub/.").c_str(), resolved), resolved);
  EXPECT_STREQ(resolved, path("sub").c_str());

  // Cleared first, so that an old value cannot pass for this call's error.
  errno = 0;
  EXPECT_EQ(vux_realpath(path("absent").c_str(), resolved), nullptr);
  EXPECT_EQ(errno, ENOENT);

  // An existing directory whose canonical name reaches the limit.
  std::string deep = dir_;
  // Each round adds 41 characters, a slash and 40 letters, until the path reaches VUX_PATH_MAX.
  // Each level is created, because a missing directory would give ENOENT instead of the length
  // error.
  while (deep.size() < static_cast<size_t>(VUX_PATH_MAX)) {
    deep += "/" + std::string(40, 'd');
    ASSERT_TRUE(std::filesystem::create_directory(deep));
  }
  // The fill lets the last check show that the refused call left the start of the buffer alone.
  memset(resolved, 'x', sizeof resolved);
  errno = 0;
  EXPECT_EQ(vux_realpath(deep.c_str(), resolved), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(resolved[0], 'x');
}
#endif

TEST(TextToDouble, IgnoresTheHostsDecimalComma) {
  CommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "cannot build a decimal-comma locale";
  char* end = nullptr;
  // In a comma locale strtod stops at the point and returns 1, which proves the setting before
  // tv_strtod is tried.
  ASSERT_EQ(strtod("1.5", &end), 1.0);  // the locale is in force
  // Must read as 150 and end at the comma, 5 characters in, although the locale would accept that
  // comma as a decimal separator.
  const char* text = "1.5e2,7";
  EXPECT_EQ(tv_strtod(text, &end), 150.0);
  EXPECT_EQ(end, text + 5);
}

}  // namespace
