// A material library for the binding tests: the four exports, each answer chosen when it
// is built (FAKE_DLL_VERSION, FAKE_COMPILER_VERSION, FAKE_PLATFORM, FAKE_CREATE_RESULT),
// an export left out with FAKE_WITHOUT_DLL_VERSION, FAKE_WITHOUT_COMPILER_VERSION or
// FAKE_WITHOUT_CREATE; with FAKE_CALLS_MISSING_SYMBOL it first calls a function that no
// library defines; with FAKE_THREAD_LOCAL it keeps a thread-local counter.
// CreateMelangeMaterialFile tells that it was called by writing what it was given to
// "<c4dPath>.call"; when FAKE_LIBRARY_DOCUMENT names a file, it copies that
// file to c4dPath as the document it writes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "VEXAL_import_c4d_MaterialRecordLayout.h"

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#ifndef FAKE_WITHOUT_DLL_VERSION
FAKE_EXPORT int32_t GetDllVersion() { return FAKE_DLL_VERSION; }
#endif

#ifndef FAKE_WITHOUT_COMPILER_VERSION
FAKE_EXPORT int32_t GetCompilerVersion() { return FAKE_COMPILER_VERSION; }
#endif

FAKE_EXPORT int32_t GetPlatform() { return FAKE_PLATFORM; }

#ifdef FAKE_CALLS_MISSING_SYMBOL
extern "C" int32_t VexalFakeMissingSymbol();
#endif

#ifdef FAKE_THREAD_LOCAL
// A thread-local counter with a start value: the library has a thread-local template.
thread_local int32_t fakeCalls = 1;
#endif

#ifndef FAKE_WITHOUT_CREATE
FAKE_EXPORT int32_t CreateMelangeMaterialFile(const char* c4dPath, const char* textureFolder,
                                              const MaterialRecord* records, int32_t count, double lengthScale,
                                              double docUnitScale, int32_t docUnit) {
  if (!c4dPath) return 0;
#ifdef FAKE_THREAD_LOCAL
  if (fakeCalls++ == 0) return 0;
#endif
#ifdef FAKE_CALLS_MISSING_SYMBOL
  if (VexalFakeMissingSymbol() == 0) return 0;
#endif
  std::ofstream call(std::string(c4dPath) + ".call");
  call << "textures=" << (textureFolder ? textureFolder : "(null)") << "\n"
       << "count=" << count << "\n"
       << "lengthScale=" << lengthScale << "\n"
       << "unitScale=" << docUnitScale << "\n"
       << "unit=" << docUnit << "\n";
  for (int32_t i = 0; records && i < count; ++i)
    call << "record=" << records[i].name << " " << records[i].validCount << "\n";
  if (const char* document = std::getenv("FAKE_LIBRARY_DOCUMENT")) {
    std::ifstream in(document, std::ios::binary);
    std::ofstream(c4dPath, std::ios::binary) << in.rdbuf();
  }
  return FAKE_CREATE_RESULT;
}
#endif
