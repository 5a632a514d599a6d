#include "VEXAL_import_c4d_UpdateRollback.h"

#include "VEXAL_import_c4d_Result.h"
#include "host/HostObjects.h"
#include "vexc4d_Console.h"

namespace {

// Unlinks every node below `node`, deepest first, so that each one ends up alone
// (with its tags) and can be placed or freed on its own.
void Dismantle(HostNode* node, std::vector<HostNode*>* loose) {
  for (HostNode* child = HostNodeGetFirstChild(node); child;) {
    HostNode* next = HostNodeGetNext(child);
    Dismantle(child, loose);
    HostNodeRemove(child);
    loose->push_back(child);
    child = next;
  }
}

std::vector<HostValue> LinksTo(const HostNode* first) {
  std::vector<HostValue> links;
  for (const HostNode* n = first; n; n = HostNodeGetNext(n)) {
    links.emplace_back();
    HostValueSetLink(&links.back(), n);
  }
  return links;
}

}  // namespace

void UpdateRollback::NodeFree::operator()(HostNode* node) const { HostNodeFree(node); }

UpdateRollback::~UpdateRollback() {
  if (Taken()) Restore();
  Release();
}

int32_t UpdateRollback::Take(HostDocument* doc, HostObject* root, std::function<void(HostObject*)>* keepHook) {
  Release();
  // The copy keeps its links on the originals: it is copied back onto them, which keep
  // their identity, so links between the import's own objects still hold after a restore.
  copy_.reset(HostNodeClone(root, HOST_CLONE_KEEP_LINKS));
  if (!copy_) return RESULT_OUT_OF_MEMORY;
  doc_ = doc;
  HostValueSetLink(&root_, root);
  Pair(root, copy_.get());
  materials_ = LinksTo(HostDocumentGetFirstMaterial(doc));
  layers_ = LinksTo(HostListHeadGetFirst(HostDocumentGetLayerRoot(doc)));
  if (HostView* view = HostDocumentGetActiveView(doc)) {
    HostValueSetLink(&view_, view);
    HostValueSetLink(&viewCamera_, HostViewGetSceneCamera(view));
  }
  keepHook_ = keepHook;
  if (keepHook_) *keepHook_ = [this](HostObject* removed) { Keep(removed); };
  return RESULT_OK;
}

void UpdateRollback::Pair(const HostNode* original, const HostNode* copy) {
  HostValueSetLink(&originals_[copy], original);
  const HostNode* o = HostNodeGetFirstChild(original);
  const HostNode* c = HostNodeGetFirstChild(copy);
  for (; o && c; o = HostNodeGetNext(o), c = HostNodeGetNext(c)) Pair(o, c);
}

void UpdateRollback::Keep(HostObject* removed) { kept_.push_back(removed); }

void UpdateRollback::Commit() { Release(); }

void UpdateRollback::Release() {
  if (keepHook_) *keepHook_ = nullptr;
  keepHook_ = nullptr;
  for (HostObject* object : kept_) HostNodeFree(object);
  kept_.clear();
  copy_.reset();
  originals_.clear();
  materials_.clear();
  layers_.clear();
  view_.SetNil();
  viewCamera_.SetNil();
  doc_ = nullptr;
}

void UpdateRollback::Restore() {
  if (!Taken()) return;
  // Everything the update left below the root or removed is taken apart first; the
  // copy then says which of those nodes go back, where, and with what state.
  HostNode* root = HostValueGetLink(&root_);
  std::vector<HostNode*> loose;
  if (root) Dismantle(root, &loose);
  for (HostObject* object : kept_) {
    Dismantle(object, &loose);
    loose.push_back(object);
  }
  kept_.clear();

  std::unordered_set<HostNode*> placed;
  std::vector<HostNode*> spare;
  if (root) {
    placed.insert(root);
    HostNodeCopyTo(copy_.get(), root, 0);
    Rebuild(root, copy_.get(), &placed, &spare);
  }
  for (HostNode* node : loose) {
    if (placed.count(node) == 0) HostNodeFree(node);
  }
  for (HostNode* node : spare) HostNodeFree(node);

  // Nothing the update made refers to these any more.
  RemoveAdded(HostDocumentGetFirstMaterial(doc_), materials_);
  RemoveAdded(HostListHeadGetFirst(HostDocumentGetLayerRoot(doc_)), layers_);
  // A camera the update made may have taken the view; the earlier one is back.
  if (auto* view = static_cast<HostView*>(HostValueGetLink(&view_)))
    HostViewSetSceneCamera(view, static_cast<HostObject*>(HostValueGetLink(&viewCamera_)));
  Release();
  ConsolePrint("Update not completed: the earlier import is back as it was");
}

// Places the children of `copy` under `target` in their order: the original node when
// it still exists, with the copy's state, else the copied node itself.
void UpdateRollback::Rebuild(HostNode* target, HostNode* copy, std::unordered_set<HostNode*>* placed,
                             std::vector<HostNode*>* spare) {
  std::vector<HostNode*> children;
  for (HostNode* child = HostNodeGetFirstChild(copy); child; child = HostNodeGetNext(child)) children.push_back(child);
  for (HostNode* child : children) HostNodeRemove(child);
  for (HostNode* child : children) {
    HostNode* node = child;
    const auto it = originals_.find(child);
    HostNode* original = it != originals_.end() ? HostValueGetLink(&it->second) : nullptr;
    if (original && placed->count(original) == 0 && HostNodeCopyTo(child, original, 0)) node = original;
    placed->insert(node);
    HostNodeInsertUnderLast(target, node);
    Rebuild(node, child, placed, spare);
    if (node != child) spare->push_back(child);
  }
}

// Frees the nodes of a document list that were not in it before.
void UpdateRollback::RemoveAdded(HostNode* first, const std::vector<HostValue>& before) {
  std::unordered_set<const HostNode*> earlier;
  for (const HostValue& link : before) {
    if (const HostNode* node = HostValueGetLink(&link)) earlier.insert(node);
  }
  for (HostNode* node = first; node;) {
    HostNode* next = HostNodeGetNext(node);
    if (earlier.count(node) == 0) HostNodeFree(node);
    node = next;
  }
}
