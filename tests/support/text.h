#pragma once
// Questions the tests ask of the texts the code writes: log output, files.
#include <string>
#include <vector>

namespace vux_test {

// The file's bytes; empty where it cannot be read.
std::string readFile(const std::string& path);

// How often `text` stands in `out`, overlapping ones counted.
int count(const std::string& out, const std::string& text);

// Whether `line` stands in `out` followed by a line end.
bool has(const std::string& out, const std::string& line);

// The lines of `out` that contain `text`, in order.
std::vector<std::string> linesWith(const std::string& out, const std::string& text);

}  // namespace vux_test
