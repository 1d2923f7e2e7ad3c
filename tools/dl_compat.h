#pragma once
// dlopen, dlsym, dlclose and dlerror on every platform: the POSIX calls
// themselves, or on Windows the same calls over LoadLibrary, so that hosts and
// tests load the component alike.
#ifndef _WIN32
#include <dlfcn.h>
#else
#include <windows.h>

#include <string>

inline constexpr int RTLD_LAZY = 1;
inline constexpr int RTLD_NOW = 2;
inline constexpr int RTLD_LOCAL = 0;
inline constexpr int RTLD_GLOBAL = 0x100;
// Only a library that is loaded already, whose count then grows by one.
inline constexpr int RTLD_NOLOAD = 4;

namespace vux_dl {

inline std::string& lastError() {
  thread_local std::string text;
  return text;
}

inline bool failed(const char* what) {
  const DWORD code = GetLastError();
  char* message = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
  lastError() = std::string(what) + ": " + (message != nullptr ? message : "error") + " (" +
                std::to_string(code) + ")";
  if (message != nullptr) LocalFree(message);
  return false;
}

inline std::wstring widen(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

}  // namespace vux_dl

inline void* dlopen(const char* path, int mode) {
  const std::wstring wide = vux_dl::widen(path);
  HMODULE module = nullptr;
  if ((mode & RTLD_NOLOAD) != 0) {
    if (GetModuleHandleExW(0, wide.c_str(), &module) == 0) module = nullptr;
  } else {
    // Libraries the component needs are looked for beside it first.
    module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  if (module == nullptr) vux_dl::failed(path);
  return reinterpret_cast<void*>(module);
}

inline void* dlsym(void* handle, const char* name) {
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(handle), name);
  if (symbol == nullptr) vux_dl::failed(name);
  return reinterpret_cast<void*>(symbol);
}

inline int dlclose(void* handle) { return FreeLibrary(static_cast<HMODULE>(handle)) != 0 ? 0 : -1; }

inline const char* dlerror() {
  std::string& text = vux_dl::lastError();
  if (text.empty()) return nullptr;
  thread_local std::string reported;
  reported = std::move(text);
  text.clear();
  return reported.c_str();
}
#endif
