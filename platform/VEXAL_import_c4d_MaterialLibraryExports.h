// What both bindings of the material library share beyond the library's own interface
// (VEXAL_melange_Interface.h: the exports' names, types and version values): the suffix
// of its file on this platform, what a binding holds, the checks of its path, and the
// one call of CreateMelangeMaterialFile with the scene's records.
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_MaterialRecordLayout.h"
#include "VEXAL_melange_Interface.h"
#include "host/HostString.h"

struct SceneModel;
class ImportOptions;

// The shared-library suffix of the platform the plug-in is built for.
#if defined(_WIN32)
inline constexpr const char* kMaterialLibrarySuffix = ".dll";
#elif defined(__APPLE__)
inline constexpr const char* kMaterialLibrarySuffix = ".dylib";
#else
inline constexpr const char* kMaterialLibrarySuffix = ".so";
#endif

// The checks both bindings make before loading: false, after "Error: Dll Location is
// empty" or "Error: Dll file not exist", when the path is empty or names no file.
bool CheckMaterialLibraryPath(const HostPath& libraryPath);

// Hands `create` the material file path and the resolved texture folder as UTF-8 texts made for
// this call, the reader's material records as read with their count, the import's length
// scale and the target document's unit scale and unit. False, after "Vexal failed to
// Create Melange Materials", when the library answers 0 (or a path cannot be converted).
bool CallCreateMelangeMaterialFile(CreateMelangeMaterialFileFunction create, const SceneModel& scene,
                                   const ImportOptions& options, const HostPath& materialFile,
                                   const HostPath& textureFolder, double unitScale, int32_t unit);

// What each binding holds: the scene and options it hands over, the library's path and,
// once loaded, the loader's handle. A binding adds its own loader: how it loads the
// library, looks its exports up and frees it.
class MaterialLibraryBindingBase {
 public:
  MaterialLibraryBindingBase(const MaterialLibraryBindingBase&) = delete;
  MaterialLibraryBindingBase& operator=(const MaterialLibraryBindingBase&) = delete;

  const HostPath& LibraryPath() const { return libraryPath; }
  void* Library() const { return library; }

 protected:
  // Keeps the library path, made from the plug-in's folder, and prints "Dll path:
  // <path>"; loads nothing.
  MaterialLibraryBindingBase(const SceneModel* scene, const ImportOptions* options, const HostPath& path);
  ~MaterialLibraryBindingBase() = default;

  // CallCreateMelangeMaterialFile with the binding's scene and options.
  bool CallCreate(CreateMelangeMaterialFileFunction create, const HostPath& materialFile,
                  const HostPath& textureFolder, double unitScale, int32_t unit) const {
    return CallCreateMelangeMaterialFile(create, *scene, *options, materialFile, textureFolder, unitScale, unit);
  }
  // After the binding has freed its library: it then holds nothing of it.
  void Forget() {
    library = nullptr;
    libraryPath = HostPath{};
  }

  void* library = nullptr;   // the loader's handle, null until loaded and after unloading

 private:
  const SceneModel* scene;
  const ImportOptions* options;
  HostPath libraryPath;
};
