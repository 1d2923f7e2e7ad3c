/*
 * Unpacks a zip archive into an existing directory, and offers its DEFLATE decoder and CRC-32
 * separately. An archive is handled in two passes: readEntries checks the central directory, the
 * local headers and the byte ranges they claim, and only then does unpack create files, one
 * writeEntry at a time. Packed bytes are pulled through ByteInput and BitReader, and decoded ones
 * pushed through Output into a sink that writes and checksums them. Both passes share one
 * ifstream, so each read in them seeks first or continues from a seek of its own.
 */
#include "tools/zip_reader.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <set>
#include <string_view>

namespace vux_host {

namespace {

// Bytes of a DEFLATE stream, taken from memory or refilled chunk by chunk
// from a file, so that an entry never has to be held whole.
class ByteInput {
 public:
  using Refill = std::function<size_t(uint8_t* buffer, size_t capacity)>;

  // Reads the caller's memory in place, so that memory must outlive this object.
  explicit ByteInput(std::span<const uint8_t> data) : data_(data) {}
  // `data_` starts empty here, so the first byte() call triggers the first refill.
  explicit ByteInput(Refill refill) : refill_(std::move(refill)), buffer_(kChunk) {}

  bool byte(uint8_t* out) {
    if (position_ == data_.size()) {
      // Without a refill function the input is plain memory, and its end is the end of the stream.
      if (!refill_) return false;
      const size_t got = refill_(buffer_.data(), buffer_.size());
      // A refill reports the end and a failed read alike, as 0; the decoder sees both as input
      // that ran out.
      if (got == 0) return false;
      data_ = std::span<const uint8_t>(buffer_.data(), got);
      position_ = 0;
    }
    *out = data_[position_++];
    return true;
  }

 private:
  static constexpr size_t kChunk = 64 * 1024;
  std::span<const uint8_t> data_;
  size_t position_ = 0;
  Refill refill_;
  std::vector<uint8_t> buffer_;
};

// Bits of a DEFLATE stream, lowest first.
class BitReader {
 public:
  explicit BitReader(ByteInput& in) : in_(in) {}

  // The first bit read becomes bit 0 of the value: 1, 0, 1 in stream order gives 5. A count of 0
  // reads nothing and yields 0, which the extra-bit tables rely on. On failure `*value` is left as
  // it was.
  bool bits(int count, uint32_t* value) {
    uint32_t result = 0;
    for (int i = 0; i < count; ++i) {
      // The next byte is fetched only when one of its bits is needed, so input beyond the final
      // block is not asked for.
      if (bit_ == 8) {
        if (!in_.byte(&current_)) return false;
        bit_ = 0;
      }
      result |= static_cast<uint32_t>((current_ >> bit_) & 1u) << i;
      ++bit_;
    }
    *value = result;
    return true;
  }

  // Stored blocks start on a byte boundary: the rest of this byte is dropped.
  void alignToByte() { bit_ = 8; }

  // Bypasses `current_`, so alignToByte() must come first; otherwise the unread bits of the
  // current byte would turn up after this one.
  bool byte(uint8_t* out) { return in_.byte(out); }

 private:
  ByteInput& in_;
  uint8_t current_ = 0;
  int bit_ = 8;  // bits of `current_` used; 8 when the next byte is due
};

// What inflating writes: the last 32 KiB kept for back references, the rest
// handed to the sink as it comes.
class Output {
 public:
  using Sink = std::function<bool(std::span<const uint8_t>)>;

  Output(uint64_t limit, Sink sink) : limit_(limit), sink_(std::move(sink)) {
    // put() flushes at exactly this size, so the buffer never grows past the reservation.
    buffer_.reserve(kFlushAt);
  }

  // Exactly `limit_` bytes are accepted; the one after them sets `tooLarge_`, which tells this
  // refusal from a failed write.
  bool put(uint8_t byte) {
    if (total_ >= limit_) {
      tooLarge_ = true;
      return false;
    }
    // A full buffer of 256 KiB hands its oldest 224 KiB to the sink and keeps the newest 32 KiB,
    // the farthest a back reference may reach.
    if (buffer_.size() == kFlushAt && !flush(kWindow)) return false;
    buffer_.push_back(byte);
    ++total_;
    return true;
  }

  // `length` bytes from `distance` back; a copy may overlap what it writes.
  bool copy(size_t distance, size_t length) {
    // The first test refuses a reference to before the start of the output, the second one to
    // bytes that may already have been flushed.
    if (distance > total_ || distance > kWindow) return false;
    for (size_t i = 0; i < length; ++i) {
      // The index is taken afresh for each byte because put() may flush and shift the buffer.
      // Reading bytes just written is what makes runs: distance 1 with length 5 repeats the last
      // byte five times.
      if (!put(buffer_[buffer_.size() - distance])) return false;
    }
    return true;
  }

  // Needed once after the last byte: until then the tail of the output, the whole of it for a
  // small entry, is still in the buffer.
  bool finish() { return flush(0); }

  uint64_t total() const { return total_; }
  bool tooLarge() const { return tooLarge_; }
  bool writeFailed() const { return writeFailed_; }

 private:
  static constexpr size_t kWindow = 32 * 1024;
  static constexpr size_t kFlushAt = 256 * 1024;

  bool flush(size_t keep) {
    // With nothing to hand over the sink is not called, so empty output succeeds without a write.
    if (buffer_.size() <= keep) return true;
    const size_t count = buffer_.size() - keep;
    if (!sink_(std::span<const uint8_t>(buffer_.data(), count))) {
      writeFailed_ = true;
      return false;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
    return true;
  }

  uint64_t limit_;
  Sink sink_;
  std::vector<uint8_t> buffer_;
  uint64_t total_ = 0;
  bool tooLarge_ = false;
  bool writeFailed_ = false;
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
    // Each length is used as an index and must not exceed 15. The callers keep to that: fixed
    // codes use 5 to 9, three-bit fields reach 7, and decoded lengths are symbols below 16.
    for (uint8_t length : lengths) ++counts[length];
    counts[0] = 0;
    // `left` counts the codes still free at each length. Three codes of length 1 give 2 - 3 = -1
    // and are refused. A set that leaves codes free is accepted; decode() fails if the stream uses
    // one of them.
    int left = 1;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
      left <<= 1;
      left -= counts[bits];
      if (left < 0) return false;
    }
    std::array<uint16_t, kMaxCodeBits + 2> offsets{};
    // `offsets` holds where the symbols of each length begin. For lengths {2, 1, 3, 3} the symbols
    // of lengths 1, 2 and 3 start at 0, 1 and 2, and `symbols` becomes {1, 0, 2, 3}. The loop also
    // writes entry 16, hence the array's extra element.
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) offsets[bits + 1] = offsets[bits] + counts[bits];
    symbols.assign(lengths.size(), 0);
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != 0) symbols[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
    }
    return true;
  }

  // Huffman codes arrive highest bit first, unlike the numbers bits() assembles, so they are read
  // one bit at a time. With the lengths {2, 1, 3, 3} the bits 1, 1, 0 match nothing at length 1
  // (code 1, first 0, one code) or length 2 (code 3, first 2, one code). At length 3 code and
  // first are both 6 and index is 2, which gives symbols[2], symbol 2.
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
    // Fifteen bits that match no code: the stream used a code the set leaves unassigned.
    return false;
  }
};

// Base and extra-bit count share an index, here and in the distance tables: the value is the base
// plus that many bits from the stream.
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
// The order in which dynamicCodes() receives the lengths of its first code. Positions the block
// leaves out stay 0, meaning unused.
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Decodes the body of one block up to its end symbol, 256. False covers bad input as well as a
// refusal by `out`; inflateStream() tells them apart by the flags of `out`.
bool inflateCodes(BitReader& in, const Huffman& lengths, const Huffman& distances,
                  Output& out) {
  for (;;) {
    int symbol = 0;
    if (!lengths.decode(in, &symbol)) return false;
    if (symbol < 256) {
      if (!out.put(static_cast<uint8_t>(symbol))) return false;
      continue;
    }
    if (symbol == 256) return true;
    symbol -= 257;
    // The fixed code also defines symbols 286 and 287, which have no length: 286 - 257 is 29, one
    // past the table.
    if (symbol >= static_cast<int>(kLengthBase.size())) return false;
    uint32_t extra = 0;
    if (!in.bits(kLengthExtra[symbol], &extra)) return false;
    // Symbol 265 becomes index 8, with base 11 and one extra bit, so the length is 11 or 12.
    const size_t length = kLengthBase[symbol] + extra;
    int distanceSymbol = 0;
    if (!distances.decode(in, &distanceSymbol)) return false;
    if (distanceSymbol >= static_cast<int>(kDistanceBase.size())) return false;
    if (!in.bits(kDistanceExtra[distanceSymbol], &extra)) return false;
    // Distance symbol 10 has base 33 and four extra bits, so it covers 33 to 48. The largest
    // distance the tables give, 24577 + 8191 = 32768, is just the window Output keeps.
    if (!out.copy(kDistanceBase[distanceSymbol] + extra, length)) return false;
  }
}

// The code lengths DEFLATE prescribes for blocks that carry no tables. Thirty distance codes of
// five bits leave two of the 32 unassigned, which build() allows and decode() rejects when met.
bool fixedCodes(Huffman* lengths, Huffman* distances) {
  std::array<uint8_t, 288> l{};
  for (size_t i = 0; i < l.size(); ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  std::array<uint8_t, 30> d{};
  d.fill(5);
  return lengths->build(l) && distances->build(d);
}

// Reads the tables at the head of a dynamic block. The code lengths are themselves Huffman coded,
// so a small code is read first and then used to decode the lengths of the two real ones.
bool dynamicCodes(BitReader& in, Huffman* lengths, Huffman* distances) {
  uint32_t nLength = 0, nDistance = 0, nCode = 0;
  if (!in.bits(5, &nLength) || !in.bits(5, &nDistance) || !in.bits(4, &nCode)) return false;
  nLength += 257;
  nDistance += 1;
  nCode += 4;
  // The five-bit counts could reach 288 and 32, more symbols than the format uses.
  if (nLength > 286 || nDistance > 30) return false;
  std::array<uint8_t, 19> codeLengths{};
  for (uint32_t i = 0; i < nCode; ++i) {
    uint32_t value = 0;
    if (!in.bits(3, &value)) return false;
    codeLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(value);
  }
  Huffman codes;
  if (!codes.build(codeLengths)) return false;
  // Both sets of lengths are decoded as one sequence, because a repeat may start among the literal
  // lengths and run on into the distance lengths.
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
    // 16 repeats the previous length 3 to 6 times and so cannot come first; 17 writes 3 to 10
    // zeros, and the remaining symbol, 18, writes 11 to 138.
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
    // Checked before the run is written, since it could otherwise pass the end of `all`.
    if (i + times > all.size()) return false;
    while (times-- > 0) all[i++] = repeated;
  }
  // Without an end-of-block code no block can end.
  if (all[256] == 0) return false;
  const std::span<const uint8_t> view(all);
  return lengths->build(view.first(nLength)) && distances->build(view.subspan(nLength));
}

// No bounds check here or in le32(): the caller must have made sure that the bytes from `at` on
// exist.
uint16_t le16(std::span<const uint8_t> d, size_t at) {
  return static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
}

uint32_t le32(std::span<const uint8_t> d, size_t at) {
  return static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
         (static_cast<uint32_t>(d[at + 2]) << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

enum class Inflated { kDone, kMalformed, kTooLarge, kWriteFailed };

// Decodes blocks until one marked last. A failure anywhere only clears `ok`; the cause is worked
// out at the end.
Inflated inflateStream(ByteInput& input, Output& out) {
  BitReader in(input);
  bool ok = true;
  uint32_t last = 0;
  do {
    uint32_t type = 0;
    if (!in.bits(1, &last) || !in.bits(2, &type)) {
      ok = false;
    } else if (type == 0) {
      in.alignToByte();
      std::array<uint8_t, 4> header{};
      for (uint8_t& b : header) ok = ok && in.byte(&b);
      const uint16_t length = le16(header, 0);
      // A stored block gives its length twice, the second time inverted: length 5 is 0x0005
      // followed by 0xFFFA. The cast is needed because ~ works on an int and would set the upper
      // bits too.
      ok = ok && static_cast<uint16_t>(~le16(header, 2)) == length;
      for (uint16_t i = 0; ok && i < length; ++i) {
        uint8_t b = 0;
        ok = in.byte(&b) && out.put(b);
      }
    } else if (type == 1 || type == 2) {
      Huffman lengths, distances;
      ok = type == 1 ? fixedCodes(&lengths, &distances) : dynamicCodes(in, &lengths, &distances);
      ok = ok && inflateCodes(in, lengths, distances, out);
    } else {
      ok = false;
    }
  } while (ok && last == 0);
  ok = ok && out.finish();
  if (ok) return Inflated::kDone;
  // The flags of `out` are consulted first; if neither is set, the fault lay in the input.
  if (out.tooLarge()) return Inflated::kTooLarge;
  return out.writeFailed() ? Inflated::kWriteFailed : Inflated::kMalformed;
}

// Each byte of the input passed through; more than the limit is too large.
Inflated copyStream(ByteInput& input, Output& out) {
  uint8_t b = 0;
  while (input.byte(&b)) {
    if (!out.put(b)) return out.tooLarge() ? Inflated::kTooLarge : Inflated::kWriteFailed;
  }
  // The end of the input counts as success here. An entry that came up short is noticed by
  // writeEntry(), which compares the total with the declared size.
  return out.finish() ? Inflated::kDone : Inflated::kWriteFailed;
}

// The value is inverted on entry and again on exit, so a result can be passed back as `crc` to
// continue over the next bytes. A new checksum starts from 0.
uint32_t crc32Update(uint32_t crc, std::span<const uint8_t> data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc ^= 0xFFFFFFFFu;
  for (uint8_t byte : data) crc = table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Well-formed UTF-8: what a name must be before it becomes a path, since
// converting anything else throws on Windows.
bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t length = 0;
    uint32_t point = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they are excluded by the range
      // and the check below need not cover two-byte forms.
      length = 2, point = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, point = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, point = c & 0x07u;
    } else {
      return false;
    }
    if (s.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      point = (point << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and what lies past Unicode.
    if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) ||
        (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

// The name as a message may show it: bytes that are no text escaped.
std::string printable(std::string_view name) {
  // Decided for the name as a whole: one bad sequence has every byte from 0x80 up escaped, even
  // those that form valid characters.
  const bool text = validUtf8(name);
  std::string out;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || (!text && c >= 0x80)) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xFu];
    } else {
      out += ch;
    }
  }
  return out;
}

// A relative name of plain components: nothing absolute, no drive, no "..",
// no control characters (a NUL would cut the name short), UTF-8 throughout.
bool safeEntryName(std::string_view name) {
  // Emptiness is tested first because front() needs a character; readEntries() later relies on it
  // for back().
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.find(':') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return false;
  }
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  if (!validUtf8(name)) return false;
  size_t start = 0;
  // Runs while start <= size so that the piece after the last '/' is looked at too: "a/.." is
  // checked as "a" and "..". Only a whole component counts, so "a..b" passes.
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// Returns false so that callers can set the message and leave in one statement. `error` must not
// be null; unpackZip() sees to that.
bool failWith(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

std::string utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Built from char8_t so that the bytes are read as UTF-8 on every platform, not in the local code
// page of Windows.
std::filesystem::path entryPath(const std::string& name) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

// Whether `p` is `base` or lies below it, both resolved.
bool isWithin(const std::filesystem::path& p, const std::filesystem::path& base) {
  // Compared component by component, not as text: /tmp/ab does not lie within /tmp/a although the
  // string begins with it.
  auto b = base.begin();
  for (auto q = p.begin(); b != base.end(); ++b, ++q) {
    if (q == p.end() || *q != *b) return false;
  }
  return true;
}

bool readAt(std::ifstream& file, uint64_t offset, size_t count, std::vector<uint8_t>* out) {
  out->resize(count);
  // A read that hit the end leaves the stream in a failed state, in which later reads would fail
  // too.
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(count));
  return file && static_cast<size_t>(file.gcount()) == count;
}

// One file or directory of the archive. The fields come from the central directory, except `data`,
// which needs the lengths in the local header.
struct Entry {
  std::string name;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t packedSize = 0;
  uint32_t size = 0;
  uint64_t local = 0;  // where its local header starts
  uint64_t data = 0;   // where its data start
  bool directory = false;
};

// More than any FMU needs; past it an archive is taken for a zip bomb.
constexpr uint64_t kMaxUnpackedTotal = uint64_t{4} << 30;

// A region of the archive that one thing owns.
struct Extent {
  // Half open: `end` is the first byte after the region, so neighbours may touch.
  uint64_t begin, end;
  std::string owner;
};

// Fills `entries` only with what passed the checks, but may leave some there when it fails;
// unpack() then uses none of them.
bool readEntries(std::ifstream& file, std::vector<Entry>* entries, std::string* error) {
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (end < 0) return failWith(error, "cannot read the archive");
  const auto fileSize = static_cast<uint64_t>(end);

  // The end record, searched from the back past a comment of up to 64 KiB.
  constexpr size_t kEndRecord = 22;
  if (fileSize < kEndRecord) return failWith(error, "not a zip archive");
  // At most 22 + 65535 bytes, the record with the longest comment its 16-bit length allows.
  const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(fileSize, kEndRecord + 0xFFFF));
  const uint64_t tailStart = fileSize - tailSize;
  std::vector<uint8_t> tail;
  if (!readAt(file, tailStart, tailSize, &tail)) return failWith(error, "cannot read the archive");
  // Starts at the last place a whole record fits and walks back, so the fields read below always
  // lie inside `tail`.
  size_t record = tailSize - kEndRecord;
  while (le32(tail, record) != 0x06054b50u) {
    if (record == 0) return failWith(error, "not a zip archive");
    --record;
  }
  const uint16_t count = le16(tail, record + 10);
  const uint32_t directorySize = le32(tail, record + 12);
  const uint64_t directoryStart = le32(tail, record + 16);
  const uint64_t recordStart = tailStart + record;
  // Written as a difference after the comparison, so it cannot wrap. It also bounds
  // `directorySize` by the file before that much memory is allocated.
  if (directoryStart > recordStart || recordStart - directoryStart < directorySize) {
    return failWith(error, "damaged central directory");
  }
  std::vector<uint8_t> directory;
  if (!readAt(file, directoryStart, directorySize, &directory)) {
    return failWith(error, "damaged central directory");
  }
  const std::span<const uint8_t> d(directory);

  // The directory's region runs through the end record, so an entry reaching into either, or into
  // a gap between them, is caught by the overlap check.
  std::vector<Extent> extents = {
      {directoryStart, recordStart + kEndRecord, "the central directory"}};
  std::set<std::string> names;
  uint64_t total = 0;
  size_t at = 0;
  for (uint16_t e = 0; e < count; ++e) {
    constexpr size_t kCentralHeader = 46;
    // `at` never passes d.size(), because each header is checked in full before `at` moves on; the
    // subtraction therefore cannot wrap.
    if (d.size() - at < kCentralHeader || le32(d, at) != 0x02014b50u) {
      return failWith(error, "damaged central directory");
    }
    const uint16_t madeBy = le16(d, at + 4);
    const uint16_t flags = le16(d, at + 8);
    Entry entry;
    entry.method = le16(d, at + 10);
    entry.crc = le32(d, at + 16);
    entry.packedSize = le32(d, at + 20);
    entry.size = le32(d, at + 24);
    const uint16_t nameLength = le16(d, at + 28);
    const size_t headerLength =
        kCentralHeader + nameLength + le16(d, at + 30) + le16(d, at + 32);
    const uint32_t attributes = le32(d, at + 38);
    entry.local = le32(d, at + 42);
    if (d.size() - at < kCentralHeader + nameLength) return failWith(error, "damaged entry name");
    if (d.size() - at < headerLength) return failWith(error, "damaged central directory");
    entry.name.assign(reinterpret_cast<const char*>(&d[at + kCentralHeader]), nameLength);
    at += headerLength;

    // A reference into `entry`, so the move into `entries` has to stay after its last use.
    const std::string& name = entry.name;
    if (!safeEntryName(name)) return failWith(error, "refusing the entry name " + printable(name));
    entry.directory = name.back() == '/';
    if ((flags & 1u) != 0) return failWith(error, name + " is encrypted");
    // These fields at their highest value say that the real number is in a zip64 record, which is
    // not read here.
    if (entry.packedSize == 0xFFFFFFFFu || entry.size == 0xFFFFFFFFu ||
        entry.local == 0xFFFFFFFFu) {
      return failWith(error, name + " needs zip64");
    }
    // Unix and macOS archivers keep the file's mode in the high half; a link
    // unpacked as one would let later entries or readers leave the directory.
    constexpr uint32_t kTypeMask = 0170000, kSymbolicLink = 0120000;
    const unsigned system = madeBy >> 8;
    if ((system == 3 || system == 19) && ((attributes >> 16) & kTypeMask) == kSymbolicLink) {
      return failWith(error, "refusing the symbolic link " + name);
    }
    if (!entry.directory && entry.method != 0 && entry.method != 8) {
      return failWith(error, name + " uses compression method " + std::to_string(entry.method));
    }
    // Normalized so that different spellings of one path, such as "a/b" and "a/./b", count as the
    // same entry and one cannot overwrite the other.
    const std::string key = entryPath(name).lexically_normal().generic_string();
    if (!names.insert(key).second) return failWith(error, name + " appears twice in the archive");

    constexpr size_t kLocalHeader = 30;
    std::vector<uint8_t> local;
    if (entry.local > fileSize || fileSize - entry.local < kLocalHeader ||
        !readAt(file, entry.local, kLocalHeader, &local) || le32(local, 0) != 0x04034b50u) {
      return failWith(error, "damaged local header of " + name);
    }
    // The name and extra field lengths are taken from the local header, since its extra field may
    // differ in length from the one in the central directory.
    entry.data = entry.local + kLocalHeader + le16(local, 26) + le16(local, 28);
    const uint32_t packed = entry.packedSize;
    if (entry.data > fileSize || fileSize - entry.data < packed) {
      return failWith(error, "truncated data of " + name);
    }
    extents.push_back({entry.local, entry.data + packed, name});
    // Adds up declared sizes. The sum also bounds what is really written, because writeEntry()
    // limits each entry to its declared size.
    if (!entry.directory) total += entry.size;
    entries->push_back(std::move(entry));
  }
  if (total > kMaxUnpackedTotal) {
    return failWith(error, "refusing an archive that unpacks to more than 4 GiB");
  }

  // Entries that share bytes make a small archive unpack to many times its
  // size; what overlaps the directory was never written as an entry.
  std::stable_sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
  // After sorting by start, comparing neighbours is enough. Regions 0 to 100 and 100 to 150 pass;
  // 0 to 100 and 80 to 150 do not.
  for (size_t i = 1; i < extents.size(); ++i) {
    if (extents[i].begin < extents[i - 1].end) {
      return failWith(error, "the data of " + extents[i - 1].owner + " and " +
                                 extents[i].owner + " overlap");
    }
  }
  return true;
}

// Streams one entry into `target`, replacing a file already there, and compares size and checksum
// at the end. On an error after opening it the target is removed.
bool writeEntry(std::ifstream& file, const Entry& entry, const std::filesystem::path& target,
                std::string* error) {
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return failWith(error, "cannot write " + utf8(target));
  uint32_t crc = 0;
  // The checksum is taken over the unpacked bytes as they leave the buffer, so the entry is never
  // held in memory whole. A false return becomes kWriteFailed.
  Output output(entry.size, [&](std::span<const uint8_t> bytes) {
    crc = crc32Update(crc, bytes);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  });
  uint64_t remaining = entry.packedSize;
  file.clear();
  file.seekg(static_cast<std::streamoff>(entry.data));
  ByteInput input([&](uint8_t* buffer, size_t capacity) -> size_t {
    // Never asks for more than the entry's packed bytes, so decoding cannot run on into the next
    // entry. A read cut short counts as the end of the input.
    const auto wanted = static_cast<std::streamsize>(std::min<uint64_t>(capacity, remaining));
    if (wanted == 0 || !file.read(reinterpret_cast<char*>(buffer), wanted)) return 0;
    remaining -= static_cast<uint64_t>(wanted);
    return static_cast<size_t>(wanted);
  });
  // Method 8 is the only other one possible here, as readEntries() refuses the rest for files.
  const Inflated result =
      entry.method == 0 ? copyStream(input, output) : inflateStream(input, output);
  // Closed before `out` is tested, because the last buffered bytes are written now and may fail,
  // and before the removal below, because Windows does not delete a file held open this way.
  out.close();
  std::string text;
  switch (result) {
    case Inflated::kDone:
      if (!out) {
        text = "cannot write " + utf8(target);
      } else if (output.total() != entry.size || crc != entry.crc) {
        text = "checksum mismatch in " + entry.name;
      }
      break;
    case Inflated::kMalformed:
      text = "damaged data of " + entry.name;
      break;
    case Inflated::kTooLarge:
      text = entry.name + " unpacks to more than its declared size";
      break;
    case Inflated::kWriteFailed:
      text = "cannot write " + utf8(target);
      break;
  }
  if (text.empty()) return true;
  // What was written of a damaged entry is no file of the archive.
  std::error_code ec;
  // The outcome in `ec` is ignored so that the message keeps the original cause.
  std::filesystem::remove(target, ec);
  return failWith(error, text);
}

// Stops at the first entry that fails; files written before it stay in the directory, and clearing
// them is left to the caller.
bool unpack(const std::filesystem::path& archive, const std::filesystem::path& directory,
            std::string* error) {
  namespace fs = std::filesystem;
  std::ifstream file(archive, std::ios::binary);
  if (!file) return failWith(error, "cannot open " + utf8(archive));
  std::vector<Entry> entries;
  if (!readEntries(file, &entries, error)) return false;

  std::error_code ec;
  // Fails when the directory does not exist. The resolved form is needed because isWithin()
  // compares paths component by component.
  const fs::path base = fs::canonical(directory, ec);
  if (ec) return failWith(error, "cannot unpack into " + utf8(directory));
  for (const Entry& entry : entries) {
    // Resolved before anything is created: a link already in the directory
    // must not carry an entry out of it.
    const fs::path target = fs::weakly_canonical(base / entryPath(entry.name), ec);
    if (ec) return failWith(error, "cannot resolve " + entry.name);
    if (!isWithin(target, base)) {
      return failWith(error, "refusing " + entry.name + ": it resolves outside " + utf8(base));
    }
    if (entry.directory) {
      fs::create_directories(target, ec);
      if (ec) return failWith(error, "cannot create " + utf8(target));
      continue;
    }
    // An archive need not list a folder before the files in it, or at all.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return failWith(error, "cannot create " + utf8(target.parent_path()));
    if (!writeEntry(file, entry, target, error)) return false;
  }
  return true;
}

}  // namespace

// Decodes a bare DEFLATE stream in memory. Input after the final block is ignored. On failure
// `output` may hold the part already flushed, so its contents count only when the result is true.
bool inflateRaw(std::span<const uint8_t> input, size_t limit, std::vector<uint8_t>* output) {
  output->clear();
  ByteInput in(input);
  Output out(limit, [output](std::span<const uint8_t> bytes) {
    output->insert(output->end(), bytes.begin(), bytes.end());
    return true;
  });
  return inflateStream(in, out) == Inflated::kDone;
}

uint32_t zipCrc32(std::span<const uint8_t> data) { return crc32Update(0, data); }

// Continues a checksum: passing the result for one piece as `previous` for the next gives the
// checksum of both joined. Passing 0 starts anew.
uint32_t zipCrc32(std::span<const uint8_t> data, uint32_t previous) {
  return crc32Update(previous, data);
}

bool unpackZip(const std::filesystem::path& archive, const std::filesystem::path& directory,
               std::string* error) {
  std::string ignored;
  // A caller may pass null when only the result matters; the helpers below write to `error`
  // without checking it.
  if (error == nullptr) error = &ignored;
  // Nothing may escape to a host that calls this as a plain check.
  try {
    return unpack(archive, directory, error);
  } catch (const std::exception& e) {
    return failWith(error, std::string("cannot unpack: ") + e.what());
  } catch (...) {
    return failWith(error, "cannot unpack the archive");
  }
}

}  // namespace vux_host
