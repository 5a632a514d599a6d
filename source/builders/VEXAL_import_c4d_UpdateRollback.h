// What an update in place may change, kept so that an update that is cancelled or
// fails leaves the document as it was before the update began.
//
// An update empties and refills the earlier import, removes its cameras, lights and
// other objects, adds Nulls, objects, tags, materials and layers, and may stop in any
// stage. Before it changes anything, Take copies the import's root with everything
// below it and notes the document's materials and layers; from then on the clean-up
// passes hand the objects they remove to the rollback instead of freeing them.
//
// Commit (the update succeeded) frees the copy and the removed objects. Restore (or
// the destructor of a rollback that was taken and not committed) puts the tree below
// the root back from the copy: every object that still exists, removed ones included,
// takes back its earlier state, tags and place in the tree, and keeps its identity,
// so links to it (a view's camera, a target, an instance's base) still reach it.
// Whatever the update made below the root is freed, and so are the materials and
// layers it added; the document's active view looks through the camera it looked
// through before.
//
// The rollback does not rely on undo records: the builders do not register every
// node they make, and an import with undo off records nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/HostData.h"

class HostDocument;
class HostNode;
class HostObject;

class UpdateRollback {
 public:
  UpdateRollback() = default;
  ~UpdateRollback();
  UpdateRollback(const UpdateRollback&) = delete;
  UpdateRollback& operator=(const UpdateRollback&) = delete;

  // Copies `root` with everything below it and notes the materials and layers of
  // `doc` and the camera of its active view; until Commit or Restore, `keepHook` (a clean-up pass's) hands the objects
  // it removes to Keep. RESULT_OUT_OF_MEMORY, with nothing changed, when the copy
  // cannot be made.
  int32_t Take(HostDocument* doc, HostObject* root, std::function<void(HostObject*)>* keepHook);
  // Keeps an object the update unlinked until the update ends (it owns it then).
  void Keep(HostObject* removed);
  // The update succeeded: frees the copy and the objects it removed.
  void Commit();
  // Puts the document back as it was when Take ran.
  void Restore();
  // Between Take and Commit or Restore.
  bool Taken() const { return copy_ != nullptr; }

 private:
  struct NodeFree {
    void operator()(HostNode* node) const;
  };
  void Release();
  void Pair(const HostNode* original, const HostNode* copy);
  void Rebuild(HostNode* target, HostNode* copy, std::unordered_set<HostNode*>* placed, std::vector<HostNode*>* spare);
  void RemoveAdded(HostNode* first, const std::vector<HostValue>& before);

  HostDocument* doc_ = nullptr;
  std::function<void(HostObject*)>* keepHook_ = nullptr;
  HostValue root_;                                               // weak: the root
  std::unique_ptr<HostNode, NodeFree> copy_;                     // the root as it was
  std::unordered_map<const HostNode*, HostValue> originals_;     // copied node -> weak link to its original
  std::vector<HostValue> materials_;                             // weak: the document's materials before
  std::vector<HostValue> layers_;                                // weak: its layers before
  HostValue view_;                                               // weak: its active view
  HostValue viewCamera_;                                         // weak: the camera that view looked through
  std::vector<HostObject*> kept_;                                // owned: removed by the update
};
