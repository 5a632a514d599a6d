// The material-file exchange of the Cinema 4D engine material mode: the material
// library writes the scene's materials into a document file, which is loaded and
// whose materials are taken over by name.
//
// The library is reached through the binding the build picks (the platform's own
// loader) and loaded from the folder "melange" beside the plug-in, once per file. When
// it writes nothing, no group answers a look-up and every material falls back to its
// internal definition.
//
// A folder of the exchange that is missing is made (never one above it); one that
// cannot be made or written is refused with a line that says why. A scene name too
// long for the material file's name is cut to fit and marked by a hash of the whole.
//
// The exchange is the user's and the import's own. The host's temporary folder must be
// the user's (never a link, nobody else's, written by nobody else), the exchange folder
// in it private (closed to others as well), and no folder above them changeable by
// others. The library writes a file of a name no other import uses ("Vexal-", a random
// part, ".c4d": short, so that it fits wherever the material file's name fits), which
// the import holds by a lock file of that name ending ".lock" while it works. Exactly
// that file is loaded, and only then it takes the name the material file keeps after
// the import; where that fails, a line says why and the file keeps its own name. The
// file and its lock file count as the run's temporary files meanwhile, so a run stopped
// by a signal removes them. Before an import writes, the files of imports that were
// stopped (their lock files held by nobody, or gone) are removed. Only materials of the
// kinds the library writes are taken over.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "VEXAL_import_c4d_BuildContext.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "host/HostContainerTraits.h"
#include "host/HostFolders.h"
#include "host/HostString.h"
#include "vexc4d_Vector.h"

struct SceneModel;
struct HostFileLock;
class HostDocument;
class HostMaterial;

struct MaterialFileGroup {
  int32_t version = 22;
  HostString suffix;     // "_v22"
  HostString baseName;
  HostPath file;          // where the material file stays after the import
  HostPath ownFile;       // this import's own name for it, written and loaded first
  HostFileLock* lock = nullptr;  // held while the import works with ownFile; owned
  int32_t written = 0;
  HostDocument* document = nullptr;   // owned
};

class Melange {
 public:
  // Writes into the context's document, with its resolved texture folder.
  explicit Melange(const BuildContext* context);
  ~Melange();
  Melange(const Melange&) = delete;
  Melange& operator=(const Melange&) = delete;

  bool CreateMaterialFile();
  bool LoadMaterialFiles();
  // A copy (not inserted) of the first material of that name, or null with a warning line.
  HostMaterial* FindMelangeMaterial(const HostString& name);
  // Whether a loaded material document holds a material of that name; says nothing.
  bool HoldsMelangeMaterial(const HostString& name);
  void ClearMaterialFiles();

  const ImportOptions* options;
  const SceneModel* scene;
  int32_t groupCount = 0;
  Vector<MaterialFileGroup*> groups;
  // The random part of the file names of this import's own; tests put in their own.
  uint64_t (*namePart)() = RandomNamePart;

  // 64 random bits (the clock's where no entropy source is) for the names of files an
  // import creates exclusively in a folder: this import's material file, the texture
  // files being written.
  static uint64_t RandomNamePart();

 private:
  const BuildContext* context_;

  bool PrivateFolder(const HostPath& folder, HostFolderRule rule) const;
  bool TakeOwnFile(const HostPath& folder, MaterialFileGroup* group) const;
  static void ReleaseOwnFile(MaterialFileGroup* group, bool remove);
  HostMaterial* FindInGroup(const MaterialFileGroup& group, const HostString& name);
  // First material of each name in a loaded document, made on its first look-up.
  std::unordered_map<const HostDocument*, std::unordered_map<std::u32string, HostMaterial*>> byName_;
};
