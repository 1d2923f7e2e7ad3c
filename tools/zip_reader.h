#pragma once
// Unpacks a zip archive, as an FMU is, where no unzip program can be counted
// on (Windows). Stored and deflated entries; no encryption, no zip64.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vux_host {

// The raw DEFLATE stream `input` decoded into `*output`; false when the
// stream is malformed or would produce more than `limit` bytes.
bool inflateRaw(std::span<const uint8_t> input, size_t limit, std::vector<uint8_t>* output);

// CRC-32 as zip uses it; the second form goes on from the CRC `previous` of
// the bytes before `data`.
uint32_t zipCrc32(std::span<const uint8_t> data);
uint32_t zipCrc32(std::span<const uint8_t> data, uint32_t previous);

// Writes every entry of the archive below `directory` (which must exist),
// streaming each to its file. Refuses, with `*error` saying why, a malformed
// archive, a damaged entry, an entry whose name would leave the directory or
// is no UTF-8, a symbolic link, two entries of one name, entries that share
// bytes with another or with the central directory, and an archive that
// would unpack to more than 4 GiB. Never throws.
bool unpackZip(const std::filesystem::path& archive, const std::filesystem::path& directory,
               std::string* error);

}  // namespace vux_host
