/*
 * Creates immutable strings with their length in a header word, formats numbers, truth values and
 * enumeration names into them, and escapes plain C texts. Empty and most one-character texts
 * resolve to constant tables; other strings take memory from the malloc_atomic slot of
 * vux_alloc_interface, so with the pooled table they live only as long as their pool block. The
 * number conversions meet in vbuildFormatted, which measures, allocates and then prints. A
 * Modelica format is first translated to a C format, whose last character then decides which
 * argument type may be passed with it.
 */
#include "util/modelica_string.h"

#include <bit>
#include <cstdio>
#include <cstdlib>

#include "util/errors.h"
#include "util/memory_pool.h"

namespace {

// The literals live in constant data, so nothing is allocated when the
// library loads.
using OneCharBytes = std::array<unsigned char, jex_string_storage_bytes(1)>;

// Each entry is 16 bytes: the header, the character and seven zeros, the first of which ends the
// text. For 'A' the header word is 8 * 1 + 69 = 77 and byte 8 holds 65.
constexpr std::array<OneCharBytes, 256> oneCharLiterals() {
  std::array<OneCharBytes, 256> table{};
  const auto header = std::bit_cast<std::array<unsigned char, 8>>(jex_string_header(1));
  for (size_t c = 1; c < 256; ++c) {
    for (size_t k = 0; k < 8; ++k) table[c][k] = header[k];
    table[c][8] = static_cast<unsigned char>(c);
  }
  return table;
}

// With the header on an 8-byte boundary, the reference to it, 3 bytes further on, has 3 in its low
// three bits. The one-character entries are 16 bytes each, so every one of them keeps that
// alignment inside its table.
alignas(8) constexpr auto kEmptyBytes = jex_string_literal_bytes("");
alignas(8) constexpr auto kFalseBytes = jex_string_literal_bytes("false");
alignas(8) constexpr auto kTrueBytes = jex_string_literal_bytes("true");
alignas(8) constexpr auto kUninitializedBytes = jex_string_literal_bytes("$#*VUX_UNINITIALIZED*#$");
alignas(8) constexpr auto kOneCharBytes = oneCharLiterals();

constexpr std::array<modelica_string, 256> oneCharReferences() {
  std::array<modelica_string, 256> references{};
  for (size_t c = 1; c < 256; ++c) references[c] = kOneCharBytes[c].data() + kStringHeaderOffset;
  return references;
}

}  // namespace

// Being constinit, these references are ready before any dynamic initialiser runs, so start-up
// code elsewhere can already use them.
constinit const modelica_string jex_emptystring = kEmptyBytes.data() + kStringHeaderOffset;
constinit const std::array<modelica_string, 256> jex_strings_len1 = oneCharReferences();
constinit const std::array<modelica_string, 2> jex_strings_boolString = {
    kFalseBytes.data() + kStringHeaderOffset, kTrueBytes.data() + kStringHeaderOffset};
constinit const modelica_string jex_string_uninitialized =
    kUninitializedBytes.data() + kStringHeaderOffset;

// Only the header is written here. The terminating zero and the padding rely on malloc_atomic
// returning zeroed memory, so an allocator put into that slot has to clear what it returns. A
// length of 7 takes 16 bytes in all, a length of 8 takes 24, because the terminator needs a byte
// too.
modelica_string alloc_modelica_string(int32_t length) {
  if (length == 0) return jex_emptystring;
  const size_t n = static_cast<size_t>(length);
  auto* header = static_cast<char*>(vux_alloc_interface.malloc_atomic(jex_string_storage_bytes(n)));
  if (header == nullptr) jex_do_out_of_memory();
  const uint64_t word = jex_string_header(n);
  memcpy(header, &word, sizeof word);
  return header + kStringHeaderOffset;
}

// The text is copied by its size, not up to a zero byte, so embedded zeros survive and the view
// need not be terminated.
modelica_string jex_mk_scon(std::string_view text) {
  if (text.empty()) return jex_emptystring;
  if (text.size() == 1) {
    const auto c = static_cast<unsigned char>(text[0]);
    // Byte 0 has no shared literal.
    if (c != 0) return jex_strings_len1[c];
  }
  modelica_string s = alloc_modelica_string(static_cast<int32_t>(text.size()));
  memcpy(jex_string_writable_data(s), text.data(), text.size());
  return s;
}

modelica_string modelica_string_to_modelica_string(modelica_string s) { return s; }

// When one side is empty the other operand itself is returned, which is fine because strings are
// never changed once handed out. Otherwise both lengths come from the headers: "ab" and "cde" give
// a new string of length 5 with the second part copied to offset 2.
modelica_string stringAppend(modelica_string a, modelica_string b) {
  const size_t lengthA = jex_string_length(a);
  const size_t lengthB = jex_string_length(b);
  if (lengthA == 0) return b;
  if (lengthB == 0) return a;
  modelica_string s = alloc_modelica_string(static_cast<int32_t>(lengthA + lengthB));
  char* data = jex_string_writable_data(s);
  memcpy(data, jex_string_data(a), lengthA);
  memcpy(data + lengthA, jex_string_data(b), lengthB);
  return s;
}

// strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1. The comparison ends
// at the first zero byte, unlike stringAppend, which goes by the header length.
int jex_stringCompare(modelica_string a, modelica_string b) {
  const int order = strcmp(jex_string_data(a), jex_string_data(b));
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

namespace {

modelica_string vbuildFormatted(const char* format, va_list args) VUX_PRINTF(1, 0);

// Measures first, so that the string takes exactly what the text needs.
modelica_string vbuildFormatted(const char* format, va_list args) {
  va_list measure;
  // The measuring pass uses up the argument list it is given, so it works on a copy and leaves
  // args intact for the printing pass.
  va_copy(measure, args);
  const int n = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // An empty text, or a formatting error, ends here with the shared literal, which lies in
  // constant data and must not reach the writing call below.
  if (n <= 0) return jex_emptystring;
  modelica_string s = alloc_modelica_string(n);
  // The size includes the terminator vsnprintf writes; the string's storage has a byte reserved
  // for it after the n characters.
  vsnprintf(jex_string_writable_data(s), static_cast<size_t>(n) + 1, format, args);
  return s;
}

modelica_string buildFormatted(const char* format, ...) VUX_PRINTF(1, 2);

modelica_string buildFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  modelica_string s = vbuildFormatted(format, args);
  va_end(args);
  return s;
}

}  // namespace

// The width given through * must be an int, hence the cast. It is a minimum: 42 with minLength 5
// gives three blanks and "42", while a longer number is never cut.
modelica_string modelica_integer_to_modelica_string(modelica_integer i, int32_t minLength,
                                                    modelica_boolean leftJustified) {
  return buildFormatted(leftJustified ? "%-*lld" : "%*lld", static_cast<int>(minLength),
                        static_cast<long long>(i));
}

modelica_string modelica_real_to_modelica_string(modelica_real r, int32_t significantDigits,
                                                 int32_t minLength,
                                                 modelica_boolean leftJustified) {
  // With the g conversion the digits count as significant ones, not decimals: 1234567 with 3
  // digits becomes "1.23e+06", and trailing zeros are dropped.
  return buildFormatted(leftJustified ? "%-*.*g" : "%*.*g", static_cast<int>(minLength),
                        static_cast<int>(significantDigits), r);
}

modelica_string modelica_boolean_to_modelica_string(modelica_boolean b, int32_t minLength,
                                                    modelica_boolean leftJustified) {
  return buildFormatted(leftJustified ? "%-*s" : "%*s", static_cast<int>(minLength),
                        b ? "true" : "false");
}

// Enumeration values count from 1, so index 1 selects names[0]. The index is not checked here; it
// must lie between 1 and the number of names.
modelica_string enum_to_modelica_string(modelica_integer index, const char* const* names,
                                        int32_t minLength, modelica_boolean leftJustified) {
  return buildFormatted(leftJustified ? "%-*s" : "%*s", static_cast<int>(minLength),
                        names[index - 1]);
}

namespace {

constexpr int kCFormatCapacity = 400;  // characters, the per-cent sign included

// Reported like a model assertion: the hook gets the message and its
// arguments, the calling thread's record and no source position.
template <class... Args>
[[noreturn]] void raiseFormatError(const char* message, Args... args) {
  vux_assert(nullptr, dummyFILE_INFO, message, args...);
  // The hook is replaceable; should one return, there is nothing to go back to.
  abort();
}

// strchr also finds the terminating zero of the set, so without the first test the end of a format
// would count as a match and the scanning loops would run past it.
bool isOneOf(char c, const char* set) { return c != '\0' && strchr(set, c) != nullptr; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Reads flags, width, an optional precision and exactly one conversion character, in that order,
// copying as it goes. In "05d" the 0 is taken as a flag and the 5 as the width, giving "%05ld".
modelica_string modelica_string_format_to_c_string_format(modelica_string format) {
  const char* const modelicaFormat = jex_string_data(format);
  char out[kCFormatCapacity];
  int used = 0;
  auto put = [&](char c) {
    if (used >= kCFormatCapacity) {
      raiseFormatError("Could not parse format string; ran out of buffer size (%d): %s",
                       kCFormatCapacity, modelicaFormat);
    }
    out[used++] = c;
  };

  const char* p = modelicaFormat;
  put('%');
  while (isOneOf(*p, " #+-0")) put(*p++);
  while (isDigit(*p)) put(*p++);
  if (*p == '.') {
    put(*p++);
    while (isDigit(*p)) put(*p++);
  }
  // This is the zero byte when the format ends too early; it belongs to none of the sets and so
  // ends in the invalid-conversion error.
  const char conversion = *p;
  if (isOneOf(conversion, "EGcefg")) {
    put(conversion);
  } else if (isOneOf(conversion, "Xdioux")) {
    // The integer conversions get the l modifier because
    // modelica_integer_to_modelica_string_format passes long or unsigned long for them; the two
    // must change together. The c conversion gets none and takes an int.
    put('l');
    put(conversion);
  } else if (isOneOf(conversion, "Lhjlqtz")) {
    raiseFormatError("Length modifiers are not legal in Modelica format strings: %s",
                     modelicaFormat);
  } else {
    raiseFormatError("Could not parse format string: invalid conversion specifier: %c in %s",
                     conversion, modelicaFormat);
  }
  if (p[1] != '\0') {
    raiseFormatError("Could not parse format string: trailing data after the format directive");
  }
  // out is not terminated, so the length goes along with it. The result has at least two
  // characters, the per-cent sign and the conversion, which lastCharacter depends on.
  return jex_mk_scon(std::string_view(out, static_cast<size_t>(used)));
}

namespace {

char lastCharacter(modelica_string s) { return jex_string_data(s)[jex_string_length(s) - 1]; }

}  // namespace

modelica_string modelica_real_to_modelica_string_format(modelica_real r, modelica_string format) {
  modelica_string cFormat = modelica_string_format_to_c_string_format(format);
  const char conversion = lastCharacter(cFormat);
  // The translation also accepts c and the integer conversions, but printing a double through one
  // of those would be undefined, so they are refused here.
  if (!isOneOf(conversion, "EGefg")) {
    raiseFormatError("Invalid conversion specifier for Real: %c", conversion);
  }
  return buildFormatted(jex_string_data(cFormat), r);
}

modelica_string modelica_integer_to_modelica_string_format(modelica_integer i,
                                                           modelica_string format) {
  modelica_string cFormat = modelica_string_format_to_c_string_format(format);
  const char* c = jex_string_data(cFormat);
  // The value is taken as 32 bits; widening it to long again gives the same
  // text whether long has 32 or 64 bits.
  switch (lastCharacter(cFormat)) {
    case 'E':
    case 'G':
    case 'e':
    case 'f':
    case 'g':
      // The floating conversions take the whole integer, without the narrowing to 32 bits that the
      // other cases apply.
      return buildFormatted(c, static_cast<double>(i));
    case 'c':
      return buildFormatted(c, static_cast<int>(static_cast<int32_t>(i)));
    case 'd':
    case 'i':
      return buildFormatted(c, static_cast<long>(static_cast<int32_t>(i)));
    default:  // o, u, x, X: the conversion admits nothing else
      // Going through uint32_t keeps a negative value from being sign-extended: -1 with "x" prints
      // ffffffff, whatever the width of long.
      return buildFormatted(c, static_cast<unsigned long>(static_cast<uint32_t>(i)));
  }
}

// Without a per-cent sign *out is the caller's own format, so the result must be treated as
// read-only and lasts only as long as that text. On a formatting error the negative count is
// returned and *out is left as it was.
int GC_vasprintf(char** out, const char* format, va_list args) {
  if (strchr(format, '%') == nullptr) {
    *out = const_cast<char*>(format);
    return static_cast<int>(strlen(format));
  }
  va_list measure;
  va_copy(measure, args);
  const int n = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n < 0) return n;
  auto* text = static_cast<char*>(vux_alloc_interface.malloc_atomic(static_cast<size_t>(n) + 1));
  if (text == nullptr) jex_do_out_of_memory();
  vsnprintf(text, static_cast<size_t>(n) + 1, format, args);
  *out = text;
  return n;
}

int GC_asprintf(char** out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = GC_vasprintf(out, format, args);
  va_end(args);
  return n;
}

namespace {

// The second character of an escape, or 0 when c stays as it is. CR and LF
// are escaped one by one, so a CR-LF pair becomes four characters.
char escapeOf(char c, int escapeNewlines) {
  switch (c) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\v':
      return 'v';
    case '\f':
      return 'f';
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\n':
      return escapeNewlines ? 'n' : 0;
    case '\r':
      return escapeNewlines ? 'r' : 0;
    // A tab also ends up here and is copied unchanged.
    default:
      return 0;
  }
}

}  // namespace

// *found is only ever set, never cleared, so the caller has to start it at 0. The three characters
// a"b give a length of 4.
size_t vux__escapedStringLength(const char* text, int escapeNewlines, int* found) {
  size_t length = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    ++length;
    if (escapeOf(*p, escapeNewlines) != 0) {
      ++length;
      *found = 1;
    }
  }
  return length;
}

// Both passes must ask escapeOf with the same escapeNewlines, since the buffer is exactly the
// measured length plus the terminator. On null the caller goes on using its own text.
char* vux__escapedString(const char* text, int escapeNewlines) {
  int found = 0;
  const size_t length = vux__escapedStringLength(text, escapeNewlines, &found);
  if (!found) return nullptr;
  auto* escaped = static_cast<char*>(vux_alloc_interface.malloc_atomic(length + 1));
  if (escaped == nullptr) jex_do_out_of_memory();
  char* q = escaped;
  for (const char* p = text; *p != '\0'; ++p) {
    const char e = escapeOf(*p, escapeNewlines);
    if (e != 0) {
      *q++ = '\\';
      *q++ = e;
    } else {
      *q++ = *p;
    }
  }
  *q = '\0';
  return escaped;
}
