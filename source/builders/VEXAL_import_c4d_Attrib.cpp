// Attrib: group Nulls, target Nulls, layers, marker tags and update protection.
// The material half lives in VEXAL_import_c4d_AttribMaterials.cpp.
#include "VEXAL_import_c4d_Attrib.h"

#include <vector>

#include "VEXAL_import_c4d_Result.h"
#include "VEXAL_import_c4d_SceneRecords.h"
#include "VEXAL_import_c4d_Tags.h"
#include "host/HostCore.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"
#include "vexc4d_String.h"

namespace {

bool HasTag(const HostObject* object, int32_t type) { return HostObjectGetTag(object, type, 0) != nullptr; }

}  // namespace

Attrib::Attrib(BuildContext* context)
    : materialFiles_(std::make_unique<Melange>(context)),
      scene_(context->scene),
      options_(context->options),
      context_(context) {
  // Looked up once per run; AssignMaterial reads the stored answer before it tries a grass
  // material.
  grassAvailable_ = HostFindPlugin(GRASS_TAG_ID, HOST_PLUGIN_TAG);
}

Attrib::~Attrib() {
  // The material documents go first; the project folder is a value and goes with us.
  materialFiles_.reset();
  // Reads context_->textureFolder to tell which folder to keep, so the build context must outlive
  // this object.
  RemoveUnusedTextureFolders();
}

HostDocument* Attrib::Document() const { return context_->document; }

// --- name index ---------------------------------------------------------------------------

std::u32string Attrib::ChildIndex::Key(int32_t type, const HostString& name) const {
  // The key is one character for the type followed by the name, so a Null and another object type
  // with the same name stay apart. An index built with byType false puts 0 there, and the type
  // passed in has no effect.
  std::u32string key;
  key.reserve(static_cast<size_t>(name.Length()) + 1);
  key.push_back(static_cast<char32_t>(byType_ ? type : 0));
  key += name.Chars();
  return key;
}

// try_emplace keeps the entry already there, so of several nodes with one key the first in list
// order answers.
void Attrib::ChildIndex::Rebuild(HostNode* first) {
  first_.clear();
  for (HostNode* n = first; n; n = HostNodeGetNext(n))
    first_.try_emplace(Key(HostNodeGetType(n), HostNodeGetName(n)), Entry{n, n->Serial()});
  firstSerial_ = first ? first->Serial() : 0;
  built_ = true;
}

// Brings the index up to date by reading only the nodes in front of the one that was first last
// time. If the list was C and is now A, B, C, only A and B are read.
void Attrib::ChildIndex::CatchUp(HostNode* first) {
  const uint64_t serial = first ? first->Serial() : 0;
  if (!built_) return Rebuild(first);
  // An unchanged first node means nothing was inserted in front; other changes are left for Find
  // to notice when it checks its hit.
  if (serial == firstSerial_) return;
  // Nodes inserted since the last look-up sit in front of the node that was first then.
  std::vector<HostNode*> fresh;
  HostNode* n = first;
  for (; n && n->Serial() != firstSerial_; n = HostNodeGetNext(n)) fresh.push_back(n);
  // A firstSerial_ of 0 means the list was empty before, so reaching the end is expected and every
  // node is fresh.
  if (!n && firstSerial_ != 0) return Rebuild(first);   // that node has left the list
  // Back to front, with overwriting: if A and B share a key, B is written first and A replaces it,
  // so the frontmost node wins as in Rebuild.
  for (auto it = fresh.rbegin(); it != fresh.rend(); ++it)
    first_.insert_or_assign(Key(HostNodeGetType(*it), HostNodeGetName(*it)), Entry{*it, (*it)->Serial()});
  firstSerial_ = serial;
}

HostNode* Attrib::ChildIndex::Find(const HostNode* owner, HostNode* first, int32_t type, const HostString& name) {
  CatchUp(first);
  const std::u32string key = Key(type, name);
  auto it = first_.find(key);
  if (it == first_.end()) return nullptr;
  const Entry e = it->second;
  // The serial is checked first because the node may have been freed; only when it still leads to
  // the same address are its parent, type and name read.
  if (HostNodeFromSerial(e.serial) == e.node && HostNodeGetParent(e.node) == owner &&
      Key(HostNodeGetType(e.node), HostNodeGetName(e.node)) == key)
    return e.node;
  // The hit was stale, so one full walk decides; another node further down the list may carry the
  // key.
  Rebuild(first);
  it = first_.find(key);
  return it == first_.end() ? nullptr : it->second.node;
}

Attrib::ChildIndex& Attrib::ChildrenOf(HostObject* parent) {
  // A null parent stands for the document's top level and gets serial 0.
  const uint64_t serial = parent ? parent->Serial() : 0;
  auto [it, made] = childIndexes_.try_emplace(parent, serial, ChildIndex());
  if (!made && it->second.first != serial) it->second = {serial, ChildIndex()};   // another object at that address
  return it->second.second;
}

HostNode* Attrib::FindChild(HostObject* parent, int32_t type, const HostString& name) {
  HostNode* first = parent ? HostNodeGetFirstChild(parent) : HostDocumentGetFirstObject(Document());
  return ChildrenOf(parent).Find(parent, first, type, name);
}

// --- group Nulls and objects ------------------------------------------------------------------

HostObject* Attrib::MakeGroupObject(const HostString& name, HostObject* parent, int32_t type, bool addNewNullTag) {
  HostObject* object = HostObjectAlloc(type);
  if (!object) return nullptr;
  HostNodeSetName(object, name);
  // Until the insertion succeeds the object belongs to this method, which has to free it on
  // failure.
  if (!HostDocumentInsertObject(Document(), object, parent, nullptr, false, true)) {
    HostNodeFree(object);
    return nullptr;
  }
  HostPostChangeEvent(0);
  if (addNewNullTag && !HostObjectMakeTag(object, NEWNULL_TAG_ID, nullptr)) return nullptr;
  return object;
}

HostObject* Attrib::GetGroupNull(const HostString& name, HostObject* parent) {
  // Outside an update or an instance pass a new Null is made even if the parent already has one of
  // that name; FindOrCreateNull reuses it in every mode.
  if (options_->targetMode == kTargetUpdate || context_->instancePass) {
    if (HostObject* found = FindChildNull(name, parent)) return found;
  }
  return MakeGroupObject(name, parent, HOST_OBJECT_NULL, true);
}

HostObject* Attrib::FindOrCreateNull(const HostString& name, HostObject* parent) {
  if (HostObject* found = FindChildNull(name, parent)) return found;
  return MakeGroupObject(name, parent, HOST_OBJECT_NULL, true);
}

HostObject* Attrib::FindChildNull(const HostString& name, HostObject* parent) {
  return static_cast<HostObject*>(FindChild(parent, HOST_OBJECT_NULL, name));
}

HostObject* Attrib::GetGroupObjectOfType(const HostString& name, HostObject* parent, int32_t type,
                                         bool addNewNullTag) {
  // Unlike GetGroupNull, an instance pass alone does not lead to reuse here.
  if (options_->targetMode == kTargetUpdate) {
    if (HostNode* found = FindChild(parent, type, name)) return static_cast<HostObject*>(found);
  }
  return MakeGroupObject(name, parent, type, addNewNullTag);
}

HostObject* Attrib::CreateTargetNull(const HostString& name, HostObject* parent, const HostVector& position) {
  HostObject* target = options_->targetMode == kTargetUpdate ? FindChildNull(name, parent) : nullptr;
  // Made without the new-Null tag that group Nulls receive.
  if (!target) target = MakeGroupObject(name, parent, HOST_OBJECT_NULL, false);
  if (!target) return nullptr;
  HostVector at = position;
  // Applied to a found target as well, so an update moves it. With the centre at x = 100, a
  // position of x = 120 becomes 20.
  if (options_->relativeToOrigin) {
    at.x -= scene_->centre.x;
    at.y -= scene_->centre.y;
    at.z -= scene_->centre.z;
  }
  HostObjectSetPosition(target, at);
  return target;
}

// --- update protection -----------------------------------------------------------------------

bool Attrib::IsProtectedFromUpdate(HostObject* object) const {
  if (options_->targetMode != kTargetUpdate) return false;
  // Walks from the object up through its parents, and the nearest marker decides. An object
  // without tags below a parent with the update tag is protected; if the object itself has the
  // VEXAL tag, it is not.
  for (HostNode* n = object; n; n = HostNodeGetParent(n)) {
    const auto* o = static_cast<const HostObject*>(n);
    // Tested before the update tag, so an object carrying both counts as unprotected.
    if (HasTag(o, VEXAL_TAG_ID)) return false;
    if (HasTag(o, UPDATE_TAG_ID)) return true;
  }
  return false;
}

bool Attrib::HasUpdateTag(HostObject* object) const { return object && HasTag(object, UPDATE_TAG_ID); }

// --- layers --------------------------------------------------------------------------------------

int32_t Attrib::AssignLayer(HostObject* object, const HostString& layerName) {
  HostDocument* doc = Document();
  HostNode* root = HostDocumentGetLayerRoot(doc);
  if (!root) return RESULT_NO_LAYER_ROOT;
  // Layers are matched by name alone, and only among those directly below the layer root; the null
  // owner is what Find expects for such a list.
  HostNode* layer = layerIndex_.Find(nullptr, HostListHeadGetFirst(root), 0, layerName);
  if (!layer) {
    layer = HostLayerAlloc();
    if (!layer) return RESULT_LAYER_FAILED;
    HostNodeSetName(layer, layerName);
    // A layer that could not be inserted is still owned here and must be freed.
    if (!HostNodeInsertUnder(root, layer)) {
      HostNodeFree(layer);
      return RESULT_LAYER_FAILED;
    }
    HostNodeMessage(root, HOST_MSG_UPDATE, nullptr);
    HostPostChangeEvent(0);
    if (options_->undo) AddUndoNew(doc, layer);
  }
  HostNodeSetLayer(object, layer);
  return RESULT_OK;
}

// --- marker tags and visibility ----------------------------------------------------------------

int32_t Attrib::AddSortTag(HostObject* object, bool keepOrder) {
  // An existing sort tag keeps its own order setting; keepOrder applies only to a tag made here.
  if (HasTag(object, SORT_TAG_ID)) return RESULT_OK;
  if (HostTag* tag = HostObjectMakeTag(object, SORT_TAG_ID, nullptr))
    HostContainerSetBool(HostNodeGetDataContainer(tag), SORTTAG_KEEP_ORDER, keepOrder);
  return RESULT_OK;
}

int32_t Attrib::AddUpdateTag(HostObject* object) {
  if (!HasTag(object, UPDATE_TAG_ID)) HostObjectMakeTag(object, UPDATE_TAG_ID, nullptr);
  return RESULT_OK;
}

void Attrib::HideObject(HostObject* object, bool editor, bool render) {
  // Mode 0 is the editor's and mode 1 the renderer's. A false argument leaves that mode as it is,
  // so this method never shows an object again.
  if (editor && HostObjectGetMode(object, 0) != HOST_MODE_OFF) HostObjectSetEditorMode(object, HOST_MODE_OFF);
  if (render && HostObjectGetMode(object, 1) != HOST_MODE_OFF) HostObjectSetRenderMode(object, HOST_MODE_OFF);
}
