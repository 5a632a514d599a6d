// Documents: their object, material and layer lists, views, settings and undo
// record, and the host's list of open documents.
#include "HostInternal.h"
#include "host/HostObjects.h"
#include "host/HostUnitScale.h"

namespace {

// Stores the document pointer without using it, which lets the constructor call this while the
// document is still being built.
std::unique_ptr<HostNode> MakeListHead(HostDocument* doc) {
  auto head = std::make_unique<HostNode>(HOST_LIST_HEAD);
  head->document = doc;
  return head;
}

// Walks siblings in a loop and children by recursion, so each parent comes before its children.
// With A selected above a selected B, the result is A, B, or just A when the walk skips below
// selected objects.
void CollectActive(HostNode* first, bool skipBelowSelected, std::vector<HostObject*>* out) {
  for (HostNode* node = first; node; node = node->next) {
    auto* object = dynamic_cast<HostObject*>(node);
    // A node that isn't an object counts as not selected, so its children are still searched.
    const bool selected = object && HostNodeTestBit(object, HOST_BIT_ACTIVE);
    if (selected) out->push_back(object);
    if (!(selected && skipBelowSelected)) CollectActive(node->firstChild, skipBelowSelected, out);
  }
}

uint64_t g_activeDocument = 0;   // serial, so that a freed document is never answered

// A document is open exactly while it hangs under the host's list head; there is no separate flag
// to keep in step.
bool IsOpen(const HostNode* doc) { return doc && doc->parent == HostDocumentListHead(); }

}  // namespace

HostDocument::HostDocument()
    : HostNode(HOST_DOCUMENT), objects(MakeListHead(this)), materials(MakeListHead(this)), layers(MakeListHead(this)) {
  settings.reserve(HOST_MAX_SETTINGS);   // pointers handed out stay valid
  // Also creates the settings containers up to the document kind, so a new document has its unit
  // scale from the start.
  HostDocumentEnsureUnitScale(this);
}

// The trees go with the list heads; nothing in them refers back to the document's own fields.
HostDocument::~HostDocument() = default;

void HostFreeDocument(HostDocument* doc) { HostNodeFree(doc); }

HostString HostGetDocumentName(const HostDocument* doc) { return doc ? doc->name : HostString(); }
void HostSetDocumentName(HostDocument* doc, const HostString& name) {
  if (doc) doc->name = name;
}
HostPath HostGetDocumentFolder(const HostDocument* doc) { return doc ? doc->folder : HostPath{}; }

// The predecessor wins: when it is given, the parent is ignored and the object goes in next to it.
// With neither, the object goes to the top level.
bool HostDocumentInsertObject(HostDocument* doc, HostObject* object, HostObject* parent, HostObject* pred,
                              bool /*flag1*/, bool /*flag2*/) {
  if (!doc || !object) return false;
  if (pred) return HostNodeInsertAfter(pred, object);
  return HostNodeInsertUnder(parent ? static_cast<HostNode*>(parent) : doc->objects.get(), object);
}

HostObject* HostDocumentGetFirstObject(const HostDocument* doc) {
  return doc ? dynamic_cast<HostObject*>(doc->objects->firstChild) : nullptr;
}

// Bit 1 of the flags leaves out whatever lies below a selected object. A null document gives an
// empty list.
std::vector<HostObject*> HostDocumentGetActiveObjects(const HostDocument* doc, int32_t flags) {
  std::vector<HostObject*> active;
  if (doc) CollectActive(doc->objects->firstChild, (flags & 1) != 0, &active);
  return active;
}

bool HostDocumentInsertMaterial(HostDocument* doc, HostMaterial* material, HostMaterial* pred) {
  if (!doc || !material) return false;
  return pred ? HostNodeInsertAfter(pred, material) : HostNodeInsertUnder(doc->materials.get(), material);
}

HostMaterial* HostDocumentGetFirstMaterial(const HostDocument* doc) {
  return doc ? dynamic_cast<HostMaterial*>(doc->materials->firstChild) : nullptr;
}

// Searches the top level of the material list and returns the first match, so among materials of
// the same name the earlier one wins.
HostMaterial* HostDocumentFindMaterial(const HostDocument* doc, const HostString& name) {
  if (!doc) return nullptr;
  for (HostNode* node = doc->materials->firstChild; node; node = node->next) {
    auto* material = dynamic_cast<HostMaterial*>(node);
    if (material && HostStringCompare(material->name, name) == 0) return material;
  }
  return nullptr;
}

HostNode* HostDocumentGetLayerRoot(HostDocument* doc) { return doc ? doc->layers.get() : nullptr; }

// The index may be negative or point past the views; both give null, so callers must be ready for
// that.
HostView* HostDocumentGetActiveView(HostDocument* doc) {
  if (!doc || doc->activeView < 0 || static_cast<size_t>(doc->activeView) >= doc->views.size()) return nullptr;
  return doc->views[static_cast<size_t>(doc->activeView)].get();
}

HostView* HostDocumentEnsureView(HostDocument* doc) {
  if (!doc) return nullptr;
  if (doc->views.empty()) {
    doc->views.push_back(std::make_unique<HostView>());
    doc->views.back()->document = doc;
  }
  // Also mends an index that no longer fits: with two views and an active index of 3, the first
  // view becomes active.
  if (!HostDocumentGetActiveView(doc)) doc->activeView = 0;
  return HostDocumentGetActiveView(doc);
}

// Creates the containers on demand, with the kind as index. Asking an empty list for kind 3
// creates 0 to 3, each constructed with its own index. Kinds outside the range give null.
HostContainer* HostDocumentGetSettings(HostDocument* doc, int32_t kind) {
  if (!doc || kind < 0 || kind >= HOST_MAX_SETTINGS) return nullptr;
  std::vector<HostContainer>& settings = doc->settings;
  // Growing within the capacity doesn't move the containers, and the size can't pass the maximum.
  // So room is made again here in case the vector has lost what the constructor reserved.
  if (settings.capacity() < static_cast<size_t>(HOST_MAX_SETTINGS)) settings.reserve(HOST_MAX_SETTINGS);
  while (settings.size() <= static_cast<size_t>(kind)) settings.emplace_back(static_cast<int32_t>(settings.size()));
  return &settings[static_cast<size_t>(kind)];
}

// Nested starts join the open group; the group closes with the last end.
bool HostDocumentStartUndo(HostDocument* doc) {
  if (!doc) return false;
  // Only the outermost start opens a group. Start, start, end, end takes the depth through 1, 2,
  // 1, 0 and counts one group.
  if (doc->undoDepth++ == 0) {
    doc->undoOpen = true;
    ++doc->undoGroups;
  }
  return true;
}

bool HostDocumentEndUndo(HostDocument* doc) {
  // An end without a start is refused, so the depth can't go below zero and upset later groups.
  if (!doc || doc->undoDepth == 0) return false;
  if (--doc->undoDepth == 0) doc->undoOpen = false;
  return true;
}

bool HostDocumentAddUndo(HostDocument* doc, int32_t type, HostNode* node, int32_t /*flags*/) {
  if (!doc || !node) return false;
  // Groups are numbered from 0: the first start raises the count to 1, so its entries get group 0.
  // Entries added outside a group get -1.
  doc->undo.push_back(HostUndoEntry{type, node, doc->undoOpen ? doc->undoGroups - 1 : -1});
  return true;
}

// --- the host's open documents ------------------------------------------------------------
// Never destroyed: documents may hold plug-in data whose code is gone at exit.
HostNode* HostDocumentListHead() {
  static HostNode* head = new HostNode(HOST_LIST_HEAD);
  return head;
}

void HostInsertDocument(HostDocument* doc) {
  // A document that already sits in a tree is left where it is, so inserting it twice does no
  // harm.
  if (!doc || HostNodeInTree(doc)) return;
  HostNode* head = HostDocumentListHead();
  HostLinkChild(head, head->lastChild, doc);
  // Tested after linking. The new document becomes active only if no open one is, so opening a
  // second document doesn't switch away from the first.
  if (!IsOpen(HostNodeFromSerial(g_activeDocument))) g_activeDocument = doc->Serial();
}

// The plain cast relies on the list head having nothing but documents as children.
HostDocument* HostGetFirstDocument() { return static_cast<HostDocument*>(HostDocumentListHead()->firstChild); }

// Asks first whether the document is open, since otherwise its sibling need not be a document of
// this list.
HostDocument* HostGetNextDocument(const HostDocument* doc) {
  return IsOpen(doc) ? static_cast<HostDocument*>(doc->next) : nullptr;
}

// A closed active document hands the part on to the first open one.
HostDocument* HostGetActiveDocument() {
  HostNode* active = HostNodeFromSerial(g_activeDocument);
  return IsOpen(active) ? static_cast<HostDocument*>(active) : HostGetFirstDocument();
}

void HostSetActiveDocument(HostDocument* doc) {
  // A null or closed document is ignored and the active one stays.
  if (IsOpen(doc)) g_activeDocument = doc->Serial();
}

void HostKillDocument(HostDocument* doc) { HostNodeFree(doc); }

void HostDocumentsReset() {
  HostNode* head = HostDocumentListHead();
  while (head->firstChild) HostNodeFree(head->firstChild);
  // Cleared after the list is emptied, so the next document inserted becomes active.
  g_activeDocument = 0;
}

void HostDocumentEnsureUnitScale(HostDocument* doc) {
  HostContainer* settings = HostDocumentGetSettings(doc, HOST_DOCUMENT_SETTINGS_KIND);
  if (!settings) return;
  const HostValue* held = settings->Find(HOST_DOCUMENT_UNITSCALE);
  // An existing unit scale is kept with its values. Custom data of another class under this id
  // fails the cast and is replaced by a default unit scale.
  if (held && dynamic_cast<const HostUnitScale*>(held->GetCustomData())) return;
  HostValue v;
  v.SetCustomData(HostUnitScale());
  settings->Set(HOST_DOCUMENT_UNITSCALE, v);
}
