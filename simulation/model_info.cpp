#include "simulation/model_info.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "simulation/options.h"
#include "util/file_util.h"
#include "util/log_stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int measure_time_flag = 0;

namespace {

// Skipped values nest at most this deep; deeper input is refused rather than
// risk the stack.
constexpr int kMaxNesting = 256;
// Bytes of the text shown after an error.
constexpr ptrdiff_t kExcerpt = 20;

const char* const kOutOfMemory = "simulation_info_json: Error: can not allocate memory.\n";

// Entries of `equations`: one more than the count, as equation object 0 is
// always read.
int equationSlots(const ModelInfoFile* file) {
  return (file->nEquations > 0 ? file->nEquations : 0) + 1;
}
int functionSlots(const ModelInfoFile* file) { return file->nFunctions > 0 ? file->nFunctions : 0; }
// Equations that the parse fills.
int parsedEquations(const ModelInfoFile* file) {
  return file->nEquations > 0 ? file->nEquations : 1;
}

// The names of the defines lists live in blocks that many equations share,
// so that a file of some hundred equations takes a few allocations, not one
// per equation. The newest block heads a chain kept behind the equation
// entries, in the same allocation.
struct NameBlock {
  NameBlock* older;
  size_t used;
  size_t size;  // bytes behind the header
};
constexpr size_t kNameBlockBytes = 8192;

NameBlock** nameBlocksOf(EquationInfo* equations, int slots) {
  return reinterpret_cast<NameBlock**>(equations + slots);
}

// Room for the entries and the chain behind them, zero-filled.
EquationInfo* allocateEquations(int slots) {
  return static_cast<EquationInfo*>(
      calloc(1, static_cast<size_t>(slots) * sizeof(EquationInfo) + sizeof(NameBlock*)));
}

// `bytes` of name space, taken from the newest block or a new one; null when
// the heap has none.
char* nameSpace(NameBlock** newest, size_t bytes) {
  bytes = (bytes + alignof(NameBlock) - 1) & ~(alignof(NameBlock) - 1);
  NameBlock* block = *newest;
  if (block == nullptr || block->size - block->used < bytes) {
    const size_t size = bytes > kNameBlockBytes ? bytes : kNameBlockBytes;
    block = static_cast<NameBlock*>(malloc(sizeof(NameBlock) + size));
    if (block == nullptr) return nullptr;
    *block = NameBlock{*newest, 0, size};
    *newest = block;
  }
  char* space = reinterpret_cast<char*>(block + 1) + block->used;
  block->used += bytes;
  return space;
}

void releaseNameBlocks(NameBlock** newest) {
  for (NameBlock* block = *newest; block != nullptr;) {
    NameBlock* older = block->older;
    free(block);
    block = older;
  }
  *newest = nullptr;
}

char* copyText(const char* begin, size_t length) {
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, begin, length);
  copy[length] = '\0';
  return copy;
}

// A byte that strtod may consume (C locale): digits, signs, the point,
// exponent and hex letters, "inf" and "nan" with its parenthesised tail.
bool numberByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
         c == '-' || c == '.' || c == '_' || c == '(' || c == ')';
}

// Reads the fixed-layout document. Every failure prints its message on
// standard error and returns false; nothing reads beyond `end_`.
class InfoParser {
 public:
  InfoParser(ModelInfoFile* file, const char* text, uint64_t length)
      : file_(file), pos_(text), end_(text + length) {}

  bool document() {
    ws();
    if (!expect('{')) return false;
    ws();
    if (!key("\"format\"", "format") || !colon()) return false;
    ws();
    if (!key("\"Transformational debugger info\"", "Transformational debugger info")) return false;
    if (!comma()) return false;
    ws();
    if (!key("\"version\"", "version") || !colon()) return false;
    ws();
    if (!expect('1') || !comma()) return false;
    ws();
    if (!key("\"info\"", "info") || !colon() || !skipValue(1) || !comma()) return false;
    ws();
    if (!key("\"variables\"", "variables") || !colon() || !skipValue(1) || !comma()) return false;
    ws();
    if (!key("\"equations\"", "equations") || !colon()) return false;
    ws();
    if (!expect('[')) return false;
    if (!equation(0)) return false;
    for (int k = 1; k < file_->nEquations; ++k) {
      ws();
      if (!expect(',') || !equation(k)) return false;
      EquationInfo& eq = file_->equations[k];
      if ((measure_time_flag & 2) || ((measure_time_flag & 1) && eq.profileBlockIndex == -1)) {
        eq.profileBlockIndex = file_->nProfileBlocks++;
      }
    }
    ws();
    if (!expect(']') || !comma()) return false;
    ws();
    if (!key("\"functions\"", "functions") || !colon()) return false;
    ws();
    if (!expect('[')) return false;
    for (int j = 0; j < file_->nFunctions; ++j) {
      if (j > 0) {
        ws();
        if (!expect(',')) return false;
      }
      if (!function(j)) return false;
    }
    ws();
    if (!expect(']')) return false;
    ws();
    return expect('}');
  }

 private:
  ModelInfoFile* file_;
  const char* pos_;
  const char* end_;

  bool atEnd() const { return pos_ >= end_; }
  bool at(char c) const { return pos_ < end_ && *pos_ == c; }
  int excerpt() const { return static_cast<int>(end_ - pos_ < kExcerpt ? end_ - pos_ : kExcerpt); }

  void ws() {
    while (pos_ < end_ && (*pos_ == ' ' || *pos_ == '\n' || *pos_ == '\r' || *pos_ == '\t')) {
      ++pos_;
    }
  }

  bool expect(char c) {
    if (at(c)) {
      ++pos_;
      return true;
    }
    fprintf(stderr, "Expected '%c', got: %.*s\n", c, excerpt(), pos_);
    return false;
  }
  bool colon() {
    ws();
    return expect(':');
  }
  bool comma() {
    ws();
    return expect(',');
  }

  // The exact bytes of `text` here, or the message naming `shown`.
  bool key(std::string_view text, const char* shown) {
    if (matches(text)) return true;
    fprintf(stderr, "JSON string value %s expected, got: %.*s\n", shown, excerpt(), pos_);
    return false;
  }

  // Takes `text` when it stands here exactly; no message otherwise.
  bool matches(std::string_view text) {
    if (static_cast<size_t>(end_ - pos_) < text.size()) return false;
    if (memcmp(pos_, text.data(), text.size()) != 0) return false;
    pos_ += text.size();
    return true;
  }

  bool outOfMemory() {
    fputs(kOutOfMemory, stderr);
    return false;
  }

  // Reads a number with strtod's grammar; *read is false when none stands here.
  bool number(double* value, bool* read) {
    if (plainInteger(value)) {
      *read = true;
      return true;
    }
    size_t span = 0;
    while (pos_ + span < end_ && numberByte(pos_[span])) ++span;
    // strtod needs a terminated text; copy only what it could consume.
    char small[64];
    char* copy = span < sizeof small ? small : static_cast<char*>(malloc(span + 1));
    if (copy == nullptr) return outOfMemory();
    memcpy(copy, pos_, span);
    copy[span] = '\0';
    char* stop = copy;
    *value = tv_strtod(copy, &stop);
    const size_t used = static_cast<size_t>(stop - copy);
    if (copy != small) free(copy);
    *read = used > 0;
    pos_ += used;
    return true;
  }

  // The integers of a generated file, without strtod: an optional minus and
  // at most 15 digits, exact in a double, followed by nothing strtod could
  // read on (a further digit, a point, an exponent, a hex prefix). Anything
  // else is left to strtod.
  bool plainInteger(double* value) {
    constexpr ptrdiff_t kExactDigits = 15;
    const char* p = pos_;
    const bool negative = p < end_ && *p == '-';
    if (negative) ++p;
    const char* digits = p;
    int64_t magnitude = 0;
    while (p < end_ && p - digits < kExactDigits && *p >= '0' && *p <= '9') {
      magnitude = magnitude * 10 + (*p - '0');
      ++p;
    }
    if (p == digits) return false;
    if (p < end_ && ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E' || *p == 'x' ||
                     *p == 'X')) {
      return false;
    }
    // Negated as a double, so that "-0" is minus zero as strtod reads it.
    const double m = static_cast<double>(magnitude);
    *value = negative ? -m : m;
    pos_ = p;
    return true;
  }

  // Up to the closing quote; a backslash takes the next byte with it.
  bool skipString() {
    ++pos_;  // the opening quote
    for (;;) {
      const char* stop = quoteOrBackslash(pos_);
      if (stop == end_) break;
      if (*stop == '"') {
        pos_ = stop + 1;
        return true;
      }
      if (end_ - stop < 2) break;
      pos_ = stop + 2;
    }
    fputs("Found end of file, expected end of string", stderr);
    return false;
  }

  // The first quote or backslash from `p` on, or the end. Sixteen bytes a
  // step: most strings here end within the first sixteen, and a library
  // search costs more to set up than such a string takes to read.
  const char* quoteOrBackslash(const char* p) const {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; end_ - p >= 16; p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const int found = _mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
      if (found != 0) return p + std::countr_zero(static_cast<unsigned>(found));
    }
#endif
    while (p < end_ && *p != '"' && *p != '\\') ++p;
    return p;
  }

  bool tooDeep() {
    fprintf(stderr, "JSON value nested too deeply, got: %.*s\n", excerpt(), pos_);
    return false;
  }

  bool skipValue(int depth) {
    ws();
    if (atEnd()) {
      fprintf(stderr, "JSON value expected, got: %.*s\n", excerpt(), pos_);
      return false;
    }
    const char c = *pos_;
    if (c == '"') return skipString();
    if (c == '-' || (c >= '0' && c <= '9')) {
      double value;
      bool read = false;
      if (!number(&value, &read)) return false;
      if (!read) {
        fprintf(stderr, "Not a number, got %.*s\n", excerpt(), pos_);
        return false;
      }
      return true;
    }
    if (c == '[') {
      if (depth >= kMaxNesting) return tooDeep();
      ++pos_;
      ws();
      if (at(']')) {
        ++pos_;
        return true;
      }
      for (;;) {
        if (!skipInner(depth + 1)) return false;
        ws();
        if (at(',')) {
          ++pos_;
          continue;
        }
        if (at(']')) {
          ++pos_;
          return true;
        }
        fprintf(stderr, "JSON array expected ',' or ']', got: %.*s\n", excerpt(), pos_);
        return false;
      }
    }
    if (c == '{') {
      if (depth >= kMaxNesting) return tooDeep();
      ++pos_;
      return skipObjectRest(true, depth + 1);
    }
    fprintf(stderr, "JSON value expected, got: %.*s\n", excerpt(), pos_);
    return false;
  }

  // The members of an object up to and including its "}": right after the
  // "{" (`first`), or in the middle, where a "," or the "}" comes first.
  bool skipObjectRest(bool first, int depth) {
    ws();
    if (at('}')) {
      ++pos_;
      return true;
    }
    for (;;) {
      if (!first) {
        ws();
        if (at('}')) {
          ++pos_;
          return true;
        }
        if (!at(',')) {
          fprintf(stderr, "JSON object expected ',' or '}', got: %.*s\n", excerpt(), pos_);
          return false;
        }
        ++pos_;
      }
      first = false;
      if (!skipInner(depth)) return false;
      ws();
      if (!at(':')) {
        fprintf(stderr, "JSON object expected ':', got: %.*s\n", excerpt(), pos_);
        return false;
      }
      ++pos_;
      if (!skipInner(depth)) return false;
    }
  }

  // A value inside an array or an object. Strings, most of what is skipped,
  // are taken here without a call of skipValue.
  bool skipInner(int depth) {
    ws();
    return at('"') ? skipString() : skipValue(depth);
  }

  // An optional member in its exact form: the form, then a skipped value.
  bool optionalMember(std::string_view form, bool* ok) {
    if (!matches(form)) return false;
    ws();
    *ok = skipValue(2);
    if (*ok) ws();
    return true;
  }

  bool equation(int k) {
    EquationInfo& eq = file_->equations[k];
    ws();
    if (!expect('{')) return false;
    ws();
    if (!key("\"eqIndex\"", "eqIndex") || !colon()) return false;
    ws();
    double index = 0;
    bool read = false;
    if (!number(&index, &read)) return false;
    if (!read) {
      fprintf(stderr, "Expected number, got: %.*s\n", excerpt(), pos_);
      return false;
    }
    if (index != static_cast<double>(k)) {
      fprintf(stderr, "Got number %f, expected: %f\n", index, static_cast<double>(k));
      return false;
    }
    eq.id = k;
    ws();

    bool ok = true;
    if (optionalMember(",\"parent\":", &ok) && !ok) return false;
    if (optionalMember(",\"section\":", &ok) && !ok) return false;
    eq.profileBlockIndex = 0;
    if ((measure_time_flag & 1) &&
        (matches(",\"tag\":\"system\"") || matches(",\"tag\":\"tornsystem\""))) {
      eq.profileBlockIndex = -1;
    }
    if (optionalMember(",\"tag\":", &ok) && !ok) return false;
    if (optionalMember(",\"display\":", &ok) && !ok) return false;
    if (optionalMember(",\"unknowns\":", &ok) && !ok) return false;
    if (matches(",\"defines\":[") && !defines(eq)) return false;
    return skipObjectRest(false, 2);
  }

  // The names of a defines list, after its "[": counted and measured first,
  // then copied into name space that holds the list and, behind it, the
  // texts.
  bool defines(EquationInfo& eq) {
    const char* start = pos_;
    Names names;
    if (!walkNames(&names)) return false;
    if (names.count == 0) return true;
    const size_t list = static_cast<size_t>(names.count) * sizeof(const char*);
    char* block =
        nameSpace(nameBlocksOf(file_->equations, equationSlots(file_)), list + names.bytes);
    if (block == nullptr) return outOfMemory();
    eq.vars = reinterpret_cast<const char**>(block);
    eq.numVar = names.count;
    pos_ = start;
    Names copy{.list = eq.vars, .texts = block + list};
    return walkNames(&copy);
  }

  // A defines list walked once to count it, once to copy it.
  struct Names {
    const char** list = nullptr;  // null while counting
    char* texts = nullptr;
    int count = 0;
    size_t bytes = 0;  // of the texts with their terminators
  };

  bool walkNames(Names* names) {
    ws();
    if (at(']')) {
      ++pos_;
      return true;
    }
    for (;;) {
      if (!expect('"')) return false;
      const char* begin = pos_;
      const void* quote = memchr(pos_, '"', static_cast<size_t>(end_ - pos_));
      if (quote == nullptr) {
        pos_ = end_;
        return expect('"');
      }
      const char* close = static_cast<const char*>(quote);
      const auto length = static_cast<size_t>(close - begin);
      if (names->list != nullptr) {
        memcpy(names->texts, begin, length);
        names->texts[length] = '\0';
        names->list[names->count] = names->texts;
        names->texts += length + 1;
      }
      ++names->count;
      names->bytes += length + 1;
      pos_ = close + 1;
      ws();
      if (at(',')) {
        ++pos_;
        ws();
        continue;
      }
      return expect(']');
    }
  }

  bool function(int j) {
    FunctionInfo& fn = file_->functions[j];
    ws();
    if (!at('"')) return expect('"');
    const char* begin = pos_ + 1;
    if (!skipString()) return false;
    fn.id = j;
    fn.info = dummyFILE_INFO;
    fn.name = copyText(begin, static_cast<size_t>(pos_ - 1 - begin));
    if (fn.name == nullptr) return outOfMemory();
    return true;
  }
};

void releaseParsed(ModelInfoFile* file) {
  if (file->functions != nullptr) {
    for (int j = 0; j < functionSlots(file); ++j) {
      free(const_cast<char*>(file->functions[j].name));
    }
    free(file->functions);
    file->functions = nullptr;
  }
  if (file->equations != nullptr) {
    releaseNameBlocks(nameBlocksOf(file->equations, equationSlots(file)));
    free(file->equations);
    file->equations = nullptr;
  }
}

void releaseText(ModelInfoFile* file) {
  free(file->text);
  file->text = nullptr;
  file->length = 0;
}

// From here on the model has no info file.
void forgetFile(ModelInfoFile* file) {
  free(const_cast<char*>(file->fileName));
  file->fileName = nullptr;
}

bool parsed(ModelInfoFile* file, const void* array) {
  if (file->fileName == nullptr) return false;
  if (array == nullptr && modelInfoInit(file) != 0) return false;
  return file->fileName != nullptr && file->equations != nullptr && file->functions != nullptr;
}

}  // namespace

int modelInfoInit(ModelInfoFile* file) {
  if (file->fileName == nullptr) return 0;
  // Called again over an earlier parse: release it rather than leak it.
  releaseParsed(file);

  char* joined = nullptr;
  const char* path = file->fileName;
  if (vux_flag[FLAG_INPUT_PATH] && vux_flagValue[FLAG_INPUT_PATH] != nullptr) {
    if (asprintf(&joined, "%s/%s", vux_flagValue[FLAG_INPUT_PATH], file->fileName) < 0) {
      fputs(kOutOfMemory, stderr);
      releaseText(file);
      forgetFile(file);
      return -1;
    }
    path = joined;
  }

  vux_stat_t status;
  if (vux_stat(path, &status) != 0) {
    free(joined);
    releaseText(file);
    forgetFile(file);
    return 0;
  }
  if (file->text == nullptr) {
    InMemoryFile content;
    FileReadFailure failure;
    if (!vux_try_read_inmemory(path, &content, &failure)) {
      fputs(describeReadFailure(path, failure).c_str(), stderr);
      free(joined);
      forgetFile(file);
      return -1;
    }
    file->text = content.data;
    file->length = content.size;
  }
  free(joined);

  file->functions = static_cast<FunctionInfo*>(
      calloc(static_cast<size_t>(functionSlots(file) > 0 ? functionSlots(file) : 1),
             sizeof(FunctionInfo)));
  file->equations = allocateEquations(equationSlots(file));
  bool ok = file->functions != nullptr && file->equations != nullptr;
  if (!ok) {
    fputs(kOutOfMemory, stderr);
  } else {
    file->equations[0].profileBlockIndex = -1;
    file->nProfileBlocks = (measure_time_flag & 2) ? 1 : 0;
    InfoParser parser(file, file->text, file->length);
    ok = parser.document();
  }
  releaseText(file);
  if (!ok) {
    releaseParsed(file);
    forgetFile(file);
    return -1;
  }
  return 0;
}

void modelInfoDeinit(ModelInfoFile* file) {
  releaseParsed(file);
  releaseText(file);
  forgetFile(file);
}

EquationInfo modelInfoGetDummyEquation() { return EquationInfo{-1, 0, -1, nullptr}; }

FunctionInfo modelInfoGetDummyFunction() { return FunctionInfo{-1, "", dummyFILE_INFO}; }

EquationInfo modelInfoGetEquation(ModelInfoFile* file, int index) {
  if (!parsed(file, file->equations)) return modelInfoGetDummyEquation();
  if (index < 0 || index >= parsedEquations(file)) return modelInfoGetDummyEquation();
  return file->equations[index];
}

FunctionInfo modelInfoGetFunction(ModelInfoFile* file, int index) {
  if (!parsed(file, file->functions)) return modelInfoGetDummyFunction();
  if (index < 0 || index >= functionSlots(file)) return modelInfoGetDummyFunction();
  return file->functions[index];
}

EquationInfo modelInfoGetEquationIndexByProfileBlock(ModelInfoFile* file, int profileBlock) {
  if (!parsed(file, file->equations)) return modelInfoGetDummyEquation();
  if (profileBlock > file->nProfileBlocks) {
    throwStreamPrint(nullptr,
                     "Requested equation with profiler index %ld, but we only have %ld such blocks",
                     static_cast<long>(profileBlock), static_cast<long>(file->nProfileBlocks));
  }
  for (int k = 0; k < parsedEquations(file); ++k) {
    if (file->equations[k].profileBlockIndex == profileBlock) return file->equations[k];
  }
  throwStreamPrint(nullptr, "Requested equation with profiler index %ld, but could not find it!",
                   static_cast<long>(profileBlock));
}
