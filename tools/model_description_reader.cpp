/*
 * Turns the text of an FMU's model description into a ModelDescriptionInfo, or into an error text
 * and no result. Parser scans for each '<' and hands the markup there to a skipper, endTag or
 * startTag, each of which moves the position past what it read. Start tags go through open and end
 * tags through close, which keep a stack of open element names; what an element means is decided
 * from the name on top of that stack. The first failure ends the scan, and so does the closing of
 * the root element, so nothing after the root is read.
 */
#include "tools/model_description_reader.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

namespace vux_host {

namespace {

using Attributes = std::map<std::string, std::string>;

// XML counts just these four as white space; std::isspace would also take a vertical tab or form
// feed.
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What XML Schema's whitespace collapse leaves of a number: no blanks around.
std::string_view collapsed(std::string_view s) {
  while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Takes a plain char of either sign, so bytes of UTF-8 text are simply no digits; std::isdigit is
// undefined for negative values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An xs:double: an optional sign, digits with at most one point, an optional
// exponent; or INF, -INF, NaN exactly. from_chars alone would also take
// "inf", "nan(1)" or "infinity", and no '+'.
enum class Number { kValid, kMalformed, kOutOfRange };

// Checks the form by hand first, then lets from_chars convert. The result is written only with
// kValid; "1e400" passes the form check and comes back as kOutOfRange.
Number parseDouble(std::string_view text, double* value) {
  const std::string_view s = collapsed(text);
  if (s == "INF" || s == "-INF" || s == "NaN") {
    *value = s == "NaN"  ? std::numeric_limits<double>::quiet_NaN()
             : s == "INF" ? std::numeric_limits<double>::infinity()
                          : -std::numeric_limits<double>::infinity();
    return Number::kValid;
  }
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t mantissa = i;
  size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "+" fail. From here on s is not empty, which the s[0] below needs.
  if (digits == 0) return Number::kMalformed;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t exponent = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    // Without this, from_chars would read "1e+" as 1 and stop before the 'e'.
    if (i == exponent) return Number::kMalformed;
  }
  // Whatever is left over, such as the unit in "1.5mm", makes the whole text malformed.
  if (i != s.size()) return Number::kMalformed;
  // from_chars reads no '+'; the form is checked, so a '-' is all it needs.
  const char* first = s.data() + (s[0] == '+' ? mantissa : 0);
  const auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), *value);
  if (ec == std::errc::result_out_of_range) return Number::kOutOfRange;
  return ec == std::errc() && ptr == s.data() + s.size() ? Number::kValid : Number::kMalformed;
}

// An xs:unsignedInt: an optional sign ('-' only before zero), decimal digits.
Number parseUnsignedInt(std::string_view text, unsigned int* value) {
  // An empty or blank text is malformed, which is also how a missing attribute ends up here. The
  // result is written only with kValid.
  std::string_view s = collapsed(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return Number::kMalformed;
  uint64_t result = 0;
  for (char c : s) {
    if (!isDigit(c)) return Number::kMalformed;
    // For "4294967296" the first nine digits give 429496729, and the tenth makes 4294967296, one
    // more than the limit. The largest value carried into a step is 4294967295, so ten times that
    // plus 9 fits easily in 64 bits.
    result = result * 10 + static_cast<uint64_t>(c - '0');
    // Checked at every digit, so that the sum cannot wrap.
    if (result > 0xFFFFFFFFu) return Number::kOutOfRange;
  }
  // "-0" is accepted as 0; "-5" has the right form but no unsigned value, so it is out of range
  // rather than malformed.
  if (negative && result != 0) return Number::kOutOfRange;
  *value = static_cast<unsigned int>(result);
  return Number::kValid;
}

// Expects a code point up to 0x10FFFF, which isXmlChar has ensured for its caller. The lead byte
// tells the length and each further byte carries six bits: 0x20AC becomes E2 82 AC.
void appendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Leaves out zero, most control characters, the surrogates D800 to DFFF, and FFFE and FFFF, so a
// numeric reference cannot bring them into a value.
bool isXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The character a reference stands for ("amp", "#38", "#x26"), as UTF-8.
bool decodeReference(std::string_view name, std::string* out) {
  static const std::pair<std::string_view, char> kNamed[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [entity, c] : kNamed) {
    if (name == entity) {
      *out += c;
      return true;
    }
  }
  if (name.size() < 2 || name[0] != '#') return false;
  // Only a small 'x' marks hexadecimal, as in XML; "#X26" is then tried as decimal and fails at
  // the 'X'.
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  uint32_t c = 0;
  const auto [ptr, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), c, hex ? 16 : 10);
  // All digits must be consumed: "#x" has none, "#12z" leaves one character over, and a number too
  // big for 32 bits sets ec.
  if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) return false;
  if (!isXmlChar(c)) return false;
  appendUtf8(c, out);
  return true;
}

// The longest reference we read, "#x10FFFF" with room for leading zeros:
// looking no further for its ';' keeps decoding linear.
constexpr size_t kMaxReference = 16;

// Reads the document in one pass: each tag once, each attribute once.
class Parser {
 public:
  // Keeps a view and no copy, so the text must outlive the parser.
  explicit Parser(std::string_view xml) : xml_(xml) {}

  // Good for one call: the result is moved out and the state is not reset. A null error just drops
  // the message.
  std::optional<ModelDescriptionInfo> parse(std::string* error) {
    if (!run()) {
      if (error) *error = error_;
      return std::nullopt;
    }
    return std::move(info_);
  }

 private:
  bool run() {
    size_t i = 0;
    while ((i = xml_.find('<', i)) != std::string_view::npos) {
      const std::string_view rest = xml_.substr(i);
      // Comments and CDATA must be tested before the general "<!", or skipDeclaration would end
      // them at the first '>' in their text. Searching from i + 4 keeps the opening dashes of
      // "<!-->" from serving as the end.
      if (rest.starts_with("<!--")) {
        // A comment that never ends hides the rest.
        const size_t close = xml_.find("-->", i + 4);
        // Leaving the loop here still fails, since done_ is false and one of the two checks below
        // reports it.
        if (close == std::string_view::npos) break;
        i = close + 3;
      } else if (rest.starts_with("<?")) {
        if (!skipPast("?>", i + 2, &i)) return fail(i, "unterminated processing instruction");
      } else if (rest.starts_with("<![CDATA[")) {
        if (!skipPast("]]>", i + 9, &i)) return fail(i, "unterminated CDATA section");
      } else if (rest.starts_with("<!")) {
        if (!skipDeclaration(&i)) return fail(i, "unterminated declaration");
      } else if (rest.starts_with("</")) {
        if (!endTag(&i)) return false;
      } else if (!startTag(&i)) {
        return false;
      }
      if (done_) break;
    }
    if (!rootSeen_) return fail("no fmiModelDescription element");
    if (!done_) return fail(xml_.size(), "<fmiModelDescription> is not closed");
    return true;
  }

  // Leaves the position alone on failure, so the caller's message names the line where the
  // construct began.
  bool skipPast(std::string_view end, size_t from, size_t* i) {
    const size_t close = xml_.find(end, from);
    if (close == std::string_view::npos) return false;
    *i = close + end.size();
    return true;
  }

  // <!DOCTYPE ...>, with a bracketed internal subset and quoted texts.
  bool skipDeclaration(size_t* i) {
    int depth = 0;
    char quote = 0;
    // A '>' ends the declaration only outside quotes and brackets; in <!DOCTYPE a [<!ENTITY b
    // "x>y">]> that is the last one. A quoted text ends only at the kind of quote that opened it.
    for (size_t j = *i + 2; j < xml_.size(); ++j) {
      const char c = xml_[j];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        --depth;
      } else if (c == '>' && depth <= 0) {
        *i = j + 1;
        return true;
      }
    }
    return false;
  }

  // Serves tag and attribute names alike. It returns its start when a delimiter stands there, and
  // callers treat that empty name as malformed.
  size_t nameEnd(size_t from) const {
    size_t j = from;
    while (j < xml_.size() && !isXmlSpace(xml_[j]) && xml_[j] != '/' && xml_[j] != '>' &&
           xml_[j] != '=' && xml_[j] != '<') {
      ++j;
    }
    return j;
  }

  void skipSpace(size_t* j) const {
    while (*j < xml_.size() && isXmlSpace(xml_[*j])) ++*j;
  }

  bool endTag(size_t* i) {
    const size_t at = *i;
    const size_t end = nameEnd(at + 2);
    const std::string_view name = xml_.substr(at + 2, end - at - 2);
    size_t j = end;
    skipSpace(&j);
    if (j >= xml_.size() || xml_[j] != '>') return fail(at, "malformed end tag");
    // An end tag must match the innermost open element, so overlapping elements are refused and
    // close always finds an element to pop.
    if (open_.empty() || open_.back() != name) {
      return fail(at, "</" + std::string(name) + "> closes no open element");
    }
    *i = j + 1;
    close();
    return true;
  }

  // Collects all attributes before open sees the element, so a tag that breaks off halfway changes
  // nothing in the result.
  bool startTag(size_t* i) {
    const size_t at = *i;
    const size_t end = nameEnd(at + 1);
    const std::string name(xml_.substr(at + 1, end - at - 1));
    if (name.empty()) return fail(at, "malformed start tag");
    Attributes attributes;
    size_t j = end;
    for (;;) {
      skipSpace(&j);
      if (j >= xml_.size()) return fail(at, "unterminated <" + name + ">");
      if (xml_[j] == '>' || xml_.substr(j).starts_with("/>")) break;
      const size_t keyEnd = nameEnd(j);
      const std::string key(xml_.substr(j, keyEnd - j));
      j = keyEnd;
      skipSpace(&j);
      // A '/' without '>' after it, or a stray '<', gives an empty key and fails here; otherwise
      // the loop would never move past it.
      if (key.empty() || j >= xml_.size() || xml_[j] != '=') {
        return fail(at, "malformed attribute in <" + name + ">");
      }
      ++j;
      skipSpace(&j);
      if (j >= xml_.size() || (xml_[j] != '"' && xml_[j] != '\'')) {
        return fail(at, "unquoted attribute " + key + " in <" + name + ">");
      }
      // The value runs to the next quote of the same kind, so it may hold the other kind and a
      // '>'.
      const size_t close = xml_.find(xml_[j], j + 1);
      if (close == std::string_view::npos) return fail(at, "unterminated <" + name + ">");
      std::string value;
      if (!attributeValue(xml_.substr(j + 1, close - j - 1), &value)) {
        return fail(at, "malformed value of " + key + " in <" + name + ">");
      }
      if (!attributes.emplace(key, std::move(value)).second) {
        return fail(at, "attribute " + key + " repeated in <" + name + ">");
      }
      j = close + 1;
    }
    const bool empty = xml_[j] == '/';
    *i = j + (empty ? 2 : 1);
    // An empty element is opened and closed like any other, so a ScalarVariable written with "/>"
    // is stored by close as well.
    if (!open(name, attributes, at)) return false;
    if (empty) close();
    return true;
  }

  // The value as XML normalizes it: references replaced, line ends and tabs
  // as spaces.
  static bool attributeValue(std::string_view raw, std::string* out) {
    out->reserve(raw.size());
    for (size_t k = 0; k < raw.size(); ++k) {
      const char c = raw[k];
      if (c == '<') return false;
      if (c == '&') {
        const size_t semicolon = raw.substr(k + 1, kMaxReference + 1).find(';');
        if (semicolon == std::string_view::npos ||
            !decodeReference(raw.substr(k + 1, semicolon), out)) {
          return false;
        }
        // With "&amp;x" at k = 0 the semicolon is found at 3, k becomes 4, and the loop's own step
        // goes on to 'x'. The decoded '&' is not scanned again, so "&amp;lt;" yields the text
        // "&lt;".
        k += semicolon + 1;
      } else if (c == '\r') {
        *out += ' ';
        if (k + 1 < raw.size() && raw[k + 1] == '\n') ++k;
      } else {
        *out += c == '\t' || c == '\n' ? ' ' : c;
      }
    }
    return true;
  }

  std::string_view parent() const {
    return open_.empty() ? std::string_view() : std::string_view(open_.back());
  }

  // Runs before the element is pushed, so parent() is the element around it. The map is not const
  // because a[...] inserts what is missing: an absent guid or modelName reads as an empty string.
  // Elements not named here are still pushed, to keep the nesting right.
  bool open(const std::string& name, Attributes& a, size_t at) {
    if (open_.empty()) {
      if (name != "fmiModelDescription") return fail("no fmiModelDescription element");
      rootSeen_ = true;
      info_.guid = a["guid"];
      info_.modelName = a["modelName"];
    } else if (parent() == "fmiModelDescription") {
      if (name == "ModelExchange") info_.modelIdentifierMe = a["modelIdentifier"];
      if (name == "CoSimulation") info_.modelIdentifierCs = a["modelIdentifier"];
      if (name == "DefaultExperiment" && !experiment(a, at)) return false;
    } else if (parent() == "ModelVariables" && name == "ScalarVariable") {
      // The first type element wins, since a type already set keeps this branch from being taken.
      if (!variable(a)) return false;
    } else if (parent() == "ScalarVariable" && variable_.type.empty()) {
      for (const char* type : {"Real", "Integer", "Boolean", "String", "Enumeration"}) {
        if (name == type) variable_.type = type;
      }
    }
    open_.push_back(name);
    return true;
  }

  void close() {
    // The same condition under which open started the variable, seen from inside: the element is
    // still on the stack, its parent one below.
    if (open_.back() == "ScalarVariable" && open_.size() >= 2 &&
        open_[open_.size() - 2] == "ModelVariables") {
      info_.variables.emplace(variable_.name, std::move(variable_));
      variable_ = ScalarVariableInfo{};
    }
    open_.pop_back();
    if (open_.empty()) done_ = true;
  }

  // An absent attribute leaves its optional unset, so a missing value stays distinct from 0. An
  // attribute that is present but unreadable fails the whole document.
  bool experiment(const Attributes& a, size_t at) {
    struct Field {
      const char* name;
      std::optional<double>* value;
    };
    const Field fields[] = {{"startTime", &info_.startTime},
                            {"stopTime", &info_.stopTime},
                            {"tolerance", &info_.tolerance},
                            {"stepSize", &info_.stepSize}};
    for (const Field& f : fields) {
      auto it = a.find(f.name);
      if (it == a.end()) continue;
      double value = 0;
      switch (parseDouble(it->second, &value)) {
        case Number::kValid:
          *f.value = value;
          break;
        case Number::kMalformed:
          return fail(at, "DefaultExperiment " + std::string(f.name) + " '" + it->second +
                              "' is not a number");
        case Number::kOutOfRange:
          return fail(at, "DefaultExperiment " + std::string(f.name) + " '" + it->second +
                              "' is out of range");
      }
    }
    return true;
  }

  bool variable(Attributes& a) {
    variable_ = ScalarVariableInfo{};
    variable_.name = a["name"];
    // FMI 2.0 makes "local" the default causality, so an absent attribute is filled in here.
    variable_.causality = a.count("causality") ? a["causality"] : "local";
    switch (parseUnsignedInt(a["valueReference"], &variable_.valueReference)) {
      case Number::kValid:
        break;
      case Number::kMalformed:
        return fail("variable '" + variable_.name + "' has no valid valueReference");
      case Number::kOutOfRange:
        return fail("variable '" + variable_.name + "' has a valueReference out of range: " +
                    a["valueReference"]);
    }
    // Checked before storing, as emplace would silently keep the first of two equal names. Value
    // references are not compared, so aliases may share one.
    if (info_.variables.count(variable_.name) != 0) {
      return fail("two variables are named '" + variable_.name + "'");
    }
    return true;
  }

  // Returns false so that callers can record the message and leave in one statement.
  bool fail(const std::string& text) {
    error_ = text;
    return false;
  }

  // Lines are counted from 1, and only once something has failed, so a good document pays nothing
  // for them.
  bool fail(size_t at, const std::string& text) {
    size_t line = 1;
    for (size_t k = 0; k < at && k < xml_.size(); ++k) line += xml_[k] == '\n';
    return fail("line " + std::to_string(line) + ": " + text);
  }

  std::string_view xml_;
  ModelDescriptionInfo info_;
  std::vector<std::string> open_;  // the elements open around the position
  ScalarVariableInfo variable_;    // the variable being read
  bool rootSeen_ = false;
  bool done_ = false;
  std::string error_;
};

}  // namespace

std::optional<ModelDescriptionInfo> parseModelDescription(const std::string& text,
                                                          std::string* error) {
  // The temporary Parser lives until the end of this statement, and text outlives it.
  return Parser(text).parse(error);
}

std::optional<ModelDescriptionInfo> readModelDescription(const std::string& path,
                                                         std::string* error) {
  // Binary mode passes line ends through unchanged; attributeValue deals with "\r\n" itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return std::nullopt;
  }
  std::stringstream text;
  // An empty file leaves the stream empty, and the parser then reports that there is no
  // fmiModelDescription element.
  text << in.rdbuf();
  return parseModelDescription(text.str(), error);
}

}  // namespace vux_host
