// The Windows binding of the material library: for one material file it loads the
// library from the folder "melange" beside the plug-in, checks its three version
// exports (262, 1944, 64), hands CreateMelangeMaterialFile the scene's material records
// exactly as the reader holds them, and frees the library when the binding is deleted.
// Every failure prints one console line and gives false; the caller goes on without the
// library's materials. The library path reaches the loader in UTF-16 (LoadLibraryW), so
// that a plug-in folder below a user folder such as "Jürgen" loads as any other.
//
// The library file is "VEXAL_melange_v<N>_vc17_x64" with the platform's shared-library
// suffix (".dll" on Windows; where the binding runs over the stand-in loader, that
// system's suffix).
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_MaterialLibraryExports.h"
#include "host/HostString.h"

struct SceneModel;
class ImportOptions;

namespace WinBinding {

class MaterialLibraryBinding : public MaterialLibraryBindingBase {
 public:
  // Builds the library path and prints "Dll path: <path>"; loads nothing.
  MaterialLibraryBinding(const SceneModel* scene, const ImportOptions* options, int32_t version);
  ~MaterialLibraryBinding() { UnloadMaterialLibrary(); }

  // True when the path checks pass and the library is loaded, by this call or an
  // earlier one (which is not repeated).
  bool LoadMaterialLibrary();
  // True when the library reports that it wrote the file at `materialFile`, with the
  // textures in `textureFolder`.
  bool CreateMaterialsThroughLibrary(const HostPath& materialFile, const HostPath& textureFolder, double unitScale,
                                     int32_t unit);
  // Frees the library when it is loaded; the binding then holds nothing of it.
  void UnloadMaterialLibrary();
};

}  // namespace WinBinding
