/*
 * Builds the tables an import reads instead of searching the scene again: polygon lists by record,
 * polygon counts for pairs of group and material, and placed objects grouped by name. The polygon
 * lists take the reader's counts as array sizes and are then filled in one pass over the polygons.
 * Object grouping has a fixed order: CollectObjectGroups, then the caller's ChooseGroup and
 * SetInstanceGroupCount, then BuildInstanceGroups, as each reads what the step before left. A
 * build step first frees its earlier result and returns 0 or a result code. After a failure in the
 * lists or groups, the members still own what was allocated, and the next build or the destructor
 * frees it.
 */
#include "VEXAL_import_c4d_Memory.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <string_view>
#include <vector>

#include "VEXAL_import_c4d_Attrib.h"
#include "VEXAL_import_c4d_Result.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostCore.h"
#include "host/HostObjects.h"

namespace {

// For std::bad_alloc from the standard containers. AllocArray reports its own failures, so its
// callers return the code without coming through here.
int32_t OutOfMemory() {
  NoteAllocationError(0, __FILE__, __LINE__);
  return RESULT_OUT_OF_MEMORY;
}

// A zero-filled framework array of n entries; null (reported) when it cannot be had.
template <class T>
T* AllocArray(int64_t n) {
  // The product is formed in 64 bits: 600,000,000 int32_t entries need 2,400,000,000 bytes, which
  // no int32_t holds.
  auto* p = static_cast<T*>(KernelAlloc(n * static_cast<int64_t>(sizeof(T))));
  if (!p) NoteAllocationError(0, __FILE__, __LINE__);
  return p;
}

// Frees a table of per-record arrays and the table itself.
void FreeTable(int32_t**& table, int32_t& size) {
  if (table) {
    // Rows of size 0, and rows not reached before a failed allocation, are still null from the
    // zero fill.
    for (int32_t i = 0; i < size; ++i) KernelFree(table[i]);
    KernelFree(table);
  }
  table = nullptr;
  size = 0;
}

// Records that own a HostString live in framework memory too: constructed in place,
// destroyed before the block goes back.
template <class T>
void DestroyArray(T*& array, int32_t& capacity) {
  if (array) {
    // Runs over the capacity, not the used count, because AllocRecords constructs every entry.
    for (int32_t i = 0; i < capacity; ++i) array[i].~T();
    KernelFree(array);
  }
  array = nullptr;
  capacity = 0;
}

// All n records are constructed before the caller sees the array, so it can set its capacity to n
// at once and DestroyArray will meet no raw memory.
template <class T>
T* AllocRecords(int32_t n) {
  T* p = AllocArray<T>(n);
  if (p)
    for (int32_t i = 0; i < n; ++i) new (&p[i]) T();
  return p;
}

// A table with one array per record, sized by sizeOf(record); records of size 0 get none.
template <class SizeOf>
int32_t AllocTable(int32_t records, SizeOf sizeOf, int32_t**& table, int32_t& tableSize) {
  FreeTable(table, tableSize);
  if (records <= 0) return RESULT_OK;
  table = AllocArray<int32_t*>(records);
  if (!table) return RESULT_OUT_OF_MEMORY;
  // Set before the rows are allocated, so that a failure halfway leaves a table FreeTable can
  // release.
  tableSize = records;
  for (int32_t i = 0; i < records; ++i) {
    const int32_t n = sizeOf(i);
    if (n <= 0) continue;
    table[i] = AllocArray<int32_t>(n);
    if (!table[i]) return RESULT_OUT_OF_MEMORY;
  }
  return RESULT_OK;
}

// The polygon indices of each record in file order; recordOf(p) names the record of
// polygon p. The reader's counts size the lists; a counter per record fills them.
template <class SizeOf, class RecordOf>
int32_t BuildPolygonLists(const SceneModel& scene, int32_t records, SizeOf sizeOf, RecordOf recordOf, int32_t**& table,
                          int32_t& tableSize) {
  if (int32_t r = AllocTable(records, sizeOf, table, tableSize)) return r;
  if (records <= 0) return RESULT_OK;
  // Relies on the zero fill: each record's counter is also the next free place in its row.
  int32_t* filled = AllocArray<int32_t>(records);
  if (!filled) return RESULT_OUT_OF_MEMORY;
  for (int32_t p = 0; p < scene.polygonCount; ++p) {
    const int32_t r = recordOf(scene.polygons[p]);
    // The reader counted every record's polygons from these polygons.
    assert(filled[r] < sizeOf(r));
    // Polygons that belong to records 1, 0, 1 give row 0 = {1} and row 1 = {0, 2}.
    table[r][filled[r]++] = p;
  }
  KernelFree(filled);
  return RESULT_OK;
}

// The view owns no characters, so a map keyed by it is valid only while the names it was built
// from stay unchanged.
std::u32string_view Key(const HostString& s) { return s.Chars(); }

bool HasUpdateTag(HostObject* object) { return HostObjectGetTag(object, UPDATE_TAG_ID, 0) != nullptr; }

}  // namespace

// The scene, options and attrib pointers are copied here, so the context must hold them already.
// The root is read through context_ at look-up time and may be set later.
Memory::Memory(const BuildContext* context)
    : scene_(context->scene), options_(context->options), attrib_(context->attrib), context_(context) {}

// The two MaterialGroupCounts members free their arrays in their own destructors.
Memory::~Memory() {
  FreeTable(elementPolygons_, elementTableSize_);
  FreeTable(shaderPolygons_, shaderTableSize_);
  FreeInstanceGroups();
  FreeObjectGroups();
  FreeIntList();
}

// The first step that fails ends the sequence and its code is returned; tables built before it
// stay.
int32_t Memory::BuildHierarchyTables() {
  int32_t result = BuildElementPolygons();
  if (result == 0 && options_->materialNulls) {
    result = BuildShaderPolygons();
    if (result == 0 && options_->storyLevel) result = BuildStoryShaderCounts();
    if (result == 0 && options_->classLevel) result = BuildClassShaderCounts();
  }
  return result;
}

int32_t Memory::BuildElementPolygons() {
  const SceneModel& s = *scene_;
  return BuildPolygonLists(
      s, s.elementCount, [&s](int32_t e) { return s.elements[e].polygonCounter; },
      [](const PolygonRecord& p) { return p.elementIndex; }, elementPolygons_, elementTableSize_);
}

int32_t Memory::BuildShaderPolygons() {
  const SceneModel& s = *scene_;
  return BuildPolygonLists(
      s, s.shaderCount, [&s](int32_t m) { return s.shaders[m].polygonCounter; },
      [](const PolygonRecord& p) { return p.shaderIndex; }, shaderPolygons_, shaderTableSize_);
}

int32_t Memory::BuildStoryShaderCounts() {
  // The lambda captures nothing, which lets it convert to the plain function pointer Build takes.
  return storyShaderCounts_.Build(*scene_, [](const ElementRecord& e) { return e.storyIndex; });
}

int32_t Memory::BuildClassShaderCounts() {
  return classShaderCounts_.Build(*scene_, [](const ElementRecord& e) { return e.classIndex; });
}

// --- pairs of group and material ------------------------------------------------------------

void MaterialGroupCounts::Free() {
  KernelFree(rowStart_);
  KernelFree(groups_);
  KernelFree(counts_);
  rowStart_ = groups_ = counts_ = nullptr;
  materials_ = pairs_ = 0;
}

// The polygons' groups are sorted into rows by material (a counting sort), each row is
// sorted and its runs become the pairs: linear in the polygons but for the sort of each
// row, and no array larger than the polygons or the materials.
int32_t MaterialGroupCounts::Build(const SceneModel& scene, int32_t (*groupOf)(const ElementRecord&)) {
  // Freed first, so a build that fails leaves an empty table rather than the former one. A scene
  // without materials also ends empty, with RESULT_OK and Built() false.
  Free();
  const int32_t materials = scene.shaderCount;
  const int32_t polygons = scene.polygonCount;
  if (materials <= 0) return RESULT_OK;
  // Widened before the 1 is added, so the sum cannot overflow. The extra entry holds the end of
  // the last row.
  int32_t* rowStart = AllocArray<int32_t>(static_cast<int64_t>(materials) + 1);
  if (!rowStart) return RESULT_OUT_OF_MEMORY;
  int32_t* byMaterial = polygons > 0 ? AllocArray<int32_t>(polygons) : nullptr;
  int32_t* fill = AllocArray<int32_t>(materials);
  // A null byMaterial is a failure only when there are polygons to sort.
  if ((polygons > 0 && !byMaterial) || !fill) {
    KernelFree(rowStart);
    KernelFree(byMaterial);
    KernelFree(fill);
    return RESULT_OUT_OF_MEMORY;
  }
  // Counted one place further on, so that the running sum below turns counts into row starts.
  // Polygons of materials 1, 0, 1 count as {0, 1, 2} and sum to {0, 1, 3}: row 0 is [0, 1) and row
  // 1 is [1, 3).
  for (int32_t p = 0; p < polygons; ++p) ++rowStart[scene.polygons[p].shaderIndex + 1];
  for (int32_t m = 0; m < materials; ++m) rowStart[m + 1] += rowStart[m];
  for (int32_t p = 0; p < polygons; ++p) {
    const PolygonRecord& polygon = scene.polygons[p];
    const int32_t m = polygon.shaderIndex;
    // The position within the row is kept in fill, so rowStart still marks the row bounds for the
    // passes below. With groups 5, 3, 5 in the example, byMaterial becomes {3, 5, 5}.
    byMaterial[rowStart[m] + fill[m]++] = groupOf(scene.elements[polygon.elementIndex]);
  }
  KernelFree(fill);
  int32_t pairs = 0;
  for (int32_t m = 0; m < materials; ++m) {
    int32_t* first = byMaterial + rowStart[m];
    int32_t* last = byMaterial + rowStart[m + 1];
    std::sort(first, last);
    // In a sorted row a group begins where the value differs from the one before. The test for the
    // first entry keeps the comparison from reaching into the previous row. The example has 2
    // pairs.
    for (int32_t* g = first; g != last; ++g) pairs += g == first || g[-1] != *g ? 1 : 0;
  }
  if (pairs > 0) {
    groups_ = AllocArray<int32_t>(pairs);
    counts_ = groups_ ? AllocArray<int32_t>(pairs) : nullptr;
    // Covers both allocations, since counts_ stays null when groups_ failed. rowStart is still a
    // local here, so Free() would not release it.
    if (!counts_) {
      KernelFree(rowStart);
      KernelFree(byMaterial);
      Free();
      return RESULT_OUT_OF_MEMORY;
    }
  }
  // Each row's groups again, this time with their counts, written over the row starts.
  int32_t out = 0;
  // The row's old start is carried in a variable because the loop overwrites rowStart[m] with the
  // new one. rowStart[m + 1] is read before its own turn comes.
  int32_t rowBegin = rowStart[0];
  for (int32_t m = 0; m < materials; ++m) {
    const int32_t rowEnd = rowStart[m + 1];
    rowStart[m] = out;
    for (int32_t i = rowBegin; i < rowEnd; ++i) {
      // The first entry of a row opens a pair even if the previous row ended with the same group.
      // The example ends as groups_ {3, 5}, counts_ {1, 2} and row starts {0, 1, 2}.
      if (out == rowStart[m] || groups_[out - 1] != byMaterial[i]) groups_[out++] = byMaterial[i];
      ++counts_[out - 1];
    }
    rowBegin = rowEnd;
  }
  rowStart[materials] = out;
  assert(out == pairs);
  KernelFree(byMaterial);
  rowStart_ = rowStart;
  materials_ = materials;
  pairs_ = pairs;
  return RESULT_OK;
}

int32_t MaterialGroupCounts::Count(int32_t group, int32_t material) const {
  const std::span<const int32_t> row = Groups(material);
  // The binary search needs the ascending order Build left. The offset found in the row is also
  // the offset into counts_: in the example, group 5 of material 1 is at 1 + 0, which gives 2.
  const auto it = std::lower_bound(row.begin(), row.end(), group);
  if (it == row.end() || *it != group) return 0;
  return counts_[rowStart_[material] + (it - row.begin())];
}

std::span<const int32_t> MaterialGroupCounts::Groups(int32_t material) const {
  // An unbuilt table answers with an empty row, so Count returns 0 for it.
  if (!rowStart_) return {};
  assert(material >= 0 && material < materials_);
  return {groups_ + rowStart_[material], static_cast<size_t>(rowStart_[material + 1] - rowStart_[material])};
}

int32_t Memory::AllocIntList(int32_t capacity) {
  FreeIntList();
  if (capacity <= 0) return RESULT_OK;
  intList_ = AllocArray<int32_t>(capacity);
  if (!intList_) return RESULT_OUT_OF_MEMORY;
  intListCapacity_ = capacity;
  return RESULT_OK;
}

void Memory::FreeIntList() {
  KernelFree(intList_);
  intList_ = nullptr;
  intListCapacity_ = 0;
  intListCount_ = 0;
  // A range left from the former list could reach past the end of the next one.
  ResetIntListRange();
}

// Stable, so each material keeps its polygons' order.
void Memory::SortIntListByMaterial() {
  // Ranges are positions in the list, so one set before sorting would cover other polygons
  // afterwards.
  const PolygonRecord* polygons = scene_->polygons.data();
  std::stable_sort(intList_, intList_ + intListCount_,
                   [polygons](int32_t a, int32_t b) { return polygons[a].shaderIndex < polygons[b].shaderIndex; });
}

// Replaces all three flags, including those ClassifyExistingGroup preselected. The number of
// chosen groups is not touched; the caller must set it to match, counting a group with both object
// and instance set once.
void Memory::ChooseGroup(int32_t group, GroupChoice choice) {
  assert(group >= 0 && group < objectGroupCount_);
  ObjectGroup& g = objectGroups_[group];
  g.object = choice.object;
  g.instance = choice.instance;
  g.update = choice.update;
}

void Memory::FreeObjectGroups() {
  DestroyArray(objectGroups_, objectGroupCapacity_);
  objectGroupCount_ = 0;
}

void Memory::FreeInstanceGroups() {
  // The element arrays go first, since DestroyArray gives back the records that hold their
  // pointers.
  for (int32_t i = 0; i < instanceGroupCapacity_; ++i) KernelFree(instanceGroups_[i].elements);
  DestroyArray(instanceGroups_, instanceGroupCapacity_);
}

// Groups placed objects by name (exact, letter case included) in the order of their
// first element. Names are hashed once, so the grouping stays linear in the elements.
int32_t Memory::CollectObjectGroups() {
  FreeObjectGroups();
  const SceneModel& s = *scene_;
  std::vector<int32_t> firstElement, counts;
  try {
    std::unordered_map<std::u32string_view, int32_t> byName;
    for (int32_t e = 0; e < s.elementCount; ++e) {
      const ElementRecord& element = s.elements[e];
      if (!element.placed) continue;
      // A new name gets the next group number, the size of firstElement before the push below.
      // Placed names A, B, A give A = 0 and B = 1, with firstElement {0, 1} and counts {2, 1}.
      auto [it, inserted] = byName.try_emplace(Key(element.objectName), static_cast<int32_t>(firstElement.size()));
      if (inserted) {
        firstElement.push_back(e);
        counts.push_back(1);
      } else {
        ++counts[it->second];
      }
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
  const auto groups = static_cast<int32_t>(firstElement.size());
  if (groups == 0) return RESULT_OK;
  // Sized for the distinct names rather than for every element: the same groups, a
  // fraction of the memory.
  objectGroups_ = AllocRecords<ObjectGroup>(groups);
  if (!objectGroups_) return RESULT_OUT_OF_MEMORY;
  objectGroupCapacity_ = groups;
  for (int32_t g = 0; g < groups; ++g) {
    const ElementRecord& element = s.elements[firstElement[g]];
    ObjectGroup& group = objectGroups_[g];
    group.name = element.objectName;
    group.classIndex = element.classIndex;
    objectGroupCount_ = g + 1;
    ClassifyExistingGroup(group.name, g);
    group.elementCount = counts[g];
  }
  return RESULT_OK;
}

HostObject* Memory::LookUpContainer(int32_t nameId, ChildNullIndex* index, bool* indexed) {
  // Reached only in update mode, so attrib_ may be null in the other modes.
  HostObject* container = attrib_->FindChildNull(HostGetResourceString(nameId), context_->root);
  if (!container) return nullptr;
  try {
    // try_emplace keeps the entry already there, so of several Nulls with one name the first child
    // wins.
    for (HostNode* child = HostNodeGetFirstChild(container); child; child = HostNodeGetNext(child)) {
      if (HostNodeGetType(child) == HOST_OBJECT_NULL)
        index->try_emplace(HostNodeGetName(child).Chars(), static_cast<HostObject*>(child));
    }
    *indexed = true;
  } catch (const std::bad_alloc&) {
    // Without the index every group walks the container, as slow as that is.
    index->clear();
  }
  return container;
}

HostObject* Memory::FindGroupNull(HostObject* container, const ChildNullIndex& index, bool indexed,
                                  const HostString& name) {
  if (!container) return nullptr;
  if (!indexed) return attrib_->FindChildNull(name, container);
  auto it = index.find(name.Chars());
  return it == index.end() ? nullptr : it->second;
}

bool Memory::ClassifyExistingGroup(const HostString& name, int32_t index) {
  if (options_->targetMode != kTargetUpdate) return false;
  ObjectGroup& group = objectGroups_[index];
  // The flag, not the pointer, records the look-up, so a missing container is not searched for
  // again with each group. The index keeps plain pointers: its Nulls must stay alive while groups
  // are classified.
  if (!basesLookedUp_) {
    basesContainer_ = LookUpContainer(IDS_GROUP_BASES, &basesIndex_, &basesIndexed_);
    basesLookedUp_ = true;
  }
  // Bases are asked first, so a name found in both containers is preselected as instances.
  if (HostObject* base = FindGroupNull(basesContainer_, basesIndex_, basesIndexed_, name)) {
    group.instance = true;
    if (HasUpdateTag(base)) group.update = true;
    return true;
  }
  // Looked up only once a name is missing from the bases; until then ObjectsContainer() stays
  // null.
  if (!objectsLookedUp_) {
    objectsContainer_ = LookUpContainer(IDS_GROUP_OBJECTS, &objectsIndex_, &objectsIndexed_);
    objectsLookedUp_ = true;
  }
  if (FindGroupNull(objectsContainer_, objectsIndex_, objectsIndexed_, name)) {
    group.object = true;
    return true;
  }
  return false;
}

int32_t Memory::BuildInstanceGroups() {
  FreeInstanceGroups();
  objectKindCount_ = instanceKindCount_ = 0;
  instancePolygonTotal_ = 0;
  const int32_t count = instanceGroupCount_;
  if (count < 0) return RESULT_INSTANCE_GROUPS_FAILED;
  if (count > 0) {
    instanceGroups_ = AllocRecords<InstanceGroup>(count);
    if (!instanceGroups_) return RESULT_OUT_OF_MEMORY;
    // Set before any element array exists, so that FreeInstanceGroups also releases the groups of
    // a build that stops early.
    instanceGroupCapacity_ = count;
  }
  int32_t made = 0;
  for (int32_t g = 0; g < objectGroupCount_; ++g) {
    const ObjectGroup& group = objectGroups_[g];
    if (!group.object && !group.instance) continue;
    // Keeps the loop from writing past the array when the caller's count is too small; the check
    // after the loop catches one that is too large.
    if (made == count) return RESULT_INSTANCE_GROUPS_FAILED;   // more chosen than counted
    InstanceGroup& ig = instanceGroups_[made++];
    ig.name = group.name;
    ig.elementCount = group.elementCount;
    if (ig.elementCount > 0) {
      ig.elements = AllocArray<int32_t>(ig.elementCount);
      if (!ig.elements) return RESULT_OUT_OF_MEMORY;
    }
    // Instances win when a group has both flags set, and only they carry the update flag over.
    if (group.instance) {
      ig.kind = kInstanceKindInstances;
      ig.update = group.update;
      ++instanceKindCount_;
    } else {
      ig.kind = kInstanceKindObjects;
      ++objectKindCount_;
    }
  }
  if (made != count) return RESULT_INSTANCE_GROUPS_FAILED;

  const SceneModel& s = *scene_;
  try {
    // Groups by name, each name's groups chained in group order.
    std::unordered_map<std::u32string_view, int32_t> firstByName;
    std::vector<int32_t> nextSameName(static_cast<size_t>(count), -1);
    // Going from the last group down leaves the lowest index at the head. If groups 0 and 2 shared
    // a name, the head would move from 2 to 0 and nextSameName[0] would be 2. Names from
    // CollectObjectGroups are distinct, so a chain normally has one link.
    for (int32_t m = count - 1; m >= 0; --m) {
      auto [it, inserted] = firstByName.try_emplace(Key(instanceGroups_[m].name), m);
      if (!inserted) {
        nextSameName[m] = it->second;
        it->second = m;
      }
    }
    // The group each element with lights went to, so the lights follow in one pass.
    std::vector<int32_t> lightGroup;
    // Stays empty when the scene has no lights, which the test of empty() below relies on; -1
    // marks an element in no chosen group.
    if (s.lightCount > 0) lightGroup.assign(static_cast<size_t>(s.elementCount), -1);
    for (int32_t l = 0; l < s.elementCount; ++l) {
      const ElementRecord& element = s.elements[l];
      auto it = firstByName.find(Key(element.objectName));
      if (it == firstByName.end()) continue;
      for (int32_t m = it->second; m >= 0; m = nextSameName[m]) {
        InstanceGroup& ig = instanceGroups_[m];
        // Only a nameless placed object can bring more elements than its group counted.
        if (ig.filled == ig.elementCount) return RESULT_INSTANCE_GROUPS_FAILED;
        instancePolygonTotal_ += element.polygonCounter;
        s.NoteInstanceGroup(element, m);
        ig.elements[ig.filled++] = l;
        if (element.hasLights && !lightGroup.empty()) lightGroup[l] = m;
      }
    }
    for (int32_t i = 0; i < s.lightCount; ++i) {
      const LightRecord& light = s.lights[i];
      // The sign of elementIndex is tested before it is used as an index. Lights whose element has
      // no entry in lightGroup are passed over.
      if (light.elementIndex >= 0 && lightGroup[light.elementIndex] >= 0)
        s.NoteInstanceGroup(light, lightGroup[light.elementIndex]);
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
  // A group that was not filled up would hold zeros at its end, which readers would take for
  // element 0.
  for (int32_t m = 0; m < count; ++m)
    if (instanceGroups_[m].filled != instanceGroups_[m].elementCount) return RESULT_INSTANCE_GROUPS_FAILED;
  return RESULT_OK;
}
