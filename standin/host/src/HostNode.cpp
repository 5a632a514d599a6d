// Nodes: serials and the registry that makes links weak, tree links, parameters,
// names, bits, messages and layers.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "HostInternal.h"
#include "host/HostObjects.h"
#include "host/HostPlugins.h"   // tags own their plug-in data

namespace {

// Never destroyed: nodes held by statics (the host's documents) may outlive it at exit.
struct Registry {
  // Guards the map only. A pointer found under the lock is used after the lock is released, so the
  // lock doesn't keep the node alive.
  std::mutex mutex;
  // Holds no ownership: the HostNode constructor adds the entry and the destructor erases it.
  std::unordered_map<uint64_t, HostNode*> nodes;
};

// Built on first call, so a node constructed during static initialisation finds it ready.
Registry& Nodes() {
  static Registry* registry = new Registry;
  return *registry;
}

// Starts at 1 because serial 0 stands for "no node" in links and layers.
std::atomic<uint64_t> g_nextSerial{1};

const HostTag* AsTag(const HostNode* node) { return dynamic_cast<const HostTag*>(node); }
bool IsDocument(const HostNode* node) { return dynamic_cast<const HostDocument*>(node) != nullptr; }

// The document field follows the tree: the node, its tags and its subtree.
void SetDocument(HostNode* node, HostDocument* doc) {
  // Tags hang on the object's own list, not among its children, so the recursion over children
  // would miss them.
  node->document = doc;
  if (auto* object = dynamic_cast<HostObject*>(node))
    for (HostTag* tag = object->firstTag; tag; tag = HostTagGetNext(tag)) tag->document = doc;
  for (HostNode* child = node->firstChild; child; child = child->next) SetDocument(child, doc);
}

// Takes the node out of its parent's child list; the document field is left alone.
void DetachChild(HostNode* node) {
  HostNode* parent = node->parent;
  if (!parent) return;
  (node->prev ? node->prev->next : parent->firstChild) = node->next;
  (node->next ? node->next->prev : parent->lastChild) = node->prev;
  // With the links cleared, a second detach returns at once and HostNodeInTree answers false.
  node->parent = node->prev = node->next = nullptr;
}

// Tags share the prev and next fields with other nodes, but their list is anchored in the object's
// firstTag and lastTag, hence the casts back to HostTag.
void DetachTag(HostTag* tag) {
  HostObject* object = tag->object;
  if (!object) return;
  if (tag->prev)
    tag->prev->next = tag->next;
  else
    object->firstTag = static_cast<HostTag*>(tag->next);
  if (tag->next)
    tag->next->prev = tag->prev;
  else
    object->lastTag = static_cast<HostTag*>(tag->prev);
  tag->object = nullptr;
  tag->prev = tag->next = nullptr;
}

// A node may not go below itself.
bool IsInSubtree(const HostNode* node, const HostNode* root) {
  // The walk starts at the node itself, so a node also counts as part of its own subtree.
  for (const HostNode* n = node; n; n = n->parent)
    if (n == root) return true;
  return false;
}

// A free node that may go into a child list below `parent`.
bool CanInsertChild(const HostNode* parent, const HostNode* node) {
  // The null checks must come first: HostNodeInTree reads through its argument.
  return parent && node && !HostNodeInTree(node) && !IsDocument(node) && !AsTag(node) && !AsTag(parent) &&
         !IsInSubtree(parent, node);
}

// The sibling must already be linked, since its list is the one joined. Inserting before it means
// linking after its prev, and a null prev means the front of the list.
bool InsertNextTo(HostNode* sibling, HostNode* node, bool after) {
  if (!sibling || !node || !HostNodeInTree(sibling)) return false;
  if (const HostTag* siblingTag = AsTag(sibling)) {
    auto* tag = dynamic_cast<HostTag*>(node);
    if (!tag || HostNodeInTree(tag)) return false;
    HostLinkTag(siblingTag->object, static_cast<HostTag*>(after ? sibling : sibling->prev), tag);
    return true;
  }
  if (!CanInsertChild(sibling->parent, node)) return false;
  HostLinkChild(sibling->parent, after ? sibling : sibling->prev, node);
  return true;
}

}  // namespace

// Registration happens here, so a node can be found by its serial from construction until its
// destructor erases the entry.
HostNode::HostNode(int32_t type) : type_(type), serial_(g_nextSerial++) {
  Registry& r = Nodes();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.nodes.emplace(serial_, this);
}

HostNode::~HostNode() {
  DetachChild(this);
  // Children go without touching their document fields: they go with us.
  while (HostNode* child = firstChild) {
    firstChild = child->next;
    // Cleared links make the child's own DetachChild return at once, so it doesn't touch the list
    // being emptied here.
    child->parent = child->prev = child->next = nullptr;
    delete child;
  }
  lastChild = nullptr;
  Registry& r = Nodes();
  // Locked only once the children are gone: each child's destructor takes this same non-recursive
  // mutex, and holding it across the deletes would deadlock.
  std::lock_guard<std::mutex> lock(r.mutex);
  r.nodes.erase(serial_);
}

// A tag is in the tree through its object, any other node through its parent. The node must not be
// null.
bool HostNodeInTree(const HostNode* node) {
  if (const HostTag* tag = AsTag(node)) return tag->object != nullptr;
  return node->parent != nullptr;
}

// Makes no checks, so callers must pass a free node and a pred that is null or a child of this
// parent. With children A, B and pred A, the node's next becomes B, then B's prev and A's next
// become the node; a null pred puts it first.
void HostLinkChild(HostNode* parent, HostNode* pred, HostNode* node) {
  node->parent = parent;
  node->prev = pred;
  node->next = pred ? pred->next : parent->firstChild;
  (node->next ? node->next->prev : parent->lastChild) = node;
  (pred ? pred->next : parent->firstChild) = node;
  SetDocument(node, parent->document);
}

void HostLinkTag(HostObject* object, HostTag* pred, HostTag* tag) {
  tag->object = object;
  tag->prev = pred;
  tag->next = pred ? pred->next : object->firstTag;
  if (tag->next)
    tag->next->prev = tag;
  else
    object->lastTag = tag;
  if (pred)
    pred->next = tag;
  else
    object->firstTag = tag;
  // Only the tag's own field is set, as the object's document already reached its other tags.
  tag->document = object->document;
}

// This is what makes links weak: once a node is deleted its serial finds nothing, and the answer
// is null instead of a dangling pointer.
HostNode* HostNodeFromSerial(uint64_t serial) {
  if (serial == 0) return nullptr;
  Registry& r = Nodes();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.nodes.find(serial);
  return it == r.nodes.end() ? nullptr : it->second;
}

void HostNodeFree(HostNode* node) {
  if (!node) return;
  HostNodeRemove(node);
  delete node;
}

// Unlinks without deleting, so the caller is left with a free node that can be inserted again. A
// node without a parent returns early and keeps its document field.
void HostNodeRemove(HostNode* node) {
  if (!node) return;
  if (auto* tag = dynamic_cast<HostTag*>(node)) {
    DetachTag(tag);
    tag->document = nullptr;
    return;
  }
  if (!node->parent) return;
  DetachChild(node);
  SetDocument(node, nullptr);
}

HostTag::HostTag(int32_t type) : HostNode(type) {}
// Runs before the HostNode destructor, whose DetachChild knows nothing of the object's tag list.
HostTag::~HostTag() { DetachTag(this); }

// The tags must go while firstTag and lastTag still exist, because each tag's destructor writes to
// them. That write also moves firstTag on and ends the loop.
HostObject::~HostObject() {
  while (firstTag) delete firstTag;   // each one unlinks itself
}

int32_t HostNodeGetType(const HostNode* node) { return node ? node->Type() : 0; }

HostString HostTypeName(int32_t type) {
  struct TypeName {
    int32_t type;
    const char32_t* name;
  };
  static constexpr TypeName kTypeNames[] = {
      {HOST_OBJECT_POLYGON, U"Polygon"},
      {HOST_OBJECT_LIGHT, U"Light"},
      {HOST_OBJECT_CAMERA, U"Camera"},
      {HOST_OBJECT_INSTANCE, U"Instance"},
      {HOST_OBJECT_NULL, U"Null"},
      {HOST_TAG_POINT, U"Point"},
      {HOST_TAG_POLYGON, U"Polygon"},
      {HOST_TAG_PHONG, U"Phong"},
      {HOST_TAG_TEXTURE, U"Texture"},
      {HOST_TAG_UVW, U"UVW"},
      {HOST_TAG_TARGET, U"Target"},
      {HOST_TAG_NORMAL, U"Normal"},
      {HOST_MATERIAL_STANDARD, U"Material"},
      {HOST_SHADER_BITMAP, U"Bitmap"},
      {HOST_SHADER_LAYER, U"Layer"},
      {HOST_LAYER, U"Layer"},
      {HOST_VIEW, U"View"},
      {HOST_DOCUMENT, U"Document"},
  };
  // Types not in the table fall through to the plug-in names.
  for (const TypeName& t : kTypeNames)
    if (t.type == type) return HostString(t.name);
  return HostPluginName(type);
}

bool HostNodeIsInstanceOf(const HostNode* node, int32_t type) {
  if (!node) return false;
  // An exact type match wins; otherwise only the base ids below are matched, by C++ class.
  if (node->Type() == type) return true;
  switch (type) {
    case HOST_BASE_OBJECT: return dynamic_cast<const HostObject*>(node) != nullptr;
    case HOST_BASE_TAG: return AsTag(node) != nullptr;
    case HOST_BASE_MATERIAL: return dynamic_cast<const HostMaterial*>(node) != nullptr;
    case HOST_BASE_SHADER: return dynamic_cast<const HostShader*>(node) != nullptr;
    default: return false;
  }
}

HostContainer* HostNodeGetDataContainer(HostNode* node) { return node ? &node->data : nullptr; }

bool HostNodeSetParameter(HostNode* node, const HostDescriptorId& id, const HostValue* v, int32_t /*flags*/) {
  return node && HostContainerSetParameter(&node->data, id, v);
}

// With id2 zero, id1 names an entry of the node's own data; otherwise id1 names a sub-container
// and id2 the entry in it. So {5, 0, 0} reads entry 5, and {5, 7, 0} reads entry 7 of container 5.
// A missing entry sets the output to nil, while a non-zero id3 leaves it untouched.
bool HostNodeGetParameter(HostNode* node, const HostDescriptorId& id, HostValue* out, int32_t /*flags*/) {
  if (!node || !out || id.id3 != 0) return false;
  const HostContainer* from = &node->data;
  int32_t entry = id.id1;
  if (id.id2 != 0) {
    from = HostContainerGetContainerRef(from, id.id1);
    entry = id.id2;
  }
  const HostValue* v = from ? from->Find(entry) : nullptr;
  if (!v) {
    out->SetNil();
    return false;
  }
  *out = *v;
  return true;
}

HostString HostNodeGetName(const HostNode* node) { return node ? node->name : HostString(); }

void HostNodeSetName(HostNode* node, const HostString& name, int32_t flags) {
  if (!node) return;
  node->name = name;
  // Bit 0 of the flags asks for the change to be recorded as a message.
  if (flags & 1) node->messages.push_back(HOST_MSG_NAME_CHANGED);
}

bool HostNodeTestBit(const HostNode* node, int32_t bit) {
  // The range test comes before the shift, as shifting a 32-bit value by 32 or more is undefined.
  return node && bit >= 0 && bit < 32 && (node->bits >> bit) & 1u;
}

void HostNodeChangeBit(HostNode* node, int32_t bit, int32_t mode) {
  if (!node || bit < 0 || bit >= 32) return;
  const uint32_t mask = 1u << bit;
  switch (mode) {
    case HOST_BITMODE_SET: node->bits |= mask; break;
    case HOST_BITMODE_CLEAR: node->bits &= ~mask; break;
    case HOST_BITMODE_TOGGLE: node->bits ^= mask; break;
    default: break;
  }
}

// Each message is recorded on the node; an update also recomputes a polygon object's bounding box
// from its current points.
bool HostNodeMessage(HostNode* node, int32_t id, void* /*data*/) {
  if (!node) return false;
  node->messages.push_back(id);
  auto* poly = dynamic_cast<HostPolygonObject*>(node);
  if (id == HOST_MSG_UPDATE && poly) {
    poly->boxMin = poly->boxMax = HostVector{};
    // Seeded from the first point, or the origin would be counted in: x values 2 to 5 would give a
    // box from 0 to 5. Without points the box stays zero.
    if (!poly->points.empty()) poly->boxMin = poly->boxMax = poly->points.front();
    for (const HostVector& p : poly->points) {
      poly->boxMin = {std::min(poly->boxMin.x, p.x), std::min(poly->boxMin.y, p.y), std::min(poly->boxMin.z, p.z)};
      poly->boxMax = {std::max(poly->boxMax.x, p.x), std::max(poly->boxMax.y, p.y), std::max(poly->boxMax.z, p.z)};
    }
  }
  return true;
}

HostNode* HostNodeGetParent(const HostNode* node) {
  HostNode* parent = node ? node->parent : nullptr;
  // A list head is an internal anchor, so top-level nodes report no parent even though
  // HostNodeInTree still says they are linked.
  return parent && parent->Type() != HOST_LIST_HEAD ? parent : nullptr;
}
HostNode* HostNodeGetNext(const HostNode* node) { return node ? node->next : nullptr; }
HostNode* HostNodeGetPrev(const HostNode* node) { return node ? node->prev : nullptr; }
HostNode* HostNodeGetFirstChild(const HostNode* node) { return node ? node->firstChild : nullptr; }
HostNode* HostListHeadGetFirst(const HostNode* head) { return head ? head->firstChild : nullptr; }

bool HostNodeInsertUnder(HostNode* parent, HostNode* node) {
  if (!CanInsertChild(parent, node)) return false;
  HostLinkChild(parent, nullptr, node);
  return true;
}

bool HostNodeInsertUnderLast(HostNode* parent, HostNode* node) {
  if (!CanInsertChild(parent, node)) return false;
  // Without children lastChild is null, and the node is linked as the first child.
  HostLinkChild(parent, parent->lastChild, node);
  return true;
}

bool HostNodeInsertAfter(HostNode* pred, HostNode* node) { return InsertNextTo(pred, node, true); }
bool HostNodeInsertBefore(HostNode* succ, HostNode* node) { return InsertNextTo(succ, node, false); }

bool HostNodeInsertShader(HostNode* parent, HostNode* shader) {
  // A null parent fails both tests, so it is refused here too.
  if (!HostNodeIsInstanceOf(parent, HOST_BASE_MATERIAL) && !HostNodeIsInstanceOf(parent, HOST_BASE_SHADER)) return false;
  return HostNodeInsertUnderLast(parent, shader);
}

void HostNodeSetLayer(HostNode* node, HostNode* layer) {
  // Stores the serial, not the pointer, so a layer deleted later reads back as null.
  if (node) node->layerLink = layer ? layer->Serial() : 0;
}

HostNode* HostNodeGetLayer(const HostNode* node) { return node ? HostNodeFromSerial(node->layerLink) : nullptr; }

void HostValueSetLink(HostValue* v, const HostNode* target) {
  if (v) v->SetLink(target ? target->Serial() : 0);
}

HostNode* HostValueGetLink(const HostValue* v) { return v ? HostNodeFromSerial(v->GetLinkSerial()) : nullptr; }

// A null target still writes an entry, a link with serial 0, and doesn't remove the id.
void HostContainerSetLink(HostContainer* c, int32_t id, const HostNode* target) {
  if (!c) return;
  HostValue v;
  HostValueSetLink(&v, target);
  c->Set(id, v);
}

// A null container or a missing entry both pass null on, which reads as no link.
HostNode* HostContainerGetLink(const HostContainer* c, int32_t id) { return HostValueGetLink(c ? c->Find(id) : nullptr); }
