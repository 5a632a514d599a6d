// The material library's exported interface, as the library defines it and as the
// plug-in's bindings look it up by name in the loaded file. Plain C linkage, no
// ordinals: the binding finds each function with the loader's symbol lookup.
//
// The records are the plug-in reader's MaterialRecord array exactly as read
// (VEXAL_import_c4d_MaterialRecordLayout.h); the library reads them during the call
// only and keeps no pointer.
#pragma once

#include <cstdint>

struct MaterialRecord;

// What the three version exports answer; a binding refuses a library that answers
// anything else.
constexpr int32_t kMelangeDllVersion = 262;        // the interface version (product 2.62)
constexpr int32_t kMelangeCompilerVersion = 1944;
constexpr int32_t kMelangePlatform = 64;

// The exported names, for the loader's symbol lookup.
constexpr const char* kMelangeGetDllVersionName = "GetDllVersion";
constexpr const char* kMelangeGetCompilerVersionName = "GetCompilerVersion";
constexpr const char* kMelangeGetPlatformName = "GetPlatform";
constexpr const char* kMelangeCreateMaterialFileName = "CreateMelangeMaterialFile";

extern "C" {

using GetDllVersionFunction = int32_t (*)();
using GetCompilerVersionFunction = int32_t (*)();
using GetPlatformFunction = int32_t (*)();
// c4dPath: UTF-8 path of the document to write; textureFolder: UTF-8 folder the
// records' texture names are resolved against; records: count consecutive records
// (null: nothing is written); lengthScale: factor for lengths and positions (a
// magnitude below 1e-6, or not finite, is refused); docUnitScale and docUnit: the
// target document's unit, copied into the material document.
// Returns 1 once the document is built and saved, 0 otherwise (nothing left behind).
using CreateMelangeMaterialFileFunction = int32_t (*)(const char* c4dPath, const char* textureFolder,
                                                      const MaterialRecord* records, int32_t count,
                                                      double lengthScale, double docUnitScale, int32_t docUnit);

int32_t GetDllVersion();
int32_t GetCompilerVersion();
int32_t GetPlatform();
int32_t CreateMelangeMaterialFile(const char* c4dPath, const char* textureFolder, const MaterialRecord* records,
                                  int32_t count, double lengthScale, double docUnitScale, int32_t docUnit);

}  // extern "C"
