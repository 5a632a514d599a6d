#include "VEXAL_import_c4d_Melange.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "VEXAL_import_c4d_SceneRecords.h"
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
constexpr int32_t LOAD_DOCUMENT_FLAGS = 2;
// The library's main and grass materials; nothing else of its document is taken over.
constexpr int32_t GRASS_MATERIAL_TYPE = 1028461;
// Random names of 64 bits meet a file only where one was put on purpose; a few
// further tries pass over such files.
constexpr int kNameAttempts = 8;
// An import's own files: the stem "Vexal-" and 16 hexadecimal digits, then ".c4d" for
// the material file (and whatever the library's save puts beside it, which begins so
// too) or ".lock" for the lock file that says the import still works with them.
constexpr const char* kOwnStem = "Vexal-";
constexpr size_t kOwnStemLength = 6 + 16;
constexpr const char* kOwnFileSuffix = ".c4d";
constexpr const char* kOwnLockSuffix = ".lock";
// The longest file name, in bytes, of the file systems the host runs on.
constexpr size_t kFileNameBytes = 255;

const char* RefusalReason(HostFolderPrivacy privacy) {
  switch (privacy) {
    case HOST_FOLDER_NOT_FOLDER: return "not a folder";
    case HOST_FOLDER_LINK: return "a link";
    case HOST_FOLDER_FOREIGN: return "not the user's";
    case HOST_FOLDER_OPEN: return "open to others";
    case HOST_FOLDER_EXPOSED: return "below a folder others can change:";
    default: return "";
  }
}

bool IsLibraryMaterial(const HostNode* node) {
  const int32_t type = HostNodeGetType(node);
  return HostNodeIsInstanceOf(node, HOST_BASE_MATERIAL) &&
         (type == HOST_MATERIAL_STANDARD || type == GRASS_MATERIAL_TYPE);
}

// The stem of an import's own file ("Vexal-" and its 16 digits), or empty for any
// other name.
std::string OwnStem(const std::string& name) {
  if (name.size() <= kOwnStemLength || name.compare(0, 6, kOwnStem) != 0 || name[kOwnStemLength] != '.') return {};
  for (size_t i = 6; i < kOwnStemLength; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return {};
  return name.substr(0, kOwnStemLength);
}

HostPath InFolder(const HostPath& folder, const std::string& name) {
  return HostPathJoin(folder, StringFromUtf8(name.c_str()));
}

// FNV-1a of the bytes: the same on every run and every platform.
uint64_t NameHash(const std::string& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

// The material file's name: the scene's stem, then `tail` ("_Vexal_Materials_v22.c4d").
// A stem too long for one file name is cut at a character and marked with a hash of the
// whole stem: each scene keeps one file under one name, which its next import replaces,
// and scenes whose long names begin alike keep theirs apart.
HostString MaterialFileName(const HostString& stem, const HostString& tail) {
  const HostString whole = stem + tail;
  if (whole.Utf8().size() <= kFileNameBytes) return whole;
  char mark[24];
  std::snprintf(mark, sizeof mark, "~%016" PRIx64, NameHash(stem.Utf8()));
  const size_t taken = tail.Utf8().size() + std::strlen(mark);
  const size_t room = kFileNameBytes - std::min(kFileNameBytes, taken);
  // Every character takes a byte at least.
  int32_t kept = static_cast<int32_t>(std::min<size_t>(room, static_cast<size_t>(stem.Length())));
  while (kept > 0 && HostStringSub(stem, 0, kept).Utf8().size() > room) --kept;
  return HostStringSub(stem, 0, kept) + StringFromText(mark) + tail;
}

// An import that was stopped leaves its files behind, its lock file held by nobody any
// more; nothing else will ever know their names. They are removed, the lock file last
// and while it is held, so that a running import's files are never touched. An import
// stopped by a signal removes its own file and lock file itself, but not what the
// library's save had beside the file then: such a file whose lock file is gone is left
// over too (a running import made its lock file before anything of its own). The own
// file without a lock file is one kept on purpose and stays.
void ReclaimLeftovers(const HostPath& folder) {
  try {
    std::vector<std::string> names;
    if (HostFolderBrowser* browser = HostFolderBrowseOpen(folder)) {
      HostPath name;
      while (HostFolderBrowseNext(browser, &name))
        if (!OwnStem(name.text).empty()) names.push_back(name.text);
      HostFolderBrowseClose(browser);
    }
    for (const std::string& lockName : names) {
      const std::string stem = OwnStem(lockName);
      if (lockName != stem + kOwnLockSuffix) continue;
      HostFileLock* lock = HostFileLockTake(InFolder(folder, lockName));
      if (!lock) continue;
      for (const std::string& name : names)
        if (name != lockName && OwnStem(name) == stem) HostFileDelete(InFolder(folder, name));
      HostFileLockRemove(lock);
    }
    for (const std::string& name : names) {
      const std::string stem = OwnStem(name);
      if (name != stem + kOwnLockSuffix && name != stem + kOwnFileSuffix &&
          !HostPathIsFile(InFolder(folder, stem + kOwnLockSuffix)))
        HostFileDelete(InFolder(folder, name));
    }
  } catch (const std::bad_alloc&) {
    // What is not reclaimed now is reclaimed by a later import.
  }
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

Melange::Melange(const BuildContext* context) : options(context->options), scene(context->scene), context_(context) {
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

// The folder is made where it is missing (only it, never a folder above). One that
// cannot be made, or that someone else could read (where the rule says so), plant into
// or redirect, is refused with a line that says why.
bool Melange::PrivateFolder(const HostPath& folder, HostFolderRule rule) const {
  HostString notMade = StringFromText(std::strerror(ENOENT));
  HostCreatePrivateFolder(folder, &notMade);
  HostPath exposedBy;
  const HostFolderPrivacy privacy = HostCheckPrivateFolder(folder, rule, &exposedBy);
  if (privacy == HOST_FOLDER_PRIVATE) return true;
  if (privacy == HOST_FOLDER_EXPOSED)
    ConsolePrint("Vexal refused temporary folder: [%s] %s [%s]", folder.text.c_str(), RefusalReason(privacy),
                 exposedBy.text.c_str());
  else if (privacy == HOST_FOLDER_ABSENT)
    ConsolePrintString(StringFromText("Vexal refused temporary folder: [") + HostPathToString(folder) +
                       StringFromText("] cannot be made: ") + notMade);
  else
    ConsolePrint("Vexal refused temporary folder: [%s] %s", folder.text.c_str(), RefusalReason(privacy));
  return false;
}

// A name of the import's own in the folder, held by its lock file: a name something
// already has is passed over. False when every try met one, or at once, with a line,
// when the folder takes no file at all.
bool Melange::TakeOwnFile(const HostPath& folder, MaterialFileGroup* group) const {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "%s%016" PRIx64, kOwnStem, namePart());
    const HostPath file = HostPathJoin(folder, StringFromText(stem) + StringFromText(kOwnFileSuffix));
    if (HostPathIsFile(file) || HostPathIsFolder(file)) continue;
    HostString notWritten;
    HostFileLock* lock =
        HostFileLockCreate(HostPathJoin(folder, StringFromText(stem) + StringFromText(kOwnLockSuffix)), &notWritten);
    if (!notWritten.IsNull()) {
      ConsolePrintString(StringFromText("Vexal refused temporary folder: [") + HostPathToString(folder) +
                         StringFromText("] cannot be written: ") + notWritten);
      return false;
    }
    if (!lock) continue;
    group->ownFile = file;
    group->lock = lock;
    // A run stopped while the import works removes the file with the lock file.
    HostHoldTemporaryFile(file);
    return true;
  }
  return false;
}

// The import is done with its own name: the file goes when `remove` says so (it is
// left where it was renamed or kept on purpose), then the lock file.
void Melange::ReleaseOwnFile(MaterialFileGroup* group, bool remove) {
  if (remove && !group->ownFile.text.empty()) HostFileDelete(group->ownFile);
  HostLetGoTemporaryFile(group->ownFile);
  group->ownFile = HostPath{};
  HostFileLockRemove(group->lock);
  group->lock = nullptr;
}

bool Melange::CreateMaterialFile() {
  // The host's folder may be looked into by others; nobody but the user may read the
  // exchange folder in it.
  const HostPath temp = HostGetFolder(HOST_FOLDER_TEMP);
  if (!PrivateFolder(temp, HOST_FOLDER_UNWRITABLE)) return false;
  const HostPath folder = HostPathJoin(temp, StringFromText("VexalTempFolder"));
  if (!PrivateFolder(folder, HOST_FOLDER_CLOSED)) return false;

  // The library converts lengths into the target document's unit.
  HostContainer* docSettings = HostDocumentGetSettings(context_->document, HOST_DOCUMENT_SETTINGS_KIND);
  const HostValue* unitValue = docSettings ? HostContainerGetValue(docSettings, HOST_DOCUMENT_UNITSCALE) : nullptr;
  const HostCustomData* unitData = unitValue ? HostValueGetCustomData(unitValue, HOST_CUSTOMDATA_UNITSCALE) : nullptr;
  double unitScale = 1.0;
  int32_t unit = HOST_UNIT_CM;
  if (!unitData || !HostUnitScaleGet(unitData, &unitScale, &unit)) return false;

  // Only the scene file's own suffix goes: my.house.VEXAL keeps "my.house".
  HostPath sceneName = HostPathGetFileName(options->sceneFile);
  HostPathClearSuffix(&sceneName);
  const HostString materialsPart = StringFromText("_Vexal_") + HostGetResourceString(IDS_MATERIAL_FILE);
  const HostString prefix = HostPathToString(sceneName) + materialsPart;

  ReclaimLeftovers(folder);
  bool anyWritten = false;
  for (int32_t i = 0; i < groupCount; ++i) {
    MaterialFileGroup& group = *groups[i];
    group.suffix = StringFromText("_v") + NumberToString(group.version);
    group.baseName = prefix;
    // The suffix is put on the composed name as text: setting it on the path would
    // cut the name at its last dot, which the scene's name may hold.
    group.file = HostPathJoin(
        folder, MaterialFileName(HostPathToString(sceneName), materialsPart + group.suffix + StringFromText(".c4d")));
    // One binding per file: the library is loaded for this file and freed right after.
    bool written = false;
    if (TakeOwnFile(folder, &group)) {
      auto* binding = new (std::nothrow) MaterialLibraryBinding(scene, options, group.version);
      if (binding) {
        written = binding->CreateMaterialsThroughLibrary(group.ownFile, context_->textureFolder, unitScale, unit);
        delete binding;
      }
      // Whatever a failed call left under the name is the call's own.
      if (!written) ReleaseOwnFile(&group, true);
    }
    ConsolePrint("CreateMaterialFile: %s", written ? "success" : "failed");
    group.written = written ? 1 : 0;
    anyWritten = anyWritten || group.written != 0;
  }
  return anyWritten;
}

// Exactly the file this import's library call wrote is loaded; then it takes the name
// the material file keeps, replacing an earlier import's. Where it cannot, it stays
// under its own name and a line says where and why.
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
    if (!group.ownFile.text.empty()) {
      HostString reason;
      if (HostPathIsFile(group.ownFile) && !HostRenameFile(group.ownFile, group.file, HostFileRole::MaterialFile, &reason))
        ConsolePrintString(StringFromText("Vexal kept material file under its own name: [") +
                           HostPathToString(group.ownFile) + StringFromText("] not renamed to [") +
                           HostPathToString(group.file) + StringFromText("] [") + reason + StringFromText("]"));
      ReleaseOwnFile(&group, false);
    }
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

bool Melange::HoldsMelangeMaterial(const HostString& name) {
  for (int32_t i = 0; i < groupCount; ++i) {
    const MaterialFileGroup& group = *groups[i];
    if (group.written && group.document && FindInGroup(group, name)) return true;
  }
  return false;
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
    if (groups[i]->lock) ReleaseOwnFile(groups[i], true);
    delete groups[i];
  }
  groupCount = 0;
  groups.FreeAll();
}
