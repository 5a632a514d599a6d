// The system's loader as the run reaches it: every library the process loads by a path
// (a plug-in module, the material library a plug-in loads itself) is a file of the run
// from then on, so that no program's file ever goes there.
#include <dlfcn.h>

#include <cstring>

#include "programs/HostProgram.h"

extern "C" void* dlopen(const char* file, int mode) {
  using Open = void* (*)(const char*, int);
  static const Open system = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "dlopen"));
  void* handle = system ? system(file, mode) : nullptr;
  // A bare name is the loader's to find along its search path, never one of the user's.
  if (handle && file && std::strchr(file, '/')) {
    try {
      HostRunFileAt(file, "the library", HostRunUse::Loads);
    } catch (...) {
      // Out of memory: the library is loaded all the same, as the system's loader would.
    }
  }
  return handle;
}
