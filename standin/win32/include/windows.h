// The Windows loader calls that the plug-in's Windows binding of the material library
// uses, for a build that runs where the Windows loader is not: LoadLibraryA and
// LoadLibraryW, GetProcAddress, GetLastError (with SetLastError) and FreeLibrary over the
// system's own dynamic loader, and the UTF-8 to UTF-16 conversion of a path
// (MultiByteToWideChar). What a caller sees is what Windows does:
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
using UINT = unsigned int;
// UTF-16 code units, one per wchar_t (wider here than on Windows, holding the same values).
using WCHAR = wchar_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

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
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;   // malformed UTF-8 or UTF-16

// Text conversion: only UTF-8 is known here.
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;

// The path is 8-bit text handed to the loader as it stands (a UTF-8 path stays UTF-8).
HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
// The path in UTF-16 (NUL-terminated), loaded as LoadLibraryA loads its UTF-8 form.
HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);
// UTF-8 to UTF-16 as Windows converts: `bytes` -1 takes the text with its NUL (which the
// count then includes); `units` 0 asks for the count alone. 0 on failure, with
// ERROR_NO_UNICODE_TRANSLATION for malformed UTF-8 under MB_ERR_INVALID_CHARS (else each
// malformed part gives U+FFFD), ERROR_INSUFFICIENT_BUFFER, or ERROR_INVALID_PARAMETER.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide, int units);
// Looks an export up by name; null with ERROR_PROC_NOT_FOUND when it is missing.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
// Drops one load of the module; TRUE on success.
BOOL WINAPI FreeLibrary(HMODULE module);
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD code);
