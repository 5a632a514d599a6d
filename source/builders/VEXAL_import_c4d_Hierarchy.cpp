#include "VEXAL_import_c4d_Hierarchy.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstddef>
#include <new>
#include <span>
#include <unordered_map>
#include <vector>

#include "VEXAL_import_c4d_Attrib.h"
#include "VEXAL_import_c4d_Light.h"
#include "VEXAL_import_c4d_Memory.h"
#include "VEXAL_import_c4d_Placement.h"
#include "VEXAL_import_c4d_Progress.h"
#include "VEXAL_import_c4d_Result.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostCore.h"
#include "host/HostObjects.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {

constexpr int32_t INSTANCE_LINK = 1001;   // data entry of an instance object: its base

// Every leaf frees the gathered list on its way out, whatever happened.
struct GatheredList {
  Memory* memory;
  ~GatheredList() { memory->FreeIntList(); }
};

}  // namespace

// The elements the grouping levels gather from: outside every instance group and with
// polygons. A leaf's filters pick one bucket, so each leaf visits only its own elements;
// without this every leaf would scan the whole element table. Buckets keep element
// order; by material they also hold the polygons of that material, each element's in
// its own list order, with where each element's run starts.
struct Hierarchy::Bucket {
  std::vector<int32_t> elements;
  std::vector<int32_t> starts;     // by material: the element's first entry in `polygons`
  std::vector<int32_t> polygons;   // by material only
};

struct Hierarchy::Buckets {
  struct Key {
    int32_t story, cls, layer, material;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const noexcept {
      uint64_t a = static_cast<uint32_t>(k.story) | (static_cast<uint64_t>(static_cast<uint32_t>(k.cls)) << 32);
      uint64_t b = static_cast<uint32_t>(k.layer) | (static_cast<uint64_t>(static_cast<uint32_t>(k.material)) << 32);
      uint64_t h = a * 0x9E3779B97F4A7C15ull;
      h ^= b + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
      return static_cast<size_t>(h ^ (h >> 31));
    }
  };
  using Map = std::unordered_map<Key, Bucket, KeyHash>;

  // Index by which filters are set: 1 story, 2 class, 4 layer, 8 material.
  Map maps[16];
  bool built[16] = {};
  // For the story, class and layer levels: under each combination of the other
  // filters, the records of the level that have a bucket, ascending. Indexed like the
  // maps (the level's own filter among those set), then by level.
  using Children = std::unordered_map<Key, std::vector<int32_t>, KeyHash>;
  Children children[16][3];
  bool childrenBuilt[16][3] = {};
};

namespace {

// The filter bit of the story, class and layer levels in a bucket mask.
constexpr int kLevelBit[3] = {1, 2, 4};

}  // namespace

Hierarchy::Hierarchy(const BuildContext* context)
    : context_(*context),
      scene_(context->scene),
      options_(context->options),
      attrib_(context->attrib),
      memory_(context->memory),
      light_(context->light) {
  assert(scene_ && options_ && attrib_ && memory_ && context->data);
  polygon_.reset(new (std::nothrow) Polygon(context));
}

Hierarchy::~Hierarchy() = default;

// --- entry -------------------------------------------------------------------------------

int32_t Hierarchy::BuildHierarchy() {
  if (!polygon_) return RESULT_OUT_OF_MEMORY;
  HostObject* root = context_.root;
  if (context_.originMoved) {
    HostVector p = HostObjectGetPosition(root);
    p.x += context_.origin.x - context_.previousOrigin.x;
    p.y += context_.origin.y - context_.previousOrigin.y;
    p.z += context_.origin.z - context_.previousOrigin.z;
    HostObjectSetPosition(root, p);
  }
  const int32_t result = options_->materialNulls
                             ? GroupByMaterial(root)
                             : GroupByLevel(NextLevel(Level::None), LevelScope{root, HostString(), false});
  buckets_.reset();   // only the grouping levels use them
  return result;
}

HostString Hierarchy::JoinGroupName(HostString parentName, HostString name) const {
  if (parentName.Length() == 0) return name;
  return parentName + options_->joiner + name;
}

HostString Hierarchy::LayerName(int32_t layer) const {
  return layer >= 0 ? scene_->layers[layer].name : HostString();
}

// The first enabled level below `after` (Level::None: the first one at all).
Hierarchy::Level Hierarchy::NextLevel(Level after) const {
  if (after == Level::None && options_->storyLevel) return Level::Story;
  if ((after == Level::None || after == Level::Story) && options_->classLevel) return Level::Class;
  if (after != Level::Layer && after != Level::Element && options_->layerLevel) return Level::Layer;
  if (after != Level::Element && options_->elementLevel) return Level::Element;
  return Level::None;
}

// No level below the material: the material's whole polygon list, in file order.
int32_t Hierarchy::BuildWholeMaterial(HostObject* parent, int32_t material) {
  const ShaderRecord& shader = scene_->shaders[material];
  GatheredList guard{memory_};
  int32_t result = memory_->AllocIntList(shader.polygonCounter);
  if (result != 0) return result;
  // Material Nulls come with the material lists, and a material without polygons has no Null.
  assert(memory_->ShaderPolygons(material));
  const int32_t* list = memory_->ShaderPolygons(material);
  int32_t corners = 0;
  for (int32_t i = 0; i < shader.polygonCounter; ++i) {
    const PolygonRecord& p = scene_->polygons[list[i]];
    if (context_.buildChosenGroups && scene_->elements[p.elementIndex].instanceGroup != -1) continue;
    memory_->AppendToIntList(list[i]);
    corners += p.cornerCount;
  }
  if (memory_->IntListCount() == 0) return 0;
  return CreateMesh(HostString(), HostString(), parent, corners, memory_->IntListCount(), -1, material, false);
}

// --- gathering ---------------------------------------------------------------------------

int32_t Hierarchy::BuildBuckets(int mask) {
  try {
    if (!buckets_) buckets_ = std::make_unique<Buckets>();
    if (buckets_->built[mask]) return 0;
    Buckets::Map& map = buckets_->maps[mask];
    for (int32_t e = 0; e < scene_->elementCount; ++e) {
      const ElementRecord& r = scene_->elements[e];
      if (r.instanceGroup != -1 || r.polygonCounter <= 0) continue;
      Buckets::Key key{(mask & 1) ? r.storyIndex : -1, (mask & 2) ? r.classIndex : -1,
                       (mask & 4) ? r.layerIndex : -1, -1};
      if (!(mask & 8)) {
        map[key].elements.push_back(e);
        continue;
      }
      // An element's polygons of one material mostly come in runs: look up per run.
      const int32_t* list = memory_->ElementPolygons(e);
      Bucket* bucket = nullptr;
      int32_t current = INT_MIN;
      for (int32_t i = 0; i < r.polygonCounter; ++i) {
        const int32_t m = scene_->polygons[list[i]].shaderIndex;
        if (m != current) {
          key.material = current = m;
          bucket = &map[key];
        }
        if (bucket->elements.empty() || bucket->elements.back() != e) {
          bucket->elements.push_back(e);
          bucket->starts.push_back(static_cast<int32_t>(bucket->polygons.size()));
        }
        bucket->polygons.push_back(list[i]);
      }
    }
    buckets_->built[mask] = true;
  } catch (const std::bad_alloc&) {
    if (buckets_) buckets_->maps[mask].clear();
    NoteAllocationError(0, __FILE__, __LINE__);
    return RESULT_OUT_OF_MEMORY;
  }
  return 0;
}

int32_t Hierarchy::FindBucket(int32_t story, int32_t cls, int32_t layer, int32_t material, const Bucket** out) {
  *out = nullptr;
  const int mask = (story >= 0 ? 1 : 0) | (cls >= 0 ? 2 : 0) | (layer >= 0 ? 4 : 0) | (material >= 0 ? 8 : 0);
  if (int32_t result = BuildBuckets(mask)) return result;
  const Buckets::Map& map = buckets_->maps[mask];
  auto it = map.find(Buckets::Key{story, cls, layer, material >= 0 ? material : -1});
  if (it != map.end()) *out = &it->second;
  return 0;
}

int32_t Hierarchy::FindChildren(Level level, int32_t story, int32_t cls, int32_t layer, int32_t material,
                                const std::vector<int32_t>** out) {
  *out = nullptr;
  const int at = static_cast<int>(level);
  assert(at >= 0 && at < 3);
  const int mask = (story >= 0 ? 1 : 0) | (cls >= 0 ? 2 : 0) | (layer >= 0 ? 4 : 0) | (material >= 0 ? 8 : 0) |
                   kLevelBit[at];
  if (int32_t result = BuildBuckets(mask)) return result;
  Buckets::Children& children = buckets_->children[mask][at];
  try {
    if (!buckets_->childrenBuilt[mask][at]) {
      for (const auto& [key, bucket] : buckets_->maps[mask]) {
        Buckets::Key parent = key;
        int32_t* own = at == 0 ? &parent.story : at == 1 ? &parent.cls : &parent.layer;
        const int32_t record = *own;
        *own = -1;
        children[parent].push_back(record);
      }
      for (auto& [parent, records] : children) std::sort(records.begin(), records.end());
      buckets_->childrenBuilt[mask][at] = true;
    }
  } catch (const std::bad_alloc&) {
    children.clear();
    NoteAllocationError(0, __FILE__, __LINE__);
    return RESULT_OUT_OF_MEMORY;
  }
  auto it = children.find(Buckets::Key{story, cls, layer, material >= 0 ? material : -1});
  if (it != children.end()) *out = &it->second;
  return 0;
}

int32_t Hierarchy::GatherPolygons(const int32_t* polygons, int32_t count, int32_t* corners) {
  *corners = 0;
  int32_t result = memory_->AllocIntList(count);
  if (result != 0) return result;
  for (int32_t i = 0; i < count; ++i) {
    memory_->AppendToIntList(polygons[i]);
    *corners += scene_->polygons[polygons[i]].cornerCount;
  }
  return 0;
}

int32_t Hierarchy::GatherBucket(const Bucket* bucket, int32_t* corners) {
  *corners = 0;
  if (bucket && !bucket->polygons.empty())
    return GatherPolygons(bucket->polygons.data(), static_cast<int32_t>(bucket->polygons.size()), corners);
  int64_t count = 0;
  if (bucket)
    for (int32_t e : bucket->elements) count += scene_->elements[e].polygonCounter;
  int32_t result = memory_->AllocIntList(static_cast<int32_t>(count));
  if (result != 0 || !bucket) return result;
  for (int32_t e : bucket->elements) {
    const ElementRecord& r = scene_->elements[e];
    const int32_t* list = memory_->ElementPolygons(e);
    for (int32_t i = 0; i < r.polygonCounter; ++i) memory_->AppendToIntList(list[i]);
    *corners += r.cornerCounter;
  }
  return 0;
}

int32_t Hierarchy::BuildLeaf(const Bucket* bucket, const HostString& name, const HostString& layerName,
                             HostObject* parent, const HostString* nullName, int32_t material,
                             const BuildingFacts& nullFacts, const BuildingFacts& facts) {
  GatheredList guard{memory_};
  int32_t corners = 0;
  int32_t result = GatherBucket(bucket, &corners);
  if (result != 0 || memory_->IntListCount() == 0) return result;
  if (nullName) {
    parent = attrib_->GetGroupNull(*nullName, parent);
    if (!parent) return RESULT_GROUP_NULL_FAILED;
    MarkBuildingFacts(parent, *scene_, nullFacts);
  }
  return CreateMesh(name, layerName, parent, corners, memory_->IntListCount(), -1, material, false, facts);
}

BuildingFacts Hierarchy::Unsaid(const LevelScope& scope) {
  return {scope.said.story >= 0 ? -1 : scope.story, scope.said.cls >= 0 ? -1 : scope.cls, -1};
}

BuildingFacts Hierarchy::ElementFacts(int32_t element, const BuildingFacts& said) const {
  const ElementRecord& r = scene_->elements[element];
  return {said.story >= 0 ? -1 : r.storyIndex, said.cls >= 0 ? -1 : r.classIndex, element};
}

// --- grouping levels ---------------------------------------------------------------------

int32_t Hierarchy::GroupByLevel(Level level, const LevelScope& scope) {
  const bool byMaterial = scope.material >= 0;
  if (level == Level::None) return byMaterial ? BuildWholeMaterial(scope.parent, scope.material) : BuildFlat();
  if (byMaterial && attrib_->IsProtectedFromUpdate(scope.parent)) return 0;
  if (level == Level::Element) return GroupByElement(scope);
  const Level next = NextLevel(level);
  if (level == Level::Story && !byMaterial) {
    // Every story with polygons, in file order.
    for (int32_t s = 0; s < scene_->storyCount; ++s) {
      ++visitedGroups_;
      if (scene_->stories[s].polygonCounter <= 0) continue;
      if (int32_t result = GroupRecord(level, next, s, scope)) return result;
    }
    return 0;
  }
  // Only the records that gather polygons here are walked: no Null is made that would
  // stay empty, and a level costs what the file holds rather than stories x classes.
  std::span<const int32_t> records;
  if (level == Level::Story) {
    assert(memory_->StoryShaderCounts().Built());
    records = memory_->StoryShaderCounts().Groups(scope.material);   // the stories holding the material
  } else {
    const std::vector<int32_t>* children = nullptr;
    int32_t result = FindChildren(level, scope.story, scope.cls, scope.layer, scope.material, &children);
    if (result != 0 || !children) return result;
    records = *children;
  }
  for (int32_t record : records) {
    ++visitedGroups_;
    if (int32_t result = GroupRecord(level, next, record, scope)) return result;
  }
  return 0;
}

int32_t Hierarchy::GroupRecord(Level level, Level next, int32_t record, const LevelScope& scope) {
  const bool byMaterial = scope.material >= 0;
  LevelScope inner = scope;
  const HostString* recordName = nullptr;
  HostString layerName;
  switch (level) {
    case Level::Story:
      inner.story = record;
      recordName = &scene_->stories[record].name;
      break;
    case Level::Class:
      assert(byMaterial ? memory_->ClassShaderCounts().Count(record, scope.material) > 0
                        : scene_->classes[record].polygonCounter > 0);
      inner.cls = record;
      recordName = &scene_->classes[record].name;
      break;
    case Level::Layer:
      assert(scene_->layers[record].polygonCounter > 0);
      inner.layer = record;
      recordName = &scene_->layers[record].name;
      layerName = *recordName;
      break;
    case Level::Element:
    case Level::None: assert(false); return 0;
  }
  inner.parentName = JoinGroupName(scope.parentName, *recordName);
  // A story's or class's Null says its story or class for everything below it.
  BuildingFacts nullFacts;
  if (level == Level::Story) nullFacts.story = record;
  if (level == Level::Class) nullFacts.cls = record;
  BuildingFacts saidBelow = inner.said;
  if (nullFacts.story >= 0) saidBelow.story = record;
  if (nullFacts.cls >= 0) saidBelow.cls = record;
  if (next == Level::None) {
    const Bucket* bucket = nullptr;
    if (int32_t result = FindBucket(inner.story, inner.cls, inner.layer, scope.material, &bucket)) return result;
    // A story's polygons may all be in instance groups; a class or layer was walked for its bucket.
    assert(bucket || level == Level::Story);
    if (!byMaterial)
      return BuildLeaf(bucket, inner.parentName, layerName, scope.parent, nullptr, -1, {}, Unsaid(inner));
    // Below a material the object is named after it too, and a story or class leaf
    // sits in a Null of its own.
    const bool withNull = level != Level::Layer;
    if (withNull) inner.said = saidBelow;
    return BuildLeaf(bucket, JoinGroupName(inner.parentName, scene_->shaders[scope.material].name), layerName,
                     scope.parent, withNull ? recordName : nullptr, scope.material, nullFacts, Unsaid(inner));
  }
  // A layer never gets a Null.
  if (level != Level::Layer && scope.createNulls) {
    inner.parent = attrib_->GetGroupNull(*recordName, scope.parent);
    if (!inner.parent) return RESULT_GROUP_NULL_FAILED;
    MarkBuildingFacts(inner.parent, *scene_, nullFacts);
    inner.said = saidBelow;
  }
  return GroupByLevel(next, inner);
}

// One object per element. Below a material each element's object holds the element's
// polygons of that material and sits in a Null of the element's own, on its layer.
int32_t Hierarchy::GroupByElement(const LevelScope& scope) {
  const bool byMaterial = scope.material >= 0;
  const Bucket* bucket = nullptr;
  int32_t result = FindBucket(scope.story, scope.cls, scope.layer, scope.material, &bucket);
  if (result != 0 || !bucket) return result;
  const HostString layerName = LayerName(scope.layer);
  const int32_t count = static_cast<int32_t>(bucket->elements.size());
  for (int32_t i = 0; i < count; ++i) {
    const int32_t e = bucket->elements[i];
    const ElementRecord& r = scene_->elements[e];
    GatheredList guard{memory_};
    int32_t corners = 0;
    if (!byMaterial) {
      result = GatherPolygons(memory_->ElementPolygons(e), r.polygonCounter, &corners);
      if (result == 0)
        result = CreateMesh(JoinGroupName(scope.parentName, r.elementId), layerName, scope.parent, r.cornerCounter,
                            r.polygonCounter, e, -1, false, ElementFacts(e, scope.said));
      if (result != 0) return result;
      continue;
    }
    const int32_t start = bucket->starts[i];
    const int32_t end = i + 1 < count ? bucket->starts[i + 1] : static_cast<int32_t>(bucket->polygons.size());
    result = GatherPolygons(bucket->polygons.data() + start, end - start, &corners);
    if (result != 0) return result;
    HostObject* n = attrib_->GetGroupNull(r.elementId, scope.parent);
    if (!n) return RESULT_GROUP_NULL_FAILED;
    MarkBuildingFacts(n, *scene_, ElementFacts(e, scope.said));
    if (layerName.Length() > 0) {
      result = attrib_->AssignLayer(n, layerName);
      if (result != 0) return result;
    }
    const HostString name =
        JoinGroupName(JoinGroupName(scope.parentName, r.elementId), scene_->shaders[scope.material].name);
    result = CreateMesh(name, layerName, n, corners, memory_->IntListCount(), e, scope.material, false);
    if (result != 0) return result;
  }
  return 0;
}

int32_t Hierarchy::BuildFlat() {
  GatheredList guard{memory_};
  int32_t result = memory_->AllocIntList(scene_->polygonCount);
  if (result != 0) return result;
  int32_t corners = 0;
  for (int32_t p = 0; p < scene_->polygonCount; ++p) {
    const PolygonRecord& polygon = scene_->polygons[p];
    if (context_.buildChosenGroups && scene_->elements[polygon.elementIndex].instanceGroup != -1) continue;
    memory_->AppendToIntList(p);
    corners += polygon.cornerCount;
  }
  if (memory_->IntListCount() == 0) return 0;
  return CreateMesh(HostString(), HostString(), context_.root, corners, memory_->IntListCount(), -1, -1, false);
}

int32_t Hierarchy::GroupByMaterial(HostObject* root) {
  if (attrib_->IsProtectedFromUpdate(root)) return 0;
  const Level first = NextLevel(Level::None);
  if (!options_->splitByMaterial) return GroupByLevel(first, LevelScope{root, HostString(), true});
  for (int32_t m = 0; m < scene_->shaderCount; ++m) {
    ++visitedGroups_;
    const ShaderRecord& shader = scene_->shaders[m];
    if (shader.polygonCounter <= 0) continue;
    HostObject* n = attrib_->GetGroupNull(shader.name, root);
    if (!n) return RESULT_GROUP_NULL_FAILED;
    // Only a Null this import made gets the material; a reused one keeps what it has.
    if (context_.MaterialPlacement() == MATERIALS_ON_GROUP && options_->materials &&
        HostObjectGetTag(n, NEWNULL_TAG_ID, 0)) {
      int32_t result = attrib_->AssignMaterial(n, m);
      if (result != 0) return result;
    }
    int32_t result = GroupByLevel(first, LevelScope{n, HostString(), true, m});
    if (result != 0) return result;
  }
  return 0;
}

// --- objects -----------------------------------------------------------------------------

int32_t Hierarchy::CreateMesh(HostString name, HostString layerName, HostObject* parent, int32_t cornerCount,
                              int32_t polygonCount, int32_t element, int32_t material, bool isBase,
                              const BuildingFacts& facts) {
  if (!polygon_) return RESULT_OUT_OF_MEMORY;
  // An object of many elements says the story and class they share where no level of the
  // grouping says them; an element's own object (or its Null) says them already.
  const bool shareStory = element < 0 && !options_->storyLevel;
  const bool shareClass = element < 0 && !options_->classLevel;
  BuiltObject built;
  if (options_->objectPerElement || context_.materialPass) {
    const int32_t result = polygon_->BuildPolygonObject(name, layerName, parent, cornerCount, polygonCount, material,
                                                        element, isBase, &built);
    if (result == 0) {
      MarkBuildingFacts(built.object, *scene_, facts);
      MarkSharedFacts(built.object, *scene_, memory_->IntList(), shareStory, shareClass);
    }
    return result;
  }
  // One object per material of the gathered polygons, in material order. The list is
  // put in material order (stable, so each material keeps its polygons' order) and each
  // object's builder reads only its own run: a leaf costs its polygons, not polygons
  // times the materials of the file.
  const int32_t count = memory_->IntListCount();
  if (count == 0) return 0;
  memory_->SortIntListByMaterial();
  const std::span<const int32_t> list = memory_->IntList();
  const PolygonRecord* polygons = scene_->polygons.data();
  for (int32_t begin = 0, end = 0; begin < count; begin = end) {
    const int32_t m = polygons[list[begin]].shaderIndex;
    int32_t corners = 0;
    for (end = begin; end < count && polygons[list[end]].shaderIndex == m; ++end) corners += polygons[list[end]].cornerCount;
    const ShaderRecord& shader = scene_->shaders[m];
    assert(shader.polygonCounter > 0);
    memory_->SetIntListRange(begin, end);
    const int32_t result = polygon_->BuildPolygonObject(JoinGroupName(name, shader.name), layerName, parent, corners,
                                                        end - begin, m, element, isBase, &built);
    memory_->ResetIntListRange();
    if (result != 0) return result;
    MarkBuildingFacts(built.object, *scene_, facts);
    MarkSharedFacts(built.object, *scene_, list.subspan(begin, end - begin), shareStory, shareClass);
  }
  return 0;
}

HostObject* Hierarchy::ContainerNull(int32_t nameId, int32_t* result) {
  const HostString name = HostGetResourceString(nameId);
  if (name.Length() == 0) {
    *result = RESULT_RESOURCE_STRING_EMPTY;
    return nullptr;
  }
  HostObject* container = attrib_->GetGroupNull(name, context_.root);
  if (!container) {
    *result = RESULT_GROUP_NULL_FAILED;
    return nullptr;
  }
  *result = attrib_->AddSortTag(container, false);
  return *result == 0 ? container : nullptr;
}

int32_t Hierarchy::CreateObjects() {
  ShowStatusText(IDS_STATUS_OBJECTS);
  ConsolePrint("%s", kConsoleBannerRule);
  ConsolePrint("Object number: %d | Instance number %d", memory_->ObjectKindCount(), memory_->InstanceKindCount());
  ConsolePrint("%s", kConsoleBannerRule);
  int32_t result = 0;
  HostObject* objects = nullptr;
  HostObject* instances = nullptr;
  HostObject* bases = nullptr;
  if (memory_->ObjectKindCount() > 0 && !(objects = ContainerNull(IDS_GROUP_OBJECTS, &result))) return result;
  if (memory_->InstanceKindCount() > 0) {
    if (!(instances = ContainerNull(IDS_GROUP_INSTANCES, &result))) return result;
    if (!(bases = ContainerNull(IDS_GROUP_BASES, &result))) return result;
    attrib_->HideObject(bases, true, true);
  }
  for (int32_t g = 0; g < memory_->InstanceGroupCount(); ++g) {
    const InstanceGroup& group = memory_->InstanceGroups()[g];
    if (group.kind == kInstanceKindObjects) {
      for (int32_t position = group.elementCount - 1; position >= 0 && result == 0; --position)
        result = CreateElementObject(objects, g, position, false);
    } else {
      result = CreateInstances(bases, instances, g);
    }
    if (result != 0) return result;
  }
  ClearStatusBar();
  return 0;
}

int32_t Hierarchy::CreateElementObject(HostObject* container, int32_t group, int32_t position, bool isBase) {
  assert(container);   // CreateObjects made it for every group of this kind
  if (attrib_->IsProtectedFromUpdate(container)) return 0;
  const InstanceGroup& g = memory_->InstanceGroups()[group];
  const HostString name = isBase ? g.name : g.name + options_->joiner + NumberToString(position);
  const int32_t e = g.elements[position];
  const ElementRecord& r = scene_->elements[e];
  ConsolePrint("%s", kConsoleObjectRule);
  ConsolePrintString(StringFromText("Create Object: ") + name + StringFromText("  Isbase: ") +
                     NumberToString(isBase ? 1 : 0) + StringFromText("  Element index ") + NumberToString(e));

  // Every element of a group has the group's name, so the pass shares one Null per group.
  HostObject* holder = attrib_->GetGroupNull(r.objectName, container);
  if (!holder) return RESULT_GROUP_NULL_FAILED;
  if (attrib_->HasUpdateTag(holder)) {
    if (!isBase) ApplyOriginShift(holder);
    return 0;
  }
  // An instance base carries its element's lights once, in the element's own frame as its
  // mesh is, so that every instance shows them; with an object per element they go on
  // that object below.
  if (isBase && !options_->objectPerElement) {
    if (int32_t result = FinishElementObject(holder, e, true, name, false)) return result;
  }
  if (isBase && g.update) {
    // A fresh import reads no UpdateTag while it builds, and keeps it should it stop. An
    // update tags the base only when it is done: a tag now would keep it from refilling
    // the base it has just emptied.
    if (options_->targetMode != kTargetUpdate) {
      if (int32_t result = attrib_->AddUpdateTag(holder)) return result;
    } else {
      try {
        HostValueSetLink(&chosenBases_.emplace_back(), holder);
      } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
      }
    }
  }

  GatheredList guard{memory_};
  int32_t corners = 0;
  int32_t result = GatherPolygons(memory_->ElementPolygons(e), r.polygonCounter, &corners);
  if (result != 0) return result;
  if (memory_->IntListCount() == 0 && !r.hasLights) return 0;
  const HostString layerName = options_->layerLevel ? scene_->layers[r.layerIndex].name : HostString();
  if (options_->objectPerElement) {
    // One object holds every material of the element; the polygon builder places it
    // with its points, unless it is a base.
    if (!polygon_) return RESULT_OUT_OF_MEMORY;
    BuiltObject built;
    result = polygon_->BuildPolygonObject(name, layerName, holder, r.cornerCounter, r.polygonCounter, -1, e, isBase,
                                          &built);
    if (result == 0 && !isBase) MarkBuildingFacts(built.object, *scene_, ElementFacts(e, {}));
    if (result != 0 || built.kept || !r.hasLights) return result;
    if (built.object) return FinishElementObject(built.object, e, isBase, name, false);
    // No polygon to build: a Null of the object's name holds the lights.
    HostObject* lights = attrib_->GetGroupNull(name, holder);
    if (!lights) return RESULT_GROUP_NULL_FAILED;
    if (attrib_->IsProtectedFromUpdate(lights)) return 0;
    if (!isBase) MarkBuildingFacts(lights, *scene_, ElementFacts(e, {}));
    return FinishElementObject(lights, e, isBase, name, !isBase);
  }
  HostObject* parent = holder;
  if (!isBase) {
    // The element's Null carries its matrix and lights, its objects (one per material) the mesh.
    parent = attrib_->GetGroupNull(name, holder);
    if (!parent) return RESULT_GROUP_NULL_FAILED;
    if (attrib_->HasUpdateTag(parent)) return 0;
    MarkBuildingFacts(parent, *scene_, ElementFacts(e, {}));
    if (int32_t finished = FinishElementObject(parent, e, false, name, true)) return finished;
  }
  return CreateMesh(name, layerName, parent, r.cornerCounter, r.polygonCounter, e, -1, isBase);
}

int32_t Hierarchy::FinishElementObject(HostObject* object, int32_t element, bool isBase, const HostString& name,
                                       bool place) {
  if (place) SetElementMatrix(object, element, false);
  return light_ ? light_->CreateElementLights(object, element, isBase, name) : 0;
}

int32_t Hierarchy::CreateInstances(HostObject* basesContainer, HostObject* instancesContainer, int32_t group) {
  assert(basesContainer && instancesContainer);
  if (attrib_->IsProtectedFromUpdate(instancesContainer)) return 0;
  int32_t result = CreateElementObject(basesContainer, group, 0, true);
  if (result != 0) return result;
  const InstanceGroup& g = memory_->InstanceGroups()[group];
  HostObject* base = attrib_->FindChildNull(g.name, basesContainer);
  if (!base) return RESULT_INSTANCE_BASE_MISSING;
  HostObject* holder = attrib_->GetGroupNull(g.name, instancesContainer);
  if (!holder) return RESULT_GROUP_NULL_FAILED;
  if (attrib_->HasUpdateTag(holder)) {
    ApplyOriginShift(base);
    return 0;
  }
  ConsolePrint("%s", kConsoleObjectRule);
  for (int32_t position = g.elementCount - 1; position >= 0; --position) {
    const HostString name = g.name + options_->joiner + NumberToString(position);
    HostObject* instance = attrib_->GetGroupObjectOfType(name, holder, HOST_OBJECT_INSTANCE, false);
    if (!instance) return RESULT_INSTANCE_OBJECT_FAILED;
    if (attrib_->HasUpdateTag(instance)) continue;
    HostContainerSetLink(HostNodeGetDataContainer(instance), INSTANCE_LINK, base);
    HostNodeMessage(instance, HOST_MSG_UPDATE, nullptr);
    ConsolePrintString(StringFromText("Create Instace: ") + name);
    const int32_t e = g.elements[position];
    SetElementMatrix(instance, e, true);
    MarkBuildingFacts(instance, *scene_, ElementFacts(e, {}));
    const HostString& layerName = scene_->layers[scene_->elements[e].layerIndex].name;
    if (options_->layerLevel && layerName.Length() > 0) {
      result = attrib_->AssignLayer(instance, layerName);
      if (result != 0) return result;
    }
  }
  return 0;
}

void Hierarchy::SetElementMatrix(HostObject* object, int32_t element, bool mirrorAllowed) {
  ApplyElementPlacement(object, ComputeElementPlacement(context_, element, mirrorAllowed));
}

void Hierarchy::ApplyOriginShift(HostObject* object) {
  if (!context_.originMoved) return;
  HostVector p = HostObjectGetPosition(object);
  p.x += context_.originDelta.x;
  p.y += context_.originDelta.y;
  p.z += context_.originDelta.z;
  HostObjectSetPosition(object, p);
}

int32_t Hierarchy::ProtectChosenBases() {
  for (const HostValue& link : chosenBases_) {
    // A base the clean-up removed as empty has nothing left to protect.
    if (HostNode* base = HostValueGetLink(&link)) {
      if (int32_t result = attrib_->AddUpdateTag(static_cast<HostObject*>(base))) return result;
    }
  }
  chosenBases_.clear();
  return 0;
}

int32_t Hierarchy::OptimiseHierarchy(HostObject* root, const int32_t* count) {
  if (!polygon_ || !polygon_->GetNormals()) return RESULT_OUT_OF_MEMORY;
  return RunOptimise(*polygon_->GetNormals(), root, count ? *count : 0);
}
