// The host's own zip reader: the packed FMU unpacked byte for byte, and
// archives that must not be unpacked refused.
#include "tools/zip_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/text.h"
#include "util/file_util.h"

namespace {

namespace fs = std::filesystem;
using vux_host::unpackZip;
using vux_host::zipCrc32;

// Appends the low 16 bits with the low byte first, the byte order of zip fields; higher bits are
// dropped by the casts. put32 builds on this, so 0x04034b50 comes out as the bytes 50 4B 03 04.
void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFFu);
  put16(out, value >> 16);
}

// An archive of one stored entry; `crc` overrides the true checksum.
std::vector<uint8_t> storedArchive(const std::string& name, const std::string& content,
                                   std::optional<uint32_t> crc = std::nullopt) {
  // The entry is stored, so these bytes go into the archive as they are and both size fields carry
  // the same number. The checksum is taken over them unless the caller supplies one to provoke a
  // mismatch.
  const std::vector<uint8_t> data(content.begin(), content.end());
  const uint32_t sum = crc.value_or(zipCrc32(data));
  std::vector<uint8_t> out;
  put32(out, 0x04034b50u);
  for (uint32_t v : {20u, 0u, 0u, 0u, 0u}) put16(out, v);  // version, flags, method, time, date
  put32(out, sum);
  put32(out, static_cast<uint32_t>(data.size()));
  put32(out, static_cast<uint32_t>(data.size()));
  put16(out, static_cast<uint32_t>(name.size()));
  put16(out, 0);
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), data.begin(), data.end());
  // The end record has to point back at the central directory, so its offset is noted before the
  // first directory byte is written. For the name "f" and the content "data" it is 30 + 1 + 4 =
  // 35.
  const uint32_t central = static_cast<uint32_t>(out.size());
  put32(out, 0x02014b50u);
  for (uint32_t v : {20u, 20u, 0u, 0u, 0u, 0u}) put16(out, v);
  put32(out, sum);
  put32(out, static_cast<uint32_t>(data.size()));
  put32(out, static_cast<uint32_t>(data.size()));
  put16(out, static_cast<uint32_t>(name.size()));
  for (uint32_t v : {0u, 0u, 0u, 0u}) put16(out, v);  // extra, comment, disk, internal
  put32(out, 0);                                      // external attributes
  put32(out, 0);                                      // local header offset
  out.insert(out.end(), name.begin(), name.end());
  // Measured before the end record is appended, so that only the directory itself is counted: 46
  // bytes plus the name, 47 for "f".
  const uint32_t centralSize = static_cast<uint32_t>(out.size()) - central;
  put32(out, 0x06054b50u);
  for (uint32_t v : {0u, 0u, 1u, 1u}) put16(out, v);
  put32(out, centralSize);
  put32(out, central);
  put16(out, 0);
  return out;
}

class ZipReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/vux-zip-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    // Unpacking goes one level below the temporary directory, so an entry that climbs out by one
    // level lands in dir_, where a test can look for it and TearDown removes it.
    fs::create_directory(dir_ / "out");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the archive and unpacks it into out/; the error, or "" on success.
  std::string unpack(const std::vector<uint8_t>& archive) {
    const fs::path file = dir_ / "archive.zip";
    // The stream is a temporary that is flushed and closed at the end of this statement; unpackZip
    // would otherwise open a file still partly held in a buffer.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()),
               static_cast<std::streamsize>(archive.size()));
    std::string error;
    return unpackZip(file, dir_ / "out", &error) ? "" : error;
  }

  fs::path dir_;
};

TEST_F(ZipReaderTest, UnpacksTheBuiltFmuByteForByte) {
  std::string error;
  ASSERT_TRUE(unpackZip(VUX_BINARY_DIR "/Plenwick_Corrindel.fmu", dir_ / "out", &error)) << error;
  const fs::path staged = VUX_BINARY_DIR "/fmu";
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "out")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const fs::path relative = fs::relative(entry.path(), dir_ / "out");
    EXPECT_EQ(vux_test::readFile(entry.path().string()),
              vux_test::readFile((staged / relative).string()))
        << relative;
  }
  // The loop compares just what was unpacked, so an empty output directory would pass it without a
  // single comparison. This lower bound rules that out.
  EXPECT_GE(files, 4);
}

TEST_F(ZipReaderTest, StoredEntryIsWrittenBelowTheDirectory) {
  EXPECT_EQ(unpack(storedArchive("sub/file.txt", "stored content")), "");
  EXPECT_EQ(vux_test::readFile((dir_ / "out/sub/file.txt").string()), "stored content");
}

TEST_F(ZipReaderTest, RefusesWhatMustNotBeUnpacked) {
  struct Case {
    std::vector<uint8_t> archive;
    std::string error;
  };
  // A well-formed archive of 104 bytes. Its first 40 bytes end five bytes into the central
  // directory, so the truncated case below has no end record to be found.
  const std::vector<uint8_t> good = storedArchive("f", "data");
  const Case cases[] = {
      {storedArchive("../escape", "x"), "refusing the entry name ../escape"},
      {storedArchive("a/../../escape", "x"), "refusing the entry name a/../../escape"},
      {storedArchive("/absolute", "x"), "refusing the entry name /absolute"},
      {storedArchive("C:/drive", "x"), "refusing the entry name C:/drive"},
      {storedArchive("back\\slash", "x"), "refusing the entry name back\\slash"},
      {storedArchive("f", "data", 0x12345678u), "checksum mismatch in f"},
      {std::vector<uint8_t>(good.begin(), good.begin() + 40), "not a zip archive"},
      {std::vector<uint8_t>(10, 0), "not a zip archive"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unpack(c.archive), c.error);
  }
  // Seen from out/, both ../escape and a/../../escape resolve to this path. The error text alone
  // would not show whether a file had been written before the refusal.
  EXPECT_FALSE(fs::exists(dir_ / "escape"));
  EXPECT_FALSE(fs::exists("/absolute"));
}

TEST_F(ZipReaderTest, InflateRefusesMalformedAndOversizedStreams) {
  std::vector<uint8_t> out;
  // A final stored block of two bytes, then the same with a wrong complement.
  const std::vector<uint8_t> stored = {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'};
  EXPECT_TRUE(vux_host::inflateRaw(stored, 2, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "hi");
  EXPECT_FALSE(vux_host::inflateRaw(stored, 1, &out));
  const std::vector<uint8_t> badComplement = {0x01, 0x02, 0x00, 0xFD, 0xFE, 'h', 'i'};
  EXPECT_FALSE(vux_host::inflateRaw(badComplement, 2, &out));
  // Block type 3 does not exist.
  EXPECT_FALSE(vux_host::inflateRaw(std::vector<uint8_t>{0x07}, 10, &out));
  // A stream that ends in the middle of a block.
  EXPECT_FALSE(vux_host::inflateRaw(std::vector<uint8_t>{0x01, 0x02}, 10, &out));
}

}  // namespace
