/*
 * Checks runtime strings: their layout in memory, what they take from the memory pool, and the
 * texts that building, appending, comparing, formatting and escaping give. A string is a pointer
 * tagged with 3, so the helpers step back to its header word, take the length from it and compare
 * whole words, padding included. The fixture registers its thread record and initialises the pool
 * before a test runs, which lets tests measure an allocation as growth of the used count.
 * Malformed formats unwind to a point set on that record.
 */
#include "util/modelica_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "util/errors.h"
#include "util/memory_pool.h"

using namespace std::string_literals;
using vux_test::stderrOf;

namespace {

// Pool bytes a string of the given length takes.
uint64_t stringBytes(uint64_t length) { return 8 + 8 * ((length + 1 + 7) / 8); }

// The pointer is tagged: it lies 3 bytes past the start of the header word, so the header is read
// from 3 bytes before it.
uint64_t headerAt(modelica_string s) {
  uint64_t header;
  memcpy(&header, static_cast<const char*>(s) - 3, sizeof header);
  return header;
}

// The characters, the terminator and the zero padding up to the next word.
std::string storedBytes(modelica_string s) {
  // Undoes header = 8 * length + 69. For "g" the header is 77, 77 >> 3 is 9, and 9 - 8 gives
  // length 1; the shift drops the low bits.
  const uint64_t length = (headerAt(s) >> 3) - 8;
  // 3 bytes back to the header and 8 across it put the characters 5 bytes after the tagged
  // pointer.
  const char* data = static_cast<const char*>(s) + 5;
  return std::string(data, stringBytes(length) - 8);
}

// Gives what storedBytes must return for a text: "Tglass" has 6 characters in an 8-byte word, so 2
// zeros follow.
std::string padded(const std::string& text) {
  return text + std::string(stringBytes(text.size()) - 8 - text.size(), '\0');
}

class ModelicaStringTest : public vux_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    jex_setThreadData(&td);
    pool_init();
  }

  static uint64_t poolUsed() { return memory_pools->used; }

  // Runs a call that a malformed format stops through the vux_assert hook
  // and returns what the hook wrote.
  std::string assertionOf(const std::function<void()>& body) {
    // Starts out true, so the check below passes only when jex_protect reports that the body did
    // not finish.
    bool completed = true;
    std::string err =
        stderrOf([&] { completed = jex_protect(&td, Protect::Both, kKeepStage, [&] { body(); }); });
    EXPECT_FALSE(completed);
    return err;
  }

  ThreadData td{};
};

// Literals share the layout of pool strings: "true" has header 8 * 4 + 69 = 101, and the 23
// characters of the uninitialized text give 253.
TEST_F(ModelicaStringTest, SharedLiteralsAreWholeWordsWithHeaderAndText) {
  struct Case {
    const char* name;
    modelica_string s;
    uint64_t header;
    std::string text;
  };
  const Case cases[] = {
      {"empty", jex_emptystring, 69, ""},
      {"g", jex_strings_len1['g'], 77, "g"},
      {"byte 1", jex_strings_len1[1], 77, "\x01"},
      {"byte 255", jex_strings_len1[255], 77, "\xff"},
      {"false", jex_strings_boolString[0], 109, "false"},
      {"true", jex_strings_boolString[1], 101, "true"},
      {"uninitialized", jex_string_uninitialized, 253, "$#*VUX_UNINITIALIZED*#$"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((reinterpret_cast<uintptr_t>(c.s) - 3) % 8, 0u) << c.name;
    EXPECT_EQ(headerAt(c.s), c.header) << c.name;
    EXPECT_EQ(storedBytes(c.s), padded(c.text)) << c.name;
    EXPECT_EQ(jex_string_length(c.s), c.text.size()) << c.name;
    EXPECT_EQ(std::string(jex_string_view(c.s)), c.text) << c.name;
  }
  // Byte 0 has no shared string, so code that indexes this table by character must keep 0 out.
  EXPECT_EQ(jex_strings_len1[0], nullptr);
}

TEST_F(ModelicaStringTest, NewStringsTakeWholeWordsOfPoolMemory) {
  EXPECT_EQ(alloc_modelica_string(0), jex_emptystring);
  EXPECT_EQ(poolUsed(), 0u);
  // The lengths straddle word boundaries: 7 characters and the terminator fill one word and take
  // 16 bytes with the header, while 8 characters need a second word and take 24.
  for (int32_t length : {1, 7, 8, 15, 16, 100}) {
    const uint64_t before = poolUsed();
    char* position = static_cast<char*>(memory_pools->memory) + before;
    modelica_string s = alloc_modelica_string(length);
    EXPECT_EQ(poolUsed() - before, stringBytes(static_cast<uint64_t>(length))) << length;
    EXPECT_EQ(s, position + 3) << length;
    EXPECT_EQ(headerAt(s), 8u * static_cast<uint64_t>(length) + 69) << length;
    // The whole text area starts as zeros, so filling in the characters leaves the terminator and
    // padding already in place.
    EXPECT_EQ(storedBytes(s), std::string(stringBytes(static_cast<uint64_t>(length)) - 8, '\0'))
        << length;
  }
}

TEST_F(ModelicaStringTest, TextsBecomeSharedLiteralsOrNewStrings) {
  EXPECT_EQ(jex_mk_scon(""), jex_emptystring);
  EXPECT_EQ(jex_mk_scon("x"), jex_strings_len1['x']);
  EXPECT_EQ(poolUsed(), 0u);
  modelica_string s = jex_mk_scon("Tglass");
  EXPECT_EQ(headerAt(s), 117u);
  EXPECT_EQ(storedBytes(s), padded("Tglass"));
  EXPECT_EQ(modelica_string_to_modelica_string(s), s);
}

// Pointers are compared here, not texts: with an empty operand the other one comes back uncopied,
// so a result can share memory with an operand.
TEST_F(ModelicaStringTest, AppendReturnsTheOtherOperandWhenOneIsEmpty) {
  modelica_string abc = jex_mk_scon("abc");
  modelica_string emptyCopy = jex_mk_scon("");
  EXPECT_EQ(stringAppend(jex_emptystring, abc), abc);
  EXPECT_EQ(stringAppend(abc, emptyCopy), abc);
  EXPECT_EQ(stringAppend(jex_emptystring, jex_emptystring), jex_emptystring);

  modelica_string joined = stringAppend(jex_mk_scon("Variable violating: "), jex_mk_scon("Tout"));
  // 20 and 4 characters fill three words exactly; the terminator needs a fourth, so 8 zeros follow
  // the text.
  EXPECT_EQ(headerAt(joined), 8u * 24 + 69);
  EXPECT_EQ(storedBytes(joined), padded("Variable violating: Tout"));
}

TEST_F(ModelicaStringTest, CompareOrdersAsBytesAndGivesMinusOneZeroOne) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // "z" against "aaa" shows that bytes decide before length, and "ab" against "abc" that a prefix
  // sorts first. "\xff" sorts after "a" only when bytes are compared as unsigned.
  const Case cases[] = {
      {"abc", "abc", 0}, {"a", "b", -1},   {"z", "aaa", 1}, {"ab", "abc", -1},
      {"", "a", -1},     {"\xff", "a", 1}, {"", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jex_stringCompare(jex_mk_scon(c.a), jex_mk_scon(c.b)), c.expected)
        << c.a << " vs " << c.b;
  }
}

TEST_F(ModelicaStringTest, ModelicaFormatsBecomeCFormats) {
  struct Case {
    const char* modelica;
    const char* c;
  };
  // The conversions d, i, o, u, x and X gain the length modifier l; the real ones and c do not.
  // Flags, width and precision are copied as written, even the bare point in "12.e".
  const Case cases[] = {
      {"g", "%g"},       {"10.3f", "%10.3f"}, {"d", "%ld"}, {"-08x", "%-08lx"},
      {" #+E", "% #+E"}, {".5G", "%.5G"},     {"i", "%li"}, {"o", "%lo"},
      {"u", "%lu"},      {"X", "%lX"},        {"c", "%c"},  {"12.e", "%12.e"},
  };
  for (const Case& c : cases) {
    modelica_string converted = modelica_string_format_to_c_string_format(jex_mk_scon(c.modelica));
    EXPECT_EQ(std::string(jex_string_view(converted)), c.c) << c.modelica;
  }
  // 400 characters, the per-cent sign included, still fit.
  const std::string widest = std::string(398, '1') + "g";
  modelica_string converted = modelica_string_format_to_c_string_format(jex_mk_scon(widest));
  EXPECT_EQ(std::string(jex_string_view(converted)), "%" + widest);
}

TEST_F(ModelicaStringTest, MalformedFormatsStopThroughTheAssertHook) {
  // Both texts come out one character over the limit of 400: 1 + 399 + 1 with the per-cent sign,
  // and 1 + 398 + 2 for d, which grows to ld.
  const std::string digits399 = std::string(399, '1') + "g";
  const std::string digits398 = std::string(398, '1') + "d";
  // Held as std::string because two messages contain a zero byte, which would cut a C string
  // short.
  struct Case {
    std::string modelica;
    std::string message;
  };
  const Case cases[] = {
      {"ld", "Length modifiers are not legal in Modelica format strings: ld"},
      {"-5hd", "Length modifiers are not legal in Modelica format strings: -5hd"},
      {"5.2fx", "Could not parse format string: trailing data after the format directive"},
      {"y", "Could not parse format string: invalid conversion specifier: y in y"},
      // The end of the text is itself reported as the specifier.
      {"10", "Could not parse format string: invalid conversion specifier: \0 in 10"s},
      {"", "Could not parse format string: invalid conversion specifier: \0 in "s},
      {digits399, "Could not parse format string; ran out of buffer size (400): " + digits399},
      {digits398, "Could not parse format string; ran out of buffer size (400): " + digits398},
  };
  for (const Case& c : cases) {
    std::string err =
        assertionOf([&] { modelica_string_format_to_c_string_format(jex_mk_scon(c.modelica)); });
    EXPECT_EQ(err, "[:0:0-0:0:writable]Modelica Assert: " + c.message + "!\n") << c.modelica;
  }
}

TEST_F(ModelicaStringTest, RealsAndIntegersFormattedWithModelicaFormats) {
  struct RealCase {
    double value;
    const char* format;
    const char* text;
  };
  // -0.25 lies exactly between -0.2 and -0.3 and rounds to the even digit.
  const RealCase reals[] = {
      {1.5, "g", "1.5"},   {3.14159, "10.3f", "     3.142"}, {2.5, "-10.2e", "2.50e+00  "},
      {1e6, "G", "1E+06"}, {-0.25, "+.1f", "-0.2"},          {293.15, "E", "2.931500E+02"},
  };
  for (const RealCase& c : reals) {
    modelica_string s = modelica_real_to_modelica_string_format(c.value, jex_mk_scon(c.format));
    EXPECT_EQ(std::string(jex_string_view(s)), c.text) << c.format;
  }

  struct IntegerCase {
    modelica_integer value;
    const char* format;
    const char* text;
  };
  // Integer conversions see the low 32 bits, so 2^32 + 5 prints as 5. The real conversions g and f
  // format the value as a floating-point number: 7 with "+.2f" gives "+7.00".
  const IntegerCase integers[] = {
      {3, "g", "3"},
      {42, "5d", "   42"},
      {42, "-5i", "42   "},
      {-1, "x", "ffffffff"},  // 32 bits taken
      {(int64_t{1} << 32) + 5, "d", "5"},
      {int64_t{1} << 31, "d", "-2147483648"},
      {-1, "u", "4294967295"},
      {65, "c", "A"},
      {8, "o", "10"},
      {255, "#X", "0XFF"},
      {7, "+.2f", "+7.00"},
  };
  for (const IntegerCase& c : integers) {
    modelica_string s = modelica_integer_to_modelica_string_format(c.value, jex_mk_scon(c.format));
    EXPECT_EQ(std::string(jex_string_view(s)), c.text) << c.format;
  }
}

TEST_F(ModelicaStringTest, RealFormatNeedsARealConversion) {
  for (const char* format : {"d", "c", "5x"}) {
    // The message names the conversion character alone, so "5x" is reported as x.
    const char conversion = format[strlen(format) - 1];
    std::string err =
        assertionOf([&] { modelica_real_to_modelica_string_format(1.5, jex_mk_scon(format)); });
    EXPECT_EQ(err, "[:0:0-0:0:writable]Modelica Assert: Invalid conversion specifier for Real: "s +
                       conversion + "!\n")
        << format;
  }
  std::string err =
      assertionOf([] { modelica_integer_to_modelica_string_format(3, jex_mk_scon("ld")); });
  EXPECT_EQ(err,
            "[:0:0-0:0:writable]Modelica Assert: Length modifiers are not legal in Modelica "
            "format strings: ld!\n");
}

TEST_F(ModelicaStringTest, NumberBuildersTakeExactlyTheTextsSize) {
  // Enumeration values count from 1: value 2 picks colours[1], "green", and value 4 the empty
  // name.
  const char* const colours[] = {"red", "green", "blue", ""};
  struct Case {
    const char* what;
    std::function<modelica_string()> build;
    std::string text;
  };
  // The last two arguments are the minimum width and the left-alignment flag. The real builder
  // takes the number of significant digits before them, so 3 turns 3.14159 into "3.14".
  const Case cases[] = {
      {"integer", [] { return modelica_integer_to_modelica_string(42, 5, 0); }, "   42"},
      {"integer left", [] { return modelica_integer_to_modelica_string(42, 5, 1); }, "42   "},
      {"integer min", [] { return modelica_integer_to_modelica_string(INT64_MIN, 0, 0); },
       "-9223372036854775808"},
      {"real", [] { return modelica_real_to_modelica_string(3.14159, 3, 0, 0); }, "3.14"},
      {"real left", [] { return modelica_real_to_modelica_string(0.5, 6, 8, 1); }, "0.5     "},
      {"real wide", [] { return modelica_real_to_modelica_string(1e-7, 2, 8, 0); }, "   1e-07"},
      {"boolean", [] { return modelica_boolean_to_modelica_string(1, 6, 0); }, "  true"},
      {"boolean false", [] { return modelica_boolean_to_modelica_string(0, 0, 0); }, "false"},
      {"boolean left", [] { return modelica_boolean_to_modelica_string(0, 7, 1); }, "false  "},
      {"enum", [&] { return enum_to_modelica_string(2, colours, 0, 0); }, "green"},
      {"enum wide", [&] { return enum_to_modelica_string(3, colours, 6, 0); }, "  blue"},
      {"enum left", [&] { return enum_to_modelica_string(1, colours, 5, 1); }, "red  "},
  };
  for (const Case& c : cases) {
    const uint64_t before = poolUsed();
    modelica_string s = c.build();
    EXPECT_EQ(storedBytes(s), padded(c.text)) << c.what;
    // The pool grows by the finished string alone, so no scratch space is taken from it: the 5
    // characters of "   42" cost 16 bytes.
    EXPECT_EQ(poolUsed() - before, stringBytes(c.text.size())) << c.what;
  }
  // An empty text is the shared empty string; nothing is allocated.
  const uint64_t before = poolUsed();
  EXPECT_EQ(enum_to_modelica_string(4, colours, 0, 0), jex_emptystring);
  EXPECT_EQ(poolUsed(), before);
}

TEST_F(ModelicaStringTest, AsprintfFormatsIntoThePoolOrKeepsAPlainFormat) {
  const char* const plain = "no conversions here";
  char* out = nullptr;
  // Without a per-cent sign, out becomes the format pointer itself, so a caller must not write
  // through it or use it after the format is gone.
  EXPECT_EQ(GC_asprintf(&out, plain), 19);
  EXPECT_EQ(out, plain);  // the format itself, not a copy
  EXPECT_EQ(poolUsed(), 0u);

  struct Case {
    std::function<int(char**)> call;
    std::string text;
  };
  const Case cases[] = {
      {[](char** o) { return GC_asprintf(o, "%s/Plenwick_Corrindel_info.json", "/res"); },
       "/res/Plenwick_Corrindel_info.json"},
      {[](char** o) { return GC_asprintf(o, "x=%d, y=%.2f, s=%s", 5, 0.125, "ab"); },
       "x=5, y=0.12, s=ab"},
      {[](char** o) { return GC_asprintf(o, "100%%"); }, "100%"},
  };
  for (const Case& c : cases) {
    const uint64_t before = poolUsed();
    char* start = static_cast<char*>(memory_pools->memory) + before;
    out = nullptr;
    EXPECT_EQ(c.call(&out), static_cast<int>(c.text.size()));
    // The result is plain C text that starts right at the block, with neither header nor tag.
    EXPECT_EQ(out, start) << c.text;
    EXPECT_EQ(std::string(out), c.text);
    EXPECT_EQ(poolUsed() - before, (c.text.size() + 1 + 7) / 8 * 8) << c.text;
  }
}

TEST_F(ModelicaStringTest, EscapingReplacesSpecialCharactersOneByOne) {
  struct Case {
    const char* text;
    int escapeNewlines;
    size_t length;
    const char* escaped;  // null: nothing to escape
  };
  // The length is that of the escaped text: a quote between two letters grows from 3 to 4. Line
  // ends count only when the flag is set, and a tab stays as it is even then.
  const Case cases[] = {
      {"", 1, 0, nullptr},
      {"plain", 1, 5, nullptr},
      {"tab\there", 1, 8, nullptr},
      {"l1\nl2\r", 0, 6, nullptr},
      {"a\"b", 0, 4, "a\\\"b"},
      {"\a\b\v\f", 0, 8, "\\a\\b\\v\\f"},
      {"back\\slash", 0, 11, "back\\\\slash"},
      {"l1\nl2", 1, 6, "l1\\nl2"},
      {"a\r\nb", 1, 6, "a\\r\\nb"},
      {"\r\n\r\n", 1, 8, "\\r\\n\\r\\n"},
  };
  for (const Case& c : cases) {
    // The function writes 1 when something needs escaping and otherwise leaves the variable alone,
    // so a caller has to initialise it.
    int found = -1;
    EXPECT_EQ(vux__escapedStringLength(c.text, c.escapeNewlines, &found), c.length) << c.text;
    EXPECT_EQ(found, c.escaped != nullptr ? 1 : -1) << c.text;

    const uint64_t before = poolUsed();
    char* escaped = vux__escapedString(c.text, c.escapeNewlines);
    if (c.escaped == nullptr) {
      // Null tells the caller to use the original text, and no pool memory is spent.
      EXPECT_EQ(escaped, nullptr) << c.text;
      EXPECT_EQ(poolUsed(), before);
    } else {
      // Fatal, because the checks below read through the pointer.
      ASSERT_NE(escaped, nullptr) << c.text;
      EXPECT_STREQ(escaped, c.escaped);
      EXPECT_EQ(strlen(escaped), c.length);
      EXPECT_EQ(poolUsed() - before, (c.length + 1 + 7) / 8 * 8) << c.text;
    }
  }
}

}  // namespace
