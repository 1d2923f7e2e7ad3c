/*
 * Unpacks zip archives into a directory with a DEFLATE decoder of its own. unpackZip finds the end
 * record at the back of the archive, walks the central directory from there and follows an entry's
 * offset to its local header and data. Compressed data goes through inflateRaw, which reads the
 * blocks with one BitReader and decodes them with Huffman tables, either fixed or sent in the
 * block. A file is written only after its size and CRC-32 match the central directory. Failures
 * come back as false, from unpackZip with a text, and files written before a failure stay.
 */
#include "tools/zip_reader.h"

#include <array>
#include <fstream>
#include <iterator>
#include <string_view>

namespace vux_host {

namespace {

// Bits of a DEFLATE stream, lowest first.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> data) : data_(data) {}

  // The first bit read becomes the lowest of the value. A count of 0 yields 0 and reads nothing,
  // which symbols without extra bits rely on.
  bool bits(int count, uint32_t* value) {
    uint32_t result = 0;
    for (int i = 0; i < count; ++i) {
      if (position_ >= data_.size()) return false;
      const uint32_t bit = (data_[position_] >> bit_) & 1u;
      result |= bit << i;
      if (++bit_ == 8) {
        bit_ = 0;
        ++position_;
      }
    }
    *value = result;
    return true;
  }

  // Stored blocks start on a byte boundary.
  void alignToByte() {
    if (bit_ != 0) {
      bit_ = 0;
      ++position_;
    }
  }

  // Hands out a view into the input, not a copy. It ignores bit_, so alignToByte has to come
  // first.
  bool bytes(size_t count, std::span<const uint8_t>* out) {
    if (position_ > data_.size() || data_.size() - position_ < count) return false;
    *out = data_.subspan(position_, count);
    position_ += count;
    return true;
  }

 private:
  std::span<const uint8_t> data_;
  size_t position_ = 0;
  int bit_ = 0;
};

constexpr int kMaxCodeBits = 15;

// A canonical Huffman code: the number of codes per length and the symbols
// in code order.
struct Huffman {
  std::array<uint16_t, kMaxCodeBits + 1> counts{};
  std::vector<uint16_t> symbols;

  // False for an over-subscribed set of lengths.
  bool build(std::span<const uint8_t> lengths) {
    counts.fill(0);
    for (uint8_t length : lengths) ++counts[length];
    counts[0] = 0;
    // left counts the codes still free at this length: it doubles with an added bit and drops by
    // the codes used. Three codes of one bit give 2 - 3 = -1 and are refused. Incomplete sets
    // pass; decode then fails on an unassigned code.
    int left = 1;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
      left <<= 1;
      left -= counts[bits];
      if (left < 0) return false;
    }
    // Where the symbols of a length start in symbols. Lengths {2, 1, 3, 3} give the starts 0, 1
    // and 2 and the order 1, 0, 2, 3; symbols 0 to 3 then have the codes 10, 0, 110 and 111.
    std::array<uint16_t, kMaxCodeBits + 2> offsets{};
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) offsets[bits + 1] = offsets[bits] + counts[bits];
    symbols.assign(lengths.size(), 0);
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != 0) symbols[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    }
    return true;
  }

  // Huffman codes come highest bit first, so they are read bit by bit. Take the lengths {2, 1, 3,
  // 3} and the bits 1, 1, 0: 1 is past the one-bit code, 11 is past the two-bit code, then first
  // is 6 and index 2, so 110 yields symbols[2], which is 2.
  bool decode(BitReader& in, int* symbol) const {
    int code = 0;   // the code read so far
    int first = 0;  // the first code of the current length
    int index = 0;  // position of that first code in `symbols`
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
      uint32_t bit = 0;
      if (!in.bits(1, &bit)) return false;
      code |= static_cast<int>(bit);
      const int count = counts[bits];
      if (code - first < count) {
        *symbol = symbols[static_cast<size_t>(index + code - first)];
        return true;
      }
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    return false;
  }
};

// Shortest match for the length symbols from 257 on, to which the extra bits are added. Symbol 266
// has base 13 and one extra bit, so it means 13 or 14 bytes.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                                  15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the lengths of its code length code; those cut off at
// the end stay 0.
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

bool inflateCodes(BitReader& in, const Huffman& lengths, const Huffman& distances, size_t limit,
                  std::vector<uint8_t>* out) {
  for (;;) {
    int symbol = 0;
    if (!lengths.decode(in, &symbol)) return false;
    if (symbol < 256) {
      if (out->size() >= limit) return false;
      out->push_back(static_cast<uint8_t>(symbol));
      continue;
    }
    if (symbol == 256) return true;
    symbol -= 257;
    // The fixed code also contains 286 and 287, which have no length.
    if (symbol >= static_cast<int>(kLengthBase.size())) return false;
    uint32_t extra = 0;
    if (!in.bits(kLengthExtra[symbol], &extra)) return false;
    const size_t length = kLengthBase[symbol] + extra;
    int distanceSymbol = 0;
    if (!distances.decode(in, &distanceSymbol)) return false;
    if (distanceSymbol >= static_cast<int>(kDistanceBase.size())) return false;
    if (!in.bits(kDistanceExtra[distanceSymbol], &extra)) return false;
    const size_t distance = kDistanceBase[distanceSymbol] + extra;
    // The output so far is the window, earlier blocks included, so a distance may not reach before
    // its start. With ab in the output, distance 2 and length 5 append ababa.
    if (distance > out->size() || out->size() + length > limit) return false;
    // Byte by byte: a copy may overlap what it writes.
    for (size_t i = 0; i < length; ++i) out->push_back((*out)[out->size() - distance]);
  }
}

bool fixedCodes(Huffman* lengths, Huffman* distances) {
  std::array<uint8_t, 288> l{};
  for (size_t i = 0; i < l.size(); ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  std::array<uint8_t, 30> d{};
  d.fill(5);
  return lengths->build(l) && distances->build(d);
}

bool dynamicCodes(BitReader& in, Huffman* lengths, Huffman* distances) {
  uint32_t nLength = 0, nDistance = 0, nCode = 0;
  if (!in.bits(5, &nLength) || !in.bits(5, &nDistance) || !in.bits(4, &nCode)) return false;
  nLength += 257;
  nDistance += 1;
  nCode += 4;
  if (nLength > 286 || nDistance > 30) return false;
  std::array<uint8_t, 19> codeLengths{};
  for (uint32_t i = 0; i < nCode; ++i) {
    uint32_t value = 0;
    if (!in.bits(3, &value)) return false;
    codeLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(value);
  }
  Huffman codes;
  if (!codes.build(codeLengths)) return false;
  // Literal and distance lengths form one list because a repeat may run across the border between
  // them. It has at least 258 entries, so all[256] exists.
  std::vector<uint8_t> all(nLength + nDistance, 0);
  for (size_t i = 0; i < all.size();) {
    int symbol = 0;
    if (!codes.decode(in, &symbol)) return false;
    if (symbol < 16) {
      all[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t repeated = 0;
    uint32_t times = 0;
    // 16 repeats the previous length 3 to 6 times and so needs one before it; 17 writes 3 to 10
    // zeros, 18 writes 11 to 138.
    if (symbol == 16) {
      if (i == 0 || !in.bits(2, &times)) return false;
      repeated = all[i - 1];
      times += 3;
    } else if (symbol == 17) {
      if (!in.bits(3, &times)) return false;
      times += 3;
    } else {
      if (!in.bits(7, &times)) return false;
      times += 11;
    }
    if (i + times > all.size()) return false;
    while (times-- > 0) all[i++] = repeated;
  }
  // Without an end-of-block code no block can end.
  if (all[256] == 0) return false;
  const std::span<const uint8_t> view(all);
  return lengths->build(view.first(nLength)) && distances->build(view.subspan(nLength));
}

uint16_t le16(std::span<const uint8_t> d, size_t at) {
  return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}

uint32_t le32(std::span<const uint8_t> d, size_t at) {
  return static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
         (static_cast<uint32_t>(d[at + 2]) << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

// A relative name of plain components: nothing absolute, no drive, no "..".
bool safeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  // The loop below splits at / only, but Windows also separates at a backslash, so a name with one
  // is refused outright.
  if (name.find(':') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return false;
  }
  // Compares whole components: a/../b is refused, a..b is not. A trailing slash leaves an empty
  // last one, which passes.
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool failWith(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

}  // namespace

// Decodes blocks until one is marked last; input after it is not looked at. More than limit bytes
// is a failure, fewer is not, so the caller compares the size. After a failure output may hold a
// partial result.
bool inflateRaw(std::span<const uint8_t> input, size_t limit, std::vector<uint8_t>* output) {
  output->clear();
  BitReader in(input);
  uint32_t last = 0;
  do {
    uint32_t type = 0;
    // A block starting with the byte 5 (bits 1, 0, 1) has last = 1 and type = 2: a final block
    // that brings its own codes.
    if (!in.bits(1, &last) || !in.bits(2, &type)) return false;
    if (type == 0) {
      in.alignToByte();
      std::span<const uint8_t> header;
      if (!in.bytes(4, &header)) return false;
      const uint16_t length = le16(header, 0);
      // The length is followed by its complement, 0x0005 by 0xFFFA. The cast cuts ~ back from int
      // to 16 bits.
      if (static_cast<uint16_t>(~le16(header, 2)) != length) return false;
      std::span<const uint8_t> stored;
      if (!in.bytes(length, &stored) || output->size() + length > limit) return false;
      output->insert(output->end(), stored.begin(), stored.end());
    } else if (type == 1 || type == 2) {
      Huffman lengths, distances;
      const bool built = type == 1 ? fixedCodes(&lengths, &distances)
                                   : dynamicCodes(in, &lengths, &distances);
      if (!built || !inflateCodes(in, lengths, distances, limit, output)) return false;
    } else {
      return false;
    }
  } while (last == 0);
  return true;
}

// The table is built on the first call. No data gives 0; the text 123456789 gives 0xCBF43926.
uint32_t zipCrc32(std::span<const uint8_t> data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : data) crc = table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

bool unpackZip(const std::filesystem::path& archive, const std::filesystem::path& directory,
               std::string* error) {
  std::ifstream file(archive, std::ios::binary);
  if (!file) return failWith(error, "cannot open " + archive.string());
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  const std::span<const uint8_t> d(bytes);

  // The end record, searched from the back past a comment of up to 64 KiB.
  constexpr size_t kEndRecord = 22;
  if (d.size() < kEndRecord) return failWith(error, "not a zip archive");
  size_t end = d.size() - kEndRecord;
  for (;;) {
    if (le32(d, end) == 0x06054b50u) break;
    if (end == 0 || d.size() - end > kEndRecord + 0xFFFF) {
      return failWith(error, "not a zip archive");
    }
    --end;
  }
  const uint16_t entries = le16(d, end + 10);
  size_t at = le32(d, end + 16);

  for (uint16_t e = 0; e < entries; ++e) {
    constexpr size_t kCentralHeader = 46;
    if (at > d.size() || d.size() - at < kCentralHeader || le32(d, at) != 0x02014b50u) {
      return failWith(error, "damaged central directory");
    }
    const uint16_t flags = le16(d, at + 8);
    const uint16_t method = le16(d, at + 10);
    const uint32_t crc = le32(d, at + 16);
    const uint32_t packedSize = le32(d, at + 20);
    const uint32_t size = le32(d, at + 24);
    const uint16_t nameLength = le16(d, at + 28);
    // Name, extra field and comment follow the fixed part. Whether next lies inside the archive is
    // tested at the top of the next round.
    const size_t next = at + kCentralHeader + nameLength + le16(d, at + 30) + le16(d, at + 32);
    const size_t local = le32(d, at + 42);
    if (at + kCentralHeader + nameLength > d.size()) return failWith(error, "damaged entry name");
    const std::string name(reinterpret_cast<const char*>(&d[at + kCentralHeader]), nameLength);
    at = next;

    if (!safeEntryName(name)) return failWith(error, "refusing the entry name " + name);
    if ((flags & 1u) != 0) return failWith(error, name + " is encrypted");
    if (packedSize == 0xFFFFFFFFu || size == 0xFFFFFFFFu) {
      return failWith(error, name + " needs zip64");
    }
    // Going through char8_t makes the path take the name as UTF-8, whatever the Windows code page.
    const std::filesystem::path target =
        directory / std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size());
    std::error_code ec;
    if (name.back() == '/') {
      std::filesystem::create_directories(target, ec);
      if (ec) return failWith(error, "cannot create " + target.string());
      continue;
    }

    constexpr size_t kLocalHeader = 30;
    if (local > d.size() || d.size() - local < kLocalHeader || le32(d, local) != 0x04034b50u) {
      return failWith(error, "damaged local header of " + name);
    }
    // The local extra field can differ in length from the central one, so the local lengths count:
    // a name of 8 and an extra field of 28 bytes put the data at local + 66. Sizes and checksum
    // come from the central directory because a streamed archive may leave them 0 here.
    const size_t data = local + kLocalHeader + le16(d, local + 26) + le16(d, local + 28);
    if (data > d.size() || d.size() - data < packedSize) {
      return failWith(error, "truncated data of " + name);
    }
    const std::span<const uint8_t> packed = d.subspan(data, packedSize);
    std::vector<uint8_t> content;
    if (method == 0) {
      content.assign(packed.begin(), packed.end());
    } else if (method == 8) {
      if (!inflateRaw(packed, size, &content)) return failWith(error, "damaged data of " + name);
    } else {
      return failWith(error, name + " uses compression method " + std::to_string(method));
    }
    if (content.size() != size || zipCrc32(content) != crc) {
      return failWith(error, "checksum mismatch in " + name);
    }

    // An archive need not list its folders, so they are made here. A failure shows when the file
    // does not open.
    std::filesystem::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    // Closed before the test so that an error in the final flush counts too.
    out.close();
    if (!out) return failWith(error, "cannot write " + target.string());
  }
  return true;
}

}  // namespace vux_host
