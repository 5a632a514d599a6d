// The DLL's entry point on Windows: the library keeps no state, so loading, unloading and
// thread events need nothing and always succeed.
#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
