/*
 * Sorts sibling objects by unlinking them, ordering an array of name and pointer entries, and
 * inserting them behind the siblings that stayed. SortTree works bottom up and hands each child
 * list to SortChildren, which counts, collects and reinserts. One entry array serves the whole
 * recursion, because a list is back in the tree before the next one is collected. The command
 * sorts below each selected object first and the selected objects themselves last.
 */
#include "VEXAL_import_c4d_Sorter.h"

#include <algorithm>
#include <memory>
#include <new>

#include "VEXAL_import_c4d_Result.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostCore.h"
#include "host/HostData.h"
#include "host/HostDialog.h"
#include "host/HostHost.h"
#include "host/HostObjects.h"
#include "vexc4d_String.h"

namespace {

HostObject* FirstChild(const HostObject* object) { return static_cast<HostObject*>(HostNodeGetFirstChild(object)); }
HostObject* Next(const HostObject* object) { return static_cast<HostObject*>(HostNodeGetNext(object)); }
HostObject* Parent(const HostObject* object) { return static_cast<HostObject*>(HostNodeGetParent(object)); }

HostObject* LastChild(const HostObject* parent) {
  HostObject* last = nullptr;
  for (HostObject* child = FirstChild(parent); child; child = Next(child)) last = child;
  return last;
}

HostObject* LastTopLevelObject(const HostDocument* document) {
  HostObject* last = nullptr;
  for (HostObject* object = HostDocumentGetFirstObject(document); object; object = Next(object)) last = object;
  return last;
}

// Looks at the tag on the parent, not on the children. A tag without a container or without the
// value does not keep the order.
bool KeepsChildOrder(HostObject* object) {
  HostTag* tag = HostObjectGetTag(object, SORT_TAG_ID, 0);
  if (!tag) return false;
  const HostContainer* data = HostNodeGetDataContainer(tag);
  return data && HostContainerGetBool(data, SORTTAG_KEEP_ORDER, false);
}

}  // namespace

bool CompareSortNames(const HostString& a, const HostString& b) {
  const int32_t la = a.Length();
  const int32_t lb = b.Length();
  // Two empty names give false both ways, since std::sort needs a comparison in which no element
  // comes before itself.
  if (la == 0) return lb != 0;
  if (lb == 0) return false;
  const int32_t shorter = std::min(la, lb);
  for (int32_t i = 0; i < shorter; ++i) {
    const char32_t ca = a.At(i);
    const char32_t cb = b.At(i);
    if (ca != cb) return ca < cb;
  }
  // Reached when the shorter name is a prefix: "Wall" and "Wall 9" agree in four characters, then
  // 4 < 6 puts "Wall" first.
  return la < lb;
}

ChildSorter::ChildSorter(HostDocument* document, bool onlyNewNulls) : document_(document), onlyNewNulls_(onlyNewNulls) {}

ChildSorter::~ChildSorter() { Clear(); }

void ChildSorter::Clear() {
  // Every entry up to capacity_ was constructed, even those never filled, so the destructors run
  // over capacity_ rather than count_.
  std::destroy_n(entries_, capacity_);
  KernelFree(entries_);
  entries_ = nullptr;
  capacity_ = 0;
  count_ = 0;
}

// One zero-filled framework block of `count` entries, so that an exhausted
// allocator reaches the user as 10005 rather than ending the host.
bool ChildSorter::AllocateEntries(int32_t count) {
  Clear();
  // The size is multiplied in 64 bits, so a large count cannot overflow int32_t.
  void* block = KernelAlloc(static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(SortEntry)));
  if (!block) {
    NoteAllocationError(0, __FILE__, __LINE__);
    return false;
  }
  entries_ = static_cast<SortEntry*>(block);
  // The entries hold a HostString, so they must be constructed before anything is assigned to
  // them. count_ is still 0 from Clear and grows only as callers fill entries.
  std::uninitialized_value_construct_n(entries_, count);
  capacity_ = count;
  return true;
}

bool ChildSorter::IsSortable(const HostObject* child) const {
  if (HostObjectGetTag(child, SORT_TAG_ID, 0)) return false;
  return !onlyNewNulls_ || HostObjectGetTag(child, NEWNULL_TAG_ID, 0) != nullptr;
}

int32_t ChildSorter::CollectSortEntries(int32_t expected, HostObject* firstChild) {
  if (!AllocateEntries(expected)) return RESULT_OUT_OF_MEMORY;
  // Everything is checked before the first child is unlinked, so a count that does
  // not match leaves the tree as it was.
  int32_t found = 0;
  for (HostObject* child = firstChild; child; child = Next(child)) {
    if (!IsSortable(child)) continue;
    // Children beyond the expected number are counted but not stored, which keeps the write inside
    // the array and still lets the check below see the surplus.
    if (found < expected) entries_[found] = SortEntry{HostNodeGetName(child), child, false};
    ++found;
  }
  if (found != expected) {
    Clear();
    return RESULT_SORT_COUNT_MISMATCH;
  }
  count_ = found;
  // Unlinking has its own loop because the walk above needs the sibling links intact. From here
  // until InsertSorted, the entries hold the only pointers this class has to the objects.
  for (int32_t i = 0; i < count_; ++i) HostNodeRemove(entries_[i].object);
  return RESULT_OK;
}

void ChildSorter::InsertSorted(HostObject* parent) {
  // std::sort is not stable, so children with equal names may change their order among themselves.
  std::sort(entries_, entries_ + count_, [](const SortEntry& a, const SortEntry& b) { return CompareSortNames(a, b); });
  // The last child is looked up once; each inserted object is the next one's
  // predecessor, so a long list is appended in one pass.
  HostObject* pred = parent ? LastChild(parent) : LastTopLevelObject(document_);
  for (int32_t i = 0; i < count_; ++i) {
    SortEntry& entry = entries_[i];
    entry.placed = true;
    HostDocumentInsertObject(document_, entry.object, parent, pred, false, true);
    HostPostChangeEvent(0);
    pred = entry.object;
  }
}

int32_t ChildSorter::SortChildren(HostObject* object) {
  if (KeepsChildOrder(object)) return RESULT_OK;
  HostObject* first = FirstChild(object);
  if (!first) return RESULT_OK;
  int32_t sortable = 0;
  for (HostObject* child = first; child; child = Next(child)) sortable += IsSortable(child) ? 1 : 0;
  // With fewer than two sortable children nothing moves, so a single one keeps its place instead
  // of going behind its unsortable siblings.
  if (sortable < 2) return RESULT_OK;
  if (const int32_t r = CollectSortEntries(sortable, first); r != RESULT_OK) return r;
  InsertSorted(object);
  return RESULT_OK;
}

int32_t ChildSorter::SortTree(HostObject* object) {
  for (HostObject* child = FirstChild(object); child;) {
    HostObject* next = Next(child);
    // A protected child is only not descended into; it still takes part in the sort of the list it
    // belongs to.
    if (!leaveProtected || !HostObjectGetTag(child, UPDATE_TAG_ID, 0)) {
      if (const int32_t r = SortTree(child); r != RESULT_OK) return r;
    }
    child = next;
  }
  // Comes after the loop, which walks this same list by its sibling links. A SortTag on the object
  // stops only this step, as the levels below are already sorted.
  return SortChildren(object);
}

int32_t ChildSorter::SortSelection(const std::vector<HostObject*>& selection, bool undoable) {
  if (selection.size() < 2) return RESULT_OK;
  if (!AllocateEntries(static_cast<int32_t>(selection.size()))) return RESULT_OUT_OF_MEMORY;
  HostObject* parent = nullptr;
  for (HostObject* object : selection) {
    if (!object || !IsSortable(object)) continue;
    // The first sortable object sets the parent that the others must share; null stands for the
    // document's top level. Nothing is unlinked yet, so a mismatch can simply return.
    if (count_ == 0) {
      parent = Parent(object);
    } else if (Parent(object) != parent) {
      Clear();
      return RESULT_SORT_PARENTS_DIFFER;
    }
    entries_[count_++] = SortEntry{HostNodeGetName(object), object, false};
  }
  // The change is recorded before the first object is unlinked. Objects at the top level have no
  // parent to record.
  if (undoable && parent) AddUndoChange(document_, parent);
  for (int32_t i = 0; i < count_; ++i) HostNodeRemove(entries_[i].object);
  InsertSorted(parent);
  return RESULT_OK;
}

// --- command ------------------------------------------------------------------------------

bool Sorter::Run(HostDocument* document) {
  if (!document) return false;
  HostRequestRedraw();
  ChildSorter sorter(document, false);
  const std::vector<HostObject*> selection = HostDocumentGetActiveObjects(document, 0);
  if (selection.empty()) return true;

  CommandRunScope run(document);
  for (HostObject* object : selection) {
    AddUndoChange(document, object);
    int32_t r = RESULT_OK;
    // The first failure ends the work on this selected object and is reported below; the loop then
    // goes on with the next selected one.
    for (HostObject* child = FirstChild(object); child && r == RESULT_OK;) {
      HostObject* next = Next(child);
      r = sorter.SortTree(child);
      child = next;
    }
    if (r == RESULT_OK) r = sorter.SortChildren(object);
    if (r != RESULT_OK) HostErrorDialog(HostGetResourceString(r));
  }
  if (selection.size() > 1) {
    // The lists below the objects are sorted by now, so differing parents only leave the selected
    // objects themselves where they are.
    if (const int32_t r = sorter.SortSelection(selection, true); r != RESULT_OK)
      HostWarningDialog(HostGetResourceString(r), HOST_MSG_WARNING);
  }
  HostPostCoreMessage(SORTER_CORE_MESSAGE, 0, 0);
  HostNodeMessage(document, HOST_MSG_UPDATE, nullptr);
  HostPostChangeEvent(0);
  return true;
}

bool RegisterSorter() {
  return RegisterToolCommand(SORTER_PLUGIN_ID, IDS_SORTERNAME, "IDS_SORTERNAME", IDS_SORTERSTATUS, "IDS_SORTERSTATUS",
                             "Vexal_sort.tif", std::make_unique<Sorter>());
}
