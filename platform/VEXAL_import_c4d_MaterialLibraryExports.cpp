#include "VEXAL_import_c4d_MaterialLibraryExports.h"

#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "host/HostFolders.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

MaterialLibraryBindingBase::MaterialLibraryBindingBase(const SceneModel* scene, const ImportOptions* options,
                                                       const HostPath& path)
    : scene(scene), options(options), libraryPath(path) {
  ConsolePrint("Dll path: %s", libraryPath.text.c_str());
}

bool CheckMaterialLibraryPath(const HostPath& libraryPath) {
  if (libraryPath.text.empty()) {
    ConsolePrint("Error: Dll Location is empty");
    return false;
  }
  if (!HostPathIsFile(libraryPath)) {
    ConsolePrint("Error: Dll file not exist");
    return false;
  }
  return true;
}

bool CallCreateMelangeMaterialFile(CreateMelangeMaterialFileFunction create, const SceneModel& scene,
                                   const ImportOptions& options, const HostPath& materialFile,
                                   const HostPath& textureFolder, double unitScale, int32_t unit) {
  const CStringHolder file(HostPathToString(materialFile));
  const CStringHolder textures(HostPathToString(textureFolder));
  // A text that could not be copied must not reach the library as an empty path.
  const bool converted = (file.copy || IsEmptyString(file.text)) && (textures.copy || IsEmptyString(textures.text));
  // The reader allocates no table for a scene without material records, and the
  // library takes a null array for a failure: no records is a valid address, count 0.
  const MaterialRecord none{};
  const MaterialRecord* records = scene.materialCount > 0 ? scene.materials.data() : &none;
  const int32_t written = converted ? create(file.CStr(), textures.CStr(), records, scene.materialCount,
                                             options.lengthScale, unitScale, unit)
                                    : 0;
  if (written == 0) {
    ConsolePrint("Vexal failed to Create Melange Materials");
    return false;
  }
  return true;
}
