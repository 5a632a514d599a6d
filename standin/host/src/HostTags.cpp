// Tags: the tag list of an object, UVW and texture tags.
#include "HostInternal.h"
#include "host/HostObjects.h"

// Edits UVW and texture tags and manages the doubly ended tag list of an object. Insertion checks
// its arguments and then leaves the linking to HostLinkTag; lookup walks the list from firstTag
// through HostTagGetNext, and removal builds on lookup.
bool HostUvwTagSet(HostUvwTag* tag, int32_t index, const HostUvwStruct& value) {
  if (!tag || index < 0 || static_cast<size_t>(index) >= tag->entries.size()) return false;
  tag->entries[static_cast<size_t>(index)] = value;
  return true;
}

HostVector HostTextureTagGetScale(const HostTextureTag* tag) { return tag ? tag->scale : HostVector{1.0, 1.0, 1.0}; }
void HostTextureTagSetScale(HostTextureTag* tag, const HostVector& v) {
  if (tag) tag->scale = v;
}
void HostTextureTagSetRotation(HostTextureTag* tag, const HostVector& v) {
  if (tag) tag->rotation = v;
}

HostTag* HostObjectMakeTag(HostObject* object, int32_t type, HostTag* pred) {
  // A predecessor from another object would mix two lists. Checking before the allocation means a
  // refusal leaves no tag behind.
  if (!object || (pred && pred->object != object)) return nullptr;
  HostTag* tag = HostTagAlloc(type);
  if (tag) HostLinkTag(object, pred, tag);
  return tag;
}

bool HostObjectInsertTag(HostObject* object, HostTag* tag, HostTag* pred) {
  // A tag already in a tree is refused, as linking it again would corrupt its old list. On false
  // nothing was linked.
  if (!object || !tag || HostNodeInTree(tag) || (pred && pred->object != object)) return false;
  HostLinkTag(object, pred, tag);
  return true;
}

HostTag* HostObjectGetFirstTag(const HostObject* object) { return object ? object->firstTag : nullptr; }
HostTag* HostObjectGetLastTag(const HostObject* object) { return object ? object->lastTag : nullptr; }
HostTag* HostTagGetNext(const HostTag* tag) { return tag ? static_cast<HostTag*>(tag->next) : nullptr; }

HostTag* HostObjectGetTag(const HostObject* object, int32_t type, int32_t index) {
  if (!object || index < 0) return nullptr;
  // The index counts only tags of the wanted type: in A, B, A, index 1 of A is the third tag.
  for (HostTag* tag = object->firstTag; tag; tag = HostTagGetNext(tag))
    if (tag->Type() == type && index-- == 0) return tag;
  return nullptr;
}

bool HostObjectRemoveTag(HostObject* object, int32_t type, int32_t index) {
  HostTag* tag = HostObjectGetTag(object, type, index);
  HostNodeFree(tag);
  // Only the pointer's value is tested here; the tag is already freed.
  return tag != nullptr;
}
