// Placement of every imported object: group Nulls found or made by name, target
// Nulls, layers, the plug-in's marker tags, update protection; and materials with
// their texture tags, texture files extracted from the scene file.
#pragma once

#include <cstdint>
#include <memory>

#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_Melange.h"
#include "host/HostData.h"
#include "host/HostString.h"

class Loader;
class HostObject;
class HostMaterial;

enum MaterialMode : int32_t { MATERIAL_MODE_PLAIN = 1, MATERIAL_MODE_INTERNAL = 2, MATERIAL_MODE_C4D = 3 };

class Attrib {
 public:
  Attrib(Loader* scene, ImportOptions* settings);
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
  int32_t PrepareMaterials();
  int32_t AssignMaterial(HostObject* object, int32_t material);
  HostMaterial* GetOrCreateMaterial(int32_t material);
  int32_t AddTextureTag(HostObject* object, int32_t material, HostMaterial* hostMaterial);
  int32_t AddGrassTag(HostObject* object, HostMaterial* grassMaterial);
  bool ScanMaterialParameters(int32_t material);
  // Finds the embedded texture of that name and makes sure its file is in the
  // texture folder; *fileName receives the file name used there.
  bool ResolveTextureFile(const HostString& name, HostPath* fileName);
  bool EnsureTextureFolder();
  bool SetMaterialTextures(HostMaterial* hostMaterial, int32_t material);
  bool SetMaterialChannelValues(HostMaterial* hostMaterial, int32_t material);

  std::unique_ptr<Melange> materialFiles;
  Loader* scene;
  ImportOptions* settings;
  int32_t materialMode = MATERIAL_MODE_PLAIN;
  HostPath projectFolder;
  bool textureFolderChecked = false;
  bool textureFolderReady = false;
  bool grassAvailable = false;
};
