// The Windows loader calls that the plug-in's Windows binding of the material library
// uses, for a build that runs where the Windows loader is not: LoadLibraryA,
// GetProcAddress, GetLastError (with SetLastError) and FreeLibrary over the system's
// own dynamic loader. What a caller sees is what Windows does:
//  - a module is loaded once per process and counted: loading it again gives the same
//    handle, and it is unloaded when FreeLibrary has balanced every load;
//  - '\' and '/' both separate folders in a path;
//  - a failed call returns null (or FALSE) and leaves its reason in the calling thread's
//    last-error value; a call that succeeds leaves that value as it was, so a caller
//    clears it (SetLastError(0)) before a call whose error it wants to read alone.
#pragma once

#include <cstdint>

using BOOL = int;
using DWORD = uint32_t;
using HMODULE = struct Win32Module*;
using HINSTANCE = HMODULE;
using FARPROC = intptr_t (*)();
using LPCSTR = const char*;

#ifndef WINAPI
#define WINAPI
#endif
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Last-error codes the loader leaves.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;     // no file at the path
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;    // the module exports no such name
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;    // the file is no loadable module
constexpr DWORD ERROR_INVALID_PARAMETER = 87;  // a null path or name

// The path is 8-bit text handed to the loader as it stands (a UTF-8 path stays UTF-8).
HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
// Looks an export up by name; null with ERROR_PROC_NOT_FOUND when it is missing.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
// Drops one load of the module; TRUE on success.
BOOL WINAPI FreeLibrary(HMODULE module);
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD code);
