#pragma once
// Reads what a host needs from an FMI 2.0 modelDescription.xml: identity,
// default experiment and the variables by name. Not a general XML parser: one
// pass over the tags, reading the attributes of the elements it knows.
#include <map>
#include <optional>
#include <string>

namespace vux_host {

struct ScalarVariableInfo {
  std::string name;
  unsigned int valueReference = 0;
  std::string type;  // "Real", "Integer", "Boolean", "String"
  std::string causality;
};

struct ModelDescriptionInfo {
  std::string guid;
  std::string modelName;
  std::string modelIdentifierMe;
  std::string modelIdentifierCs;
  std::optional<double> startTime, stopTime, tolerance, stepSize;
  std::map<std::string, ScalarVariableInfo> variables;
};

// Parses the text of a model description; returns nothing, with `*error`
// saying why, when it is not one: malformed XML, a number not in a form XML
// Schema gives its type, two variables of one name.
std::optional<ModelDescriptionInfo> parseModelDescription(const std::string& xml,
                                                          std::string* error);
std::optional<ModelDescriptionInfo> readModelDescription(const std::string& path,
                                                         std::string* error);

}  // namespace vux_host
