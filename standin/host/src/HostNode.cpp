// Nodes with their parameters, and the undo record of documents.
#include "host/HostData.h"

HostNode* HostNodeAlloc(int32_t type) { return new HostNode(type); }
void HostNodeFree(HostNode* node) { delete node; }

HostContainer* HostNodeGetDataContainer(HostNode* node) { return node ? &node->data : nullptr; }

bool HostNodeSetParameter(HostNode* node, const HostDescriptorId& id, const HostValue* v, int32_t /*flags*/) {
  return node && HostContainerSetParameter(&node->data, id, v);
}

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

HostDocument* HostDocumentAlloc() { return new HostDocument; }
void HostFreeDocument(HostDocument* doc) { delete doc; }

// Nested starts join the open group; the group closes with the last end.
bool HostDocumentStartUndo(HostDocument* doc) {
  if (!doc) return false;
  if (doc->undoDepth++ == 0) {
    doc->undoOpen = true;
    ++doc->undoGroups;
  }
  return true;
}

bool HostDocumentEndUndo(HostDocument* doc) {
  if (!doc || doc->undoDepth == 0) return false;
  if (--doc->undoDepth == 0) doc->undoOpen = false;
  return true;
}

bool HostDocumentAddUndo(HostDocument* doc, int32_t type, HostNode* node, int32_t /*flags*/) {
  if (!doc || !node) return false;
  doc->undo.push_back(HostUndoEntry{type, node, doc->undoOpen ? doc->undoGroups - 1 : -1});
  return true;
}
