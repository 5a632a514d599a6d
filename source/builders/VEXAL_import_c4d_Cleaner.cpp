/*
 * Takes unwanted objects out of a host object tree, either for an import that sets the pass up
 * itself or for a command working on the user's selection. The recursive passes get their children
 * through ForEachChild, which decides what a pass may see, and give up objects through Remove,
 * which decides who owns them afterwards. Counters add up over successive calls on the same
 * CleanupPass, so the command uses one fresh pass for its whole selection and reads the totals at
 * the end.
 */
#include "VEXAL_import_c4d_Cleaner.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "VEXAL_import_c4d_Tags.h"
#include "host/HostCore.h"
#include "host/HostHost.h"
#include "host/HostObjects.h"
#include "vexc4d_Console.h"
#include "vexc4d_String.h"

namespace {


HostObject* FirstChild(const HostObject* object) { return static_cast<HostObject*>(HostNodeGetFirstChild(object)); }
HostObject* Next(const HostObject* object) { return static_cast<HostObject*>(HostNodeGetNext(object)); }

bool HasTag(const HostObject* object, int32_t type) { return HostObjectGetTag(object, type, 0) != nullptr; }

// Both counts must be zero: an object with 3 loose points and no polygons is not empty.
bool IsEmptyPolygonObject(const HostObject* object) {
  return HostObjectGetTagDataCount(object, HOST_TAG_POINT) == 0 &&
         HostObjectGetTagDataCount(object, HOST_TAG_POLYGON) == 0;
}

// The selected objects without those that lie below another selected object: the
// pass over the ancestor already treats them by the same rules and may free them.
std::vector<HostObject*> TopmostSelected(const std::vector<HostObject*>& selection) {
  const std::unordered_set<const HostNode*> selected(selection.begin(), selection.end());
  std::vector<HostObject*> topmost;
  topmost.reserve(selection.size());
  for (HostObject* object : selection) {
    bool below = false;
    // Climbs past unselected parents too: with A and its grandchild C selected but not the B
    // between them, C finds A and is dropped.
    for (const HostNode* up = HostNodeGetParent(object); up && !below; up = HostNodeGetParent(up))
      below = selected.count(up) != 0;
    if (!below) topmost.push_back(object);
  }
  return topmost;
}

}  // namespace

// --- passes -----------------------------------------------------------------------------

// The next sibling is fetched first, so f may remove the child it is given.
template <class F>
void CleanupPass::ForEachChild(const HostObject* object, F&& f) const {
  for (HostObject* child = FirstChild(object); child;) {
    HostObject* next = Next(child);
    // A skipped child hides its whole subtree from the pass. The object a pass starts at is not
    // tested here.
    if (!leaveProtected || !HasTag(child, UPDATE_TAG_ID)) f(child);
    child = next;
  }
}

void CleanupPass::Remove(HostObject* object, bool undoable) {
  if (undoable) AddUndoDelete(document, object);
  HostNodeRemove(object);
  // Ownership ends here either way, so callers must not use the pointer after Remove.
  if (keepRemoved)
    keepRemoved(object);
  else
    HostNodeFree(object);
}

bool CleanupPass::RemoveEmptyObjects(HostObject* object, bool onlyNewNulls, bool polygonsToo, bool undoable) {
  ForEachChild(object, [&](HostObject* child) { RemoveEmptyObjects(child, onlyNewNulls, polygonsToo, undoable); });
  // Tested only after the children had their turn: for an empty Null inside another Null, both go
  // and removedNulls rises by 2. An object with a child left stays, even a polygon object without
  // geometry.
  if (FirstChild(object)) return false;
  if (HostNodeIsInstanceOf(object, HOST_OBJECT_NULL)) {
    if (onlyNewNulls && !HasTag(object, NEWNULL_TAG_ID)) return false;
    Remove(object, undoable);
    ++removedNulls;
    return true;
  }
  if (HostNodeIsInstanceOf(object, HOST_OBJECT_POLYGON)) {
    if (polygonsToo && IsEmptyPolygonObject(object)) {
      Remove(object, undoable);
      ++removedPolygonObjects;
      return true;
    }
    ++keptPolygonObjects;
  }
  return false;
}

void CleanupPass::RemoveEmptyPolygonObjects(HostObject* object, bool undoable) {
  ForEachChild(object, [&](HostObject* child) { RemoveEmptyPolygonObjects(child, undoable); });
  ForEachChild(object, [&](HostObject* child) {
    if (!HostNodeIsInstanceOf(child, HOST_OBJECT_POLYGON) || !IsEmptyPolygonObject(child)) return;
    Remove(child, undoable);
    ++removedPolygonObjects;
  });
}

void CleanupPass::ClearPreviousImport(HostObject* object, bool isRoot, bool undoable) {
  ForEachChild(object, [&](HostObject* child) {
    // Tested here as well because this pass spares tagged children even when leaveProtected is
    // false.
    if (!HasTag(child, UPDATE_TAG_ID)) ClearPreviousImport(child, false, undoable);
  });
  // The root is the caller's: it is cleared below, never emptied or freed itself.
  if (isRoot) return;
  // Compares the exact type, unlike the other passes, which ask HostNodeIsInstanceOf.
  switch (HostNodeGetType(object)) {
    case HOST_OBJECT_POLYGON:
      if (undoable) AddUndoChange(document, object);
      HostPolygonObjectResize(object, 0, 0, 0);
      HostNodeMessage(object, HOST_MSG_POINTS_CHANGED, nullptr);
      ++emptiedPolygonObjects;
      break;
    case HOST_OBJECT_NULL:
      break;
    default:
      Remove(object, undoable);
      ++removedObjects;
      break;
  }
}

void CleanupPass::RemoveNewNullTags(HostObject* object) {
  ForEachChild(object, [&](HostObject* child) { RemoveNewNullTags(child); });
  // Removing index 0 until the call fails also clears duplicates of the tag.
  while (HostObjectRemoveTag(object, NEWNULL_TAG_ID, 0)) {
  }
}

// --- command ------------------------------------------------------------------------------

bool Cleaner::Run(HostDocument* document) {
  if (!document) return false;
  HostRequestRedraw();
  CleanupPass pass;
  pass.document = document;
  const std::vector<HostObject*> selection = TopmostSelected(HostDocumentGetActiveObjects(document, 0));
  // Nothing selected counts as success and returns before the run scope is opened.
  if (selection.empty()) return true;

  CommandRunScope run(document);
  // Takes any childless Null, tagged or not. The result is ignored, and the object is not touched
  // again because it may be gone.
  for (HostObject* object : selection) pass.RemoveEmptyObjects(object, false, true, true);
  // A run that removed nothing sends no update or change event, but still prints its count.
  if (pass.removedNulls > 0 || pass.removedPolygonObjects > 0) {
    HostNodeMessage(document, HOST_MSG_UPDATE, nullptr);
    HostPostChangeEvent(0);
  }
  ConsolePrint("%s", kConsoleBannerRule);
  ConsolePrintString(StringFromText("Removed empty Null Objects:   ") + NumberToString(pass.removedNulls));
  ConsolePrint("%s", kConsoleBannerRule);
  return true;
}

bool RegisterCleaner() {
  return RegisterToolCommand(CLEANER_PLUGIN_ID, IDS_CLEANERNAME, "IDS_CLEANERNAME", IDS_CLEANERSTATUS,
                             "IDS_CLEANERSTATUS", "Vexal_delnull.tif", std::make_unique<Cleaner>());
}
