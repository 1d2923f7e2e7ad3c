#include "util/file_util.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <locale.h>
#include <unistd.h>
#endif

#include "util/errors.h"
#include "util/log_stream.h"

LongPathDecoration decorateLongPath(std::wstring_view fullPath) {
  if (fullPath.size() < static_cast<size_t>(VUX_PATH_MAX)) {
    return {std::wstring(fullPath), false, true};
  }
  // Cutting the path to fit would name a different file: refuse instead.
  const bool fits = VUX_LONG_PATH_PREFIX.size() + fullPath.size() <=
                    static_cast<size_t>(VUX_FULL_PATH_BUFFER - 1);
  if (!fits) return {std::wstring(), true, false};
  std::wstring path;
  path.reserve(VUX_LONG_PATH_PREFIX.size() + fullPath.size());
  path.append(VUX_LONG_PATH_PREFIX);
  path.append(fullPath);
  return {std::move(path), true, true};
}

void printLongPathWarning(const wchar_t* fullPath) {
  printf(
      "Warning: Maximum path length limitation reached while opening\n\t%ls\nConsider changing the "
      "working directory, using shorter names or to enable longer paths in Windows.\n",
      fullPath);
  printf(
      "See https://learn.microsoft.com/windows/win32/fileio/maximum-file-path-limitation for "
      "the maximum path length in Windows.\n");
  fflush(stdout);
}

#ifdef _WIN32

wchar_t* longabspath(const wchar_t* path) {
  wchar_t full[VUX_FULL_PATH_BUFFER];
  const DWORD n = GetFullPathNameW(path, VUX_FULL_PATH_BUFFER, full, nullptr);
  if (n == 0) {
    printf("GetFullPathName failed for %ls with error code %d\n", path,
           static_cast<int>(GetLastError()));
    fflush(stdout);
    return nullptr;
  }
  if (n >= static_cast<DWORD>(VUX_FULL_PATH_BUFFER)) {
    // The buffer was too small and `full` holds no path, only n is the size needed.
    printf("GetFullPathName failed for %ls with error code %d\n", path,
           static_cast<int>(ERROR_FILENAME_EXCED_RANGE));
    fflush(stdout);
    return nullptr;
  }
  LongPathDecoration decorated = decorateLongPath(std::wstring_view(full, n));
  if (decorated.prefixed) printLongPathWarning(full);
  if (!decorated.fits) {
    printf("Path too long even with the long-path prefix (at most %d characters):\n\t%ls\n",
           VUX_FULL_PATH_BUFFER - 1 - static_cast<int>(VUX_LONG_PATH_PREFIX.size()), full);
    fflush(stdout);
    return nullptr;
  }
  wchar_t* copy = _wcsdup(decorated.path.c_str());
  return copy;
}

namespace {

// C-heap UTF-16 copy of a UTF-8 text, or null.
wchar_t* widen(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  wchar_t* wide = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * static_cast<size_t>(n)));
  if (wide == nullptr) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, n) != n) {
    free(wide);
    return nullptr;
  }
  return wide;
}

// The long absolute wide form of a UTF-8 path, or null.
wchar_t* widePath(const char* path) {
  wchar_t* wide = widen(path);
  if (wide == nullptr) return nullptr;
  wchar_t* longPath = longabspath(wide);
  free(wide);
  return longPath;
}

}  // namespace

FILE* vux_fopen(const char* path, const char* mode) {
  wchar_t* wideMode = widen(mode);
  if (wideMode == nullptr) return nullptr;
  wchar_t* longPath = widePath(path);
  if (longPath == nullptr) {
    free(wideMode);
    return nullptr;
  }
  FILE* stream = _wfopen(longPath, wideMode);
  free(longPath);
  free(wideMode);
  return stream;
}

int vux_stat(const char* path, vux_stat_t* status) {
  wchar_t* longPath = widePath(path);
  if (longPath == nullptr) return -1;
  const int result = _wstat64i32(longPath, status);
  free(longPath);
  return result;
}

int vux_unlink(const char* path) {
  wchar_t* longPath = widePath(path);
  if (longPath == nullptr) return -1;
  const int result = _wunlink(longPath);
  free(longPath);
  return result;
}

int vux_access(const char* path, int mode) {
  wchar_t* longPath = widePath(path);
  if (longPath == nullptr) return -1;
  const int result = _waccess(longPath, mode);
  free(longPath);
  return result;
}

#else

FILE* vux_fopen(const char* path, const char* mode) { return fopen(path, mode); }

int vux_stat(const char* path, vux_stat_t* status) { return stat(path, status); }

int vux_unlink(const char* path) { return unlink(path); }

int vux_access(const char* path, int mode) { return access(path, mode); }

#endif

size_t vux_fread(void* buffer, size_t itemSize, size_t count, FILE* stream, int allowEarlyEnd) {
  const size_t read = fread(buffer, itemSize, count, stream);
  if (read < count) {
    if (!allowEarlyEnd && feof(stream)) {
      fputs("Error reading stream: unexpected end of file.\n", stderr);
      fprintf(stderr, "Expected to read %ld. Read only %ld\n", static_cast<long>(count),
              static_cast<long>(read));
    } else if (ferror(stream)) {
      fputs("Error: vux_fread() failed to read file.\n", stderr);
    }
  }
  return read;
}

namespace {

struct OpenedInMemory {
  FILE* file;
  uint64_t size;
  char* data;
};

// The length of an open regular file, asked of the file system: seeking to
// the end would read the file's last block and seek twice more. False for
// anything else, and for lengths the run time refuses, which the seek
// measures and refuses as it always did.
bool regularFileLength(FILE* file, long* length) {
#ifdef _WIN32
  struct _stat64 status;
  if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
    return false;
  }
#else
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return false;
#endif
  if (status.st_size < 0 || status.st_size > INT32_MAX) return false;
  *length = static_cast<long>(status.st_size);
  return true;
}

// Opens the file and reads it into a buffer of `requested` bytes (0: the
// file's length) plus a terminating zero. Fails rather than hand back a buffer
// whose content is not what the file holds.
bool openInMemory(const char* path, const char* mode, uint64_t requested, OpenedInMemory* out,
                  FileReadFailure* failure) {
  errno = 0;
  FILE* file = vux_fopen(path, mode);
  if (file == nullptr) {
    *failure = {errno != 0 ? errno : ENOENT, true};
    return false;
  }
  auto fail = [&](int error, char* data) {
    free(data);
    fclose(file);
    *failure = {error, false};
    return false;
  };
  // The whole file goes straight into the buffer: a stream buffer would only
  // be filled and copied from.
  setvbuf(file, nullptr, _IONBF, 0);
  long end = 0;
  if (!regularFileLength(file, &end)) {
    if (fseek(file, 0, SEEK_END) != 0) return fail(errno, nullptr);
    end = ftell(file);
    if (end < 0) return fail(errno, nullptr);
    // The length is a 32-bit quantity of the run time; larger files are refused.
    if (end > INT32_MAX) return fail(EFBIG, nullptr);
    rewind(file);
  }
  const uint64_t length = static_cast<uint64_t>(end);
  const uint64_t size = requested == 0 ? length : requested;
  const uint64_t toRead = size > length ? length : size;
  if (size >= SIZE_MAX) return fail(ENOMEM, nullptr);
  char* data = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
  if (data == nullptr) return fail(ENOMEM, nullptr);
  // Zeroed is only what the file does not fill: the tail of a buffer larger
  // than the file, and the terminator.
  memset(data + toRead, 0, static_cast<size_t>(size - toRead) + 1);
  if (toRead > 0 && vux_fread(data, 1, static_cast<size_t>(toRead), file, 0) != toRead) {
    return fail(EIO, data);
  }
  *out = {file, size, data};
  return true;
}

}  // namespace

bool vux_try_read_inmemory(const char* path, InMemoryFile* file, FileReadFailure* failure) {
  OpenedInMemory opened;
  if (!openInMemory(path, "rb", 0, &opened, failure)) return false;
  fclose(opened.file);
  *file = {opened.size, opened.data};
  return true;
}

std::string describeReadFailure(const char* path, FileReadFailure failure) {
  const char* format = failure.openFailed ? "Failed to open file %s for reading: %s\n"
                                          : "Failed to read file %s: %s\n";
  const char* reason = strerror(failure.error);
  const int n = snprintf(nullptr, 0, format, path, reason);
  if (n < 0) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  snprintf(text.data(), text.size() + 1, format, path, reason);
  return text;
}

InMemoryFile vux_mmap_open_read_inmemory(const char* path) {
  InMemoryFile file;
  FileReadFailure failure;
  if (!vux_try_read_inmemory(path, &file, &failure)) {
    const std::string message = describeReadFailure(path, failure);
    throwStreamPrint(nullptr, "%s", message.c_str());
  }
  return file;
}

void vux_mmap_close_read_inmemory(InMemoryFile file) { free(file.data); }

InMemoryWritableFile vux_mmap_open_write_inmemory(const char* path, uint64_t size) {
  OpenedInMemory opened;
  FileReadFailure failure;
  if (!openInMemory(path, "rb+", size, &opened, &failure)) {
    const std::string message = describeReadFailure(path, failure);
    throwStreamPrint(nullptr, "%s", message.c_str());
  }
  return {opened.size, opened.file, opened.data};
}

void vux_mmap_close_write_inmemory(InMemoryWritableFile file) {
  bool complete = fseek(file.file, 0, SEEK_SET) == 0;
  if (complete && file.size > 0) {
    complete = fwrite(file.data, 1, static_cast<size_t>(file.size), file.file) == file.size;
  }
  free(file.data);
  // Buffered bytes reach the file only when it is closed.
  if (fclose(file.file) != 0) complete = false;
  if (!complete) throwStreamPrint(nullptr, "Failed to write back to file");
}

#ifdef _WIN32

char* vux_realpath(const char* path, char* resolved) { return realpath(path, resolved); }

double tv_strtod(const char* text, char** end) {
  static const _locale_t cLocale = _create_locale(LC_NUMERIC, "C");
  if (cLocale == nullptr) return strtod(text, end);
  return _strtod_l(text, end, cLocale);
}

int vasprintf(char** out, const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int n = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  *out = nullptr;
  if (n < 0) return -1;
  char* text = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  // No room: report like a failed formatting instead of writing through null.
  if (text == nullptr) return -1;
  *out = text;
  return vsnprintf(text, static_cast<size_t>(n) + 1, format, args);
}

int asprintf(char** out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vasprintf(out, format, args);
  va_end(args);
  return n;
}

char* mkdtemp(char* templ) {
  const size_t length = strlen(templ);
  if (length < 6 || strcmp(templ + length - 6, "XXXXXX") != 0) return nullptr;
  char* digits = templ + length - 6;
  for (int attempt = 0; attempt < 256; ++attempt) {
    for (int i = 0; i < 6; ++i) digits[i] = static_cast<char>('0' + rand() % 10);
    if (_mkdir(templ) == 0) return templ;
  }
  return nullptr;
}

char* realpath(const char* path, char* resolved) {
  // Without a buffer the C run time allocates one, as POSIX realpath does.
  char* full = _fullpath(resolved, path, VUX_PATH_MAX);
  if (full == nullptr) {
    vux_assert_warning(dummyFILE_INFO, "System.realpath failed on %s with errno: %d", path, errno);
    return const_cast<char*>(path);
  }
  return full;
}

#else

char* vux_realpath(const char* path, char* resolved) {
  // glibc writes up to its own PATH_MAX into a caller's buffer; let it allocate
  // and hold the result to the run time's limit instead.
  char* canonical = realpath(path, nullptr);
  if (canonical == nullptr) return nullptr;
  const size_t length = strlen(canonical);
  if (length >= static_cast<size_t>(VUX_PATH_MAX)) {
    free(canonical);
    errno = ENAMETOOLONG;
    return nullptr;
  }
  memcpy(resolved, canonical, length + 1);
  free(canonical);
  return resolved;
}

double tv_strtod(const char* text, char** end) {
  // A host running with a decimal comma must still read "1.5" as 1.5.
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  if (cLocale == static_cast<locale_t>(0)) return strtod(text, end);
  return strtod_l(text, end, cLocale);
}

#endif
