// Index tables over the loaded scene: the polygons of each element and of each
// material, polygon counts of the story-material and class-material pairs that occur
// in the file, the gathered polygon
// list the hierarchy hands to the polygon builder, and the grouping of placed
// objects by name (for the chooser) with the instance groups made from the
// user's choice.
//
// Arrays come from KernelAlloc so an exhausted framework allocator is reported
// as 10005; whatever was allocated stays until ~Memory.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "VEXAL_import_c4d_BuildContext.h"
#include "VEXAL_import_c4d_ImportOptions.h"
#include "host/HostString.h"

struct SceneModel;
struct ElementRecord;
class Attrib;
class HostObject;

// Polygons per material of each group (story or class), held only for the pairs
// that occur in the file: one row per material with its groups in ascending order,
// so the table grows with the polygons, never with groups times materials.
class MaterialGroupCounts {
 public:
  MaterialGroupCounts() = default;
  ~MaterialGroupCounts() { Free(); }
  MaterialGroupCounts(const MaterialGroupCounts&) = delete;
  MaterialGroupCounts& operator=(const MaterialGroupCounts&) = delete;

  // Counts the polygons of the scene by material and by groupOf(their element).
  // 0, or 10005 when an array cannot be had (reported; the table is left empty).
  int32_t Build(const SceneModel& scene, int32_t (*groupOf)(const ElementRecord&));
  void Free();

  bool Built() const { return rowStart_ != nullptr; }
  // The polygons of `material` in `group`; 0 for a pair that does not occur.
  int32_t Count(int32_t group, int32_t material) const;
  // The groups holding polygons of `material`, ascending.
  std::span<const int32_t> Groups(int32_t material) const;
  int32_t PairCount() const { return pairs_; }

 private:
  int32_t* rowStart_ = nullptr;   // materials + 1 entries into groups_ and counts_
  int32_t* groups_ = nullptr;
  int32_t* counts_ = nullptr;
  int32_t materials_ = 0;
  int32_t pairs_ = 0;
};

// One per distinct name among the placed objects, in order of their first element.
struct ObjectGroup {
  HostString name;
  int32_t classIndex = 0;     // of the group's first element
  int32_t elementCount = 0;
  bool object = false;        // build separate objects
  bool instance = false;      // build instances
  bool update = false;        // the earlier base Null carries an UpdateTag
};

// What the chooser (or an earlier import) decided for one ObjectGroup.
struct GroupChoice {
  bool object = false;
  bool instance = false;
  bool update = false;
};

enum InstanceGroupKind : int32_t { kInstanceKindObjects = 1, kInstanceKindInstances = 2 };

// One per chosen ObjectGroup, in ObjectGroup order.
struct InstanceGroup {
  HostString name;
  int32_t filled = 0;
  int32_t elementCount = 0;
  int32_t* elements = nullptr;   // element indices in element order (KernelAlloc)
  int32_t kind = kInstanceKindObjects;
  bool update = false;
};

// Memory: the index tables of one import run, its gathered list and its groups of placed objects.
class Memory {
 public:
  // Over the context's scene and options; the context's attrib (may be null where no
  // update looks up an earlier import) and root are read when the groups are collected.
  explicit Memory(const BuildContext* context);
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  // Each returns 0 or a result code (10005 out of memory, 10025 groups that disagree).
  int32_t BuildElementPolygons();
  int32_t BuildShaderPolygons();
  int32_t BuildStoryShaderCounts();
  int32_t BuildClassShaderCounts();
  // The tables the hierarchy needs with the current options, built in the order above:
  // element polygons always; with material Nulls the shader polygons, and the story and
  // class counts of the levels that are on. The one place this rule is written.
  int32_t BuildHierarchyTables();
  int32_t CollectObjectGroups();
  // Update mode: preselects group `index` as it was built by the earlier import.
  bool ClassifyExistingGroup(const HostString& name, int32_t index);
  int32_t BuildInstanceGroups();

  // The index tables, read by the hierarchy and the polygon builder once built.
  // Per element (material): its polygon indices in file order; null for none.
  const int32_t* ElementPolygons(int32_t element) const {
    assert(elementPolygons_ && element >= 0 && element < elementTableSize_);
    return elementPolygons_[element];
  }
  const int32_t* ShaderPolygons(int32_t material) const {
    assert(shaderPolygons_ && material >= 0 && material < shaderTableSize_);
    return shaderPolygons_[material];
  }
  const MaterialGroupCounts& StoryShaderCounts() const { return storyShaderCounts_; }   // per (story, material)
  const MaterialGroupCounts& ClassShaderCounts() const { return classShaderCounts_; }   // per (class, material)

  // The gathered list: the polygons the hierarchy hands to the polygon builder for the
  // object being built. AllocIntList frees it, sets its count to 0 and allocates
  // `capacity` entries (none for 0); the caller appends up to that many.
  int32_t AllocIntList(int32_t capacity);
  void FreeIntList();
  void AppendToIntList(int32_t polygon) {
    assert(intListCount_ < intListCapacity_);
    intList_[intListCount_++] = polygon;
  }
  // Puts the list in material order, each material's polygons in the order they came.
  void SortIntListByMaterial();
  std::span<const int32_t> IntList() const { return {intList_, static_cast<size_t>(intListCount_)}; }
  int32_t IntListCount() const { return intListCount_; }
  int32_t IntListCapacity() const { return intListCapacity_; }

  // The entries the polygon builder reads: the whole list, or the run [begin, end) of it
  // that one object is built from. Allocating or freeing the list reads all of it again.
  void SetIntListRange(int32_t begin, int32_t end) {
    assert(begin >= 0 && begin <= end && end <= intListCount_);
    rangeBegin_ = begin;
    rangeEnd_ = end;
  }
  void ResetIntListRange() { rangeBegin_ = 0, rangeEnd_ = kWholeList; }
  std::span<const int32_t> IntListRange() const {
    const int32_t end = rangeEnd_ == kWholeList ? intListCount_ : rangeEnd_;
    return IntList().subspan(static_cast<size_t>(rangeBegin_), static_cast<size_t>(end - rangeBegin_));
  }

  // The chooser's groups: it reads them, writes the user's choice back and sets the
  // number of chosen groups, from which BuildInstanceGroups makes the instance groups.
  std::span<const ObjectGroup> ObjectGroups() const { return {objectGroups_, static_cast<size_t>(objectGroupCount_)}; }
  void ChooseGroup(int32_t group, GroupChoice choice);
  int32_t InstanceGroupCount() const { return instanceGroupCount_; }
  void SetInstanceGroupCount(int32_t count) { instanceGroupCount_ = count; }

  // What BuildInstanceGroups made: one group per chosen ObjectGroup.
  std::span<const InstanceGroup> InstanceGroups() const {
    return {instanceGroups_, static_cast<size_t>(instanceGroupCapacity_)};
  }
  int32_t ObjectKindCount() const { return objectKindCount_; }         // instance groups of kind 1
  int32_t InstanceKindCount() const { return instanceKindCount_; }     // instance groups of kind 2
  int32_t InstancePolygonTotal() const { return instancePolygonTotal_; }   // polygons of their elements

  // The earlier import's containers of bases and objects (update mode), as the groups
  // were classified; null where there is none.
  HostObject* BasesContainer() const { return basesContainer_; }
  HostObject* ObjectsContainer() const { return objectsContainer_; }

 private:
  const SceneModel* scene_;
  const ImportOptions* options_;
  Attrib* attrib_;
  const BuildContext* context_;

  int32_t** elementPolygons_ = nullptr;
  int32_t** shaderPolygons_ = nullptr;
  MaterialGroupCounts storyShaderCounts_;
  MaterialGroupCounts classShaderCounts_;

  int32_t* intList_ = nullptr;
  int32_t intListCapacity_ = 0;
  int32_t intListCount_ = 0;
  static constexpr int32_t kWholeList = -1;
  int32_t rangeBegin_ = 0;
  int32_t rangeEnd_ = kWholeList;   // the list's end, however far it is filled

  ObjectGroup* objectGroups_ = nullptr;
  int32_t objectGroupCount_ = 0;
  InstanceGroup* instanceGroups_ = nullptr;
  int32_t instanceGroupCount_ = 0;   // set by the chooser: the number of chosen groups
  int32_t objectKindCount_ = 0;
  int32_t instanceKindCount_ = 0;
  int32_t instancePolygonTotal_ = 0;

  // Containers of the earlier import (update mode), looked up once.
  HostObject* basesContainer_ = nullptr;
  HostObject* objectsContainer_ = nullptr;
  bool basesLookedUp_ = false;
  bool objectsLookedUp_ = false;

  // The first child Null of each name below a container of the earlier import, in
  // child order (what FindChildNull would find), so that preselecting every group
  // does not walk the container once per group.
  using ChildNullIndex = std::unordered_map<std::u32string, HostObject*>;
  HostObject* LookUpContainer(int32_t nameId, ChildNullIndex* index, bool* indexed);
  HostObject* FindGroupNull(HostObject* container, const ChildNullIndex& index, bool indexed,
                            const HostString& name);
  void FreeObjectGroups();
  void FreeInstanceGroups();

  // Sizes of the tables as they were allocated, so ~Memory frees exactly those.
  int32_t elementTableSize_ = 0, shaderTableSize_ = 0;
  int32_t objectGroupCapacity_ = 0, instanceGroupCapacity_ = 0;
  ChildNullIndex basesIndex_, objectsIndex_;
  bool basesIndexed_ = false, objectsIndexed_ = false;
};
