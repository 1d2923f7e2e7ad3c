// The Modelica format conversion and the builders that format a Real and
// an Integer with it. An input is eight bytes of value (taken as a double and
// as a 64-bit integer) followed by the format text. Errors raised through the
// assertion hook are results.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "util/modelica_string.h"

namespace {

constexpr size_t kValueBytes = 8;
constexpr size_t kCFormatCapacity = 400;
// A width or precision asks for that many characters, which the builders
// then allocate as asked; beyond this the fuzzer would only measure memory.
constexpr uint64_t kLargestField = 65536;

bool fieldsWithinReach(std::string_view format) {
  uint64_t value = 0;
  for (char c : format) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<uint64_t>(c - '0');
      if (value > kLargestField) return false;
    } else {
      value = 0;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vux_fuzz::InputScope scope;
  vux_fuzz::threadRecord();

  uint8_t valueBytes[kValueBytes] = {};
  memcpy(valueBytes, data, size < kValueBytes ? size : kValueBytes);
  double real;
  int64_t integer;
  memcpy(&real, valueBytes, sizeof real);
  memcpy(&integer, valueBytes, sizeof integer);
  const std::string_view text =
      size > kValueBytes
          ? std::string_view(reinterpret_cast<const char*>(data) + kValueBytes, size - kValueBytes)
          : std::string_view();
  const modelica_string format = jex_mk_scon(text);

  modelica_string converted = nullptr;
  if (vux_fuzz::protectedRun(
          [&] { converted = modelica_string_format_to_c_string_format(format); })) {
    vux_fuzz::checkString(converted, "the C format is a run-time string");
    const std::string_view c = jex_string_view(converted);
    vux_fuzz::check(c.size() >= 2 && c.size() <= kCFormatCapacity && c[0] == '%',
                    "a C format fits its buffer and starts with a per-cent sign");
    // The C format is the Modelica one behind a per-cent sign, with the
    // length modifier l before an integer conversion and nothing else added.
    std::string expected = std::string("%") + jex_string_data(format);
    if (strchr("Xdioux", expected.back()) != nullptr) expected.insert(expected.size() - 1, "l");
    vux_fuzz::check(c == expected, "the conversion keeps the Modelica format");
  }

  if (!fieldsWithinReach(jex_string_data(format))) return 0;
  modelica_string s = nullptr;
  if (vux_fuzz::protectedRun([&] { s = modelica_real_to_modelica_string_format(real, format); })) {
    vux_fuzz::checkString(s, "a formatted Real is a run-time string");
    vux_fuzz::check(converted != nullptr && strchr("EGefg", jex_string_view(converted).back()),
                    "a Real is formatted only with a Real conversion");
  }
  if (vux_fuzz::protectedRun(
          [&] { s = modelica_integer_to_modelica_string_format(integer, format); })) {
    vux_fuzz::checkString(s, "a formatted Integer is a run-time string");
    vux_fuzz::check(converted != nullptr, "an Integer is formatted only with a valid format");
  }
  return 0;
}
