#pragma once
// Immutable run-time strings in pool memory, their shared literals, number
// formatting and the pool-allocated printf and escaping helpers.
//
// Layout: a 64-bit header word holding 8 * length + 69, the characters, a
// terminating zero, zero padding to the next multiple of 8. A string value is
// the header's address plus 3, so the characters start 5 bytes after it.
#include <array>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "util/base_types.h"
#include "util/log_stream.h"

inline constexpr int kStringHeaderOffset = 3;  // value minus header address
inline constexpr int kStringDataOffset = 5;    // characters minus value

inline constexpr uint64_t jex_string_header(uint64_t length) { return ((length + 8) << 3) | 5; }

// The bytes a string of `length` characters takes, padding included.
inline constexpr size_t jex_string_storage_bytes(size_t length) {
  return 8 + 8 * ((length + 1 + 7) / 8);
}

// A string laid out byte by byte at compile time, so that it can live in
// constant data; its value is the array's address plus kStringHeaderOffset.
template <size_t N>
constexpr auto jex_string_literal_bytes(const char (&text)[N]) {
  std::array<unsigned char, jex_string_storage_bytes(N - 1)> bytes{};
  const auto header = std::bit_cast<std::array<unsigned char, 8>>(jex_string_header(N - 1));
  for (size_t k = 0; k < 8; ++k) bytes[k] = header[k];
  for (size_t k = 0; k + 1 < N; ++k) bytes[8 + k] = static_cast<unsigned char>(text[k]);
  return bytes;
}

inline uint64_t jex_string_header_of(modelica_string s) {
  uint64_t header;
  memcpy(&header, static_cast<const char*>(s) - kStringHeaderOffset, sizeof header);
  return header;
}

inline const char* jex_string_data(modelica_string s) {
  return static_cast<const char*>(s) + kStringDataOffset;
}

inline size_t jex_string_length(modelica_string s) {
  return static_cast<size_t>((jex_string_header_of(s) >> 3) - 8);
}

inline std::string_view jex_string_view(modelica_string s) {
  return {jex_string_data(s), jex_string_length(s)};
}

// Only for a string just made by alloc_modelica_string with a length above
// zero: the caller fills its characters before anyone else sees it.
inline char* jex_string_writable_data(modelica_string s) {
  return const_cast<char*>(jex_string_data(s));
}

// Shared literals: constant data, never written to and never freed.
extern const modelica_string jex_emptystring;
extern const std::array<modelica_string, 256> jex_strings_len1;      // entry 0 is null
extern const std::array<modelica_string, 2> jex_strings_boolString;  // "false", "true"
extern const modelica_string jex_string_uninitialized;

// Length 0 gives jex_emptystring; otherwise a new string with zero characters
// for the caller to fill.
modelica_string alloc_modelica_string(int32_t length);
// A run-time string holding the text; the shared literals for lengths 0 and 1.
modelica_string jex_mk_scon(std::string_view text);

modelica_string modelica_string_to_modelica_string(modelica_string s);
modelica_string stringAppend(modelica_string a, modelica_string b);
int jex_stringCompare(modelica_string a, modelica_string b);

modelica_string modelica_integer_to_modelica_string(modelica_integer i, int32_t minLength,
                                                    modelica_boolean leftJustified);
modelica_string modelica_real_to_modelica_string(modelica_real r, int32_t significantDigits,
                                                 int32_t minLength, modelica_boolean leftJustified);
modelica_string modelica_boolean_to_modelica_string(modelica_boolean b, int32_t minLength,
                                                    modelica_boolean leftJustified);
modelica_string enum_to_modelica_string(modelica_integer index, const char* const* names,
                                        int32_t minLength, modelica_boolean leftJustified);

// Turns a Modelica format ("g", "-10.4e") into a C format ("%g", "%-10.4e");
// a malformed one is reported through the vux_assert hook.
modelica_string modelica_string_format_to_c_string_format(modelica_string format);
modelica_string modelica_real_to_modelica_string_format(modelica_real r, modelica_string format);
modelica_string modelica_integer_to_modelica_string_format(modelica_integer i,
                                                           modelica_string format);

// Plain zero-terminated texts in pool memory; a format without a per-cent
// sign is stored itself, not copied. Return the length.
int GC_vasprintf(char** out, const char* format, va_list args) VUX_PRINTF(2, 0);
int GC_asprintf(char** out, const char* format, ...) VUX_PRINTF(2, 3);

// Length of the escaped form; sets *found to 1 when something needs escaping.
size_t vux__escapedStringLength(const char* text, int escapeNewlines, int* found);
// The escaped form in pool memory, or null when nothing needs escaping.
char* vux__escapedString(const char* text, int escapeNewlines);
