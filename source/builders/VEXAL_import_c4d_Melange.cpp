#include "VEXAL_import_c4d_Melange.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <random>

#include "VEXAL_import_c4d_Loader.h"
#include "host/HostCore.h"
#include "host/HostDocFile.h"
#include "host/HostFile.h"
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
// The library's main and grass materials; nothing else of its document is taken over.
constexpr int32_t GRASS_MATERIAL_TYPE = 1028461;
// Random names of 64 bits meet a file only where one was put on purpose; a few
// further tries pass over such files.
constexpr int NAME_ATTEMPTS = 8;

const char* RefusalReason(HostFolderPrivacy privacy) {
  switch (privacy) {
    case HOST_FOLDER_NOT_FOLDER: return "not a folder";
    case HOST_FOLDER_LINK: return "a link";
    case HOST_FOLDER_FOREIGN: return "not the user's";
    case HOST_FOLDER_OPEN: return "open to others";
    default: return "";
  }
}

bool IsLibraryMaterial(const HostNode* node) {
  const int32_t type = HostNodeGetType(node);
  return HostNodeIsInstanceOf(node, HOST_BASE_MATERIAL) &&
         (type == HOST_MATERIAL_STANDARD || type == GRASS_MATERIAL_TYPE);
}

}  // namespace

uint64_t Melange::RandomNamePart() {
  // Without a source of entropy the clock still tells imports and tries apart; the
  // exclusive create keeps a name that is taken anyway from being written through.
  try {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull;
  }
}

Melange::Melange(const BuildContext* context) : options(context->options), scene(context->scene), run(context) {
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

// A folder that cannot be made ends the exchange quietly; one that someone else could
// read, plant into or redirect is refused with a line that says why.
bool Melange::PrivateFolder(const HostPath& folder) const {
  const HostFolderPrivacy privacy = HostCheckPrivateFolder(folder);
  if (privacy == HOST_FOLDER_PRIVATE) return true;
  if (privacy != HOST_FOLDER_ABSENT)
    ConsolePrint("Vexal refused temporary folder: [%s] %s", folder.text.c_str(), RefusalReason(privacy));
  return false;
}

// A name of the import's own beside the material file: its base, a random part and
// the suffix. A name something already has is passed over; empty when every try met one.
HostPath Melange::UnusedFile(const HostPath& folder, const HostString& base) const {
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    char part[24];
    std::snprintf(part, sizeof part, "-%016" PRIx64 ".c4d", namePart());
    const HostPath file = HostPathJoin(folder, base + StringFromText(part));
    if (!HostPathIsFile(file) && !HostPathIsFolder(file)) return file;
  }
  return HostPath{};
}

bool Melange::CreateMaterialFile() {
  const HostPath temp = HostGetFolder(HOST_FOLDER_TEMP);
  if (!PrivateFolder(temp)) return false;
  const HostPath folder = HostPathJoin(temp, StringFromText("VexalTempFolder"));
  HostCreatePrivateFolder(folder);
  if (!PrivateFolder(folder)) return false;

  // The library converts lengths into the target document's unit.
  HostContainer* docSettings = HostDocumentGetSettings(run->document, DOCUMENT_SETTINGS_KIND);
  const HostValue* unitValue = docSettings ? HostContainerGetValue(docSettings, DOCUMENT_UNIT_SCALE) : nullptr;
  const HostCustomData* unitData = unitValue ? HostValueGetCustomData(unitValue, CUSTOMDATA_UNIT_SCALE) : nullptr;
  double unitScale = 1.0;
  int32_t unit = HOST_UNIT_CM;
  if (!unitData || !HostUnitScaleGet(unitData, &unitScale, &unit)) return false;

  // Only the scene file's own suffix goes: my.house.VEXAL keeps "my.house".
  HostPath sceneName = HostPathGetFileName(options->sceneFile);
  HostPathClearSuffix(&sceneName);
  const HostString prefix =
      HostPathToString(sceneName) + StringFromText("_Vexal_") + HostGetResourceString(IDS_MATERIAL_FILE);

  bool anyWritten = false;
  for (int32_t i = 0; i < groupCount; ++i) {
    MaterialFileGroup& group = *groups[i];
    group.suffix = StringFromText("_v") + NumberToString(group.version);
    group.baseName = prefix;
    // The suffix is put on the composed name as text: setting it on the path would
    // cut the name at its last dot, which the scene's name may hold.
    group.file = HostPathJoin(folder, prefix + group.suffix + StringFromText(".c4d"));
    group.ownFile = UnusedFile(folder, prefix + group.suffix);
    // One binding per file: the library is loaded for this file and freed right after.
    bool written = false;
    if (!group.ownFile.text.empty()) {
      auto* binding = new (std::nothrow) MaterialLibraryBinding(scene, options, group.version);
      if (binding) {
        written = binding->CreateMaterialsThroughLibrary(group.ownFile, run->textureFolder, unitScale, unit);
        delete binding;
      }
      // Whatever a failed call left under the name is the call's own.
      if (!written) HostFileDelete(group.ownFile);
    }
    ConsolePrint("CreateMaterialFile: %s", written ? "success" : "failed");
    group.written = written ? 1 : 0;
    anyWritten = anyWritten || group.written != 0;
  }
  return anyWritten;
}

// Exactly the file this import's library call wrote is loaded; then it takes the name
// the material file keeps, replacing an earlier import's.
bool Melange::LoadMaterialFiles() {
  bool anyLoaded = false;
  for (int32_t i = 0; i < groupCount; ++i) {
    MaterialFileGroup& group = *groups[i];
    if (!group.written) continue;
    if (group.document) {
      byName_.erase(group.document);
      HostFreeDocument(group.document);
      group.document = nullptr;
    }
    HostString error = StringFromText("no file");
    if (HostPathIsFile(group.ownFile))
      group.document = HostLoadDocument(group.ownFile, LOAD_DOCUMENT_FLAGS, HostCurrentThread(), &error, nullptr);
    if (!group.document)
      ConsolePrintString(StringFromText("Vexal failed to load material file: [") + HostPathToString(group.ownFile) +
                         StringFromText("] [") + error + StringFromText("]"));
    if (!HostRenameFile(group.ownFile, group.file)) HostFileDelete(group.ownFile);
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
      if (IsLibraryMaterial(m)) it->second.try_emplace(HostNodeGetName(m).Chars(), static_cast<HostMaterial*>(m));
  auto found = it->second.find(name.Chars());
  return found == it->second.end() ? nullptr : found->second;
}

void Melange::ClearMaterialFiles() {
  byName_.clear();
  for (int32_t i = 0; i < groups.Count(); ++i) {
    if (groups[i]->document) HostFreeDocument(groups[i]->document);
    // A file written but never loaded keeps no name of this import's own behind.
    if (!groups[i]->ownFile.text.empty()) HostFileDelete(groups[i]->ownFile);
    delete groups[i];
  }
  groupCount = 0;
  groups.FreeAll();
}
