#include "VEXAL_import_c4d_Melange.h"

#include <new>

#include "VEXAL_import_c4d_Loader.h"
#include "host/HostCore.h"
#include "host/HostDocFile.h"
#include "host/HostFolders.h"
#include "host/HostHost.h"
#include "host/HostObjects.h"
#include "host/HostUnitScale.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

// The build picks the binding of the platform's own loader.
#if VEXAL_WINDOWS_BINDING
#include "VEXAL_import_c4d_MaterialLibraryBinding.h"
using MaterialLibraryBinding = WinBinding::MaterialLibraryBinding;
#else
#include "VEXAL_import_c4d_MaterialLibraryBindingMac.h"
using MaterialLibraryBinding = MacBinding::MaterialLibraryBinding;
#endif

namespace {

constexpr int32_t MATERIAL_LIBRARY_VERSION = 22;
constexpr int32_t IDS_MATERIAL_FILE = 42000;
constexpr int32_t DOCUMENT_SETTINGS_KIND = 2;
constexpr int32_t DOCUMENT_UNIT_SCALE = 2117;
constexpr int32_t CUSTOMDATA_UNIT_SCALE = 200000275;
constexpr int32_t LOAD_DOCUMENT_FLAGS = 2;

}  // namespace

Melange::Melange(const SceneModel* scene, ImportOptions* options) : options(options), scene(scene) {
  // One material file per import, written by the library of version 22.
  auto* group = new (std::nothrow) MaterialFileGroup();
  if (!group) return;
  group->version = MATERIAL_LIBRARY_VERSION;
  if (groups.Append(group))
    groupCount = 1;
  else
    delete group;
}

Melange::~Melange() { ClearMaterialFiles(); }

bool Melange::CreateMaterialFile() {
  const HostPath folder = HostPathJoin(HostGetFolder(HOST_FOLDER_TEMP), StringFromText("VexalTempFolder"));
  if (!HostPathIsFolder(folder) && !HostCreateFolder(folder)) return false;

  // The library converts lengths into the target document's unit.
  HostContainer* docSettings = HostDocumentGetSettings(options->targetDocument, DOCUMENT_SETTINGS_KIND);
  const HostValue* unitValue = docSettings ? HostContainerGetValue(docSettings, DOCUMENT_UNIT_SCALE) : nullptr;
  const HostCustomData* unitData = unitValue ? HostValueGetCustomData(unitValue, CUSTOMDATA_UNIT_SCALE) : nullptr;
  double unitScale = 1.0;
  int32_t unit = HOST_UNIT_CM;
  if (!unitData || !HostUnitScaleGet(unitData, &unitScale, &unit)) return false;

  HostPath sceneName = HostPathGetFileName(options->sceneFile);
  HostPathClearSuffix(&sceneName);
  const HostString prefix =
      HostPathToString(sceneName) + StringFromText("_Vexal_") + HostGetResourceString(IDS_MATERIAL_FILE);

  bool anyWritten = false;
  for (int32_t i = 0; i < groupCount; ++i) {
    MaterialFileGroup& group = *groups[i];
    group.suffix = StringFromText("_v") + NumberToString(group.version);
    group.baseName = prefix;
    group.file = HostPathJoin(folder, prefix + group.suffix);
    HostPathSetSuffix(&group.file, "c4d");
    // One binding per file: the library is loaded for this file and freed right after.
    auto* binding = new (std::nothrow) MaterialLibraryBinding(scene, options, group.version);
    bool written = false;
    if (binding) {
      written = binding->CreateMaterialsThroughLibrary(group.file, unitScale, unit);
      delete binding;
    }
    ConsolePrint("CreateMaterialFile: %s", written ? "success" : "failed");
    group.written = written ? 1 : 0;
    anyWritten = anyWritten || group.written != 0;
  }
  return anyWritten;
}

bool Melange::LoadMaterialFiles() {
  bool anyLoaded = false;
  for (int32_t i = 0; i < groupCount; ++i) {
    MaterialFileGroup& group = *groups[i];
    if (!group.written || !HostPathIsFile(group.file)) continue;
    if (group.document) {
      byName_.erase(group.document);
      HostFreeDocument(group.document);
    }
    group.document = HostLoadDocument(group.file, LOAD_DOCUMENT_FLAGS, HostCurrentThread(), nullptr, nullptr);
    anyLoaded = anyLoaded || group.document != nullptr;
  }
  return anyLoaded;
}

HostMaterial* Melange::FindMelangeMaterial(const HostString& name) {
  for (int32_t i = 0; i < groupCount; ++i) {
    MaterialFileGroup& group = *groups[i];
    if (!group.written || !group.document) continue;
    if (HostMaterial* found = FindInGroup(group, name))
      return static_cast<HostMaterial*>(HostNodeClone(found, 0));
  }
  ConsolePrintString(StringFromText("Warning: Material Idx ") + name + StringFromText(" not found in melange materials"));
  return nullptr;
}

HostMaterial* Melange::FindInGroup(const MaterialFileGroup& group, const HostString& name) {
  // The loaded documents never change, so one pass over each gives every name.
  auto [it, made] = byName_.try_emplace(group.document);
  if (made)
    for (HostNode* m = HostDocumentGetFirstMaterial(group.document); m; m = HostNodeGetNext(m))
      it->second.try_emplace(HostNodeGetName(m).Chars(), static_cast<HostMaterial*>(m));
  auto found = it->second.find(name.Chars());
  return found == it->second.end() ? nullptr : found->second;
}

void Melange::ClearMaterialFiles() {
  byName_.clear();
  for (int32_t i = 0; i < groups.Count(); ++i) {
    if (groups[i]->document) HostFreeDocument(groups[i]->document);
    delete groups[i];
  }
  groupCount = 0;
  groups.FreeAll();
}
