#pragma once
// Directories of any length on Windows for the tests, made and removed
// through the long-path prefix directly (std::filesystem does not reach
// beyond 260 characters there).
#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <string>

namespace vux_test {

inline std::filesystem::path fromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The platform's own absolute form of a path, in UTF-8 with backslashes, so
// that a path built on it is exactly as long as it looks.
inline std::string absoluteOf(const std::filesystem::path& p) {
  const std::u8string text = std::filesystem::absolute(p).make_preferred().u8string();
  return std::string(text.begin(), text.end());
}

inline std::wstring prefixed(const std::string& path) { return L"\\\\?\\" + fromUtf8(path).wstring(); }

// Creates every missing directory of an absolute path.
inline bool createDirectories(const std::string& path) {
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
    CreateDirectoryW(prefixed(path.substr(0, at)).c_str(), nullptr);
  }
  return CreateDirectoryW(prefixed(path).c_str(), nullptr) != 0;
}

// True when the directory itself is gone. Asked of the removal, not of the
// file system afterwards: the mkdtemp of every test process draws the same
// names first, so a freed name may already be another process's directory.
inline bool removeTree(const std::wstring& prefixedPath) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((prefixedPath + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = prefixedPath + L"\\" + name;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        removeTree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &entry) != 0);
    FindClose(find);
  }
  return RemoveDirectoryW(prefixedPath.c_str()) != 0;
}

// A directory below `base` whose absolute name has exactly `length`
// characters; its components stay below the 255 a name may have.
inline std::string directoryOfLength(const std::string& base, size_t length) {
  std::string path = base;
  while (path.size() < length) {
    const size_t room = length - path.size() - 1;  // the separator
    // A component that left room for a separator alone would leave an empty
    // one after it.
    const size_t component = room <= 200 ? room : room == 201 ? 150 : 200;
    path += '\\';
    path.append(component, 'd');
  }
  return createDirectories(path) ? path : std::string();
}

}  // namespace vux_test
#endif
