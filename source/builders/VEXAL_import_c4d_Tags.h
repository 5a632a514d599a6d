// The plug-in's four tags. VexalTag sits on the root of every import and keeps its
// options and file information; SortTag keeps its object's children out of the
// Sorter; UpdateTag keeps the objects below it out of an update import; the hidden
// NewNullTag marks what an import created. Every value lives in the tag's container.
#pragma once

#include <cstdint>

#include "host/HostData.h"
#include "host/HostPlugins.h"

class ImportOptions;
struct SceneModel;

enum PluginTagId : int32_t {
  VEXAL_TAG_ID = 1027290,
  NEWNULL_TAG_ID = 1028593,
  SORT_TAG_ID = 1028663,
  UPDATE_TAG_ID = 1028680,
};
constexpr int32_t SORTTAG_KEEP_ORDER = 1000;
// Root tags of earlier importers: a Null that carries one is an earlier import too,
// and an update takes them off its root.
constexpr int32_t FOREIGN_ROOT_TAG_A = 1024180;
constexpr int32_t FOREIGN_ROOT_TAG_B = 465000404;

class VexalTag final : public HostTagData {
 public:
  bool InitDefaults(HostNode* node) override;
  bool LoadDescription(HostNode* node, HostDescription* description, int32_t* flags) override;
  bool GetDEnabling(HostNode* node, int32_t id) override;   // always false
};

class NewNullTag final : public HostTagData {
 public:
  int32_t Execute(HostTag* tag, HostDocument* doc, HostObject* op) override;
};

class SortTag final : public HostTagData {
 public:
  bool InitDefaults(HostNode* node) override;
  bool LoadDescription(HostNode* node, HostDescription* description, int32_t* flags) override;
  int32_t Execute(HostTag* tag, HostDocument* doc, HostObject* op) override;
};

class UpdateTag final : public HostTagData {
 public:
  int32_t Execute(HostTag* tag, HostDocument* doc, HostObject* op) override;
};

HostTagData* AllocVexalTag();
HostTagData* AllocNewNullTag();
HostTagData* AllocSortTag();
HostTagData* AllocUpdateTag();

bool RegisterVexalTag();
bool RegisterNewNullTag();
bool RegisterSortTag();
bool RegisterUpdateTag();

// Writes every row of the VexalTag table, with the run's origin among the options;
// false when the tag has no container.
bool StoreOptionsInTag(HostTag* tag, const ImportOptions* options, const SceneModel* scene, const HostVector& origin);
// Keeps the texture folder the import used (after any fall-back) in the tag, where the
// GLB save finds the folder the import's images lie in; false for no tag or no folder.
bool RecordTextureFolder(HostTag* tag, const HostPath& folder);
// The reverse for the options (not the file texts, not the origin); missing ids take
// the defaults.
bool ApplyTagToOptions(HostTag* tag, ImportOptions* options);

// Where the import that wrote the tag was placed: its origin, and whether it was placed
// relative to it. What the tag does not hold reads as zero and false.
struct ImportOrigin {
  HostVector origin;
  bool relative = false;
};
ImportOrigin ReadImportOrigin(HostTag* tag);
