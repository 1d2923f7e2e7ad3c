/*
 * Turns resource references into local file names, decodes the host's resource location and
 * computes integer powers. Tolvane_uriToFilename_impl picks a route by scheme; a modelica URI is
 * first mapped to a library directory through the thread's table, which must be registered before
 * such a lookup. The successful routes meet in uriToFilenameRegularPaths, which canonicalises an
 * existing path in the caller's buffer and makes a missing relative one absolute against the
 * working directory. Parsing the resource location and computing powers use none of that state.
 */
#include "simulation/resource_uri.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "simulation/simulation_data.h"
#include "util/errors.h"
#include "util/modelica_string.h"

namespace {

constexpr std::string_view kModelicaScheme = "modelica://";
constexpr std::string_view kFileScheme = "file://";
// A format string with a single %s, so a call using it must pass exactly one path.
constexpr const char* kNotInResourcesDir =
    "Returning path (%s) not in the resources directory. The FMU might not work as expected if "
    "you send it to a different system";

struct PathStatus {
  bool exists;
  bool directory;
};

// Any failure of the status call counts as absent, including a path that exists but cannot be
// reached.
PathStatus statusOf(const char* path) {
  vux_stat_t status;
  if (vux_stat(path, &status) != 0) return {false, false};
  return {true, S_ISDIR(status.st_mode)};
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

// "C:/..." or "C:\...".
bool hasDriveForm(std::string_view path) {
  // The separator is required, so a bare "C:" or a drive-relative "C:dir" does not qualify.
  return path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':' &&
         (path[2] == '/' || path[2] == '\\');
}

bool given(const char* resourcesDir) { return resourcesDir != nullptr && resourcesDir[0] != '\0'; }

// Fallback result when a path cannot be improved: the caller's own string if there is one,
// otherwise a run-time string made from the path.
modelica_string unchanged(modelica_string input, std::string_view path) {
  return input != nullptr ? input : jex_mk_scon(path);
}

const char* lookupDirectory(ThreadData* threadData, const std::string& name) {
  ThreadData* td = threadData != nullptr ? threadData : jex_threadData();
  const modelica_string* table = td != nullptr ? td->uriMapping : nullptr;
  // No table registered: no library is known.
  if (table == nullptr) return nullptr;
  // bsearch needs the number of pairs, which the table marks only by its null name: two libraries
  // occupy elements 0 to 3, and a null at element 4 gives 2.
  size_t pairs = 0;
  while (table[2 * pairs] != nullptr) ++pairs;
  // An element is a whole pair, hence the doubled size. The search finds names reliably only while
  // the table is sorted in the byte order that findString compares by, and the match is
  // case-sensitive.
  const auto* entry = static_cast<const modelica_string*>(
      bsearch(name.c_str(), table, pairs, 2 * sizeof(modelica_string), findString));
  if (entry == nullptr || entry[1] == nullptr || jex_string_length(entry[1]) == 0) return nullptr;
  // Points into the table's string; resolveModelicaUri copies it before changing anything.
  return jex_string_data(entry[1]);
}

size_t segmentEnd(std::string_view uri, size_t from) {
  size_t end = from;
  while (end < uri.size() && uri[end] != '.' && uri[end] != '/') ++end;
  return end;
}

modelica_string resolveModelicaUri(ThreadData* threadData, const char* uriText,
                                   const char* resourcesDir, std::span<char, VUX_PATH_MAX> buffer) {
  const std::string_view uri(uriText);
  size_t position = kModelicaScheme.size();
  size_t end = segmentEnd(uri, position);
  if (end == position) {
    vux_assert(threadData, dummyFILE_INFO, "Malformed URI (couldn't get a class name): %s",
               uriText);
    abort();
  }
  const char* found =
      lookupDirectory(threadData, std::string(uri.substr(position, end - position)));
  if (found == nullptr) {
    vux_assert(threadData, dummyFILE_INFO, "Failed to lookup URI (is the package loaded?) %s",
               uriText);
    abort();
  }
  std::string directory = found;

  if (given(resourcesDir)) {
    if (directory.size() + strlen(resourcesDir) + 2 < VUX_PATH_MAX) {
      std::string inResources = directory + "/" + resourcesDir;
      // The plain library directory is kept only when it exists and the joined one does not. If
      // neither exists, the joined one is used.
      if (statusOf(directory.c_str()).exists && !statusOf(inResources.c_str()).exists) {
        vux_assert_warning(dummyFILE_INFO, kNotInResourcesDir, directory.c_str());
      } else {
        directory = std::move(inResources);
      }
    } else {
      vux_assert_warning(dummyFILE_INFO,
                         "Path longer than PATH_MAX: %s/%s, ignoring the resourcesDir",
                         directory.c_str(), resourcesDir);
    }
  }

  // Package names walk into sub-directories as long as these exist.
  position = end;
  while (position < uri.size() && uri[position] == '.') {
    const size_t start = position + 1;
    end = segmentEnd(uri, start);
    if (end == start) {
      // Two dots in a row are an error, but a single dot before "/" or at the end of the text is
      // accepted and simply ends the walk.
      if (end < uri.size() && uri[end] == '.') {
        vux_assert(threadData, dummyFILE_INFO, "Malformed URI (double dot in class name): %s",
                   uriText);
        abort();
      }
      position = start;
      break;
    }
    // The 2 covers the added "/" and the terminating zero.
    if (directory.size() + (end - start) + 2 > VUX_PATH_MAX) {
      vux_assert(threadData, dummyFILE_INFO,
                 "Failed to resolve URI; path longer than PATH_MAX(%d): %s", VUX_PATH_MAX, uriText);
      abort();
    }
    std::string next = directory + "/" + std::string(uri.substr(start, end - start));
    // Moves past the segment before testing it, so the next round starts at the following
    // separator. At the first name that is not a directory the walk stops, and the names after it
    // are skipped by the slash search below.
    position = end;
    const PathStatus status = statusOf(next.c_str());
    if (!status.exists || !status.directory) break;
    directory = std::move(next);
  }

  const size_t slash = uri.find('/', position);
  // Nothing follows the class name, so the directory itself is the result. The full URI goes along
  // because its trailing "/" decides whether the result ends in one. The resources directory is
  // passed as null since it was already applied above.
  if (slash == std::string_view::npos || slash == uri.size() - 1) {
    return uriToFilenameRegularPaths(nullptr, directory.c_str(), buffer, uriText, nullptr);
  }
  // Keeps its leading "/", so the join below needs no separator.
  const std::string_view rest = uri.substr(slash);
  if (directory.size() + rest.size() > VUX_PATH_MAX - 1) {
    vux_assert(threadData, dummyFILE_INFO,
               "Failed to resolve URI; path longer than PATH_MAX(%d): %s", VUX_PATH_MAX, uriText);
    abort();
  }
  const std::string path = directory + std::string(rest);
  return uriToFilenameRegularPaths(nullptr, path.c_str(), buffer, uriText, nullptr);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-escapes decoded; none for a malformed escape or an escaped zero
// byte, which no file name can hold.
std::optional<std::string> decodePercentEscapes(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%41" passes, while "%4" at the end is malformed.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    // Together with the loop's own step this skips the whole escape. Decoded characters are not
    // scanned again, so "%2541" becomes "%41" and not "A".
    i += 2;
  }
  return decoded;
}

}  // namespace

// Only the pointer is stored, so the table must outlive the lookups made on this thread. Without a
// thread record the call does nothing.
void Tolvane_updateUriMapping(ThreadData* threadData, const modelica_string* mapping) {
  ThreadData* td = threadData != nullptr ? threadData : jex_threadData();
  if (td == nullptr) return;
  // The table is constant data; nothing writes through the reference.
  td->uriMapping = const_cast<modelica_string*>(mapping);
}

modelica_string Tolvane_fmuLoadResource(ThreadData* threadData, modelica_string uri) {
  ThreadData* td = threadData != nullptr ? threadData : jex_threadData();
  const char* resourcesDir = nullptr;
  // A gap anywhere in this chain leaves the directory null, which the resolver treats as none.
  if (td != nullptr && td->simulationData != nullptr &&
      td->simulationData->modelDescription != nullptr) {
    resourcesDir = td->simulationData->modelDescription->resourcesDir;
  }
  return Tolvane_uriToFilename_impl(threadData, uri, resourcesDir);
}

modelica_string Tolvane_uriToFilename_impl(ThreadData* threadData, modelica_string uri,
                                           const char* resourcesDir) {
  const char* uriText = jex_string_data(uri);
  const std::string_view text(uriText);
  std::array<char, VUX_PATH_MAX> buffer{};
  if (startsWithNoCase(text, kModelicaScheme)) {
    return resolveModelicaUri(threadData, uriText, resourcesDir, buffer);
  }
  if (startsWithNoCase(text, kFileScheme)) {
    return uriToFilenameRegularPaths(nullptr, uriText + kFileScheme.size(), buffer, uriText,
                                     resourcesDir);
  }
  // A drive path such as "C:/dir" has a single slash after the colon and so is not mistaken for a
  // scheme.
  if (text.find("://") != std::string_view::npos) {
    vux_assert(threadData, dummyFILE_INFO, "Unknown URI schema: %s", uriText);
    abort();
  }
  return uriToFilenameRegularPaths(uri, uriText, buffer, uriText, resourcesDir);
}

modelica_string uriToFilenameRegularPaths(modelica_string input, const char* path,
                                          std::span<char, VUX_PATH_MAX> buffer, const char* uri,
                                          const char* resourcesDir) {
  const std::string_view p(path);
  const bool exists = statusOf(path).exists;

  if (given(resourcesDir)) {
    if (strlen(resourcesDir) + p.size() + 2 < VUX_PATH_MAX) {
      std::string candidate = std::string(resourcesDir) + "/";
      // A drive path is mirrored below the resources directory without its colon and with forward
      // slashes: "C:\a\b" becomes "<resourcesDir>/C/a/b".
      if (hasDriveForm(p)) {
        candidate += p[0];
        for (char c : p.substr(2)) candidate += c == '\\' ? '/' : c;
      } else {
        candidate += p;
      }
      // The original path wins only if it exists and the candidate does not. The null directory in
      // the nested call limits the recursion to one level.
      if (!exists || statusOf(candidate.c_str()).exists) {
        return uriToFilenameRegularPaths(nullptr, candidate.c_str(), buffer, uri, nullptr);
      }
      vux_assert_warning(dummyFILE_INFO, kNotInResourcesDir, path);
    } else {
      vux_assert_warning(dummyFILE_INFO, "Path longer than PATH_MAX: %s/%s", resourcesDir, path);
      if (exists) vux_assert_warning(dummyFILE_INFO, kNotInResourcesDir, path);
    }
  }

  if (exists) {
    if (vux_realpath(path, buffer.data()) == nullptr) {
      vux_assert_warning(dummyFILE_INFO, "realpath failed for existing path %s: %s", path,
                         strerror(errno));
      return unchanged(input, p);
    }
    size_t length = strlen(buffer.data());
    const std::string_view uriView(uri);
    // realpath drops a trailing "/", so it is put back for a directory whose reference ended in
    // one. The test on the last character keeps the root "/" from becoming "//".
    const bool wantsSlash = !uriView.empty() && uriView.back() == '/';
    if (wantsSlash && statusOf(path).directory && (length == 0 || buffer[length - 1] != '/')) {
      // The appended slash and the terminating zero both have to fit into the buffer.
      if (length + 1 >= static_cast<size_t>(VUX_PATH_MAX)) {
        vux_assert_warning(dummyFILE_INFO, "Path longer than PATH_MAX: %s/, returning %s",
                           buffer.data(), buffer.data());
        return unchanged(input, p);
      }
      buffer[length++] = '/';
      buffer[length] = '\0';
    }
    const std::string_view canonical(buffer.data(), length);
    if (input != nullptr && jex_string_view(input) == canonical) return input;
    return jex_mk_scon(canonical);
  }

  // An absolute path that does not exist cannot be canonicalised and is returned as it stands. A
  // relative one is joined to the working directory, and any ".." in it stays.
  if ((!p.empty() && p[0] == '/') || hasDriveForm(p)) return unchanged(input, p);
  if (vux_realpath("./", buffer.data()) == nullptr) {
    vux_assert_warning(dummyFILE_INFO, "realpath failed to resolve ./");
    return unchanged(input, p);
  }
  const std::string_view workingDir(buffer.data());
  if (workingDir.size() + p.size() + 1 < static_cast<size_t>(VUX_PATH_MAX)) {
    std::string joined(workingDir);
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += p;
    return jex_mk_scon(joined);
  }
  vux_assert_warning(dummyFILE_INFO, "Path longer than PATH_MAX: %s/%s, returning %s",
                     buffer.data(), path, path);
  return unchanged(input, p);
}

// bsearch passes the key as the first argument and the table element as the second, so the two
// parameters cannot be swapped.
int findString(const void* name, const void* entry) {
  const auto* pair = static_cast<const modelica_string*>(entry);
  return strcmp(static_cast<const char*>(name), jex_string_data(pair[0]));
}

void uriToFilename() { abort(); }

std::optional<std::string> Tolvane_parseFmuResourcePath(const char* location) {
  if (location == nullptr) return std::nullopt;
  constexpr std::string_view kScheme = "file:";
  std::string_view rest(location);
  if (!rest.starts_with(kScheme)) return std::nullopt;
  rest.remove_prefix(kScheme.size());

  if (rest.starts_with("//")) {
    // The search starts behind the two slashes. In "//localhost/abs" it finds position 11, which
    // leaves the nine characters "localhost" as the authority.
    const size_t pathStart = rest.find('/', 2);
    const std::string_view authority = rest.substr(
        2, pathStart == std::string_view::npos ? std::string_view::npos : pathStart - 2);
    // file://C:/dir, as some Windows hosts write it: the "authority" is the
    // drive that begins the path.
    const std::string_view afterSlashes = rest.substr(2);
    // The second form admits a bare "C:" with nothing after it, which hasDriveForm rejects.
    const bool drive = hasDriveForm(afterSlashes) ||
                       (afterSlashes.size() == 2 && isAsciiLetter(afterSlashes[0]) &&
                        afterSlashes[1] == ':');
    if (drive) {
      rest.remove_prefix(2);
    } else {
      // Only this machine's files are reachable.
      if (!authority.empty() && !equalsNoCase(authority, "localhost")) return std::nullopt;
      if (pathStart == std::string_view::npos) return std::nullopt;
      rest.remove_prefix(pathStart);
    }
  }
  // A run of slashes stands for one.
  if (rest.starts_with('/')) {
    // One slash of the run is left: "//abs" loses one character, and a text of slashes alone
    // shrinks to "/".
    const size_t firstOther = rest.find_first_not_of('/');
    rest.remove_prefix((firstOther == std::string_view::npos ? rest.size() : firstOther) - 1);
  }

  // Decoding comes after the split, so an escaped "/" cannot shift the border between authority
  // and path.
  std::optional<std::string> path = decodePercentEscapes(rest);
  if (!path || path->empty()) return std::nullopt;
  // Tested on the decoded text, so "/C%3A/dir" also loses its leading slash and becomes "C:/dir".
  if ((*path)[0] == '/' && hasDriveForm(std::string_view(*path).substr(1))) path->erase(0, 1);
  return path;
}

double real_int_pow(ThreadData* threadData, double x, int64_t n) {
  // An unordered x compares unequal to 0 and so counts as non-zero.
  if (n < 0 && x == 0.0) {
    vux_assert(threadData, dummyFILE_INFO, "Model error. 0^(%" PRId64 ") is not defined", n);
    abort();
  }
  // Holds for any x, including 0 and NaN.
  if (n == 0) return 1.0;
  // Negating in unsigned arithmetic also covers the most negative n, whose magnitude 2^63 has no
  // signed 64-bit form.
  uint64_t bits = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  double result = 1.0;
  // For x = 2 and n = 10 the bits are 1010: x runs through 2, 4, 16 and 256, and the set bits
  // multiply 4 and 256 into 1024.
  while (bits != 0) {
    if ((bits & 1) != 0) result *= x;
    x *= x;
    bits >>= 1;
  }
  return n < 0 ? 1.0 / result : result;
}
