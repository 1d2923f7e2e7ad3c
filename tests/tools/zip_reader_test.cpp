// The host's own zip reader: the packed FMU unpacked byte for byte, and
// archives that must not be unpacked refused.
#include "tools/zip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/heap_in_use.h"
#include "tests/support/text.h"
#include "util/file_util.h"

namespace {

namespace fs = std::filesystem;
using vux_host::unpackZip;
using vux_host::zipCrc32;

// Zip fields are little-endian, so the low byte goes first. The casts drop whatever lies above 16
// bits without notice.
void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFFu);
  put16(out, value >> 16);
}

// One entry of a test archive: stored as given unless `method` and `packed`
// say otherwise; the declared fields default to the true ones.
struct TestEntry {
  std::string name{};
  std::string content{};
  // A value here replaces the computed one in the headers, so a test can declare a false checksum
  // or size for unchanged bytes.
  std::optional<uint32_t> crc{}, size{}, packedSize{};
  uint16_t method = 0;
  // Written as the entry's data in place of content; the default checksum and size are still those
  // of content.
  std::optional<std::vector<uint8_t>> packed{};
  // The high byte names the system whose attributes external holds: 0 for MS-DOS, 3 for Unix.
  uint16_t madeBy = 20;     // MS-DOS, version 2.0
  // With a Unix madeBy the upper 16 bits are the file's mode, hence the shifts by 16 in the tests.
  uint32_t external = 0;    // external attributes
  // When set, only a central record is written, without header or data, so two records can point
  // at the same bytes.
  std::optional<uint32_t> localAt{};  // where its local header is, written by no one else
};

// Writes the parts in their order on disk: local headers with their data, the central directory,
// the end record. The first pass notes each offset and the checked fields, because the central
// records must repeat them in the second.
std::vector<uint8_t> archiveOf(const std::vector<TestEntry>& entries) {
  std::vector<uint8_t> out;
  std::vector<uint32_t> offsets;
  struct Fields {
    uint32_t crc, packedSize, size;
  };
  std::vector<Fields> fields;
  for (const TestEntry& e : entries) {
    const std::vector<uint8_t> data =
        e.packed.value_or(std::vector<uint8_t>(e.content.begin(), e.content.end()));
    const std::vector<uint8_t> content(e.content.begin(), e.content.end());
    const Fields f{e.crc.value_or(zipCrc32(content)),
                   e.packedSize.value_or(static_cast<uint32_t>(data.size())),
                   e.size.value_or(static_cast<uint32_t>(content.size()))};
    // Pushed before the continue below, so that fields, offsets and entries share one index even
    // for an entry without a local header.
    fields.push_back(f);
    if (e.localAt) {
      offsets.push_back(*e.localAt);
      continue;
    }
    offsets.push_back(static_cast<uint32_t>(out.size()));
    // A local header is 30 bytes plus the name, so the data of a first entry named a starts at 31.
    // The overlap tests count on this.
    put32(out, 0x04034b50u);
    for (uint32_t v : {20u, 0u, uint32_t{e.method}, 0u, 0u}) put16(out, v);  // version, flags, method, time, date
    put32(out, f.crc);
    put32(out, f.packedSize);
    put32(out, f.size);
    put16(out, static_cast<uint32_t>(e.name.size()));
    put16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), data.begin(), data.end());
  }
  const uint32_t central = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const TestEntry& e = entries[i];
    put32(out, 0x02014b50u);
    for (uint32_t v : {uint32_t{e.madeBy}, 20u, 0u, uint32_t{e.method}, 0u, 0u}) put16(out, v);
    put32(out, fields[i].crc);
    put32(out, fields[i].packedSize);
    put32(out, fields[i].size);
    put16(out, static_cast<uint32_t>(e.name.size()));
    for (uint32_t v : {0u, 0u, 0u, 0u}) put16(out, v);  // extra, comment, disk, internal
    put32(out, e.external);
    put32(out, offsets[i]);
    out.insert(out.end(), e.name.begin(), e.name.end());
  }
  const uint32_t centralSize = static_cast<uint32_t>(out.size()) - central;
  put32(out, 0x06054b50u);
  const auto count = static_cast<uint32_t>(entries.size());
  for (uint32_t v : {0u, 0u, count, count}) put16(out, v);
  put32(out, centralSize);
  put32(out, central);
  put16(out, 0);
  return out;
}

// An archive of one stored entry; `crc` overrides the true checksum.
std::vector<uint8_t> storedArchive(const std::string& name, const std::string& content,
                                   std::optional<uint32_t> crc = std::nullopt) {
  return archiveOf({{.name = name, .content = content, .crc = crc}});
}

// Bits of a DEFLATE stream, lowest first; Huffman codes go highest bit first.
class BitWriter {
 public:
  void bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bit((value >> i) & 1u);
  }
  void code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) bit((code >> i) & 1u);
  }
  std::vector<uint8_t> bytes;

 private:
  void bit(uint32_t b) {
    // used_ is 0 when the last byte is full or none exists yet, so a new one begins. Bits fill a
    // byte from the lowest up: after bits(1, 1) and bits(1, 2) it holds 0x03 and used_ is 3.
    if (used_ == 0) bytes.push_back(0);
    bytes.back() = static_cast<uint8_t>(bytes.back() | (b << used_));
    used_ = (used_ + 1) % 8;
  }
  int used_ = 0;
};

// `count` zero bytes (at least one) as one block of the fixed codes: a
// literal, then copies of 258 bytes from one back, then literals.
std::vector<uint8_t> deflatedZeros(size_t count) {
  BitWriter w;
  w.bits(1, 1);  // the last block
  w.bits(1, 2);  // of the fixed codes
  // The fixed codes give the literals 0 to 143 eight bits, starting at 0x30. A copy needs an
  // earlier byte to copy, so this literal comes first.
  w.code(0x30, 8);  // literal 0
  // For 64 MiB this is 67108863: 260111 copies of 258 bytes and then 225 literals, about 413 KiB
  // of stream. A count of 0 would wrap round here.
  size_t left = count - 1;
  for (; left >= 258; left -= 258) {
    // Length 258 is symbol 285. Symbols 280 to 287 have eight bits starting at 0xC0, which makes
    // it 0xC5, and it takes no extra bits.
    w.code(0xC5, 8);  // length 258
    w.code(0, 5);     // distance 1
  }
  for (; left > 0; --left) w.code(0x30, 8);
  w.code(0, 7);  // end of block
  return w.bytes;
}

class ZipReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vux-zip-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    // The target lies one level below the test's own folder, so an entry that climbs out by one
    // step lands in dir_, where a test can look for it and TearDown removes it.
    fs::create_directory(dir_ / "out");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the archive and unpacks it into out/; the error, or "" on success.
  std::string unpack(const std::vector<uint8_t>& archive) {
    const fs::path file = dir_ / "archive.zip";
    // The temporary stream is closed at the end of this statement, so all bytes are on file before
    // unpackZip opens it.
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
  // The loop compares only what was unpacked, so an archive that gave nothing would pass it; the
  // count rules that out.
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
  const std::vector<uint8_t> good = storedArchive("f", "data");
  // The header, name and data of good take 30 + 1 + 4 = 35 bytes, so a cut at 40 falls inside the
  // central directory and the end record is lost. Ten bytes are too few for an end record, which
  // takes 22.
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
  EXPECT_FALSE(fs::exists(dir_ / "escape"));
  EXPECT_FALSE(fs::exists("/absolute"));
}

TEST_F(ZipReaderTest, UnpacksUnixModesAndUtf8Names) {
  const std::string name = "r\xC3\xA9sum\xC3\xA9/\xC3\xA4.txt";
  // 0x031E means Unix, version 3.0. 040755 is the mode of a folder and 0100644 that of a plain
  // file: a Unix mode that is not a link's must not be refused.
  EXPECT_EQ(unpack(archiveOf({{.name = "bin/", .madeBy = 0x031E, .external = 040755u << 16},
                              {.name = name, .content = "text", .madeBy = 0x031E,
                               .external = 0100644u << 16}})),
            "");
  EXPECT_TRUE(fs::is_directory(dir_ / "out/bin"));
  // Opened by its path: a narrow string would not hold the name on Windows.
  std::ifstream file(dir_ / "out" / fs::path(std::u8string(name.begin(), name.end())));
  std::string content;
  std::getline(file, content);
  EXPECT_EQ(content, "text");
}

TEST_F(ZipReaderTest, RefusesLinksBadNamesSharedBytesAndBombs) {
  struct Case {
    std::vector<uint8_t> archive;
    std::string error;
  };
  std::vector<uint8_t> inner = storedArchive("b", "xyz");
  // This keeps 30 bytes of header, 1 of name and 3 of data. Stored as the data of a it begins at
  // offset 31, so the record of b with localAt 31 points at a well-formed header inside a's data.
  inner.resize(30 + 1 + 3);  // the local header of b and its data
  const std::string nested(inner.begin(), inner.end());
  const std::vector<uint8_t> hi = {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'};
  // Declared sizes alone decide the 4 GiB limit: twice 3 GiB is 6 GiB, which a 32-bit sum would
  // wrap to 2 GiB and let through. With a packed size of 14, f's data runs from 31 to 45, past the
  // central directory at 35. The refused names hold a byte UTF-8 never uses, an overlong slash, a
  // surrogate or a control character, and the messages show such bytes in hexadecimal.
  const Case cases[] = {
      {archiveOf({{.name = "link", .content = "/etc/passwd", .madeBy = 0x031E,
                   .external = 0120777u << 16}}),
       "refusing the symbolic link link"},
      {archiveOf({{.name = "dir/link", .content = "..", .madeBy = 0x1314,
                   .external = 0120755u << 16}}),
       "refusing the symbolic link dir/link"},
      {storedArchive("a\xFF", "x"), "refusing the entry name a\\xff"},
      {storedArchive("\xC0\xAF", "x"), "refusing the entry name \\xc0\\xaf"},
      {storedArchive("\xED\xA0\x80", "x"), "refusing the entry name \\xed\\xa0\\x80"},
      {storedArchive("a\x01" "b", "x"), "refusing the entry name a\\x01b"},
      {storedArchive(std::string("a\0b", 3), "x"), "refusing the entry name a\\x00b"},
      {archiveOf({{.name = "f", .content = "1"}, {.name = "f", .content = "2"}}),
       "f appears twice in the archive"},
      {archiveOf({{.name = "d/f", .content = "1"}, {.name = "d/./f", .content = "2"}}),
       "d/./f appears twice in the archive"},
      // Two names for one stored body, and an entry inside another's data.
      {archiveOf({{.name = "a", .content = "data"}, {.name = "b", .content = "data", .localAt = 0}}),
       "the data of a and b overlap"},
      {archiveOf({{.name = "a", .content = nested}, {.name = "b", .content = "xyz", .localAt = 31}}),
       "the data of a and b overlap"},
      {archiveOf({{.name = "f", .content = "data", .packedSize = 14}}),
       "the data of f and the central directory overlap"},
      {archiveOf({{.name = "f", .content = "x", .size = 3u << 30},
                  {.name = "g", .content = "y", .size = 3u << 30}}),
       "refusing an archive that unpacks to more than 4 GiB"},
      // 4 GiB itself is not refused: the entries only fail their own checks.
      {archiveOf({{.name = "f", .content = "x", .size = 2u << 30},
                  {.name = "g", .content = "y", .size = 2u << 30}}),
       "checksum mismatch in f"},
      {archiveOf({{.name = "f", .content = "hi", .size = 1, .method = 8, .packed = hi}}),
       "f unpacks to more than its declared size"},
      {archiveOf({{.name = "f", .content = "data", .size = 2}}),
       "f unpacks to more than its declared size"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unpack(c.archive), c.error);
  }
  // symlink_status does not follow links, so even a link whose target is missing would be found
  // here.
  for (const char* left : {"out/link", "out/dir", "out/f", "out/a", "out/b"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / left))) << left;
  }
}

TEST_F(ZipReaderTest, RefusesWhatResolvesOutsideTheDirectory) {
#ifdef _WIN32
  GTEST_SKIP() << "a link needs a privilege there";
#else
  fs::create_directory(dir_ / "outside");
  // Both entry names are harmless by themselves; the link already in out/ leads outside, so
  // looking at the name alone cannot catch this.
  fs::create_directory_symlink(dir_ / "outside", dir_ / "out/escape");
  const std::string base = fs::canonical(dir_ / "out").string();
  EXPECT_EQ(unpack(storedArchive("escape/file", "x")),
            "refusing escape/file: it resolves outside " + base);
  EXPECT_EQ(unpack(storedArchive("escape/sub/", "")),
            "refusing escape/sub/: it resolves outside " + base);
  EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
#endif
}

TEST_F(ZipReaderTest, ReportsFilesystemErrorsWithoutThrowing) {
  const std::string base = fs::canonical(dir_ / "out").string();
  EXPECT_EQ(unpack(archiveOf({{.name = "a", .content = "x"}, {.name = "a/b", .content = "y"}})),
            "cannot create " + fs::path(base + "/a").lexically_normal().string());
  std::string error;
  const std::vector<uint8_t> archive = storedArchive("\xC3\xA4", "x");
  std::ofstream(dir_ / "archive.zip", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()),
             static_cast<std::streamsize>(archive.size()));
  EXPECT_FALSE(unpackZip(dir_ / "archive.zip", dir_ / "missing", &error));
  EXPECT_EQ(error, "cannot unpack into " + (dir_ / "missing").string());
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_FALSE(unpackZip(dir_ / "none.zip", dir_ / "out", &error));
  EXPECT_EQ(error, "cannot open " + (dir_ / "none.zip").string());
}

// A large entry passes through a small buffer: the heap never holds it.
TEST_F(ZipReaderTest, StreamsEntriesToTheirFiles) {
  constexpr size_t kSize = size_t{64} << 20;
  const std::vector<uint8_t> zeros(1 << 20, 0);
  uint32_t crc = 0;
  // Each call continues from the checksum so far, in 64 rounds of 1 MiB, so the test never holds
  // the whole 64 MiB itself.
  for (size_t done = 0; done < kSize; done += zeros.size()) crc = zipCrc32(zeros, crc);
  // content stays empty, so crc and size must be given: the defaults would describe zero bytes.
  const std::vector<uint8_t> archive =
      archiveOf({{.name = "zeros", .crc = crc, .size = static_cast<uint32_t>(kSize), .method = 8,
                  .packed = deflatedZeros(kSize)}});

  // Measured after zeros and the archive are built, so both count in the base and not in the peak.
  const size_t before = vux_test::heapAndMappingsInUse();
  std::atomic<bool> running{true};
  std::atomic<size_t> peak{before};
  // Only this thread writes peak, so the load and the store need not be one step. It samples about
  // once a millisecond, and a shorter spike can go unseen.
  std::thread sampler([&] {
    while (running) {
      peak = std::max(peak.load(), vux_test::heapAndMappingsInUse());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const std::string error = unpack(archive);
  running = false;
  sampler.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(fs::file_size(dir_ / "out/zeros"), kSize);
  // peak starts at before and never falls, so the difference cannot wrap. Holding the whole 64 MiB
  // entry would go far over these 16 MiB.
  EXPECT_LT(peak - before, size_t{16} << 20);
}

TEST_F(ZipReaderTest, InflateRefusesMalformedAndOversizedStreams) {
  std::vector<uint8_t> out;
  // A final stored block of two bytes, then the same with a wrong complement.
  const std::vector<uint8_t> stored = {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'};
  // The second argument bounds the output: these two bytes fit into 2 but not into 1.
  EXPECT_TRUE(vux_host::inflateRaw(stored, 2, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "hi");
  EXPECT_FALSE(vux_host::inflateRaw(stored, 1, &out));
  // The complement of length 2 is 0xFFFD, stored low byte first; here it reads 0xFEFD.
  const std::vector<uint8_t> badComplement = {0x01, 0x02, 0x00, 0xFD, 0xFE, 'h', 'i'};
  EXPECT_FALSE(vux_host::inflateRaw(badComplement, 2, &out));
  // Block type 3 does not exist.
  EXPECT_FALSE(vux_host::inflateRaw(std::vector<uint8_t>{0x07}, 10, &out));
  // A stream that ends in the middle of a block.
  EXPECT_FALSE(vux_host::inflateRaw(std::vector<uint8_t>{0x01, 0x02}, 10, &out));
}

}  // namespace
