/*
 * Loads whole files through string streams and answers substring questions about text already in
 * memory; the functions share no state and report no errors.
 */
#include "tests/support/text.h"

#include <fstream>
#include <sstream>

namespace vux_test {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string readTextFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int count(const std::string& out, const std::string& text) {
  int found = 0;
  // Resuming one character after each hit keeps overlaps: "aa" in "aaa" is found at 0 and 1,
  // giving 2.
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++found;
  return found;
}

bool has(const std::string& out, const std::string& line) {
  // Only the end is anchored: "b" also matches the line "ab".
  return out.find(line + "\n") != std::string::npos;
}

std::vector<std::string> linesWith(const std::string& out, const std::string& text) {
  std::vector<std::string> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(text) != std::string::npos) found.push_back(line);
  }
  return found;
}

}  // namespace vux_test
