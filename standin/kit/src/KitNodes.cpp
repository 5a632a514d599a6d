// Containers, nodes and shader lists.
#include <atomic>

#include "KitInternal.h"

namespace {

using A = KitAccess;

// Nodes are made before they join a document, and links between them are set before
// that, so a serial names its node in the whole process. Documents are built on
// several threads at once (one library call each): the counter is atomic, and only
// its uniqueness matters, since the saver numbers links in document order.
std::atomic<uint64_t> g_nextSerial{1};

// The pointer leads into the entry array, so it must not be kept across calls that add or remove
// entries.
A::Entry* FindEntry(BaseContainer& c, int32_t id) {
  for (A::Entry& e : A::Entries(c))
    if (e.id == id) return &e;
  return nullptr;
}

const A::Entry* FindEntry(const BaseContainer& c, int32_t id) {
  for (const A::Entry& e : A::Entries(c))
    if (e.id == id) return &e;
  return nullptr;
}

// True when node is `of` or lies in its shader tree.
bool IsAtOrBelow(const BaseList2D* node, const BaseList2D* of) {
  // Climbs from node through its owners up to the top. Calling it with a new owner as node and the
  // shader to insert as `of` finds the inserts that would make a shader its own ancestor.
  for (const BaseList2D* n = node; n; n = A::OwnerOf(*n))
    if (n == of) return true;
  return false;
}

// Links shader into owner's shader list after pred (null: first).
void LinkAfter(BaseList2D* owner, BaseList2D* shader, BaseList2D* pred) {
  // Expects a shader that is already unlinked. Given A, B and pred A, next is B and the list
  // becomes A, shader, B; with a null pred, next is A and the shader goes in front.
  BaseList2D* next = pred ? A::Next(*pred) : A::FirstShader(*owner);
  A::Owner(*shader) = owner;
  A::Prev(*shader) = pred;
  A::Next(*shader) = next;
  if (pred)
    A::Next(*pred) = shader;
  else
    A::FirstShader(*owner) = shader;
  // Without a next node the shader is the new end of the list. In an empty list both else branches
  // run, and it becomes first and last.
  if (next)
    A::Prev(*next) = shader;
  else
    A::LastShader(*owner) = shader;
}

}  // namespace

// --- containers ----------------------------------------------------------------------------------

bool KitCopyContainer(const BaseContainer& from, BaseContainer& to) {
  // This merges: ids already in `to` get the new value and its other entries stay. On failure the
  // entries copied so far remain, so the caller has to discard `to`.
  for (const A::Entry& e : A::Entries(from))
    if (!ContainerSetData(&to, e.id, e.value)) return false;
  return true;
}

// Compares position by position, so order counts: the same values set as ids 1, 2 and as ids 2, 1
// are not equal.
bool KitContainersEqual(const BaseContainer& a, const BaseContainer& b) {
  const auto& x = A::Entries(a);
  const auto& y = A::Entries(b);
  if (x.Count() != y.Count()) return false;
  for (int32_t i = 0; i < x.Count(); ++i)
    if (x[i].id != y[i].id || !VariantEquals(x[i].value, y[i].value)) return false;
  return true;
}

// Replaces the value in place when the id exists, which keeps its position, and appends otherwise.
// This keeps ids unique, which lets FindEntry and ContainerRemove stop at the first match.
bool ContainerSetData(BaseContainer* c, int32_t id, const Variant& value) {
  if (!c) return false;
  if (A::Entry* e = FindEntry(*c, id)) {
    e->value = value;
    return true;
  }
  A::Entry e;
  e.id = id;
  e.value = value;
  return A::Entries(*c).Push(std::move(e));
}

bool ContainerSetBool(BaseContainer* c, int32_t id, bool value) { return ContainerSetData(c, id, VariantFromBool(value)); }
bool ContainerSetInt32(BaseContainer* c, int32_t id, int32_t value) {
  return ContainerSetData(c, id, VariantFromInt32(value));
}
bool ContainerSetFloat(BaseContainer* c, int32_t id, double value) {
  return ContainerSetData(c, id, VariantFromFloat(value));
}
bool ContainerSetLink(BaseContainer* c, int32_t id, const BaseList2D* node) {
  return ContainerSetData(c, id, VariantFromLink(node));
}

const Variant* ContainerGetData(const BaseContainer* c, int32_t id) {
  const A::Entry* e = c ? FindEntry(*c, id) : nullptr;
  return e ? &e->value : nullptr;
}

// The typed getters do not convert. An int32 stored under the id gives def here, just as a missing
// id or a null container does.
bool ContainerGetBool(const BaseContainer* c, int32_t id, bool def) {
  const Variant* v = ContainerGetData(c, id);
  return v && VariantGetType(*v) == VARIANT_BOOL ? VariantGetBool(*v) : def;
}

int32_t ContainerGetInt32(const BaseContainer* c, int32_t id, int32_t def) {
  const Variant* v = ContainerGetData(c, id);
  return v && VariantGetType(*v) == VARIANT_INT32 ? VariantGetInt32(*v) : def;
}

double ContainerGetFloat(const BaseContainer* c, int32_t id, double def) {
  const Variant* v = ContainerGetData(c, id);
  return v && VariantGetType(*v) == VARIANT_FLOAT ? VariantGetFloat(*v) : def;
}

// The container holds a serial, which is looked up in doc on each call. A node that was deleted,
// or that is not among doc's materials, layers and their shaders, gives null.
BaseList2D* ContainerGetLink(const BaseContainer* c, int32_t id, const BaseDocument* doc) {
  const Variant* v = ContainerGetData(c, id);
  if (!v || VariantGetType(*v) != VARIANT_LINK) return nullptr;
  return DocumentFindNode(doc, VariantAccess::Link(*v));
}

bool ContainerRemove(BaseContainer* c, int32_t id) {
  if (!c) return false;
  auto& entries = A::Entries(*c);
  for (int32_t i = 0; i < entries.Count(); ++i)
    if (entries[i].id == id) {
      entries.Erase(i);
      return true;
    }
  return false;
}

int32_t ContainerCount(const BaseContainer* c) { return c ? A::Entries(*c).Count() : 0; }

int32_t ContainerGetIdAt(const BaseContainer* c, int32_t i) {
  return c && i >= 0 && i < A::Entries(*c).Count() ? A::Entries(*c)[i].id : -1;
}

// --- nodes -------------------------------------------------------------------------------------------

BaseList2D::BaseList2D(int32_t type) : type_(type), serial_(g_nextSerial.fetch_add(1, std::memory_order_relaxed)) {}

// The node first leaves its own list, so no neighbour, owner or head keeps a pointer to it. Then
// its shaders go, each taking its own subtree along, and the node data last.
BaseList2D::~BaseList2D() {
  KitUnlink(this);
  while (firstShader_) {
    BaseList2D* shader = firstShader_;
    // Moves firstShader_ on to the next shader, which is what brings the loop to its end.
    KitUnlink(shader);
    delete shader;
  }
  delete nodeData_;
}

// Joins the two neighbours; where one is missing, the first or last pointer of the list takes its
// place. The node keeps its own shaders, so a whole subtree moves with it. Ownership passes to the
// caller, who has to insert or delete the node.
void KitUnlink(BaseList2D* node) {
  if (!node) return;
  BaseList2D* prev = A::Prev(*node);
  BaseList2D* next = A::Next(*node);
  if (BaseList2D* owner = A::Owner(*node)) {
    (prev ? A::Next(*prev) : A::FirstShader(*owner)) = next;
    (next ? A::Prev(*next) : A::LastShader(*owner)) = prev;
  } else if (GeListHead* head = A::Head(*node)) {
    (prev ? A::Next(*prev) : A::First(*head)) = next;
    (next ? A::Prev(*next) : A::Last(*head)) = prev;
  }
  // Clearing all four makes a second unlink harmless. The destructors depend on that: they unlink
  // a child and then delete it, which unlinks it again.
  A::Owner(*node) = nullptr;
  A::Head(*node) = nullptr;
  A::Prev(*node) = nullptr;
  A::Next(*node) = nullptr;
}

void KitAppendToHead(GeListHead* head, BaseList2D* node) {
  // Must precede the read of the last node. If node is already last in this list, it would
  // otherwise be linked to itself.
  KitUnlink(node);
  BaseList2D* last = A::Last(*head);
  A::Head(*node) = head;
  A::Prev(*node) = last;
  (last ? A::Next(*last) : A::First(*head)) = node;
  A::Last(*head) = node;
}

// The head owns its nodes. Unlinking moves first_ on, so each pass deletes the node that was
// first.
GeListHead::~GeListHead() {
  while (first_) {
    BaseList2D* node = first_;
    KitUnlink(node);
    delete node;
  }
}

int32_t NodeGetType(const BaseList2D* node) { return node ? A::TypeOf(*node) : 0; }

uint64_t NodeGetSerial(const BaseList2D* node) { return node ? A::SerialOf(*node) : 0; }

bool NodeSetName(BaseList2D* node, const KitString& name) {
  if (!node) return false;
  A::Name(*node) = name;
  return true;
}

KitString NodeGetName(const BaseList2D* node) { return node ? A::NameOf(*node) : KitString(); }

BaseContainer* NodeGetDataContainer(BaseList2D* node) { return node ? &A::Data(*node) : nullptr; }

const BaseContainer* NodeGetDataContainer(const BaseList2D* node) { return node ? &A::DataOf(*node) : nullptr; }

// Only ids of one level are accepted; deeper ones fail in both the setter and the getter. Calls
// turned down for that are not counted by KitFails, as it is tested last.
bool NodeSetParam(BaseList2D* node, const ParamId& id, const Variant& value) {
  if (!node || id.depth != 1 || KitFails(KitFailPoint::NodeSetParam)) return false;
  return ContainerSetData(&A::Data(*node), id.levels[0], value);
}

bool NodeGetParam(const BaseList2D* node, const ParamId& id, Variant* out) {
  if (!node || !out || id.depth != 1) return false;
  const Variant* v = ContainerGetData(&A::DataOf(*node), id.levels[0]);
  // On a missing id the call fails and leaves *out as it was.
  if (!v) return false;
  *out = *v;
  return true;
}

bool NodeSetParamById(BaseList2D* node, int32_t id, const Variant& value) {
  return NodeSetParam(node, ParamIdFromInt(id), value);
}

bool NodeGetParamById(const BaseList2D* node, int32_t id, Variant* out) {
  return NodeGetParam(node, ParamIdFromInt(id), out);
}

// Null can mean a null node, a node without data or an armed failure, and the caller cannot tell
// which.
NodeData* NodeGetNodeData(BaseList2D* node) {
  if (!node || KitFails(KitFailPoint::NodeGetNodeData)) return nullptr;
  return A::Node(*node);
}

// --- shaders ------------------------------------------------------------------------------------------

BaseShader* ShaderAlloc(int32_t type) {
  if (KitFails(KitFailPoint::ShaderAlloc)) return nullptr;
  auto* shader = new BaseShader(type);
  if (!shader) return nullptr;
  // The hook sets known when it serves the type. Known without data means memory ran out, so the
  // shader is dropped; an unknown type gives a plain shader without node data, which is valid.
  bool known = false;
  NodeData* data = nullptr;
  if (KitFails(KitFailPoint::ShaderData))
    known = true;   // as a hook that serves the id and had no memory
  else
    data = HostAllocShaderData(type, known);
  if (known && !data) {
    delete shader;
    return nullptr;
  }
  if (data) {
    // Both directions are set together. The node deletes the data in its destructor, and the data
    // uses its pointer back to reach the node.
    A::Node(*shader) = data;
    A::NodeOfData(*data) = shader;
  }
  return shader;
}

void ShaderFree(BaseShader*& shader) {
  delete shader;   // the destructor takes it out of its list
  shader = nullptr;
}

// A null pred puts the shader first, whereas ShaderInsertUnder puts it last. All checks come
// before the unlink, so a refused call leaves the shader in its old list.
bool NodeInsertShader(BaseList2D* owner, BaseShader* shader, BaseShader* pred) {
  if (!owner || !shader || IsAtOrBelow(owner, shader)) return false;
  // The pred must be a direct shader of owner. The shader itself cannot serve as pred, since it is
  // unlinked before the insert and would then point to itself.
  if (pred && (pred == shader || A::OwnerOf(*pred) != owner)) return false;
  KitUnlink(shader);
  LinkAfter(owner, shader, pred);
  return true;
}

bool ShaderInsertUnder(BaseShader* shader, BaseList2D* owner) {
  if (!owner || !shader || IsAtOrBelow(owner, shader)) return false;
  KitUnlink(shader);
  // Read after the unlink, because the shader may itself have been the last one of this owner.
  LinkAfter(owner, shader, A::LastShader(*owner));
  return true;
}

// Takes the shader out without deleting it, so the caller owns it from here on, until it is
// inserted again or passed to ShaderFree.
void ShaderRemove(BaseShader* shader) { KitUnlink(shader); }

BaseShader* NodeGetFirstShader(const BaseList2D* node) {
  return node ? static_cast<BaseShader*>(A::FirstShaderOf(*node)) : nullptr;
}

BaseShader* ShaderGetNext(const BaseShader* shader) {
  return shader ? static_cast<BaseShader*>(A::NextOf(*shader)) : nullptr;
}

BaseList2D* ShaderGetOwner(const BaseShader* shader) { return shader ? A::OwnerOf(*shader) : nullptr; }

// Counts direct shaders only: a node with two shaders, one of which has three of its own, gives 2.
int32_t NodeShaderCount(const BaseList2D* node) {
  int32_t n = 0;
  for (const BaseShader* s = NodeGetFirstShader(node); s; s = ShaderGetNext(s)) ++n;
  return n;
}
