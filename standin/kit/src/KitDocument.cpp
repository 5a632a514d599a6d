// Documents: their list heads, material and layer lists, and node lookup.
#include "KitInternal.h"

namespace {

using A = KitAccess;

// Calls hook only while ok still holds, and clears ok when the hook gives null. Once one head
// fails, the later hooks are skipped and their members are set to null, so a single test after the
// last call covers the whole chain.
template <typename Head>
Head* OwnHead(Head* (*hook)(), bool& ok) {
  Head* head = ok ? hook() : nullptr;
  ok = head != nullptr;
  return head;
}

// Depth first: each node is tested, then the shaders below it, then its next sibling. The search
// also covers the siblings after the node passed in, so callers pass the first node of a list.
BaseList2D* FindInTree(BaseList2D* node, uint64_t serial) {
  for (; node; node = A::NextOf(*node)) {
    if (A::SerialOf(*node) == serial) return node;
    if (BaseList2D* inner = FindInTree(A::FirstShaderOf(*node), serial)) return inner;
  }
  return nullptr;
}

}  // namespace

// Deleting a head also deletes the nodes still in its list, through the destructor of GeListHead.
// Heads may be null when DocumentAlloc gave up halfway.
BaseDocument::~BaseDocument() {
  delete materials_;
  delete objects_;
  delete layers_;
  delete renderData_;
  delete viewPanels_;
}

BaseDocument* DocumentAlloc() {
  if (KitFails(KitFailPoint::DocumentAlloc)) return nullptr;
  auto* doc = new BaseDocument;
  if (!doc) return nullptr;
  bool ok = true;
  A::Materials(*doc) = OwnHead(&HostAllocRootMaterial, ok);
  A::Objects(*doc) = OwnHead(&HostAllocRootObject, ok);
  A::LayerHead(*doc) = OwnHead(&HostAllocRootLayer, ok);
  A::RenderData(*doc) = OwnHead(&HostAllocRootRenderData, ok);
  A::ViewPanels(*doc) = OwnHead(&HostAllocRootViewPanel, ok);
  if (!ok) {
    delete doc;
    return nullptr;
  }
  HostGetWriterInfo(A::WriterId(*doc), A::WriterName(*doc));
  return doc;
}

void DocumentFree(BaseDocument*& doc) {
  delete doc;
  doc = nullptr;
}

// Without pred the material goes to the end of the list, not to the front. A material that sits in
// another list is moved.
bool DocumentInsertMaterial(BaseDocument* doc, BaseMaterial* material, BaseMaterial* pred) {
  if (!doc || !material || pred == material) return false;
  GeListHead* head = A::Materials(*doc);
  if (pred && A::HeadOf(*pred) != head) return false;
  if (!pred) {
    KitAppendToHead(head, material);
    return true;
  }
  // Must come before pred's next is read. With the list P, M and a call to put M after P, P's next
  // would otherwise be M itself, and M would end up linked to itself.
  KitUnlink(material);
  BaseList2D* next = A::Next(*pred);
  A::Head(*material) = head;
  A::Prev(*material) = pred;
  A::Next(*material) = next;
  A::Next(*pred) = material;
  (next ? A::Prev(*next) : A::Last(*head)) = material;
  return true;
}

BaseMaterial* DocumentGetFirstMaterial(const BaseDocument* doc) {
  return doc ? static_cast<BaseMaterial*>(A::FirstOf(*A::MaterialsOf(*doc))) : nullptr;
}

int32_t DocumentMaterialCount(const BaseDocument* doc) {
  int32_t n = 0;
  for (const BaseMaterial* m = DocumentGetFirstMaterial(doc); m; m = MaterialGetNext(m)) ++n;
  return n;
}

BaseMaterial* DocumentFindMaterial(const BaseDocument* doc, const KitString& name) {
  for (BaseMaterial* m = DocumentGetFirstMaterial(doc); m; m = MaterialGetNext(m))
    if (A::NameOf(*m) == name) return m;
  return nullptr;
}

LayerObject* LayerAlloc() { return HostAllocLayerObject(); }

void LayerFree(LayerObject*& layer) {
  delete layer;
  layer = nullptr;
}

bool DocumentInsertLayer(BaseDocument* doc, LayerObject* layer) {
  if (!doc || !layer) return false;
  KitAppendToHead(A::LayerHead(*doc), layer);
  return true;
}

BaseList2D* DocumentFindNode(const BaseDocument* doc, uint64_t serial) {
  // Serials start at 1, so 0 stands for no node, as in a default BaseLink.
  if (!doc || serial == 0) return nullptr;
  // Materials are searched before layers. The object, render data and view panel lists are not
  // searched, so nodes there are not found.
  if (BaseList2D* found = FindInTree(A::FirstOf(*A::MaterialsOf(*doc)), serial)) return found;
  return FindInTree(A::FirstOf(*A::LayerHeadOf(*doc)), serial);
}

bool DocumentGetWriter(const BaseDocument* doc, int32_t* id, KitString* name) {
  if (!doc || !id || !name) return false;
  *id = A::WriterIdOf(*doc);
  *name = A::WriterNameOf(*doc);
  return true;
}
