#pragma once
// Files by UTF-8 path name, whole-file reads and writes, and the few C
// library functions that the Windows C run time lacks.
//
// On Windows the C run time wants UTF-16 names and paths from 260 characters
// on need the long-path prefix; the functions below hide that. Elsewhere they
// are the plain C library calls.
#include <sys/stat.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The run time's own path limit (the Windows MAX_PATH), kept the same on
// every platform so that paths behave alike everywhere.
inline constexpr int VUX_PATH_MAX = 260;
// Wide characters that an absolute path may occupy, terminator included.
inline constexpr int VUX_FULL_PATH_BUFFER = 4096;
// Marks a Windows path as exempt from the MAX_PATH limit.
inline constexpr std::wstring_view VUX_LONG_PATH_PREFIX = L"\\\\?\\";

// A whole file in memory. `data` holds `size` bytes on the C heap and one
// further zero byte, so text parsers can rely on a terminator.
struct InMemoryFile {
  uint64_t size;
  char* data;
};

// A file opened for editing in memory and writing back.
struct InMemoryWritableFile {
  uint64_t size;
  FILE* file;
  char* data;
};

#ifdef _WIN32
using vux_stat_t = struct _stat64i32;
#else
using vux_stat_t = struct stat;
#endif

FILE* vux_fopen(const char* path, const char* mode);
int vux_stat(const char* path, vux_stat_t* status);
int vux_unlink(const char* path);
// The C run time's access check (modes as for access: 0 for existence), on
// Windows through the same long absolute path as the functions above.
int vux_access(const char* path, int mode);

// The long-path rule on an absolute path, without touching the file system.
struct LongPathDecoration {
  std::wstring path;  // what to hand to the C run time
  bool prefixed;      // the limit was reached: the path carries the prefix
  bool fits;          // false: prefix and path do not fit the path buffer
};
LongPathDecoration decorateLongPath(std::wstring_view fullPath);
// The warning shown when a path needs the long-path prefix.
void printLongPathWarning(const wchar_t* fullPath);

#ifdef _WIN32
// C-heap copy of the absolute, possibly prefixed form of `path`, or null.
wchar_t* longabspath(const wchar_t* path);
#endif

// fread that reports short reads on standard error.
size_t vux_fread(void* buffer, size_t itemSize, size_t count, FILE* stream, int allowEarlyEnd);

// Reads the whole file; raises (no ThreadData) when that fails.
InMemoryFile vux_mmap_open_read_inmemory(const char* path);
void vux_mmap_close_read_inmemory(InMemoryFile file);
// Opens the file for editing with a buffer of `size` bytes (0: the file's
// length); raises when that fails. The file stays open until closed.
InMemoryWritableFile vux_mmap_open_write_inmemory(const char* path, uint64_t size);
// Writes the buffer back at the start of the file, releases it and closes the
// file; raises "Failed to write back to file" when the write did not complete.
void vux_mmap_close_write_inmemory(InMemoryWritableFile file);

// Why a whole-file read failed.
struct FileReadFailure {
  int error;        // C error number
  bool openFailed;  // the file could not be opened at all
};
// The whole-file read for callers that must not unwind: true on success,
// otherwise false with `*failure` filled and nothing left allocated.
bool vux_try_read_inmemory(const char* path, InMemoryFile* file, FileReadFailure* failure);
// The message for a failed whole-file read of `path`, as raised by
// vux_mmap_open_read_inmemory.
std::string describeReadFailure(const char* path, FileReadFailure failure);

// Canonical absolute form of `path` into `resolved` (VUX_PATH_MAX bytes).
// Returns `resolved`, or null with errno set (ENAMETOOLONG when the result
// would not fit). The Windows form never fails: it warns and returns `path`.
char* vux_realpath(const char* path, char* resolved);

// Text to double, in the C locale whatever the host process has set.
double tv_strtod(const char* text, char** end);

#ifdef _WIN32
int asprintf(char** out, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
int vasprintf(char** out, const char* format, va_list args) __attribute__((format(gnu_printf, 2, 0)));
char* mkdtemp(char* templ);
char* realpath(const char* path, char* resolved);
#endif
