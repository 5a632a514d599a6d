#include "VEXAL_import_c4d_Tags.h"

#include <new>
#include <utility>

#include "VEXAL_import_c4d_ImportOptions.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "host/HostBitmap.h"
#include "host/HostCore.h"
#include "host/HostData.h"
#include "vexc4d_String.h"

namespace {

// Container ids of the VexalTag's file texts.
constexpr int32_t TAG_VERSION_TEXT = 30102;
constexpr int32_t TAG_SCENE_FOLDER = 30104;
constexpr int32_t TAG_SCENE_NAME = 30106;
constexpr int32_t TAG_HEADER_TEXT2 = 30108;
// The texture folder the import used, as it resolved it: beside the texture folder
// setting (30304, the user's), and a path the document file keeps relative to itself.
constexpr int32_t TAG_TEXTURE_FOLDER_USED = 30305;

constexpr const char* kTagBanner = "Vexal importer for Cinema4D v2.62";
constexpr const char* kTagSecondLine = "Settings and source file of this import";

// One setting kept in the VexalTag. Enumerations are stored with an offset added;
// some rows are left out of a new tag and only take their default when read.
struct TagRow {
  int32_t id;
  int32_t offset = 0;
  bool inNewTag = true;
};

// Calls visit(row, field, default) for every setting the VexalTag keeps, in tag order;
// the default is the same field of `d`, the options as ImportOptions makes them. The
// origin is the run's, not a setting, but the tag keeps it among them.
template <class Options, class Origin, class Visit>
void ForEachTagSetting(Options& o, const ImportOptions& d, Origin& origin, Visit&& visit) {
  visit(TagRow{30202}, o.storyLevel, d.storyLevel);
  visit(TagRow{30203}, o.classLevel, d.classLevel);
  visit(TagRow{30204}, o.layerLevel, d.layerLevel);
  visit(TagRow{30206}, o.materialNulls, d.materialNulls);
  visit(TagRow{30207}, o.instances, d.instances);
  visit(TagRow{30208, 30290}, o.materialPlacement, d.materialPlacement);
  visit(TagRow{30209, 0, false}, o.elementLevel, d.elementLevel);
  visit(TagRow{30211, 0, false}, o.separator, d.separator);
  visit(TagRow{30212, 0, false}, o.blankAroundSeparator, d.blankAroundSeparator);
  visit(TagRow{30301}, o.materials, d.materials);
  visit(TagRow{30302, 30390}, o.textureProjection, d.textureProjection);
  visit(TagRow{30303}, o.textures, d.textures);
  visit(TagRow{30304}, o.textureFolder, d.textureFolder);
  visit(TagRow{30402}, o.lights, d.lights);
  visit(TagRow{30403}, o.cameras, d.cameras);
  visit(TagRow{30405}, o.fileNormals, d.fileNormals);
  visit(TagRow{30407}, o.phong, d.phong);
  visit(TagRow{30408}, o.phongAngle, d.phongAngle);
  visit(TagRow{30411}, o.useUvws, d.useUvws);
  visit(TagRow{30412}, o.uvScale, d.uvScale);
  visit(TagRow{30507}, o.scale, d.scale);
  visit(TagRow{30509}, o.useUnit, d.useUnit);
  visit(TagRow{30510}, o.unitValue, d.unitValue);
  visit(TagRow{30511, 30580}, o.unitIndex, d.unitIndex);
  visit(TagRow{30602}, o.optimise, d.optimise);
  visit(TagRow{30603}, o.optimisePolygons, d.optimisePolygons);
  visit(TagRow{30604}, o.optimiseUnusedPoints, d.optimiseUnusedPoints);
  visit(TagRow{30605}, o.optimisePoints, d.optimisePoints);
  visit(TagRow{30606}, o.optimiseTolerance, d.optimiseTolerance);
  visit(TagRow{30608}, o.untriangulate, d.untriangulate);
  visit(TagRow{30609}, o.untriangulateNgonEdges, d.untriangulateNgonEdges);
  visit(TagRow{30610}, o.untriangulateEvaluateAngle, d.untriangulateEvaluateAngle);
  visit(TagRow{30611}, o.untriangulateAngle, d.untriangulateAngle);
  visit(TagRow{30701}, o.undo, d.undo);
  visit(TagRow{30702}, o.sort, d.sort);
  visit(TagRow{30703}, o.sortEveryObject, d.sortEveryObject);
  visit(TagRow{30704}, o.relativeToOrigin, d.relativeToOrigin);
  visit(TagRow{30705}, origin.x, 0.0);
  visit(TagRow{30706}, origin.y, 0.0);
  visit(TagRow{30707}, origin.z, 0.0);
  visit(TagRow{30708}, o.removeEmptyOnUpdate, d.removeEmptyOnUpdate);
}

// Writes values into the tag's container, with the setter of each type.
struct TagWriter {
  HostContainer* c;
  void operator()(const TagRow& r, bool v, bool) const { HostContainerSetBool(c, r.id, v); }
  void operator()(const TagRow& r, int32_t v, int32_t) const { HostContainerSetInt(c, r.id, r.offset + v); }
  void operator()(const TagRow& r, double v, double) const { HostContainerSetFloat(c, r.id, v); }
  void operator()(const TagRow& r, const HostString& v, const HostString&) const { HostContainerSetString(c, r.id, v); }
  void operator()(const TagRow& r, const HostPath& v, const HostPath&) const { HostContainerSetPath(c, r.id, v); }
};

// The defaults of a new tag: the writer fed with each row's default, for the rows a
// new tag holds.
struct TagDefaultWriter {
  TagWriter write;
  template <class T, class D>
  void operator()(const TagRow& r, const T&, const D& def) const {
    if (r.inNewTag) write(r, def, def);
  }
};

// Reads every setting back; a missing id (or one of another type) gives the default.
struct TagReader {
  const HostContainer* c;
  void operator()(const TagRow& r, bool& v, bool def) const { v = HostContainerGetBool(c, r.id, def); }
  void operator()(const TagRow& r, int32_t& v, int32_t def) const {
    v = HostContainerGetInt(c, r.id, r.offset + def) - r.offset;
  }
  void operator()(const TagRow& r, double& v, double def) const { v = HostContainerGetFloat(c, r.id, def); }
  void operator()(const TagRow& r, HostString& v, const HostString& def) const {
    v = HostContainerGetString(c, r.id, def);
  }
  void operator()(const TagRow& r, HostPath& v, const HostPath& def) const {
    const HostValue* value = HostContainerGetValue(c, r.id);
    v = (value && value->Type() == HostValueType::Path) ? value->GetPath() : def;
  }
};

// An icon of the plug-in's "res" folder; null when it cannot be read.
HostBitmap* LoadPluginImage(const char* file) {
  HostBitmap* image = HostBitmapAlloc();
  const HostPath path = HostPathJoin(HostPathJoin(HostGetPluginFolder(), StringFromText("res")), StringFromText(file));
  if (image && HostBitmapInitFromFile(image, path, -1, 0)) return image;
  HostBitmapFree(image);
  return nullptr;
}

HostContainer* TagContainer(HostNode* node) { return node ? HostNodeGetDataContainer(node) : nullptr; }

// Registers one tag under the name of its resource string. The icon is the host's
// to load; a missing image does not stop the registration.
bool RegisterPluginTag(int32_t id, int32_t nameId, int32_t info, HostTagAllocator alloc, const char* description,
                       const char* icon) {
  const HostString name = HostGetResourceString(nameId);
  if (IsEmptyString(name)) return false;
  HostBitmap* image = icon ? LoadPluginImage(icon) : nullptr;
  const bool ok = HostRegisterTag(id, name, info, alloc, description, image, 0);
  HostBitmapFree(image);
  return ok;
}

template <class T>
HostTagData* AllocTag() {
  return new (std::nothrow) T();
}

}  // namespace

// --- node data ------------------------------------------------------------------------------

bool VexalTag::InitDefaults(HostNode* node) {
  HostContainer* c = TagContainer(node);
  if (!c) return false;
  const ImportOptions defaults;
  const HostVector origin;
  ForEachTagSetting(defaults, defaults, origin, TagDefaultWriter{TagWriter{c}});
  return true;
}

bool VexalTag::LoadDescription(HostNode*, HostDescription* description, int32_t* flags) {
  if (!HostDescriptionLoad(description, VEXAL_TAG_ID)) return false;
  if (description->Find(2)) HostDescriptionSetName(description, 2, StringFromText(kTagBanner));
  if (description->Find(3)) HostDescriptionSetName(description, 3, StringFromText(kTagSecondLine));
  if (flags) *flags |= HOST_DESCFLAG_LOADED;
  return true;
}

bool VexalTag::GetDEnabling(HostNode*, int32_t) { return false; }

int32_t NewNullTag::Execute(HostTag*, HostDocument*, HostObject*) { return 0; }

bool SortTag::InitDefaults(HostNode* node) {
  HostContainer* c = TagContainer(node);
  if (!c) return false;
  HostContainerSetBool(c, SORTTAG_KEEP_ORDER, true);
  return true;
}

bool SortTag::LoadDescription(HostNode*, HostDescription* description, int32_t* flags) {
  // Asked by the name string's id, as the tag always has been.
  if (!HostDescriptionLoad(description, 15002)) return false;
  if (flags) *flags |= HOST_DESCFLAG_LOADED;
  return true;
}

int32_t SortTag::Execute(HostTag*, HostDocument*, HostObject*) { return 0; }

int32_t UpdateTag::Execute(HostTag*, HostDocument*, HostObject*) { return 0; }

HostTagData* AllocVexalTag() { return AllocTag<VexalTag>(); }
HostTagData* AllocNewNullTag() { return AllocTag<NewNullTag>(); }
HostTagData* AllocSortTag() { return AllocTag<SortTag>(); }
HostTagData* AllocUpdateTag() { return AllocTag<UpdateTag>(); }

// --- registration ---------------------------------------------------------------------------

bool RegisterVexalTag() {
  return RegisterPluginTag(VEXAL_TAG_ID, 15000, 1, AllocVexalTag, "tvexaltag", "Vexal_tag.tif");
}
bool RegisterNewNullTag() {
  return RegisterPluginTag(NEWNULL_TAG_ID, 15001, 0x30000000, AllocNewNullTag, "tnewnulltag", nullptr);
}
bool RegisterSortTag() {
  return RegisterPluginTag(SORT_TAG_ID, 15002, 1, AllocSortTag, "tsorttag", "Vexal_nosort.tif");
}
bool RegisterUpdateTag() {
  return RegisterPluginTag(UPDATE_TAG_ID, 15003, 1, AllocUpdateTag, "tupdatetag", "Vexal_noupdate.tif");
}

// --- options ----------------------------------------------------------------------------------

bool StoreOptionsInTag(HostTag* tag, const ImportOptions* options, const SceneModel* scene, const HostVector& origin) {
  HostContainer* c = TagContainer(tag);
  if (!c || !options) return false;
  if (scene) HostContainerSetString(c, TAG_VERSION_TEXT, scene->versionText);
  HostContainerSetString(c, TAG_SCENE_FOLDER, HostPathToString(HostPathGetDirectory(options->sceneFile)));
  HostContainerSetString(c, TAG_SCENE_NAME, HostPathFileNameString(options->sceneFile));
  if (scene) HostContainerSetString(c, TAG_HEADER_TEXT2, scene->projectName);
  ForEachTagSetting(*options, ImportOptions{}, origin, TagWriter{c});
  return true;
}

bool RecordTextureFolder(HostTag* tag, const HostPath& folder) {
  HostContainer* c = TagContainer(tag);
  if (!c || folder.text.empty()) return false;
  HostContainerSetPath(c, TAG_TEXTURE_FOLDER_USED, folder);
  return true;
}

bool ApplyTagToOptions(HostTag* tag, ImportOptions* options) {
  const HostContainer* c = TagContainer(tag);
  if (!c || !options) return false;
  // The earlier import's origin is no setting: ReadImportOrigin gives it to an update.
  HostVector origin;
  ForEachTagSetting(*options, ImportOptions{}, origin, TagReader{c});
  return true;
}

ImportOrigin ReadImportOrigin(HostTag* tag) {
  ImportOrigin placed;
  ImportOptions options;
  ForEachTagSetting(options, ImportOptions{}, placed.origin, TagReader{TagContainer(tag)});
  placed.relative = options.relativeToOrigin;
  return placed;
}
