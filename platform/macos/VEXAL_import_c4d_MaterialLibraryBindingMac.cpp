#include "VEXAL_import_c4d_MaterialLibraryBindingMac.h"

#include <dlfcn.h>

#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "VEXAL_import_c4d_MaterialLibraryExports.h"
#if defined(__ELF__)
#include "vexc4d_ElfFileCheck.h"
#endif
#include "host/HostCore.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace MacBinding {

namespace {

// The loader's text for the last failure, empty when it has none.
const char* LoaderError() {
  const char* text = ::dlerror();
  return text ? text : "";
}

// Looks an export up; a stale loader error is cleared first, so that a missing
// symbol is told by the null result and the text read after it is this look-up's own.
void* Export(void* library, const char* name) {
  ::dlerror();
  return ::dlsym(library, name);
}

// "<plug-in folder>/melange/VEXAL_melange_v<N><suffix>", native as the plug-in's folder.
HostPath LibraryPathOf(int32_t version) {
  const HostString folder = HostPathToString(HostGetPluginFolder()) + StringFromText("/") + StringFromText("melange");
  const HostString fileName =
      StringFromText("VEXAL_melange_v") + NumberToString(version) + StringFromText(kMaterialLibrarySuffix);
  return HostPathFromString(folder + StringFromText("/") + fileName, HostPathSpelling::Native);
}

}  // namespace

MaterialLibraryBinding::MaterialLibraryBinding(const SceneModel* scene, const ImportOptions* options, int32_t version)
    : MaterialLibraryBindingBase(scene, options, LibraryPathOf(version)) {}

bool MaterialLibraryBinding::LoadMaterialLibrary() {
  if (!CheckMaterialLibraryPath(LibraryPath())) return false;
  if (library) return true;

  // An empty or null path would open the host program itself.
  const CStringHolder path(HostPathToString(LibraryPath()));
  if (!path.copy) {
    ConsolePrint("Vexal failed to load Dylib: [%s]", "the path cannot be converted");
    return false;
  }
#if defined(__ELF__)
  // The ELF loader maps a cut file's segments unchecked and faults reading them.
  if (const ElfFileCheck check = CheckElfFile(path.CStr()); check != ElfFileCheck::Loadable) {
    ConsolePrint("Vexal failed to load Dylib: [%s: %s]", path.CStr(), ElfFileCheckText(check));
    return false;
  }
#endif

  // Every symbol is bound now, so a library that needs one the process lacks fails
  // here and not, ending the host, at its first call. An error text left by an earlier,
  // unrelated loader call is cleared first, so the one read after is this load's own.
  ::dlerror();
  library = ::dlopen(path.CStr(), RTLD_NOW);
  const char* error = ::dlerror();
  if (!library || error) {
    ConsolePrint("Vexal failed to load Dylib: [%s]", error ? error : "");
    return false;
  }
  ConsolePrint("Dylib loaded: %s", LibraryPath().text.c_str());
  return true;
}

bool MaterialLibraryBinding::CreateMaterialsThroughLibrary(const HostPath& materialFile, const HostPath& textureFolder,
                                                           double unitScale, int32_t unit) {
  if (!LoadMaterialLibrary()) return false;

  const auto dllVersion = reinterpret_cast<GetDllVersionFunction>(Export(library, kMelangeGetDllVersionName));
  if (!dllVersion) {
    ConsolePrint("Vexal failed to get dll version: [%s]", LoaderError());
    return false;
  }
  if (dllVersion() != kMelangeDllVersion) {
    ConsolePrint("Different DLL version");
    return false;
  }
  const auto create = reinterpret_cast<CreateMelangeMaterialFileFunction>(Export(library, kMelangeCreateMaterialFileName));
  // Nothing of the binding's own is printed here: the exchange says "failed".
  if (!create) return false;
  return CallCreate(create, materialFile, textureFolder, unitScale, unit);
}

void MaterialLibraryBinding::UnloadMaterialLibrary() {
  if (library) ::dlclose(library);
  Forget();
}

}  // namespace MacBinding
