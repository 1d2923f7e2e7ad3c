// The Windows library beside the Linux one, when a win64 build is configured
// with this one: its import and export tables read with the cross binutils,
// and the two-platform FMU that carries both.
#ifdef VUX_WIN64_DLL
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/text.h"
#include "tests/tools/exported_symbols.h"
#include "tools/zip_reader.h"
#include "util/file_util.h"

namespace {

namespace fs = std::filesystem;

// The lines a command prints; the command must succeed.
std::vector<std::string> linesOf(const std::string& command) {
  // A command that cannot be started gives an empty list, so a caller's at(0) throws instead of
  // going on with a wrong value.
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  char line[4096];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    lines.push_back(text);
  }
  // A failing command is recorded here as a test failure, but the lines read from it are still
  // returned.
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

// objdump -p prints the headers special to the format, for a DLL its import and export tables
// among them; both tests below parse this text.
std::vector<std::string> objdump() {
  return linesOf(std::string("'") + VUX_MINGW_OBJDUMP + "' -p '" + VUX_WIN64_DLL + "'");
}

std::string lower(std::string text) {
  // tolower takes only unsigned char values and EOF, so the cast keeps a negative char from being
  // undefined behavior. Windows ignores case in library names, as in KERNEL32.dll.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(Win64Library, ImportsOnlyWindowsSystemLibraries) {
  const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "advapi32.dll",
                                        "user32.dll", "ntdll.dll"};
  const std::string marker = "DLL Name: ";
  std::set<std::string> imported;
  for (const std::string& line : objdump()) {
    const size_t at = line.find(marker);
    if (at != std::string::npos) imported.insert(lower(line.substr(at + marker.size())));
  }
  // With no marker found, the loop below would check nothing and pass, so an empty set ends the
  // test here.
  ASSERT_FALSE(imported.empty());
  // The C++ run time, libgcc, winpthreads and the dependencies are linked in.
  for (const std::string& name : imported) {
    EXPECT_EQ(system.count(name), 1u) << name << " is not a Windows system library";
  }
}

TEST(Win64Library, ExportsExactlyTheNamesOfTheLinuxLibrary) {
  std::set<std::string> windows;
  bool inNames = false;
  for (const std::string& line : objdump()) {
    if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
      inNames = true;
      continue;
    }
    if (!inNames) continue;
    // A row is a bracketed number and then the name: in "[   3] name" the bracket closes at 5 and
    // the name starts at 7. The first line not of this shape, such as a blank one, ends the scan.
    const size_t close = line.find("] ");
    if (line.empty() || line.find('[') == std::string::npos || close == std::string::npos) break;
    windows.insert(line.substr(close + 2));
  }

  std::set<std::string> onLinux;
  for (const auto& [name, type] : vux_test::exportedSymbols(VUX_LIBRARY_PATH)) onLinux.insert(name);
  // Two sets shortened alike would compare equal, so the count is pinned first. Adding or removing
  // an export means changing this number too.
  ASSERT_EQ(onLinux.size(), 59u);
  EXPECT_EQ(windows, onLinux);
}

TEST(Win64Library, TwoPlatformFmuCarriesTheLibraryOfTheWin64Build) {
  // mkdtemp writes the chosen name over the six X in place, so this must be a writable array and
  // not a pointer to a literal.
  char templ[] = "/tmp/vux-fmu2-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const fs::path dir = templ;
  std::string error;
  EXPECT_TRUE(vux_host::unpackZip(VUX_BINARY_DIR "/Plenwick_Corrindel.fmu", dir, &error)) << error;
  EXPECT_EQ(vux_test::readFile((dir / "binaries/win64/Plenwick_Corrindel.dll").string()),
            vux_test::readFile(VUX_WIN64_DLL));
  fs::remove_all(dir);
}

TEST(Win64Dependencies, SourcePackageThatCannotBeHadStopsTheBuildNamingIt) {
  // An empty cache and an apt-get that fails, as without the archive.
  char templ[] = "/tmp/vux-deps-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const fs::path dir = templ;
  fs::create_directory(dir / "bin");
  {
    FILE* stub = fopen((dir / "bin/apt-get").c_str(), "w");
    ASSERT_NE(stub, nullptr);
    fputs("#!/bin/sh\nexit 100\n", stub);
    fclose(stub);
  }
  // fopen creates the file without execute permission, and a PATH search passes over such a file,
  // so another apt-get further along could run instead.
  fs::permissions(dir / "bin/apt-get", fs::perms::owner_all);
  // The stub's folder comes first in the PATH, so its apt-get shadows the system's while the other
  // tools are still found behind it. The cache folder handed over does not exist yet. popen reads
  // standard output only, hence 2>&1 for the messages.
  const std::string command = "PATH='" + (dir / "bin").string() + "':\"$PATH\" bash '" +
                              VUX_SOURCE_DIR "/scripts/win64_deps.sh' '" + (dir / "cache").string() +
                              "' '" VUX_SOURCE_DIR "/cmake/win64-toolchain.cmake' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char line[1024];
  while (fgets(line, sizeof line, pipe) != nullptr) out += line;
  const int status = pclose(pipe);

  EXPECT_NE(status, 0);
  // The expected version comes from the installed libsundials-dev, so the message is checked
  // against what this machine has and not against a fixed number.
  const std::string version = linesOf("dpkg-query -W -f='${source:Version}' libsundials-dev").at(0);
  EXPECT_NE(out.find("win64 dependencies: cannot get the source package sundials " + version +
                     ": the list of Debian's source packages cannot be read\n"),
            std::string::npos)
      << out;
  // Nothing was built.
  EXPECT_FALSE(fs::exists(dir / "cache/prefix/lib/libsundials_cvode.a"));
  fs::remove_all(dir);
}

// The dependency script on a cache of its own, with an apt-get on the PATH
// that serves the lapack source package from a folder, as Debian's archive
// would: the .dsc with --dsc-only, the original tarball with --tar-only.
// sundials and cminpack are stamped as built, so only lapack is built.
class Win64DependencyCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vux-deps-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    for (const char* sub : {"bin", "archive", "cache/download", "cache/stamps"}) {
      fs::create_directories(dir_ / sub);
    }
    for (const char* package : {"libsundials-dev", "libcminpack-dev"}) {
      const std::string stamp =
          linesOf(std::string("dpkg-query -W -f='${source:Package}-${source:Version}' ") + package)
              .at(0);
      write(dir_ / "cache/stamps" / stamp, "");
    }
    version_ = linesOf("dpkg-query -W -f='${source:Version}' liblapack-dev").at(0);
    whole_ = vux_test::readFile(VUX_WIN64_DEPS "/download/" + tarballName());
    ASSERT_GT(whole_.size(), 1000000u) << "the win64 build's cache holds no " << tarballName();
    truncated_ = whole_.substr(0, whole_.size() / 2);
    // In the stub, %%=* strips the last argument from its first equals sign on, so lapack=1.0
    // becomes lapack and the pattern finds lapack_*.orig.tar.*. The copy lands in the folder
    // apt-get is run from.
    serveArchive("cp '" + (dir_ / "archive").string() + "'/\"${last%%=*}\"_*.orig.tar.* .");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The upstream version is fixed here while dscName() follows the installed package, so this name
  // has to change when the tests move to another lapack.
  static std::string tarballName() { return "lapack_3.11.0.orig.tar.gz"; }
  std::string dscName() const { return "lapack_" + version_ + ".dsc"; }

  static void write(const fs::path& path, const std::string& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
  }

  // A .dsc laid out as Debian's, signature and all, listing TARBALL's bytes.
  // The SHA-1 list comes first, as in the archive, and holds another value.
  std::string dscOf(const std::string& tarball) {
    write(dir_ / "listed", tarball);
    // Reading from standard input, sha256sum prints the 64 hexadecimal digits first and then a
    // placeholder for the name; substr keeps just the digits.
    const std::string sum =
        linesOf("sha256sum < '" + (dir_ / "listed").string() + "'").at(0).substr(0, 64);
    const std::string size = std::to_string(tarball.size());
    // Only the tarball's row under Checksums-Sha256 carries its true sum; its rows under
    // Checksums-Sha1 and Files hold zeros, as does the other file's row. A reader that picks the
    // wrong list or row would reject a whole tarball.
    return "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\nFormat: 3.0 (quilt)\n"
           "Source: lapack\nVersion: " + version_ + "\nChecksums-Sha1:\n " +
           std::string(40, '0') + " " + size + " " + tarballName() + "\nChecksums-Sha256:\n " +
           sum + " " + size + " " + tarballName() + "\n " + std::string(64, '0') +
           " 32936 lapack_" + version_ + ".debian.tar.xz\n" +
           "Files:\n " + std::string(32, '0') + " " + size + " " + tarballName() +
           "\n\n-----BEGIN PGP SIGNATURE-----\n\nAAAA\n-----END PGP SIGNATURE-----\n";
  }

  // The stand-in apt-get; TAR is the shell line that answers --tar-only.
  void serveArchive(const std::string& tar) {
    // The empty loop leaves the last argument in $last. The spaces around $* let a pattern match a
    // whole word even at either end of the arguments. An update succeeds without doing anything,
    // and an unknown call exits 100. Calling this again replaces the stub, so a test can change
    // the answer between runs.
    write(dir_ / "bin/apt-get",
          "#!/bin/sh\n"
          "for last in \"$@\"; do :; done\n"
          "case \" $* \" in\n"
          "  *\" update \"*) ;;\n"
          "  *\" --dsc-only \"*) cp '" + (dir_ / "archive").string() +
              "'/\"${last%%=*}\"_*.dsc . ;;\n"
          "  *\" --tar-only \"*) " + tar + " ;;\n"
          "  *) exit 100 ;;\n"
          "esac\n");
    fs::permissions(dir_ / "bin/apt-get", fs::perms::owner_all);
  }

  // Runs the script on the cache; its status and all it printed.
  int run(std::string* out) {
    // Output is appended to *out, so a caller that runs twice clears it in between. The result is
    // the raw status from pclose, so callers only tell zero from non-zero.
    const std::string command = "PATH='" + (dir_ / "bin").string() + "':\"$PATH\" bash '" +
                                VUX_SOURCE_DIR "/scripts/win64_deps.sh' '" +
                                (dir_ / "cache").string() +
                                "' '" VUX_SOURCE_DIR "/cmake/win64-toolchain.cmake' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char line[1024];
    while (fgets(line, sizeof line, pipe) != nullptr) *out += line;
    return pclose(pipe);
  }

  bool built() const {
    return fs::exists(dir_ / "cache/prefix/lib/liblapack_subset.a") &&
           fs::exists(dir_ / "cache/stamps" / ("lapack-" + version_));
  }
  std::string cached() const {
    return vux_test::readFile((dir_ / "cache/download" / tarballName()).string());
  }

  fs::path dir_;
  std::string version_;
  std::string whole_;
  std::string truncated_;
};

TEST_F(Win64DependencyCacheTest, TruncatedTarballInTheCacheIsFetchedAnewOnce) {
  // Says which tarball's size and sum a .dsc lists. With kTruncated the .dsc agrees with the cut
  // file, so the checksum passes and only the unpacking can notice. kNoDsc is meant for cachedDsc
  // alone: as archiveDsc it would act like kTruncated.
  enum Listed { kNoDsc, kWhole, kTruncated };
  struct Case {
    const char* name;
    Listed cachedDsc;     // the .dsc beside the truncated tarball in the cache
    bool archiveTruncated;
    Listed archiveDsc;
    std::vector<std::string> lines;  // besides "Building lapack ..."
    bool builds;
  };
  const std::string package = "lapack " + version_;
  const std::string checkFails = "win64 dependencies: " + tarballName() +
                                 " in the cache does not match its .dsc; fetching it anew";
  const std::string unpackFails = "win64 dependencies: " + tarballName() +
                                  " in the cache cannot be unpacked; fetching it anew";
  const std::vector<Case> cases = {
      {"fails its .dsc", kWhole, false, kWhole, {checkFails}, true},
      {"no .dsc in the cache: fails its unpacking", kNoDsc, false, kWhole, {unpackFails}, true},
      {"the archive's tarball fails its .dsc too", kWhole, true, kWhole,
       {checkFails, "win64 dependencies: cannot get the source package " + package +
                        ": the downloaded " + tarballName() + " does not match its .dsc"},
       false},
      {"the fetched tarball matches its .dsc and fails its unpacking too", kTruncated, true,
       kTruncated,
       {unpackFails, "win64 dependencies: cannot unpack " + tarballName() +
                         " of the source package " + package},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that builds leaves a stamp, a library and a whole tarball behind. Without this reset
    // built() could be true before the next case has run. Removing what is not there is no error.
    fs::remove_all(dir_ / "cache/download");
    fs::create_directories(dir_ / "cache/download");
    fs::remove(dir_ / "cache/stamps" / ("lapack-" + version_));
    fs::remove_all(dir_ / "cache/prefix");
    write(dir_ / "cache/download" / tarballName(), truncated_);
    if (c.cachedDsc != kNoDsc) {
      write(dir_ / "cache/download" / dscName(), dscOf(c.cachedDsc == kWhole ? whole_ : truncated_));
    }
    write(dir_ / "archive" / tarballName(), c.archiveTruncated ? truncated_ : whole_);
    write(dir_ / "archive" / dscName(), dscOf(c.archiveDsc == kWhole ? whole_ : truncated_));

    std::string out;
    const int status = run(&out);
    EXPECT_EQ(status == 0, c.builds) << out;
    EXPECT_EQ(built(), c.builds) << out;
    EXPECT_TRUE(vux_test::has(out, "Building " + package + " for Windows")) << out;
    for (const std::string& line : c.lines) EXPECT_TRUE(vux_test::has(out, line)) << out;
    // One new fetch in each case, the failing ones included: the script must not go round again
    // when the fetched tarball is bad too.
    EXPECT_EQ(vux_test::count(out, "fetching it anew"), 1) << out;
    if (c.builds) {
      // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both tarballs, each
      // over a megabyte.
      EXPECT_TRUE(cached() == whole_);
    }
    // A tarball that fails its .dsc never enters the cache.
    if (c.archiveDsc == kWhole && c.archiveTruncated) {
      EXPECT_FALSE(fs::exists(dir_ / "cache/download" / tarballName()));
    }
  }
}

TEST_F(Win64DependencyCacheTest, DownloadCutOffHalfWayLeavesNothingInTheCache) {
  write(dir_ / "archive" / tarballName(), whole_);
  write(dir_ / "archive" / dscName(), dscOf(whole_));
  // Half the tarball written under its own name, then the connection drops.
  serveArchive("head -c " + std::to_string(truncated_.size()) + " '" +
               (dir_ / "archive" / tarballName()).string() + "' > " + tarballName() +
               "; exit 100");
  std::string out;
  EXPECT_NE(run(&out), 0);
  EXPECT_TRUE(vux_test::has(out, "win64 dependencies: cannot get the source package lapack " +
                                     version_))
      << out;
  EXPECT_FALSE(fs::exists(dir_ / "cache/download" / tarballName()));

  // The next run, with the archive whole again, downloads and builds.
  serveArchive("cp '" + (dir_ / "archive").string() + "'/\"${last%%=*}\"_*.orig.tar.* .");
  out.clear();
  EXPECT_EQ(run(&out), 0) << out;
  EXPECT_TRUE(built()) << out;
  // Without this message the second run met no damaged tarball in the cache, so the broken
  // download left nothing to recover from.
  EXPECT_EQ(vux_test::count(out, "fetching it anew"), 0) << out;
  EXPECT_TRUE(cached() == whole_);
}

}  // namespace
#endif
