// The Windows loader calls over dlopen. A handle is the dlopen handle itself: dlopen
// already counts loads of one file and gives the same handle back, as Windows does.
#include <dlfcn.h>
#include <sys/stat.h>

#include <string>

#include "vexc4d_ElfFileCheck.h"
#include "windows.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

}  // namespace

DWORD WINAPI GetLastError() { return lastError; }

void WINAPI SetLastError(DWORD code) { lastError = code; }

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  if (!fileName || !*fileName) {
    lastError = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  std::string path(fileName);
  for (char& c : path)
    if (c == '\\') c = '/';
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    lastError = ERROR_MOD_NOT_FOUND;
    return nullptr;
  }
  // Windows refuses a cut or damaged module with an error; the ELF loader would fault.
  if (CheckElfFile(path.c_str()) != ElfFileCheck::Loadable) {
    lastError = ERROR_BAD_EXE_FORMAT;
    return nullptr;
  }
  // Windows resolves a module's imports when it loads it.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    lastError = ERROR_BAD_EXE_FORMAT;
    return nullptr;
  }
  return static_cast<HMODULE>(handle);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (!module) {
    lastError = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if (!procName) {
    lastError = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  void* symbol = ::dlsym(static_cast<void*>(module), procName);
  if (!symbol) {
    lastError = ERROR_PROC_NOT_FOUND;
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  if (!module || ::dlclose(static_cast<void*>(module)) != 0) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  return TRUE;
}
