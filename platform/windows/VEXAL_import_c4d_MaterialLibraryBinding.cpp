#include "VEXAL_import_c4d_MaterialLibraryBinding.h"

#include <windows.h>

#include <memory>
#include <new>

#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "VEXAL_import_c4d_MaterialLibraryExports.h"
#include "host/HostCore.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace WinBinding {

namespace {

// FARPROC stands for every export; the cast goes through the generic function type.
template <class Function>
Function Export(void* library, const char* name) {
  using AnyFunction = void (*)();
  return reinterpret_cast<Function>(reinterpret_cast<AnyFunction>(GetProcAddress(static_cast<HMODULE>(library), name)));
}

// One version export: false, with its message, when it is missing or answers otherwise.
bool CheckVersionExport(void* library, const char* name, int32_t required, const char* missingMessage,
                        const char* differentMessage) {
  SetLastError(ERROR_SUCCESS);
  const auto query = Export<GetDllVersionFunction>(library, name);
  if (!query) {
    ConsolePrint(missingMessage, static_cast<int>(GetLastError()));
    return false;
  }
  if (query() != required) {
    ConsolePrint("%s", differentMessage);
    return false;
  }
  return true;
}

// Windows reads the bytes LoadLibraryA gets in the ANSI code page, where the UTF-8 form of
// a folder such as "Jürgen" names another folder; the path goes to the loader in UTF-16.
// A path that cannot be converted is a failed load, with the reason in the last error.
HMODULE LoadLibraryUtf8(const char* path) {
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (units <= 0) return nullptr;
  const std::unique_ptr<WCHAR[]> wide(new (std::nothrow) WCHAR[static_cast<size_t>(units)]);
  if (!wide) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.get(), units) != units) return nullptr;
  return LoadLibraryW(wide.get());
}

// "<plug-in folder>\melange\VEXAL_melange_v<N>_vc17_x64<suffix>". Windows spells it
// with '\', which separates on Windows and, in a build of this binding elsewhere, in the
// one spelling where '\' separates on every system.
HostPath LibraryPathOf(int32_t version) {
  const HostString text = HostPathToString(HostGetPluginFolder()) + StringFromText("\\") + StringFromText("melange") +
                          StringFromText("\\") + StringFromText("VEXAL_melange_v") + NumberToString(version) +
                          StringFromText("_vc17") + StringFromText("_x64") + StringFromText(kMaterialLibrarySuffix);
#ifdef _WIN32
  return HostPathFromString(text, HostPathSpelling::Native);
#else
  return HostPathFromString(text, HostPathSpelling::Scene);
#endif
}

}  // namespace

MaterialLibraryBinding::MaterialLibraryBinding(const SceneModel* scene, const ImportOptions* options, int32_t version)
    : MaterialLibraryBindingBase(scene, options, LibraryPathOf(version)) {}

bool MaterialLibraryBinding::LoadMaterialLibrary() {
  if (!CheckMaterialLibraryPath(LibraryPath())) return false;
  if (library) return true;

  // A code left over from an earlier call must not be reported as this load's.
  SetLastError(ERROR_SUCCESS);
  const CStringHolder path(HostPathToString(LibraryPath()));
  if (path.copy)
    library = LoadLibraryUtf8(path.copy);
  else
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);   // the text could not be copied; never load ""
  if (!library) {
    ConsolePrint("Vexal failed to load DLL: [%s] [%d]", LibraryPath().text.c_str(), static_cast<int>(GetLastError()));
    return false;
  }
  return true;
}

bool MaterialLibraryBinding::CreateMaterialsThroughLibrary(const HostPath& materialFile, const HostPath& textureFolder,
                                                           double unitScale, int32_t unit) {
  if (!LoadMaterialLibrary()) return false;
  if (!CheckVersionExport(library, kMelangeGetDllVersionName, kMelangeDllVersion, "Vexal failed to get dll version: [%d]",
                          "Different DLL version") ||
      !CheckVersionExport(library, kMelangeGetCompilerVersionName, kMelangeCompilerVersion,
                          "Vexal failed to get compiler version: [%d]", "Different Compiler version") ||
      !CheckVersionExport(library, kMelangeGetPlatformName, kMelangePlatform, "Vexal failed to get platform: [%d]",
                          "Different Platform version"))
    return false;

  SetLastError(ERROR_SUCCESS);
  const auto create = Export<CreateMelangeMaterialFileFunction>(library, kMelangeCreateMaterialFileName);
  if (!create) {
    ConsolePrint("Vexal failed to get Create Materials: [%d]", static_cast<int>(GetLastError()));
    return false;
  }
  return CallCreate(create, materialFile, textureFolder, unitScale, unit);
}

void MaterialLibraryBinding::UnloadMaterialLibrary() {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
  Forget();
}

}  // namespace WinBinding
