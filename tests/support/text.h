#pragma once
// Questions the tests ask of the texts the code writes: log output, files.
#include <string>
#include <vector>

namespace vux_test {

// How the C library prints a null pointer with %p, as text and as a pattern
// for death tests.
#ifdef _WIN32
inline const std::string kNullPointer = "0000000000000000";
inline const std::string kNullPointerPattern = "0000000000000000";
#else
inline const std::string kNullPointer = "(nil)";
inline const std::string kNullPointerPattern = "\\(nil\\)";
#endif

// The file's bytes; empty where it cannot be read.
std::string readFile(const std::string& path);
// A file the code wrote in text mode, read back in text mode (so without the
// carriage returns Windows writes before each line feed).
std::string readTextFile(const std::string& path);

// How often `text` stands in `out`, overlapping ones counted.
int count(const std::string& out, const std::string& text);

// Whether `line` stands in `out` followed by a line end.
bool has(const std::string& out, const std::string& line);

// The lines of `out` that contain `text`, in order.
std::vector<std::string> linesWith(const std::string& out, const std::string& text);

}  // namespace vux_test
