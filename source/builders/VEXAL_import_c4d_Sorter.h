// Orders objects by name: the tree sort that the import runs below its root, and
// the Sorter command that sorts below the selected objects and the selected
// objects themselves.
//
// Sorting a child list takes the sortable children out, orders them with
// CompareSortNames and appends them again to the same parent. Children that are
// not sortable (a SortTag on the child, or no NewNullTag when only the import's
// own Nulls are sorted) keep their order and end up ahead of the sorted ones. A
// SortTag on a parent whose keep-order value (1000) is true leaves its children
// as they are.
//
// Result codes: 0; RESULT_OUT_OF_MEMORY (10005) when the entries cannot be
// allocated; RESULT_SORT_COUNT_MISMATCH (10037) when the children found differ
// from the count; RESULT_SORT_PARENTS_DIFFER (10038) for selected objects under
// different parents. On every failure nothing has been unlinked.
#pragma once

#include <cstdint>
#include <vector>

#include "VEXAL_import_c4d_ToolCommand.h"
#include "host/HostPlugins.h"
#include "host/HostString.h"

class HostDocument;
class HostObject;

constexpr int32_t SORTER_PLUGIN_ID = 1027293;
constexpr int32_t IDS_SORTERNAME = 18000;
constexpr int32_t IDS_SORTERSTATUS = 18001;
// Posted after a Sorter run so that the host's managers redraw.
constexpr int32_t SORTER_CORE_MESSAGE = 0x65646D76;

struct SortEntry {
  HostString name;
  HostObject* object = nullptr;   // borrowed
  bool placed = false;            // inserted again
};

// Whether name a sorts before name b: empty names first, then by character code
// (so upper case before lower case, "Wall 10" before "Wall 9"), a prefix before
// the longer name. Equal names are equivalent. A missing name counts as empty.
bool CompareSortNames(const HostString& a, const HostString& b);
inline bool CompareSortNames(const SortEntry& a, const SortEntry& b) { return CompareSortNames(a.name, b.name); }

// One per command run or import; its entries are replaced for each child list.
class ChildSorter {
 public:
  ChildSorter(HostDocument* document, bool onlyNewNulls);
  ~ChildSorter();
  ChildSorter(const ChildSorter&) = delete;
  ChildSorter& operator=(const ChildSorter&) = delete;

  // Sorts the child lists below `object`, deepest first, then its own children.
  // Stops at the first failure and returns it.
  int32_t SortTree(HostObject* object);
  // Sorts one child list.
  int32_t SortChildren(HostObject* object);
  // Allocates `expected` entries and takes the sortable children from `firstChild`
  // on out of the tree. The count is checked before anything is unlinked.
  int32_t CollectSortEntries(int32_t expected, HostObject* firstChild);
  // Sorts the selected objects themselves among their shared parent (or at the
  // end of the document's top level). With undoable, a change entry on the parent.
  int32_t SortSelection(const std::vector<HostObject*>& selection, bool undoable);
  // Releases the entries.
  void Clear();

  bool IsSortable(const HostObject* child) const;
  int32_t EntryCount() const { return count_; }
  // An update leaves the order below an object with an UpdateTag as the user made it.
  bool leaveProtected = false;
  const SortEntry* Entries() const { return entries_; }

 private:
  bool AllocateEntries(int32_t count);
  void InsertSorted(HostObject* parent);

  HostDocument* document_;
  bool onlyNewNulls_;
  SortEntry* entries_ = nullptr;   // KernelAlloc'd, capacity_ constructed entries
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

// The Sorter command.
class Sorter final : public HostCommandData {
 public:
  bool Execute(HostDocument* doc) override { return Run(doc); }
  int32_t GetState(HostDocument* doc) override { return QueryState(doc); }

  // True, or false for a missing document.
  bool Run(HostDocument* document);
  static int32_t QueryState(HostDocument* document) { return SelectionCommandState(document); }
};

bool RegisterSorter();
