// The host's resource location and the resolution of resource references.
// An input is a reference, optionally followed by a line feed and a
// resource location; the location, as the host would pass it, decides the
// resources directory. Errors raised through the assertion hook are results.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "simulation/resource_uri.h"

namespace {

void makeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0) {
    perror(path.c_str());
    abort();
  }
}

void makeFile(const std::string& path) { vux_fuzz::writeFile(path, nullptr, 0); }

// A scratch tree, the working directory while an input runs, so that
// relative references resolve to the same files on every run:
//   libs/Lib/{file.txt, Sub/data.txt, resources/file.txt}, libs/Other/,
//   resources/{file.txt, Lib/}
const std::string& scratchRoot() {
  static const std::string root = [] {
    const std::string path = vux_fuzz::scratchDirectory("uri");
    makeDirectory(path + "/libs");
    makeDirectory(path + "/libs/Lib");
    makeDirectory(path + "/libs/Lib/Sub");
    makeDirectory(path + "/libs/Lib/resources");
    makeDirectory(path + "/libs/Other");
    makeDirectory(path + "/resources");
    makeDirectory(path + "/resources/Lib");
    makeFile(path + "/libs/Lib/file.txt");
    makeFile(path + "/libs/Lib/Sub/data.txt");
    makeFile(path + "/libs/Lib/resources/file.txt");
    makeFile(path + "/resources/file.txt");
    return path;
  }();
  return root;
}

// Enters the scratch tree for one input; libFuzzer's own relative paths need
// the old directory back.
class InScratchTree {
 public:
  InScratchTree() : previous_(open(".", O_RDONLY | O_DIRECTORY)) {
    if (previous_ < 0 || chdir(scratchRoot().c_str()) != 0) {
      perror("chdir");
      abort();
    }
  }
  InScratchTree(const InScratchTree&) = delete;
  InScratchTree& operator=(const InScratchTree&) = delete;
  ~InScratchTree() {
    if (fchdir(previous_) != 0) {
      perror("fchdir");
      abort();
    }
    close(previous_);
  }

 private:
  int previous_;
};

// The name table knows libraries with a directory, an empty directory, none
// at all and a directory that does not exist.
const modelica_string* nameTable() {
  static const modelica_string* table = [] {
    const std::string& root = scratchRoot();
    using vux_fuzz::lastingString;
    static const modelica_string entries[] = {
        lastingString("Empty"),   lastingString(""),
        lastingString("Lib"),     lastingString(root + "/libs/Lib"),
        lastingString("Missing"), lastingString(root + "/nothere"),
        lastingString("NoDir"),   nullptr,
        lastingString("Other"),   lastingString(root + "/libs/Other"),
        nullptr,                  nullptr,
    };
    return entries;
  }();
  return table;
}

// What the location parser promises: a path of its own, never empty, for a
// "file:" location only.
std::optional<std::string> parsedLocation(const std::string& location) {
  std::optional<std::string> path = Tolvane_parseFmuResourcePath(location.c_str());
  if (path) {
    vux_fuzz::check(location.starts_with("file:"), "only file: locations");
    vux_fuzz::check(!path->empty(), "a location gives a path");
    vux_fuzz::check(path->find('\0') == std::string::npos, "a path holds no zero byte");
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const modelica_string* table = nameTable();
  InScratchTree inTree;
  vux_fuzz::InputScope scope;
  ThreadData& td = vux_fuzz::threadRecord();
  Tolvane_updateUriMapping(&td, table);

  // Texts end at a zero byte, as they do in the component.
  const char* const bytes = reinterpret_cast<const char*>(data);
  const std::string_view input(bytes, strnlen(bytes, size));
  const size_t newline = input.find('\n');
  const std::string reference(input.substr(0, newline));
  const std::string location(newline == std::string_view::npos ? "" : input.substr(newline + 1));

  parsedLocation(reference);
  const std::optional<std::string> resourcesDir =
      newline == std::string_view::npos ? std::nullopt : parsedLocation(location);

  const modelica_string uri = jex_mk_scon(reference);
  const bool libraryReference =
      reference.size() >= 11 && strncasecmp(reference.c_str(), "modelica://", 11) == 0;
  // Once as the location says, once with the scratch tree's own resources
  // directory given absolutely.
  const std::string absoluteResources = scratchRoot() + "/resources";
  const char* const directories[] = {resourcesDir ? resourcesDir->c_str() : nullptr,
                                     absoluteResources.c_str()};
  for (const char* directory : directories) {
    vux_fuzz::hookRecord().lastError.clear();
    modelica_string result = nullptr;
    const bool completed = vux_fuzz::protectedRun(
        [&] { result = Tolvane_uriToFilename_impl(&td, uri, directory); });
    if (completed) {
      vux_fuzz::checkString(result, "a resolved name is a run-time string");
      // Every library directory of the table is absolute, and so is all
      // that is built on one.
      if (libraryReference) {
        vux_fuzz::check(jex_string_data(result)[0] == '/', "a library resource is absolute");
      }
    } else {
      vux_fuzz::check(!vux_fuzz::hookRecord().lastError.empty(), "an error names its reason");
    }
  }
  td.uriMapping = nullptr;
  return 0;
}
