// Clean-up passes over an object tree, and the Cleaner command that runs them on
// the user's selection.
//
// Every pass walks depth first and treats an object's children before the object,
// so a Null whose children all went is childless when its own turn comes and goes
// in the same pass. The next sibling is always fetched before an object is touched,
// so removing it does not end the walk.
//
// Removing an object means: an undo entry of deletion first when the pass is
// undoable (on the pass's document), then unlinking and freeing it.
#pragma once

#include <cstdint>
#include <functional>

#include "VEXAL_import_c4d_ToolCommand.h"
#include "host/HostPlugins.h"

class HostDocument;
class HostObject;

constexpr int32_t CLEANER_PLUGIN_ID = 1027292;
constexpr int32_t IDS_CLEANERNAME = 19000;
constexpr int32_t IDS_CLEANERSTATUS = 19001;

// One clean-up run: its counters and the document that takes its undo entries.
// The import driver owns one for the whole import and hands keptPolygonObjects to
// the optimise pass as its progress total.
class CleanupPass {
 public:
  CleanupPass() = default;

  int32_t removedObjects = 0;          // other objects removed by ClearPreviousImport
  int32_t emptiedPolygonObjects = 0;   // polygon objects emptied by ClearPreviousImport
  int32_t removedPolygonObjects = 0;   // empty polygon objects removed
  int32_t removedNulls = 0;            // Nulls removed
  int32_t keptPolygonObjects = 0;      // polygon objects RemoveEmptyObjects looked at and kept
  HostDocument* document = nullptr;    // borrowed; set before an undoable pass
  // An update leaves everything below an UpdateTag alone, the tagged object included.
  bool leaveProtected = false;
  // While set (an update that can still be rolled back), removed objects are handed
  // to it instead of being freed.
  std::function<void(HostObject*)> keepRemoved;

  // Removes, below and including `object`, every childless Null (only those that
  // carry a NewNullTag when onlyNewNulls is set) and, with polygonsToo, every
  // polygon object without points and polygons; other polygon objects are counted
  // as kept. True when `object` itself was removed (the pointer is dead then).
  bool RemoveEmptyObjects(HostObject* object, bool onlyNewNulls, bool polygonsToo, bool undoable);

  // Removes the empty polygon objects below `object`, never `object` itself. An
  // update import passes its undo setting, so that earlier objects the update left
  // empty can be brought back by the user's undo.
  void RemoveEmptyPolygonObjects(HostObject* object, bool undoable = false);

  // Clears an earlier import before an update: below `object`, polygon objects are
  // emptied (kept for the update to fill), Nulls are kept, every other object is
  // removed. Objects carrying an UpdateTag are left alone with everything below
  // them; so is `object` itself unless isRoot. Undoable: a change entry before a
  // polygon object is emptied, a deletion entry before an object is removed.
  void ClearPreviousImport(HostObject* object, bool isRoot, bool undoable);

  // Removes every NewNullTag from `object` and everything below it.
  void RemoveNewNullTags(HostObject* object);

 private:
  void Remove(HostObject* object, bool undoable);
  // Calls f on every child of `object` that the pass may touch.
  template <class F>
  void ForEachChild(const HostObject* object, F&& f) const;
};

// The Cleaner command: removes the empty Nulls and polygon objects below and
// including the selected objects, in one undo step.
class Cleaner final : public HostCommandData {
 public:
  bool Execute(HostDocument* doc) override { return Run(doc); }
  int32_t GetState(HostDocument* doc) override { return QueryState(doc); }

  // True, or false for a missing document.
  bool Run(HostDocument* document);
  static int32_t QueryState(HostDocument* document) { return SelectionCommandState(document); }
};

bool RegisterCleaner();
