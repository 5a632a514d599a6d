// The macOS binding of the material library: for one material file it loads the
// library "VEXAL_melange_v<N>" from the folder "melange" beside the plug-in with the
// system's dynamic loader, checks its interface version (262), hands
// CreateMelangeMaterialFile the scene's material records exactly as the reader holds
// them, and closes the library when the binding is destroyed. Every failure prints one
// console line and gives false; the caller goes on without the library's materials.
//
// The suffix of the library file is the platform's (".dylib" on macOS, ".so" where the
// same loader calls run elsewhere).
#pragma once

#include <cstdint>

#include "VEXAL_import_c4d_MaterialLibraryExports.h"
#include "host/HostString.h"

struct SceneModel;
class ImportOptions;

namespace MacBinding {

class MaterialLibraryBinding : public MaterialLibraryBindingBase {
 public:
  // Builds the library path and prints "Dll path: <path>"; touches no file.
  MaterialLibraryBinding(const SceneModel* scene, const ImportOptions* options, int32_t version);
  ~MaterialLibraryBinding() { UnloadMaterialLibrary(); }

  // True when the path checks pass and the library is loaded, by this call or an
  // earlier one (which is not repeated). The library is bound at once, all its symbols
  // resolved; where the loader maps ELF files, a file whose layout does not hold is
  // refused before the loader sees it. A damaged library gives false, never ends the host.
  bool LoadMaterialLibrary();
  // True when the library reports that it built the document at `materialFile`, with
  // the textures in `textureFolder`.
  bool CreateMaterialsThroughLibrary(const HostPath& materialFile, const HostPath& textureFolder, double unitScale,
                                     int32_t unit);
  // Closes the library when it is open; the binding then holds nothing of it.
  void UnloadMaterialLibrary();
};

}  // namespace MacBinding
