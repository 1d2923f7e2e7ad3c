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

// CRC-32 as zip uses it.
uint32_t zipCrc32(std::span<const uint8_t> data);

// Writes every entry of the archive below `directory` (which must exist).
// Refuses, with `*error` saying why, a malformed archive, a damaged entry and
// an entry whose name would leave the directory.
bool unpackZip(const std::filesystem::path& archive, const std::filesystem::path& directory,
               std::string* error);

}  // namespace vux_host
