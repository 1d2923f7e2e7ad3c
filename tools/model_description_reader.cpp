/*
 * Turns the XML text of an FMI model description into a ModelDescriptionInfo by plain string
 * searching, without an XML parser. Comments are blanked first, then each wanted element is
 * located by its tag name and its attributes are read from the start tag into a map. The root
 * element and a numeric valueReference on each variable are required; other absent items are
 * tolerated. Failure gives nullopt, with a message if the caller passed an error string.
 */
#include "tools/model_description_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <fstream>
#include <sstream>

namespace vux_host {

namespace {

// Works in a single pass, so decoded text is never decoded again: "&amp;lt;" becomes "&lt;", not
// "<". Entities other than the five named here, numeric ones included, are copied unchanged.
std::string decodeEntities(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t end = s.find(';', i);
    // An ampersand with no semicolon after it is kept as an ordinary character.
    if (end == std::string::npos) {
      out += s[i];
      continue;
    }
    std::string entity = s.substr(i + 1, end - i - 1);
    if (entity == "amp") {
      out += '&';
    } else if (entity == "lt") {
      out += '<';
    } else if (entity == "gt") {
      out += '>';
    } else if (entity == "quot") {
      out += '"';
    } else if (entity == "apos") {
      out += '\'';
    } else {
      out += s.substr(i, end - i + 1);
    }
    i = end;
  }
  return out;
}

// Attributes of the start tag that begins at `pos` (just after its name).
std::map<std::string, std::string> attributesAt(const std::string& xml, size_t pos) {
  std::map<std::string, std::string> attributes;
  size_t end = xml.find('>', pos);
  if (end == std::string::npos) return attributes;
  size_t i = pos;
  while (i < end) {
    while (i < end && isspace(static_cast<unsigned char>(xml[i]))) ++i;
    size_t eq = xml.find('=', i);
    // An equals sign beyond the tag's end belongs to later text. This is also how the loop leaves
    // a self-closing tag, whose slash is no attribute.
    if (eq == std::string::npos || eq > end) break;
    std::string key = xml.substr(i, eq - i);
    while (!key.empty() && isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
    size_t q = eq + 1;
    while (q < end && isspace(static_cast<unsigned char>(xml[q]))) ++q;
    if (q >= end || (xml[q] != '"' && xml[q] != '\'')) break;
    char quote = xml[q];
    size_t close = xml.find(quote, q + 1);
    if (close == std::string::npos) break;
    attributes[key] = decodeEntities(xml.substr(q + 1, close - q - 1));
    i = close + 1;
    // A quoted '>' inside an attribute would have ended the tag early.
    if (i > end) end = xml.find('>', i);
  }
  return attributes;
}

// A missing attribute and a malformed one both give nullopt. The whole value must be consumed, so
// "0.5" is accepted but "0.5s" is not.
std::optional<double> number(const std::map<std::string, std::string>& a, const char* key) {
  auto it = a.find(key);
  if (it == a.end()) return std::nullopt;
  double value = 0;
  const std::string& s = it->second;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// Comments hide what they hold: blanked out, so that a commented-out
// element is not read and positions stay as they were.
std::string withoutComments(const std::string& xml) {
  std::string text = xml;
  for (size_t open = text.find("<!--"); open != std::string::npos; open = text.find("<!--", open)) {
    // The search starts past the four opening characters so that their dashes can't serve as part
    // of the terminator. An unterminated comment blanks the rest of the text.
    const size_t close = text.find("-->", open + 4);
    const size_t end = close == std::string::npos ? text.size() : close + 3;
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(open),
              text.begin() + static_cast<std::ptrdiff_t>(end), ' ');
    open = end;
  }
  return text;
}

// The character after the name must end it, so a search for "Real" passes over a tag such as
// "<RealType".
size_t findTag(const std::string& xml, const std::string& name, size_t from) {
  std::string open = "<" + name;
  for (size_t p = xml.find(open, from); p != std::string::npos; p = xml.find(open, p + 1)) {
    char next = p + open.size() < xml.size() ? xml[p + open.size()] : '\0';
    if (isspace(static_cast<unsigned char>(next)) || next == '>' || next == '/') return p;
  }
  return std::string::npos;
}

}  // namespace

std::optional<ModelDescriptionInfo> parseModelDescription(const std::string& text,
                                                          std::string* error) {
  const std::string xml = withoutComments(text);
  ModelDescriptionInfo info;
  size_t root = findTag(xml, "fmiModelDescription", 0);
  if (root == std::string::npos) {
    if (error) *error = "no fmiModelDescription element";
    return std::nullopt;
  }
  // The offset is the length of "<" plus the element name, here 1 + 19; the other attributesAt
  // calls follow the same rule and must change with their names.
  auto rootAttributes = attributesAt(xml, root + 20);
  // Indexing the map yields an empty string for an absent attribute, so a missing guid or
  // modelName is not an error.
  info.guid = rootAttributes["guid"];
  info.modelName = rootAttributes["modelName"];
  if (size_t p = findTag(xml, "ModelExchange", 0); p != std::string::npos) {
    info.modelIdentifierMe = attributesAt(xml, p + 14)["modelIdentifier"];
  }
  if (size_t p = findTag(xml, "CoSimulation", 0); p != std::string::npos) {
    info.modelIdentifierCs = attributesAt(xml, p + 13)["modelIdentifier"];
  }
  if (size_t p = findTag(xml, "DefaultExperiment", 0); p != std::string::npos) {
    auto a = attributesAt(xml, p + 18);
    info.startTime = number(a, "startTime");
    info.stopTime = number(a, "stopTime");
    info.tolerance = number(a, "tolerance");
    info.stepSize = number(a, "stepSize");
  }
  for (size_t p = findTag(xml, "ScalarVariable", 0); p != std::string::npos;
       p = findTag(xml, "ScalarVariable", p + 1)) {
    auto a = attributesAt(xml, p + 15);
    ScalarVariableInfo v;
    v.name = a["name"];
    v.causality = a.count("causality") ? a["causality"] : "local";
    unsigned long vr = 0;
    const std::string& s = a["valueReference"];
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), vr);
    // An absent valueReference arrives as an empty string and fails here too, as do "-1" and
    // "12x". One bad variable rejects the whole description.
    if (ec != std::errc() || ptr != s.data() + s.size()) {
      if (error) *error = "variable '" + v.name + "' has no valid valueReference";
      return std::nullopt;
    }
    v.valueReference = static_cast<unsigned int>(vr);
    size_t end = xml.find("</ScalarVariable>", p);
    // Candidates are tried in list order and must start before the closing tag found above.
    for (const char* type : {"Real", "Integer", "Boolean", "String", "Enumeration"}) {
      size_t t = findTag(xml, type, p + 15);
      if (t != std::string::npos && t < end) {
        v.type = type;
        break;
      }
    }
    // A repeated name replaces the earlier entry.
    info.variables[v.name] = v;
  }
  return info;
}

std::optional<ModelDescriptionInfo> readModelDescription(const std::string& path,
                                                         std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return std::nullopt;
  }
  std::stringstream text;
  // An empty file leaves the text empty, and parsing then reports the missing root element.
  text << in.rdbuf();
  return parseModelDescription(text.str(), error);
}

}  // namespace vux_host
