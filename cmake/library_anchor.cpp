// The shared library is assembled from the subsystem archives; this file only
// gives the target a source of its own, and on Windows the DLL's entry point.
#ifdef _WIN32
#include <windows.h>

namespace __gnu_cxx {
void __freeres() noexcept;
}

// The C++ run time is linked into the DLL and keeps an emergency exception
// pool on the C heap that nothing frees: give it back when a host unloads
// the library, or every load and unload cycle keeps one more. At process
// exit (reserved not null) there is nothing to give back to.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
  return TRUE;
}
#endif
