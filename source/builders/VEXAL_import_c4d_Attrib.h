// Placement of every imported object: group Nulls found or made by name, target
// Nulls, layers, the plug-in's marker tags, update protection; and materials with
// their texture tags, texture files extracted from the scene file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VEXAL_import_c4d_BuildContext.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Melange.h"
#include "host/HostData.h"
#include "host/HostFolders.h"
#include "host/HostString.h"

struct SceneModel;
class HostNode;
class HostObject;
class HostMaterial;
struct MaterialTextureRecord;

// The host's grass tag, made on objects of a grass material where the host has it.
constexpr int32_t GRASS_TAG_ID = 1028463;
// The data entry of the host's target tag that links the object it looks at.
constexpr int32_t TARGETTAG_LINK = 1001;

enum MaterialMode : int32_t { kMaterialModePlain = 1, kMaterialModeInternal = 2, kMaterialModeC4d = 3 };

// What an embedded file is to the builder that asks for it, as the console calls it.
enum class EmbeddedFileKind { Texture, Photometric };

// Attrib: one run's material mode, material files and texture folder, and the operations
// that place every object (group Nulls, layers, marker tags) and give it its material.
// Works in the context's document with its options; the materials stage writes the
// resolved texture folder into the context, the one part of it Attrib writes.
class Attrib {
 public:
  explicit Attrib(BuildContext* context);
  ~Attrib();
  Attrib(const Attrib&) = delete;
  Attrib& operator=(const Attrib&) = delete;

  // --- group Nulls, layers and update protection ---
  HostObject* GetGroupNull(const HostString& name, HostObject* parent);
  HostObject* FindOrCreateNull(const HostString& name, HostObject* parent);
  HostObject* FindChildNull(const HostString& name, HostObject* parent);
  HostObject* GetGroupObjectOfType(const HostString& name, HostObject* parent, int32_t type, bool addNewNullTag);
  HostObject* CreateTargetNull(const HostString& name, HostObject* parent, const HostVector& position);
  bool IsProtectedFromUpdate(HostObject* object) const;
  bool HasUpdateTag(HostObject* object) const;
  int32_t AssignLayer(HostObject* object, const HostString& layerName);
  int32_t AddSortTag(HostObject* object, bool keepOrder);
  int32_t AddUpdateTag(HostObject* object);
  void HideObject(HostObject* object, bool editor, bool render);

  // --- materials and texture tags ---
  // Settles the texture folder's path, the material mode and, in the Cinema 4D mode of a
  // run that makes materials, where each material comes from; prints the mode and the folder.
  int32_t PrepareMaterials();
  int32_t AssignMaterial(HostObject* object, int32_t material);
  HostMaterial* GetOrCreateMaterial(int32_t material);
  int32_t AddTextureTag(HostObject* object, int32_t material, HostMaterial* hostMaterial);
  int32_t AddGrassTag(HostObject* object, HostMaterial* grassMaterial);
  // The scan of material k's parameter block: sizes, angle, grass; the image files it
  // names are extracted into the texture folder.
  bool ScanMaterialParameters(int32_t material);
  // Finds the embedded texture of that name and makes sure its file is in the
  // texture folder; *fileName receives the file name used there. `kind` names the file
  // in what the console says about writing it (the light builder's photometric file).
  bool ResolveTextureFile(const HostString& name, HostPath* fileName,
                          EmbeddedFileKind kind = EmbeddedFileKind::Texture);
  // The file-name part of a recorded path, the one name under which a file named by the
  // scene is written or looked for in the texture folder: nothing of its folders, drive or
  // stream names survives. Empty when nothing usable is left ("", ".", "..", a name
  // ending in a separator or holding a control character).
  static HostString TextureFileName(const HostString& path);
  // TextureFileName of a text the scene names a file by; a text that is more than a name
  // (a path, absolute or with "..", in either spelling) is said once in a line, which
  // names the file used in the texture folder.
  HostString SceneFileNameOf(const HostString& text, EmbeddedFileKind kind);
  // Whether a path in the texture folder is a link that leads to a file: one is never
  // taken, since it may lead anywhere, and that is said once in a line.
  bool RefusesLink(const HostPath& file);
  // Whether the texture folder can take files. The first call makes it, or, where it
  // cannot be made, makes the project's own "tex" and moves the texture folder there;
  // its answer holds for the run. Called only where a file is about to go into it.
  bool EnsureTextureFolder();
  // Removes the texture folders this run made and put nothing in, innermost first; the
  // destructor calls it, at the end of the run.
  void RemoveUnusedTextureFolders();
  bool SetMaterialTextures(HostMaterial* hostMaterial, int32_t material);
  bool SetMaterialChannelValues(HostMaterial* hostMaterial, int32_t material);

  // The mode PrepareMaterials chose (MaterialMode); tests of the builders set one without it.
  int32_t GetMaterialMode() const { return materialMode_; }
  void SetMaterialMode(int32_t mode) { materialMode_ = mode; }
  // The texture folder: as PrepareMaterials settled it, until the first file finds that it
  // cannot be made and it moves beside the project.
  const HostPath& TextureFolder() const { return context_->textureFolder; }
  Melange* MaterialFiles() const { return materialFiles_.get(); }
  // Whether the host has the grass tag plug-in.
  bool GrassAvailable() const { return grassAvailable_; }

 private:
  std::unique_ptr<Melange> materialFiles_;
  const SceneModel* scene_;
  const ImportOptions* options_;
  BuildContext* context_;
  int32_t materialMode_ = kMaterialModePlain;
  HostPath projectFolder_;
  bool projectIsDocumentFolder_ = false;
  // Untried: no file has gone into the texture folder yet, so nothing has been made.
  enum class FolderState : uint8_t { Untried, Usable, Unusable };
  FolderState textureFolderState_ = FolderState::Untried;
  // The folders this run made, each call's with the folder it was made for, in order.
  struct MadeFor {
    HostPath folder;
    std::vector<HostMadeFolder> made;
  };
  std::vector<MadeFor> madeTextureFolders_;
  bool textureFolderUsed_ = false;  // the document names a file in the texture folder
  // A new entry of madeTextureFolders_ for `folder`: what HostCreateFolderPath fills.
  std::vector<HostMadeFolder>& MadeFolders(const HostPath& folder);
  // The document names a file in the texture folder: it is kept. True.
  bool TextureFolderUsed();
  bool grassAvailable_ = false;

  // Look-ups by name among the children of one parent (or one document list) at a
  // constant cost each, answering the first match in child order as a walk from the
  // first child would. The import inserts new nodes first among their siblings, so
  // the index learns every insertion from the front of the list; a hit that no longer
  // holds (freed, moved, renamed) makes it start over.
  class ChildIndex {
   public:
    // byType: look-ups name a type as well (objects); otherwise any type matches
    // (layers, materials).
    explicit ChildIndex(bool byType = true) : byType_(byType) {}
    // `owner`: the parent as HostNodeGetParent reports it (null for a document list);
    // `first`: the list's first node now.
    HostNode* Find(const HostNode* owner, HostNode* first, int32_t type, const HostString& name);

   private:
    struct Entry {
      HostNode* node;
      uint64_t serial;
    };
    std::u32string Key(int32_t type, const HostString& name) const;
    void Rebuild(HostNode* first);
    void CatchUp(HostNode* first);
    std::unordered_map<std::u32string, Entry> first_;
    uint64_t firstSerial_ = 0;   // the list's first node when the index last saw it
    bool built_ = false;
    bool byType_;
  };

  HostDocument* Document() const;
  ChildIndex& ChildrenOf(HostObject* parent);
  HostNode* FindChild(HostObject* parent, int32_t type, const HostString& name);
  HostObject* MakeGroupObject(const HostString& name, HostObject* parent, int32_t type, bool addNewNullTag);
  HostMaterial* FindDocumentMaterial(const HostString& name);
  void InsertMaterial(HostMaterial* material);
  HostMaterial* FinishMaterial(HostMaterial* material);
  bool DefinitionsAsked() const;
  bool MaterialFilesAsked() const;
  bool MaterialFilesExtractTextures();
  bool TextureFileToWrite(const HostString& name);
  bool MakeTextureFolder();
  void SettleMaterialSources();
  void ScanParameters(int32_t material, bool extractTextures);
  // The file a C4D_SHIMAGE_FILE text of a block leads to: the one extracted for it, else
  // its name in the texture folder; empty when it leaves no name or a link has that name.
  HostPath ImageFileOf(const HostString& text);
  // Points each bitmap of a material taken from the material files at the file its
  // block's text led to: the library names the text's file name in the folder it was
  // given, which may not be the name it was extracted under, or may be a link.
  void PointImagesAtTheirFiles(HostNode* material, int32_t k);
  void SayOnce(const HostString& line);
  // What the texture folder holds under a path in it: a file of its own, a link to one,
  // or nothing to take.
  enum class InFolder : uint8_t { Nothing, File, Link };
  static InFolder LookInTextureFolder(const HostPath& file);
  void SayLink(const HostPath& file, const std::string& instead);
  void IndexTextureRecords();
  // The scene's image a text names: by its whole text, else (byLastName) by its last name.
  int32_t FindTextureRecord(const HostString& name, bool byLastName = true);
  // The file a text of folders and a name leads to below the texture folder, where it
  // stays there (no "..", drive, root or link on the way) and is a file; else empty.
  HostPath FileBelowTextureFolder(const HostString& text);
  MaterialTextureRecord* TextureRecordOf(int32_t material);
  double SizeFactor();

  std::unordered_map<const HostNode*, std::pair<uint64_t, ChildIndex>> childIndexes_;   // by parent, with its serial
  ChildIndex layerIndex_{false};
  ChildIndex materialIndex_{false};
  std::unordered_map<std::u32string, int32_t> texturesByPath_;       // upper-cased path: first record
  std::unordered_map<std::u32string, int32_t> texturesByFilePart_;
  std::unordered_map<std::u32string, int32_t> texturesByFileName_;   // upper-cased file name of the path
  std::vector<HostString> textureFiles_;  // per record: its file name in the texture folder (empty: none)
  bool texturesIndexed_ = false;
  // Per material whose block was scanned: each image it names, by the file name the
  // library's bitmap gives it, and the file it is pointed at instead (empty: none).
  struct NamedImage {
    std::u32string name;
    HostPath file;
  };
  std::unordered_map<int32_t, std::vector<NamedImage>> namedImages_;
  std::unordered_set<std::u32string> said_;  // the lines said once a run
};
